#pragma once

#include "platform/engine.hpp"

namespace vellumbra::scenes {

// The shared drawing's scene content: the coordinator with its materials, the
// drawable surfaces (a whiteboard at the room's edge, a pad on a stand beside
// the table) and the marker on the table, the drawing panel with its DRAW
// button, and each player's stroke handler.

// Builds the surfaces and the marker under `room` and the coordinator. The
// surfaces stay active from the scene's start on every device, so that every
// peer registers them in the same order.
void BuildDrawingRoom(engine::World& world, engine::SceneObject& room);

// The DRAW button and the panel it fades in and out (palette, colour holder,
// eraser switch, CLEAR, TRASH), on `canvas`, wired to the coordinator.
void BuildDrawingPanel(engine::World& world, engine::SceneObject& canvas);

// Adds the stroke handler with its line template to a player under
// construction (`player` is the template's root, with its networked object).
void AddPlayerDrawing(engine::SceneObject& player);

}  // namespace vellumbra::scenes
