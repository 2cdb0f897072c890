#pragma once

#include <string>

#include "platform/engine.hpp"
#include "scenes/lobby_controls.hpp"

namespace vellumbra::app {

// What a user does in the lobby, done for them (--enter-room): waits for
// START, presses it, types the name and the room, waits for the room check and
// presses CREATE or JOIN; true once the room scene runs. `run` steps the
// client's frames (drawing them too, in a window).
bool EnterRoom(engine::Device& device, const std::string& name, const std::string& room,
               const scenes::LobbyControls::FrameRunner& run);

}  // namespace vellumbra::app
