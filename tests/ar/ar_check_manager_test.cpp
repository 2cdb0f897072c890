/*
 * Tests the check that decides once per device whether AR can be used, and that publishes the
 * result through an event and the log. The ArCheck fixture subscribes before a manager exists,
 * then the tests add managers and step the device's clock past the half-second wait. Result, event
 * and Instance are looked up by device, so the result outlives the manager that found it, and a
 * later manager on the same device starts no second check. The remaining tests cover supplied
 * session objects, duplicates, destruction during the wait, permission requests and the install
 * request.
 */
#include "ar/ar_check_manager.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/device_profiles.hpp"
#include "platform/permissions.hpp"
#include "support/test_device.hpp"

namespace vellumbra {
namespace {

using ARState = ARCheckManager::ARState;
using engine::Handle;
using xr::ArSessionState;

// A power of two, so adding up frame times brings no rounding error near the 0.5 s limit.
constexpr double AR_CHECK_FRAME = 1.0 / 64.0;
// Expected in the log right after the line that describes the result.
constexpr const char* PUBLISHED_LINE = "Setting AR Check result";

// A device with a publication counter on OnARChecked and its log captured.
class ArCheck {
public:
    // Subscribes before any manager is added, because a check with a supplied session object
    // publishes while AddManager is still running. The handler keeps a pointer to this fixture, so
    // the fixture must stay where it was built.
    explicit ArCheck(engine::DeviceProfile profile = testing::PhoneProfile())
        : device("ar", std::move(profile)), log(device->GetLog()) {
        ARCheckManager::OnARChecked(*device).Subscribe([this] {
            ++published;
            // Read inside the handler to show that the status is already final when subscribers
            // are told.
            statusWhenPublished.push_back(ARCheckManager::ARStatus(*device));
        });
    }

    // Sets the session object while the build scope is still open, so it is in place when the
    // scope closes on return. The start-up work is done by the time the caller continues: the
    // handle of a duplicate is already empty, and a supplied session has already been read.
    Handle<ARCheckManager> AddManager(Handle<engine::SceneObject> sessionObject = {}) {
        engine::World& world = device->GetWorld();
        engine::BuildScope build(world);
        Handle<ARCheckManager> manager =
            world.CreateObject("ARCheck")->AddComponent<ARCheckManager>();
        manager->_arSessionObj = sessionObject;
        return manager;
    }
    // Searches the world by name on each call, so null means that no such object exists at that
    // moment.
    engine::SceneObject* SessionObject() {
        return device->GetWorld().FindObject(ARCheckManager::SESSION_OBJECT_NAME);
    }
    bool IsChecked() { return ARCheckManager::IsARChecked(*device); }
    ARState Status() { return ARCheckManager::ARStatus(*device); }

    // Must stay above log, which is built from this device's log; members are constructed in the
    // order they are declared.
    testing::TestDevice device;
    engine::LogCapture log;
    int published = 0;
    std::vector<ARState> statusWhenPublished;
};

// Holds a single forced state, so a case can name the state the check will read without playing
// through the simulated service.
xr::ArDeviceConfig Forced(ArSessionState state) {
    xr::ArDeviceConfig config;
    config.ForcedStates = {{state, 0.0}};
    return config;
}

TEST(ARCheckManager, StartsUncheckedAndNamesEveryState) {
    ArCheck check;
    // Without a manager the status already reads as checking, so IsChecked is what tells an
    // unfinished check from a finished one with that result.
    EXPECT_FALSE(check.IsChecked());
    EXPECT_EQ(check.Status(), ARState::checking);
    EXPECT_FALSE(ARCheckManager::Instance(*check.device));

    // The value 7 lies outside the enum and shows that a name is still returned for it.
    const std::pair<ARState, const char*> names[] = {
        {ARState::supported, "supported"},
        {ARState::unsupported, "unsupported"},
        {ARState::pc, "pc"},
        {ARState::checking, "checking"},
        {ARState::install, "install"},
        {static_cast<ARState>(7), "unknown"},
    };
    for (const auto& [state, name] : names) {
        EXPECT_EQ(ARStateName(state), name);
    }
    // Size and values are pinned because the status is also used as a plain number: the view-mode
    // tests compare it with CurrentARMode.
    static_assert(sizeof(ARState) == 4);
    EXPECT_EQ(static_cast<int>(ARState::install), 4);
}

TEST(ARCheckManager, MapsTheServiceStateReadAfterHalfASecondToAResultAndItsLogLine) {
    struct Case {
        const char* name;
        engine::DeviceProfile profile;
        xr::ArDeviceConfig config;
        ARState expected;
        const char* line;
    };
    // Both pc rows force the service to Ready, which shows that the kind of device outweighs what
    // the service reports.
    const Case cases[] = {
        {"desktop build",
         {},
         Forced(ArSessionState::Ready),
         ARState::pc,
         "PC: AR not supported, Device Not Capable"},
        {"development editor", testing::EditorProfile(), Forced(ArSessionState::Ready), ARState::pc,
         "PC: AR not supported, Device Not Capable"},
        {"still checking", testing::PhoneProfile(), Forced(ArSessionState::CheckingAvailability),
         ARState::checking, "Still Checking Availability..."},
        {"needs install", testing::PhoneProfile(), Forced(ArSessionState::NeedsInstall),
         ARState::install, "Supported, not installed, requesting installation"},
        {"installing", testing::PhoneProfile(), Forced(ArSessionState::Installing),
         ARState::install, "Supported, apk installing"},
        {"ready", testing::PhoneProfile(), Forced(ArSessionState::Ready), ARState::supported,
         "Supported and installed"},
        {"session initializing", testing::PhoneProfile(),
         Forced(ArSessionState::SessionInitializing), ARState::supported,
         "Supported, apk installed. SessionInitializing..."},
        {"session tracking", testing::PhoneProfile(), Forced(ArSessionState::SessionTracking),
         ARState::supported, "Supported, apk installed. SessionTracking..."},
        {"none", testing::PhoneProfile(), Forced(ArSessionState::None), ARState::unsupported,
         "Unsupported, Device Not Capable"},
        {"unsupported", testing::PhoneProfile(), Forced(ArSessionState::Unsupported),
         ARState::unsupported, "Unsupported, Device Not Capable"},
        {"a state outside the table", testing::PhoneProfile(),
         Forced(static_cast<ArSessionState>(42)), ARState::unsupported,
         "Unsupported, Device Not Capable"},
        // The simulated service rather than forced states: the session made
        // for the check must not start an install by itself.
        {"phone without the software", testing::PhoneProfile(),
         xr::ArDeviceConfig::CapablePhone(false), ARState::install,
         "Supported, not installed, requesting installation"},
        {"phone that is not capable", testing::PhoneProfile(), xr::ArDeviceConfig{},
         ARState::unsupported, "Unsupported, Device Not Capable"},
        {"phone whose check outlasts the wait", testing::PhoneProfile(),
         [] {
             // The service needs 2 s for its answer but is read after 0.5 s, so the result is
             // checking. It stays so when the loop below runs to about 3.5 s, long after the
             // answer.
             xr::ArDeviceConfig config = xr::ArDeviceConfig::CapablePhone();
             config.AvailabilityCheckSeconds = 2.0;
             return config;
         }(),
         ARState::checking, "Still Checking Availability..."},
    };
    for (const Case& c : cases) {
        ArCheck check(c.profile);
        // Has to come before AddManager, which creates the session object at once.
        check.device->Service<xr::ArDevice>().Configure(c.config);
        check.AddManager();
        ASSERT_NE(check.SessionObject(), nullptr) << c.name;

        // Stops short of the wait; the 0.06 s further down bring the total to 0.51 s, just past
        // it.
        check.device->StepSeconds(0.45, AR_CHECK_FRAME);
        EXPECT_FALSE(check.IsChecked()) << c.name << ": published before the 0.5 s wait";
        EXPECT_EQ(check.Status(), ARState::checking) << c.name;

        check.device->StepSeconds(0.06, AR_CHECK_FRAME);
        EXPECT_TRUE(check.IsChecked()) << c.name;
        EXPECT_EQ(check.Status(), c.expected) << c.name;
        // One equal entry proves two things: the event fired once, and the status was set before
        // it fired.
        EXPECT_EQ(check.statusWhenPublished, std::vector<ARState>{c.expected}) << c.name;
        // Compares the whole log, so an extra line or a swapped order fails as well.
        EXPECT_EQ(check.log.Texts(), (std::vector<std::string>{c.line, PUBLISHED_LINE})) << c.name;

        // The result is fixed: a later state of the service changes nothing.
        check.device->StepSeconds(3.0, AR_CHECK_FRAME);
        EXPECT_EQ(check.published, 1) << c.name;
        EXPECT_EQ(check.Status(), c.expected) << c.name;
        EXPECT_EQ(check.SessionObject(), nullptr) << c.name << ": the session outlived the check";
    }
}

TEST(ARCheckManager, ASuppliedSessionObjectIsReadAtOnceAndDestroyedWithThePublication) {
    // The default profile is a desktop build, hence the pc result. No time is stepped in this
    // test, so everything expected below has to happen within AddManager.
    ArCheck check(engine::DeviceProfile{});
    Handle<engine::SceneObject> supplied = check.device->GetWorld().CreateObject("Supplied");
    check.AddManager(supplied);
    EXPECT_TRUE(check.IsChecked());
    EXPECT_EQ(check.Status(), ARState::pc);
    EXPECT_EQ(check.published, 1);
    // A handle converts to false once its object has been destroyed.
    EXPECT_FALSE(supplied) << "the supplied object is destroyed";
    EXPECT_EQ(check.SessionObject(), nullptr) << "no session object is made";
}

TEST(ARCheckManager, ADuplicateRemovesItselfAndPublishesNothing) {
    ArCheck check;
    check.device->Service<xr::ArDevice>().Configure(Forced(ArSessionState::Ready));
    Handle<ARCheckManager> first = check.AddManager();
    // With a session object of its own a duplicate that checked would publish
    // at once.
    Handle<ARCheckManager> second =
        check.AddManager(check.device->GetWorld().CreateObject("Supplied"));
    // The duplicate is gone before a frame has run, and Instance still holds the first manager.
    EXPECT_FALSE(second);
    EXPECT_EQ(ARCheckManager::Instance(*check.device).Get(), first.Get());
    EXPECT_EQ(check.published, 0);

    check.device->StepSeconds(1.0, AR_CHECK_FRAME);
    // The first manager's check goes on undisturbed and publishes once.
    EXPECT_EQ(check.published, 1);
    EXPECT_EQ(check.Status(), ARState::supported);
    EXPECT_EQ(ARCheckManager::Instance(*check.device).Get(), first.Get());

    // A manager of a reloaded lobby asks for the permissions still missing but
    // starts no check.
    check.device->GetWorld().DestroySceneObjects();
    EXPECT_FALSE(ARCheckManager::Instance(*check.device)) << "destruction clears Instance";
    // Counted before the reload, so the comparison below shows only what the new manager adds.
    // Both permissions have been granted by then, so it adds nothing.
    const std::size_t requests = check.device->Service<media::Permissions>().Requests().size();
    Handle<ARCheckManager> reloaded = check.AddManager();
    EXPECT_EQ(ARCheckManager::Instance(*check.device).Get(), reloaded.Get());
    check.device->StepSeconds(1.0, AR_CHECK_FRAME);
    // Still 1 from the first manager: the result is kept with the device, not with the scene that
    // was destroyed.
    EXPECT_EQ(check.published, 1);
    EXPECT_EQ(check.SessionObject(), nullptr);
    EXPECT_EQ(check.device->Service<media::Permissions>().Requests().size(), requests)
        << "both were granted by the phone's answers";
}

TEST(ARCheckManager, DestroyedDuringTheWaitPublishesNothingAndTheNextManagerChecksAgain) {
    ArCheck check;
    check.device->Service<xr::ArDevice>().Configure(Forced(ArSessionState::Ready));
    Handle<ARCheckManager> manager = check.AddManager();
    // Half of the 0.5 s wait, so the manager is destroyed with its check pending.
    check.device->StepSeconds(0.25, AR_CHECK_FRAME);
    manager->Object().Destroy();
    check.device->StepSeconds(1.0, AR_CHECK_FRAME);
    EXPECT_EQ(check.published, 0);
    EXPECT_FALSE(check.IsChecked());
    EXPECT_EQ(check.Status(), ARState::checking);
    EXPECT_FALSE(ARCheckManager::Instance(*check.device));
    EXPECT_NE(check.SessionObject(), nullptr) << "the abandoned session goes with its scene";
    EXPECT_EQ(check.log.Texts(), std::vector<std::string>{});

    // No result was published, so this manager runs a full check of its own; 0.6 s covers its
    // wait.
    check.AddManager();
    check.device->StepSeconds(0.6, AR_CHECK_FRAME);
    EXPECT_EQ(check.published, 1);
    EXPECT_EQ(check.Status(), ARState::supported);
}

TEST(ARCheckManager, AsksForTheMicrophoneThenTheCameraWhenNotGranted) {
    const std::string mic(media::MICROPHONE_PERMISSION);
    const std::string camera(media::CAMERA_PERMISSION);
    struct Case {
        const char* name;
        media::PermissionsConfig config;
        std::vector<std::string> requests;
    };
    media::PermissionsConfig micGranted = media::PermissionsConfig::Phone();
    micGranted.Granted.insert(mic);
    media::PermissionsConfig cameraGranted = media::PermissionsConfig::Phone();
    cameraGranted.Granted.insert(camera);
    // Copies the set that already holds the microphone, so adding the camera completes it.
    media::PermissionsConfig bothGranted = micGranted;
    bothGranted.Granted.insert(camera);
    const Case cases[] = {
        {"nothing granted", media::PermissionsConfig::Phone(), {mic, camera}},
        {"microphone granted", micGranted, {camera}},
        {"camera granted", cameraGranted, {mic}},
        {"both granted", bothGranted, {}},
        {"desktop", media::PermissionsConfig::Desktop(), {}},
    };
    for (const Case& c : cases) {
        ArCheck check;
        media::Permissions& permissions = check.device->Service<media::Permissions>();
        // The permissions must be configured first, as the requests are made during AddManager; no
        // frame is stepped before they are read.
        permissions.Configure(c.config);
        check.AddManager();
        // Compares ordered lists, so asking for the camera before the microphone would fail.
        EXPECT_EQ(permissions.Requests(), c.requests) << c.name;
    }

    // Refused answers are not read: a later manager asks again, and the check
    // publishes whatever the answers were.
    ArCheck check;
    media::Permissions& permissions = check.device->Service<media::Permissions>();
    permissions.Configure(media::PermissionsConfig::Phone(
        {{mic, media::PermissionAnswer::Deny}, {camera, media::PermissionAnswer::Deny}}));
    check.AddManager();
    check.device->StepSeconds(1.0, AR_CHECK_FRAME);
    EXPECT_EQ(check.published, 1);
    check.device->GetWorld().DestroySceneObjects();
    check.AddManager();
    // The first pair comes from the first manager and the second from the reloaded one, since
    // refused permissions still count as missing.
    EXPECT_EQ(permissions.Requests(), (std::vector<std::string>{mic, camera, mic, camera}));
}

TEST(ARCheckManager, InstallRequestRunsWithoutChangingTheResult) {
    ArCheck check;
    xr::ArDevice& ar = check.device->Service<xr::ArDevice>();
    ar.Configure(xr::ArDeviceConfig::CapablePhone(false));
    Handle<ARCheckManager> manager = check.AddManager();
    check.device->StepSeconds(0.6, AR_CHECK_FRAME);
    ASSERT_EQ(check.Status(), ARState::install);
    // Shows that the check alone started no installation; that takes the call below.
    ASSERT_EQ(ar.State(), ArSessionState::NeedsInstall);

    manager->InstallARCore();
    // One frame lets the service take up the request.
    check.device->StepFrame(AR_CHECK_FRAME);
    EXPECT_EQ(ar.State(), ArSessionState::Installing);
    // Takes the duration from the configuration, so the test follows a changed install time; 0.1 s
    // is the margin.
    check.device->StepSeconds(ar.Config().InstallSeconds + 0.1, AR_CHECK_FRAME);
    EXPECT_EQ(ar.State(), ArSessionState::Ready);
    EXPECT_EQ(check.Status(), ARState::install) << "the result holds until the app restarts";
    EXPECT_EQ(check.published, 1);
}

}  // namespace
}  // namespace vellumbra
