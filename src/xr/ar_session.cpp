/*
 * Reports the AR state kept by the device's ArDevice service, and registers the session there
 * while the component is enabled.
 */
#include "vellumbra/xr/ar_session.hpp"

#include "vellumbra/engine/device.hpp"

namespace vellumbra::xr {

ArSessionState ArSession::State() const {
    return GetDevice().Service<ArDevice>().State();
}

void ArSession::OnEnable() {
    GetDevice().Service<ArDevice>().SessionEnabled(*this);
}

void ArSession::OnDisable() {
    GetDevice().Service<ArDevice>().SessionDisabled(*this);
}

}  // namespace vellumbra::xr
