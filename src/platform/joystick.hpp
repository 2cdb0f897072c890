#pragma once

// The on-screen joystick as features see it: a pad that reports two values
// from -1 to 1 while a finger or the pointer drags it.

#include "vellumbra/media/joystick.hpp"

namespace vellumbra {
using media::Joystick;
}  // namespace vellumbra
