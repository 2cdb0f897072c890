#pragma once

// The AR tracking service as features see it: the device's AR state, the
// session component that starts its availability check, and install requests.

#include "vellumbra/xr/ar_device.hpp"
#include "vellumbra/xr/ar_session.hpp"
