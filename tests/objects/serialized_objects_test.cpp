// Synchronised sets and single objects: the stream relative to the room's
// reference object, applied at once, physics on the controlling peer only, the
// reset, and the updates that are refused.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "objects/objects_room.hpp"

namespace vellumbra {
namespace {

using engine::Quaternion;
using engine::Vector3;
using testing::ObjectsRoom;

// Plays a set of pickable pieces on two simulated devices in one room and compares what the
// controlling peer streams with what the other peer shows. BuildSet makes the same tree on each
// device under one scene id, and the fixture's Build joins both peers and builds both sets. The
// replication tests then change one side and run the room until the other follows. The stream's
// layout and its refusals are checked without the network, by handing a writer or reader straight
// to the component.
constexpr std::uint32_t SET_SCENE_ID = 901;

// One device's copy of the set. Handlers follow creation order, so Handlers[i] belongs to "Piece
// i" on either device.
struct Set {
    engine::Handle<Serialized3DObjects> Component;
    engine::Handle<engine::SceneObject> Pieces;
    std::vector<engine::Handle<PickedObjectHandler>> Handlers;
};

// A set of `count` pickable pieces with bodies, standing on a kinematic
// shelf of its own so that simulated pieces rest where they are.
Set BuildSet(engine::Device& device, int count) {
    engine::World& world = device.GetWorld();
    engine::SceneObject& reference = ObjectsRoom::Reference(device);
    // Built inactive, as a scene is: the creation hooks run once the fields are set.
    auto object = world.CreateObject("Set", &reference);
    object->SetActive(false);
    object->SetLocalPosition({0.0f, 2.0f, 1.0f});
    object->AddComponent<net::NetworkedObject>()->SceneId = SET_SCENE_ID;
    auto pieces = world.CreateObject("Pieces", object.Get());
    // The shelf hangs on the set and not on Pieces, whose children are what the stream counts: in
    // there it would add a pose of its own.
    auto floor = world.CreateObject("Set Floor", object.Get());
    floor->AddComponent<engine::BoxCollider>(Vector3(2.0f, 0.02f, 2.0f));
    Set set;
    set.Pieces = pieces;
    for (int i = 0; i < count; ++i) {
        auto piece = world.CreateObject("Piece " + std::to_string(i), pieces.Get());
        piece->SetTag("pickable");
        // The shelf is 0.02 high, so its top is at 0.01; a cube of 0.05 centred at 0.035 has its
        // underside there too and starts at rest. Spacing of 0.1 leaves gaps of 0.05 between
        // cubes.
        piece->SetLocalPosition({0.1f * static_cast<float>(i), 0.035f, 0.0f});
        piece->SetLocalScale(Vector3(0.05f));
        piece->AddComponent<engine::BoxCollider>();
        piece->AddComponent<engine::PhysicsBody>();
        set.Handlers.push_back(piece->AddComponent<PickedObjectHandler>());
    }
    auto component = object->AddComponent<Serialized3DObjects>();
    component->_serializedObjectParent = pieces;
    set.Component = component;
    object->SetActive(true);
    return set;
}

class SetTwoPeers : public ::testing::Test {
protected:
    ObjectsRoom room;
    engine::Device* a = nullptr;
    engine::Device* b = nullptr;
    Set onA, onB;

    // Has to run first in each test, as the device pointers are null until then. A enters first,
    // and the tests rely on it being the master that controls the unowned set.
    void Build(int pieces) {
        a = &room.Add("A");
        b = &room.Add("B");
        room.Enter(*a, "Ann_000");
        room.Enter(*b, "Bob_000");
        onA = BuildSet(*a, pieces);
        onB = BuildSet(*b, pieces);
        room.Run(3);
    }
    // Gives a position relative to the device's own reference object, since world positions of two
    // devices can't be compared once their references differ.
    static Vector3 InRoom(engine::Device& device, const engine::SceneObject& object) {
        return ObjectsRoom::Reference(device).InverseTransformPoint(object.Position());
    }
};

// The set's own position and rotation come first and each piece adds two more values: no piece
// gives 2, one gives 4, two give 6.
TEST_F(SetTwoPeers, SetWithNoPiecesStreamsOnlyItsOwnPose) {
    Build(0);
    net::ValueArray values;
    net::StreamWriter writer(values);
    onA.Component->OnWriteStream(writer);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_NE(values[0].AsVector(), nullptr);
    EXPECT_NE(values[1].AsRotation(), nullptr);
}

TEST_F(SetTwoPeers, ReceiversShowEachPoseAtOnceAndHoldStillBetweenUpdates) {
    Build(2);
    ASSERT_TRUE(onA.Component->HasLocalControl()) << "A, the master, controls the unowned set";
    EXPECT_FALSE(onB.Component->HasLocalControl());
    EXPECT_FALSE(onA.Handlers[0]->Body()->IsKinematic());
    EXPECT_TRUE(onB.Handlers[0]->Body()->IsKinematic());

    // Made kinematic first, since a simulated piece would fall from 0.5 towards the shelf and the
    // streamed position would no longer be the one compared below.
    onA.Handlers[1]->SetKinematic(true);
    const Vector3 moved(0.3f, 0.5f, 0.2f);
    onA.Handlers[1]->Object().SetLocalPosition(moved);
    engine::SceneObject& pieceOnB = onB.Handlers[1]->Object();
    const Vector3 before = pieceOnB.LocalPosition();
    // Stops at the first change seen on B, so a receiver that glided there would be caught part of
    // the way.
    ASSERT_TRUE(room.RunUntil([&] { return pieceOnB.LocalPosition() != before; }));
    EXPECT_LT(glm::distance(pieceOnB.LocalPosition(), moved), 1e-5f)
        << "the whole way in one update";
}

TEST_F(SetTwoPeers, PhysicsMovesToTheNewControllerOnItsNextFrame) {
    Build(2);
    ASSERT_TRUE(onB.Component->Object().GetComponent<net::NetworkedObject>()->RequestOwnership());
    ASSERT_TRUE(room.RunUntil([&] { return onB.Component->HasLocalControl(); }));
    EXPECT_FALSE(onB.Handlers[0]->Body()->IsKinematic());
    ASSERT_TRUE(room.RunUntil([&] { return !onA.Component->HasLocalControl(); }));
    EXPECT_TRUE(onA.Handlers[0]->Body()->IsKinematic());
    EXPECT_TRUE(onA.Handlers[1]->Body()->IsKinematic());
}

TEST_F(SetTwoPeers, ScaledAndMovedReferenceSeesThePiecesWhereTheOthersDoRelativeToTheRoom) {
    Build(1);
    engine::SceneObject& referenceB = ObjectsRoom::Reference(*b);
    referenceB.SetPositionAndRotation({5.0f, 1.0f, -2.0f}, engine::math::Euler(0.0f, 70.0f, 0.0f));
    referenceB.SetLocalScale(Vector3(2.0f));
    onA.Handlers[0]->SetKinematic(true);
    onA.Handlers[0]->Object().SetPosition({0.4f, 1.2f, 0.3f});
    ASSERT_TRUE(room.RunUntil([&] {
        return glm::distance(InRoom(*b, onB.Handlers[0]->Object()),
                             InRoom(*a, onA.Handlers[0]->Object())) < 1e-4f;
    }));
    // B's reference turn is taken off on the left, while A's world rotation is used as it stands.
    // That holds only as long as A's own reference is not turned.
    EXPECT_TRUE(engine::math::SameRotation(
        engine::math::Inverse(referenceB.Rotation()) * onB.Handlers[0]->Object().Rotation(),
        onA.Handlers[0]->Object().Rotation(), 1e-2f));
}

TEST_F(SetTwoPeers, ResetPutsEveryPieceBackIncludingOneThatIsHeld) {
    Build(2);
    ObjectsRoom::ToggleObjectsMode(*a);
    room.Run(2);
    auto picker = ObjectsRoom::LocalPicker(*a);
    ObjectsRoom::MovePickerTo(*a, onA.Handlers[0]->Object().Position());
    room.Run(3);
    ASSERT_TRUE(picker->_currentPicked);
    engine::SceneObject& piece = *picker->_currentPicked;
    // The index has to be read before the pick-up, which moves the piece under the picker's parent
    // and so out of the order that StartPositions follows.
    const std::size_t index = piece.SiblingIndex();
    picker->ActivatePicker();
    ASSERT_TRUE(picker->_isObjectPicked);
    ASSERT_EQ(piece.Parent(), picker->Object().Parent());
    onA.Handlers[1 - index]->Object().Translate({0.2f, 0.0f, 0.0f});

    // No frame runs between the reset and the checks, so the positions can be compared exactly,
    // before physics touches them.
    onA.Component->ResetObjectTransforms();
    EXPECT_EQ(piece.Parent(), onA.Pieces.Get());
    EXPECT_EQ(piece.LocalPosition(), onA.Component->StartPositions()[index]);
    EXPECT_EQ(onA.Handlers[1]->Object().LocalPosition(), onA.Component->StartPositions()[1]);
}

// Activation measures the children at once and finds one. The piece added afterwards is found when
// the room next runs, which measures positions and count again and warns of the difference.
TEST(SetTest, PieceParentThatChangedBeforeFirstActivationIsMeasuredAgain) {
    ObjectsRoom room;
    engine::Device& a = room.Add("A");
    room.Enter(a, "Ann_000");
    engine::World& world = a.GetWorld();
    auto object = world.CreateObject("Set", &ObjectsRoom::Reference(a));
    object->SetActive(false);
    auto pieces = world.CreateObject("Pieces", object.Get());
    world.CreateObject("Piece 0", pieces.Get());
    object->AddComponent<net::NetworkedObject>()->SceneId = SET_SCENE_ID;
    auto set = object->AddComponent<Serialized3DObjects>();
    set->_serializedObjectParent = pieces;
    object->SetActive(true);
    ASSERT_EQ(set->Pieces().size(), 1u);
    world.CreateObject("Piece 1", pieces.Get());
    engine::LogCapture capture(a.GetLog());
    room.Run(1);
    EXPECT_EQ(set->Pieces().size(), 2u);
    EXPECT_EQ(set->StartPositions().size(), 2u);
    EXPECT_TRUE(
        capture.Contains("Set \"Set\" had 1 pieces when created and has 2 now; it streams 2"));
    net::ValueArray values;
    net::StreamWriter writer(values);
    set->OnWriteStream(writer);
    EXPECT_EQ(values.size(), 6u);
}

// Updates a receiver refuses, for a set of one piece and for a single block:
// dropped whole, or the bad pose skipped, always with a warning.
TEST_F(SetTwoPeers, BadUpdatesAreRefusedWithAWarningAndChangeNothingElse) {
    Build(1);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Vector3 p(0.1f, 0.2f, 0.3f);
    const Quaternion q = engine::math::Euler(0.0f, 40.0f, 0.0f);
    struct Case {
        const char* Name;
        net::ValueArray Values;
        bool SetMoves;  // the set's own pose is good and applied
        const char* Warning;
    };
    // With one piece the good layout is p, q, p, q: pose 0 is the set, pose 1 the piece. A wrong
    // count or kind drops the update before even the set's good pose is applied; a bad number
    // costs only its own pose.
    const Case cases[] = {
        {"too short",
         {p, q, p},
         false,
         "received 3 values where it streams 4; the update is dropped"},
        {"too long",
         {p, q, p, q, p},
         false,
         "received 5 values where it streams 4; the update is dropped"},
        {"string for a vector",
         {p, q, std::string("up"), q},
         false,
         "received a value of the wrong kind at pose 1; the update is dropped"},
        {"NaN position",
         {p, q, Vector3(nan, 0.0f, 0.0f), q},
         true,
         "received a pose that is not finite or has no rotation for \"Piece 0\"; that pose is "
         "skipped"},
        {"infinite position",
         {p, q, Vector3(0.0f, inf, 0.0f), q},
         true,
         "received a pose that is not finite or has no rotation for \"Piece 0\"; that pose is "
         "skipped"},
        {"zero rotation",
         {p, q, p, Quaternion(0.0f, 0.0f, 0.0f, 0.0f)},
         true,
         "received a pose that is not finite or has no rotation for \"Piece 0\"; that pose is "
         "skipped"},
    };
    engine::SceneObject& setObject = onB.Component->Object();
    engine::SceneObject& piece = onB.Handlers[0]->Object();
    for (const Case& c : cases) {
        const Vector3 setBefore(9.0f, 9.0f, 9.0f);
        // Far from p, so that an applied pose is sure to show, and put back for each case. The
        // piece is compared in local space, which the set's own move leaves alone.
        setObject.SetPosition(setBefore);
        const Vector3 pieceBefore = piece.LocalPosition();
        // A new capture for each case: the last three expect the same text, so a shared log would
        // let one pass on another's warning.
        engine::LogCapture capture(b->GetLog());
        net::StreamReader reader(c.Values, 1);
        onB.Component->OnReadStream(reader);
        EXPECT_EQ(piece.LocalPosition(), pieceBefore) << c.Name;
        EXPECT_EQ(setObject.Position() != setBefore, c.SetMoves) << c.Name;
        EXPECT_TRUE(
            capture.ContainsAt(engine::LogLevel::Warning, std::string("Set \"Set\" ") + c.Warning))
            << c.Name;
    }

    // A single object's stream with an int in place of its position.
    engine::SceneObject& block = ObjectsRoom::Block(*b, 1)->Object();
    const Vector3 blockBefore = block.Position();
    engine::LogCapture capture(b->GetLog());
    // Two values, a position's place and a rotation, so that only the kind of the first one is
    // wrong.
    const net::ValueArray withInt{std::int32_t{7}, q};
    net::StreamReader reader(withInt, 1);
    block.GetComponent<SerializedObject>()->OnReadStream(reader);
    EXPECT_EQ(block.Position(), blockBefore);
    EXPECT_TRUE(capture.ContainsAt(engine::LogLevel::Warning,
                                   "\"Block 1\" received a pose of the wrong kind; it is ignored"));
}

}  // namespace
}  // namespace vellumbra
