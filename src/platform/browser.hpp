#pragma once

// The "open address" service: hands a web address to the system browser.

#include "vellumbra/media/address_opener.hpp"

namespace vellumbra {
using media::AddressOpener;
using media::IsOpenableAddress;
}  // namespace vellumbra
