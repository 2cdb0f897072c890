/*
 * Walks the lobby through its steps in order, START, the room check, then the button, and gives up
 * with a logged error at the first one that does not complete.
 */
#include "app/room_entry.hpp"

namespace vellumbra::app {

namespace {
constexpr double ROOM_LOAD_SECONDS = 10.0;
}  // namespace

bool EnterRoom(engine::Device& device, const std::string& name, const std::string& room,
               const scenes::LobbyControls::FrameRunner& run) {
    scenes::LobbyControls lobby(device);
    engine::Log& log = device.GetLog();
    if (!lobby.PressStart(run)) {
        log.Error("Entering \"{}\": START was never offered (no connection to the room server?)",
                  room);
        return false;
    }
    std::string action = lobby.AskForRoom(run, name, room);
    // Only these two words count as an answer; other text is taken as a check that did not finish.
    if (action != "CREATE" && action != "JOIN") {
        log.Error("Entering \"{}\": the room check never answered", room);
        return false;
    }
    log.Info("Entering \"{}\" as {}: pressing {}", room, name, action);
    lobby.CreateJoinButton()->Click();
    // The click just starts the change of scene, so frames must keep running until it shows or 10
    // seconds pass.
    if (!run([&] { return lobby.IsInRoomScene(); }, ROOM_LOAD_SECONDS)) {
        log.Error("Entering \"{}\": the room scene never loaded", room);
        return false;
    }
    return true;
}

}  // namespace vellumbra::app
