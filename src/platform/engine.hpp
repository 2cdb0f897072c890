#pragma once

// The 3D engine as features see it: scene objects and components, their
// lifecycle and routines, events, the device with its clock, settings, log,
// layers, assets, scenes and templates, math, files and images. Features
// include this header, never the engine's own.

#include "vellumbra/engine/assets.hpp"
#include "vellumbra/engine/clock.hpp"
#include "vellumbra/engine/component.hpp"
#include "vellumbra/engine/device.hpp"
#include "vellumbra/engine/event.hpp"
#include "vellumbra/engine/files.hpp"
#include "vellumbra/engine/handle.hpp"
#include "vellumbra/engine/image.hpp"
#include "vellumbra/engine/layers.hpp"
#include "vellumbra/engine/log.hpp"
#include "vellumbra/engine/math.hpp"
#include "vellumbra/engine/random.hpp"
#include "vellumbra/engine/result.hpp"
#include "vellumbra/engine/routine.hpp"
#include "vellumbra/engine/scene_loader.hpp"
#include "vellumbra/engine/scene_object.hpp"
#include "vellumbra/engine/settings.hpp"
#include "vellumbra/engine/templates.hpp"
#include "vellumbra/engine/world.hpp"
