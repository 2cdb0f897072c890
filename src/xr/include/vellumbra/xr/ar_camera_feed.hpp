#pragma once

#include <cstdint>

#include "vellumbra/engine/component.hpp"
#include "vellumbra/engine/event.hpp"

namespace vellumbra::xr {

// The AR camera's image stream. While enabled and while the device's AR
// session tracks, it takes one camera frame per device frame (at the
// per-frame hook) and raises FrameReceived; disabled, or while the session
// does not track, no frames come. The simulated camera has no picture, so a
// frame is its number and its time.
class ArCameraFeed : public engine::Component {
public:
    // Raised, immediately, for every frame taken.
    engine::Event<> FrameReceived;

    // Frames taken since the component was made.
    std::uint64_t FrameCount() const { return _frameCount; }
    // The device's real seconds when the last frame was taken; 0 before.
    double LastFrameTime() const { return _lastFrameTime; }
    // Whether a frame was taken in the current device frame.
    bool HasCurrentFrame() const;

protected:
    void OnUpdate() override;

private:
    std::uint64_t _frameCount = 0;
    double _lastFrameTime = 0.0;
    bool _hasFrame = false;
};

}  // namespace vellumbra::xr
