/*
 * Plays a user's steps through the lobby, with time passing only in the caller's frame runner; the
 * entry form is filled in after PressStart has brought it up.
 */
#include "scenes/lobby_controls.hpp"

namespace vellumbra::scenes {

namespace {
constexpr double WAIT_SECONDS = 10.0;
// The start screen's cross-fade: 0.3 s out, then 0.3 s in.
constexpr double CROSS_FADE_SECONDS = 0.7;
constexpr double ROOM_CHECK_SECONDS = 1.5;
}  // namespace

bool LobbyControls::PressStart(const FrameRunner& run) const {
    if (!run([&] { return IsStartReady(); }, WAIT_SECONDS)) {
        return false;
    }
    StartButton()->Click();
    if (!run([&] { return IsEntryShown(); }, WAIT_SECONDS)) {
        return false;
    }
    // This condition never holds, so the runner steps the full time and its false result means
    // nothing.
    run([] { return false; }, CROSS_FADE_SECONDS);
    return true;
}

std::string LobbyControls::AskForRoom(const FrameRunner& run, const std::string& name,
                                      const std::string& room) const {
    if (NameInput() == nullptr || RoomInput() == nullptr) {
        return {};
    }
    if (!name.empty()) {
        NameInput()->SetText(name);
    }
    RoomInput()->SetText(room);
    // A JOIN or CREATE left by an earlier room would end the next wait at once, so the check's
    // time passes first.
    run([] { return false; }, ROOM_CHECK_SECONDS);
    run([&] { return CreateJoinLabel() == "JOIN" || CreateJoinLabel() == "CREATE"; }, WAIT_SECONDS);
    return CreateJoinLabel();
}

}  // namespace vellumbra::scenes
