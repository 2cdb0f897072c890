#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine.hpp"
#include "platform/room.hpp"
#include "platform/voice.hpp"

namespace vellumbra {

// A component of the player object that takes the player's colour. The player
// hands its colour to every such component of its object and descendants,
// inactive ones included, once the owner's nickname is known.
class PlayerColorReceiver {
public:
    virtual ~PlayerColorReceiver() = default;
    virtual void SetPlayerColor(const engine::Vector4& color) = 0;
};

// The pieces of a nickname (display name, "_", avatar digits): the part before
// the first "_", and the part between the first and the second "_" (or to the
// end). Both empty when there is nothing there.
std::string_view NicknameDisplayName(std::string_view nickname);
std::string_view NicknameAvatarDigits(std::string_view nickname);
// The nickname of the object's owner as the room lists it, active or
// inactive; empty when the room keeps no such peer.
std::string OwnerNickname(const net::NetworkedObject& networked);

// The networked player "AvatarPlayer": rides on the owner's camera and streams
// its pose relative to the room's reference object; elsewhere smooths towards
// the received pose. Publishes the owner's profile picture once, colours the
// avatar after the owner's nickname, names it, and shows, hides and switches
// its hands.
class PlayerHandler : public engine::Component,
                      public net::NetworkedCreation,
                      public net::StreamObserver,
                      public net::RoomListener {
public:
    // Remote calls on the player object.
    static constexpr const char* APPLY_PROFILE_PICTURE = "ApplyProfilePicture";
    static constexpr const char* APPLY_BLANK_PROFILE_PICTURE = "ApplyBlankProfilePicture";
    static constexpr const char* HIDE_SELF = "RPC_HideSelf";
    static constexpr const char* SHOW_SELF = "RPC_ShowSelf";
    // The notices of the desktop's H and R keys.
    static constexpr const char* HIDDEN_NOTICE =
        "You are hidden from the others: R shows you again";
    static constexpr const char* SHOWN_NOTICE = "You are shown to the others again";
    static constexpr const char* CHANGE_AVATAR_HAND = "ChangeAvatarHand";
    // Replacement groups of the buffered calls: a later joiner needs only the
    // last visibility and the last hand, so each replaces the one before and
    // the room's cache holds one of each per player however often they change.
    static constexpr std::uint32_t VISIBILITY_GROUP = 1;
    static constexpr std::uint32_t HAND_GROUP = 2;

    // Received pictures: a PNG file of at most this many bytes, decoding to at
    // most 1024 x 1024 pixels. The bytes fit in one room message with room to
    // spare for the call around them. A local picture outside these limits is
    // not sent: the peers get the blank face instead.
    static constexpr std::size_t MAX_PICTURE_BYTES = net::MAX_MESSAGE_BYTES - 16 * 1024;
    static constexpr int MAX_PICTURE_SIDE = 1024;
    static engine::ImageLimits PictureLimits();

    // Scene settings.
    // Smoothing rate for received poses, per second.
    float _lerpMultiplier = 80.0f;
    // The face plane showing the profile picture; its parent holds the face.
    engine::Handle<engine::SceneObject> _playerFace;
    // Its children are the selectable hand poses, by position.
    engine::Handle<engine::SceneObject> _handHolder;
    // The name above the avatar, shown literally.
    engine::Handle<engine::Label> _playerName;
    // The owner's microphone; made the room's primary recorder on the owner's
    // device.
    engine::Handle<voice::Recorder> _recorder;

    // The owner's picture as received on this peer; empty on the owner's.
    std::shared_ptr<const engine::Image> ProfilePicture() const { return _profilePicture; }
    engine::Vector4 PlayerColor() const { return _playerColor; }

    // After `delay` seconds (zero still waits for the next frame) switches
    // everything the avatar draws on or off, on this peer only. The latest
    // request wins over one still waiting. An avatar its owner hid stays
    // hidden until the owner shows it again.
    void ShowPlayer(float delay);
    void HidePlayer(float delay);
    // The owner hides or shows its avatar on every peer, later joiners
    // included.
    void HideSelf();
    void ShowSelf();
    // The owner shows hand pose `index` (-1: none) on every peer.
    void ShowHand(int index);
    // Shows the hand pose at `index` alone; an index outside the poses shows none.
    void ChangeAvatarHand(int index);
    void SetFace(bool value);

    // The received picture: an image of the PNG's own size, or, when the bytes
    // do not decode, a blank image of the announced size if that size is
    // within PictureLimits(); otherwise the face stays blank. Shown on the
    // face plane.
    void ApplyProfilePicture(int width, int height, const net::Bytes& png);
    // Switches the face plane off and hides the face.
    void ApplyBlankProfilePicture();
    // PlayerColor from the owner's nickname.
    void CreatePlayerColor();

    // What Show/HidePlayer switch: the renderers and labels of the player
    // object and its descendants, collected at creation.
    const std::vector<engine::Handle<engine::Renderer>>& Renderers() const { return _renderers; }
    // Whether the avatar is switched on on this peer.
    bool IsShown() const { return _isShown; }
    bool IsHiddenByOwner() const { return _isHiddenByOwner; }
    // The last usable received pose, in world space.
    const engine::Vector3& TargetPosition() const { return _newPos; }
    const engine::Quaternion& TargetRotation() const { return _newRot; }

    // State stream: position then rotation, relative to the room's reference.
    void OnWriteStream(net::StreamWriter& stream) override;
    void OnReadStream(net::StreamReader& stream) override;

protected:
    void OnCreate() override;
    void OnUpdate() override;
    void OnDestroy() override;
    void OnNetworkedCreate() override;
    void OnNicknameChanged(const net::PeerInfo& peer) override;

private:
    engine::Routine SwitchVisibility(float delay, bool show);
    engine::Routine ApplyOwnerVisibility();
    void SetDrawn(bool show);
    // Names and colours the avatar after its owner's nickname as known now.
    void ApplyOwnerNickname();
    void PublishProfilePicture();
    engine::Status SendProfilePicture(const engine::Image& picture);
    void SendBlankProfilePicture();
    void RegisterCalls();
    // Warns, once for the player's life, of a dropped pose; `fault` says why.
    void ReportBadPose(const char* fault);
    // A call on this player that did not come from its owner is dropped.
    bool IsFromOwner(const char* method, const net::CallInfo& info) const;
    const engine::SceneObject* Reference() const;

    engine::Handle<PlayerHandler> _self;
    engine::Handle<net::NetworkedObject> _networked;
    std::shared_ptr<const engine::Image> _profilePicture;
    engine::Vector4 _playerColor{1, 1, 1, 1};
    std::vector<engine::Handle<engine::Renderer>> _renderers;
    std::vector<engine::Handle<engine::Label>> _labels;
    engine::Vector3 _newPos{0.0f};
    engine::Quaternion _newRot{1.0f, 0.0f, 0.0f, 0.0f};
    engine::RoutineHandle _visibility;
    bool _isShown = false;
    bool _isHiddenByOwner = false;
    bool _isInOtherPlayers = false;
    bool _hasReportedBadPose = false;
};

}  // namespace vellumbra
