// The drawing shared between peers: the late-join exchange, eraser strokes
// and drawing order, the clears, the surface list, and what a peer may send.

#include <gtest/gtest.h>

#include "drawing/drawing_room.hpp"

namespace vellumbra {
namespace {

using engine::Vector3;
using testing::DrawingRoom;
using testing::EventProbe;

// Each test gets a fresh room and adds its own devices. Ann joins first throughout, which makes
// her the master that answers queries.
class DrawingSyncTest : public ::testing::Test {
protected:
    DrawingRoom room;

    // Returned by reference so that a test can clear the list. The probe is part of the room
    // scene, so the device must have joined.
    static std::vector<std::pair<std::uint8_t, net::ValueArray>>& EventsOf(engine::Device& device) {
        return device.GetWorld().FindComponent<EventProbe>()->Events;
    }
    // A short stroke on the whiteboard, by `device`'s pointer.
    void Scribble(engine::Device& device, float y = 0.0f) {
        // Two points 0.2 m apart at one height. Tests pass different `y` values to keep their
        // strokes apart on the board.
        room.Stroke(device, {DrawingRoom::OnBoard(-0.1f, y), DrawingRoom::OnBoard(0.1f, y)});
    }
};

// Three joins meet three states of the master. Bob finds no finished stroke but Ann's own and is
// told false, Cid finds Bob's stroke still in progress and is answered too, and Dan finds it
// finished and hears nothing.
TEST_F(DrawingSyncTest, LateJoinersAskTheMasterWhoAnswersOnlyWhileNoOtherPlayerHasAStroke) {
    engine::Device& ann = room.Add("ann");
    engine::Device& bob = room.Add("bob");
    engine::Device& cid = room.Add("cid");
    engine::Device& dan = room.Add("dan");
    // Attached before Ann joins, so that a query made during her own join would be caught.
    engine::LogCapture annLog(ann.GetLog());
    ASSERT_TRUE(room.Join(ann, "Ann_000"));
    // The master's own strokes count for nothing.
    Scribble(ann);
    EXPECT_FALSE(DrawingRoom::Manager(ann)->IsDrawingsExists());
    // The text has to match the logged one letter for letter, or this check would pass for
    // nothing. The EXPECT_TRUE on the same text further down shows that it is the one logged.
    EXPECT_FALSE(annLog.Contains("Recevied query event")) << "the master never asks";
    ASSERT_TRUE(room.Join(bob, "Bob_000"));
    room.Net.Run(10);
    ASSERT_EQ(EventsOf(bob).size(), 1u);
    EXPECT_EQ(EventsOf(bob)[0].first, DrawingManager::DrawingQueryReply);
    EXPECT_EQ(EventsOf(bob)[0].second, net::ValueArray{net::Value(false)});
    // The query went to Ann with an empty payload and the answer to Bob: one event on each side.
    ASSERT_EQ(EventsOf(ann).size(), 1u);
    EXPECT_EQ(EventsOf(ann)[0].first, DrawingManager::DrawingDataQuery);
    EXPECT_TRUE(EventsOf(ann)[0].second.empty());
    EXPECT_TRUE(annLog.Contains("Recevied query event"));
    EXPECT_EQ(DrawingRoom::LineCount(bob), 0u) << "strokes drawn before a join are not replayed";

    // A stroke in progress at a join is not drawn there; its updates and end are ignored.
    engine::Input& bobsInput = DrawingRoom::InputOf(bob);
    bobsInput.MovePointer(DrawingRoom::PixelOf(bob, DrawingRoom::OnBoard(0.0f, 0.2f)));
    bobsInput.PressPointer();
    // Leaves the pointer down while the start travels. The next check shows that Ann already knows
    // of a stroke under way, so Cid really joins in the middle of it.
    room.Net.Run(3);
    EXPECT_TRUE(DrawingRoom::Manager(ann)->isAnyoneDrawing());
    ASSERT_TRUE(room.Join(cid, "Cid_000"));
    bobsInput.MovePointer(DrawingRoom::PixelOf(bob, DrawingRoom::OnBoard(0.1f, 0.2f)));
    room.Net.Run(3);
    bobsInput.ReleasePointer();
    room.Net.Run(10);
    EXPECT_EQ(DrawingRoom::LineCount(cid), 0u);
    // The single event is the master's answer: a stroke counts for the query once it has ended,
    // not when it begins.
    EXPECT_EQ(EventsOf(cid).size(), 1u) << "Bob's stroke was not finished when Cid asked";

    // Bob, not the master, now holds a finished stroke: Dan gets no answer.
    ASSERT_TRUE(DrawingRoom::Manager(ann)->IsDrawingsExists());
    ASSERT_TRUE(room.Join(dan, "Dan_000"));
    room.Net.Run(10);
    EXPECT_TRUE(EventsOf(dan).empty());
    Scribble(bob, -0.2f);
    EXPECT_EQ(DrawingRoom::LineCount(dan), 1u) << "a stroke begun after the join is seen";
    // One, not two: of Bob's two strokes Cid has the one begun after the join, and the late
    // updates and end of the other made no line.
    EXPECT_EQ(DrawingRoom::LineCount(cid), 1u);
}

TEST_F(DrawingSyncTest, AFloodOfQueriesGetsOneAnswerAndABadReplyIsIgnored) {
    engine::Device& ann = room.Add("ann");
    engine::Device& bob = room.Add("bob");
    ASSERT_TRUE(room.Join(ann, "Ann_000"));
    ASSERT_TRUE(room.Join(bob, "Bob_000"));
    room.Net.Run(5);
    // Drops the answer Bob got on joining, so that the count below belongs to the flood alone.
    EventsOf(bob).clear();
    // Sending through the client goes round Bob's drawing manager, which lets the test repeat a
    // query as often as it likes.
    net::RoomClient& client = testing::RoomDevices::Service(bob).Client();
    for (int i = 0; i < 500; ++i) {
        ASSERT_TRUE(
            client.SendEvent(DrawingManager::DrawingDataQuery, {}, net::EventTarget::Master));
    }
    room.Net.Run(10);
    // 500 queries sent without a frame between them, one answer.
    EXPECT_EQ(EventsOf(bob).size(), 1u);

    engine::LogCapture log(bob.GetLog());
    net::RoomClient& master = testing::RoomDevices::Service(ann).Client();
    // Sent by the real master to Bob alone, so the payload is what gets it refused. It does hold a
    // boolean, but as the second of two values.
    ASSERT_TRUE(master.SendEvent(DrawingManager::DrawingQueryReply,
                                 {net::Value(1), net::Value(true)}, net::EventTarget::Listed,
                                 {DrawingRoom::PeerOf(bob)}));
    room.Net.Run(5);
    EXPECT_TRUE(
        log.ContainsAt(engine::LogLevel::Warning,
                       fmt::format("Drawing: \"DrawingQueryReply\" from peer {}: a payload that is "
                                   "not one boolean; ignored",
                                   DrawingRoom::PeerOf(ann))))
        << ::testing::PrintToString(log.Texts());
}

TEST_F(DrawingSyncTest, EraserStrokesAreWideWhiteAndOrderedBetweenColouredOnes) {
    engine::Device& ann = room.Add("ann");
    engine::Device& bob = room.Add("bob");
    ASSERT_TRUE(room.Join(ann, "Ann_000"));
    ASSERT_TRUE(room.Join(bob, "Bob_000"));
    // The panel is opened before its controls are used; the swatch's Click below must report
    // success.
    room.OpenPanel(ann);
    auto manager = DrawingRoom::Manager(ann);
    ASSERT_EQ(manager->CurrentColor(), engine::Vector4(0.05f, 0.05f, 0.05f, 1.0f)) << "black first";
    manager->_eraserToggle->SetIsOn(true);
    Scribble(ann, 0.0f);
    // A palette pick with the eraser on changes the colour, not the strokes.
    ASSERT_TRUE(manager->_swatches[1]->Click());
    // The pick shows at once in the current colour and its holder, even though the next stroke is
    // still an eraser one.
    EXPECT_EQ(manager->CurrentColor(), manager->_swatchColors[1]);
    EXPECT_EQ(manager->_currentColorHolder->Color, manager->_swatchColors[1]);
    Scribble(ann, 0.1f);
    manager->_eraserToggle->SetIsOn(false);
    Scribble(ann, 0.2f);
    manager->_eraserToggle->SetIsOn(true);
    Scribble(ann, 0.3f);
    // Ann's device holds the strokes as drawn and Bob's as received; both must match in child
    // order, which is the order of drawing.
    for (engine::Device* device : {&ann, &bob}) {
        auto lines = DrawingRoom::Lines(*device);
        ASSERT_EQ(lines.size(), 4u);
        struct Expected {
            engine::Vector4 Color;
            float Width;
            int Order;
        };
        // The orders fit a counter from 0 where an eraser stroke steps it, takes the value and
        // steps it again, while a coloured stroke takes it as it stands. The first eraser gets 1
        // and leaves 2, the second gets 3 and leaves 4, the coloured one gets 4, and the last
        // eraser gets 5.
        const Expected expected[] = {{engine::Vector4(1.0f), 0.12f, 1},
                                     {engine::Vector4(1.0f), 0.12f, 3},
                                     {manager->_swatchColors[1], 0.04f, 4},
                                     {engine::Vector4(1.0f), 0.12f, 5}};
        for (std::size_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(lines[i]->StartColor, expected[i].Color);
            EXPECT_EQ(lines[i]->EndColor, expected[i].Color);
            EXPECT_FLOAT_EQ(lines[i]->StartWidth, expected[i].Width);
            EXPECT_FLOAT_EQ(lines[i]->EndWidth, expected[i].Width);
            EXPECT_EQ(lines[i]->SortingOrder, expected[i].Order);
        }
    }
}

TEST_F(DrawingSyncTest, TwoEraserStrokesTakeOrdersOneAndThreeAroundAColouredTwo) {
    engine::Device& ann = room.Add("ann");
    ASSERT_TRUE(room.Join(ann, "Ann_000"));
    auto handler = DrawingRoom::HandlerOf(ann, DrawingRoom::PeerOf(ann));
    // No toggle is involved: the handler is called directly, and the white colour argument is what
    // makes this an eraser stroke.
    handler->StartDrawing(0, {0, 0, 0}, {1, 1, 1});
    handler->EndDrawing();
    handler->StartDrawing(0, {0, 0.1f, 0}, {1, 0, 0});
    handler->EndDrawing();
    handler->StartDrawing(0, {0, 0.2f, 0}, {1, 1, 1});
    handler->EndDrawing();
    std::vector<int> orders;
    for (const auto& line : handler->PreviousDrawings()) {
        orders.push_back(line->SortingOrder);
    }
    EXPECT_EQ(orders, (std::vector<int>{1, 2, 3}));
    // The counter ends one above the last eraser stroke, so a coloured stroke drawn next would lie
    // over it.
    EXPECT_EQ(PlayerDrawingHandler::LayerOrder(ann), 4);
}

// Clear takes away the strokes of the player who presses it, on every device; trash takes away
// everyone's.
TEST_F(DrawingSyncTest, ClearRemovesOwnStrokesEverywhereAndTrashEveryonesAndTheLeaversToo) {
    engine::Device& ann = room.Add("ann");
    engine::Device& bob = room.Add("bob");
    engine::Device& cid = room.Add("cid");
    ASSERT_TRUE(room.Join(ann, "Ann_000"));
    ASSERT_TRUE(room.Join(bob, "Bob_000"));
    ASSERT_TRUE(room.Join(cid, "Cid_000"));
    Scribble(ann, 0.0f);
    Scribble(bob, 0.1f);
    Scribble(cid, 0.2f);
    // All three strokes must have reached Ann before the counts after the clear mean anything.
    ASSERT_EQ(DrawingRoom::LineCount(ann), 3u);
    room.OpenPanel(ann);
    room.OpenPanel(bob);
    ASSERT_TRUE(DrawingRoom::Manager(ann)->_clearButton->Click());
    room.Net.Run(5);
    for (engine::Device* device : {&ann, &bob, &cid}) {
        // Three strokes less Ann's own.
        EXPECT_EQ(DrawingRoom::LineCount(*device), 2u);
    }
    // Cid leaves; its stroke stays with the surface, and TRASH reaches it.
    ExperienceManager::Instance(cid)->DisconnectAndExit();
    // Waits until Ann's device has dropped Cid's player object. From then on his stroke has no
    // player there to be found through.
    room.Net.RunUntil([&] { return !DrawingRoom::PlayerOwnedBy(ann, DrawingRoom::PeerOf(cid)); },
                      400);
    room.Net.Run(20);
    // Bob's own stroke and the one Cid left behind.
    EXPECT_EQ(DrawingRoom::LineCount(bob), 1u + 1u);
    ASSERT_TRUE(DrawingRoom::Manager(bob)->_trashButton->Click());
    room.Net.Run(5);
    // Trash was pressed on Bob's device, so Ann's empty board shows that the removal travelled,
    // Cid's stroke included.
    EXPECT_EQ(DrawingRoom::LineCount(ann), 0u);
    EXPECT_EQ(DrawingRoom::LineCount(bob), 0u);
}

TEST_F(DrawingSyncTest, AClearDuringAStrokeRemovesItsLineAndItsRestIsIgnored) {
    engine::Device& ann = room.Add("ann");
    engine::Device& bob = room.Add("bob");
    ASSERT_TRUE(room.Join(ann, "Ann_000"));
    ASSERT_TRUE(room.Join(bob, "Bob_000"));
    const std::int32_t annPeer = DrawingRoom::PeerOf(ann);
    // Ann's player as Bob's device holds it, which receives her calls.
    auto bobsCopy = DrawingRoom::HandlerOf(bob, annPeer);
    engine::Input& input = DrawingRoom::InputOf(ann);
    input.MovePointer(DrawingRoom::PixelOf(ann, DrawingRoom::OnBoard(0.0f, 0.0f)));
    input.PressPointer();
    // The pointer stays down, so both clears below meet a stroke that has started but not ended.
    room.Net.Run(3);
    // ClearAllDrawing_RPC keeps the stroke in progress; ClearDrawing_RPC sweeps it.
    bobsCopy->ClearAllDrawing_RPC();
    EXPECT_EQ(DrawingRoom::LineCount(bob), 1u);
    // Ann's own clear, pressed in the middle of her stroke, has to reach Bob's copy.
    DrawingRoom::HandlerOf(ann, annPeer)->ClearDrawing_ButtonCallback();
    room.Net.Run(3);
    EXPECT_EQ(DrawingRoom::LineCount(bob), 0u);
    // Ann's pointer is still down, so her side goes on with a stroke whose line Bob has already
    // removed. Neither the move nor the release may bring it back.
    input.MovePointer(DrawingRoom::PixelOf(ann, DrawingRoom::OnBoard(0.1f, 0.0f)));
    room.Net.Run(3);
    input.ReleasePointer();
    room.Net.Run(3);
    EXPECT_EQ(DrawingRoom::LineCount(bob), 0u);
    EXPECT_FALSE(bobsCopy->isDrawing());
    // The late end must not file the removed line among the finished strokes, where later clears
    // and limits would still count it.
    EXPECT_TRUE(bobsCopy->PreviousDrawings().empty());
}

TEST_F(DrawingSyncTest, ANicknameWithADashSurvivesTheSurfaceSweep) {
    engine::Device& ann = room.Add("ann");
    ASSERT_TRUE(room.Join(ann, "Ann-Marie_000"));
    auto handler = DrawingRoom::HandlerOf(ann, DrawingRoom::PeerOf(ann));
    handler->StartDrawing(0, {0, 0, 0}, {0, 0, 0});
    // The line's object name is the nickname, a dash and a 0. With a dash in the nickname as well,
    // the first dash no longer marks where the nickname ends.
    ASSERT_EQ(handler->CurrentLine()->Object().Name(), "Ann-Marie_000-0");
    // The stroke has not been ended. For Ann_000 in the test before, a clear sweeps such a line;
    // here it stays both current and on the surface.
    handler->ClearDrawing_RPC();
    room.Net.Run(1);
    EXPECT_TRUE(handler->CurrentLine());
    EXPECT_EQ(DrawingRoom::LineCount(ann), 1u);
}

// Strokes name their surface by its place in this list, so devices must hold the same surfaces in
// the same order. The test therefore makes each change on both.
TEST_F(DrawingSyncTest, SurfacesTakeTheNextIndexAndARemovalShiftsThoseAfter) {
    engine::Device& ann = room.Add("ann");
    engine::Device& bob = room.Add("bob");
    ASSERT_TRUE(room.Join(ann, "Ann_000"));
    ASSERT_TRUE(room.Join(bob, "Bob_000"));
    for (engine::Device* device : {&ann, &bob}) {
        auto manager = DrawingRoom::Manager(*device);
        ASSERT_EQ(manager->DrawableSurfaces().size(), 2u);
        EXPECT_EQ(manager->DrawableSurfaces()[0]->Name(), "Whiteboard");
        EXPECT_EQ(manager->DrawableSurfaces()[1]->Name(), "Drawing Pad");
        EXPECT_EQ(manager->DrawableSurfaces()[1]->Layer(), 6);
        // Created separately on each device, not sent over the network.
        auto extra = device->GetWorld().CreateObject("Extra");
        extra->AddComponent<engine::BoxCollider>();
        extra->AddComponent<DrawableSurface>();
    }
    room.Net.Run(2);
    for (engine::Device* device : {&ann, &bob}) {
        auto manager = DrawingRoom::Manager(*device);
        ASSERT_EQ(manager->DrawableSurfaces().size(), 3u);
        EXPECT_EQ(manager->DrawableSurfaces()[2]->Name(), "Extra");
        // Removes the middle entry of three, so Extra has to move from index 2 to 1 and leave no
        // gap.
        manager->DrawableSurfaces()[1]->Destroy();
    }
    room.Net.Run(1);
    for (engine::Device* device : {&ann, &bob}) {
        auto manager = DrawingRoom::Manager(*device);
        ASSERT_EQ(manager->DrawableSurfaces().size(), 2u);
        EXPECT_EQ(manager->DrawableSurfaces()[1]->Name(), "Extra");
    }
}

TEST_F(DrawingSyncTest,
       BadCallsFromPeersAreIgnoredWithOneWarningPerSecondAndCallsLeaveTheCacheAlone) {
    // Bob's device is the one under test: calls arrive at his copy of Ann's player, and his log
    // and board show how they were taken.
    engine::Device& ann = room.Add("ann");
    engine::Device& bob = room.Add("bob");
    ASSERT_TRUE(room.Join(ann, "Ann_000"));
    ASSERT_TRUE(room.Join(bob, "Bob_000"));
    const std::int32_t annPeer = DrawingRoom::PeerOf(ann);
    const std::int32_t bobPeer = DrawingRoom::PeerOf(bob);
    // Taken after both joins, so that what the joins themselves keep in the room is already part
    // of the figure.
    const std::size_t cacheBefore = room.Net.Network().Server().CacheBytes("den");
    auto annOnBob = DrawingRoom::HandlerOf(bob, annPeer);
    const float nan = std::nanf("");
    // SentBy chooses the sending device and is also the peer number expected in the warning.
    // Warning holds the text after that number.
    struct Case {
        const char* Name;
        std::int32_t SentBy;
        const char* Method;
        net::ValueArray Args;
        std::string Warning;
    };
    // Each entry breaks one rule and keeps the rest valid, so the expected warning points to that
    // rule.
    const Case cases[] = {
        {"a non-owner's start",
         bobPeer,
         "StartDrawing",
         {net::Value(0), net::Value(Vector3(0.0f)), net::Value(Vector3(0.0f))},
         "sent by a peer that does not own the player; dropped"},
        {"a negative surface",
         annPeer,
         "StartDrawing",
         {net::Value(-1), net::Value(Vector3(0.0f)), net::Value(Vector3(0.0f))},
         "no drawable surface -1; ignored"},
        {"a surface out of range",
         annPeer,
         "StartDrawing",
         {net::Value(7), net::Value(Vector3(0.0f)), net::Value(Vector3(0.0f))},
         "no drawable surface 7; ignored"},
        {"a far point",
         annPeer,
         "StartDrawing",
         {net::Value(0), net::Value(Vector3(0.0f, 0.0f, 1.0e6f)), net::Value(Vector3(0.0f))},
         "a point out of reach; ignored"},
        {"a point not a number",
         annPeer,
         "StartDrawing",
         {net::Value(0), net::Value(Vector3(nan)), net::Value(Vector3(0.0f))},
         "a point out of reach; ignored"},
        {"a colour not a number",
         annPeer,
         "StartDrawing",
         {net::Value(0), net::Value(Vector3(0.0f)), net::Value(Vector3(nan))},
         "a colour that is not a number; ignored"},
        {"too few arguments",
         annPeer,
         "StartDrawing",
         {net::Value(0)},
         "arguments it does not take; ignored"},
        {"a string for the index",
         annPeer,
         "StartDrawing",
         {net::Value("0"), net::Value(Vector3(0.0f)), net::Value(Vector3(0.0f))},
         "arguments it does not take; ignored"},
        {"an end with arguments",
         annPeer,
         "EndDrawing",
         {net::Value(1)},
         "arguments it does not take; ignored"},
        {"a non-owner's end",
         bobPeer,
         "EndDrawing",
         {},
         "sent by a peer that does not own the player; dropped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        engine::LogCapture log(bob.GetLog());
        // Each case from a fresh second: the warnings of one sender and call
        // come at most once a second.
        room.Net.RunSeconds(1.1);
        engine::Device& sender = c.SentBy == annPeer ? ann : bob;
        // Ann's calls reach Bob as one of the others. Bob's own must go to All, because Others
        // would leave out the very copy being watched. This is also why SendOn is not used here.
        const net::CallTarget target =
            c.SentBy == annPeer ? net::CallTarget::Others : net::CallTarget::All;
        DrawingRoom::PlayerOwnedBy(sender, annPeer)
            ->Object()
            .GetComponent<net::NetworkedObject>()
            ->Call(c.Method, target, c.Args);
        room.Net.Run(3);
        EXPECT_TRUE(log.ContainsAt(
            engine::LogLevel::Warning,
            fmt::format("Drawing: \"{}\" from peer {}: {}", c.Method, c.SentBy, c.Warning)))
            << ::testing::PrintToString(log.Texts());
        // A refused call leaves nothing behind: no line on the board and no stroke waiting for an
        // end.
        EXPECT_EQ(DrawingRoom::LineCount(bob), 0u);
        EXPECT_FALSE(annOnBob->isDrawing());
    }

    // A flood: one warning line, then the next second's line counts the rest.
    room.Net.RunSeconds(1.1);
    engine::LogCapture log(bob.GetLog());
    // The first of the 1000 calls is logged and 999 are held back. They are reported with the next
    // warning, which is why one more call follows after the second has passed.
    for (int i = 0; i < 1000; ++i) {
        DrawingRoom::SendOn(ann, annPeer, "StartDrawing",
                            {net::Value(9), net::Value(Vector3(0.0f)), net::Value(Vector3(0.0f))});
    }
    room.Net.Run(3);
    room.Net.RunSeconds(1.1);
    DrawingRoom::SendOn(ann, annPeer, "StartDrawing",
                        {net::Value(9), net::Value(Vector3(0.0f)), net::Value(Vector3(0.0f))});
    room.Net.Run(3);
    // Compares the whole log, so any other line on Bob's device in this time would fail the test
    // as well.
    EXPECT_EQ(
        log.Texts(),
        (std::vector<std::string>{
            fmt::format("Drawing: \"StartDrawing\" from peer {}: no drawable surface 9; ignored",
                        annPeer),
            fmt::format("Drawing: \"StartDrawing\" from peer {}: no drawable surface 9; ignored "
                        "(999 more held back)",
                        annPeer)}));

    // Thousands of real drawing calls, clears included, keep nothing in the room.
    for (int i = 0; i < 1000; ++i) {
        DrawingRoom::SendOn(
            ann, annPeer, "StartDrawing",
            {net::Value(0), net::Value(Vector3(0.0f)), net::Value(Vector3(1.0f, 0.0f, 0.0f))});
        DrawingRoom::SendOn(ann, annPeer, "UpdateDrawing", {net::Value(Vector3(0.1f, 0.0f, 0.0f))});
        DrawingRoom::SendOn(ann, annPeer, "EndDrawing", {});
        // Ten clears, at i = 0, 100 and so on up to 900, among 3000 stroke calls.
        if (i % 100 == 0) {
            DrawingRoom::SendOn(ann, annPeer, "ClearAllDrawing_RPC", {});
        }
    }
    room.Net.Run(20);
    // Exact equality: a single call kept for later joiners would raise the figure.
    EXPECT_EQ(room.Net.Network().Server().CacheBytes("den"), cacheBefore);
}

TEST_F(DrawingSyncTest, APlayersStrokesAndPointsAreBoundedUntilAClear) {
    engine::Device& ann = room.Add("ann");
    engine::Device& bob = room.Add("bob");
    ASSERT_TRUE(room.Join(ann, "Ann_000"));
    ASSERT_TRUE(room.Join(bob, "Bob_000"));
    const std::int32_t annPeer = DrawingRoom::PeerOf(ann);
    auto annOnBob = DrawingRoom::HandlerOf(bob, annPeer);
    // Lowered on Bob's copy alone, so the limits are shown to hold on the receiving side whatever
    // the sender does.
    annOnBob->_maxPointsPerStroke = 50;
    annOnBob->_maxStrokes = 3;
    engine::LogCapture log(bob.GetLog());
    auto stroke = [&](int updates) {
        DrawingRoom::SendOn(ann, annPeer, "StartDrawing",
                            {net::Value(0), net::Value(Vector3(0.0f)), net::Value(Vector3(0.0f))});
        for (int i = 0; i < updates; ++i) {
            // A zigzag: nothing to simplify away.
            DrawingRoom::SendOn(
                ann, annPeer, "UpdateDrawing",
                {net::Value(Vector3(0.001f * static_cast<float>(i), (i % 2) * 0.1f, 0.0f))});
        }
        DrawingRoom::SendOn(ann, annPeer, "EndDrawing", {});
        room.Net.Run(3);
    };
    // 200 updates against a cap of 50 points. The stroke is cut short but still ends as a finished
    // one.
    stroke(200);
    ASSERT_EQ(annOnBob->PreviousDrawings().size(), 1u);
    // The bound is 400, looser than the cap, because smoothing at the end of a stroke may insert
    // points between those kept.
    EXPECT_LE(annOnBob->PreviousDrawings()[0]->PositionCount(), 50 * 8);
    // With the first stroke that makes six sent. Two of these five fill the limit of three, and
    // the other three are refused.
    for (int i = 0; i < 5; ++i) {
        stroke(3);
    }
    EXPECT_EQ(annOnBob->PreviousDrawings().size(), 3u);
    EXPECT_EQ(DrawingRoom::LineCount(bob), 3u);
    DrawingRoom::SendOn(ann, annPeer, "ClearDrawing_RPC", {});
    room.Net.Run(3);
    stroke(3);
    EXPECT_EQ(annOnBob->PreviousDrawings().size(), 1u) << "a clear lifts the limit";
    int limitWarnings = 0;
    for (const std::string& text : log.Texts()) {
        limitWarnings += text.find("at their limit") != std::string::npos ? 1 : 0;
    }
    // Three strokes were refused, but a single line says so.
    EXPECT_EQ(limitWarnings, 1);
}

TEST_F(DrawingSyncTest, AStartDuringAStrokeFinishesTheFirstSoClearsStillReachIt) {
    engine::Device& ann = room.Add("ann");
    engine::Device& bob = room.Add("bob");
    ASSERT_TRUE(room.Join(ann, "Ann_000"));
    ASSERT_TRUE(room.Join(bob, "Bob_000"));
    const std::int32_t annPeer = DrawingRoom::PeerOf(ann);
    // Two starts with no end between them: the first on surface 0, the whiteboard, the second on
    // surface 1, the pad.
    for (int i = 0; i < 2; ++i) {
        DrawingRoom::SendOn(ann, annPeer, "StartDrawing",
                            {net::Value(i), net::Value(Vector3(0.0f)), net::Value(Vector3(0.0f))});
        DrawingRoom::SendOn(ann, annPeer, "UpdateDrawing", {net::Value(Vector3(0.1f, 0.0f, 0.0f))});
    }
    room.Net.Run(3);
    auto annOnBob = DrawingRoom::HandlerOf(bob, annPeer);
    // The second start moved the first stroke to the finished ones. Otherwise the handler would
    // lose hold of its line.
    EXPECT_EQ(annOnBob->PreviousDrawings().size(), 1u);
    EXPECT_TRUE(annOnBob->isDrawing());
    // The pad's stroke is in progress; the whiteboard's finished one goes too.
    DrawingRoom::SendOn(ann, annPeer, "ClearDrawing_RPC", {});
    room.Net.Run(3);
    // Both surfaces are summed, since the two strokes lie on different ones.
    EXPECT_EQ(DrawingRoom::LineCount(bob, 0) + DrawingRoom::LineCount(bob, 1), 0u);
}

TEST_F(DrawingSyncTest, PlayersArrivingWithTheSceneLoadJoinTheOtherPlayersHandlers) {
    engine::Device& ann = room.Add("ann");
    engine::Device& bob = room.Add("bob");
    ASSERT_TRUE(room.Join(ann, "Ann_000"));
    ASSERT_TRUE(room.Join(bob, "Bob_000"));
    room.Net.Run(20);
    // The size of one shows that Bob's own handler is not listed.
    ASSERT_EQ(DrawingRoom::Manager(bob)->OtherPlayersDrawingHandlers().size(), 1u);
    // The entry is Bob's local copy of Ann's handler. She was in the room before him, so her
    // player came along with his scene.
    EXPECT_EQ(DrawingRoom::Manager(bob)->OtherPlayersDrawingHandlers()[0],
              DrawingRoom::HandlerOf(bob, DrawingRoom::PeerOf(ann)));
    ASSERT_EQ(DrawingRoom::Manager(ann)->OtherPlayersDrawingHandlers().size(), 1u);
}

}  // namespace
}  // namespace vellumbra

namespace vellumbra {
namespace {

// Cid joins between Ann's two strokes and so holds one where Ann and Bob hold two. Trash must
// empty all three boards despite the difference.
TEST_F(DrawingSyncTest, TrashReachesALaterJoinersCopyOfAnEarlierPlayersStroke) {
    engine::Device& ann = room.Add("ann");
    engine::Device& bob = room.Add("bob");
    engine::Device& cid = room.Add("cid");
    ASSERT_TRUE(room.Join(ann, "Ann_000"));
    ASSERT_TRUE(room.Join(bob, "Bob_000"));
    Scribble(ann, 0.0f);
    ASSERT_TRUE(room.Join(cid, "Cid_000"));
    Scribble(ann, 0.1f);
    ASSERT_EQ(DrawingRoom::LineCount(cid), 1u);
    room.OpenPanel(bob);
    // Pressed by Bob, who drew none of the strokes.
    ASSERT_TRUE(DrawingRoom::Manager(bob)->_trashButton->Click());
    room.Net.Run(10);
    for (engine::Device* device : {&ann, &bob, &cid}) {
        EXPECT_EQ(DrawingRoom::LineCount(*device), 0u);
    }
}

}  // namespace
}  // namespace vellumbra
