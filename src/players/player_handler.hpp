#pragma once

#include <memory>

#include "platform/engine.hpp"
#include "platform/room.hpp"

namespace vellumbra {

// The networked player "AvatarPlayer": rides on the owner's camera and streams
// its pose relative to the room's reference object; elsewhere smooths towards
// the received pose. Publishes the owner's profile picture once, colours the
// avatar after the owner's nickname, names it, and shows, hides and switches
// its hands.
class PlayerHandler : public engine::Component {
public:
    // The owner's picture as received on this peer; empty on the owner's.
    std::shared_ptr<const engine::Image> ProfilePicture() const { return _profilePicture; }
    engine::Vector4 PlayerColor() const { return _playerColor; }

    void ShowPlayer(float delay);
    void HidePlayer(float delay);
    void HideSelf();
    void ShowSelf();
    void ShowHand(int index);
    void ChangeAvatarHand(int index);
    void SetFace(bool value);

private:
    std::shared_ptr<const engine::Image> _profilePicture;
    engine::Vector4 _playerColor{1, 1, 1, 1};
};

}  // namespace vellumbra
