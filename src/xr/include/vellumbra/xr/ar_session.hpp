#pragma once

#include "vellumbra/engine/component.hpp"
#include "vellumbra/xr/ar_device.hpp"

namespace vellumbra::xr {

// An AR session on a scene object. Enabling the first session of a device
// starts its availability check; while any session is enabled on a device
// whose AR is ready, the session runs (SessionInitializing, SessionTracking).
class ArSession : public engine::Component {
public:
    // Whether the session may start an install of the AR software by itself
    // when the check finds it missing. Read when the check ends, so it may be
    // switched off right after the component is added.
    bool AttemptUpdate = true;

    // The state of this device's AR tracking.
    ArSessionState State() const;

protected:
    void OnEnable() override;
    void OnDisable() override;
};

}  // namespace vellumbra::xr
