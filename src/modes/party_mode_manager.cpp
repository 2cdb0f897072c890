#include "modes/party_mode_manager.hpp"

#include "modes/call_arguments.hpp"
#include "modes/room_environment_manager.hpp"

namespace vellumbra {

void PartyModeManager::OnCreate() {
    // Calls are taken from creation on, so a later joiner's replay reaches the
    // flame and label while the party mode is off here.
    _networked = Object().GetComponent<net::NetworkedObject>();
    if (!_networked) {
        GetDevice().GetLog().Warning(
            "PartyModeManager on \"{}\" has no networked object; nothing is shared",
            Object().Name());
        return;
    }
    _networked->RegisterCall(
        "ToggleFlameRPC", *this, [this](const net::ValueArray& args, const net::CallInfo&) {
            if (const bool* state =
                    SingleArgument(*this, "ToggleFlameRPC", args, &net::Value::AsBool)) {
                ToggleFlameRPC(*state);
            }
        });
    _networked->RegisterCall(
        "LabelTextRPC", *this, [this](const net::ValueArray& args, const net::CallInfo&) {
            if (const std::string* text =
                    SingleArgument(*this, "LabelTextRPC", args, &net::Value::AsString)) {
                LabelTextRPC(*text);
            }
        });
    GetDevice().Service<net::RoomService>().AddCallbacks(*this, *this);
}

void PartyModeManager::OnDestroy() {
    GetDevice().Service<net::RoomService>().RemoveCallbacks(*this);
    if (_networked) {
        _networked->UnregisterCalls(*this);
    }
    if (_labelInput) {
        _labelInput->TextChanged.Unsubscribe(_labelSubscription);
    }
}

void PartyModeManager::OnStart() {
    engine::Handle<PartyModeManager> self(this);
    if (_labelInput) {
        _labelSubscription = _labelInput->TextChanged.Subscribe(
            [self](const std::string&) { self->LabelTextUpdate(); }, this);
        _labelInput->EndEdit();
    }
    if (_flameButton) {
        _flameButton->AddClickAction([self] { self->ToggleFlame(); }, this);
    }
}

void PartyModeManager::ToggleFlame() {
    if (!_flame || !_networked) {
        return;
    }
    _networked->Call("ToggleFlameRPC", net::CallTarget::All, {net::Value(_flame->ActiveSelf())},
                     net::CallOptions{.Buffered = true, .ReplacementGroup = FLAME_GROUP});
}

void PartyModeManager::LabelTextUpdate() {
    if (!_labelInput || !_networked) {
        return;
    }
    _networked->Call("LabelTextRPC", net::CallTarget::Others, {net::Value(_labelInput->Text())},
                     net::CallOptions{.Buffered = true, .ReplacementGroup = LABEL_GROUP});
}

void PartyModeManager::ToggleFlameRPC(bool state) {
    if (_flame) {
        _flame->SetActive(!state);
    }
}

void PartyModeManager::LabelTextRPC(const std::string& text) {
    if (!_labelInput) {
        return;
    }
    _labelInput->EndEdit();
    // Cut to the field's limit; the field shows it literally.
    _labelInput->SetTextWithoutNotify(text);
}

void PartyModeManager::OnPeerLeft(const net::PeerInfo&, bool) {
    ResendState();
}

void PartyModeManager::OnMasterChanged(std::int32_t) {
    ResendState();
}

void PartyModeManager::ResendState() {
    if (!_networked || !_networked->IsControlledLocally()) {
        return;
    }
    // Sent as if the button were pressed with the flame the other way round:
    // a no-op wherever the peers already agree.
    if (_flame) {
        _networked->Call("ToggleFlameRPC", net::CallTarget::All,
                         {net::Value(!_flame->ActiveSelf())},
                         net::CallOptions{.Buffered = true, .ReplacementGroup = FLAME_GROUP});
    }
    LabelTextUpdate();
}

void PlayerPartyHandler::OnStart() {
    engine::Handle<PlayerPartyHandler> self(this);
    _modeSubscription = RoomEnvironmentManager::RoomModeUpdate(GetDevice())
                            .Subscribe([self] { self->OnModeChanged(); }, this);
    // A player that arrives while the party mode is already on wears its hat
    // at once; it does not wait for the next switch.
    OnModeChanged();
}

void PlayerPartyHandler::OnDestroy() {
    RoomEnvironmentManager::RoomModeUpdate(GetDevice()).Unsubscribe(_modeSubscription);
}

void PlayerPartyHandler::OnModeChanged() {
    auto manager = RoomEnvironmentManager::Instance(GetDevice());
    if (_partyHat) {
        _partyHat->SetActive(manager && manager->CheckMode("party"));
    }
}

}  // namespace vellumbra
