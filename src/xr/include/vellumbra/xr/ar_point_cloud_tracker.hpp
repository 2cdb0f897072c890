#pragma once

#include <cstddef>
#include <vector>

#include "vellumbra/engine/component.hpp"
#include "vellumbra/engine/handle.hpp"
#include "vellumbra/engine/math.hpp"
#include "vellumbra/engine/scene_object.hpp"

namespace vellumbra::xr {

// Shows the feature points the AR tracking has found: the centre and the
// outline corners of every detected plane, in the world. Each point is a
// small marker renderer (mesh POINT_MESH) under one root object named
// "ARPointCloud", all on the "Ignore Raycast" layer so that no ray cast meets
// them. The cloud follows the detected planes at the tracker's per-frame hook;
// it is deactivated while the tracker is disabled and destroyed with it.
class ArPointCloudTracker : public engine::Component {
public:
    static constexpr const char* CLOUD_OBJECT_NAME = "ARPointCloud";
    static constexpr const char* POINT_MESH = "PointMarker";
    // Most points one cloud shows; planes beyond that add none.
    static constexpr std::size_t MAX_POINTS = 1024;

    // The points shown, in the world: none while the tracker is disabled.
    const std::vector<engine::Vector3>& Points() const;
    // The cloud's root object, or an empty handle before the first points.
    engine::Handle<engine::SceneObject> CloudObject() const { return _cloud; }

protected:
    void OnEnable() override;
    void OnUpdate() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    void Sync();

    engine::Handle<engine::SceneObject> _cloud;
    std::vector<engine::Vector3> _points;
    std::vector<engine::Vector3> _none;
    std::size_t _planesSeen = 0;
    int _lastPlaneId = 0;
};

}  // namespace vellumbra::xr
