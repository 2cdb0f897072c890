/*
 * Counts a frame, stamps it with the clock and raises an event on each update made while the
 * session is tracking.
 */
#include "vellumbra/xr/ar_camera_feed.hpp"

#include "vellumbra/engine/device.hpp"
#include "vellumbra/xr/ar_device.hpp"

namespace vellumbra::xr {

bool ArCameraFeed::HasCurrentFrame() const {
    // The frame is current only while the clock still gives the reading stored in OnUpdate.
    return _hasFrame && IsActiveAndEnabled() &&
           _lastFrameTime == GetDevice().GetClock().RealTimeSinceStartup();
}

void ArCameraFeed::OnUpdate() {
    engine::Device& device = GetDevice();
    if (device.Service<ArDevice>().State() != ArSessionState::SessionTracking) {
        return;
    }
    ++_frameCount;
    _lastFrameTime = device.GetClock().RealTimeSinceStartup();
    _hasFrame = true;
    // Raised last, so that handlers already see the new count and time.
    FrameReceived.Raise();
}

}  // namespace vellumbra::xr
