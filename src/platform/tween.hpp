#pragma once

// The tweening library as features see it: floats and positions animated to a
// target over a duration, after a delay, with an easing curve and a completion
// action, on scaled game time (`device.Service<engine::Tweens>()`).

#include "vellumbra/engine/tween/ease.hpp"
#include "vellumbra/engine/tween/tweens.hpp"
