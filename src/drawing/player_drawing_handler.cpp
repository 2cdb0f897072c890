/*
 * Turns pointer input into networked calls and the received calls into lines in the scene.
 * ReadPointer only sends; the line, the target surface and the start and end of a stroke are
 * handled by the receivers, so the sender's own device draws by the same path as its peers. The
 * callbacks check sender and argument types, then the receivers check values against this device's
 * scene and limits. A stroke runs StartDrawing, UpdateDrawing, EndDrawing, and its line moves from
 * _currentLineRenderer to _previousDrawings at the end. The clears and the capacity limits work
 * mainly from that list.
 */
#include "drawing/player_drawing_handler.hpp"

#include <algorithm>
#include <cmath>

#include "ar/ar_environment_manager.hpp"
#include "ar/ar_mode_manager.hpp"
#include "drawing/drawing_manager.hpp"
#include "drawing/stroke_geometry.hpp"
#include "players/player_handler.hpp"

namespace vellumbra {

namespace {

using engine::Handle;
using engine::LineRenderer;
using engine::SceneObject;
using engine::Vector3;
using engine::Vector4;

bool IsFinite(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The name of a stroke's line up to its first "-": its owner's nickname,
// unless the nickname itself holds a "-".
std::string_view NamePrefix(std::string_view name) {
    // Without a "-", find gives npos and substr returns the whole name; "peer-3" gives "peer".
    return name.substr(0, name.find('-'));
}

}  // namespace

void PlayerDrawingHandler::OnCreate() {
    // Calls are taken from creation on: a stroke's first call may come in the
    // same delivery as the player's object.
    _networked = Object().GetComponent<net::NetworkedObject>();
    // The component stays in the scene without calls: OnUpdate and Send both test _networked and
    // do nothing when it is empty.
    if (!_networked) {
        GetDevice().GetLog().Warning("PlayerDrawingHandler on \"{}\" has no networked object",
                                     Object().Name());
        return;
    }
    RegisterCalls();
}

void PlayerDrawingHandler::OnDestroy() {
    // The registered callbacks capture this, so they must go before the component does.
    if (_networked) {
        _networked->UnregisterCalls(*this);
    }
}

void PlayerDrawingHandler::OnStart() {
    // This may find no camera yet; ReadPointer looks again for as long as the handle is empty.
    _cam = engine::Camera::Main(GetDevice());
    _hit.reset();
    _isDrawing = false;
}

void PlayerDrawingHandler::RegisterCalls() {
    _networked->RegisterCall(
        "StartDrawing", *this, [this](const net::ValueArray& args, const net::CallInfo& info) {
            if (!IsOwnerCall("StartDrawing", info)) {
                return;
            }
            // A wrong argument count leaves all three pointers null, so the one test below covers
            // both the count and the types.
            const std::int32_t* index = args.size() == 3 ? args[0].AsInt() : nullptr;
            const Vector3* pos = args.size() == 3 ? args[1].AsVector() : nullptr;
            const Vector3* rgb = args.size() == 3 ? args[2].AsVector() : nullptr;
            if (index == nullptr || pos == nullptr || rgb == nullptr) {
                Warn(info.Sender, "StartDrawing", "arguments it does not take; ignored");
                return;
            }
            // Tested before the call because the clamp in StartDrawing bounds large values but
            // cannot be relied on to turn a NaN into a colour.
            if (!IsFinite(*rgb)) {
                Warn(info.Sender, "StartDrawing", "a colour that is not a number; ignored");
                return;
            }
            StartDrawing(*index, *pos, *rgb);
        });
    _networked->RegisterCall(
        "UpdateDrawing", *this, [this](const net::ValueArray& args, const net::CallInfo& info) {
            if (!IsOwnerCall("UpdateDrawing", info)) {
                return;
            }
            const Vector3* pos = args.size() == 1 ? args[0].AsVector() : nullptr;
            if (pos == nullptr) {
                Warn(info.Sender, "UpdateDrawing", "arguments it does not take; ignored");
                return;
            }
            UpdateDrawing(*pos);
        });
    // Registers a call that takes no arguments. The callback keeps `method` as a bare pointer, so
    // it must be a string literal or otherwise outlive the registration.
    auto none = [this](const char* method, void (PlayerDrawingHandler::*apply)(), bool ownerOnly) {
        _networked->RegisterCall(method, *this,
                                 [this, method, apply, ownerOnly](const net::ValueArray& args,
                                                                  const net::CallInfo& info) {
                                     if (ownerOnly && !IsOwnerCall(method, info)) {
                                         return;
                                     }
                                     if (!args.empty()) {
                                         Warn(info.Sender, method,
                                              "arguments it does not take; ignored");
                                         return;
                                     }
                                     (this->*apply)();
                                 });
    };
    none("EndDrawing", &PlayerDrawingHandler::EndDrawing, true);
    // Any peer clears: the trash button sends the clear on others' objects.
    none("ClearDrawing_RPC", &PlayerDrawingHandler::ClearDrawing_RPC, false);
    none("ClearAllDrawing_RPC", &PlayerDrawingHandler::ClearAllDrawing_RPC, false);
}

// Runs only inside registered callbacks, which exist only if OnCreate found _networked. The owner
// is asked for at each call, not remembered from registration.
bool PlayerDrawingHandler::IsOwnerCall(const char* method, const net::CallInfo& info) {
    if (info.Sender == _networked->Owner()) {
        return true;
    }
    Warn(info.Sender, method, "sent by a peer that does not own the player; dropped");
    return false;
}

void PlayerDrawingHandler::Warn(std::int32_t sender, const char* method,
                                const std::string& reason) {
    _warnings.Warn(GetDevice(), sender, method, reason);
}

std::string PlayerDrawingHandler::OwnerNickname() const {
    // The namespace is needed: the bare name would find this member, which takes no argument.
    return _networked ? vellumbra::OwnerNickname(*_networked) : std::string();
}

void PlayerDrawingHandler::Send(const char* method, net::ValueArray args) {
    if (!_networked) {
        return;
    }
    // Not buffered: strokes are for the peers present only.
    engine::Status sent = _networked->Call(method, net::CallTarget::All, std::move(args));
    // A failed send is logged and not repeated, and the caller is not told.
    if (!sent) {
        GetDevice().GetLog().Warning("Drawing: \"{}\" not sent: {}", method, sent.ErrorMessage());
    }
}

void PlayerDrawingHandler::ClearDrawing_ButtonCallback() {
    Send("ClearDrawing_RPC", {});
}

void PlayerDrawingHandler::ClearAllDrawing_ButtonCallback() {
    Send("ClearAllDrawing_RPC", {});
}

// Drawing is refused only when both managers exist, CurrentARMode is 0 and the reference object is
// not locked; a missing manager does not block it.
bool PlayerDrawingHandler::IsInputAllowed() const {
    auto mode = ARModeManager::Instance(GetDevice());
    auto environment = AREnvironmentManager::Instance(GetDevice());
    const bool isAR = mode && mode->CurrentARMode == 0;
    return !(isAR && environment && !environment->_isRefObjectLocked);
}

void PlayerDrawingHandler::OnUpdate() {
    if (_networked && _networked->IsMine() && _networked->IsRegistered()) {
        ReadPointer();
    }
}

// The index may come from a peer, so both ends of the range are checked. No manager, a bad index
// and an empty slot all end in an empty handle, which StartDrawing rejects.
Handle<SceneObject> PlayerDrawingHandler::SurfaceAt(int index) const {
    auto manager = DrawingManager::Instance(GetDevice());
    if (!manager || index < 0 ||
        static_cast<std::size_t>(index) >= manager->DrawableSurfaces().size()) {
        return {};
    }
    return manager->DrawableSurfaces()[static_cast<std::size_t>(index)];
}

// The position in DrawableSurfaces is what travels to the peers, so a stroke lands on the same
// surface everywhere only if every device lists its surfaces in the same order. The result is -1
// for an unlisted surface or when there is no manager.
int PlayerDrawingHandler::IndexOfSurface(const SceneObject& surface) const {
    auto manager = DrawingManager::Instance(GetDevice());
    if (!manager) {
        return -1;
    }
    const auto& surfaces = manager->DrawableSurfaces();
    for (std::size_t i = 0; i < surfaces.size(); ++i) {
        if (surfaces[i].Get() == &surface) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void PlayerDrawingHandler::ReadPointer() {
    if (!_cam) {
        _cam = engine::Camera::Main(GetDevice());
        if (!_cam) {
            return;
        }
    }
    const engine::PrimaryPointer pointer = GetDevice().Service<engine::Input>().GetPrimaryPointer();
    _ray = _cam->ScreenPointToRay(pointer.Position);
    const engine::PhysicsWorld& physics = GetDevice().Service<engine::PhysicsWorld>();
    // Handled before Held, so a press frame sends no UpdateDrawing; the stroke's first point is
    // the position sent with StartDrawing.
    if (pointer.Down) {
        // Checked at the press only; a stroke already under way is not tested again.
        if (!IsInputAllowed()) {
            return;
        }
        _hit = physics.Raycast(_ray.Origin, _ray.Direction, PRESS_REACH);
        if (!_hit || !_hit->Object || _hit->Object->Layer() != DRAWABLE_LAYER) {
            return;
        }
        // An object can be on the drawable layer and still be missing from the manager's list, and
        // without an index the peers could not find it.
        const int index = IndexOfSurface(*_hit->Object);
        if (index < 0) {
            return;
        }
        // Used without a test because IndexOfSurface gives 0 or more only when the manager exists.
        auto manager = DrawingManager::Instance(GetDevice());
        // The eraser is sent as pure white and has no flag of its own: StartDrawing knows it by
        // the colour, so a pen of exactly that colour is treated alike.
        const Vector4 color = manager->IsEraser() ? Vector4(1.0f) : manager->CurrentColor();
        // The point is sent in the surface's space, so each peer places it on its own copy of the
        // surface wherever that stands. Alpha is left out; receivers draw with 1.
        Send("StartDrawing", {net::Value(static_cast<std::int32_t>(index)),
                              net::Value(_hit->Object->InverseTransformPoint(_hit->Point)),
                              net::Value(Vector3(color))});
    } else if (pointer.Up) {
        if (_isDrawing) {
            Send("EndDrawing", {});
        }
    } else if (pointer.Held) {
        _hit = physics.Raycast(_ray.Origin, _ray.Direction, HOLD_REACH);
        if (_hit && _hit->Object && _hit->Object->Layer() == DRAWABLE_LAYER) {
            // In the stroke's own surface's space, as the receivers read it: a
            // stroke that slides onto another surface keeps its place.
            if (_isDrawing && _targetSurface) {
                const Vector3 point = _hit->Point + _hit->Normal * SURFACE_OFFSET;
                Send("UpdateDrawing", {net::Value(_targetSurface->InverseTransformPoint(point))});
            }
        } else if (_isDrawing) {
            // Sliding off the drawable surfaces ends the stroke, and coming back with the pointer
            // still held starts no new one, since only a press does.
            Send("EndDrawing", {});
        }
    }
}

bool PlayerDrawingHandler::IsInReach(const Vector3& point) const {
    // The limit itself is still in reach. A NaN or infinite coordinate is not, nor is a finite
    // point whose length overflows to infinity.
    return IsFinite(point) && glm::length(point) <= MAX_POINT_DISTANCE;
}

// Counts finished strokes only, and afresh each time, so lines that went with their surface stop
// counting. The total is tested before a stroke begins, so it can end above the cap: 262143 held
// points still admit one more stroke, which with the defaults may come to 65536 points after
// smoothing.
std::size_t PlayerDrawingHandler::HeldPoints() const {
    std::size_t total = 0;
    for (const auto& line : _previousDrawings) {
        if (line) {
            total += line->Positions().size();
        }
    }
    return total;
}

void PlayerDrawingHandler::StartDrawing(int surfIndex, Vector3 pos, Vector3 rgb) {
    // The receivers are not given the sender, so warnings are put down to the owner, the only peer
    // whose stroke calls pass IsOwnerCall.
    const std::int32_t sender = _networked ? _networked->Owner() : 0;
    Handle<SceneObject> surface = SurfaceAt(surfIndex);
    if (!surface) {
        Warn(sender, "StartDrawing", fmt::format("no drawable surface {}; ignored", surfIndex));
        return;
    }
    if (!IsInReach(pos)) {
        Warn(sender, "StartDrawing", "a point out of reach; ignored");
        return;
    }
    // This comes after the surface and reach checks, so a rejected start leaves the running stroke
    // alone, and before _targetSurface and _currentLineRenderer are replaced, since finishing
    // needs the old line.
    if (_isDrawing) {
        // The end of the stroke before never came: finish it, so that clears
        // still find its line.
        EndDrawing();
    }
    // Lines that are gone are dropped before counting, so they use up none of _maxStrokes; a
    // stroke finished just above does count.
    std::erase_if(_previousDrawings, [](const auto& line) { return !line; });
    if (_isOverCapacity || _previousDrawings.size() >= _maxStrokes ||
        HeldPoints() >= _maxTotalPoints) {
        if (!_isOverCapacity) {
            Warn(sender, "StartDrawing",
                 "the player's strokes are at their limit; new strokes are ignored until a clear");
        }
        // Stays set until ClearFinishedStrokes, even if lines vanish in the meantime. _isDrawing
        // is false here, so the updates and the end of the refused stroke do nothing.
        _isOverCapacity = true;
        return;
    }
    if (!_lineTemplate) {
        GetDevice().GetLog().Warning("PlayerDrawingHandler on \"{}\" has no line template",
                                     Object().Name());
        return;
    }
    Handle<SceneObject> lineObject = _lineTemplate(Object().GetWorld(), surface.Get());
    Handle<LineRenderer> line =
        lineObject ? lineObject->GetComponent<LineRenderer>() : Handle<LineRenderer>();
    if (!line) {
        GetDevice().GetLog().Warning("PlayerDrawingHandler: the line template makes no line");
        // The template did make an object; without this, each failed start would leave one behind.
        if (lineObject) {
            lineObject->Destroy();
        }
        return;
    }
    // Kept after the stroke ends, because ClearDrawing_RPC searches the children of the last
    // surface drawn on.
    _targetSurface = surface;
    lineObject->SetParent(surface.Get(), false);
    lineObject->SetPosition(surface->TransformPoint(pos));
    lineObject->SetRotation(engine::math::Identity());
    // The number is the count of finished strokes held, so with two held the name ends in "-2".
    // ClearDrawing_RPC finds lines by the part before the "-".
    lineObject->SetName(OwnerNickname() + "-" + std::to_string(_previousDrawings.size()));

    // Clamping comes before the eraser test below: a received (2, 1, 1) becomes (1, 1, 1) and is
    // drawn as an eraser stroke.
    const Vector4 color(glm::clamp(rgb, Vector3(0.0f), Vector3(1.0f)), 1.0f);
    line->StartColor = line->EndColor = color;
    line->StartWidth = line->EndWidth = STROKE_WIDTH;
    // A reference into the device's shared state, so the += below moves the order for every
    // handler on this device.
    int& layerOrder = LayerOrder(GetDevice());
    // An eraser must cover what is there and be covered by what follows. With the counter at 0,
    // pen strokes get 0, an eraser gets 1 and moves the counter to 2, and later pen strokes get 2,
    // above the eraser.
    if (color == Vector4(1.0f)) {
        line->StartWidth = line->EndWidth = ERASER_WIDTH;
        line->SortingOrder = layerOrder + 1;
        layerOrder += 2;
    } else {
        line->SortingOrder = layerOrder;
    }
    // Drops any points the template's line came with, so that the stroke begins at pos.
    line->SetPositions({});
    // Points are stored in the line object's own space. The object was just placed at this spot,
    // so the first point is its origin, up to rounding.
    line->AddPosition(lineObject->InverseTransformPoint(surface->TransformPoint(pos)));
    _currentLineRenderer = line;
    _isStrokeFull = false;
    _isDrawing = true;
}

void PlayerDrawingHandler::UpdateDrawing(Vector3 pos) {
    // Points arrive here without a stroke after a refused start, or when the line or its surface
    // was destroyed midway; they are dropped without a warning.
    if (!_isDrawing || !_currentLineRenderer || !_targetSurface) {
        return;
    }
    if (!IsInReach(pos)) {
        Warn(_networked ? _networked->Owner() : 0, "UpdateDrawing",
             "a point out of reach; ignored");
        return;
    }
    LineRenderer& line = *_currentLineRenderer;
    if (line.Positions().size() >= _maxPointsPerStroke) {
        if (!_isStrokeFull) {
            Warn(_networked ? _networked->Owner() : 0, "UpdateDrawing",
                 "the stroke is at its point limit; further points are dropped");
        }
        _isStrokeFull = true;
        return;
    }
    // From the surface's space to the world, then into the line object's space, where the stored
    // points are.
    const Vector3 mapped = line.Object().InverseTransformPoint(_targetSurface->TransformPoint(pos));
    if (line.Positions().empty()) {
        line.AddPosition(mapped);
        return;
    }
    const Vector3 last = line.Positions().back();
    // Each point goes only part of the way, which evens out jitter and makes the line trail the
    // pointer. At 0.8, with the last point at 0 and two received points at 1, the line gets 0.8
    // and then 0.96. A factor of 1 stores points as received.
    line.AddPosition(last + (mapped - last) * std::clamp(_smoothing, 0.0f, 1.0f));
}

void PlayerDrawingHandler::EndDrawing() {
    // Makes a repeated or late end harmless to the state, as when StartDrawing has already closed
    // the stroke.
    if (!_isDrawing) {
        return;
    }
    // If the line was destroyed during the stroke there is nothing to keep, and only the state is
    // reset.
    if (_currentLineRenderer) {
        FinishStroke();
    }
    _currentLineRenderer.Reset();
    _isDrawing = false;
}

// Needs a live _currentLineRenderer, which EndDrawing has tested. Simplifying comes first, so the
// smoothing curve runs through the points that give the stroke its shape, not through every
// received sample.
void PlayerDrawingHandler::FinishStroke() {
    LineRenderer& line = *_currentLineRenderer;
    std::vector<Vector3> points = SimplifyStroke(line.Positions(), SIMPLIFY_TOLERANCE);
    GetDevice().GetLog().Info("Original point count - {}", points.size());
    // The limit follows the per-stroke cap: the default 8192 allows 65536 points after smoothing.
    points = SmoothStroke(
        points, _lineSmoothing,
        SmoothingLimits{.MaxPoints = std::max<std::size_t>(_maxPointsPerStroke * 8, 2)});
    GetDevice().GetLog().Info("New point count - {}", points.size());
    line.SetPositions(points);
    _previousDrawings.push_back(_currentLineRenderer);
}

// Clears this player's finished strokes on every surface, then goes by name through the last
// surface drawn on. That second pass also reaches lines outside _previousDrawings, such as the
// stroke in progress.
void PlayerDrawingHandler::ClearDrawing_RPC() {
    ClearFinishedStrokes();
    if (!_targetSurface) {
        return;
    }
    const std::string nickname = OwnerNickname();
    // Gathered first and destroyed afterwards, so the child list is not changed while it is walked
    // by index.
    std::vector<Handle<SceneObject>> matching;
    for (std::size_t i = 0; i < _targetSurface->ChildCount(); ++i) {
        SceneObject& child = *_targetSurface->Child(i);
        if (NamePrefix(child.Name()) == nickname) {
            matching.push_back(child.Self());
        }
    }
    for (auto& child : matching) {
        child->Destroy();
    }
}

void PlayerDrawingHandler::ClearAllDrawing_RPC() {
    ClearFinishedStrokes();
    RemoveDepartedLines();
}

void PlayerDrawingHandler::RemoveDepartedLines() {
    auto manager = DrawingManager::Instance(GetDevice());
    if (!manager) {
        return;
    }
    // Collects the lines of all handlers, this one included; a line on a surface that is not among
    // them has no player left to clear it.
    std::vector<const LineRenderer*> held;
    for (const auto& handler :
         Object().GetWorld().FindComponents<PlayerDrawingHandler>(engine::Inactive::Include)) {
        for (const auto& line : handler->_previousDrawings) {
            held.push_back(line.Get());
        }
        // A stroke in progress is not in _previousDrawings yet, and without this entry a clear
        // would destroy strokes other players are still drawing.
        held.push_back(handler->_currentLineRenderer.Get());
    }
    std::vector<Handle<SceneObject>> departed;
    for (const auto& surface : manager->DrawableSurfaces()) {
        // The surface is tested in the loop condition, so an empty slot in the list is passed
        // over.
        for (std::size_t i = 0; surface && i < surface->ChildCount(); ++i) {
            SceneObject& child = *surface->Child(i);
            auto line = child.GetComponent<LineRenderer>();
            // Children without a LineRenderer belong to the surface itself and stay.
            if (line && std::find(held.begin(), held.end(), line.Get()) == held.end()) {
                departed.push_back(child.Self());
            }
        }
    }
    for (auto& child : departed) {
        child->Destroy();
    }
}

// Leaves the stroke in progress alone. Emptying the list and lifting the capacity flag go
// together: the flag alone would keep refusing strokes with nothing held.
void PlayerDrawingHandler::ClearFinishedStrokes() {
    GetDevice().GetLog().Info("clear RPC called");
    for (auto& line : _previousDrawings) {
        if (line) {
            line->Object().Destroy();
        }
    }
    _previousDrawings.clear();
    _isOverCapacity = false;
}

}  // namespace vellumbra
