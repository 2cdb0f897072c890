/*
 * Maps between screen pixels and world space for a perspective camera looking along its local +z.
 * The three point and ray conversions share one formula: a pixel is scaled to -1..1, then
 * multiplied by the tangent of half the vertical field of view, and for x also by the aspect
 * ratio. They have to be changed together, and in step with ProjectionMatrix. The main camera is a
 * choice kept in the device's state.
 */
#include "vellumbra/engine/render/camera.hpp"

#include <cmath>
#include <glm/gtc/matrix_transform.hpp>

#include "vellumbra/engine/device.hpp"
#include "vellumbra/engine/render/screen.hpp"
#include "vellumbra/engine/scene_object.hpp"

namespace vellumbra::engine {

namespace {

struct MainCamera {
    Handle<Camera> Chosen;
};

constexpr float MINIMUM_DEPTH = 1e-6f;

}  // namespace

// The chosen camera counts only while it is alive, active and enabled; otherwise the world's
// search decides. The choice is not cleared, so it takes effect again once that camera is
// re-enabled.
Handle<Camera> Camera::Main(Device& device) {
    const Handle<Camera>& chosen = device.State<MainCamera>().Chosen;
    if (chosen && chosen->IsActiveAndEnabled()) {
        return chosen;
    }
    return device.GetWorld().FindComponent<Camera>();
}

void Camera::MakeMain() {
    GetDevice().State<MainCamera>().Chosen = Handle<Camera>(this);
}

bool Camera::IsMain() const {
    return Main(GetDevice()).Is(this);
}

int Camera::PixelWidth() const {
    return GetDevice().Service<Screen>().Width();
}

int Camera::PixelHeight() const {
    return GetDevice().Service<Screen>().Height();
}

float Camera::Aspect() const {
    // Converted before dividing, as 1920 / 1080 in integers would be 1.
    return static_cast<float>(PixelWidth()) / static_cast<float>(PixelHeight());
}

// On an 800x600 screen, pixel (400, 300) gives x = y = 0, a ray straight along the camera's
// forward axis.
Ray Camera::ScreenPointToRay(Vector2 pixel) const {
    const float tanHalf = std::tan(FieldOfView * 0.5f * math::DEG2RAD);
    const float x = (pixel.x / static_cast<float>(PixelWidth()) * 2.0f - 1.0f) * tanHalf * Aspect();
    const float y = (pixel.y / static_cast<float>(PixelHeight()) * 2.0f - 1.0f) * tanHalf;
    const SceneObject& object = Object();
    return Ray{object.Position(),
               math::Rotate(object.Rotation(), glm::normalize(Vector3(x, y, 1.0f)))};
}

Vector3 Camera::WorldToScreenPoint(const Vector3& world) const {
    const SceneObject& object = Object();
    const Vector3 local = math::Rotate(math::Inverse(object.Rotation()), world - object.Position());
    const float tanHalf = std::tan(FieldOfView * 0.5f * math::DEG2RAD);
    // Guards only the divisions. The returned z is the unmodified depth, so a negative value still
    // tells the caller that the point lies behind the camera.
    const float depth = std::abs(local.z) < MINIMUM_DEPTH ? MINIMUM_DEPTH : local.z;
    const float ndcX = local.x / (depth * tanHalf * Aspect());
    const float ndcY = local.y / (depth * tanHalf);
    return Vector3((ndcX + 1.0f) * 0.5f * static_cast<float>(PixelWidth()),
                   (ndcY + 1.0f) * 0.5f * static_cast<float>(PixelHeight()), local.z);
}

// The z input is depth along the forward axis, not distance along the ray, matching what
// WorldToScreenPoint returns. With a 90 degree field of view, the top edge at z = 5 lies 5 units
// up.
Vector3 Camera::ScreenToWorldPoint(const Vector3& screen) const {
    const float tanHalf = std::tan(FieldOfView * 0.5f * math::DEG2RAD);
    const float ndcX = screen.x / static_cast<float>(PixelWidth()) * 2.0f - 1.0f;
    const float ndcY = screen.y / static_cast<float>(PixelHeight()) * 2.0f - 1.0f;
    const Vector3 local(ndcX * screen.z * tanHalf * Aspect(), ndcY * screen.z * tanHalf, screen.z);
    const SceneObject& object = Object();
    return object.Position() + math::Rotate(object.Rotation(), local);
}

Matrix4 Camera::WorldToCameraMatrix() const {
    const SceneObject& object = Object();
    // Scale is fixed at 1 so that scaling the object does not distort the view.
    const Pose pose{object.Position(), object.Rotation(), Vector3(1.0f)};
    return pose.WorldToLocal();
}

Matrix4 Camera::ProjectionMatrix() const {
    return glm::perspectiveLH_NO(FieldOfView * math::DEG2RAD, Aspect(), NearClip, FarClip);
}

}  // namespace vellumbra::engine
