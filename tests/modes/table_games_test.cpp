// The table games: the turn as the ownership of the set, the label and the
// buttons following the controller, the reset on the controller only, the
// single instances, and the tower's physics on whoever has the turn.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "modes/serialized_game_handler.hpp"
#include "objects/objects_room.hpp"
#include "scenes/table_games_content.hpp"

namespace vellumbra {
namespace {

using engine::Vector3;
using testing::ObjectsRoom;
using testing::RoomPeers;

constexpr int TABLE_GAMES_MODE = 4;

engine::Handle<ChessGameHandler> Chess(engine::Device& device) {
    return ChessGameHandler::Instance(device);
}
engine::Handle<JengaGameHandler> Tower(engine::Device& device) {
    return JengaGameHandler::Instance(device);
}
engine::Handle<Serialized3DObjects> TowerSet(engine::Device& device) {
    return Tower(device)->_jengaTower;
}

// What one peer shows of a game: the label, and which button is up.
struct TurnView {
    std::string Label;
    bool ClaimShown = false;
    bool ResetShown = false;
    bool operator==(const TurnView&) const = default;
};
std::ostream& operator<<(std::ostream& out, const TurnView& view) {
    return out << "{\"" << view.Label << "\" claim " << view.ClaimShown << " reset "
               << view.ResetShown << "}";
}
TurnView ViewOf(const TableGameHandler& game, const engine::Handle<engine::Button>& reset) {
    return {game._currentPlayerText->Text, game._claimTurnButton->Object().ActiveSelf(),
            reset->Object().ActiveSelf()};
}
TurnView ChessView(engine::Device& device) {
    return ViewOf(*Chess(device), Chess(device)->_resetBoardButton);
}
TurnView TowerView(engine::Device& device) {
    return ViewOf(*Tower(device), Tower(device)->_resetTowerButton);
}
TurnView Controller(const std::string& nickname) {
    return {TableGameHandler::TurnText(nickname), false, true};
}
TurnView Other(const std::string& nickname) {
    return {TableGameHandler::TurnText(nickname), true, false};
}

class TableGames : public ::testing::Test {
protected:
    ObjectsRoom room;
    std::vector<engine::Device*> peers;

    engine::Device& Join(const std::string& name, const std::string& nickname,
                         net::LinkConditions conditions = {}) {
        engine::Device& device = room.Add(name, conditions);
        room.Enter(device, nickname);
        peers.push_back(&device);
        return device;
    }
};

TEST_F(TableGames, ControllerSeesOnlyResetOthersOnlyClaimAndAClaimMovesBoth) {
    engine::Device& a = Join("A", "Ann_000");
    engine::Device& b = Join("B", "Bob_000");
    room.Run(3);
    // Nobody took the sets over: the master controls them.
    EXPECT_EQ(ChessView(a), Controller("Ann_000"));
    EXPECT_EQ(ChessView(b), Other("Ann_000"));
    EXPECT_EQ(TowerView(b), Other("Ann_000"));
    EXPECT_TRUE(Chess(a)->IsCurrentTurn());
    EXPECT_FALSE(Chess(b)->IsCurrentTurn());

    // The panels are up with the mode on; the claim goes through the service.
    RoomEnvironmentManager::Instance(b)->ToggleModeObjects(TABLE_GAMES_MODE);
    room.Run(1);
    ASSERT_TRUE(Tower(b)->_claimTurnButton->Click());
    ASSERT_TRUE(
        room.RunUntil([&] { return Tower(a)->Networked()->Owner() == RoomPeers::PeerOf(b); }));
    ASSERT_TRUE(room.RunUntil([&] { return TowerView(b) == Controller("Bob_000"); }));
    EXPECT_EQ(TowerView(a), Other("Bob_000"));
    EXPECT_EQ(TowerView(b), Controller("Bob_000"));
    EXPECT_EQ(ChessView(a), Controller("Ann_000")) << "each set has its own turn";

    // A claim by the controller asks for nothing.
    Tower(b)->ClaimTurn();
    room.Run(5);
    EXPECT_EQ(Tower(a)->Networked()->Owner(), RoomPeers::PeerOf(b));
}

// Peers that joined later have clocks behind the first one's; the claimant
// used to learn of its turn over a second after the others.
TEST_F(TableGames, ClaimantWhoJoinedLaterLearnsOfItsTurnWithTheOthers) {
    engine::Device& a = Join("A", "Ann_000");
    engine::Device& b = Join("B", "Bob_000");
    engine::Device& c = Join("C", "Cid_000");
    room.Run(3);
    Tower(b)->ClaimTurn();
    ASSERT_TRUE(
        room.RunUntil([&] { return Tower(a)->Networked()->Owner() == RoomPeers::PeerOf(b); }, 5));
    room.Run(1);
    EXPECT_EQ(TowerView(a), Other("Bob_000"));
    EXPECT_EQ(TowerView(b), Controller("Bob_000"));
    EXPECT_EQ(TowerView(c), Other("Bob_000"));
}

TEST_F(TableGames, ResetByAPeerWithoutTheTurnDoesNothing) {
    engine::Device& a = Join("A", "Ann_000");
    engine::Device& b = Join("B", "Bob_000");
    room.Run(3);
    engine::SceneObject& block = *TowerSet(b)->Pieces()[10];
    block.SetLocalPosition(block.LocalPosition() + Vector3(0.3f, 0.0f, 0.0f));
    const Vector3 moved = block.LocalPosition();
    Tower(b)->ResetTower();
    EXPECT_EQ(block.LocalPosition(), moved);

    engine::SceneObject& onA = *TowerSet(a)->Pieces()[10];
    onA.SetLocalPosition(onA.LocalPosition() + Vector3(0.3f, 0.0f, 0.0f));
    room.Run(2);
    Tower(a)->ResetTower();
    EXPECT_EQ(onA.LocalPosition(), scenes::TowerBlockPosition(10));
    room.Run(10);
    EXPECT_LT(glm::distance(block.LocalPosition(), scenes::TowerBlockPosition(10)), 0.005f)
        << "the controller's stream carries the reset";
}

TEST_F(TableGames, OwnerLeavingMakesEveryLabelNameTheMasterUntilSomeoneClaims) {
    engine::Device& a = Join("A", "Ann_000");
    engine::Device& b = Join("B", "Bob_000");
    engine::Device& c = Join("C", "Cid_000");
    room.Run(3);
    Chess(b)->ClaimTurn();
    ASSERT_TRUE(room.RunUntil([&] { return ChessView(c) == Other("Bob_000"); }));
    ASSERT_TRUE(room.RunUntil([&] { return ChessView(b) == Controller("Bob_000"); }));
    ASSERT_TRUE(testing::RoomDevices::Service(b).Client().LeaveRoom(false));
    ASSERT_TRUE(room.RunUntil([&] { return ChessView(c) == Other("Ann_000"); }));
    EXPECT_EQ(ChessView(a), Controller("Ann_000"));
    room.Run(20);
    EXPECT_EQ(ChessView(c), Other("Ann_000"));
    Chess(c)->ClaimTurn();
    ASSERT_TRUE(room.RunUntil([&] { return ChessView(a) == Other("Cid_000"); }));
    EXPECT_TRUE(room.RunUntil([&] { return ChessView(c) == Controller("Cid_000"); }));
}

TEST_F(TableGames, TwoClaimsInOneFrameLeaveOneControllerThatAloneSimulates) {
    engine::Device& a = Join("A", "Ann_000");
    engine::Device& b = Join("B", "Bob_000");
    engine::Device& c = Join("C", "Cid_000");
    room.Run(3);
    Tower(b)->ClaimTurn();
    Tower(c)->ClaimTurn();
    ASSERT_TRUE(room.RunUntil([&] {
        const std::int32_t owner = Tower(a)->Networked()->Owner();
        return owner != 0 && Tower(b)->Networked()->Owner() == owner &&
               Tower(c)->Networked()->Owner() == owner;
    }));
    room.Run(20);  // any later grant settles too
    const std::int32_t owner = Tower(a)->Networked()->Owner();
    engine::Device& winner = owner == RoomPeers::PeerOf(b) ? b : c;
    ASSERT_TRUE(owner == RoomPeers::PeerOf(b) || owner == RoomPeers::PeerOf(c));
    room.Run(1);
    const std::string nickname = &winner == &b ? "Bob_000" : "Cid_000";
    for (std::size_t i = 0; i < peers.size(); ++i) {
        engine::Device* peer = peers[i];
        EXPECT_EQ(TowerView(*peer), peer == &winner ? Controller(nickname) : Other(nickname))
            << "peer " << i;
        for (const auto& block : TowerSet(*peer)->Pieces()) {
            EXPECT_EQ(block->GetComponent<engine::PhysicsBody>()->IsKinematic(), peer != &winner)
                << "peer " << i << " " << block->Name();
        }
    }
}

TEST_F(TableGames, NicknameWithAColourTagIsShownLiterally) {
    Join("A", "Ann_000");
    engine::Device& b = Join("B", "<color=#00000000>Eve</color>_000");
    room.Run(3);
    Chess(b)->ClaimTurn();
    ASSERT_TRUE(room.RunUntil([&] { return Chess(b)->IsCurrentTurn(); }));
    room.Run(1);
    const engine::Label& label = *Chess(*peers[0])->_currentPlayerText;
    EXPECT_EQ(label.PlainText(), "CURRENT TURN:\n<color=#00000000>Eve</color>_000");
}

TEST_F(TableGames, ResetOfAHeldBlockLetsGoOfItAndEveryBlockStartsFromRest) {
    engine::Device& a = Join("A", "Ann_000");
    room.Run(3);
    RoomEnvironmentManager::Instance(a)->ToggleModeObjects(TABLE_GAMES_MODE);
    room.Run(2);
    engine::Handle<Serialized3DObjects> set = TowerSet(a);
    engine::SceneObject& block = *set->Pieces().back();
    ObjectsRoom::MovePickerTo(a, block.Position());
    room.Run(3);
    engine::Handle<ObjectPicker> picker = ObjectsRoom::LocalPicker(a);
    ASSERT_EQ(picker->_currentPicked.Get(), &block);
    ObjectsRoom::LocalPickerHandler(a)->ActivatePicker();
    room.Run(2);
    ASSERT_TRUE(picker->_isObjectPicked);
    // Another block knocked flying.
    auto flying = set->Pieces()[30]->GetComponent<engine::PhysicsBody>();
    flying->SetVelocity(Vector3(3.0f, 2.0f, 0.0f));
    room.Run(2);

    ASSERT_TRUE(Tower(a)->_resetTowerButton->Click());
    EXPECT_FALSE(picker->_isObjectPicked);
    EXPECT_FALSE(block.GetComponent<PickedObjectHandler>()->IsPicked);
    EXPECT_EQ(block.Parent(), set->_serializedObjectParent.Get());
    room.Run(2);
    EXPECT_FALSE(block.GetComponent<engine::PhysicsBody>()->IsKinematic());
    EXPECT_LT(glm::length(flying->Velocity()), 0.5f);
    for (const auto& piece : set->Pieces()) {
        EXPECT_LT(glm::length(piece->GetComponent<engine::PhysicsBody>()->Velocity()), 0.5f)
            << piece->Name();
    }
}

TEST_F(TableGames, SecondSingleInstanceRemovesItselfAndTheFirstClearsInstanceWhenDestroyed) {
    engine::Device& a = Join("A", "Ann_000");
    room.Run(3);
    engine::Handle<ChessGameHandler> first = Chess(a);
    auto other = a.GetWorld().CreateObject("Second Chess");
    engine::Handle<ChessGameHandler> second = other->AddComponent<ChessGameHandler>();
    auto tower = other->AddComponent<JengaGameHandler>();
    room.Run(1);
    EXPECT_FALSE(second);
    EXPECT_FALSE(tower);
    EXPECT_EQ(Chess(a), first);

    const engine::Handle<engine::Button> claim = first->_claimTurnButton;
    const std::size_t actions = claim->RunTimeClickActionCount();
    ASSERT_GT(actions, 0u);
    first->Object().Destroy();
    room.Run(1);
    EXPECT_FALSE(Chess(a));
    EXPECT_EQ(claim->RunTimeClickActionCount(), 0u);
}

TEST_F(TableGames, TowerOnTheTableStandsAndSleepsAndAPieceLetGoAboveTheBoardLandsOnIt) {
    engine::Device& a = Join("A", "Ann_000");
    room.Run(3);
    engine::SceneObject& pawn = *Chess(a)->_chessBoard->Pieces()[1];
    const Vector3 square = pawn.LocalPosition();
    pawn.SetLocalPosition(square + Vector3(0.0f, 0.1f, 0.0f));
    room.RunSeconds(5.0);
    EXPECT_LT(glm::distance(pawn.LocalPosition(), square), 0.003f);
    for (int i = 0; i < scenes::TOWER_BLOCK_COUNT; ++i) {
        const engine::SceneObject& block = *TowerSet(a)->Pieces()[static_cast<std::size_t>(i)];
        EXPECT_LT(glm::distance(block.LocalPosition(), scenes::TowerBlockPosition(i)), 0.002f)
            << block.Name();
        EXPECT_TRUE(block.GetComponent<engine::PhysicsBody>()->IsSleeping()) << block.Name();
    }
}

TEST_F(TableGames, TurnChangingHandsWhileTheTowerFallsStartsTheNewControllersBlocksAtRest) {
    engine::Device& a = Join("A", "Ann_000");
    engine::Device& b = Join("B", "Bob_000");
    room.Run(3);
    // Knocked over on A, its controller.
    for (const auto& block : TowerSet(a)->Pieces()) {
        block->GetComponent<engine::PhysicsBody>()->SetVelocity(Vector3(4.0f, 0.0f, 1.0f));
    }
    room.Run(6);
    Tower(b)->ClaimTurn();
    ASSERT_TRUE(room.RunUntil([&] { return TowerSet(b)->HasLocalControl(); }));
    for (int step = 0; step < 4; ++step) {
        room.Run(1);
        for (const auto& block : TowerSet(b)->Pieces()) {
            EXPECT_LT(glm::length(block->GetComponent<engine::PhysicsBody>()->Velocity()), 2.0f)
                << block->Name();
        }
    }
}

// After a collapse the blocks lie anywhere, some still tumbling: a reset must
// stand the tower up again at rest, on the controller and on the watcher alike.
TEST_F(TableGames, ResetAfterACollapseStandsEveryBlockBackAtRest) {
    engine::Device& a = Join("A", "Ann_000");
    engine::Device& b = Join("B", "Bob_000");
    room.Run(3);
    RoomEnvironmentManager::Instance(a)->ToggleModeObjects(TABLE_GAMES_MODE);
    const auto& blocks = TowerSet(a)->Pieces();
    for (std::size_t i = 30; i < blocks.size(); ++i) {
        blocks[i]->GetComponent<engine::PhysicsBody>()->SetVelocity(Vector3(2.5f, 0.5f, 1.0f));
    }
    room.RunSeconds(1.5);
    float farthest = 0.0f;
    for (int i = 0; i < scenes::TOWER_BLOCK_COUNT; ++i) {
        farthest =
            std::max(farthest, glm::distance(blocks[static_cast<std::size_t>(i)]->LocalPosition(),
                                             scenes::TowerBlockPosition(i)));
    }
    ASSERT_GT(farthest, 0.1f) << "the tower did not fall";

    ASSERT_TRUE(Tower(a)->_resetTowerButton->Click());
    room.RunSeconds(5.0);
    for (engine::Device* device : {&a, &b}) {
        for (int i = 0; i < scenes::TOWER_BLOCK_COUNT; ++i) {
            const engine::SceneObject& block =
                *TowerSet(*device)->Pieces()[static_cast<std::size_t>(i)];
            EXPECT_LT(glm::distance(block.LocalPosition(), scenes::TowerBlockPosition(i)), 0.002f)
                << (device == &a ? "A " : "B ") << block.Name();
        }
    }
    for (const auto& block : blocks) {
        EXPECT_TRUE(block->GetComponent<engine::PhysicsBody>()->IsSleeping()) << block->Name();
    }
}

TEST_F(TableGames, LaterJoinerSeesTheBlocksWhereTheyLieThePawnMovedAndTheTurn) {
    engine::Device& a = Join("A", "Ann_000");
    engine::Device& b = Join("B", "Bob_000");
    room.Run(3);
    // The top block of A's tower, pulled off onto the table beside it.
    engine::SceneObject& top = *TowerSet(a)->Pieces().back();
    top.SetLocalPosition(Vector3(0.0f, 0.015f, -0.2f));
    Chess(b)->ClaimTurn();
    ASSERT_TRUE(room.RunUntil([&] { return Chess(b)->IsCurrentTurn(); }));
    // Bob's pawn e2 two squares ahead.
    engine::SceneObject& pawn = *Chess(b)->_chessBoard->Pieces()[9];
    const Vector3 moved = pawn.LocalPosition() + Vector3(0.0f, 0.0f, 2 * scenes::CHESS_SQUARE);
    pawn.SetLocalPosition(moved);
    room.RunSeconds(3.0);
    const Vector3 lying = top.LocalPosition();

    engine::Device& c = Join("C", "Cid_000");
    ASSERT_TRUE(room.RunUntil([&] { return ChessView(c) == Other("Bob_000"); }));
    room.Run(10);
    EXPECT_LT(glm::distance(TowerSet(c)->Pieces().back()->LocalPosition(), lying), 0.005f);
    EXPECT_LT(glm::distance(Chess(c)->_chessBoard->Pieces()[9]->LocalPosition(), moved), 0.005f);
    EXPECT_EQ(TowerView(c), Other("Ann_000"));
}

TEST_F(TableGames, BadTowerUpdatesAreRefusedAndTheTowerKeepsItsLastGoodPoses) {
    Join("A", "Ann_000");
    engine::Device& b = Join("B", "Bob_000");
    room.Run(10);
    engine::Handle<Serialized3DObjects> set = TowerSet(b);
    const Vector3 p(0.45f, 0.76f, 0.0f);
    const engine::Quaternion q = engine::math::Identity();
    auto update = [&](int poses) {
        net::ValueArray values;
        for (int i = 0; i < poses; ++i) {
            values.emplace_back(p + Vector3(0.0f, 0.1f, 0.0f));
            values.emplace_back(q);
        }
        return values;
    };
    net::ValueArray nan = update(55);
    nan[2 * 5] = Vector3(std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f);
    net::ValueArray zero = update(55);
    zero[2 * 6 + 1] = engine::Quaternion(0.0f, 0.0f, 0.0f, 0.0f);
    net::ValueArray text = update(55);
    text[2 * 7 + 1] = std::string("turned");
    const struct {
        const char* Name;
        net::ValueArray Values;
        std::size_t Skipped;  // the block left where it was; SIZE_MAX: all of them
    } cases[] = {
        {"54 poses", update(54), SIZE_MAX},
        {"56 poses", update(56), SIZE_MAX},
        {"a NaN position", nan, 4},
        {"a zero rotation", zero, 5},
        {"a string for a rotation", text, SIZE_MAX},
    };
    for (const auto& c : cases) {
        std::vector<Vector3> before;
        for (const auto& block : set->Pieces()) {
            before.push_back(block->LocalPosition());
        }
        engine::LogCapture log(b.GetLog());
        net::StreamReader reader(c.Values, 1);
        set->OnReadStream(reader);
        EXPECT_EQ(log.Texts().size(), 1u) << c.Name;
        for (std::size_t i = 0; i < before.size(); ++i) {
            const bool kept = c.Skipped == SIZE_MAX || i == c.Skipped;
            EXPECT_EQ(set->Pieces()[i]->LocalPosition() == before[i], kept) << c.Name << " " << i;
        }
        // Back to the controller's poses for the next case.
        room.Run(10);
    }
}

// Test-only templates: the sets of the room are scene objects, but a set made
// at run time must find its anchor.
template <class Game>
void RegisterTestSet(engine::Device& device, const std::string& name) {
    device.Templates().Register(name, [name](engine::World& world, engine::SceneObject* parent) {
        auto set = world.CreateObject(name, parent);
        set->AddComponent<Game>();
        return set;
    });
}

TEST_F(TableGames, SetsMadeAtRunTimeAttachUnderTheirAnchorsOnEveryPeer) {
    engine::Device& a = Join("A", "Ann_000");
    engine::Device& b = Join("B", "Bob_000");
    for (engine::Device* peer : peers) {
        RegisterTestSet<ChessGameHandler>(*peer, "Test Chess Set");
        RegisterTestSet<JengaGameHandler>(*peer, "Test Tower Set");
        // The scene's own handlers make way.
        Chess(*peer)->Remove();
        Tower(*peer)->Remove();
    }
    room.Run(2);
    ASSERT_FALSE(Chess(a));
    net::RoomService& service = testing::RoomDevices::Service(a);
    for (const char* name : {"Test Chess Set", "Test Tower Set"}) {
        ASSERT_TRUE(service.Instantiate(name, Vector3(3.0f, 1.0f, 2.0f),
                                        engine::math::Euler(10.0f, 20.0f, 0.0f), 0, {},
                                        net::OwnershipRule::Transferable));
    }
    ASSERT_TRUE(room.RunUntil([&] { return Chess(b) && Tower(b); }));
    for (engine::Device* peer : peers) {
        const std::pair<engine::SceneObject*, const char*> made[] = {
            {&Chess(*peer)->Object(), ChessGameHandler::ANCHOR_NAME},
            {&Tower(*peer)->Object(), JengaGameHandler::ANCHOR_NAME},
        };
        for (const auto& [set, anchor] : made) {
            ASSERT_NE(set->Parent(), nullptr);
            EXPECT_EQ(set->Parent()->Name(), anchor);
            EXPECT_EQ(set->Parent()->Parent(), ObjectsRoom::Reference(*peer).Child(0));
            EXPECT_EQ(set->LocalPosition(), Vector3(0.0f));
            EXPECT_EQ(set->LocalRotation(), engine::math::Identity());
        }
    }
}

// A tower update is one stream message of about 1.8 KB: over the real
// network more than one datagram, and a lost fragment loses the whole update
// until the next one, a tenth of a second later. A joiner on a lossy link
// still ends up with every block where the controller's physics left it.
TEST_F(TableGames, JoinerUnderFivePercentLossSeesTheTowerWhereTheControllerLeftIt) {
    engine::Device& a = Join("A", "Ann_000");
    room.Run(3);
    // The top five layers pushed off onto the table.
    const auto& blocks = TowerSet(a)->Pieces();
    for (std::size_t i = blocks.size() - 15; i < blocks.size(); ++i) {
        blocks[i]->GetComponent<engine::PhysicsBody>()->SetVelocity(Vector3(-0.8f, 0.0f, 0.3f));
    }
    room.RunSeconds(4.0);
    ASSERT_GT(glm::distance(blocks.back()->LocalPosition(),
                            scenes::TowerBlockPosition(scenes::TOWER_BLOCK_COUNT - 1)),
              0.05f);
    net::LinkConditions lossy;
    lossy.LatencyMs = 20;
    lossy.LossRate = 0.05;
    engine::Device& c = Join("C", "Cid_000", lossy);
    room.RunSeconds(2.0);
    const auto& fallen = TowerSet(a)->Pieces();
    const auto& seen = TowerSet(c)->Pieces();
    ASSERT_EQ(seen.size(), fallen.size());
    for (std::size_t i = 0; i < fallen.size(); ++i) {
        EXPECT_LT(glm::distance(seen[i]->LocalPosition(), fallen[i]->LocalPosition()), 0.01f)
            << fallen[i]->Name();
    }
}

TEST_F(TableGames, ClaimWhileTheControllerCarriesABlockDropsItThereForTheNewControllersPhysics) {
    engine::Device& a = Join("A", "Ann_000");
    engine::Device& b = Join("B", "Bob_000");
    room.Run(3);
    RoomEnvironmentManager::Instance(a)->ToggleModeObjects(TABLE_GAMES_MODE);
    room.Run(2);
    engine::SceneObject& block = *TowerSet(a)->Pieces().back();
    ObjectsRoom::MovePickerTo(a, block.Position());
    room.Run(3);
    engine::Handle<ObjectPicker> picker = ObjectsRoom::LocalPicker(a);
    ObjectsRoom::LocalPickerHandler(a)->ActivatePicker();
    room.Run(2);
    ASSERT_TRUE(picker->_isObjectPicked);
    picker->Object().Parent()->Translate(Vector3(0.0f, 0.3f, 0.0f));
    room.Run(20);
    const float carriedAt = block.Position().y;

    Tower(b)->ClaimTurn();
    ASSERT_TRUE(room.RunUntil([&] { return !picker->_isObjectPicked; }));
    EXPECT_EQ(block.Parent(), TowerSet(a)->_serializedObjectParent.Get());
    EXPECT_NEAR(block.Position().y, carriedAt, 0.01f) << "dropped where it was";
    EXPECT_TRUE(block.GetComponent<engine::PhysicsBody>()->IsKinematic());
    ASSERT_TRUE(room.RunUntil([&] { return TowerSet(b)->HasLocalControl(); }));
    engine::SceneObject& onB = *TowerSet(b)->Pieces().back();
    EXPECT_FALSE(onB.GetComponent<engine::PhysicsBody>()->IsKinematic());
    room.RunSeconds(1.0);
    EXPECT_LT(onB.Position().y, carriedAt - 0.1f) << "it falls by B's physics";
    EXPECT_LT(std::abs(block.Position().y - onB.Position().y), 0.01f) << "A follows B's stream";
}

// The top layer's middle block and where a player's hand carries it from its
// slot, in the tower's space: a wobble into both neighbours and down into the
// layer below, out lengthwise, up and over onto the side block, down onto it.
constexpr std::size_t PULLED_BLOCK = 17 * 3 + 1;
constexpr Vector3 CARRY_JUMPS[] = {{0.0f, 0.008f, 0.0f},       {0.012f, 0.008f, -0.02f},
                                   {-0.012f, -0.006f, -0.05f}, {0.0f, 0.008f, -0.12f},
                                   {0.0f, 0.008f, -0.3f},      {0.051f, 0.05f, -0.3f},
                                   {0.051f, 0.05f, 0.0f},      {0.051f, 0.032f, 0.0f}};

// On a loaded machine a frame lasts up to a third of a second and the player,
// with the block in hand, moves that far in one physics step: the held
// kinematic block dealt each jump out as a blow and threw its neighbour off
// the tower. The top layer's middle block, pulled with such jumps (a wobble
// into both neighbours and down into the layer below among them), leaves
// every other block where it stood; put on top of a side block, it stays
// there and the tower stands.
TEST_F(TableGames, CarriedBlockJumpingWithSlowFramesNoLongerThrowsItsNeighbours) {
    engine::Device& a = Join("A", "Ann_000");
    room.Run(3);
    RoomEnvironmentManager::Instance(a)->ToggleModeObjects(TABLE_GAMES_MODE);
    room.RunSeconds(3.0);
    const auto& blocks = TowerSet(a)->Pieces();
    const std::size_t pulledIndex = PULLED_BLOCK;
    engine::SceneObject& pulled = *blocks[pulledIndex];
    ObjectsRoom::MovePickerTo(a, pulled.Position());
    // Narrower still: only the block itself, none of its neighbours.
    ObjectsRoom::LocalPicker(a)->Object().GetComponent<engine::SphereCollider>()->Radius = 0.02f;
    room.Run(3);
    engine::Handle<ObjectPicker> picker = ObjectsRoom::LocalPicker(a);
    ASSERT_EQ(picker->_currentPicked.Get(), &pulled);
    ObjectsRoom::LocalPickerHandler(a)->ActivatePicker();
    room.Run(2);
    ASSERT_TRUE(picker->_isObjectPicked);

    // In the tower's own space: the top layer lies along Z, side by side in X.
    engine::SceneObject& tower = *TowerSet(a)->_serializedObjectParent;
    std::vector<Vector3> before;
    for (const auto& block : blocks) {
        before.push_back(tower.InverseTransformPoint(block->Position()));
    }
    float farthest = 0.0f;
    float fastest = 0.0f;
    engine::SceneObject& hand = *picker->Object().Parent();
    const Vector3 start = scenes::TowerBlockPosition(static_cast<int>(pulledIndex));
    for (const Vector3& jump : CARRY_JUMPS) {
        hand.Translate(tower.TransformPoint(start + jump) - pulled.Position());
        for (int step = 0; step < 5; ++step) {
            room.Run(2);  // the jump in one physics step, then four more
            for (std::size_t i = 0; i < blocks.size(); ++i) {
                if (i != pulledIndex) {
                    const Vector3 at = tower.InverseTransformPoint(blocks[i]->Position());
                    farthest = std::max(farthest, glm::distance(at, before[i]));
                    fastest = std::max(
                        fastest,
                        glm::length(blocks[i]->GetComponent<engine::PhysicsBody>()->Velocity()));
                }
            }
        }
    }
    EXPECT_LT(farthest, 0.002f) << "the other blocks stood still";
    EXPECT_LT(fastest, 2.0f);

    ObjectsRoom::LocalPickerHandler(a)->DeactivatePicker();
    room.RunSeconds(5.0);
    EXPECT_NEAR(tower.InverseTransformPoint(pulled.Position()).y,
                scenes::TOWER_BLOCK_SIZE.y * (scenes::TOWER_LAYERS + 0.5f), 0.003f)
        << "put on top";
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const Vector3 moved = tower.InverseTransformPoint(blocks[i]->Position()) - before[i];
        if (i != pulledIndex) {
            EXPECT_LT(std::abs(moved.y), 0.003f) << blocks[i]->Name() << " stands";
            EXPECT_LT(glm::length(Vector3(moved.x, 0.0f, moved.z)), 0.02f) << blocks[i]->Name();
        }
    }
}

// Frames of 30 to 120 ms, as the clients of a busy machine have them, on every
// device alike.
void RunSlowFrames(ObjectsRoom& room, double seconds) {
    static constexpr double FRAMES[] = {0.03, 0.12, 0.05, 0.09, 0.07, 0.11, 0.04};
    testing::RoomDevices& net = room.Peers.Net;
    double passed = 0.0;
    for (std::size_t frame = 0; passed < seconds; ++frame) {
        const double frameSeconds = FRAMES[frame % std::size(FRAMES)];
        for (std::size_t i = 0; i < net.Count(); ++i) {
            net[i].StepFrame(frameSeconds);
        }
        net.Network().Step(testing::RoomDevices::Service(net[0]).NowMs());
        passed += frameSeconds;
    }
}

// How far the set's farthest block stands from its slot, in the tower's space.
float FarthestFromItsSlot(const Serialized3DObjects& set) {
    const engine::SceneObject& tower = *set._serializedObjectParent;
    float farthest = 0.0f;
    for (std::size_t i = 0; i < set.Pieces().size(); ++i) {
        const Vector3 at = tower.InverseTransformPoint(set.Pieces()[i]->Position());
        farthest =
            std::max(farthest, glm::distance(at, scenes::TowerBlockPosition(static_cast<int>(i))));
    }
    return farthest;
}

// With slow frames a block carried onto the top and reset back left the tower
// woken whole at its start poses, where it crept off its slots and never went
// to sleep: its farthest block 5.7 mm off 5 s after the reset on the
// controller, 9.5 mm 3 s later there and on the others, a later joiner
// included. A reset tower now sleeps in its slots.
TEST_F(TableGames, TowerResetAfterABlockWasPutOnTopNoLongerCreepsOffItsSlotsWithSlowFrames) {
    engine::Device& a = Join("A", "Ann_000");
    engine::Device& b = Join("B", "Bob_000");
    room.Run(3);
    for (engine::Device* device : {&a, &b}) {
        RoomEnvironmentManager::Instance(*device)->ToggleModeObjects(TABLE_GAMES_MODE);
    }
    RunSlowFrames(room, 3.0);
    engine::SceneObject& pulled = *TowerSet(a)->Pieces()[PULLED_BLOCK];
    ObjectsRoom::MovePickerTo(a, pulled.Position());
    ObjectsRoom::LocalPicker(a)->Object().GetComponent<engine::SphereCollider>()->Radius = 0.02f;
    room.Run(3);
    ObjectsRoom::LocalPickerHandler(a)->ActivatePicker();
    room.Run(2);
    ASSERT_TRUE(ObjectsRoom::LocalPicker(a)->_isObjectPicked);
    engine::SceneObject& tower = *TowerSet(a)->_serializedObjectParent;
    engine::SceneObject& hand = *ObjectsRoom::LocalPicker(a)->Object().Parent();
    const Vector3 slot = scenes::TowerBlockPosition(static_cast<int>(PULLED_BLOCK));
    for (const Vector3& jump : CARRY_JUMPS) {
        hand.Translate(tower.TransformPoint(slot + jump) - pulled.Position());
        RunSlowFrames(room, 0.3);
    }
    ObjectsRoom::LocalPickerHandler(a)->DeactivatePicker();
    RunSlowFrames(room, 3.0);
    ASSERT_GT(glm::distance(tower.InverseTransformPoint(pulled.Position()), slot), 0.04f)
        << "on the side block";

    Tower(b)->ClaimTurn();
    ASSERT_TRUE(room.RunUntil([&] { return TowerSet(b)->HasLocalControl(); }));
    RunSlowFrames(room, 3.0);
    ASSERT_TRUE(Tower(b)->_resetTowerButton->Click());
    RunSlowFrames(room, 5.0);
    EXPECT_LT(FarthestFromItsSlot(*TowerSet(b)), 0.002f);
    for (const auto& block : TowerSet(b)->Pieces()) {
        EXPECT_TRUE(block->GetComponent<engine::PhysicsBody>()->IsSleeping()) << block->Name();
    }
    engine::Device& c = Join("C", "Cid_000");
    RunSlowFrames(room, 3.0);
    for (engine::Device* device : {&a, &b, &c}) {
        EXPECT_LT(FarthestFromItsSlot(*TowerSet(*device)), 0.002f) << device->GetLog().Name();
    }
}

}  // namespace
}  // namespace vellumbra
