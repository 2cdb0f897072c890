/*
 * Plays back a schedule of AR planes as if they were being detected, and answers ray queries
 * against those that have appeared. ConfigurePlanes checks and sorts the schedule. In each Input
 * phase Advance then turns due entries into detected planes, as long as the session tracks, and
 * DriveCameras makes the registered drivers apply the camera pose. Raycast reads the detected
 * planes, so its answers change as tracking time passes.
 */
#include "vellumbra/xr/ar_tracking.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "vellumbra/xr/ar_camera_pose_driver.hpp"
#include "vellumbra/xr/ar_device.hpp"

namespace vellumbra::xr {

namespace {

// The same tolerance the AR state uses, so that a plane due at the moment a
// frame begins appears in that frame.
constexpr double SCHEDULE_TOLERANCE = 1e-9;
// Points this close to an outline's edge count as inside, so that a ray
// through a shared edge hits both planes.
constexpr float EDGE_TOLERANCE = 1e-5f;

bool IsFinite(const engine::Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The squared length must exceed 1e-12, which means a length above 1e-6, so a rotation that passes
// can be normalised. It need not have unit length yet.
bool IsUsableRotation(const engine::Quaternion& q) {
    const bool finite =
        std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
    return finite && (q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z) > 1e-12f;
}

// Projects p onto the segment and clamps to its ends. With a = (0, 0), b = (4, 0) and p = (6, 1),
// t is 24 / 16 = 1.5, clamped to 1, and the distance to (4, 0) is about 2.236. If a and b
// coincide, t is 0, which avoids dividing by zero.
float DistanceToSegment(engine::Vector2 p, engine::Vector2 a, engine::Vector2 b) {
    const engine::Vector2 ab = b - a;
    const float length2 = glm::dot(ab, ab);
    const float t = length2 > 0.0f ? engine::math::Clamp01(glm::dot(p - a, ab) / length2) : 0.0f;
    return glm::length(p - (a + ab * t));
}

// Returns the first fault found, as a phrase that ConfigurePlanes puts into its error, or an empty
// string if the plane is usable.
std::string CheckPlane(const ArScheduledPlane& plane) {
    // NaN is not less than zero, so the sign test alone would let it through.
    if (!std::isfinite(plane.AfterTrackingSeconds) || plane.AfterTrackingSeconds < 0.0) {
        return "its time is negative or not finite";
    }
    if (!IsFinite(plane.Center)) {
        return "its centre is not finite";
    }
    if (!IsUsableRotation(plane.Rotation)) {
        return "its rotation is zero or not finite";
    }
    if (plane.Outline.size() < 3) {
        return fmt::format("its outline has {} points, at least 3 are needed",
                           plane.Outline.size());
    }
    if (plane.Outline.size() > ArTracking::MAX_OUTLINE_POINTS) {
        return fmt::format("its outline has {} points, at most {} are kept", plane.Outline.size(),
                           ArTracking::MAX_OUTLINE_POINTS);
    }
    for (const engine::Vector2& point : plane.Outline) {
        if (!std::isfinite(point.x) || !std::isfinite(point.y)) {
            return "an outline point is not finite";
        }
    }
    return {};
}

}  // namespace

// Expects the point in the plane's own x and z, relative to its centre. The winding does not
// matter and the outline may be concave, since only the parity of crossings counts.
bool ArPlane::OutlineContains(engine::Vector2 local) const {
    const std::size_t count = Outline.size();
    if (count < 3) {
        return false;
    }
    bool inside = false;
    // j trails i by one and starts at the last point, so the closing edge is tested as well.
    for (std::size_t i = 0, j = count - 1; i < count; j = i++) {
        const engine::Vector2 a = Outline[i];
        const engine::Vector2 b = Outline[j];
        if (DistanceToSegment(local, a, b) <= EDGE_TOLERANCE) {
            return true;
        }
        // Even-odd rule: count the edges a ray towards +x crosses.
        if ((a.y > local.y) != (b.y > local.y)) {
            // The ends lie on different sides of local.y, so b.y - a.y is not zero. For the square
            // (-1, -1), (1, -1), (1, 1), (-1, 1) and the point (0, 0), the crossings are at x = -1
            // and x = 1; just the second lies to the right, so inside flips once and ends true.
            const float crossX = a.x + (local.y - a.y) * (b.x - a.x) / (b.y - a.y);
            if (local.x < crossX) {
                inside = !inside;
            }
        }
    }
    return inside;
}

// The corners lie half the width and half the depth from the centre: 1.2 by 0.8 gives x = ±0.6 and
// z = ±0.4. The rotation keeps its default.
ArScheduledPlane HorizontalRectangle(double afterTrackingSeconds, engine::Vector3 center,
                                     float width, float depth) {
    ArScheduledPlane plane;
    plane.AfterTrackingSeconds = afterTrackingSeconds;
    plane.Center = center;
    const float x = width * 0.5f;
    const float z = depth * 0.5f;
    plane.Outline = {{-x, -z}, {x, -z}, {x, z}, {-x, z}};
    plane.Alignment = ArPlaneAlignment::Horizontal;
    return plane;
}

// A 6 by 6 surface due after 0.5 seconds of tracking, then a smaller one 0.75 higher, due a second
// later.
std::vector<ArScheduledPlane> TypicalRoomPlanes() {
    return {HorizontalRectangle(0.5, {0.0f, -1.4f, 1.0f}, 6.0f, 6.0f),
            HorizontalRectangle(1.5, {0.0f, -0.65f, 1.5f}, 1.2f, 0.8f)};
}

ArTracking::ArTracking(engine::Device& device) : _device(device) {
    // The AR state must advance before the planes read it in the same frame,
    // so its hook has to be registered first.
    _device.Service<ArDevice>();
    _hook = _device.AddPhaseHook(engine::FramePhase::Input, [this] {
        Advance();
        DriveCameras();
    });
}

ArTracking::~ArTracking() {
    // The hook captures this, so it must not outlive the object.
    _device.RemovePhaseHook(engine::FramePhase::Input, _hook);
}

// All or nothing: the checks finish before the first member changes, so a refused call leaves the
// earlier schedule and detected planes in place. A successful call empties the detected planes and
// starts again from zero tracking time.
engine::Status ArTracking::ConfigurePlanes(std::vector<ArScheduledPlane> planes) {
    if (planes.size() > MAX_PLANES) {
        return engine::Error{fmt::format("AR planes refused: {} planes given, at most {} are kept",
                                         planes.size(), MAX_PLANES)};
    }
    for (std::size_t i = 0; i < planes.size(); ++i) {
        const std::string fault = CheckPlane(planes[i]);
        if (!fault.empty()) {
            return engine::Error{fmt::format("AR planes refused: plane {}: {}", i, fault)};
        }
    }
    for (ArScheduledPlane& plane : planes) {
        plane.Rotation = engine::math::Normalize(plane.Rotation);
    }
    // Advance walks the schedule with one index and stops at the first entry that is not due, so
    // times must ascend. The stable sort keeps entries with equal times in the order given, and so
    // their ids too.
    std::stable_sort(planes.begin(), planes.end(), [](const auto& a, const auto& b) {
        return a.AfterTrackingSeconds < b.AfterTrackingSeconds;
    });
    _scheduled = std::move(planes);
    _nextScheduled = 0;
    _detected.clear();
    // Ids keep counting, so that whoever shows the old planes can tell the
    // new ones apart.
    _trackingSeconds = 0.0;
    // The next tracking frame then just sets the time base, without adding the time since the last
    // one. A plane due at 0 still appears in that frame.
    _wasTracking = false;
    return engine::Status::Ok();
}

// Returns null for an unknown id. Do not keep the pointer across frames: Advance adds to the list
// it points into, and ConfigurePlanes empties it.
const ArPlane* ArTracking::FindPlane(int id) const {
    auto found = std::find_if(_detected.begin(), _detected.end(),
                              [id](const ArPlane& plane) { return plane.Id == id; });
    return found == _detected.end() ? nullptr : &*found;
}

// Planes are hit from either side. Hits are sorted by distance, and equal distances by plane id,
// so the order is the same each time.
std::vector<ArRaycastHit> ArTracking::Raycast(const engine::Ray& ray) const {
    std::vector<ArRaycastHit> hits;
    const float length = glm::length(ray.Direction);
    if (!IsFinite(ray.Origin) || !std::isfinite(length) || length <= 0.0f) {
        return hits;
    }
    // A unit direction makes Distance a true length whatever was passed in: from y = 1 along (0,
    // -2, 0) to a level plane at y = -1 it is 2, not 1.
    const engine::Vector3 direction = ray.Direction / length;
    for (const ArPlane& plane : _detected) {
        const engine::Vector3 normal = plane.Normal();
        const float facing = glm::dot(direction, normal);
        // The ray runs almost parallel to the plane, and the division below would give a huge or
        // undefined distance.
        if (std::fabs(facing) < 1e-7f) {
            continue;
        }
        const float distance = glm::dot(plane.Center - ray.Origin, normal) / facing;
        // The plane lies behind the ray's origin.
        if (distance < 0.0f) {
            continue;
        }
        const engine::Vector3 point = ray.Origin + direction * distance;
        // The outline is stored in the plane's own axes, so the centre is subtracted first and the
        // rotation undone after that.
        const engine::Vector3 local =
            engine::math::Rotate(engine::math::Inverse(plane.Rotation), point - plane.Center);
        if (!plane.OutlineContains({local.x, local.z})) {
            continue;
        }
        hits.push_back(ArRaycastHit{plane.Id, point, plane.Rotation, distance});
    }
    std::sort(hits.begin(), hits.end(), [](const ArRaycastHit& a, const ArRaycastHit& b) {
        return a.Distance != b.Distance ? a.Distance < b.Distance : a.PlaneId < b.PlaneId;
    });
    return hits;
}

// A refused pose leaves the earlier one in place. An accepted one is just stored here; enabled
// drivers are told to apply it in the next DriveCameras.
void ArTracking::SetCameraPose(const engine::Vector3& position,
                               const engine::Quaternion& rotation) {
    if (!IsFinite(position) || !IsUsableRotation(rotation)) {
        _device.GetLog().Warning("AR camera pose ignored: not finite, or a zero rotation");
        return;
    }
    _cameraPosition = position;
    _cameraRotation = engine::math::Normalize(rotation);
}

void ArTracking::Advance() {
    const double now = _device.GetClock().RealTimeSinceStartup();
    const bool tracking = _device.Service<ArDevice>().State() == ArSessionState::SessionTracking;
    if (!tracking) {
        _wasTracking = false;
        return;
    }
    // Tracking time starts at zero in the first frame that sees tracking, and
    // a stay out of tracking adds nothing.
    if (_wasTracking) {
        // If tracking is first seen at real time 10.0 and frames follow at 10.3 and 10.6, this
        // sums to 0.3 and then 0.6, so a plane due at 0.5 appears in the third frame.
        _trackingSeconds += now - _lastRealTime;
    }
    _wasTracking = true;
    _lastRealTime = now;
    // A loop, because one long frame can make several planes due.
    while (_nextScheduled < _scheduled.size() &&
           _scheduled[_nextScheduled].AfterTrackingSeconds <= _trackingSeconds + SCHEDULE_TOLERANCE) {
        const ArScheduledPlane& due = _scheduled[_nextScheduled++];
        _detected.push_back(
            ArPlane{_nextId++, due.Center, due.Rotation, due.Outline, due.Alignment});
    }
}

// Applied at once, so a driver enabled after this frame's Input hook need not wait for the next
// frame to get its pose.
void ArTracking::DriverEnabled(ArCameraPoseDriver& driver) {
    _drivers.emplace_back(&driver);
    driver.Apply();
}

void ArTracking::DriverDisabled(ArCameraPoseDriver& driver) {
    // Entries whose driver is already gone are swept out on the same occasion.
    std::erase_if(_drivers,
                  [&](const auto& entry) { return !entry.IsAlive() || entry.Is(&driver); });
}

void ArTracking::DriveCameras() {
    // A driver removed by another hook this frame tests as gone; skip it.
    const auto drivers = _drivers;
    // The loop runs over a copy, so drivers enabled or disabled during an Apply can change
    // _drivers without breaking the iteration.
    for (const auto& driver : drivers) {
        if (driver) {
            driver->Apply();
        }
    }
}

}  // namespace vellumbra::xr
