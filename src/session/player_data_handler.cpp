/*
 * Runs the lobby form from three inputs: field edits, room list events and frame updates. Edits
 * and list events meet in CheckRoomAvailability, which cancels a waiting check and starts the
 * RoomAvailability routine; after its delay that routine wires the button to create or join.
 * _roomCheckRunning marks a waiting check and _roomCheck a finished one, which OnUpdate reads to
 * choose between result and waiting text. The room name travels through the player's record, so
 * NetworkingManager requests the name that was checked, not the field's text at the click.
 */
#include "session/player_data_handler.hpp"

#include <algorithm>
#include <utility>

#include "session/networking_manager.hpp"
#include "session/player_data.hpp"
#include "ui/waiting_text.hpp"

namespace vellumbra {

namespace {

constexpr const char* NAME_KEY = "name";
constexpr const char* DEFAULT_PICTURE = "Textures/default";
constexpr int BLANK_PICTURE_SIDE = 256;

}  // namespace

// Takes its argument by value and edits that copy: "a_b_" comes back as "ab". Stored, typed and
// saved names all pass through here.
std::string WithoutSeparator(std::string text) {
    std::erase(text, '_');
    return text;
}

void PlayerDataHandler::OnCreate() {
    engine::Device& device = GetDevice();
    PlayerData::Shared& player = PlayerData::Of(device);
    engine::Settings& settings = device.GetSettings();
    // With no stored name, both the record's name and the field stay as they are. The field is
    // filled before this form subscribes to it, so the filling itself starts no check.
    if (settings.HasKey(NAME_KEY)) {
        player.Name = WithoutSeparator(settings.GetString(NAME_KEY));
        if (_nameInput) {
            _nameInput->SetTextWithoutNotify(player.Name);
        }
    }

    _profilePicPath = device.DataFolder().string() + "/profilepic.png";
    device.GetLog().Info("Profile picture file: {}", _profilePicPath);
    LoadProfilePicture();

    if (_createJoinButton) {
        _createJoinButton->SetInteractable(false);
        _buttonLabel = _createJoinButton->Object().GetComponentInChildren<engine::Label>(
            engine::Inactive::Include);
    }
    SetButtonLabel("Create/Join");

    if (_roomInput) {
        _roomInput->TextChanged.Subscribe<&PlayerDataHandler::OnRoomEdited>(this);
    }
    // Name edits start a check too: a room typed before the name, or a name
    // emptied and typed again after a result, would otherwise wait for the
    // next room list with a dead button.
    if (_nameInput) {
        _nameInput->TextChanged.Subscribe<&PlayerDataHandler::OnNameEdited>(this);
    }
    NetworkingManager::RoomListUpdated(device).Subscribe<&PlayerDataHandler::CheckRoomAvailability>(
        this);
    device.Service<net::RoomService>().AddCallbacks(*this, *this);
}

void PlayerDataHandler::OnDestroy() {
    // The room list event lives as long as the device; a screen of an unloaded
    // lobby must not be reached through it.
    engine::Device& device = GetDevice();
    NetworkingManager::RoomListUpdated(device)
        .Unsubscribe<&PlayerDataHandler::CheckRoomAvailability>(this);
    if (_roomInput) {
        _roomInput->TextChanged.Unsubscribe<&PlayerDataHandler::OnRoomEdited>(this);
    }
    if (_nameInput) {
        _nameInput->TextChanged.Unsubscribe<&PlayerDataHandler::OnNameEdited>(this);
    }
    device.Service<net::RoomService>().RemoveCallbacks(*this);
}

// Tries the saved file, then the default asset, then a plain white square, so the record holds a
// picture whichever step fails. The on-screen image is set only for the saved file; otherwise it
// keeps what it already shows.
void PlayerDataHandler::LoadProfilePicture() {
    engine::Device& device = GetDevice();
    PlayerData::Shared& player = PlayerData::Of(device);
    if (engine::FileExists(_profilePicPath)) {
        engine::ImageLimits limits;
        limits.MaxWidth = MAX_PICTURE_SIDE;
        limits.MaxHeight = MAX_PICTURE_SIDE;
        limits.MaxPixels = static_cast<std::size_t>(MAX_PICTURE_SIDE) * MAX_PICTURE_SIDE;
        limits.MaxBytes = MAX_PICTURE_BYTES;
        // The size limit applies to the read as well as to the decoding, so a file above 4,194,304
        // bytes is turned down before any PNG work.
        engine::Result<std::vector<std::uint8_t>> bytes =
            engine::ReadFile(_profilePicPath, MAX_PICTURE_BYTES);
        std::string failure;
        if (bytes) {
            engine::Result<engine::Image> decoded = engine::DecodePng(bytes.Value(), limits);
            if (decoded) {
                auto picture = std::make_shared<const engine::Image>(std::move(decoded).Value());
                player.ProfilePicture = picture;
                player.HasProfilePicture = true;
                if (_img) {
                    _img->Picture = std::move(picture);
                }
                return;
            }
            failure = decoded.ErrorMessage();
        } else {
            failure = bytes.ErrorMessage();
        }
        device.GetLog().Warning("Profile picture {} not used, the default picture stands in: {}",
                                _profilePicPath, failure);
    }
    std::shared_ptr<const engine::Image> fallback =
        device.Assets().Get<engine::Image>(DEFAULT_PICTURE);
    if (!fallback) {
        fallback = std::make_shared<const engine::Image>(
            engine::Image::Filled(BLANK_PICTURE_SIDE, BLANK_PICTURE_SIDE, {255, 255, 255, 255}));
    }
    player.ProfilePicture = std::move(fallback);
    player.HasProfilePicture = false;
}

// Picks one of three states each frame: details missing, result ready, or check waiting. The
// result state leaves the instruction line alone, which is why a result or a refusal message stays
// readable.
void PlayerDataHandler::OnUpdate() {
    if (!HasDetails()) {
        if (_instructionText) {
            _instructionText->Text = "Please enter your details...";
        }
        if (_createJoinButton) {
            _createJoinButton->SetInteractable(false);
        }
        return;
    }
    if (_roomCheck) {
        // Only while the service takes requests: a press while disconnected,
        // or while a request is under way, would go nowhere.
        if (_createJoinButton) {
            _createJoinButton->SetInteractable(IsReadyForRooms());
        }
        return;
    }
    if (_instructionText) {
        // Real seconds since start, the start-up screens' clock: the lines
        // animate in step, and a slowed game clock does not slow this one.
        const double seconds = GetDevice().GetClock().RealTimeSinceStartup();
        _instructionText->Text = WaitingText("Checking Room Availability", seconds);
    }
}

void PlayerDataHandler::CheckRoomAvailability() {
    if (!HasDetails()) {
        return;
    }
    // Restarting on every edit means only the last one is answered: with edits at 0, 0.5 and 1.0
    // s, the result appears at 2.5 s. The stopped routine never reaches its own reset, so the mark
    // is cleared here; left set, it would keep the new check from reading the new room name.
    if (_roomCheckRunning) {
        GetDevice().GetLog().Info("Restarting Room Check.");
        StopRoutine(_currentCheck);
        _roomCheckRunning = false;
    }
    _roomCheck = false;
    if (_createJoinButton) {
        // The click actions of the previous result stay attached until the new check ends, so the
        // button is switched off at once rather than at the next update.
        _createJoinButton->SetInteractable(false);
        SetButtonLabel("CREATE/JOIN");
        _currentCheck = StartRoutine(RoomAvailability());
    }
}

// Takes the room name before the wait but looks at the room list after it, so a list that arrives
// meanwhile counts.
engine::Routine PlayerDataHandler::RoomAvailability() {
    engine::Device& device = GetDevice();
    PlayerData::Shared& player = PlayerData::Of(device);
    // A restart clears the mark first, so every check takes the room name as
    // it was when the check began.
    if (!_roomCheckRunning) {
        player.RoomName = _roomInput ? _roomInput->Text() : std::string();
    }
    _roomCheckRunning = true;
    co_await engine::WaitSeconds{CHECK_DELAY_SECONDS};

    // The comparison is exact, so "Den" and "den" are different rooms. Without a manager the
    // answer stays false and the button offers CREATE; pressing it then ends in Refused.
    bool exists = false;
    if (engine::Handle<NetworkingManager> manager = NetworkingManager::Instance(device)) {
        const std::vector<std::string>& names = manager->RoomNames;
        exists = std::find(names.begin(), names.end(), player.RoomName) != names.end();
    }
    // Cleared ahead of the button test, so the early return leaves no check marked as waiting.
    _roomCheckRunning = false;
    if (!_createJoinButton) {
        co_return;
    }
    if (_instructionText) {
        _instructionText->Text =
            "Room: " + player.RoomName + (exists ? " already exists!" : " does not exist yet.");
    }
    // A field emptied during the wait keeps the button off until the next
    // frame's update would: a click can come before that update.
    _createJoinButton->SetInteractable(HasDetails() && IsReadyForRooms());
    SetButtonLabel(exists ? "JOIN" : "CREATE");
    // Old actions go first, or a button that changed from JOIN to CREATE would do both. The
    // overlay action is added ahead of the request because Refused lowers the overlay only if it
    // is already active.
    _createJoinButton->RemoveRunTimeClickActions();
    _createJoinButton->AddClickAction([this] { ShowLoadingScreen(); }, this);
    if (exists) {
        _createJoinButton->AddClickAction([this] { JoinRoom(); }, this);
    } else {
        _createJoinButton->AddClickAction([this] { CreateRoom(); }, this);
    }
    _roomCheck = true;
}

// Strips the separator again, so the stored name does not depend on the edit handler having run.
// Without a name field, an empty name replaces the stored one.
void PlayerDataHandler::SetName() {
    engine::Device& device = GetDevice();
    std::string name = _nameInput ? WithoutSeparator(_nameInput->Text()) : std::string();
    PlayerData::Of(device).Name = name;
    device.GetSettings().SetString(NAME_KEY, name);
}

void PlayerDataHandler::ShowLoadingScreen() {
    if (!_loadingScreen) {
        return;
    }
    _loadingScreen->Object().SetActive(true);
    _loadingScreen->FadeIn();
}

// The name is recorded before the request because the manager builds the published nickname from
// the record once the room is joined.
void PlayerDataHandler::CreateRoom() {
    SetName();
    if (engine::Handle<NetworkingManager> manager = NetworkingManager::Instance(GetDevice())) {
        manager->CreateRoom();
    } else {
        Refused("create", "there is no connection in this lobby.");
    }
}

void PlayerDataHandler::JoinRoom() {
    SetName();
    if (engine::Handle<NetworkingManager> manager = NetworkingManager::Instance(GetDevice())) {
        manager->JoinRoom();
    } else {
        Refused("join", "there is no connection in this lobby.");
    }
}

void PlayerDataHandler::OnNameEdited(const std::string& text) {
    std::string allowed = WithoutSeparator(text);
    // Removal can only shorten the text, so comparing sizes is enough to detect a change. "ann_7"
    // is written back as "ann7", without a notification that would call this handler again.
    if (allowed.size() != text.size()) {
        _nameInput->SetTextWithoutNotify(std::move(allowed));
    }
    CheckRoomAvailability();
}

void PlayerDataHandler::OnRoomEdited(const std::string&) {
    CheckRoomAvailability();
}

void PlayerDataHandler::OnCreateFailed(net::RefusalCode, const std::string& message) {
    Refused("create", message);
}

void PlayerDataHandler::OnJoinFailed(net::RefusalCode, const std::string& message) {
    Refused("join", message);
}

// The message lasts until a new check starts or a field is emptied, since _roomCheck is still set
// and OnUpdate then leaves the line alone. The button also remains usable for another try while
// the service is connected.
void PlayerDataHandler::Refused(const std::string& what, const std::string& message) {
    if (_loadingScreen && _loadingScreen->Object().ActiveSelf()) {
        _loadingScreen->FadeOut();
    }
    if (_instructionText) {
        _instructionText->Text =
            "Could not " + what + " room " + PlayerData::Of(GetDevice()).RoomName + ": " + message;
    }
}

// A missing field counts as an empty one, so an incomplete form never starts a check. Spaces alone
// count as text.
bool PlayerDataHandler::HasDetails() const {
    return _nameInput && _roomInput && !_nameInput->Text().empty() && !_roomInput->Text().empty();
}

bool PlayerDataHandler::IsReadyForRooms() const {
    net::RoomService& service = GetDevice().Service<net::RoomService>();
    // The configuration test comes first, so the client is asked for its state only on a
    // configured service. A connection still under way is not enough.
    return service.IsConfigured() && service.Client().State() == net::ClientState::Connected;
}

void PlayerDataHandler::SetButtonLabel(const std::string& text) {
    if (_buttonLabel) {
        _buttonLabel->Text = text;
    }
}

}  // namespace vellumbra
