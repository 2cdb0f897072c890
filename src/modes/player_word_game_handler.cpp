/*
 * Shows word-game texts on one avatar's panels, the same on each peer. The public display, hide
 * and update methods only send buffered calls; the matching network receivers change the panels or
 * the mirrored field, on the sender too when the target is All. The room mode switches the parents
 * of these panels, separately from the panels' own state. When a peer leaves or the master
 * changes, the owner sends the present state again, reading it back from the scene objects.
 */
#include "modes/player_word_game_handler.hpp"

#include "modes/call_arguments.hpp"
#include "modes/room_environment_manager.hpp"

namespace vellumbra {

namespace {

// Child positions under _textDisplay, so reordering those children in the scene would swap the two
// panels.
constexpr std::size_t OTHERS_PANEL = 0;
constexpr std::size_t LOCAL_PANEL = 1;

}  // namespace

void PlayerWordGameHandler::OnCreate() {
    // Everything starts switched off here, at creation: a later joiner's
    // replayed texts arrive between the creation and the first activation.
    if (_localDisplayPanel) {
        _localDisplayPanel->SetActive(false);
    }
    if (_textDisplay) {
        _textDisplay->SetActive(false);
    }
    for (std::size_t index : {OTHERS_PANEL, LOCAL_PANEL}) {
        if (auto panel = Panel(index)) {
            panel->SetActive(false);
        }
    }
    engine::Handle<PlayerWordGameHandler> self(this);
    // Subscribed before the check for a networked object, so the displays still follow the room
    // mode on an avatar that cannot send or receive.
    _modeSubscription = RoomEnvironmentManager::RoomModeUpdate(GetDevice())
                            .Subscribe([self] { self->OnModeChanged(); }, this);
    _networked = Object().GetComponent<net::NetworkedObject>();
    if (!_networked) {
        GetDevice().GetLog().Warning("PlayerWordGameHandler on \"{}\" has no networked object",
                                     Object().Name());
        return;
    }
    // These helpers end with OnCreate but the handlers they register live on, so the inner lambdas
    // copy method and apply. Keeping the bare name pointer works because each name passed below is
    // a string literal.
    auto text = [this](const char* method,
                       void (PlayerWordGameHandler::*apply)(const std::string&)) {
        _networked->RegisterCall(
            method, *this,
            [this, method, apply](const net::ValueArray& args, const net::CallInfo&) {
                if (const std::string* value =
                        SingleArgument(*this, method, args, &net::Value::AsString)) {
                    (this->*apply)(*value);
                }
            });
    };
    auto none = [this](const char* method, void (PlayerWordGameHandler::*apply)()) {
        _networked->RegisterCall(
            method, *this,
            [this, method, apply](const net::ValueArray& args, const net::CallInfo&) {
                if (NoArguments(*this, method, args)) {
                    (this->*apply)();
                }
            });
    };
    text("DisplayTextOthersNetwork", &PlayerWordGameHandler::DisplayTextOthersNetwork);
    none("HideTextOthersNetwork", &PlayerWordGameHandler::HideTextOthersNetwork);
    text("DisplayTextLocalNetwork", &PlayerWordGameHandler::DisplayTextLocalNetwork);
    none("HideTextLocalNetwork", &PlayerWordGameHandler::HideTextLocalNetwork);
    text("RPC_UpdateText", &PlayerWordGameHandler::RPC_UpdateText);
    GetDevice().Service<net::RoomService>().AddCallbacks(*this, *this);
}

void PlayerWordGameHandler::OnDestroy() {
    GetDevice().Service<net::RoomService>().RemoveCallbacks(*this);
    RoomEnvironmentManager::RoomModeUpdate(GetDevice()).Unsubscribe(_modeSubscription);
    if (_networked) {
        // The registered handlers hold a plain this, so they must not outlive the component.
        _networked->UnregisterCalls(*this);
    }
}

void PlayerWordGameHandler::OnStart() {
    // A player that arrives while the word game is on here shows its displays
    // at once, not from the next switch on.
    OnModeChanged();
}

// Switches only the two parents. A panel's own active flag and text stay as the last call left
// them, so a text received while the mode is off appears once it goes on.
void PlayerWordGameHandler::OnModeChanged() {
    auto manager = RoomEnvironmentManager::Instance(GetDevice());
    const bool isOn = manager && manager->CheckMode("wordgames");
    if (_localDisplayPanel) {
        _localDisplayPanel->SetActive(isOn);
    }
    if (_textDisplay) {
        _textDisplay->SetActive(isOn);
    }
}

engine::Handle<engine::SceneObject> PlayerWordGameHandler::Panel(std::size_t index) const {
    if (!_textDisplay || _textDisplay->ChildCount() <= index) {
        return {};
    }
    return _textDisplay->Child(index)->Self();
}

// The label is expected on the panel's second child. A panel with fewer children gives an empty
// handle, and callers then leave the text alone.
engine::Handle<engine::Label> PlayerWordGameHandler::PanelLabel(std::size_t index) const {
    auto panel = Panel(index);
    if (!panel || panel->ChildCount() < 2) {
        return {};
    }
    return panel->Child(1)->GetComponent<engine::Label>();
}

engine::Handle<engine::TextInput> PlayerWordGameHandler::LocalInput() const {
    if (!_localDisplayPanel || _localDisplayPanel->ChildCount() < 1) {
        return {};
    }
    return _localDisplayPanel->Child(0)->GetComponent<engine::TextInput>();
}

// Takes the limit from the local entry field. A field limit of 0 is replaced by the default,
// because CutToLimit reads 0 as no limit and would let a peer's text through at full length.
std::size_t PlayerWordGameHandler::CharacterLimit() const {
    auto input = LocalInput();
    return input && input->CharacterLimit() != 0 ? input->CharacterLimit()
                                                 : DEFAULT_CHARACTER_LIMIT;
}

// Each call is buffered for later joiners and replaces this sender's older call of the same group.
// Without a networked object it does nothing; a refused call is logged, not retried.
void PlayerWordGameHandler::Send(const std::string& method, net::CallTarget target,
                                 net::ValueArray args, std::uint32_t group) {
    if (!_networked) {
        return;
    }
    engine::Status sent =
        _networked->Call(method, target, std::move(args),
                         net::CallOptions{.Buffered = true, .ReplacementGroup = group});
    if (!sent) {
        GetDevice().GetLog().Warning("Word game: {}", sent.ErrorMessage());
    }
}

void PlayerWordGameHandler::DisplayTextToOthers(const std::string& message) {
    Send("DisplayTextOthersNetwork", net::CallTarget::All, {net::Value(message)},
         OTHERS_PANEL_GROUP);
}
void PlayerWordGameHandler::HideTextOthers() {
    // Shares its group with the display call, so the room keeps only the newer of the two. After
    // showing a word and hiding it, a later joiner replays just the hide.
    Send("HideTextOthersNetwork", net::CallTarget::All, {}, OTHERS_PANEL_GROUP);
}
void PlayerWordGameHandler::DisplayTextToLocal(const std::string& message) {
    Send("DisplayTextLocalNetwork", net::CallTarget::All, {net::Value(message)}, LOCAL_PANEL_GROUP);
}
void PlayerWordGameHandler::HideTextLocal() {
    Send("HideTextLocalNetwork", net::CallTarget::All, {}, LOCAL_PANEL_GROUP);
}
void PlayerWordGameHandler::UpdateText(const std::string& text) {
    // Goes to the others only, as the sender's field already holds the text. Its own group keeps
    // typing from replacing the buffered display or hide call.
    Send("RPC_UpdateText", net::CallTarget::Others, {net::Value(text)}, MIRROR_GROUP);
}

// Label and panel are handled apart: a panel without a label is still switched on. The text is set
// first, so the panel does not come up with its previous word.
void PlayerWordGameHandler::Show(std::size_t index, const std::string& message) {
    if (auto label = PanelLabel(index)) {
        // A peer's text, shown as typed: never read as colour tags.
        label->RichText = false;
        label->Text = CutToLimit(message, CharacterLimit());
    }
    if (auto panel = Panel(index)) {
        panel->SetActive(true);
    }
}

void PlayerWordGameHandler::DisplayTextOthersNetwork(const std::string& message) {
    Show(OTHERS_PANEL, message);
}

void PlayerWordGameHandler::HideTextOthersNetwork() {
    if (auto panel = Panel(OTHERS_PANEL)) {
        panel->SetActive(false);
    }
}

void PlayerWordGameHandler::DisplayTextLocalNetwork(const std::string& message) {
    Show(LOCAL_PANEL, message);
}

void PlayerWordGameHandler::HideTextLocalNetwork() {
    if (auto panel = Panel(LOCAL_PANEL)) {
        panel->SetActive(false);
    }
}

void PlayerWordGameHandler::OnPeerLeft(const net::PeerInfo&, bool) {
    ResendState();
}

void PlayerWordGameHandler::OnMasterChanged(std::int32_t) {
    ResendState();
}

// Restores the room's buffered copy of this avatar's state. Only the owner sends, otherwise each
// peer would add a copy of its own. Repeating it is harmless to peers that agree: a text already
// cut to the limit passes through the cut unchanged.
void PlayerWordGameHandler::ResendState() {
    if (!_networked || !_networked->IsMine()) {
        return;
    }
    auto panel = Panel(OTHERS_PANEL);
    auto label = PanelLabel(OTHERS_PANEL);
    // Tests the panel's own flag, not whether the mode is on, so a text shown before the word game
    // was switched off is still sent as shown.
    if (panel && panel->ActiveSelf() && label) {
        DisplayTextToOthers(label->Text);
    } else {
        // A hidden panel is sent too, so the buffered call of this group matches what the owner
        // has now.
        HideTextOthers();
    }
    panel = Panel(LOCAL_PANEL);
    label = PanelLabel(LOCAL_PANEL);
    if (panel && panel->ActiveSelf() && label) {
        DisplayTextToLocal(label->Text);
    } else {
        HideTextLocal();
    }
    if (auto input = LocalInput()) {
        UpdateText(input->Text());
    }
}

void PlayerWordGameHandler::RPC_UpdateText(const std::string& text) {
    if (auto input = LocalInput()) {
        // Set without notifying, since a text manager listening to this field would otherwise send
        // the received text out again.
        input->SetTextWithoutNotify(text);
        input->EndEdit();
    }
}

}  // namespace vellumbra
