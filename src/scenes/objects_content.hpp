#pragma once

#include <cstdint>
#include <string>

#include "objects/object_picker.hpp"
#include "objects/snap_volume.hpp"
#include "platform/engine.hpp"

namespace vellumbra::scenes {

// The shared objects' scene content: the "objects" mode's blocks and snap
// volumes, and the picker of the player template. docs/room_layout.md shows
// where they stand.

// Scene ids of the six shared blocks: FIRST_BLOCK_SCENE_ID + 0 ... + 5.
inline constexpr std::uint32_t FIRST_BLOCK_SCENE_ID = 401;
inline constexpr int BLOCK_COUNT = 6;
inline constexpr float BLOCK_SIZE = 0.05f;  // metres, a cube's edge
// The board's grid step and the shelf's.
inline constexpr float BOARD_STEP = 0.05f;
inline constexpr float SHELF_STEP = 0.06f;

// A shared pickable block: a scene networked object (any peer may take it
// over) with its pose stream, picked-object component (shared, highlight and
// outline), box collider and body, tagged "pickable".
engine::Handle<engine::SceneObject> BuildSharedBlock(engine::World& world,
                                                     engine::SceneObject* parent,
                                                     const std::string& name, std::uint32_t sceneId,
                                                     engine::Vector3 localPosition,
                                                     engine::Vector4 color);

// A snap volume: a box trigger of `size` (metres, unscaled) at `localPosition`.
engine::Handle<SnapVolume> BuildSnapVolume(engine::World& world, engine::SceneObject* parent,
                                           const std::string& name, engine::Vector3 localPosition,
                                           engine::Vector3 size, float gridSize, GridType type,
                                           std::int32_t planeOffset);

// The "objects" mode's content under its mode object: six blocks, the
// `plane` board on the table and the `volume` shelf on the floor.
void BuildObjectsModeContent(engine::World& world, engine::SceneObject& mode);

// The "Room" container, the first child of the reference object: floor,
// table, "chessboard", the parent of run-time single objects (index 3) and
// "jenga".
engine::Handle<engine::SceneObject> BuildRoomContainer(engine::World& world,
                                                       engine::SceneObject& reference);

// A development scene for trying grids out: two testbeds (a `plane` board and
// a `volume` box), each with a block beside it that the P key glides onto its
// grid, in view of a camera. Not part of the room.
void BuildSnapTestbedScene(engine::World& world);

// The picker of a player object: a hidden holder with the picker volume in it,
// and the panel with PICK and AIM; wires a PlayerPickerHandler on `player`.
engine::Handle<PlayerPickerHandler> BuildPlayerPicker(engine::World& world,
                                                      engine::SceneObject& player);

}  // namespace vellumbra::scenes
