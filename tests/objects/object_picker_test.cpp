// The object picker: selection by its volume and by the centre ray, holding,
// releasing onto the board, the pickable mode switching it, and the races
// between peers that the room service settles.

#include <gtest/gtest.h>

#include <string>

#include "objects/objects_room.hpp"

namespace vellumbra {
namespace {

using engine::Vector3;
using testing::ObjectsRoom;
using testing::RoomPeers;

// Where the board's cell nearest to a point lies, as the block's search finds it.
Vector3 BoardCell(engine::Device& device, const Vector3& point) {
    auto board = ObjectsRoom::Volume(device, "plane");
    std::optional<Vector3> cell = FindClosestGridPoint(board->Grid(), point, {}, device.GetLog());
    // When the search finds no cell, the result is the origin, so a caller gets a point either way
    // and has to judge it by its distance.
    return cell.value_or(Vector3(0.0f));
}

// One peer with its player spawned and its objects mode on. The handler and picker handles are
// fetched only after Enter, because they belong to the player that entering the room brings. Two
// frames then let the mode switch take effect before a test starts.
class PickerFixture : public ::testing::Test {
protected:
    ObjectsRoom room;
    engine::Device* a = nullptr;
    engine::Handle<ObjectPicker> picker;
    engine::Handle<PlayerPickerHandler> handler;

    void SetUp() override {
        a = &room.Add("A");
        room.Enter(*a, "Ann_000");
        handler = ObjectsRoom::LocalPickerHandler(*a);
        picker = ObjectsRoom::LocalPicker(*a);
        ObjectsRoom::ToggleObjectsMode(*a);
        room.Run(2);
    }
    // Selects through the picker's volume: the picker is put where the block is, and three frames
    // let the overlap be noticed. Nothing here checks that the selection happened, so a test that
    // depends on it has to assert it.
    engine::Handle<PickedObjectHandler> SelectBlock(int index) {
        auto block = ObjectsRoom::Block(*a, index);
        ObjectsRoom::MovePickerTo(*a, block->Object().Position());
        room.Run(3);
        return block;
    }
    // Takes a handler method and runs two frames after it, so the caller sees the settled result.
    // Tests that look at the state right after the call use the handler directly instead.
    void Tap(void (PlayerPickerHandler::*action)()) {
        ((*handler).*action)();
        room.Run(2);
    }
    // Moves what the picker holds by moving its holder.
    void Carry(const Vector3& offset) {
        // A held block hangs under the same parent as the picker, so translating that parent moves
        // both by the same offset. Moving the picker alone would leave the block behind.
        picker->Object().Parent()->Translate(offset);
        room.Run(3);
    }
};

// Follows one block through select, press, carry and release. The release ends the hold but not
// the selection, because the block is still inside the picker's volume.
TEST_F(PickerFixture, PressHoldsTheSelectionWhichMovesWithThePlayerAndSecondArrivalsWait) {
    auto block = SelectBlock(1);
    ASSERT_EQ(picker->_currentPicked.Get(), &block->Object());
    EXPECT_TRUE(block->IsSelected);
    EXPECT_EQ(block->Object().GetComponent<engine::Renderer>()->SharedMaterial()->Color,
              block->_highlightColor);
    EXPECT_TRUE(block->Object().GetComponent<engine::Outline>()->IsEnabled());

    // Remembered before the press, because holding puts the block under another parent; the
    // release has to bring it back to this one.
    engine::SceneObject& modeObject = *block->Object().Parent();
    Tap(&PlayerPickerHandler::ActivatePicker);
    ASSERT_TRUE(picker->_isObjectPicked);
    EXPECT_TRUE(block->IsPicked);
    EXPECT_TRUE(block->Body()->IsKinematic());
    const Vector3 before = block->Object().Position();
    Carry({0.0f, 0.3f, 0.0f});
    // The carry raised the holder by 0.3, so the block has to be 0.3 above where it was, with only
    // rounding error allowed.
    EXPECT_LT(glm::distance(block->Object().Position(), before + Vector3(0.0f, 0.3f, 0.0f)), 1e-5f);

    // Block 2 brought into the volume while block 1 is held changes nothing.
    auto second = ObjectsRoom::Block(*a, 2);
    // Kinematic, so that gravity and contacts do not move block 2 away from the spot it is put in.
    second->SetKinematic(true);
    second->Object().SetPosition(picker->Object().Position());
    room.Run(3);
    EXPECT_EQ(picker->_currentPicked.Get(), &block->Object());
    EXPECT_FALSE(second->IsSelected);
    // Out of the way again: released inside it, block 1 would be pushed out
    // of the volume at once.
    second->Object().SetPosition(picker->Object().Position() + Vector3(0.0f, 0.0f, 0.5f));
    room.Run(2);

    Tap(&PlayerPickerHandler::DeactivatePicker);
    EXPECT_FALSE(picker->_isObjectPicked);
    EXPECT_EQ(block->Object().Parent(), &modeObject);
    EXPECT_FALSE(block->Body()->IsKinematic()) << "physics resumes on the controlling peer";
    EXPECT_EQ(picker->_currentPicked.Get(), &block->Object()) << "still selected after the release";
    EXPECT_TRUE(block->IsSelected);
}

TEST_F(PickerFixture, CarriedOntoTheBoardItGlidesOntoACellOnRelease) {
    auto block = SelectBlock(3);
    Tap(&PlayerPickerHandler::ActivatePicker);
    // A point 0.04 above the board's position and off its centre by 0.06 and 0.02.
    const Vector3 over =
        ObjectsRoom::Volume(*a, "plane")->Object().Position() + Vector3(0.06f, 0.04f, 0.02f);
    // Target minus current position is exactly the offset that brings the block to that point,
    // whatever place in the row it started from.
    Carry(over - block->Object().Position());
    ASSERT_TRUE(block->ShouldSnapObject);
    // Worked out before the release. Taken after the glide, the nearest cell would be found from
    // the resting place itself, and a block that came to rest on the wrong cell would still pass.
    const Vector3 cell = BoardCell(*a, block->ActualPosition);

    Tap(&PlayerPickerHandler::DeactivatePicker);
    // Tap has already run two frames, so the snap lasts longer than that; a second later it must
    // be over.
    EXPECT_TRUE(block->IsSnapping());
    room.RunSeconds(1.0);
    EXPECT_FALSE(block->IsSnapping());
    EXPECT_LT(glm::distance(block->ActualPosition, cell), 2e-3f) << "resting on its cell";
}

// A press in the middle of a snap has to win: the snap ends, the block goes to the hand, and no
// later step of the snap may pull it out again.
TEST_F(PickerFixture, TakingHoldOfASnappingObjectStopsTheSnap) {
    auto block = SelectBlock(3);
    Tap(&PlayerPickerHandler::ActivatePicker);
    Carry(ObjectsRoom::Volume(*a, "plane")->Object().Position() + Vector3(0.06f, 0.04f, 0.02f) -
          block->Object().Position());
    Tap(&PlayerPickerHandler::DeactivatePicker);
    room.Run(20);  // glide done, into the pause before the turns
    // Makes sure the snap is still under way after 20 frames; if it had ended by itself, the press
    // below would interrupt nothing.
    ASSERT_TRUE(block->IsSnapping());
    Tap(&PlayerPickerHandler::ActivatePicker);
    EXPECT_FALSE(block->IsSnapping());
    ASSERT_TRUE(picker->_isObjectPicked);
    // An undisturbed snap finishes within a second, as the test before this one shows, so any step
    // left running would have moved or reparented the block by now.
    room.RunSeconds(1.0);
    EXPECT_EQ(block->Object().Parent(), picker->Object().Parent()) << "still in the hand";
    // The interrupted snap must leave the pivot as a child of its block, or the two would move
    // apart when carried.
    EXPECT_EQ(block->Pivot()->Parent(), &block->Object());
}

TEST_F(PickerFixture, RayModeSelectsUnderTheCentreAndKeepsWhatItHolds) {
    engine::SceneObject& camera = engine::Camera::Main(*a)->Object();
    auto block = ObjectsRoom::Block(*a, 5);
    // Puts the camera 0.6 above and 0.8 in front of the target, a distance of exactly 1.0, and
    // turns it there so the centre ray meets the target. The position is set first because LookAt
    // works out the direction from it.
    auto look = [&](const Vector3& target) {
        camera.SetPosition(target + Vector3(0.0f, 0.6f, -0.8f));
        camera.LookAt(target);
        room.Run(3);
    };
    ObjectsRoom::MovePickerTo(*a, {0.0f, 10.0f, 0.0f});  // the volume selects nothing
    // Read while the block is unselected, since selection changes the material's colour; this is
    // the value that deselection has to restore.
    const engine::Vector4 baseColor =
        block->Object().GetComponent<engine::Renderer>()->SharedMaterial()->Color;
    picker->EnableRayMode();
    look(block->Object().Position());
    ASSERT_EQ(picker->_currentPicked.Get(), &block->Object());
    EXPECT_TRUE(block->IsSelected);

    // Looking at the table (where no set stands) clears a selection that is
    // not held.
    look({0.0f, 0.74f, 0.05f});
    EXPECT_FALSE(picker->_currentPicked);
    EXPECT_FALSE(block->IsSelected);
    EXPECT_EQ(block->Object().GetComponent<engine::Renderer>()->SharedMaterial()->Color, baseColor);

    // Looking into the sky changes nothing; a held one stays held anywhere.
    look(block->Object().Position());
    // The block was selected again by the look above; from here on it is held, so the table that
    // cleared the selection before must no longer do so.
    Tap(&PlayerPickerHandler::ActivatePicker);
    ASSERT_TRUE(picker->_isObjectPicked);
    look({0.5f, 0.74f, 0.3f});
    // A target straight above the camera turns the ray upwards, away from the table and the
    // blocks.
    camera.LookAt(camera.Position() + Vector3(0.0f, 1.0f, 0.0f));
    room.Run(3);
    EXPECT_EQ(picker->_currentPicked.Get(), &block->Object());
    EXPECT_TRUE(picker->_isObjectPicked);
    picker->DisableRayMode();
}

TEST_F(PickerFixture, SwitchingTheModeOffReleasesFirstThenHidesAndOnAgainShowsThePicker) {
    auto block = SelectBlock(2);
    engine::SceneObject& modeObject = *block->Object().Parent();
    Tap(&PlayerPickerHandler::ActivatePicker);
    ASSERT_TRUE(picker->_isObjectPicked);
    EXPECT_TRUE(handler->_pickerCanvas->ActiveSelf());

    // Switched off with the block still in the hand. The block hangs under the holder's side of
    // the hierarchy at this point, so it has to go back to its own parent before the holder is
    // deactivated, or it would vanish with it.
    ObjectsRoom::ToggleObjectsMode(*a);
    room.Run(2);
    EXPECT_FALSE(handler->_objectPickerHolder->ActiveSelf());
    EXPECT_FALSE(handler->_pickerCanvas->ActiveSelf());
    EXPECT_EQ(block->Object().Parent(), &modeObject) << "released, not hidden with the holder";
    EXPECT_FALSE(block->IsPicked);
    // Unlike a plain release, which keeps the selection, switching the mode off clears it as well.
    EXPECT_FALSE(picker->_currentPicked);

    ObjectsRoom::ToggleObjectsMode(*a);
    room.Run(2);
    EXPECT_TRUE(handler->_objectPickerHolder->ActiveSelf());
    EXPECT_TRUE(handler->_pickerCanvas->ActiveSelf());
    EXPECT_TRUE(picker->Object().ActiveSelf());
    EXPECT_FALSE(picker->Object().GetComponent<engine::Renderer>()->IsEnabled())
        << "the volume stays unseen";
}

TEST_F(PickerFixture, PickablesWithoutAComponentAndDestroyedSelectionsAreNeverUsed) {
    engine::World& world = a->GetWorld();
    auto stray = world.CreateObject("Stray", &ObjectsRoom::Reference(*a));
    stray->SetTag("pickable");
    stray->SetLocalScale(Vector3(0.05f));
    stray->AddComponent<engine::BoxCollider>();
    // Capturing starts before the stray enters the volume, so the warning given at the first
    // contact is not missed.
    engine::LogCapture capture(a->GetLog());
    stray->SetPosition(picker->Object().Position());
    room.Run(3);
    EXPECT_FALSE(picker->_currentPicked);
    EXPECT_TRUE(capture.ContainsAt(
        engine::LogLevel::Warning,
        "\"Stray\" is tagged \"pickable\" but has no picked-object component; it is "
        "ignored"));
    // A press with nothing selected; the only demand is that it passes without using a missing
    // object.
    Tap(&PlayerPickerHandler::ActivatePicker);

    auto block = SelectBlock(4);
    Tap(&PlayerPickerHandler::ActivatePicker);
    ASSERT_TRUE(picker->_isObjectPicked);
    // Destroyed while held, which is the hardest case: the selection, the remembered parent and
    // the hold flag all refer to it, and all three have to be cleared.
    block->Object().Destroy();
    room.Run(2);
    EXPECT_FALSE(picker->_currentPicked);
    EXPECT_FALSE(picker->_currentPickedParent);
    EXPECT_FALSE(picker->_isObjectPicked);
    // A release after the object is gone must not try to put it back under its old parent.
    Tap(&PlayerPickerHandler::DeactivatePicker);
}

// Does without the fixture, which turns the mode on only after the player exists. Entering and
// spawning are separate steps here, so the mode can be switched on between them and the new player
// has to pick up a state that was set before it was made.
TEST(PickerSpawnTest, PlayerMadeWhileTheObjectsModeIsOnHasItsPickerOn) {
    ObjectsRoom room;
    engine::Device& a = room.Add("A");
    ASSERT_TRUE(room.Peers.Enter(a, "Ann_000"));
    ObjectsRoom::ToggleObjectsMode(a);
    ASSERT_TRUE(room.Peers.Spawn(a));
    room.Run(3);
    auto handler = ObjectsRoom::LocalPickerHandler(a);
    EXPECT_TRUE(handler->_objectPickerHolder->ActiveSelf());
    EXPECT_TRUE(handler->_pickerCanvas->ActiveSelf());
    EXPECT_TRUE(handler->_objectPicker->Object().ActiveSelf());
}

// Goes through the keyboard rather than the handler's methods. Each key change gets one frame,
// which must be enough for the picker to react.
TEST_F(PickerFixture, ThePKeyPressesAndReleasesThePicker) {
    auto block = SelectBlock(6);
    ObjectsRoom::PressP(*a);
    room.Run(1);
    EXPECT_TRUE(picker->_isObjectPicked);
    ObjectsRoom::ReleaseP(*a);
    room.Run(1);
    EXPECT_FALSE(picker->_isObjectPicked);
    EXPECT_FALSE(block->IsPicked);
}

// Two or three peers in one room; A is the master and controls the unowned
// blocks at first.
class PickerPeers : public ::testing::Test {
protected:
    ObjectsRoom room;
    engine::Device* a = nullptr;
    engine::Device* b = nullptr;

    // A enters first and so becomes the master, which the tests rely on when they expect A to
    // control the blocks. The objects mode is switched on separately for each device.
    void SetUp() override {
        a = &room.Add("A");
        b = &room.Add("B");
        room.Enter(*a, "Ann_000");
        room.Enter(*b, "Bob_000");
        for (engine::Device* device : {a, b}) {
            ObjectsRoom::ToggleObjectsMode(*device);
        }
        room.Run(5);
    }
    // Runs no frames, unlike SelectBlock in the other fixture, so that both peers can be put in
    // place before the room moves on; the caller has to run them.
    void Select(engine::Device& device, int index) {
        auto block = ObjectsRoom::Block(device, index);
        ObjectsRoom::MovePickerTo(device, block->Object().Position());
    }
    // The owner as this device sees it. Two devices can disagree while a transfer is on its way,
    // which is why tests ask more than one.
    static std::int32_t OwnerOn(engine::Device& device, int index) {
        return ObjectsRoom::Block(device, index)
            ->Object()
            .GetComponent<net::NetworkedObject>()
            ->Owner();
    }
};

TEST_F(PickerPeers, TwoPeersPressingOnOneBlockInTheSameFrameEndWithOneHolder) {
    Select(*a, 1);
    Select(*b, 1);
    room.Run(3);
    ASSERT_TRUE(ObjectsRoom::LocalPicker(*a)->_currentPicked);
    ASSERT_TRUE(ObjectsRoom::LocalPicker(*b)->_currentPicked);
    // B asks for the block first in the frame; A, the master, already
    // controls it and holds at once; B's request then wins ownership.
    ObjectsRoom::PressP(*a);
    ObjectsRoom::PressP(*b);
    room.Run(1);
    ObjectsRoom::ReleaseP(*a);
    ObjectsRoom::ReleaseP(*b);
    // Gives the ownership messages time to reach both peers before the results are compared.
    room.RunSeconds(0.5);

    const std::int32_t owner = OwnerOn(*a, 1);
    EXPECT_EQ(OwnerOn(*b, 1), owner) << "one owner on every peer";
    int holders = 0;
    for (engine::Device* device : {a, b}) {
        holders += ObjectsRoom::LocalPicker(*device)->_isObjectPicked ? 1 : 0;
        auto block = ObjectsRoom::Block(*device, 1);
        // On both peers the block has to be back under its usual parent; a name other than this
        // would mean it was left hanging in somebody's hand.
        EXPECT_EQ(block->Object().Parent()->Name(), "Objects") << device->Profile().Name;
    }
    // Both keys are up by now, so no holder at all is fine too; two holders would mean that the
    // race was never settled.
    EXPECT_LE(holders, 1);
}

TEST_F(PickerPeers, APeerTakingOverFromOneThatCarriesLeavesTheCarrierEmptyHanded) {
    auto pickerA = ObjectsRoom::LocalPicker(*a);
    auto pickerB = ObjectsRoom::LocalPicker(*b);
    Select(*a, 2);
    room.Run(3);
    ObjectsRoom::LocalPickerHandler(*a)->ActivatePicker();
    room.Run(2);
    ASSERT_TRUE(pickerA->_isObjectPicked);
    pickerA->Object().Parent()->Translate({0.0f, 0.4f, 0.0f});  // lifted clear of the row

    // B reaches for the block in A's hands.
    auto onB = ObjectsRoom::Block(*b, 2);
    // Waits for the lift to reach B's copy. The table is at a height of about 0.74, so a block
    // lifted by 0.4 ends near 1.14, clearly past the 1.0 that is waited for, while one still in
    // the row stays below it.
    ASSERT_TRUE(room.RunUntil([&] { return onB->Object().Position().y > 1.0f; }));
    ObjectsRoom::MovePickerTo(*b, onB->Object().Position());
    room.Run(3);
    ASSERT_EQ(pickerB->_currentPicked.Get(), &onB->Object());
    engine::LogCapture capture(a->GetLog());
    ObjectsRoom::LocalPickerHandler(*b)->ActivatePicker();
    // B does not control the block, so its press only asks for ownership; the hold starts once the
    // transfer has come through.
    EXPECT_TRUE(pickerB->IsWaitingForOwnership());
    ASSERT_TRUE(room.RunUntil([&] { return pickerB->_isObjectPicked; }));
    // A learns of the loss from the transfer too, and gets two more frames to let go.
    room.Run(2);
    EXPECT_FALSE(pickerA->_isObjectPicked);
    EXPECT_FALSE(pickerA->_currentPicked);
    EXPECT_TRUE(capture.Contains("Deactivating Picker because not under my control"));
    auto onA = ObjectsRoom::Block(*a, 2);
    EXPECT_EQ(onA->Object().Parent()->Name(), "Objects");
    EXPECT_TRUE(onA->Body()->IsKinematic()) << "B's stream moves it on A now";
    EXPECT_EQ(OwnerOn(*a, 2), RoomPeers::PeerOf(*b));
}

TEST_F(PickerPeers, ReleaseOnAPeerThatDoesNotControlTheObjectNeverSnapsIt) {
    auto pickerB = ObjectsRoom::LocalPicker(*b);
    auto onB = ObjectsRoom::Block(*b, 6);
    Select(*b, 6);
    room.Run(3);
    ASSERT_EQ(pickerB->_currentPicked.Get(), &onB->Object());
    // Both fields are set by hand, so that the lack of control on B is what has to keep the
    // release from snapping.
    onB->ShouldSnapObject = true;  // as if a volume had marked it
    onB->SnapVolume = ObjectsRoom::Volume(*b, "plane")->Object().Self();
    const Vector3 before = onB->Object().Position();
    ObjectsRoom::LocalPickerHandler(*b)->DeactivatePicker();
    EXPECT_FALSE(onB->IsSnapping());
    EXPECT_TRUE(onB->Body()->IsKinematic()) << "A's stream moves it here";
    // Thirty frames are more than a glide takes, so a snap started by mistake would have carried
    // the block towards the board by now.
    room.Run(30);
    EXPECT_LT(glm::distance(onB->Object().Position(), before), 0.01f) << "nowhere near the board";
}

// The release overtakes the answer to the request. It cannot take the request back, so B still
// becomes the owner, but the late transfer must not start a hold that no key press is keeping up.
TEST_F(PickerPeers, ReleasingBeforeTheTransferArrivesStartsNoHold) {
    auto pickerB = ObjectsRoom::LocalPicker(*b);
    Select(*b, 4);
    room.Run(3);
    ObjectsRoom::LocalPickerHandler(*b)->ActivatePicker();
    ASSERT_TRUE(pickerB->IsWaitingForOwnership());
    ObjectsRoom::LocalPickerHandler(*b)->DeactivatePicker();
    EXPECT_FALSE(pickerB->IsWaitingForOwnership());
    room.RunSeconds(0.5);
    EXPECT_EQ(OwnerOn(*b, 4), RoomPeers::PeerOf(*b)) << "the transfer still happens";
    EXPECT_FALSE(pickerB->_isObjectPicked);
}

TEST_F(PickerPeers, OtherPlayersPickersStayOffAndANonSharedPieceIsOnlyItsControllersToHold) {
    // B's copy of A's player. Its holder is active like that of a local player, but the picker and
    // the canvas are off, so B's key must not make it select anything.
    auto annOnB = RoomPeers::PlayerOwnedBy(*b, RoomPeers::PeerOf(*a));
    auto other = annOnB->Object().GetComponent<PlayerPickerHandler>();
    EXPECT_TRUE(other->_objectPickerHolder->ActiveSelf());
    EXPECT_FALSE(other->_objectPicker->Object().ActiveSelf());
    EXPECT_FALSE(other->_pickerCanvas->ActiveSelf());
    ObjectsRoom::PressP(*b);
    room.Run(1);
    ObjectsRoom::ReleaseP(*b);
    room.Run(1);
    EXPECT_FALSE(other->_objectPicker->_currentPicked);

    // A piece of a set that A controls: B may select it but not hold it, and
    // releasing it never snaps it.
    for (engine::Device* device : {a, b}) {
        engine::World& world = device->GetWorld();
        auto set = world.CreateObject("Set", &ObjectsRoom::Reference(*device));
        // Kept inactive while it is put together, so that it becomes active only when its id, its
        // pieces and the link to their parent are all in place.
        set->SetActive(false);
        // The same id on both devices makes the two copies one networked object.
        set->AddComponent<net::NetworkedObject>()->SceneId = 950;
        auto pieces = world.CreateObject("Pieces", set.Get());
        auto piece = world.CreateObject("Piece", pieces.Get());
        piece->SetTag("pickable");
        piece->SetLocalScale(Vector3(0.05f));
        piece->SetPosition(ObjectsRoom::Volume(*device, "plane")->Object().Position() +
                           Vector3(0.0f, 0.03f, 0.0f));
        piece->AddComponent<engine::BoxCollider>();
        piece->AddComponent<PickedObjectHandler>()->HasPhysics = false;
        set->AddComponent<Serialized3DObjects>()->_serializedObjectParent = pieces;
        set->SetActive(true);
    }
    room.Run(3);
    for (engine::Device* device : {b, a}) {
        auto piece = device->GetWorld().FindObject("Piece")->GetComponent<PickedObjectHandler>();
        ObjectsRoom::MovePickerTo(*device, piece->Object().Position());
        room.Run(3);
        auto picker = ObjectsRoom::LocalPicker(*device);
        ASSERT_EQ(picker->_currentPicked.Get(), &piece->Object()) << device->Profile().Name;
        picker->ActivatePicker();
        // One check for both outcomes: on B the press must leave the hand empty, on A, which
        // controls the set, it must hold at once.
        EXPECT_EQ(picker->_isObjectPicked, device == a) << device->Profile().Name;
        picker->DeactivatePicker();
        EXPECT_FALSE(piece->IsSnapping());
        EXPECT_FALSE(piece->ShouldSnapObject);
    }
}

// The third peer joins only after everything has moved, so it saw none of the changes happen and
// has to get positions and owners from the room's state alone.
TEST(PickerLaterJoinerTest, SeesEveryBlockWhereTheOthersDoSnappedOnesOnTheirCells) {
    ObjectsRoom room;
    engine::Device& a = room.Add("A");
    engine::Device& b = room.Add("B");
    engine::Device& c = room.Add("C");
    room.Enter(a, "Ann_000");
    room.Enter(b, "Bob_000");
    ObjectsRoom::ToggleObjectsMode(a);
    ObjectsRoom::ToggleObjectsMode(b);
    room.Run(5);

    // B carries block 3 onto the board and lets go; A moves block 5 and then
    // switches its objects mode off.
    auto pickerB = ObjectsRoom::LocalPicker(b);
    auto block = ObjectsRoom::Block(b, 3);
    ObjectsRoom::MovePickerTo(b, block->Object().Position());
    room.Run(3);
    ObjectsRoom::LocalPickerHandler(b)->ActivatePicker();
    // Block 3 is A's to control at first, so B holds it only after the transfer; carrying it
    // sooner would move an empty hand.
    ASSERT_TRUE(room.RunUntil([&] { return pickerB->_isObjectPicked; }));
    const Vector3 over =
        ObjectsRoom::Volume(b, "plane")->Object().Position() + Vector3(-0.07f, 0.04f, 0.05f);
    pickerB->Object().Parent()->Translate(over - block->Object().Position());
    room.Run(3);
    ObjectsRoom::LocalPickerHandler(b)->DeactivatePicker();
    room.RunSeconds(1.5);
    // Found from the resting place, so this asks only that the block lies on some cell, within
    // 0.002, before the joiner is compared with it.
    const Vector3 cell = BoardCell(b, block->ActualPosition);
    ASSERT_LT(glm::distance(block->ActualPosition, cell), 2e-3f);

    auto moved = ObjectsRoom::Block(a, 5);
    moved->Object().SetPosition(moved->Object().Position() + Vector3(0.0f, 0.0f, 0.1f));
    // These frames let the new position of block 5 go out before A switches its mode off.
    room.Run(5);
    ObjectsRoom::ToggleObjectsMode(a);
    room.RunSeconds(0.5);

    room.Enter(c, "Cid_000");
    room.RunSeconds(1.0);
    // Blocks are numbered from 1, so the last index is included.
    for (int index = 1; index <= scenes::BLOCK_COUNT; ++index) {
        const auto& onA = ObjectsRoom::Block(a, index)->Object();
        const auto& onC = ObjectsRoom::Block(c, index)->Object();
        EXPECT_LT(glm::distance(onC.Position(), onA.Position()), 1e-3f) << "block " << index;
        EXPECT_EQ(
            ObjectsRoom::Block(c, index)->Object().GetComponent<net::NetworkedObject>()->Owner(),
            ObjectsRoom::Block(a, index)->Object().GetComponent<net::NetworkedObject>()->Owner());
    }
    // The loop compared C with A, which itself only follows block 3; this compares C with B, the
    // peer that put the block there.
    EXPECT_LT(
        glm::distance(ObjectsRoom::Block(c, 3)->Object().Position(), block->Object().Position()),
        1e-3f);
}

}  // namespace
}  // namespace vellumbra
