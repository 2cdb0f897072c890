/*
 * Converts poses between world space and the space of a reference object, and tells whether a pose
 * holds usable numbers.
 */
#include <vellumbra/room/network_pose.hpp>

#include <cmath>

namespace vellumbra::net {

NetworkPose ToReferenceSpace(const engine::SceneObject& reference, const engine::Vector3& worldPosition,
                             const engine::Quaternion& worldRotation) {
    // The inverse goes on the left, so the left multiplication in FromReferenceSpace cancels it.
    return NetworkPose{reference.InverseTransformPoint(worldPosition),
                       engine::math::Inverse(reference.Rotation()) * worldRotation};
}

NetworkPose FromReferenceSpace(const engine::SceneObject& reference, const NetworkPose& pose) {
    return NetworkPose{reference.TransformPoint(pose.Position), reference.Rotation() * pose.Rotation};
}

bool IsUsablePose(const engine::Vector3& position, const engine::Quaternion& rotation) {
    const float numbers[] = {position.x, position.y, position.z, rotation.x, rotation.y, rotation.z, rotation.w};
    for (float number : numbers) {
        if (!std::isfinite(number)) {
            return false;
        }
    }
    // Compares the squared length, so the rotation must be longer than about 1e-6: (0, 0, 0, 1)
    // passes, all zeros cannot be normalized and fails.
    return rotation.x * rotation.x + rotation.y * rotation.y + rotation.z * rotation.z + rotation.w * rotation.w >
           1e-12f;
}

}  // namespace vellumbra::net
