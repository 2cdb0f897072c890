#pragma once

#include "objects/xr_object_handler.hpp"
#include "platform/engine.hpp"

namespace vellumbra::scenes {

// Local room content that never crosses the network: the side table that AR
// users turn and move by gestures on their own device, and the selection
// kit's shelf and row, shown in PC mode only. docs/room_layout.md shows where
// they stand.

// The tag of the shelf's selectable pieces.
inline constexpr const char* SELECTABLE_TAG = "Selectable";

// The side table under `room`, apart from the shared table: it carries the
// rotation, translation and scale gestures and holds a plant and a lamp.
engine::Handle<engine::SceneObject> BuildSideTable(engine::World& world, engine::SceneObject& room);

// The selection kit under `room`: a shelf of three tagged pieces that the
// mouse highlights, and a row of three labelled targets that the mouse's
// direction outlines. Returns the handler that shows them in PC mode only;
// the help card follows its shelf.
engine::Handle<XRObjectHandler> BuildSelectionKit(engine::World& world, engine::SceneObject& room);

// The help card on `canvas` that explains the kit, shown with its shelf while
// no room activity is on.
void BuildSelectionHelpCard(engine::World& world, engine::SceneObject& canvas,
                            XRObjectHandler& kitByMode);

}  // namespace vellumbra::scenes
