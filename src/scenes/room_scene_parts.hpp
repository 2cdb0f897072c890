#pragma once

#include "platform/engine.hpp"

namespace vellumbra::scenes {

// The room scene is built in parts, so tests can build the part they look at.

// The layer of the room's own collision shapes, which touches test for.
inline constexpr int ROOM_LAYER = 9;

struct RoomContent {
    // The virtual surroundings of the screen and PC modes.
    engine::Handle<engine::SceneObject> ScreenEnvironment;
    // The root of the room's content; its last child is Highlight.
    engine::Handle<engine::SceneObject> ReferenceObject;
    // Parent of the mode objects, in mode order.
    engine::Handle<engine::SceneObject> ModeObjects;
    engine::Handle<engine::SceneObject> Highlight;
};

// The room's content and the screen environment.
RoomContent BuildRoomContent(engine::World& world);
// The room-mode manager with its button row on `canvas`.
void BuildRoomModes(engine::World& world, engine::SceneObject& canvas, const RoomContent& content);
// The onboarding screen with its slides; returns the screen.
engine::Handle<engine::SceneObject> BuildOnboarding(engine::World& world, engine::SceneObject& canvas);

}  // namespace vellumbra::scenes
