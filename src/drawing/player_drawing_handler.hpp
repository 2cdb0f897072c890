#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "drawing/peer_warnings.hpp"
#include "platform/engine.hpp"
#include "platform/room.hpp"

namespace vellumbra {

// One player's strokes, on that player's networked object. On the owner's
// device it turns the primary pointer over a drawable surface into the calls
// "StartDrawing", "UpdateDrawing" and "EndDrawing", sent to every peer (this
// one at once); on every device it draws that player's strokes as lines that
// are children of their surface. The calls are not kept for later joiners.
class PlayerDrawingHandler : public engine::Component {
public:
    static constexpr int DRAWABLE_LAYER = 6;
    // A stroke begins with a press on a surface within this reach and follows
    // the held pointer within the second.
    static constexpr float PRESS_REACH = 6.0f;
    static constexpr float HOLD_REACH = 2048.0f;
    // Held points lie this far off the surface, along its normal.
    static constexpr float SURFACE_OFFSET = 0.015f;
    static constexpr float STROKE_WIDTH = 0.04f;
    static constexpr float ERASER_WIDTH = 0.12f;
    static constexpr float SIMPLIFY_TOLERANCE = 0.0005f;
    // Received points farther than this from their surface's origin, in the
    // surface's space, are not drawn.
    static constexpr float MAX_POINT_DISTANCE = 2048.0f;

    using LineTemplate = std::function<engine::Handle<engine::SceneObject>(
        engine::World&, engine::SceneObject* parent)>;

    // The device-wide drawing-order counter of every handler.
    struct Shared {
        int LayerOrder = 0;
    };
    static int& LayerOrder(engine::Device& device) { return device.State<Shared>().LayerOrder; }

    // Scene data: makes one line object (with a LineRenderer) per stroke.
    LineTemplate _lineTemplate;
    // Segment length of the end-of-stroke smoothing, metres.
    float _lineSmoothing = 0.01f;
    // How far each received point moves the line from its last point.
    float _smoothing = 0.8f;
    // What one player may make this device hold: points in one stroke,
    // finished strokes, points in all. Past the last two the player's new
    // strokes are ignored (one warning) until a clear.
    std::size_t _maxPointsPerStroke = 8192;
    std::size_t _maxStrokes = 512;
    std::size_t _maxTotalPoints = 262144;

    bool isDrawing() const { return _isDrawing; }
    // This player's finished strokes on this device, oldest first; a handle
    // tests as gone once its surface went.
    const std::vector<engine::Handle<engine::LineRenderer>>& PreviousDrawings() const {
        return _previousDrawings;
    }
    engine::Handle<engine::LineRenderer> CurrentLine() const { return _currentLineRenderer; }
    engine::Handle<engine::SceneObject> TargetSurface() const { return _targetSurface; }

    // Send the clear calls to every peer (any peer may send them).
    void ClearDrawing_ButtonCallback();
    void ClearAllDrawing_ButtonCallback();

    // The receivers, as every peer runs them.
    void StartDrawing(int surfIndex, engine::Vector3 pos, engine::Vector3 rgb);
    void UpdateDrawing(engine::Vector3 pos);
    void EndDrawing();
    void ClearDrawing_RPC();
    // Also removes, from every surface, the lines of players no longer here
    // (lines that no handler of this device holds), which nothing else reaches.
    void ClearAllDrawing_RPC();

    // The owner's nickname, as the line names carry it.
    std::string OwnerNickname() const;

protected:
    void OnCreate() override;
    void OnStart() override;
    void OnUpdate() override;
    void OnDestroy() override;

private:
    void RegisterCalls();
    void ReadPointer();
    void Send(const char* method, net::ValueArray args);
    bool IsOwnerCall(const char* method, const net::CallInfo& info);
    void Warn(std::int32_t sender, const char* method, const std::string& reason);
    // Whether the pointer may draw now: not while an AR room is unlocked,
    // when touches move and turn the room.
    bool IsInputAllowed() const;
    void FinishStroke();
    void ClearFinishedStrokes();
    void RemoveDepartedLines();
    std::size_t HeldPoints() const;
    bool IsInReach(const engine::Vector3& point) const;
    engine::Handle<engine::SceneObject> SurfaceAt(int index) const;
    int IndexOfSurface(const engine::SceneObject& surface) const;

    engine::Handle<net::NetworkedObject> _networked;
    engine::Handle<engine::Camera> _cam;
    engine::Ray _ray;
    std::optional<engine::RaycastHit> _hit;
    bool _isDrawing = false;
    std::vector<engine::Handle<engine::LineRenderer>> _previousDrawings;
    engine::Handle<engine::LineRenderer> _currentLineRenderer;
    engine::Handle<engine::SceneObject> _targetSurface;
    // The stroke in progress has met a cap: its further points are dropped.
    bool _isStrokeFull = false;
    // New strokes are ignored until the next clear.
    bool _isOverCapacity = false;
    PeerWarnings _warnings;
};

}  // namespace vellumbra
