/*
 * Runs the turn logic of a table game by polling who controls the networked object, with no turn
 * state of its own. The start finds the networked object and the piece set and connects the
 * buttons; each update then rewrites the label and shows either the claim or the reset button. A
 * claim only asks for ownership, and the display follows once the controller has changed. Copies
 * made at run time are also placed under a named anchor when the network creates them.
 */
#include "modes/serialized_game_handler.hpp"

namespace vellumbra {

namespace {

void ShowButton(const engine::Handle<engine::Button>& button, bool shown) {
    // Called every frame, so SetActive is used only when the state really changes.
    if (button && button->Object().ActiveSelf() != shown) {
        button->Object().SetActive(shown);
    }
}

}  // namespace

std::string TableGameHandler::TurnText(const std::string& nickname) {
    // For "Ada" the label reads "CURRENT TURN:" with "Ada" on a second line; an empty nickname
    // leaves that second line blank.
    return std::string(TURN_LABEL_PREFIX) + "\n" + nickname;
}

bool TableGameHandler::IsCurrentTurn() const {
    // False until OnStart has filled _networked, so ClaimTurn and ResetTower do nothing before
    // then.
    return _networked && _networked->IsControlledLocally();
}

void TableGameHandler::ClaimTurn() {
    if (!_networked || IsCurrentTurn()) {
        return;
    }
    if (engine::Status asked = _networked->RequestOwnership(); !asked) {
        GetDevice().GetLog().Warning("The turn at \"{}\" was not claimed: {}", Object().Name(),
                                     asked.ErrorMessage());
    }
}

void TableGameHandler::ResetTower() {
    engine::Handle<Serialized3DObjects> set = PieceSet();
    if (set && IsCurrentTurn()) {
        set->ResetObjectTransforms();
    }
}

void TableGameHandler::OnNetworkedCreate() {
    const std::string anchorName = AnchorName();
    // Scene copies stand where the scene put them; only a copy the room
    // service made at run time needs its place at the table.
    engine::Handle<net::NetworkedObject> networked = Object().GetComponent<net::NetworkedObject>();
    if (anchorName.empty() || !networked || networked->TemplateName().empty()) {
        return;
    }
    const engine::SceneObject* reference = RoomReference(GetDevice());
    engine::SceneObject* room = reference != nullptr ? reference->Child(0) : nullptr;
    engine::SceneObject* anchor = nullptr;
    // Searches only direct children of the room and stops at the first match, so anchor names
    // should be unique at that level.
    for (std::size_t i = 0; room != nullptr && i < room->ChildCount() && anchor == nullptr; ++i) {
        if (room->Child(i)->Name() == anchorName) {
            anchor = room->Child(i);
        }
    }
    if (anchor == nullptr) {
        GetDevice().GetLog().Warning("\"{}\" found no \"{}\" in the room; it stays where it is",
                                     Object().Name(), anchorName);
        return;
    }
    Object().SetParent(anchor, false);
    // Set after the reparenting because the pose is relative to the new parent: zero offset and no
    // rotation put the copy exactly on the anchor.
    Object().SetLocalPosition(engine::Vector3(0.0f));
    Object().SetLocalRotation(engine::math::Identity());
}

void TableGameHandler::OnStart() {
    _networked = Object().GetComponent<net::NetworkedObject>();
    // A set assigned in the scene takes precedence; the component on the same object is only the
    // fallback.
    if (!PieceSet()) {
        TakePieceSet(Object().GetComponent<Serialized3DObjects>());
    }
    engine::Handle<TableGameHandler> self(this);
    if (_claimTurnButton) {
        _claimTurnButton->AddClickAction([self] { self->ClaimTurn(); }, this);
    }
    if (engine::Handle<engine::Button> reset = ResetButton()) {
        reset->AddClickAction([self] { self->ResetTower(); }, this);
    }
    if (_currentPlayerText) {
        // Nicknames are typed by others: their colour tags must not hide them.
        _currentPlayerText->RichText = false;
    }
}

std::string TableGameHandler::ControllerNickname() const {
    engine::Device& device = GetDevice();
    if (!_networked || !device.HasService<net::RoomService>()) {
        return {};
    }
    const net::RoomService& service = device.Service<net::RoomService>();
    // Checked before Client() is used. Each failed step gives an empty nickname, as does a
    // controller that is not among the known peers.
    if (!service.IsConfigured()) {
        return {};
    }
    const net::PeerInfo* controller = service.Client().FindPeer(_networked->Controller());
    return controller != nullptr ? controller->Nickname : std::string();
}

void TableGameHandler::OnUpdate() {
    if (_currentPlayerText) {
        _currentPlayerText->Text = TurnText(ControllerNickname());
    }
    const bool myTurn = IsCurrentTurn();
    ShowButton(_claimTurnButton, !myTurn);
    ShowButton(ResetButton(), myTurn);
}

void TableGameHandler::OnDestroy() {
    if (_claimTurnButton) {
        _claimTurnButton->RemoveRunTimeClickActions();
    }
    if (engine::Handle<engine::Button> reset = ResetButton()) {
        reset->RemoveRunTimeClickActions();
    }
}

}  // namespace vellumbra
