#pragma once

#include <cstddef>
#include <vector>

#include "vellumbra/engine/event.hpp"
#include "vellumbra/engine/math.hpp"

namespace vellumbra::engine {

class Device;

// Rays, lines and spheres drawn for developers (`device.Service<DebugDraw>()`):
// recorded here, drawn by the app in the development editor only, over the
// scene. Components record them only there (Device::IsDevelopmentEditor).
class DebugDraw {
public:
    // The most rays (lines included) and the most spheres kept at once; beyond
    // it the oldest go first.
    static constexpr std::size_t MAXIMUM_RAYS = 4096;
    static constexpr std::size_t MAXIMUM_SPHERES = 4096;

    struct DebugRay {
        Vector3 Origin{0.0f};
        Vector3 Direction{0.0f};  // its length is the drawn length
        Vector4 Color{1.0f};      // RGBA, 0 to 1
        double ExpiresAt = 0.0;   // game seconds
    };

    struct DebugSphere {
        Vector3 Center{0.0f};
        float Radius = 0.0f;  // metres
        Vector4 Color{1.0f};
        double ExpiresAt = 0.0;
    };

    // Subscribes the device's FramePhase::Input, where expired rays go.
    explicit DebugDraw(Device& device);
    ~DebugDraw();
    DebugDraw(const DebugDraw&) = delete;
    DebugDraw& operator=(const DebugDraw&) = delete;

    // A ray from `origin` to origin + direction, shown in the frame it is drawn
    // in and then for `seconds` of game time (0: that frame only).
    void DrawRay(const Vector3& origin, const Vector3& direction, const Vector4& color,
                 double seconds = 0.0);
    // A line from `from` to `to`; kept as a ray, with the same lifetime rule.
    void DrawLine(const Vector3& from, const Vector3& to, const Vector4& color,
                  double seconds = 0.0);
    // A wire sphere; a negative radius counts as 0.
    void DrawSphere(const Vector3& center, float radius, const Vector4& color,
                    double seconds = 0.0);
    // Every ray and line to draw this frame, oldest first.
    const std::vector<DebugRay>& Rays() const { return _rays; }
    const std::vector<DebugSphere>& Spheres() const { return _spheres; }

private:
    void DropExpired();

    Device& _device;
    SubscriptionId _hook;
    std::vector<DebugRay> _rays;
    std::vector<DebugSphere> _spheres;
};

}  // namespace vellumbra::engine
