#pragma once

#include <cstddef>
#include <string>

#include "platform/engine.hpp"
#include "platform/room.hpp"

namespace vellumbra {

// The word game on one player's object: a text display over the avatar and a
// local panel to type into. The texts are replicated to every peer and kept
// for later joiners; the displays show only while this device's "wordgames"
// mode is on. Any peer may send these calls: the local panel is typed into by
// the others.
class PlayerWordGameHandler : public engine::Component, public net::RoomListener {
public:
    // Each of these calls is one replacement group on the player's object (the
    // display and hide calls of a panel share one), so the room keeps only
    // each sender's newest.
    static constexpr std::uint32_t OTHERS_PANEL_GROUP = 11;
    static constexpr std::uint32_t LOCAL_PANEL_GROUP = 12;
    static constexpr std::uint32_t MIRROR_GROUP = 13;
    // The longest text shown when the local panel's field sets no limit.
    static constexpr std::size_t DEFAULT_CHARACTER_LIMIT = 64;

    // Scene data. The display's first child is the panel shown to others, its
    // second the panel shown to the local player; each panel's second child
    // carries its label. The local panel's first child carries an input field.
    engine::Handle<engine::SceneObject> _textDisplay;
    engine::Handle<engine::SceneObject> _localDisplayPanel;

    void DisplayTextToOthers(const std::string& message);
    void HideTextOthers();
    void DisplayTextToLocal(const std::string& message);
    void HideTextLocal();
    // Mirrors the local panel's text into the same field on the other peers.
    void UpdateText(const std::string& text);

    // The receivers.
    void DisplayTextOthersNetwork(const std::string& message);
    void HideTextOthersNetwork();
    void DisplayTextLocalNetwork(const std::string& message);
    void HideTextLocalNetwork();
    void RPC_UpdateText(const std::string& text);

    engine::Handle<engine::SceneObject> Panel(std::size_t index) const;
    engine::Handle<engine::Label> PanelLabel(std::size_t index) const;
    engine::Handle<engine::TextInput> LocalInput() const;

protected:
    void OnCreate() override;
    void OnStart() override;
    void OnDestroy() override;
    void OnPeerLeft(const net::PeerInfo& peer, bool inactive) override;
    void OnMasterChanged(std::int32_t master) override;

private:
    void OnModeChanged();
    // A leaver's buffered calls go with it, with clean-up on; the player's
    // owner keeps the room's copy of its displays by sending them again.
    void ResendState();
    void Send(const std::string& method, net::CallTarget target, net::ValueArray args,
              std::uint32_t group);
    void Show(std::size_t panel, const std::string& message);
    std::size_t CharacterLimit() const;

    engine::Handle<net::NetworkedObject> _networked;
    engine::SubscriptionId _modeSubscription;
};

}  // namespace vellumbra
