/*
 * Steps simulated devices through frames of 0.1 s and compares the history of their AR state,
 * written as text with times, against expected lists. Most tests are tables: a configuration, what
 * is done to the device, and the changes that must follow. The device is configured before a
 * session is added or an install requested, since either of these starts the availability check.
 * The remaining tests cover a routine that awaits an install, several sessions on one device, and
 * two devices side by side.
 */
#include "vellumbra/xr/ar_device.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_device.hpp"
#include "vellumbra/xr/ar_session.hpp"

namespace vellumbra::xr {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The expected times are multiples of this step and are printed with one decimal. A different step
// would move the frames in which changes are seen, and with them the expected strings.
constexpr double DEVICE_FRAME = 0.1;

// Follows one device's AR state frame by frame and writes each change as
// "State@seconds", seconds of real time when the frame that saw it began.
class Timeline {
public:
    explicit Timeline(engine::Device& device) : _device(device) { Sample(); }

    void Sample() {
        const ArSessionState state = _device.Service<ArDevice>().State();
        // The first sample is recorded even when it equals the initial value of _last. After that,
        // sampling twice in one frame is harmless, since only a different state adds an entry.
        if (_changes.empty() || state != _last) {
            _changes.push_back(fmt::format("{}@{:.1f}", ArSessionStateName(state),
                                           _device.GetClock().RealTimeSinceStartup()));
            _last = state;
        }
    }
    void Run(double seconds) {
        // Rounds to whole frames. In doubles 0.3 / 0.1 comes out just below 3, and plain
        // truncation would run 2 frames; adding 0.5 first gives 3.
        const int frames = static_cast<int>(seconds / DEVICE_FRAME + 0.5);
        for (int i = 0; i < frames; ++i) {
            _device.StepFrame(DEVICE_FRAME);
            Sample();
        }
    }
    const std::vector<std::string>& Changes() const { return _changes; }

private:
    // Held by reference, so the device must outlive the timeline. The tests declare the device
    // first.
    engine::Device& _device;
    std::vector<std::string> _changes;
    ArSessionState _last = ArSessionState::None;
};

// AttemptUpdate is set after the component is added but before another frame runs. That is early
// enough, because it matters when the availability check finds AR not installed, 0.2 s later by
// default.
engine::Handle<ArSession> AddSession(engine::Device& device, bool attemptUpdate) {
    auto object = device.GetWorld().CreateObject("AR Session");
    auto session = object->AddComponent<ArSession>();
    session->AttemptUpdate = attemptUpdate;
    return session;
}

// Works on its own copy of the configuration. With 1.5 the state leaves CheckingAvailability at
// 1.5 s instead of 0.2 s.
ArDeviceConfig Slow(ArDeviceConfig config, double checkSeconds) {
    config.AvailabilityCheckSeconds = checkSeconds;
    return config;
}

ArDeviceConfig Forced(std::vector<ArForcedState> states) {
    ArDeviceConfig config = ArDeviceConfig::CapablePhone();
    config.ForcedStates = std::move(states);
    return config;
}

struct SessionCase {
    // Becomes part of the test's name, so it must be unique within its suite and made of letters
    // and digits.
    const char* Name;
    ArDeviceConfig Config;
    bool AttemptUpdate;
    std::vector<std::string> Expected;  // over 4 s after the session is added
};

class ArSessionStatesTest : public ::testing::TestWithParam<SessionCase> {};

TEST_P(ArSessionStatesTest, FollowTheDevicesConfiguration) {
    const SessionCase& c = GetParam();
    testing::TestDevice device{"ar"};
    device->Service<ArDevice>().Configure(c.Config);
    Timeline timeline(*device);
    AddSession(*device, c.AttemptUpdate);
    // Adding the session moves the state within the current frame. Without this sample the change
    // would first be seen one step later, at 0.1 instead of 0.0.
    timeline.Sample();
    timeline.Run(4.0);
    EXPECT_THAT(timeline.Changes(), ElementsAreArray(c.Expected));
}

// The times add up from the stages. With an update attempted, the check ends at 0.2, the install
// takes 2.0 and gives Ready at 2.2, the session initializes 0.2 later at 2.4 and tracks 1.0 after
// that, at 3.4. A forced state replaces this course: ForcedNoneAtOnce stays at None although a
// session is added.
INSTANTIATE_TEST_SUITE_P(
    Configurations, ArSessionStatesTest,
    ::testing::Values(
        SessionCase{"DesktopDefault",
                    ArDeviceConfig{},
                    false,
                    {"None@0.0", "CheckingAvailability@0.0", "Unsupported@0.2"}},
        SessionCase{"CapableAndInstalled",
                    ArDeviceConfig::CapablePhone(),
                    false,
                    {"None@0.0", "CheckingAvailability@0.0", "Ready@0.2", "SessionInitializing@0.4",
                     "SessionTracking@1.4"}},
        SessionCase{"CapableNotInstalledWithoutUpdates",
                    ArDeviceConfig::CapablePhone(false),
                    false,
                    {"None@0.0", "CheckingAvailability@0.0", "NeedsInstall@0.2"}},
        SessionCase{"CapableNotInstalledAttemptingUpdates",
                    ArDeviceConfig::CapablePhone(false),
                    true,
                    {"None@0.0", "CheckingAvailability@0.0", "Installing@0.2", "Ready@2.2",
                     "SessionInitializing@2.4", "SessionTracking@3.4"}},
        SessionCase{"NotCapableIgnoresUpdates",
                    ArDeviceConfig{},
                    true,
                    {"None@0.0", "CheckingAvailability@0.0", "Unsupported@0.2"}},
        SessionCase{"SlowCheck",
                    Slow(ArDeviceConfig::CapablePhone(false), 1.5),
                    false,
                    {"None@0.0", "CheckingAvailability@0.0", "NeedsInstall@1.5"}},
        SessionCase{
            "ForcedSequence",
            Forced({{ArSessionState::SessionTracking, 1.0}, {ArSessionState::Installing, 0.3}}),
            true,
            {"None@0.0", "CheckingAvailability@0.0", "Installing@0.3", "SessionTracking@1.0"}},
        SessionCase{"ForcedNoneAtOnce", Forced({{ArSessionState::None, 0.0}}), true, {"None@0.0"}}),
    [](const auto& info) { return std::string(info.param.Name); });

// A host for routines, as the lobby's check runs in one.
class Host : public engine::Component {};

struct ReadCase {
    const char* Name;
    ArDeviceConfig Config;
    ArSessionState Expected;
};

class ArStateAfterHalfSecondTest : public ::testing::TestWithParam<ReadCase> {};

// A routine that adds a session and waits 0.5 s of real time reads the state
// of the frame it resumes in, also when a step ends exactly then.
TEST_P(ArStateAfterHalfSecondTest, IsTheStateOfThatFrame) {
    const ReadCase& c = GetParam();
    testing::TestDevice device{"ar-read"};
    device->Service<ArDevice>().Configure(c.Config);
    // Game time runs at a different pace, so that a wrong clock shows.
    device->GetClock().SetTimeScale(0.25);
    // At a time scale of 0.25, half a second of game time lasts 2.0 s of real time, so a wait on
    // the wrong clock would resume in a much later frame.
    auto host = device->GetWorld().CreateObject("Check")->AddComponent<Host>();
    std::vector<ArSessionState> read;
    // The device and the result list are passed as parameters and not captured. The lambda object
    // dies at the end of this statement while the routine is still suspended, so captures would
    // dangle; the references live in the routine's own frame and point to locals of the test.
    host->StartRoutine([](engine::Device& d, std::vector<ArSessionState>& out) -> engine::Routine {
        AddSession(d, false);
        co_await engine::WaitRealSeconds{0.5};
        out.push_back(d.Service<ArDevice>().State());
    }(*device, read));
    device->StepSeconds(1.0, DEVICE_FRAME);
    EXPECT_THAT(read, ElementsAre(c.Expected)) << ArSessionStateName(read.at(0));
}

// CheckEndsExactlyThen ends the check and the wait in the same frame and expects NeedsInstall, so
// the device must update its state before routines resume. StillChecking is the other side of that
// edge, 0.6 against 0.5. RunningSession reads at 0.5, between initializing at 0.4 and tracking at
// 1.4.
INSTANTIATE_TEST_SUITE_P(
    Configurations, ArStateAfterHalfSecondTest,
    ::testing::Values(ReadCase{"StillChecking", Slow(ArDeviceConfig::CapablePhone(), 0.6),
                               ArSessionState::CheckingAvailability},
                      ReadCase{"CheckEndsExactlyThen",
                               Slow(ArDeviceConfig::CapablePhone(false), 0.5),
                               ArSessionState::NeedsInstall},
                      ReadCase{"Desktop", ArDeviceConfig{}, ArSessionState::Unsupported},
                      ReadCase{"RunningSession", ArDeviceConfig::CapablePhone(),
                               ArSessionState::SessionInitializing},
                      ReadCase{"Forced", Forced({{ArSessionState::SessionTracking, 0.0}}),
                               ArSessionState::SessionTracking}),
    [](const auto& info) { return std::string(info.param.Name); });

struct InstallCase {
    const char* Name;
    ArDeviceConfig Config;
    bool WithSession;  // a session without updates, added before the request
    // Timeline::Run rounds this to whole frames, so 0.5 places the request after the fifth step.
    double RequestAt;  // seconds
    std::vector<std::string> Expected;
    ArInstallResult Result;
    std::string DoneAt;  // "now" when done inside the call
};

// Starts from a capable phone without the install, the situation in which the chosen behaviour
// decides how a request ends.
ArDeviceConfig Installing(ArInstallBehaviour behaviour) {
    ArDeviceConfig config = ArDeviceConfig::CapablePhone(false);
    config.InstallBehaviour = behaviour;
    return config;
}

class ArInstallTest : public ::testing::TestWithParam<InstallCase> {};

TEST_P(ArInstallTest, MovesTheStateAndAnswersTheRequest) {
    const InstallCase& c = GetParam();
    testing::TestDevice device{"ar-install"};
    ArDevice& ar = device->Service<ArDevice>();
    ar.Configure(c.Config);
    Timeline timeline(*device);
    if (c.WithSession) {
        AddSession(*device, false);
        timeline.Sample();
    }
    timeline.Run(c.RequestAt);
    ArInstallRequest request = ar.RequestInstall();
    // Made while the first request may still be open. It must join that one and get the same
    // result, not start a second install.
    ArInstallRequest joined = ar.RequestInstall();
    // Read before another frame runs, so "now" means that the answer was there when the call
    // returned.
    std::string doneAt = request.IsDone() ? "now" : "";
    timeline.Sample();
    // Runs 40 single frames instead of one stretch of 4 s, so that the frame in which the request
    // completes can be noted. Only the first such frame is kept.
    for (int frame = 0; frame < 40; ++frame) {
        timeline.Run(DEVICE_FRAME);
        if (doneAt.empty() && request.IsDone()) {
            doneAt = fmt::format("{:.1f}", device->GetClock().RealTimeSinceStartup());
        }
    }
    EXPECT_THAT(timeline.Changes(), ElementsAreArray(c.Expected));
    EXPECT_EQ(request.Result(), c.Result);
    EXPECT_EQ(joined.Result(), c.Result);
    EXPECT_EQ(doneAt, c.DoneAt);
}

// An install takes 2.0 s from the moment it can start. Without a session the request itself starts
// the check, so it ends at 0.2 + 2.0 = 2.2 and the state rests at Ready. Requested at 0.5 it ends
// at 2.5. A refusal takes just as long, but the state never leaves NeedsInstall. When the check
// has already found AR installed or unsupported, the answer comes inside the call. Under a forced
// state the request still completes, while the state shown does not move.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, ArInstallTest,
    ::testing::Values(
        InstallCase{"SucceedsAfterTheCheckItStarts",
                    Installing(ArInstallBehaviour::Succeeds),
                    false,
                    0.0,
                    {"None@0.0", "CheckingAvailability@0.0", "Installing@0.2", "Ready@2.2"},
                    ArInstallResult::Installed,
                    "2.2"},
        InstallCase{"SucceedsAndTheSessionRuns",
                    Installing(ArInstallBehaviour::Succeeds),
                    true,
                    0.5,
                    {"None@0.0", "CheckingAvailability@0.0", "NeedsInstall@0.2", "Installing@0.5",
                     "Ready@2.5", "SessionInitializing@2.7", "SessionTracking@3.7"},
                    ArInstallResult::Installed,
                    "2.5"},
        InstallCase{"Fails",
                    Installing(ArInstallBehaviour::Fails),
                    true,
                    0.5,
                    {"None@0.0", "CheckingAvailability@0.0", "NeedsInstall@0.2", "Installing@0.5",
                     "NeedsInstall@2.5"},
                    ArInstallResult::Failed,
                    "2.5"},
        InstallCase{"Refused",
                    Installing(ArInstallBehaviour::Refused),
                    true,
                    0.5,
                    {"None@0.0", "CheckingAvailability@0.0", "NeedsInstall@0.2"},
                    ArInstallResult::Refused,
                    "2.5"},
        InstallCase{"AlreadyInstalled",
                    ArDeviceConfig::CapablePhone(),
                    true,
                    0.3,
                    {"None@0.0", "CheckingAvailability@0.0", "Ready@0.2", "SessionInitializing@0.4",
                     "SessionTracking@1.4"},
                    ArInstallResult::Installed,
                    "now"},
        InstallCase{"NotCapable",
                    ArDeviceConfig{},
                    true,
                    0.3,
                    {"None@0.0", "CheckingAvailability@0.0", "Unsupported@0.2"},
                    ArInstallResult::Unsupported,
                    "now"},
        InstallCase{"ForcedStateIsLeftAlone",
                    Forced({{ArSessionState::NeedsInstall, 0.0}}),
                    true,
                    0.5,
                    {"None@0.0", "NeedsInstall@0.0"},
                    ArInstallResult::Installed,
                    "2.5"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(ArInstallRequestTest, RoutineWaitsForTheAnswer) {
    testing::TestDevice device{"ar-wait"};
    device->Service<ArDevice>().Configure(Installing(ArInstallBehaviour::Fails));
    auto host = device->GetWorld().CreateObject("Installer")->AddComponent<Host>();
    std::vector<std::string> record;
    // Parameters take the place of captures here too, because the routine outlives the lambda
    // object.
    host->StartRoutine([](engine::Device& d, std::vector<std::string>& out) -> engine::Routine {
        ArInstallRequest request = d.Service<ArDevice>().RequestInstall();
        co_await request.UntilDone();
        out.push_back(fmt::format("{}@{:.1f}", static_cast<int>(request.Result()),
                                  d.GetClock().RealTimeSinceStartup()));
    }(*device, record));
    device->StepSeconds(3.0, DEVICE_FRAME);
    // No session exists, so the request starts the check: 0.2 s for that and 2.0 s for the failing
    // install give 2.2.
    EXPECT_THAT(record,
                ElementsAre(fmt::format("{}@2.2", static_cast<int>(ArInstallResult::Failed))));
    // A default-constructed request belongs to no install. It counts as done, with the result
    // None.
    EXPECT_TRUE(ArInstallRequest{}.IsDone());
    EXPECT_EQ(ArInstallRequest{}.Result(), ArInstallResult::None);
}

TEST(ArSessionTest, StoppingTheLastSessionReturnsToReadyAndANewOneRunsAgain) {
    testing::TestDevice device{"ar-stop"};
    device->Service<ArDevice>().Configure(ArDeviceConfig::CapablePhone());
    Timeline timeline(*device);
    auto first = AddSession(*device, false);
    auto second = AddSession(*device, false);
    timeline.Sample();
    timeline.Run(2.0);
    first->SetEnabled(false);
    // The second session is still enabled, so this sample must add nothing: the expected list has
    // no change at 2.0.
    timeline.Sample();
    // The destruction, and with it the session's stop, takes effect at the
    // end of the next frame.
    second->Object().Destroy();
    timeline.Run(1.0);
    // The clock stands at 3.0 here. The device is already at Ready, so no new check runs:
    // initializing follows at 3.2 and tracking at 4.2.
    first->SetEnabled(true);
    timeline.Run(2.0);
    // The destroyed session no longer counts, and the one enabled again counts once.
    EXPECT_EQ(device->Service<ArDevice>().EnabledSessionCount(), 1u);
    EXPECT_THAT(timeline.Changes(),
                ElementsAre("None@0.0", "CheckingAvailability@0.0", "Ready@0.2",
                            "SessionInitializing@0.4", "SessionTracking@1.4", "Ready@2.1",
                            "SessionInitializing@3.2", "SessionTracking@4.2"));
}

TEST(ArDeviceTest, TwoDevicesKeepTheirOwnState) {
    testing::TestDevice phone{"ar-phone"};
    testing::TestDevice desktop{"ar-desktop"};
    phone->Service<ArDevice>().Configure(ArDeviceConfig::CapablePhone(false));
    Timeline phoneTimeline(*phone);
    Timeline desktopTimeline(*desktop);
    // No sample is taken right after the sessions are added, so the check is first seen after the
    // first step, at 0.1 and not at 0.0.
    AddSession(*phone, false);
    AddSession(*desktop, true);
    for (int frame = 0; frame < 10; ++frame) {
        phone->StepFrame(DEVICE_FRAME);
        desktop->StepFrame(DEVICE_FRAME);
        // Frame 4 is the fifth step, so the clock reads 0.5. Only the phone gets the request, and
        // the desktop's list must show no trace of it. The run ends at 1.0, before the install
        // could finish at 2.5.
        if (frame == 4) {
            phone->Service<ArDevice>().RequestInstall();
        }
        phoneTimeline.Sample();
        desktopTimeline.Sample();
    }
    EXPECT_THAT(phoneTimeline.Changes(), ElementsAre("None@0.0", "CheckingAvailability@0.1",
                                                     "NeedsInstall@0.2", "Installing@0.5"));
    EXPECT_THAT(desktopTimeline.Changes(),
                ElementsAre("None@0.0", "CheckingAvailability@0.1", "Unsupported@0.2"));
}

}  // namespace
}  // namespace vellumbra::xr
