// The table games in the room scene.
//
//   Room
//     chessboard               Chess Set (networked 411): board slab and
//                              squares, Serialized3DObjects, ChessGameHandler
//       Chess Pieces           32 pieces, each pickable with a collider and body
//     jenga                    Tower Set (networked 412): base plate,
//                              Serialized3DObjects, JengaGameHandler
//       Tower Blocks           54 blocks in 18 crossed layers of three
//   Room Modes
//     Table Games              the two turn panels: label, CLAIM TURN, RESET

#include "scenes/table_games_content.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "modes/serialized_game_handler.hpp"
#include "objects/object_picker.hpp"
#include "objects/picked_object_handler.hpp"
#include "objects/serialized_objects.hpp"
#include "platform/room.hpp"
#include "scenes/ui_builder.hpp"

namespace vellumbra::scenes {

namespace {

using engine::Handle;
using engine::Quaternion;
using engine::SceneObject;
using engine::Vector2;
using engine::Vector3;
using engine::Vector4;
using engine::World;

const Vector4 LIGHT_SQUARE(0.93f, 0.87f, 0.74f, 1.0f);
const Vector4 DARK_SQUARE(0.42f, 0.27f, 0.17f, 1.0f);
const Vector4 WHITE_PIECE(0.96f, 0.94f, 0.88f, 1.0f);
const Vector4 BLACK_PIECE(0.12f, 0.11f, 0.12f, 1.0f);
const Vector4 WOOD(0.86f, 0.7f, 0.48f, 1.0f);

struct PieceKind {
    const char* Name;
    const char* Mesh;
    Vector3 Size;  // metres: footprint and height
};
// Pawn, rook, knight, bishop, queen, king: told apart by shape and height.
constexpr std::array<PieceKind, 6> KINDS{{
    {"Pawn", "pawn", {0.026f, 0.034f, 0.026f}},
    {"Rook", "rook", {0.03f, 0.045f, 0.03f}},
    {"Knight", "knight", {0.03f, 0.05f, 0.03f}},
    {"Bishop", "bishop", {0.028f, 0.055f, 0.028f}},
    {"Queen", "queen", {0.032f, 0.065f, 0.032f}},
    {"King", "king", {0.034f, 0.075f, 0.034f}},
}};
// The back rank, file a to h, as kinds.
constexpr std::array<int, 8> BACK_RANK{1, 2, 3, 4, 5, 3, 2, 1};

// A set: a scene networked object any peer may take over, streaming its
// pieces, with the turn handler; returns the piece parent.
template <class Game>
Handle<SceneObject> BuildSet(World& world, SceneObject& anchor, const std::string& name,
                             std::uint32_t sceneId, Handle<Game>& game) {
    Handle<SceneObject> set = world.CreateObject(name, &anchor);
    set->AddComponent<net::NetworkedObject>()->SceneId = sceneId;
    Handle<SceneObject> pieces = world.CreateObject(name + " Pieces", set.Get());
    set->AddComponent<Serialized3DObjects>()->_serializedObjectParent = pieces;
    game = set->AddComponent<Game>();
    return pieces;
}

// A piece of a set: pickable by the set's controller only (not shared), with
// a collider and a body that sleeps at rest (a resting piece simulated every
// step jitters by a hair, and each jitter redraws the room).
void MakePiece(SceneObject& piece, float mass, float friction) {
    piece.SetTag(ObjectPicker::PICKABLE_TAG);
    auto handler = piece.AddComponent<PickedObjectHandler>();
    handler->IsShared = false;
    handler->ShowHighlight = true;
    handler->ShowOutline = false;
    piece.AddComponent<engine::BoxCollider>()->Friction = friction;
    auto body = piece.AddComponent<engine::PhysicsBody>();
    body->SetMass(mass);
    body->SetCanSleep(true);
}

// The turn panel of one game: its label with CLAIM TURN and RESET below it,
// in the same place (only one shows at a time).
void BuildTurnPanel(World& world, SceneObject& mode, const std::string& game, float y,
                    TableGameHandler& handler, Handle<engine::Button>& reset) {
    // Down the left edge below LEAVE and HAND (with HAND's options open),
    // one game under the other, clear of the roster in the middle.
    handler._currentPlayerText = CreateLabel(world, game + " Turn Label", &mode, {20, y + 60},
                                             {230, 70}, TableGameHandler::TurnText(""), 22.0f);
    handler._claimTurnButton =
        CreateButton(world, game + " Claim Turn Button", &mode, {20, y}, {160, 50}, "CLAIM TURN");
    reset = CreateButton(world, game + " Reset Button", &mode, {20, y}, {160, 50}, "RESET");
    PinTo(handler._currentPlayerText->Object(), engine::Anchor::UPPER_LEFT);
    PinTo(handler._claimTurnButton->Object(), engine::Anchor::UPPER_LEFT);
    PinTo(reset->Object(), engine::Anchor::UPPER_LEFT);
}

void BuildChess(World& world, SceneObject& anchor, SceneObject& mode) {
    Handle<ChessGameHandler> game;
    Handle<SceneObject> pieces = BuildSet(world, anchor, "Chess Set", CHESS_SCENE_ID, game);
    SceneObject& set = *pieces->Parent();
    // The board: a slab from the table top to the anchor, 8 x 8 squares on it.
    const float side = 8 * CHESS_SQUARE;
    set.AddComponent<engine::BoxCollider>(Vector3(side, SET_BASE_THICKNESS, side),
                                          Vector3(0.0f, -SET_BASE_THICKNESS * 0.5f, 0.0f));
    CreatePart(world, "Chess Board", &set, {0.0f, -SET_BASE_THICKNESS * 0.5f, 0.0f},
               {side + 0.02f, SET_BASE_THICKNESS * 0.98f, side + 0.02f}, "cube", DARK_SQUARE);
    for (int file = 0; file < 8; ++file) {
        for (int rank = 0; rank < 8; ++rank) {
            const bool dark = (file + rank) % 2 == 0;
            CreatePart(world,
                       "Square " + std::string(1, static_cast<char>('a' + file)) +
                           std::to_string(rank + 1),
                       &set, {CHESS_SQUARE * (file - 3.5f), 0.0005f, CHESS_SQUARE * (rank - 3.5f)},
                       {CHESS_SQUARE, 0.001f, CHESS_SQUARE}, "cube",
                       dark ? DARK_SQUARE : LIGHT_SQUARE);
        }
    }
    // White on ranks 1 and 2 (the players' side, -Z), black on 7 and 8.
    for (int colour = 0; colour < 2; ++colour) {
        const bool white = colour == 0;
        for (int file = 0; file < 8; ++file) {
            for (int row = 0; row < 2; ++row) {
                const PieceKind& kind = KINDS[row == 0 ? BACK_RANK[file] : 0];
                const int rank = white ? row : 7 - row;
                const std::string name = std::string(white ? "White " : "Black ") + kind.Name +
                                         " " + static_cast<char>('a' + file);
                Handle<SceneObject> piece =
                    CreatePart(world, name, pieces.Get(),
                               {CHESS_SQUARE * (file - 3.5f), kind.Size.y * 0.5f,
                                CHESS_SQUARE * (rank - 3.5f)},
                               kind.Size, kind.Mesh, white ? WHITE_PIECE : BLACK_PIECE);
                if (!white) {
                    // Black faces white: the knight's head turns to the other side.
                    piece->SetLocalRotation(
                        engine::math::AngleAxis(180.0f, Vector3(0.0f, 1.0f, 0.0f)));
                }
                MakePiece(*piece, 0.02f, 0.5f);
            }
        }
    }
    BuildTurnPanel(world, mode, "Chess", 380.0f, *game, game->_resetBoardButton);
}

void BuildTower(World& world, SceneObject& anchor, SceneObject& mode) {
    Handle<JengaGameHandler> game;
    Handle<SceneObject> blocks = BuildSet(world, anchor, "Tower Set", TOWER_SCENE_ID, game);
    SceneObject& set = *blocks->Parent();
    const Vector3 base(0.22f, SET_BASE_THICKNESS, 0.22f);
    set.AddComponent<engine::BoxCollider>(base, Vector3(0.0f, -SET_BASE_THICKNESS * 0.5f, 0.0f))
        ->Friction = TOWER_BLOCK_FRICTION;
    CreatePart(world, "Tower Base", &set, {0.0f, -SET_BASE_THICKNESS * 0.5f, 0.0f}, base, "cube",
               DARK_SQUARE);
    for (int i = 0; i < TOWER_BLOCK_COUNT; ++i) {
        Handle<SceneObject> block =
            CreatePart(world, "Tower Block " + std::to_string(i + 1), blocks.Get(),
                       TowerBlockPosition(i), TOWER_BLOCK_SIZE, "cube", WOOD);
        block->SetLocalRotation(TowerBlockRotation(i));
        MakePiece(*block, TOWER_BLOCK_MASS, TOWER_BLOCK_FRICTION);
    }
    BuildTurnPanel(world, mode, "Tower", 240.0f, *game, game->_resetTowerButton);
    // 3 cm blocks stack still only with finer steps and more solver passes.
    engine::PhysicsWorld& physics = world.GetDevice().Service<engine::PhysicsWorld>();
    physics.SetSubsteps(std::max(physics.Substeps(), TOWER_SUBSTEPS));
    physics.SetSolverIterations(std::max(physics.SolverIterations(), TOWER_SOLVER_ITERATIONS));
}

}  // namespace

Vector3 TowerBlockPosition(int index) {
    const int layer = index / 3;
    const float offset = (TOWER_BLOCK_SIZE.z + TOWER_LAYER_GAP) * static_cast<float>(index % 3 - 1);
    const float y = TOWER_BLOCK_SIZE.y * (static_cast<float>(layer) + 0.5f);
    // Even layers lie along X, side by side in Z; odd layers across them.
    return layer % 2 == 0 ? Vector3(0.0f, y, offset) : Vector3(offset, y, 0.0f);
}

Quaternion TowerBlockRotation(int index) {
    return (index / 3) % 2 == 0 ? engine::math::Identity()
                                : engine::math::AngleAxis(90.0f, Vector3(0.0f, 1.0f, 0.0f));
}

void BuildTableGames(World& world, SceneObject& room, SceneObject& mode) {
    SceneObject* chessboard = room.FindChild(ChessGameHandler::ANCHOR_NAME);
    SceneObject* jenga = room.FindChild(JengaGameHandler::ANCHOR_NAME);
    if (chessboard != nullptr) {
        BuildChess(world, *chessboard, mode);
    }
    if (jenga != nullptr) {
        BuildTower(world, *jenga, mode);
    }
}

}  // namespace vellumbra::scenes
