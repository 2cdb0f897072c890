// The room-wide countdown on several devices over the in-process network:
// started through the length field, taken up when the change comes back, by
// later joiners too, across a wrap of the server clock.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "modes/party_room.hpp"

namespace vellumbra {
namespace {

using testing::PartyRoom;

// Reads the room properties as this device's own client holds them, so a test can compare what has
// reached each peer. It returns a reference because StartedLength takes its find result and its
// end from two separate calls, which are comparable only within one map.
const std::map<std::string, net::Value>& Properties(engine::Device& device) {
    return testing::RoomDevices::Service(device).Client().RoomProperties();
}

// Empty both when the key is absent and when its value holds no float, so a cleared property and a
// start that never happened read alike.
std::optional<float> StartedLength(engine::Device& device) {
    auto found = Properties(device).find("TimerLength");
    if (found == Properties(device).end() || found->second.AsFloat() == nullptr) {
        return std::nullopt;
    }
    return *found->second.AsFloat();
}

class TimerTest : public ::testing::Test {
protected:
    // The settings pass through so that a derived fixture can choose the server's starting clock;
    // plain tests use the defaults.
    explicit TimerTest(net::ServerSettings settings = {}) : room(std::move(settings)) {}

    PartyRoom room;

    static engine::Handle<Timer> TimerOf(engine::Device& device) {
        return PartyRoom::Find<Timer>(device);
    }
    static engine::Handle<TimerUI> UiOf(engine::Device& device) {
        return PartyRoom::Find<TimerUI>(device);
    }
    // Types a length into the field and presses START/STOP, as a user does.
    void Press(engine::Device& device, const std::string& length) {
        UiOf(device)->timerValue->SetText(length);
        // A fatal assertion leaves only this helper, not the calling test, so the test's own
        // checks still run after a failed click.
        ASSERT_TRUE(PartyRoom::FindOn<engine::Button>(device, "Timer Button")->Click());
    }
};

TEST(TimerLabelTest, ReadsWholeMinutesAndSecondsOfAtLeastTwoDigits) {
    // Fractions are cut, not rounded: 89.7 gives 89 whole seconds, so 01:29, and 59.99 stays at
    // 00:59. Minutes do not roll over into hours: 6000 seconds read 100:00.
    const std::pair<float, const char*> cases[] = {
        {89.7f, "01:29"},    {60.0f, "01:00"}, {59.99f, "00:59"},
        {6000.0f, "100:00"}, {0.4f, "00:00"},  {3599.0f, "59:59"},
    };
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(FormatTimeLeft(seconds), text) << seconds;
    }
}

TEST_F(TimerTest, TheFieldStartsItsWholeNumberOrTheFallbackAndOnlyWhenTheChangeComesBack) {
    engine::Device& ann = room.Add("ann");
    ASSERT_TRUE(room.Join(ann, "Ann_000"));
    ASSERT_TRUE(PartyRoom::Modes(ann));
    ASSERT_TRUE(UiOf(ann));
    ASSERT_TRUE(UiOf(ann)->timerValue);
    ASSERT_TRUE(TimerOf(ann));
    ASSERT_TRUE(PartyRoom::FindOn<engine::Label>(ann, "Timer Label"));
    ASSERT_TRUE(PartyRoom::FindOn<engine::Button>(ann, "Timer Button"));
    PartyRoom::PressMode(ann, "timer");
    EXPECT_EQ(UiOf(ann)->timerValue->Text(), "90");
    EXPECT_FALSE(PartyRoom::FindOn<engine::Label>(ann, "Timer Label")->Object().ActiveSelf())
        << "hidden before the first countdown";

    // An empty second value means that nothing starts. Zero and negative numbers, even one too
    // large for 64 bits, fall back to 120, while text, fractions and an empty field are refused.
    // The upper limit lies where milliseconds stop fitting a signed 32-bit integer: 2147483 s is
    // 2147483000 ms, below 2147483647, and 2147484 s is above it. The last case must start,
    // because the checks after the loop use its countdown.
    const std::pair<const char*, std::optional<float>> cases[] = {
        {"90", 90.0f},   {"0", 120.0f},       {"-5", 120.0f}, {"-99999999999999999999", 120.0f},
        {"abc", {}},     {"12.5", {}},        {"", {}},       {"2147483", 2147483.0f},
        {"2147484", {}}, {"99999999999", {}}, {"7", 7.0f},
    };
    for (const auto& [text, started] : cases) {
        SCOPED_TRACE(text);
        // Each case starts from a room whose countdown is stopped and forgotten.
        testing::RoomDevices::Service(ann).Client().SetRoomProperties(
            {{"TimerStatus", net::Value(false)},
             {"TimerLength", net::Value()},
             {"StartTime", net::Value()}});
        room.Net.Run(5);
        // A false status from the room does not end a countdown already running on a device, so it
        // has to be stopped here. The stop changes the room's status too, hence the second run.
        if (TimerOf(ann)->IsTimerActive()) {
            TimerOf(ann)->StopTimer();
            room.Net.Run(5);
        }
        Press(ann, text);
        EXPECT_FALSE(TimerOf(ann)->IsTimerActive()) << "not before the room service applied it";
        room.Net.Run(5);
        EXPECT_EQ(StartedLength(ann), started);
        EXPECT_EQ(TimerOf(ann)->IsTimerActive(), started.has_value());
    }
    ASSERT_TRUE(TimerOf(ann)->IsTimerActive());
    room.Net.RunSeconds(1.0);
    // Seven seconds less the one just run, and less the steps since the start, leave slightly
    // under six, which the label cuts to 05.
    EXPECT_EQ(PartyRoom::FindOn<engine::Label>(ann, "Timer Label")->Text, "00:05");
    EXPECT_TRUE(PartyRoom::FindOn<engine::Label>(ann, "Timer Label")->Object().ActiveInHierarchy());
}

TEST_F(TimerTest, ARoomWithoutTimerPropertiesLogsAndStaysIdle) {
    engine::Device& ann = room.Add("ann");
    // The capture has to exist before the join, since the message is logged while joining.
    engine::LogCapture log(ann.GetLog());
    ASSERT_TRUE(room.Join(ann, "Ann_000"));
    EXPECT_TRUE(log.Contains("failed to get values"));
    EXPECT_FALSE(TimerOf(ann)->IsTimerActive());

    // Bad values of the properties are in the party games' defences table.
}

TEST_F(TimerTest, EveryPropertyChangeTakesARunningCountdownUpAgainAndTheLabelHidesAtZero) {
    engine::Device& ann = room.Add("ann");
    engine::Device& bob = room.Add("bob");
    ASSERT_TRUE(room.Join(ann, "Ann_000"));
    ASSERT_TRUE(room.Join(bob, "Bob_000"));
    int started = 0;
    int ended = 0;
    // The events are counted on bob, who presses nothing, so every count comes from a change that
    // crossed the network.
    Timer::OnTimerStart(bob).Subscribe([&] { ++started; });
    Timer::OnTimerEnd(bob).Subscribe([&] { ++ended; });
    PartyRoom::PressMode(ann, "timer");
    PartyRoom::PressMode(bob, "timer");
    auto label = PartyRoom::FindOn<engine::Label>(bob, "Timer Label");

    Press(ann, "2");
    room.Net.Run(5);
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(label->Object().ActiveSelf());
    testing::RoomDevices::Service(ann).Client().SetRoomProperties({{"Other", net::Value(1)}});
    room.Net.Run(5);
    EXPECT_EQ(started, 2) << "another key's change re-raises it";

    ASSERT_TRUE(room.Net.RunUntil([&] { return !TimerOf(bob)->IsTimerActive(); }, 400));
    EXPECT_EQ(ended, 1);
    // An exact comparison: a last frame that overshoots the end must leave zero, not a small
    // negative rest.
    EXPECT_EQ(TimerOf(bob)->TimeLeft(), 0.0f);
    EXPECT_FALSE(label->Object().ActiveSelf());
    room.Net.Run(5);
    EXPECT_EQ(*Properties(bob).at("TimerStatus").AsBool(), false);
    EXPECT_EQ(started, 2) << "the stop is no countdown to take up";
}

TEST_F(TimerTest, AStopOnOneDeviceLeavesTheOthersCountingAndTwoStartsEndWithTheLater) {
    engine::Device& ann = room.Add("ann");
    engine::Device& bob = room.Add("bob");
    engine::Device& cid = room.Add("cid");
    // The first entry fixes the pair type; the bare braces after it convert to that type.
    for (auto [device, name] : {std::pair{&ann, "Ann_000"}, {&bob, "Bob_000"}, {&cid, "Cid_000"}}) {
        ASSERT_TRUE(room.Join(*device, name));
    }
    // Both starts are made before the network runs, so neither device has seen the other's. The
    // room keeps the value applied last, 60, and ann must give up the 30 she asked for.
    TimerOf(ann)->StartTimer(30.0f);
    TimerOf(bob)->StartTimer(60.0f);
    room.Net.Run(10);
    for (engine::Device* device : {&ann, &bob, &cid}) {
        EXPECT_EQ(StartedLength(*device), 60.0f) << device->Profile().Name;
        EXPECT_NEAR(TimerOf(*device)->TimeLeft(), TimerOf(bob)->TimeLeft(), 0.02f);
    }

    PartyRoom::PressMode(ann, "timer");
    // Clicked without typing a length, because during a countdown the same button stops it.
    ASSERT_TRUE(PartyRoom::FindOn<engine::Button>(ann, "Timer Button")->Click());
    EXPECT_FALSE(TimerOf(ann)->IsTimerActive()) << "a stop ends it here at once";
    room.Net.Run(10);
    EXPECT_TRUE(TimerOf(bob)->IsTimerActive());
    EXPECT_TRUE(TimerOf(cid)->IsTimerActive());
    // The shared status is already false while bob and cid still count, so it does not tell
    // whether a given device is counting.
    EXPECT_EQ(*Properties(cid).at("TimerStatus").AsBool(), false);
}

// A device whose countdown runs out just after another peer started a new one
// must not clear the new one's flag for later joiners.
TEST_F(TimerTest, RunOutJustAfterANewStartKeepsTheNewCountdownForLaterJoiners) {
    net::LinkConditions slow;
    slow.LatencyMs = 40;
    engine::Device& ann = room.Add("ann", slow);
    engine::Device& bob = room.Add("bob", slow);
    engine::Device& cid = room.Add("cid", slow);
    ASSERT_TRUE(room.Join(ann, "Ann_000"));
    ASSERT_TRUE(room.Join(bob, "Bob_000"));
    TimerOf(ann)->StartTimer(1.0f);
    // Bob must be counting first, or the next wait could be met by a countdown that has not begun.
    ASSERT_TRUE(room.Net.RunUntil([&] { return TimerOf(bob)->IsTimerActive(); }));
    // With under 30 ms left and 40 ms of latency, ann's new start cannot reach bob before his old
    // countdown runs out, which is the overlap this test needs.
    ASSERT_TRUE(room.Net.RunUntil([&] { return TimerOf(bob)->TimeLeft() < 0.03f; }, 200));
    TimerOf(ann)->StartTimer(30.0f);
    room.Net.RunSeconds(0.5);
    EXPECT_TRUE(TimerOf(bob)->IsTimerActive()) << "the new countdown was taken up";
    EXPECT_EQ(*Properties(bob).at("TimerStatus").AsBool(), true);

    // Cid joins only now, so the countdown can come only from the properties the room has kept.
    ASSERT_TRUE(room.Join(cid, "Cid_000"));
    EXPECT_TRUE(TimerOf(cid)->IsTimerActive());
    EXPECT_NEAR(TimerOf(cid)->TimeLeft(), TimerOf(ann)->TimeLeft(), 0.05f);
}

TEST_F(TimerTest, ALaterJoinerUnderLatencyTakesARunningCountdownUpOnFirstActivation) {
    net::LinkConditions slow;
    slow.LatencyMs = 40;
    engine::Device& ann = room.Add("ann", slow);
    engine::Device& bob = room.Add("bob", slow);
    ASSERT_TRUE(room.Join(ann, "Ann_000"));
    TimerOf(ann)->StartTimer(90.0f);
    room.Net.RunSeconds(3.0);
    ASSERT_TRUE(room.Enter(bob, "Bob_000"));
    EXPECT_TRUE(TimerOf(bob)->IsTimerActive()) << "taken up when the scene started";
    room.Net.Run(1);
    EXPECT_NEAR(TimerOf(bob)->TimeLeft(), TimerOf(ann)->TimeLeft(), 0.05f);
    // Three seconds off 90 leave about 87, so the match above is with a countdown well under way,
    // not with two fresh ones.
    EXPECT_LT(TimerOf(ann)->TimeLeft(), 87.5f);
}

class WrappingClockTimerTest : public TimerTest {
protected:
    static net::ServerSettings NearTheWrap() {
        net::ServerSettings settings;
        // Starts the clock 6000 ms below the largest 32-bit value, so a ten-second countdown begun
        // soon after joining spans the wrap.
        settings.ServerTimeStart = std::numeric_limits<std::int32_t>::max() - 6000;
        return settings;
    }
    WrappingClockTimerTest() : TimerTest(NearTheWrap()) {}
};

TEST_F(WrappingClockTimerTest, TheServerClockWrappingDuringACountdownLeavesTheRemainingTimeRight) {
    engine::Device& ann = room.Add("ann");
    ASSERT_TRUE(room.Join(ann, "Ann_000"));
    const std::int32_t before = testing::RoomDevices::Service(ann).ServerTimestamp();
    // Joining uses up part of those 6000 ms; the start must still fall before the wrap for the
    // test to mean anything.
    ASSERT_GT(before, 0) << "still below the wrap";
    TimerOf(ann)->StartTimer(10.0f);
    room.Net.Run(5);
    const float atStart = TimerOf(ann)->TimeLeft();
    room.Net.RunSeconds(6.0);
    EXPECT_LT(testing::RoomDevices::Service(ann).ServerTimestamp(), 0) << "the clock wrapped";
    EXPECT_TRUE(TimerOf(ann)->IsTimerActive());
    // The elapsed time has to survive the sign change. A start at 2147482647 reads -2147478649
    // after 6000 ms, and only a difference taken modulo 2^32 gives 6000 again.
    EXPECT_NEAR(TimerOf(ann)->TimeLeft(), atStart - 6.0f, 0.05f);
}

}  // namespace
}  // namespace vellumbra
