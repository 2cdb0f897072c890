/*
 * Finds the grid point nearest to a world point, draws grids for development, and marks shared
 * pickable objects for snapping. A volume's settings and collider are first gathered into a
 * SnapGrid value; the search turns the point into lattice indices and measures only the few grid
 * points around them. The trigger callbacks run no search: they write the volume and a flag into
 * the object's PickedObjectHandler. The testbed runs the whole path on a key press, from search to
 * a routine that moves the object. OnCreate must have filled _collider before a grid is drawn or
 * searched.
 */
#include "objects/snap_volume.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "objects/picked_object_handler.hpp"

namespace vellumbra {

namespace {

using engine::Vector3;

const engine::Vector4 GRID_POINT_COLOR{1.0f, 0.92f, 0.016f, 1.0f};

std::string Format(const Vector3& v) {
    return fmt::format("({}, {}, {})", v.x, v.y, v.z);
}

// The grid's indices and half extents, each checked to fit 32 bits.
struct GridIndices {
    // The lattice point nearest the searched point, counted in steps from the volume's centre
    // along right, up and forward. It is not clipped to the box, so it may lie beyond the half
    // extents.
    std::int64_t Ci = 0, Cj = 0, Ck = 0;
    // The lattice runs from -H to +H on each axis, so a half extent of 10 stands for 21 points.
    std::int64_t Hx = 0, Hy = 0, Hz = 0;
};

std::optional<GridIndices> IndicesOf(const SnapGrid& grid, const Vector3& point, engine::Log& log) {
    const float g = grid.GridSize;
    const Vector3& scale = grid.LocalScale;
    // Infinity is greater than zero, so the sign test alone would let it through; a zero step
    // would be a divisor below.
    if (!std::isfinite(g) || !(g > 0.0f)) {
        log.Warning("Snap grid step {} is not a positive number; nothing snaps", g);
        return std::nullopt;
    }
    const Vector3& lossy = grid.VolumePose.Scale;
    // Both scales are tested because a parent can flatten the volume to zero while the object's
    // own scale is not zero.
    if (scale.x == 0.0f || scale.y == 0.0f || scale.z == 0.0f || lossy.x == 0.0f ||
        lossy.y == 0.0f || lossy.z == 0.0f) {
        log.Warning("Snap volume has a zero scale {}; nothing snaps", Format(scale));
        return std::nullopt;
    }
    if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z)) {
        log.Warning("Snap search at {}, which is not a finite point; nothing snaps", Format(point));
        return std::nullopt;
    }
    const Vector3 local = grid.VolumePose.InverseTransformPoint(point);
    const double step = g;
    // The order matters: the return statement reads the first three as the point's indices and the
    // last three as half extents. Half extents are rounded, not cut: a box of 1 with step 0.3
    // gives 1.67 and so 2, which lets the outermost points lie slightly outside the box. An exact
    // half goes to the even side, so 2.5 becomes 2.
    const std::optional<std::int32_t> values[] = {
        engine::math::RoundHalfToEvenInt(local.x * static_cast<double>(scale.x) / step),
        engine::math::RoundHalfToEvenInt(local.y * static_cast<double>(scale.y) / step),
        engine::math::RoundHalfToEvenInt(local.z * static_cast<double>(scale.z) / step),
        engine::math::RoundHalfToEvenInt(grid.BoxSize.x * static_cast<double>(scale.x) * 0.5 /
                                         step),
        engine::math::RoundHalfToEvenInt(grid.BoxSize.y * static_cast<double>(scale.y) * 0.5 /
                                         step),
        engine::math::RoundHalfToEvenInt(grid.BoxSize.z * static_cast<double>(scale.z) * 0.5 /
                                         step),
    };
    for (const auto& value : values) {
        if (!value) {
            log.Warning("Snap search at {} leaves the grid's index range; nothing snaps",
                        Format(point));
            return std::nullopt;
        }
    }
    // A negative box size (or scale) makes no grid on that axis' far side: the
    // half extent is a magnitude.
    return GridIndices{*values[0],           *values[1],           *values[2],
                       std::abs(*values[3]), std::abs(*values[4]), std::abs(*values[5])};
}

}  // namespace

// Copies the values as they are at the call, so a grid does not follow a volume that moves later;
// build a new one for each use. The grid is centred on the object's position.
SnapGrid SnapGrid::Of(const engine::BoxCollider& box, float gridSize, GridType type,
                      std::int32_t planeOffset) {
    const engine::SceneObject& object = box.Object();
    SnapGrid grid;
    grid.VolumePose = object.WorldPose();
    grid.LocalScale = object.LocalScale();
    grid.BoxSize = box.Size;
    grid.GridSize = gridSize;
    grid.Type = type;
    grid.PlaneOffset = planeOffset;
    return grid;
}

// Examines a small window around the point's own index instead of the whole grid, so the cost does
// not grow with the box.
std::optional<Vector3> FindClosestGridPoint(const SnapGrid& grid, const Vector3& point,
                                            const GridSearchOptions& options, engine::Log& log) {
    const std::optional<GridIndices> indices = IndicesOf(grid, point, log);
    if (!indices) {
        return std::nullopt;
    }
    const GridIndices& n = *indices;
    const double g = grid.GridSize;
    const Vector3 origin = grid.VolumePose.Position;
    // The axes come from the rotation alone and have unit length, so one index step is g world
    // units whatever the volume's scale.
    const Vector3 right = engine::math::Right(engine::math::Normalize(grid.VolumePose.Rotation));
    const Vector3 up = engine::math::Up(engine::math::Normalize(grid.VolumePose.Rotation));
    const Vector3 forward =
        engine::math::Forward(engine::math::Normalize(grid.VolumePose.Rotation));

    std::optional<Vector3> best;
    // Starting at the limit lets one strict comparison both reject points at or beyond it and keep
    // the earlier of two equal distances.
    float bestDistance = PickedObjectHandler::MAX_SNAP_DISTANCE;
    auto examine = [&](const Vector3& candidate) {
        const float distance = glm::length(candidate - point);
        if (distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
            log.Info("LowerDistance: {}", distance);
            // Plane grids log the position relative to the volume's centre, still along the world
            // axes; volume grids log the world position.
            if (grid.Type == GridType::plane) {
                log.Info("LowerPosition: {}", Format(candidate - origin));
            } else if (!options.TestbedLog) {
                log.Info("Snap position: {}", Format(candidate));
            }
        }
    };
    // Windows are computed in 64 bits, so an index near the 32-bit edge plus
    // its window never overflows.
    if (grid.Type == GridType::volume) {
        // One step either side, clipped to the box, gives at most 27 points. With Hx = 10, index 4
        // examines 3 to 5 and index 11 only 10, while index 14 leaves the range 13 to 10, which is
        // empty, so nothing is found.
        for (std::int64_t i = std::max(-n.Hx, n.Ci - 1); i <= std::min(n.Hx, n.Ci + 1); ++i) {
            for (std::int64_t j = std::max(-n.Hy, n.Cj - 1); j <= std::min(n.Hy, n.Cj + 1); ++j) {
                for (std::int64_t k = std::max(-n.Hz, n.Ck - 1); k <= std::min(n.Hz, n.Ck + 1);
                     ++k) {
                    if (options.TestbedLog) {
                        log.Info("Checking");
                    } else {
                        log.Info("Checking: {}, {}, {}", i, j, k);
                    }
                    examine(origin + static_cast<float>(g * static_cast<double>(i)) * right +
                            static_cast<float>(g * static_cast<double>(j)) * up +
                            static_cast<float>(g * static_cast<double>(k)) * forward);
                }
            }
        }
    } else if (grid.Type == GridType::plane) {
        // Centred on the object's own cell in half steps (2·ci, 2·ck), so that
        // the window holds that cell however far out on the board it lies.
        const std::int64_t w = options.PlaneWindow;
        const double half = g / 2.0;
        // The offset counts half steps: step 0.06 and offset 3 lift the layer by 0.09. The box
        // height does not limit it.
        const Vector3 lift = static_cast<float>(half * grid.PlaneOffset) * up;
        // With Ci = 3, Hx = 10 and w = 4 the range is 2 to 10, of which the odd values 3, 5, 7 and
        // 9 are examined.
        for (std::int64_t i = std::max(-2 * n.Hx, 2 * n.Ci - w);
             i <= std::min(2 * n.Hx, 2 * n.Ci + w); ++i) {
            for (std::int64_t j = std::max(-2 * n.Hz, 2 * n.Ck - w);
                 j <= std::min(2 * n.Hz, 2 * n.Ck + w); ++j) {
                // An even half-step index lies on a line between cells; only two odd ones meet at
                // a cell centre. Comparing with 0 also works for negative indices, where the
                // remainder of an odd number is -1.
                if (i % 2 == 0 || j % 2 == 0) {
                    continue;
                }
                log.Info("Checking");
                examine(origin + static_cast<float>(half * static_cast<double>(i)) * right + lift +
                        static_cast<float>(half * static_cast<double>(j)) * forward);
            }
        }
    }
    return best;
}

// Fills from the lowest corner upwards, so a limit that is reached cuts off the high end. An
// unusable step gives an empty list without a log line, since DrawGrid asks again at every update.
std::vector<Vector3> GridPointsForDrawing(const SnapGrid& grid, std::size_t limit) {
    std::vector<Vector3> points;
    const double g = grid.GridSize;
    const Vector3& scale = grid.LocalScale;
    if (!std::isfinite(g) || !(g > 0.0)) {
        return points;
    }
    auto halfExtent = [g](float size, float scale) {
        // Rounds down, unlike the search: 1.67 steps become 1. The finite test and the cap of a
        // million come before the cast, because converting a double that does not fit the integer
        // type is undefined.
        const double h = std::floor(std::abs(static_cast<double>(size) * scale * 0.5 / g));
        return std::isfinite(h) ? static_cast<std::int64_t>(std::min(h, 1e6)) : std::int64_t{0};
    };
    const std::int64_t hx = halfExtent(grid.BoxSize.x, scale.x);
    const std::int64_t hy = halfExtent(grid.BoxSize.y, scale.y);
    const std::int64_t hz = halfExtent(grid.BoxSize.z, scale.z);
    const engine::Quaternion rotation = engine::math::Normalize(grid.VolumePose.Rotation);
    const Vector3 right = engine::math::Right(rotation);
    const Vector3 up = engine::math::Up(rotation);
    const Vector3 forward = engine::math::Forward(rotation);
    const Vector3 origin = grid.VolumePose.Position;
    if (grid.Type == GridType::volume) {
        // Each level tests the limit, so the outer loops stop too instead of running through the
        // remaining indices.
        for (std::int64_t i = -hx; i <= hx && points.size() < limit; ++i) {
            for (std::int64_t j = -hy; j <= hy && points.size() < limit; ++j) {
                for (std::int64_t k = -hz; k <= hz && points.size() < limit; ++k) {
                    points.push_back(origin +
                                     static_cast<float>(g * static_cast<double>(i)) * right +
                                     static_cast<float>(g * static_cast<double>(j)) * up +
                                     static_cast<float>(g * static_cast<double>(k)) * forward);
                }
            }
        }
    } else if (grid.Type == GridType::plane) {
        const double half = g / 2.0;
        const Vector3 lift = static_cast<float>(half * grid.PlaneOffset) * up;
        // Starting at an odd index and stepping by 2 visits cell centres only: hx = 2 gives -3,
        // -1, 1 and 3, and hx = 0 gives none.
        for (std::int64_t i = 1 - 2 * hx; i <= 2 * hx - 1 && points.size() < limit; i += 2) {
            for (std::int64_t j = 1 - 2 * hz; j <= 2 * hz - 1 && points.size() < limit; j += 2) {
                points.push_back(origin +
                                 static_cast<float>(half * static_cast<double>(i)) * right + lift +
                                 static_cast<float>(half * static_cast<double>(j)) * forward);
            }
        }
    }
    return points;
}

// Returns an empty handle when there is no box, so callers must test the result before using it.
engine::Handle<engine::BoxCollider> TakeTriggerBox(engine::Component& volume) {
    engine::Handle<engine::BoxCollider> box = volume.Object().GetComponent<engine::BoxCollider>();
    if (!box) {
        volume.GetDevice().GetLog().Warning(
            "Snap volume \"{}\" has no box collider; it marks nothing", volume.Object().Name());
        return box;
    }
    box->IsTrigger = true;
    return box;
}

void DrawGrid(engine::Device& device, const SnapGrid& grid) {
    // Tested first, so that elsewhere the point list is not built at every update.
    if (!device.IsDevelopmentEditor()) {
        return;
    }
    engine::DebugDraw& draw = device.Service<engine::DebugDraw>();
    for (const Vector3& point : GridPointsForDrawing(grid, engine::DebugDraw::MAXIMUM_SPHERES)) {
        draw.DrawSphere(point, SnapVolume::GRID_POINT_RADIUS, GRID_POINT_COLOR);
    }
}

namespace {

// A pickable, shared object with a picked-object component, or nothing.
engine::Handle<PickedObjectHandler> SharedPickable(engine::Collider& other) {
    engine::SceneObject& object = other.Object();
    if (!object.CompareTag("pickable")) {
        return {};
    }
    engine::Handle<PickedObjectHandler> handler = object.GetComponent<PickedObjectHandler>();
    return handler && handler->IsShared ? handler : engine::Handle<PickedObjectHandler>{};
}

// An object without a networked object counts as not controlled here.
bool IsControlledHere(const PickedObjectHandler& handler) {
    return handler.NetworkedObject && handler.NetworkedObject->IsControlledLocally();
}

}  // namespace

void SnapVolume::OnCreate() {
    _collider = TakeTriggerBox(*this);
}

void SnapVolume::OnUpdate() {
    if (_collider) {
        DrawGrid(GetDevice(), Grid());
    }
}

// Reads the settings and the pose anew at each call. Without a collider it returns a default grid
// whose box has no size, so callers test _collider first.
SnapGrid SnapVolume::Grid() const {
    return _collider ? SnapGrid::Of(*_collider, _gridSize, _gridType, _planeOffset) : SnapGrid{};
}

// Contact is enough here; the object's position is not compared with the box as in OnTriggerStay.
void SnapVolume::OnTriggerEnter(engine::Collider& other) {
    engine::Handle<PickedObjectHandler> handler = SharedPickable(other);
    if (handler && IsControlledHere(*handler)) {
        handler->SnapVolume = Object().Self();
        handler->ShouldSnapObject = true;
    }
}

// Sets the mark again on every call, which also restores it after another, overlapping volume has
// cleared the flag on exit.
void SnapVolume::OnTriggerStay(engine::Collider& other) {
    engine::Handle<PickedObjectHandler> handler = SharedPickable(other);
    // The world-aligned box of a turned volume is larger than the volume: an
    // object near its corners counts as inside.
    if (handler && _collider && IsControlledHere(*handler) &&
        _collider->GetBounds().Contains(handler->ActualPosition)) {
        handler->SnapVolume = Object().Self();
        handler->ShouldSnapObject = true;
    }
}

void SnapVolume::OnTriggerExit(engine::Collider& other) {
    if (engine::Handle<PickedObjectHandler> handler = SharedPickable(other)) {
        // SnapVolume keeps its last value, so that handle alone does not tell that the object is
        // still inside.
        handler->ShouldSnapObject = false;
    }
}

void SnapVolumeTestbed::OnCreate() {
    _collider = TakeTriggerBox(*this);
}

SnapGrid SnapVolumeTestbed::Grid() const {
    return _collider ? SnapGrid::Of(*_collider, _gridSize, _gridType, _planeOffset) : SnapGrid{};
}

void SnapVolumeTestbed::OnUpdate() {
    if (_collider) {
        DrawGrid(GetDevice(), Grid());
    }
    if (GetDevice().Service<engine::Input>().GetKeyDown(engine::Key::P)) {
        SnapPosition();
    }
}

// Searches from the handler's ActualPosition, then adds its Offset to the found point, because the
// glide moves the object's own position and not that centre.
void SnapVolumeTestbed::SnapPosition() {
    engine::Log& log = GetDevice().GetLog();
    log.Info("Snapping Position");
    engine::Handle<PickedObjectHandler> handler =
        _snapObject ? _snapObject->GetComponent<PickedObjectHandler>()
                    : engine::Handle<PickedObjectHandler>{};
    if (!handler || !_collider) {
        log.Warning("Snap testbed \"{}\" has no object to snap or no box", Object().Name());
        return;
    }
    const std::optional<Vector3> closest = FindClosestGridPoint(
        Grid(), handler->ActualPosition, GridSearchOptions{PLANE_WINDOW, true}, log);
    if (!closest) {
        log.Info("No grid point within {} of {}; nothing snaps",
                 PickedObjectHandler::MAX_SNAP_DISTANCE, Format(handler->ActualPosition));
        return;
    }
    log.Info("Closest Position: {}", Format(*closest));
    StartRoutine(LerpPosition(*closest + handler->Offset, GLIDE_SECONDS));
}

// Both parameters are taken by value because the routine outlives the call that starts it, and
// references could dangle after the first wait. For 0.3 s with frames of 0.125 s it writes the
// fractions 0, 0.42 and 0.83, then the target.
engine::Routine SnapVolumeTestbed::LerpPosition(Vector3 targetPosition, double duration) {
    // A copy of the handle keeps the glide on the same object if _snapObject is changed meanwhile.
    // It must be set when the routine begins, since the next line reads through it.
    engine::Handle<engine::SceneObject> object = _snapObject;
    const Vector3 start = object->Position();
    double t = 0.0;
    while (t < duration) {
        // The object may be destroyed while the routine waits for a frame, so the handle is tested
        // again on every pass.
        if (!object) {
            co_return;
        }
        object->SetPosition(start + (targetPosition - start) *
                                        engine::math::Clamp01(static_cast<float>(t / duration)));
        t += GetDevice().GetClock().DeltaTime();
        co_await engine::NextFrame{};
    }
    // The loop ends once t reaches the duration, without writing the target, so this step makes
    // the object land exactly. A duration of zero comes straight here.
    if (object) {
        object->SetPosition(targetPosition);
    }
}

}  // namespace vellumbra
