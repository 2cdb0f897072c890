#pragma once

#include <cstdint>

#include "platform/engine.hpp"

namespace vellumbra::scenes {

// The table games' scene content: the chess set under "chessboard" and the
// block tower under "jenga" (both always on the table), and the pickable
// "tablegames" mode holding their turn panels. docs/room_layout.md shows
// where they stand.

inline constexpr std::uint32_t CHESS_SCENE_ID = 411;
inline constexpr std::uint32_t TOWER_SCENE_ID = 412;

inline constexpr int CHESS_PIECE_COUNT = 32;
inline constexpr float CHESS_SQUARE = 0.05f;  // metres
inline constexpr float SET_BASE_THICKNESS = 0.02f;

inline constexpr int TOWER_LAYERS = 18;
inline constexpr int TOWER_BLOCK_COUNT = 3 * TOWER_LAYERS;
// A block's length, height and width in metres, lying along X.
inline const engine::Vector3 TOWER_BLOCK_SIZE(0.15f, 0.03f, 0.05f);
// Between neighbours of a layer, so that they do not start in contact.
inline constexpr float TOWER_LAYER_GAP = 0.001f;
inline constexpr float TOWER_BLOCK_MASS = 0.135f;  // kg, 600 kg per cubic metre
inline constexpr float TOWER_BLOCK_FRICTION = 0.6f;
// What the room's physics is set to once the tower is in it.
inline constexpr int TOWER_SUBSTEPS = 8;
inline constexpr int TOWER_SOLVER_ITERATIONS = 20;

// The start pose of tower block `index` (0 at the bottom, three per layer),
// in the tower's space (its base at y = 0).
engine::Vector3 TowerBlockPosition(int index);
engine::Quaternion TowerBlockRotation(int index);

// The two sets under the anchors of the "Room" container and the mode's
// panels under `mode`.
void BuildTableGames(engine::World& world, engine::SceneObject& room, engine::SceneObject& mode);

}  // namespace vellumbra::scenes
