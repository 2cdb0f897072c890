#pragma once

#include "platform/engine.hpp"
#include "platform/room.hpp"

namespace vellumbra {

// The room's offline state: when the room service's connection ends while
// the user is in the room, the banner shows (the room stays on screen, as
// does LEAVE, which takes the user to the lobby) and the other players'
// avatars turn grey and see-through, their names marked offline: nothing of
// theirs moves any more.
class OfflineBanner : public engine::Component, public net::RoomListener {
public:
    static constexpr const char* OFFLINE_TEXT =
        "The room is offline: the connection to the server ended. LEAVE takes you to the lobby.";
    static constexpr const char* OFFLINE_NAME_SUFFIX = " (offline)";
    // How an offline avatar looks: its colours mixed this far towards grey,
    // drawn at this opacity.
    static constexpr float OFFLINE_GREY_SHARE = 0.7f;
    static constexpr float OFFLINE_OPACITY = 0.35f;

    // Scene setting: the banner, hidden until the room goes offline; its
    // first label gets OFFLINE_TEXT.
    engine::Handle<engine::SceneObject> _banner;

    bool IsOffline() const { return _isOffline; }

protected:
    void OnCreate() override;
    void OnDestroy() override;

private:
    void OnDisconnected(net::DisconnectCause cause) override;
    void ShowOthersOffline();

    bool _isOffline = false;
};

}  // namespace vellumbra
