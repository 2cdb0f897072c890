#pragma once

#include <cstddef>
#include <vector>

#include "vellumbra/engine/device.hpp"
#include "vellumbra/engine/handle.hpp"
#include "vellumbra/engine/math.hpp"
#include "vellumbra/engine/render/camera.hpp"
#include "vellumbra/engine/result.hpp"

namespace vellumbra::xr {

class ArCameraPoseDriver;

// Which way a detected plane faces.
enum class ArPlaneAlignment {
    None,        // tilted: neither horizontal nor vertical
    Horizontal,  // a floor or a table top (normal up) or a ceiling (normal down)
    Vertical,    // a wall
};

// A real-world surface the device has detected. The plane's own space has its
// origin at the centre pose and its normal along the pose's +Y; the outline
// lies in that space's XZ plane.
struct ArPlane {
    int Id = 0;  // unique on the device for its life, from 1, in order of appearance
    engine::Vector3 Center{0.0f};
    engine::Quaternion Rotation{1.0f, 0.0f, 0.0f, 0.0f};
    // The boundary polygon as (x, z) points in the plane's own space, metres,
    // in order around the edge (either way round). At least 3 points.
    std::vector<engine::Vector2> Outline;
    ArPlaneAlignment Alignment = ArPlaneAlignment::Horizontal;

    engine::Vector3 Normal() const { return engine::math::Up(Rotation); }
    // True when the (x, z) point of the plane's own space lies inside the
    // outline or on its edge.
    bool OutlineContains(engine::Vector2 local) const;
};

// A plane of the simulated surroundings and when the device finds it: after
// `AfterTrackingSeconds` real seconds of tracking (time in the SessionTracking
// state, summed over every stay in it).
struct ArScheduledPlane {
    double AfterTrackingSeconds = 0.0;
    engine::Vector3 Center{0.0f};
    engine::Quaternion Rotation{1.0f, 0.0f, 0.0f, 0.0f};
    std::vector<engine::Vector2> Outline;
    ArPlaneAlignment Alignment = ArPlaneAlignment::Horizontal;
};

// A horizontal rectangle `width` by `depth` metres centred at `center`, normal up.
ArScheduledPlane HorizontalRectangle(double afterTrackingSeconds, engine::Vector3 center,
                                     float width, float depth);

// Surroundings for a simulated phone held 1.4 m above the floor at the session
// origin, looking along +Z: a floor 6 m square 1.4 m below (after 0.5 s of
// tracking) and a table top 1.2 m by 0.8 m, 0.75 m above the floor and 1.5 m
// ahead (after 1.5 s).
std::vector<ArScheduledPlane> TypicalRoomPlanes();

// Where an AR ray cast met a detected plane, inside its outline. The pose's
// rotation is the plane's, so its up is the plane's normal.
struct ArRaycastHit {
    int PlaneId = 0;
    engine::Vector3 Position{0.0f};
    engine::Quaternion Rotation{1.0f, 0.0f, 0.0f, 0.0f};
    float Distance = 0.0f;  // metres from the ray's origin

    engine::Vector3 Up() const { return engine::math::Up(Rotation); }
};

// The simulated AR tracking of one device (`device.Service<ArTracking>()`):
// the surroundings' planes, which appear as tracking goes on, and the camera's
// pose. Planes advance at the Input step of each frame, after the AR state, so
// everything in a frame sees the same planes. Poses are in the session's space,
// which is the world.
class ArTracking {
public:
    // Most planes one device keeps; a longer list is refused.
    static constexpr std::size_t MAX_PLANES = 256;
    // Most points in one outline.
    static constexpr std::size_t MAX_OUTLINE_POINTS = 1024;

    explicit ArTracking(engine::Device& device);
    ~ArTracking();
    ArTracking(const ArTracking&) = delete;
    ArTracking& operator=(const ArTracking&) = delete;

    // Replaces the surroundings: forgets every detected plane and the tracking
    // time so far; planes found later take new ids. A list with a bad plane (fewer than 3 outline
    // points, a value that is not finite, a zero rotation, a negative time) or too many planes is
    // refused with a message naming the plane by its index, and nothing changes.
    engine::Status ConfigurePlanes(std::vector<ArScheduledPlane> planes);

    // Detected planes, in the order they appeared (ids ascending). The list
    // changes only at the Input step of a frame; a plane once found stays.
    const std::vector<ArPlane>& Planes() const { return _detected; }
    // The detected plane with this id, or null. The pointer lives until the
    // next ConfigurePlanes.
    const ArPlane* FindPlane(int id) const;
    // Real seconds spent tracking since the last ConfigurePlanes.
    double TrackingSeconds() const { return _trackingSeconds; }

    // Every detected plane the ray meets inside its outline, from either side,
    // nearest first (equal distances by plane id). The direction need not be
    // unit length; a zero or non-finite ray hits nothing.
    std::vector<ArRaycastHit> Raycast(const engine::Ray& ray) const;

    // The camera's pose in the session's space, which the app's keys or tests
    // move. ArCameraPoseDriver components copy it onto their objects.
    const engine::Vector3& CameraPosition() const { return _cameraPosition; }
    const engine::Quaternion& CameraRotation() const { return _cameraRotation; }
    // Takes effect on the drivers at the next frame's Input step (and when a
    // driver is enabled); a zero or non-finite rotation is ignored and logged.
    void SetCameraPose(const engine::Vector3& position, const engine::Quaternion& rotation);

private:
    friend class ArCameraPoseDriver;

    void Advance();
    void DriverEnabled(ArCameraPoseDriver& driver);
    void DriverDisabled(ArCameraPoseDriver& driver);
    void DriveCameras();

    engine::Device& _device;
    engine::SubscriptionId _hook;
    std::vector<ArScheduledPlane> _scheduled;  // sorted by time, stable
    std::size_t _nextScheduled = 0;
    std::vector<ArPlane> _detected;
    int _nextId = 1;
    double _trackingSeconds = 0.0;
    double _lastRealTime = 0.0;
    bool _wasTracking = false;
    engine::Vector3 _cameraPosition{0.0f};
    engine::Quaternion _cameraRotation{1.0f, 0.0f, 0.0f, 0.0f};
    std::vector<engine::Handle<ArCameraPoseDriver>> _drivers;
};

}  // namespace vellumbra::xr
