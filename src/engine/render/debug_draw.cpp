/*
 * Keeps two bounded lists of debug shapes, each entry stamped with the clock time at which it
 * expires. A hook on the Input phase removes the expired ones. The hook captures this, so the
 * destructor must unregister it, and the device has to outlive the object.
 */
#include "vellumbra/engine/render/debug_draw.hpp"

#include <algorithm>

#include "vellumbra/engine/device.hpp"

namespace vellumbra::engine {

DebugDraw::DebugDraw(Device& device) : _device(device) {
    _hook = _device.AddPhaseHook(FramePhase::Input, [this] { DropExpired(); });
}

DebugDraw::~DebugDraw() {
    _device.RemovePhaseHook(FramePhase::Input, _hook);
}

void DebugDraw::DrawRay(const Vector3& origin, const Vector3& direction, const Vector4& color,
                        double seconds) {
    // A full list gives up its oldest entry, at the front, so the newest ray is always accepted.
    if (_rays.size() >= MAXIMUM_RAYS) {
        _rays.erase(_rays.begin());
    }
    _rays.push_back(
        DebugRay{origin, direction, color, _device.GetClock().Time() + std::max(seconds, 0.0)});
}

void DebugDraw::DrawLine(const Vector3& from, const Vector3& to, const Vector4& color,
                         double seconds) {
    // The direction is left unnormalized because its length carries the end point: from x = 1 to x
    // = 4 stores 3.
    DrawRay(from, to - from, color, seconds);
}

void DebugDraw::DrawSphere(const Vector3& center, float radius, const Vector4& color,
                           double seconds) {
    if (_spheres.size() >= MAXIMUM_SPHERES) {
        _spheres.erase(_spheres.begin());
    }
    // A negative radius or duration is taken as 0.
    _spheres.push_back(DebugSphere{center, std::max(radius, 0.0f), color,
                                   _device.GetClock().Time() + std::max(seconds, 0.0)});
}

void DebugDraw::DropExpired() {
    // Runs after the clock moved on, so a ray always lives through the frame
    // it was drawn in, whatever its duration.
    const double now = _device.GetClock().Time();
    std::erase_if(_rays, [now](const DebugRay& ray) { return ray.ExpiresAt <= now; });
    std::erase_if(_spheres, [now](const DebugSphere& sphere) { return sphere.ExpiresAt <= now; });
}

}  // namespace vellumbra::engine
