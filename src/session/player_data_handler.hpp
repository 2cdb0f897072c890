#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/engine.hpp"
#include "platform/room.hpp"
#include "ui/ui_fader.hpp"

namespace vellumbra {

// The lobby's entry form. 1.5 s after each edit of either field and after each
// room list, it tells whether the typed room is listed and turns its single
// button into "JOIN" or "CREATE"; a press stores the display name, raises the
// loading overlay and asks the NetworkingManager for the room. "_" cannot be
// typed into the name field: it separates the name from the avatar digits in
// the published nickname. A refused create or join lowers the overlay and
// names the reason on the instruction line. At creation it loads the saved
// profile picture into the player's record.
class PlayerDataHandler : public engine::Component, public net::RoomListener {
public:
    // Largest profile picture file read at start, and its largest side; the
    // lobby saves 256 x 256 pictures, so anything beyond is not ours.
    static constexpr std::size_t MAX_PICTURE_BYTES = 4u << 20;
    static constexpr int MAX_PICTURE_SIDE = 1024;
    static constexpr double CHECK_DELAY_SECONDS = 1.5;

    // Scene settings. The button carries a label on its object or below it;
    // the loading overlay's object is inactive until a room is requested.
    engine::Handle<engine::TextInput> _nameInput;
    engine::Handle<engine::TextInput> _roomInput;
    engine::Handle<engine::Label> _instructionText;
    engine::Handle<engine::Button> _createJoinButton;
    engine::Handle<UIFader> _loadingScreen;
    engine::Handle<engine::ImageElement> _img;

    // Starts a room check, stopping one that is waiting; does nothing while a
    // field is empty. The check reads the room field now and shows its result
    // after 1.5 s of game time.
    void CheckRoomAvailability();
    // Copies the name field into the player's record and the stored "name".
    void SetName();
    // Activates the loading overlay and fades it in over 0.3 s.
    void ShowLoadingScreen();
    // SetName, then the NetworkingManager's CreateRoom.
    void CreateRoom();
    // SetName, then the NetworkingManager's JoinRoom.
    void JoinRoom();

    // The saved picture's file in the device's data folder.
    const std::string& ProfilePicturePath() const { return _profilePicPath; }

protected:
    void OnCreate() override;
    void OnUpdate() override;
    void OnDestroy() override;

private:
    engine::Routine RoomAvailability();
    void OnNameEdited(const std::string& text);
    void OnRoomEdited(const std::string& text);
    void LoadProfilePicture();
    bool HasDetails() const;
    // The room service accepts create and join requests now.
    bool IsReadyForRooms() const;
    void SetButtonLabel(const std::string& text);
    void Refused(const std::string& what, const std::string& message);

    // Room notifications: a refusal must not leave the overlay up.
    void OnCreateFailed(net::RefusalCode code, const std::string& message) override;
    void OnJoinFailed(net::RefusalCode code, const std::string& message) override;

    std::string _profilePicPath;
    bool _roomCheck = false;
    bool _roomCheckRunning = false;
    engine::RoutineHandle _currentCheck;
    engine::Handle<engine::Label> _buttonLabel;
};

// The text with every "_" removed.
std::string WithoutSeparator(std::string text);

}  // namespace vellumbra
