#pragma once

#include <cstdint>
#include <string>

#include "platform/engine.hpp"
#include "platform/room.hpp"

namespace vellumbra {

// The party mode's shared content: a flame anyone can light or put out and a
// label anyone can edit, the same on every peer and kept by the room service
// for later joiners. Sits on a networked object of the room scene.
class PartyModeManager : public engine::Component, public net::RoomListener {
public:
    // Buffered calls replace the same sender's older call of their group, so
    // the room keeps one press and one text per peer, the newest last.
    static constexpr std::uint32_t FLAME_GROUP = 1;
    static constexpr std::uint32_t LABEL_GROUP = 2;

    // Scene data: the shared label, the flame, and its button.
    engine::Handle<engine::TextInput> _labelInput;
    engine::Handle<engine::SceneObject> _flame;
    engine::Handle<engine::Button> _flameButton;

    // The flame button's action: sends this device's flame state; every peer,
    // this one at once, switches its flame to the opposite.
    void ToggleFlame();
    // On every change of the label's text: sends the whole text to the others.
    void LabelTextUpdate();

    // The receivers.
    void ToggleFlameRPC(bool state);
    void LabelTextRPC(const std::string& text);

protected:
    void OnCreate() override;
    void OnStart() override;
    void OnDestroy() override;
    void OnPeerLeft(const net::PeerInfo& peer, bool inactive) override;
    void OnMasterChanged(std::int32_t master) override;

private:
    // A leaver's buffered calls go with it, with clean-up on; the controlling
    // peer keeps the room's copy of the present state by sending it again.
    void ResendState();

    engine::Handle<net::NetworkedObject> _networked;
    engine::SubscriptionId _labelSubscription;
};

// The party hat of one avatar: worn exactly while this device's party mode is on.
class PlayerPartyHandler : public engine::Component {
public:
    engine::Handle<engine::SceneObject> _partyHat;

protected:
    void OnStart() override;
    void OnDestroy() override;

private:
    void OnModeChanged();

    engine::SubscriptionId _modeSubscription;
};

}  // namespace vellumbra
