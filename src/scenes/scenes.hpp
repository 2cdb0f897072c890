#pragma once

#include <string>

#include "platform/engine.hpp"

namespace vellumbra::scenes {

inline constexpr int LOBBY_SCENE = 0;
inline constexpr int ROOM_SCENE = 1;
// Registered in the development editor only: the snap testbeds.
inline constexpr int SNAP_TESTBED_SCENE = 2;

// What the operator of a deployment sets for the scenes
// (`device.State<OperatorSettings>()`), read when a scene is built.
struct OperatorSettings {
    // The help web page the help panel links to; empty: no such link is shown.
    std::string HelpPage;
};

// Registers the system's scenes, templates, named layers and assets on a
// device. Call once, before loading the lobby.
void RegisterScenes(engine::Device& device);

// Scene content, one builder per scene.
void BuildLobbyScene(engine::World& world);
void BuildRoomScene(engine::World& world);

}  // namespace vellumbra::scenes
