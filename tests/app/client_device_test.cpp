/*
 * Checks that a device kind chosen in the options turns into a working simulated client, from its
 * profile up to users sharing a room. ProfileFor derives the engine profile from the options,
 * PrepareDevice then sets the device up for its kind, and only after that is the lobby scene
 * loaded and time stepped. The last tests go through CreateClientDevice instead, which also brings
 * up the in-process server, and look at ports, connection and usage records.
 */
#include "app/client_device.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "ar/ar_check_manager.hpp"
#include "ar/ar_environment_manager.hpp"
#include "ar/ar_mode_manager.hpp"
#include "platform/http.hpp"
#include "platform/room.hpp"
#include "platform/xr.hpp"
#include "players/player_handler.hpp"
#include "scenes/lobby_controls.hpp"
#include "scenes/scenes.hpp"
#include "session/experience_manager.hpp"
#include "support/room_devices.hpp"
#include "support/temp_folder.hpp"
#include "support/test_device.hpp"

namespace vellumbra::app {
namespace {

using ARState = ARCheckManager::ARState;

// Sets just the two fields that tell the device kinds apart here; the others keep their AppOptions
// defaults.
AppOptions OptionsFor(DeviceKind kind, bool developmentEditor) {
    AppOptions options;
    options.Device = kind;
    options.DevelopmentEditor = developmentEditor;
    return options;
}

// One row of the AR check table: the options that go in and the state the lobby must report.
struct ArCase {
    DeviceKind Kind;
    bool DevelopmentEditor;
    ARState Expected;
};

class ClientDeviceArTest : public ::testing::TestWithParam<ArCase> {};

// What each simulated platform answers to the lobby's AR check, through the
// real lobby scene: the view mode of the room follows from it.
TEST_P(ClientDeviceArTest, TheLobbysArCheckAnswersForTheDeviceKind) {
    const ArCase& c = GetParam();
    testing::TestDevice device("client", ProfileFor(OptionsFor(c.Kind, c.DevelopmentEditor)));
    // Preparation has to precede the scene load, because the lobby's AR check runs against
    // whatever the device offers by then.
    PrepareDevice(*device, c.Kind);
    device->Scenes().Load(scenes::LOBBY_SCENE);
    device->StepSeconds(3.0);
    // Guards the next line: a status is worth comparing only once the check has finished, which
    // the three stepped seconds allow for.
    ASSERT_TRUE(ARCheckManager::IsARChecked(*device));
    EXPECT_EQ(ARCheckManager::ARStatus(*device), c.Expected);
}

// The kind decides the answer only outside the development editor; with the editor flag set, all
// three kinds report pc.
INSTANTIATE_TEST_SUITE_P(Kinds, ClientDeviceArTest,
                         ::testing::Values(ArCase{DeviceKind::Desktop, false, ARState::pc},
                                           ArCase{DeviceKind::PhoneSim, false,
                                                  ARState::unsupported},
                                           ArCase{DeviceKind::ArSim, false, ARState::supported},
                                           ArCase{DeviceKind::Desktop, true, ARState::pc},
                                           ArCase{DeviceKind::PhoneSim, true, ARState::pc},
                                           ArCase{DeviceKind::ArSim, true, ARState::pc}));

TEST(ClientDeviceTest, ProfilesTellDesktopsFromPhones) {
    engine::DeviceProfile desktop = ProfileFor(OptionsFor(DeviceKind::Desktop, false));
    EXPECT_TRUE(desktop.IsDesktopBuild);
    EXPECT_FALSE(desktop.IsAndroid);
    EXPECT_FALSE(desktop.IsDevelopmentEditor);
    // Real time is what a client gets by default; the shared room test below has to replace it
    // with fixed steps.
    EXPECT_EQ(desktop.ClockMode, engine::Clock::Mode::RealTime);
    engine::DeviceProfile phone = ProfileFor(OptionsFor(DeviceKind::PhoneSim, true));
    EXPECT_FALSE(phone.IsDesktopBuild);
    EXPECT_TRUE(phone.IsAndroid);
    EXPECT_TRUE(phone.IsDevelopmentEditor);
    EXPECT_EQ(phone.Name, "phone-sim");
}

TEST(ClientDeviceTest, ArSimulationFindsTheFloorAndTableAsTrackingGoesOn) {
    testing::TestDevice device("ar", ProfileFor(OptionsFor(DeviceKind::ArSim, false)));
    PrepareDevice(*device, DeviceKind::ArSim);
    EXPECT_EQ(device->Service<xr::ArDevice>().Config().IsCapable, true);
    auto& tracking = device->Service<xr::ArTracking>();
    // The session begins where the phone is held, 1.4 m over the floor below.
    EXPECT_EQ(tracking.CameraPosition(), engine::Vector3(0.0f));
    // A running session tracks; the planes come after seconds of tracking.
    device->GetWorld().CreateObject("Session")->AddComponent<xr::ArSession>();
    // Four seconds exceed the delay before planes are reported. The expected count comes from
    // TypicalRoomPlanes, so it follows changes to that simulated room.
    device->StepSeconds(4.0);
    EXPECT_EQ(tracking.Planes().size(), xr::TypicalRoomPlanes().size());
}

// Three simulated devices in one room, each as a new user meets it: the AR
// phone's user skips the onboarding and taps the floor once, which places
// the room; then every avatar, whatever its owner's
// view mode, stands at a standing user's height over the room's floor, on
// every device.
TEST(ClientDeviceTest, FirstFloorTapPlacesTheRoomAndEveryViewModeStandsOnOneFloor) {
    testing::RoomDevices devices;
    const DeviceKind kinds[] = {DeviceKind::ArSim, DeviceKind::PhoneSim, DeviceKind::Desktop};
    std::vector<engine::Device*> users;
    for (DeviceKind kind : kinds) {
        engine::DeviceProfile profile = ProfileFor(OptionsFor(kind, false));
        // Fixed steps make each frame advance the same simulated time, which the conversion from
        // seconds to a frame count in the runner below relies on.
        profile.ClockMode = engine::Clock::Mode::FixedStep;
        engine::Device& device = devices.Add(std::string(DeviceKindName(kind)), profile);
        PrepareDevice(device, kind);
        device.Scenes().Load(scenes::LOBBY_SCENE);
        users.push_back(&device);
    }
    // Lets LobbyControls wait on a condition while the whole group of devices runs. The time limit
    // becomes a whole number of frames, rounded down, and the result tells whether the condition
    // came true in time.
    scenes::LobbyControls::FrameRunner run = [&](const std::function<bool()>& condition,
                                                 double maxSeconds) {
        return devices.RunUntil(condition,
                                static_cast<int>(maxSeconds / testing::RoomDevices::FRAME_SECONDS));
    };
    // Users enter strictly one after another. The first finds no room called Lab and is offered
    // CREATE; since it is inside before the next one asks, the other two are offered JOIN.
    for (std::size_t i = 0; i < users.size(); ++i) {
        scenes::LobbyControls user(*users[i]);
        ASSERT_TRUE(user.PressStart(run));
        ASSERT_EQ(user.AskForRoom(run, fmt::format("User{}", i), "Lab"),
                  i == 0 ? "CREATE" : "JOIN");
        user.CreateJoinButton()->Click();
        ASSERT_TRUE(run([&] { return user.IsInRoomScene(); }, 10.0));
    }
    engine::Device& phone = *users[0];
    // The floor tap below places a room only for a user in AR mode, so a wrong mode should stop
    // the test here.
    ASSERT_EQ(ARModeManager::Instance(phone)->CurrentARMode, ARModeManager::AR_MODE);
    engine::SceneObject* skip = phone.GetWorld().FindObject("Skip Button");
    // The null check comes first, so the lambda never dereferences a missing button. The button
    // must also become active before it is clicked.
    ASSERT_TRUE(skip && run([&] { return skip->ActiveInHierarchy(); }, 5.0));
    ASSERT_TRUE(skip->GetComponent<engine::Button>()->Click());
    // Both planes, floor and table, must be known before the tap, or it might find no floor to
    // hit.
    ASSERT_TRUE(run([&] { return phone.Service<xr::ArTracking>().Planes().size() == 2; }, 5.0));
    devices.RunSeconds(1.0);  // the onboarding fades out

    auto& input = phone.Service<engine::Input>();
    const engine::Screen& screen = phone.Service<engine::Screen>();
    // Low on the left, on the floor beside the table ahead.
    input.BeginTouch(0, {screen.Width() * 0.2f, screen.Height() * 0.1f});
    // The frame between press and release lets the touch be seen as held before it ends; the
    // second frame delivers the release.
    devices.Frame();
    input.EndTouch(0);
    devices.Frame();
    EXPECT_TRUE(AREnvironmentManager::Instance(phone)->_isRefObjectPlaced)
        << "the first floor tap places the room";

    // Inactive objects are included, so an avatar that is hidden on some device still counts and
    // still has its height checked.
    auto players = [](engine::Device& device) {
        return device.GetWorld().FindComponents<PlayerHandler>(engine::Inactive::Include);
    };
    // Waits until every device holds all three avatars. Without this the loops below could pass
    // after checking fewer than the nine pairs of viewer and player.
    ASSERT_TRUE(run(
        [&] {
            return std::all_of(users.begin(), users.end(),
                               [&](engine::Device* d) { return players(*d).size() == 3; });
        },
        5.0));
    devices.RunSeconds(1.0);
    for (engine::Device* viewer : users) {
        engine::SceneObject& reference = *ExperienceManager::Instance(*viewer)->ReferenceObject;
        for (const auto& player : players(*viewer)) {
            SCOPED_TRACE(
                fmt::format("{} seen by {}", player->Object().Name(), viewer->Profile().Name));
            // World heights cannot be compared between devices, as the AR phone's origin lies
            // where it was held and not on the floor. Measured from the reference object they can:
            // with the floor at y = -1.4, a phone at world height 0 comes out at 1.4, inside the
            // range of 1.3 to 1.6.
            const float height = net::ToReferenceSpace(reference, player->Object().Position(),
                                                       player->Object().Rotation())
                                     .Position.y;
            EXPECT_GE(height, 1.3f);
            EXPECT_LE(height, 1.6f);
        }
    }
}

// The in-process server on 127.0.0.1: a client joins it, and a second one on
// the same port is told plainly that the port is taken.
TEST(ClientDeviceTest, InProcessServerServesTheClientAndABusyPortIsReported) {
    // Declared before the client, so it is destroyed after it and the data folder outlasts the
    // server that uses it.
    testing::TempFolder folder;
    AppOptions options;
    options.Port = 0;  // any free port
    options.DataFolder = folder.Path();
    auto created = CreateClientDevice(options);
    ASSERT_TRUE(created.IsOk()) << created.ErrorMessage();
    ClientDevice& client = created.Value();
    ASSERT_NE(client.Server, nullptr);
    // The options asked for port 0, so a nonzero value shows that the server reports the port it
    // really got.
    ASSERT_NE(client.Server->Port(), 0);
    EXPECT_EQ(client.Device->Scenes().ActiveSceneIndex(), scenes::LOBBY_SCENE);

    auto& room = client.Device->Service<net::RoomService>();
    // Connecting takes real time, hence the sleep between frames. The loop gives up after 600
    // rounds, at least 6 seconds, so the state is checked again afterwards.
    for (int frame = 0; frame < 600 && room.Client().State() != net::ClientState::Connected;
         ++frame) {
        client.Device->StepFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(room.Client().State(), net::ClientState::Connected);

    // The first server is still held by the client at this point, which is what keeps its port
    // busy.
    auto second = EmbeddedServer::Start(client.Server->Port());
    ASSERT_FALSE(second.IsOk());
    const std::string port = std::to_string(client.Server->Port());
    EXPECT_EQ(second.ErrorMessage(),
              "port " + port +
                  " on 127.0.0.1 is busy: another vellumbra or vellumbra-server is using "
                  "it. Join it with --server 127.0.0.1:" +
                  port + ", or run this one's room server on another port with --port");
}

// With no usage endpoint given, the records go to the in-process server's
// collector, which keeps them beside the device's files; a given one wins.
TEST(ClientDeviceTest, UsageRecordsGoToTheInProcessCollectorUnlessAnEndpointIsGiven) {
    for (const std::string given : {"", "http://203.0.113.7/form"}) {
        // A new folder for each pass, so the database found at the end cannot be left over from
        // the pass before.
        testing::TempFolder folder;
        AppOptions options;
        options.Port = 0;
        options.DataFolder = folder.Path();
        options.UsageEndpoint = given;
        auto created = CreateClientDevice(options);
        ASSERT_TRUE(created.IsOk()) << created.ErrorMessage();
        ClientDevice& client = created.Value();
        ASSERT_NE(client.Server->AdminPort(), 0);
        // The server's own address is the same kind in both passes; a given endpoint changes only
        // where the device's HttpPoster sends.
        EXPECT_EQ(client.Server->UsageEndpoint(),
                  "http://127.0.0.1:" + std::to_string(client.Server->AdminPort()) + "/usage");
        EXPECT_EQ(client.Device->Service<HttpPoster>().Endpoint(),
                  given.empty() ? client.Server->UsageEndpoint() : given);
        EXPECT_TRUE(std::filesystem::exists(folder.Path() / "usage.sqlite3"));
    }
}

}  // namespace
}  // namespace vellumbra::app
