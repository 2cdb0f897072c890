/*
 * Runs one networked player on each peer: the owner's copy follows the main camera and sends, the
 * other copies receive. Picture, visibility and hand pose travel as calls whose handlers check the
 * sender before they act. The pose travels in the stream, relative to the session's reference
 * object, and OnUpdate smooths it on the receiving side. Whether the avatar is drawn depends on
 * two separate wishes, this peer's session's and the owner's, which are combined only in SetDrawn.
 * The owner's nickname supplies both name and colour and is applied again whenever it changes.
 */
#include "players/player_handler.hpp"

#include <cmath>

#include "ar/ar_mode_manager.hpp"
#include "players/player_color.hpp"
#include "session/experience_manager.hpp"
#include "session/player_data.hpp"
#include "ui/notice_panel.hpp"

namespace vellumbra {

namespace {

engine::Handle<ExperienceManager> Session(engine::Device& device) {
    return ExperienceManager::Instance(device);
}

}  // namespace

// Without an underscore find gives npos and substr keeps the whole text, so "Ana_012" and "Ana"
// both give "Ana". The view points into the caller's string, which must outlive it.
std::string_view NicknameDisplayName(std::string_view nickname) {
    return nickname.substr(0, nickname.find('_'));
}

// Gives the text between the first underscore and the second, or the end: "Ana_012" and
// "Ana_012_x" both give "012". Nothing here checks that the characters are digits; the avatar code
// repairs them before use.
std::string_view NicknameAvatarDigits(std::string_view nickname) {
    std::size_t first = nickname.find('_');
    if (first == std::string_view::npos) {
        return {};
    }
    std::string_view rest = nickname.substr(first + 1);
    return rest.substr(0, rest.find('_'));
}

// An empty string stands for every case in which the owner cannot be looked up: no room service,
// one not yet configured, or an unknown owner. Callers go on with it, which gives an empty name
// and the colour of an empty nickname.
std::string OwnerNickname(const net::NetworkedObject& networked) {
    engine::Device& device = networked.GetDevice();
    if (!device.HasService<net::RoomService>()) {
        return {};
    }
    const net::RoomService& service = device.Service<net::RoomService>();
    if (!service.IsConfigured()) {
        return {};
    }
    // Inactive owners too: a joiner meets the players of peers away for a
    // while, and names them like the others.
    const net::PeerInfo* owner = service.Client().FindPeer(networked.Owner());
    return owner ? owner->Nickname : std::string();
}

// Sending and receiving both use these limits, so peers agree on which sizes are allowed. The cast
// comes before the multiplication so that the pixel count is formed in size_t.
engine::ImageLimits PlayerHandler::PictureLimits() {
    engine::ImageLimits limits;
    limits.MaxWidth = MAX_PICTURE_SIDE;
    limits.MaxHeight = MAX_PICTURE_SIDE;
    limits.MaxPixels = static_cast<std::size_t>(MAX_PICTURE_SIDE) * MAX_PICTURE_SIDE;
    limits.MaxBytes = MAX_PICTURE_BYTES;
    return limits;
}

void PlayerHandler::OnCreate() {
    _self = engine::Handle<PlayerHandler>(this);
    _networked = Object().GetComponent<net::NetworkedObject>();

    // Inactive parts too: an avatar option or a hand pose switched on later
    // must hide and show with the rest of the avatar.
    _renderers = Object().GetComponentsInChildren<engine::Renderer>(engine::Inactive::Include);
    _labels = Object().GetComponentsInChildren<engine::Label>(engine::Inactive::Include);
    // The smoothing targets begin at the present pose; otherwise another peer's copy would drift
    // towards whatever they held before its first stream update.
    _newPos = Object().Position();
    _newRot = Object().Rotation();

    // Every avatar begins hidden, at once, so that it is never drawn before
    // the room session shows it.
    SetDrawn(false);

    // No hand pose shows until a CHANGE_AVATAR_HAND call picks one.
    if (_handHolder) {
        for (std::size_t i = 0; i < _handHolder->ChildCount(); ++i) {
            _handHolder->Child(i)->SetActive(false);
        }
    }
    // Comes after the lists and handles above are filled, because the call handlers work on them.
    RegisterCalls();
    GetDevice().Service<net::RoomService>().AddCallbacks(*this, *this);
}

void PlayerHandler::OnDestroy() {
    engine::Device& device = GetDevice();
    // The object is gone on this peer (its owner left for good, or the scene
    // ends): it leaves the session's list, announced, so that nothing reaches
    // a player whose object is gone.
    if (_isInOtherPlayers) {
        // The flag is set only where OnNetworkedCreate added the player to the list, so the local
        // player, or one destroyed before that step, skips the removal.
        _isInOtherPlayers = false;
        if (engine::Handle<ExperienceManager> session = Session(device)) {
            session->OtherPlayers.Remove(_self);
        }
    }
    // The registered handlers capture this object, so they have to be withdrawn before it is gone.
    if (_networked) {
        _networked->UnregisterCalls(*this);
    }
    device.Service<net::RoomService>().RemoveCallbacks(*this);
}

// Gives each call name a handler that checks the sender first, then the arguments where it takes
// any, and only then acts. The arguments come from another peer, so their number and kinds are
// tested before use.
void PlayerHandler::RegisterCalls() {
    if (!_networked) {
        GetDevice().GetLog().Warning("Player \"{}\" has no networked object; it takes no calls",
                                     Object().Name());
        return;
    }
    engine::Log& log = GetDevice().GetLog();
    _networked->RegisterCall(APPLY_PROFILE_PICTURE, *this,
                             [this, &log](const net::ValueArray& args, const net::CallInfo& info) {
                                 if (!IsFromOwner(APPLY_PROFILE_PICTURE, info)) {
                                     return;
                                 }
                                 // A wrong argument count leaves all three pointers null, so the
                                 // single test below covers both a wrong count and a wrong kind.
                                 const std::int32_t* width = args.size() == 3 ? args[0].AsInt() : nullptr;
                                 const std::int32_t* height = args.size() == 3 ? args[1].AsInt() : nullptr;
                                 const net::Bytes* png = args.size() == 3 ? args[2].AsBytes() : nullptr;
                                 if (!width || !height || !png) {
                                     log.Warning("Call \"{}\" from peer {} dropped: expected width, height "
                                                 "and PNG bytes",
                                                 APPLY_PROFILE_PICTURE, info.Sender);
                                     return;
                                 }
                                 ApplyProfilePicture(*width, *height, *png);
                             });
    _networked->RegisterCall(APPLY_BLANK_PROFILE_PICTURE, *this,
                             [this](const net::ValueArray&, const net::CallInfo& info) {
                                 if (IsFromOwner(APPLY_BLANK_PROFILE_PICTURE, info)) {
                                     ApplyBlankProfilePicture();
                                 }
                             });
    _networked->RegisterCall(HIDE_SELF, *this, [this](const net::ValueArray&, const net::CallInfo& info) {
        if (IsFromOwner(HIDE_SELF, info)) {
            _isHiddenByOwner = true;
            StartRoutine(ApplyOwnerVisibility());
        }
    });
    _networked->RegisterCall(SHOW_SELF, *this, [this](const net::ValueArray&, const net::CallInfo& info) {
        if (IsFromOwner(SHOW_SELF, info)) {
            // Only the owner's wish changes here; _isShown keeps what the session asked for, so
            // showing again does not draw an avatar that the session still hides.
            _isHiddenByOwner = false;
            StartRoutine(ApplyOwnerVisibility());
        }
    });
    _networked->RegisterCall(CHANGE_AVATAR_HAND, *this,
                             [this, &log](const net::ValueArray& args, const net::CallInfo& info) {
                                 if (!IsFromOwner(CHANGE_AVATAR_HAND, info)) {
                                     return;
                                 }
                                 const std::int32_t* index = args.size() == 1 ? args[0].AsInt() : nullptr;
                                 if (!index) {
                                     log.Warning("Call \"{}\" from peer {} dropped: expected one hand index",
                                                 CHANGE_AVATAR_HAND, info.Sender);
                                     return;
                                 }
                                 ChangeAvatarHand(*index);
                             });
}

// Compares the sender's number with the object's owner and logs a refusal itself, so handlers can
// simply return. Without a networked object no sender counts as the owner.
bool PlayerHandler::IsFromOwner(const char* method, const net::CallInfo& info) const {
    if (_networked && info.Sender == _networked->Owner()) {
        return true;
    }
    GetDevice().GetLog().Warning("Call \"{}\" on player \"{}\" from peer {} dropped: only its owner may send it",
                                 method, Object().Name(), info.Sender);
    return false;
}

// Ownership decides the path: the local player is attached to the camera, supplies the voice
// recorder and publishes its picture, while another peer's player is entered in the session's
// list. Both then take the owner's nickname.
void PlayerHandler::OnNetworkedCreate() {
    engine::Device& device = GetDevice();
    engine::Handle<ExperienceManager> session = Session(device);
    if (_networked && _networked->IsMine()) {
        if (engine::Handle<engine::Camera> camera = engine::Camera::Main(device)) {
            // From now on the player goes wherever the user's view goes.
            Object().SetParent(&camera->Object(), true);
        } else {
            device.GetLog().Warning("No main camera: the local player stays where it was made");
        }
        // A recorder that is already set is kept; the search is only the fallback.
        if (!_recorder) {
            _recorder = Object().GetComponentInChildren<voice::Recorder>(engine::Inactive::Include);
        }
        if (session && session->VoiceNetwork && _recorder) {
            session->VoiceNetwork->SetPrimaryRecorder(*_recorder);
        }
        PublishProfilePicture();
    } else {
        if (session) {
            session->OtherPlayers.Add(_self);
            _isInOtherPlayers = true;
            // If the session does not yet report its own player as made, this one stays hidden, as
            // OnCreate left it, until something calls ShowPlayer.
            if (session->IsPlayerInstantiated()) {
                ShowPlayer(0.1f);
            }
        }
    }

    ApplyOwnerNickname();
}

void PlayerHandler::OnNicknameChanged(const net::PeerInfo& peer) {
    // The owner's nickname may arrive after its player: name and colour it then.
    if (_networked && _networked->Owner() == peer.Number) {
        ApplyOwnerNickname();
    }
}

// Runs at creation and again on each change of the owner's nickname, so each step overwrites the
// earlier result. The colour must be computed before the loop hands it out.
void PlayerHandler::ApplyOwnerNickname() {
    const std::string nickname = _networked ? OwnerNickname(*_networked) : std::string();
    if (_playerName) {
        // Another peer chose this name: its tags must neither colour nor hide it.
        _playerName->RichText = false;
        _playerName->Text = std::string(NicknameDisplayName(nickname));
    }
    CreatePlayerColor();
    // Inactive parts too (the hand poses are off now): a pose shown later
    // must already wear the colour.
    for (const auto& component : Object().GetComponentsInChildren<engine::Component>(engine::Inactive::Include)) {
        // Receivers are recognised by their interface, so a new kind of coloured part only needs
        // to implement PlayerColorReceiver on a component under this object.
        if (auto* receiver = dynamic_cast<PlayerColorReceiver*>(component.Get())) {
            receiver->SetPlayerColor(_playerColor);
        }
    }
}

// Sends exactly one kind of face. The return after a successful send keeps the blank one from
// following; a missing picture or a failed send falls through to it. The local face takes the
// texture only once the send has succeeded, so the owner does not see a picture that the others
// were never sent.
void PlayerHandler::PublishProfilePicture() {
    engine::Device& device = GetDevice();
    const PlayerData::Shared& record = PlayerData::Of(device);
    if (record.HasProfilePicture && record.ProfilePicture) {
        if (engine::Status sent = SendProfilePicture(*record.ProfilePicture); sent) {
            if (_playerFace) {
                if (auto renderer = _playerFace->GetComponent<engine::Renderer>()) {
                    renderer->Material()->MainTexture = record.ProfilePicture;
                }
            }
            return;
        } else {
            // The peers must get one face or the other: the blank one, then.
            device.GetLog().Warning("Profile picture not sent ({}); the others see a blank face",
                                    sent.ErrorMessage());
        }
    }
    ApplyBlankProfilePicture();
    SendBlankProfilePicture();
}

// The emptiness and size checks come before the costly encoding; the byte limit can only be
// checked after it. Every failure returns before anything is sent, which lets
// PublishProfilePicture fall back to the blank face.
engine::Status PlayerHandler::SendProfilePicture(const engine::Image& picture) {
    if (picture.IsEmpty()) {
        return engine::Error{"the picture is empty"};
    }
    const engine::ImageLimits limits = PictureLimits();
    if (std::string tooLarge = engine::ImageSizeError(static_cast<std::uint64_t>(picture.Width),
                                                      static_cast<std::uint64_t>(picture.Height), limits);
        !tooLarge.empty()) {
        return engine::Error{tooLarge};
    }
    engine::Result<std::vector<std::uint8_t>> png = engine::EncodePng(picture);
    if (!png) {
        return engine::Error{png.ErrorMessage()};
    }
    GetDevice().GetLog().Info("Profile picture PNG: {} bytes", png.Value().size());
    if (png.Value().size() > MAX_PICTURE_BYTES) {
        return engine::Error{"its PNG file of " + std::to_string(png.Value().size()) +
                             " bytes is larger than the limit of " + std::to_string(MAX_PICTURE_BYTES)};
    }
    if (!_networked) {
        return engine::Error{"the player has no networked object"};
    }
    // Width, height, PNG bytes: the handler in RegisterCalls expects this order and these kinds,
    // and drops anything else. The call goes to the others only, because PublishProfilePicture
    // sets the local face itself.
    net::ValueArray args;
    args.emplace_back(static_cast<std::int32_t>(picture.Width));
    args.emplace_back(static_cast<std::int32_t>(picture.Height));
    args.emplace_back(std::move(png.Value()));
    return _networked->Call(APPLY_PROFILE_PICTURE, net::CallTarget::Others, std::move(args),
                            net::CallOptions{.Buffered = true});
}

void PlayerHandler::SendBlankProfilePicture() {
    if (!_networked) {
        return;
    }
    if (engine::Status sent = _networked->Call(APPLY_BLANK_PROFILE_PICTURE, net::CallTarget::Others, {},
                                               net::CallOptions{.Buffered = true});
        !sent) {
        GetDevice().GetLog().Warning("Blank profile picture not sent: {}", sent.ErrorMessage());
    }
}

// A PNG that decodes is shown at its own size, and the announced width and height go unused. One
// that does not decode becomes an all-zero image of the announced size if that size is allowed,
// and otherwise the blank face.
void PlayerHandler::ApplyProfilePicture(int width, int height, const net::Bytes& png) {
    engine::Log& log = GetDevice().GetLog();
    const engine::ImageLimits limits = PictureLimits();
    std::shared_ptr<const engine::Image> picture;
    if (engine::Result<engine::Image> decoded = engine::DecodePng(png, limits); decoded) {
        picture = std::make_shared<const engine::Image>(std::move(decoded.Value()));
    } else {
        // The signs are tested before the casts, since a negative size would turn into a huge
        // unsigned one. The test also bounds the image that Filled makes below, whose size another
        // peer chose.
        const bool sizeFits =
            width > 0 && height > 0 &&
            engine::ImageSizeError(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), limits)
                .empty();
        if (!sizeFits) {
            log.Warning("Profile picture of player \"{}\" dropped: {}; its announced size {}x{} is outside the "
                        "limits, so the face stays blank",
                        Object().Name(), decoded.ErrorMessage(), width, height);
            ApplyBlankProfilePicture();
            return;
        }
        log.Warning("Profile picture of player \"{}\" did not decode: {}; showing a blank {}x{} image",
                    Object().Name(), decoded.ErrorMessage(), width, height);
        picture = std::make_shared<const engine::Image>(engine::Image::Filled(width, height, {0, 0, 0, 0}));
    }
    // The member takes its share first, because the local pointer is moved from below.
    _profilePicture = picture;
    if (_playerFace) {
        if (auto renderer = _playerFace->GetComponent<engine::Renderer>()) {
            renderer->Material()->MainTexture = std::move(picture);
        }
    }
}

void PlayerHandler::ApplyBlankProfilePicture() {
    if (!_playerFace) {
        return;
    }
    if (auto renderer = _playerFace->GetComponent<engine::Renderer>()) {
        renderer->SetEnabled(false);
    }
    // SetDrawn may enable the renderer again and OnUpdate sets the active flag of _playerFace, but
    // neither touches the parent, so it is the parent that keeps the blank face hidden.
    if (engine::SceneObject* face = _playerFace->Parent()) {
        face->SetActive(false);
    }
}

void PlayerHandler::CreatePlayerColor() {
    _playerColor = PlayerColorFromNickname(_networked ? OwnerNickname(*_networked) : std::string());
}

// Shares the routine handle with HidePlayer, so the latest request replaces one that is still
// waiting: a hide asked for during the delay of a show cancels that show.
void PlayerHandler::ShowPlayer(float delay) {
    StopRoutine(_visibility);
    _visibility = StartRoutine(SwitchVisibility(delay, true));
}

void PlayerHandler::HidePlayer(float delay) {
    StopRoutine(_visibility);
    _visibility = StartRoutine(SwitchVisibility(delay, false));
}

engine::Routine PlayerHandler::SwitchVisibility(float delay, bool show) {
    co_await engine::WaitSeconds{delay};
    SetDrawn(show);
}

engine::Routine PlayerHandler::ApplyOwnerVisibility() {
    // The owner's switch takes effect in the next frame, as any show or hide
    // does; what this peer's session asked for stays as it is.
    co_await engine::WaitSeconds{0.0};
    // The flags are read now and not when the call arrived, so a hide followed at once by a show
    // ends the same whichever routine resumes last.
    SetDrawn(_isShown);
}

void PlayerHandler::SetDrawn(bool show) {
    // The owner's wish wins: a hidden avatar stays hidden, also for a peer
    // whose session shows every player after joining.
    _isShown = show;
    // If the session shows a player that its owner hides, _isShown becomes true but nothing is
    // drawn; the owner's later SHOW_SELF then draws it without another request from the session.
    const bool drawn = show && !_isHiddenByOwner;
    for (const auto& renderer : _renderers) {
        // A part may have been destroyed since OnCreate gathered it, so each handle is tested.
        if (renderer) {
            renderer->SetEnabled(drawn);
        }
    }
    for (const auto& label : _labels) {
        if (label) {
            label->SetEnabled(drawn);
        }
    }
}

// Changes nothing directly: the call goes to all peers, this one included, and each copy hides in
// its HIDE_SELF handler. ShowSelf must use the same replacement group, because the two calls are
// opposite values of one state.
void PlayerHandler::HideSelf() {
    if (!_networked || !_networked->IsMine()) {
        GetDevice().GetLog().Warning("HideSelf on player \"{}\": only its owner hides it", Object().Name());
        return;
    }
    if (engine::Status sent = _networked->Call(HIDE_SELF, net::CallTarget::All, {},
                                               net::CallOptions{.Buffered = true, .ReplacementGroup = VISIBILITY_GROUP});
        !sent) {
        GetDevice().GetLog().Warning("HideSelf not sent: {}", sent.ErrorMessage());
    }
}

void PlayerHandler::ShowSelf() {
    if (!_networked || !_networked->IsMine()) {
        GetDevice().GetLog().Warning("ShowSelf on player \"{}\": only its owner shows it", Object().Name());
        return;
    }
    if (engine::Status sent = _networked->Call(SHOW_SELF, net::CallTarget::All, {},
                                               net::CallOptions{.Buffered = true, .ReplacementGroup = VISIBILITY_GROUP});
        !sent) {
        GetDevice().GetLog().Warning("ShowSelf not sent: {}", sent.ErrorMessage());
    }
}

// This peer's hand also changes through the call's handler, not here. The hand has its own
// replacement group, apart from visibility, so that a new pose does not displace a hide or show.
void PlayerHandler::ShowHand(int index) {
    if (!_networked || !_networked->IsMine()) {
        GetDevice().GetLog().Warning("ShowHand on player \"{}\": only its owner changes its hands", Object().Name());
        return;
    }
    net::ValueArray args;
    args.emplace_back(static_cast<std::int32_t>(index));
    if (engine::Status sent = _networked->Call(CHANGE_AVATAR_HAND, net::CallTarget::All, std::move(args),
                                               net::CallOptions{.Buffered = true, .ReplacementGroup = HAND_GROUP});
        !sent) {
        GetDevice().GetLog().Warning("ShowHand not sent: {}", sent.ErrorMessage());
    }
}

// Leaves at most one hand pose active. The index comes from a peer and may be anything: with three
// children, 1 shows the second, while -1 or 3 matches none and switches them all off.
void PlayerHandler::ChangeAvatarHand(int index) {
    if (!_handHolder) {
        return;
    }
    for (std::size_t i = 0; i < _handHolder->ChildCount(); ++i) {
        _handHolder->Child(i)->SetActive(index >= 0 && static_cast<std::size_t>(index) == i);
    }
}

void PlayerHandler::SetFace(bool value) {
    if (_playerFace) {
        _playerFace->SetActive(value);
    }
}

// Null without a session or a reference object; the stream methods then use world coordinates as
// they are.
const engine::SceneObject* PlayerHandler::Reference() const {
    engine::Handle<ExperienceManager> session = Session(GetDevice());
    return session ? session->ReferenceObject.Get() : nullptr;
}

void PlayerHandler::OnUpdate() {
    engine::Device& device = GetDevice();
    const bool isMine = _networked && _networked->IsMine();
    if (!isMine) {
        // The share of the remaining gap closed in this frame: 0.02 s with a multiplier of 5 gives
        // 0.1. The clamp stops a long frame from carrying the player past its target.
        const float k = engine::math::Clamp01(static_cast<float>(device.GetClock().DeltaTime()) * _lerpMultiplier);
        engine::SceneObject& object = Object();
        const engine::Vector3 position = object.Position();
        object.SetPositionAndRotation(position + (_newPos - position) * k,
                                      engine::math::Nlerp(object.Rotation(), _newRot, k));
    } else if (CurrentViewMode(device) == ARModeManager::PC_MODE) {
        // The keys act only on the user's own player, and only in PC mode.
        const engine::Input& input = device.Service<engine::Input>();
        if (input.GetKeyDown(engine::Key::H)) {
            HideSelf();
            NoticePanel::Post(device, HIDDEN_NOTICE);
        }
        if (input.GetKeyDown(engine::Key::R)) {
            ShowSelf();
            NoticePanel::Post(device, SHOWN_NOTICE);
        }
    }
    if (_playerFace) {
        engine::Handle<ExperienceManager> session = Session(device);
        // Without a session the face is switched off. The flag is written only when it differs, as
        // this runs every frame on every copy.
        const bool display = session && session->DisplayProfile;
        if (_playerFace->ActiveSelf() != display) {
            _playerFace->SetActive(display);
        }
    }
}

// Sends the pose relative to the reference object, so that peers whose world coordinates differ
// can still place the player at the same spot beside it. OnReadStream reads in the same order,
// position and then rotation.
void PlayerHandler::OnWriteStream(net::StreamWriter& stream) {
    const engine::SceneObject& object = Object();
    net::NetworkPose pose{object.Position(), object.Rotation()};
    if (const engine::SceneObject* reference = Reference()) {
        pose = net::ToReferenceSpace(*reference, pose.Position, pose.Rotation);
    }
    stream.Write(pose.Position);
    stream.Write(pose.Rotation);
}

void PlayerHandler::OnReadStream(net::StreamReader& stream) {
    std::optional<engine::Vector3> position = stream.ReadVector();
    std::optional<engine::Quaternion> rotation = stream.ReadRotation();
    if (!position || !rotation) {
        ReportBadPose("of other value kinds than a vector and a rotation");
        return;
    }
    net::NetworkPose pose{*position, *rotation};
    // An unusable pose skips the normalising and the conversion, and the check below then reports
    // it.
    if (net::IsUsablePose(pose.Position, pose.Rotation)) {
        pose.Rotation = engine::math::Normalize(pose.Rotation);
        if (const engine::SceneObject* reference = Reference()) {
            pose = net::FromReferenceSpace(*reference, pose);
        }
    }
    // Checked again in the world: a degenerate reference can spoil a good pose.
    // A bad pose is dropped whole, so that it never sticks in the smoothing.
    if (!net::IsUsablePose(pose.Position, pose.Rotation)) {
        ReportBadPose("that is not finite or has no rotation");
        return;
    }
    // Only the targets change here; OnUpdate moves the object towards them over the following
    // frames.
    _newPos = pose.Position;
    _newRot = pose.Rotation;
}

void PlayerHandler::ReportBadPose(const char* fault) {
    // One line per player, not one per update at the stream's rate.
    if (!_hasReportedBadPose) {
        // Stays set for the life of this component, so a later fault of the other kind is not
        // logged either.
        _hasReportedBadPose = true;
        GetDevice().GetLog().Warning("Player \"{}\" received a pose {}; such poses are ignored",
                                     Object().Name(), fault);
    }
}

}  // namespace vellumbra
