#pragma once

#include <vellumbra/engine/math.hpp>
#include <vellumbra/engine/scene_object.hpp>

namespace vellumbra::net {

// A pose as it crosses the network: relative to the room's reference object,
// so that peers agree whatever their rooms' placement. The position is in the
// reference's local space (the inverse of its full pose, scale included,
// applied to the point); the rotation is inverse(reference rotation) ×
// rotation.
struct NetworkPose {
    engine::Vector3 Position{0.0f};
    engine::Quaternion Rotation{1.0f, 0.0f, 0.0f, 0.0f};
};

NetworkPose ToReferenceSpace(const engine::SceneObject& reference, const engine::Vector3& worldPosition,
                             const engine::Quaternion& worldRotation);
// The world pose of a received pose: the reference's pose applied back.
NetworkPose FromReferenceSpace(const engine::SceneObject& reference, const NetworkPose& pose);

// Whether a received pose can be used: every number finite and a rotation
// that is not zero. Anything else is dropped, so one bad value never sticks
// in a receiver's smoothing.
bool IsUsablePose(const engine::Vector3& position, const engine::Quaternion& rotation);

}  // namespace vellumbra::net
