/*
 * Keeps the state that drawing shares on one device and connects it to the room. OnStart
 * subscribes to players joining and leaving, to the local player's creation and to room events,
 * and wires the palette and eraser; OnDisable and OnDestroy drop the room subscriptions through
 * Unsubscribe. Once the local player exists, the master is queried and the clear and trash buttons
 * get their actions. Surfaces register themselves here through DrawableSurface.
 */
#include "drawing/drawing_manager.hpp"

#include <algorithm>

#include "drawing/player_drawing_handler.hpp"
#include "players/player_handler.hpp"
#include "session/experience_manager.hpp"

namespace vellumbra {

using engine::Handle;

void DrawingManager::OnCreate() {
    Shared& shared = GetDevice().State<Shared>();
    // A duplicate returns before it sets _isInstance. OnStart and OnDestroy test that flag, so the
    // duplicate neither subscribes to anything nor clears the Instance held by the first
    // coordinator.
    if (shared.Instance) {
        Remove();
        return;
    }
    shared.Instance = Handle<DrawingManager>(this);
    _isInstance = true;
    _drawableSurfaces.clear();
}

void DrawingManager::OnDestroy() {
    if (!_isInstance) {
        return;
    }
    Unsubscribe();
    GetDevice().State<Shared>().Instance.Reset();
}

void DrawingManager::OnDisable() {
    Unsubscribe();
}

Handle<PlayerDrawingHandler> DrawingManager::HandlerOf(const Handle<PlayerHandler>& player) {
    return player ? player->Object().GetComponent<PlayerDrawingHandler>()
                  : Handle<PlayerDrawingHandler>();
}

void DrawingManager::OnStart() {
    if (!_isInstance) {
        return;
    }
    engine::Device& device = GetDevice();
    Handle<DrawingManager> self(this);
    if (auto session = ExperienceManager::Instance(device)) {
        _addedSubscription = session->OtherPlayers.OnAddition.Subscribe(
            [self](const Handle<PlayerHandler>& player) {
                if (auto handler = HandlerOf(player)) {
                    self->_otherPlayersDrawingHandlers.push_back(handler);
                }
            },
            this);
        _removedSubscription = session->OtherPlayers.OnRemoved.Subscribe(
            [self](const Handle<PlayerHandler>& player) {
                auto handler = HandlerOf(player);
                // Handles that have gone empty are swept out along with the leaving player's. This
                // also covers a player whose handler can no longer be found, when the comparison
                // alone would match no live entry.
                std::erase_if(self->_otherPlayersDrawingHandlers,
                              [&](const auto& held) { return !held || held == handler; });
            },
            this);
    } else {
        device.GetLog().Warning(
            "DrawingManager: no room session; other players' strokes are not tracked");
    }
    _querySubscription = ExperienceManager::OnPlayerInstantiated(device).Subscribe(
        [self] { self->QueryDrawingData(); }, this);
    _setUpSubscription = ExperienceManager::OnPlayerInstantiated(device).Subscribe(
        [self] { self->SetUpLocalHandler(); }, this);
    device.Service<net::RoomService>().AddCallbacks(*this, *this);
    _isSubscribed = true;

    _isEraser = false;
    if (_swatchColors.empty()) {
        device.GetLog().Error("DrawingManager on \"{}\" has an empty palette", Object().Name());
    } else {
        _currentColor = _swatchColors.front();
    }
    // Buttons and colours are paired by index up to the shorter list: with five buttons and three
    // colours, the last two buttons get neither a tint nor an action. An empty slot is skipped
    // without shifting the pairs after it.
    for (std::size_t i = 0; i < _swatches.size() && i < _swatchColors.size(); ++i) {
        if (!_swatches[i]) {
            continue;
        }
        const engine::Vector4 color = _swatchColors[i];
        _swatches[i]->NormalColor = color;
        if (auto image = _swatches[i]->Object().GetComponent<engine::ImageElement>()) {
            image->Color = color;
        }
        _swatches[i]->AddClickAction(
            [self, color] {
                // The colour was captured by value at start, so later edits to the palette do not
                // change what this button picks.
                self->_currentColor = color;
                if (self->_currentColorHolder) {
                    self->_currentColorHolder->Color = color;
                }
            },
            this);
    }
    if (_eraserToggle) {
        _eraserSubscription = _eraserToggle->ValueChanged.Subscribe(
            [self](bool isOn) { self->_isEraser = isOn; }, this);
    }
}

void DrawingManager::Unsubscribe() {
    if (!_isSubscribed) {
        // OnDisable and OnDestroy both come here, and the flag makes the second call do nothing.
        // It also covers a coordinator that is torn down before OnStart subscribed.
        return;
    }
    _isSubscribed = false;
    engine::Device& device = GetDevice();
    // The session is looked up again because it may be gone before this component; its two
    // subscriptions are then skipped, and the others are still removed.
    if (auto session = ExperienceManager::Instance(device)) {
        session->OtherPlayers.OnAddition.Unsubscribe(_addedSubscription);
        session->OtherPlayers.OnRemoved.Unsubscribe(_removedSubscription);
    }
    ExperienceManager::OnPlayerInstantiated(device).Unsubscribe(_querySubscription);
    ExperienceManager::OnPlayerInstantiated(device).Unsubscribe(_setUpSubscription);
    device.Service<net::RoomService>().RemoveCallbacks(*this);
}

void DrawingManager::SetUpLocalHandler() {
    auto session = ExperienceManager::Instance(GetDevice());
    _localPlayerDrawingHandler =
        session ? HandlerOf(session->LocalPlayer()) : Handle<PlayerDrawingHandler>();
    Handle<DrawingManager> self(this);
    if (_clearButton) {
        _clearButton->AddClickAction(
            [self] {
                if (self->_localPlayerDrawingHandler) {
                    self->_localPlayerDrawingHandler->ClearDrawing_ButtonCallback();
                }
            },
            this);
    }
    if (_trashButton) {
        _trashButton->AddClickAction([self] { self->ClearAll(); }, this);
    }
}

void DrawingManager::AddSurface(engine::SceneObject& surface) {
    _drawableSurfaces.push_back(surface.Self());
}

void DrawingManager::RemoveSurface(const engine::SceneObject& surface) {
    // Surfaces are matched by address. Removing the second of three moves the third from index 2
    // to index 1, so an index kept from before the removal may point at another surface.
    std::erase_if(_drawableSurfaces,
                  [&](const auto& held) { return !held || held.Get() == &surface; });
}

bool DrawingManager::isAnyoneDrawing() const {
    return std::any_of(_otherPlayersDrawingHandlers.begin(), _otherPlayersDrawingHandlers.end(),
                       [](const auto& handler) { return handler && handler->isDrawing(); });
}

bool DrawingManager::IsDrawingsExists() const {
    return std::any_of(
        _otherPlayersDrawingHandlers.begin(), _otherPlayersDrawingHandlers.end(),
        [](const auto& handler) { return handler && !handler->PreviousDrawings().empty(); });
}

void DrawingManager::QueryDrawingData() {
    net::RoomService& service = GetDevice().Service<net::RoomService>();
    // The configuration test comes first, so the client is not asked for its role when the service
    // is not configured. The master has no one to query and returns as well.
    if (!service.IsConfigured() || service.Client().IsMaster()) {
        return;
    }
    engine::Status sent =
        service.Client().SendEvent(DrawingDataQuery, {}, net::EventTarget::Master);
    if (!sent) {
        GetDevice().GetLog().Warning("Drawing: query not sent: {}", sent.ErrorMessage());
    }
}

void DrawingManager::ClearAll() {
    auto session = ExperienceManager::Instance(GetDevice());
    // The local handler is looked up afresh, so this does not rely on the one SetUpLocalHandler
    // stored.
    auto local = session ? HandlerOf(session->LocalPlayer()) : Handle<PlayerDrawingHandler>();
    if (local) {
        local->ClearDrawing_ButtonCallback();
    }
    // A copy: a clear may change the list of handlers.
    const auto others = _otherPlayersDrawingHandlers;
    for (const auto& handler : others) {
        if (handler) {
            handler->ClearDrawing_ButtonCallback();
        }
    }
    // Reaches the lines of players who have left, which no handler holds.
    if (local) {
        local->ClearAllDrawing_ButtonCallback();
    }
}

void DrawingManager::OnRoomEvent(std::uint8_t code, const net::ValueArray& payload,
                                 std::int32_t sender) {
    net::RoomService& service = GetDevice().Service<net::RoomService>();
    if (code == DrawingDataQuery) {
        // Queries are addressed to the master, and the role is checked again on arrival, so a peer
        // that is not master at that moment stays silent.
        if (!service.Client().IsMaster()) {
            return;
        }
        GetDevice().GetLog().Info("Recevied query event");
        // However many queries a peer sends, it waits for one answer.
        if (_pendingAnswers.insert(sender).second) {
            StartRoutine(AnswerQuery(sender));
        }
    } else if (code == DrawingQueryReply) {
        // The size is tested before the first element is read, so an empty payload is reported
        // rather than indexed. A well-formed reply changes nothing here.
        if (payload.size() != 1 || payload[0].AsBool() == nullptr) {
            _warnings.Warn(GetDevice(), sender, "DrawingQueryReply",
                           "a payload that is not one boolean; ignored");
        }
    }
}

engine::Routine DrawingManager::AnswerQuery(std::int32_t peer) {
    co_await engine::NextFrame{};
    // The entry goes as soon as the routine resumes, ahead of every return, so a later query from
    // the same peer can start a new routine. Left in place, it would block that peer's queries
    // from then on.
    _pendingAnswers.erase(peer);
    if (IsDrawingsExists()) {
        co_return;
    }
    net::RoomService& service = GetDevice().Service<net::RoomService>();
    engine::Status sent = service.Client().SendEvent(
        DrawingQueryReply, {net::Value(IsDrawingsExists())}, net::EventTarget::Listed, {peer});
    if (!sent) {
        GetDevice().GetLog().Warning("Drawing: answer not sent: {}", sent.ErrorMessage());
    }
}

void DrawableSurface::OnStart() {
    // The layer is set before the coordinator is looked up, so the object changes layer even when
    // there is none to register with.
    Object().SetLayer(PlayerDrawingHandler::DRAWABLE_LAYER);
    auto manager = DrawingManager::Instance(GetDevice());
    if (!manager) {
        GetDevice().GetLog().Warning(
            "DrawableSurface \"{}\": no drawing coordinator; nothing is drawn on it",
            Object().Name());
        return;
    }
    manager->AddSurface(Object());
    _isRegistered = true;
}

void DrawableSurface::OnDestroy() {
    if (!_isRegistered) {
        return;
    }
    // The coordinator may be destroyed before its surfaces, as when a scene is torn down, so it is
    // looked up again instead of being kept from OnStart.
    if (auto manager = DrawingManager::Instance(GetDevice())) {
        manager->RemoveSurface(Object());
    }
}

void DrawObjectScript::OnStart() {
    // An object without a renderer is left as it is.
    if (auto renderer = Object().GetComponent<engine::Renderer>()) {
        renderer->SetSharedMaterial(colorBlack);
    }
}

}  // namespace vellumbra
