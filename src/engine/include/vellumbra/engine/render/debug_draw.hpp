#pragma once

#include <cstddef>
#include <vector>

#include "vellumbra/engine/event.hpp"
#include "vellumbra/engine/math.hpp"

namespace vellumbra::engine {

class Device;

// Rays drawn for developers (`device.Service<DebugDraw>()`): recorded here,
// drawn by the app in development mode only, over the scene.
class DebugDraw {
public:
    // The most rays kept at once; beyond it the oldest go first.
    static constexpr std::size_t MAXIMUM_RAYS = 4096;

    struct DebugRay {
        Vector3 Origin{0.0f};
        Vector3 Direction{0.0f};  // its length is the drawn length
        Vector4 Color{1.0f};      // RGBA, 0 to 1
        double ExpiresAt = 0.0;   // game seconds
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
    // Every ray to draw this frame, oldest first.
    const std::vector<DebugRay>& Rays() const { return _rays; }

private:
    void DropExpired();

    Device& _device;
    SubscriptionId _hook;
    std::vector<DebugRay> _rays;
};

}  // namespace vellumbra::engine
