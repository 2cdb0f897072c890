#pragma once

#include "vellumbra/engine/component.hpp"
#include "vellumbra/engine/handle.hpp"
#include "vellumbra/engine/layers.hpp"
#include "vellumbra/engine/math.hpp"

namespace vellumbra::engine {

class Device;

// A half-line in the world: Origin plus a unit Direction times a distance.
struct Ray {
    Vector3 Origin{0.0f};
    Vector3 Direction{0.0f, 0.0f, 1.0f};

    Vector3 GetPoint(float distance) const { return Origin + Direction * distance; }
};

// What the app draws behind the scene for a camera.
enum class CameraClear { SkyBox, SolidColor };

// A perspective camera looking along its object's forward (+Z), with +Y up on
// the screen. Its view covers the device's whole Screen. The object's world
// position and rotation place it; scale is ignored.
class Camera : public Component {
public:
    float FieldOfView = 60.0f;  // vertical, degrees
    float NearClip = 0.3f;      // metres
    float FarClip = 1000.0f;    // metres
    CameraClear Clear = CameraClear::SkyBox;
    Vector4 BackgroundColor{0.0f, 0.0f, 0.0f, 1.0f};  // RGBA 0 to 1, drawn with SolidColor
    LayerMask CullingMask = ~LayerMask{0};            // the layers the app draws

    // The device's main camera: the one made main with MakeMain while it is
    // alive, enabled and active in the hierarchy; otherwise the first such
    // camera made. Empty when there is none.
    static Handle<Camera> Main(Device& device);
    void MakeMain();
    bool IsMain() const;

    // The device's screen size in pixels, and width / height.
    int PixelWidth() const;
    int PixelHeight() const;
    float Aspect() const;

    // The ray from the camera's position through a screen pixel (origin at the
    // lower left), with a unit direction.
    Ray ScreenPointToRay(Vector2 pixel) const;
    // x and y in pixels from the lower left, z the depth in metres along the
    // camera's forward. A point behind the camera has a negative depth and
    // projects mirrored through the centre; one at depth 0 projects as if a
    // micrometre in front.
    Vector3 WorldToScreenPoint(const Vector3& world) const;
    // The inverse of WorldToScreenPoint: the world point at pixel (x, y) and
    // depth z.
    Vector3 ScreenToWorldPoint(const Vector3& screen) const;

    // For the app's renderer: the camera's view matrix (world to the camera's
    // own space, +Z forward) and a left-handed perspective projection to clip
    // space with depth from -1 (near) to 1 (far).
    Matrix4 WorldToCameraMatrix() const;
    Matrix4 ProjectionMatrix() const;
};

}  // namespace vellumbra::engine
