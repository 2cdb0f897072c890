/*
 * Checks what a user sees while the device connects: an overlay with a waiting text and a start
 * button whose label waits along with it. The scene struct builds both screens, and the tests then
 * step frames on a bare device or connect through a simulated network. Until the connected
 * notification arrives the dots run in a four-second cycle; afterwards both texts are final, the
 * button is enabled and the overlay fades. The notification is also sent before the first frame,
 * and after a first set of screens was destroyed.
 */
#include "session/connection_ui_handler.hpp"

#include <gtest/gtest.h>

#include <string>

#include "session/start_button_handler.hpp"
#include "support/room_devices.hpp"
#include "support/test_device.hpp"
#include "ui/button_state_handler.hpp"
#include "ui/test_panels.hpp"

namespace vellumbra {
namespace {

using engine::Handle;
using engine::Vector2;

// A power of two, so adding up frames gives exact seconds and the whole-second cases do not fall
// just short.
constexpr double CONNECTION_FRAME = 1.0 / 64.0;

// The connecting overlay (its instruction line two levels below its first
// child) and a start button that the scene leaves non-interactive.
struct ConnectingScene {
    explicit ConnectingScene(engine::World& world) {
        // Stays open to the end of the constructor, so the whole scene is built inside it.
        engine::BuildScope build(world);
        overlay = testing::CreatePanel(world, "ConnectingOverlay");
        engine::SceneObject* content =
            engine::CreateUiObject(world, "Content", overlay.Object.Get(), Vector2(0.0f),
                                   Vector2(400.0f))
                ->Object()
                .Self()
                .Get();
        instruction = engine::CreateUiObject(world, "Instruction", content, Vector2(0.0f),
                                             Vector2(400.0f, 40.0f))
                          ->Object()
                          .AddComponent<engine::Label>("scene text");
        connection = world.CreateObject("ConnectionUI")->AddComponent<ConnectionUIHandler>();
        // The panel is wired by hand here, and must be set before the first frame runs.
        connection->_connectionPanel = overlay.Fader;

        startButton = testing::CreateButton(world, "StartButton", nullptr, Vector2(0.0f),
                                            Vector2(100.0f), "scene label");
        // Off from the start, so a button found interactive later was enabled by the code under
        // test.
        startButton->SetInteractable(false);
        startButton->Object().AddComponent<ButtonStateHandler>();
        startHandler = startButton->Object().AddComponent<StartButtonHandler>();
    }

    // Looks the label up again at each call and returns its live text, so no stale copy is
    // compared.
    const std::string& StartLabel() const {
        return startButton->Object().GetComponentInChildren<engine::Label>()->Text;
    }

    testing::TestPanel overlay;
    Handle<engine::Label> instruction;
    Handle<ConnectionUIHandler> connection;
    Handle<engine::Button> startButton;
    Handle<StartButtonHandler> startHandler;
};

TEST(ConnectionScreens, AnimateTheirWaitingTextsUntilConnected) {
    testing::TestDevice device;
    ConnectingScene scene(device->GetWorld());
    struct Case {
        // Counted from the start of the test, not from the case before.
        int frames;  // of 1/64 s: whole quarters land exactly
        const char* overlay;
        const char* start;
    };
    // One more dot shows for each whole second, and the count starts over after three: 80 frames
    // are 1.25 s and show one, 160 are 2.5 s and show two, 192 are 3 s and show three, 256 are 4 s
    // and show none. The dots not yet due are kept in a fully transparent colour, so the text has
    // the same characters throughout and does not shift.
    const Case cases[] = {
        {1, "CONNECTING TO SERVERS<color=#00000000>...</color>",
         "CONNECTING<color=#00000000>...</color>"},
        {64 + 16, "CONNECTING TO SERVERS.<color=#00000000>..</color>",
         "CONNECTING.<color=#00000000>..</color>"},
        {160, "CONNECTING TO SERVERS..<color=#00000000>.</color>",
         "CONNECTING..<color=#00000000>.</color>"},
        {192, "CONNECTING TO SERVERS...<color=#00000000></color>",
         "CONNECTING...<color=#00000000></color>"},
        {256, "CONNECTING TO SERVERS<color=#00000000>...</color>",
         "CONNECTING<color=#00000000>...</color>"},
    };
    int stepped = 0;
    for (const Case& c : cases) {
        // Steps just the difference to the last case, for example 80 - 1 = 79 frames for the
        // second.
        device->StepFrames(c.frames - stepped, CONNECTION_FRAME);
        stepped = c.frames;
        const double seconds = device->GetClock().RealTimeSinceStartup();
        EXPECT_EQ(scene.instruction->Text, c.overlay) << "at " << seconds << " s";
        EXPECT_EQ(scene.StartLabel(), c.start) << "at " << seconds << " s";
    }
    EXPECT_TRUE(scene.overlay.Object->ActiveSelf());
    EXPECT_EQ(scene.overlay.Group->Opacity, 1.0f);
    EXPECT_FALSE(scene.startButton->IsInteractable()) << "the scene decides until connected";
    EXPECT_FALSE(scene.connection->IsConnected());
}

TEST(ConnectionScreens, ConnectedNotificationShowsSuccessAndStartAndFadesTheOverlay) {
    testing::RoomDevices net;
    engine::Device& device = net.Add("a");
    ConnectingScene scene(device.GetWorld());
    ASSERT_TRUE(testing::RoomDevices::Service(device).Connect());
    ASSERT_TRUE(net.RunUntil([&] { return scene.connection->IsConnected(); }));

    // Read as soon as the connection is reported, before the overlay has had time to fade.
    EXPECT_EQ(scene.instruction->Text, "CONNECTION SUCCESSFUL");
    EXPECT_EQ(scene.StartLabel(), "START");
    EXPECT_TRUE(scene.startButton->IsInteractable());
    // The start handler switches itself off once connected, so its animation cannot overwrite
    // START.
    EXPECT_FALSE(scene.startHandler->IsEnabled());

    // Long enough for the fade to end; the texts must still hold after it.
    net.RunSeconds(0.5);
    EXPECT_EQ(scene.instruction->Text, "CONNECTION SUCCESSFUL");
    EXPECT_EQ(scene.StartLabel(), "START");
    EXPECT_EQ(scene.overlay.Group->Opacity, 0.0f);
    // An invisible overlay that still took input would block the button beneath it.
    EXPECT_FALSE(scene.overlay.Group->Interactable);
    EXPECT_FALSE(scene.overlay.Group->BlocksInput);
    EXPECT_TRUE(scene.overlay.Object->ActiveSelf()) << "a faded panel stays active";
}

// The notification may come after the components were created but before
// they started and ran a frame: starting and animating must not undo it.
TEST(ConnectionScreens, ConnectedBeforeTheFirstFrameKeepsSuccessAndStart) {
    testing::TestDevice device;
    ConnectingScene scene(device->GetWorld());
    // Called directly through the listener interface, as no network is running and no frame has
    // passed yet.
    static_cast<net::RoomListener&>(*scene.connection).OnConnected();
    static_cast<net::RoomListener&>(*scene.startHandler).OnConnected();

    // 90 frames are about 1.4 s, past the first second, when a waiting text still running would
    // have gained a dot.
    device->StepFrames(90, CONNECTION_FRAME);
    EXPECT_EQ(scene.instruction->Text, "CONNECTION SUCCESSFUL");
    EXPECT_EQ(scene.StartLabel(), "START");
    EXPECT_TRUE(scene.startButton->IsInteractable());
    EXPECT_TRUE(scene.connection->IsConnected());
    EXPECT_EQ(scene.overlay.Group->Opacity, 0.0f);
}

TEST(ConnectionScreens, DestroyedScreensHearNoMoreNotifications) {
    testing::RoomDevices net;
    engine::Device& device = net.Add("a");
    {
        ConnectingScene scene(device.GetWorld());
        // Lets the first screens run a frame before they are destroyed, as screens in use would
        // have.
        net.Frame();
        device.GetWorld().DestroySceneObjects();
    }
    // A second set in the same world: connecting must reach these and not the destroyed ones.
    ConnectingScene reloaded(device.GetWorld());
    ASSERT_TRUE(testing::RoomDevices::Service(device).Connect());
    ASSERT_TRUE(net.RunUntil([&] { return reloaded.connection->IsConnected(); }));
    EXPECT_EQ(reloaded.instruction->Text, "CONNECTION SUCCESSFUL");
    EXPECT_EQ(reloaded.StartLabel(), "START");
}

}  // namespace
}  // namespace vellumbra
