/*
 * Checks how the start button gets its click actions and what a press then does. The button has
 * none until the AR check has its result; after that it carries one action that cross-fades the
 * panels, plus a second that offers the install when the result is install. StartScreen builds the
 * panels, the dialog and the check, and tests step 0.6 s so that the check can finish before they
 * press. The remaining cases cover a handler created after the result, repeated wiring and a scene
 * without a dialog.
 */
#include "ar/start_button_handler_ar.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/device_profiles.hpp"
#include "session/modal_manager.hpp"
#include "support/test_device.hpp"
#include "ui/test_panels.hpp"

namespace vellumbra {
namespace {

using ARState = ARCheckManager::ARState;
using engine::Handle;
using engine::Vector2;

constexpr double START_BUTTON_FRAME = 1.0 / 64.0;

// The start screen as the lobby lays it out: the start panel with its start
// button, the next panel (hidden, transparent), the modal dialog and the AR
// check.
class StartScreen {
public:
    // The profile and config together decide the result of the check, so the config is applied
    // before any object exists that could read it. With withButton false, button and handler stay
    // empty until AddButton is called and must not be used before that.
    explicit StartScreen(engine::DeviceProfile profile, xr::ArDeviceConfig config = {},
                         bool withButton = true)
        : device("start", std::move(profile)) {
        device->Service<xr::ArDevice>().Configure(std::move(config));
        engine::World& world = device->GetWorld();
        engine::BuildScope build(world);
        startPanel = testing::CreatePanel(world, "StartPanel");
        nextPanel = testing::CreatePanel(world, "NextPanel", nullptr, 0.0f, false);
        nextPanel.Object->SetActive(false);

        dialog = testing::CreatePanel(world, "Dialog", nullptr, 0.0f, false);
        // The placeholder text lets a test tell an untouched dialog from one that was opened.
        message = engine::CreateUiObject(world, "Message", dialog.Object.Get(), Vector2(0.0f),
                                         Vector2(300.0f, 50.0f))
                      ->Object()
                      .AddComponent<engine::Label>("placeholder");
        mainAction = testing::CreateButton(world, "Main", dialog.Object.Get(),
                                           Vector2(0.0f, 100.0f), Vector2(100.0f), "Main");
        Handle<engine::Button> close = testing::CreateButton(
            world, "Close", dialog.Object.Get(), Vector2(200.0f, 100.0f), Vector2(100.0f), "Close");
        Handle<ModalManager> modal = world.CreateObject("Modal")->AddComponent<ModalManager>();
        modal->_modal = dialog.Object;
        modal->_message = message;
        modal->_mainAction = mainAction;
        modal->_defaultAction = close;
        modal->_icon = engine::CreateUiObject(world, "Icon", dialog.Object.Get(), Vector2(0.0f),
                                              Vector2(50.0f))
                           ->Object()
                           .AddComponent<engine::ImageElement>();
        modal->_alertSprite = testing::TestPicture(3);

        world.CreateObject("ARCheck")->AddComponent<ARCheckManager>();
        if (withButton) {
            AddButton();
        }
    }

    // Can also run after the check has finished, so that the handler misses the moment of the
    // result. The panels are set right after the component is added, before a frame is stepped in
    // which it starts.
    void AddButton() {
        engine::World& world = device->GetWorld();
        engine::BuildScope build(world);
        button = testing::CreateButton(world, "StartButton", startPanel.Object.Get(), Vector2(0.0f),
                                       Vector2(100.0f), "START");
        handler = button->Object().AddComponent<StartButtonHandlerAR>();
        handler->_currentPanel = startPanel.Fader;
        handler->_nextPanel = nextPanel.Fader;
    }

    // Searches inactive objects too, so the label is found even while the button is hidden. The
    // returned reference follows the label's current text and dies with the label.
    const std::string& MainLabel() const {
        return mainAction->Object()
            .GetComponentInChildren<engine::Label>(engine::Inactive::Include)
            ->Text;
    }

    testing::TestDevice device;
    testing::TestPanel startPanel;
    testing::TestPanel nextPanel;
    testing::TestPanel dialog;
    Handle<engine::Label> message;
    Handle<engine::Button> mainAction;
    Handle<engine::Button> button;
    Handle<StartButtonHandlerAR> handler;
};

TEST(StartButtonHandlerAR, OnePressOffersTheInstallAndCrossFadesToTheNextPanel) {
    StartScreen screen(testing::PhoneProfile(), xr::ArDeviceConfig::CapablePhone(false));
    screen.device->StepSeconds(0.6, START_BUTTON_FRAME);
    ASSERT_EQ(ARCheckManager::ARStatus(*screen.device), ARState::install);
    ASSERT_EQ(screen.button->RunTimeClickActionCount(), 2u);

    ASSERT_TRUE(screen.button->Click());
    EXPECT_EQ(screen.message->Text,
              "Missing Required Software: Please install Google Play Services for AR and "
              "restart this app.");
    EXPECT_EQ(screen.MainLabel(), "INSTALL");
    EXPECT_TRUE(screen.mainAction->Object().ActiveSelf());
    EXPECT_TRUE(screen.nextPanel.Object->ActiveSelf());

    // The start panel fades out from 0 to 0.3 s, the next one in from 0.3 to 0.6 s.
    screen.device->StepSeconds(0.3125, START_BUTTON_FRAME);
    // After 20 frames, 0.3125 s, the first fade is over and the second has run for just 0.0125 s
    // of its 0.3 s, about 4 percent. The next 20 frames reach 0.625 s and complete it.
    EXPECT_EQ(screen.startPanel.Group->Opacity, 0.0f);
    EXPECT_LT(screen.nextPanel.Group->Opacity, 0.1f);
    screen.device->StepSeconds(0.3125, START_BUTTON_FRAME);
    EXPECT_EQ(screen.nextPanel.Group->Opacity, 1.0f);
    EXPECT_TRUE(screen.startPanel.Object->ActiveSelf()) << "a faded panel stays active";
    EXPECT_FALSE(screen.startPanel.Group->Interactable);
    EXPECT_EQ(screen.dialog.Group->Opacity, 1.0f);

    // Confirming issues the install request; the result stays as it was.
    xr::ArDevice& ar = screen.device->Service<xr::ArDevice>();
    ASSERT_TRUE(screen.mainAction->Click());
    screen.device->StepFrame(START_BUTTON_FRAME);
    EXPECT_EQ(ar.State(), xr::ArSessionState::Installing);
    screen.device->StepSeconds(ar.Config().InstallSeconds + 0.1, START_BUTTON_FRAME);
    EXPECT_EQ(ar.State(), xr::ArSessionState::Ready);
    EXPECT_EQ(ARCheckManager::ARStatus(*screen.device), ARState::install);
}

TEST(StartButtonHandlerAR, WithoutTheInstallStateThePressOnlyCrossFades) {
    struct Case {
        const char* name;
        engine::DeviceProfile profile;
        xr::ArDeviceConfig config;
        ARState expected;
    };
    // The default profile counts as a desktop. The default config describes a device without AR,
    // so a phone that has it ends up unsupported.
    const Case cases[] = {
        {"desktop", {}, {}, ARState::pc},
        {"phone with AR", testing::PhoneProfile(), xr::ArDeviceConfig::CapablePhone(),
         ARState::supported},
        {"phone without AR", testing::PhoneProfile(), {}, ARState::unsupported},
    };
    for (const Case& c : cases) {
        StartScreen screen(c.profile, c.config);
        // Wiring has to wait for the result, because only then is it known whether the press must
        // also offer the install.
        EXPECT_EQ(screen.button->RunTimeClickActionCount(), 0u) << c.name << ": before the result";
        screen.device->StepSeconds(0.6, START_BUTTON_FRAME);
        ASSERT_EQ(ARCheckManager::ARStatus(*screen.device), c.expected) << c.name;
        EXPECT_EQ(screen.button->RunTimeClickActionCount(), 1u) << c.name;
        ASSERT_TRUE(screen.button->Click());
        screen.device->StepSeconds(0.65, START_BUTTON_FRAME);
        EXPECT_EQ(screen.message->Text, "placeholder") << c.name;
        EXPECT_EQ(screen.dialog.Group->Opacity, 0.0f) << c.name;
        EXPECT_EQ(screen.startPanel.Group->Opacity, 0.0f) << c.name;
        EXPECT_EQ(screen.nextPanel.Group->Opacity, 1.0f) << c.name;
    }
}

TEST(StartButtonHandlerAR, AButtonMadeAfterTheResultWiresItselfWhenItStarts) {
    StartScreen screen(engine::DeviceProfile{}, {}, false);
    screen.device->StepSeconds(0.6, START_BUTTON_FRAME);
    ASSERT_TRUE(ARCheckManager::IsARChecked(*screen.device));
    // The result came in before this handler existed, so the handler has to pick up the stored one
    // when it starts. Adding the component wires nothing by itself; the first frame does, and a
    // further second must not add another action.
    screen.AddButton();
    EXPECT_EQ(screen.button->RunTimeClickActionCount(), 0u);
    screen.device->StepFrame(START_BUTTON_FRAME);
    EXPECT_EQ(screen.button->RunTimeClickActionCount(), 1u);
    screen.device->StepSeconds(1.0, START_BUTTON_FRAME);
    EXPECT_EQ(screen.button->RunTimeClickActionCount(), 1u);
}

// Enabling again before the result, or hearing it and then starting, must
// not wire the button twice.
TEST(StartButtonHandlerAR, WiresTheButtonOnceHoweverTheResultReachesIt) {
    StartScreen screen(testing::PhoneProfile(), xr::ArDeviceConfig::CapablePhone(false));
    screen.handler->SetEnabled(false);
    screen.handler->SetEnabled(true);
    screen.device->StepSeconds(0.6, START_BUTTON_FRAME);
    // With the install result one wiring gives 2 actions, so a second wiring would show up as a
    // higher count.
    EXPECT_EQ(screen.button->RunTimeClickActionCount(), 2u);
    screen.handler->SetStartAction();
    EXPECT_EQ(screen.button->RunTimeClickActionCount(), 2u);
}

TEST(StartButtonHandlerAR, WarnsWhenTheSceneHasNoDialog) {
    // A bare device without StartScreen has no ModalManager in its world. The call must then log a
    // warning, and the capture is attached beforehand so that it sees it.
    testing::TestDevice device;
    engine::LogCapture log(device->GetLog());
    Handle<StartButtonHandlerAR> handler =
        device->GetWorld().CreateObject("Start")->AddComponent<StartButtonHandlerAR>();
    handler->TriggerARPanel([] {});
    EXPECT_TRUE(log.ContainsAt(engine::LogLevel::Warning,
                               "No dialog in the scene to offer the AR software install"));
}

}  // namespace
}  // namespace vellumbra
