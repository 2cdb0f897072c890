/*
 * Checks the dialog manager through what a user would see: icon, message, button labels, and
 * whether the panel shows and takes input. DialogScene builds one complete dialog and wires it to
 * a manager, and the fixture holds one on its own device. A test calls TriggerModal with a
 * message, a type and message, or the full form with a main action, clicks the buttons, and lets
 * time pass where a fade matters. Checks made before Settle cover what changes at once, and those
 * after it cover the end of the fade.
 */
#include "session/modal_manager.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/test_device.hpp"
#include "ui/test_panels.hpp"

namespace vellumbra {
namespace {

using engine::Handle;
using engine::Vector2;

constexpr double MODAL_FRAME = 1.0 / 64.0;

// A dialog as the scenes lay it out: a panel with a fader holding the icon,
// the message and the two buttons, and the manager on an object of its own.
struct DialogScene {
    // The scope ends with the constructor, after every field is set. The manager's creation step
    // needs that order, since it writes the labels and closes the panel through those fields.
    explicit DialogScene(engine::World& world, const std::string& name = "Dialog") {
        engine::BuildScope build(world);
        // The panel starts out shown, so a closed dialog at the beginning of a test is the
        // manager's doing and not the scene's.
        panel = testing::CreatePanel(world, name + "Panel", nullptr, 1.0f, true);
        SceneObject* parent = panel.Object.Get();
        icon = engine::CreateUiObject(world, "Icon", parent, Vector2(0.0f), Vector2(50.0f))
                   ->Object()
                   .AddComponent<engine::ImageElement>();
        message = engine::CreateUiObject(world, "Message", parent, Vector2(0.0f, 100.0f),
                                         Vector2(300.0f, 50.0f))
                      ->Object()
                      .AddComponent<engine::Label>("placeholder");
        mainButton = testing::CreateButton(world, "Main", parent, Vector2(0.0f, 200.0f),
                                           Vector2(100.0f), "Main");
        closeButton = testing::CreateButton(world, "Close", parent, Vector2(200.0f, 200.0f),
                                            Vector2(100.0f), "Close");
        manager = world.CreateObject(name)->AddComponent<ModalManager>();
        manager->_modal = panel.Object;
        manager->_icon = icon;
        manager->_message = message;
        manager->_mainAction = mainButton;
        manager->_defaultAction = closeButton;
        // Four separate pictures, so comparing pointers is enough to tell which icon is shown.
        manager->_helpSprite = testing::TestPicture(1);
        manager->_infoSprite = testing::TestPicture(2);
        manager->_alertSprite = testing::TestPicture(3);
        manager->_errorSprite = testing::TestPicture(4);
    }

    using SceneObject = engine::SceneObject;

    testing::TestPanel panel;
    Handle<engine::ImageElement> icon;
    Handle<engine::Label> message;
    Handle<engine::Button> mainButton;
    Handle<engine::Button> closeButton;
    // Goes dead when the manager turns out to be a duplicate, while the panel and buttons above
    // stay, as they live on other objects.
    Handle<ModalManager> manager;

    const std::string& MainLabel() const {
        // The manager hides the main button by deactivating its object, so the search has to
        // include inactive objects to read the label then.
        return mainButton->Object()
            .GetComponentInChildren<engine::Label>(engine::Inactive::Include)
            ->Text;
    }
    const std::string& CloseLabel() const {
        // No inactive search is needed here: a closed dialog is transparent but its objects stay
        // active.
        return closeButton->Object().GetComponentInChildren<engine::Label>()->Text;
    }
    bool IsMainShown() const { return mainButton->Object().ActiveSelf(); }
};

class ModalManagerTest : public ::testing::Test {
protected:
    // Longer than a fade in either direction, so the opacity has reached its end value afterwards.
    void Settle() { device->StepSeconds(0.35, MODAL_FRAME); }
    // Open and closed are not opposites. A dialog that is fading in already blocks input but is
    // not yet opaque, so both checks return false.
    bool IsOpen() const {
        return dialog.panel.Group->Opacity == 1.0f && dialog.panel.Group->Interactable &&
               dialog.panel.Group->BlocksInput;
    }
    bool IsClosed() const {
        return dialog.panel.Group->Opacity == 0.0f && !dialog.panel.Group->Interactable &&
               !dialog.panel.Group->BlocksInput;
    }

    // The order of these members matters: the dialog is built in the device's world, and the
    // reference is taken from the dialog's manager.
    testing::TestDevice device{"modal"};
    DialogScene dialog{device->GetWorld()};
    ModalManager& modal = *dialog.manager;
};

TEST_F(ModalManagerTest, StartsClosedWithCloseAndOkayLabelsAndNoMainButton) {
    // No frame has run since the fixture was built, so all of this comes from the creation step.
    EXPECT_EQ(ModalManager::Instance(*device), dialog.manager);
    EXPECT_TRUE(IsClosed());
    EXPECT_TRUE(dialog.panel.Object->ActiveSelf());
    EXPECT_EQ(dialog.CloseLabel(), "CLOSE");
    EXPECT_EQ(dialog.MainLabel(), "OKAY");
    EXPECT_FALSE(dialog.IsMainShown());
}

TEST_F(ModalManagerTest, EachTypeShowsItsIconAndAnyOtherStringTheAlertIcon) {
    // Pointers to members, because the table has no manager of its own; modal.*sprite reads the
    // picture from the fixture's manager. The "Info" row shows that the type is matched with its
    // case.
    const std::pair<const char*, std::shared_ptr<const engine::Image> ModalManager::*> cases[] = {
        {"info", &ModalManager::_infoSprite},     {"help", &ModalManager::_helpSprite},
        {"alert", &ModalManager::_alertSprite},   {"error", &ModalManager::_errorSprite},
        {"warning", &ModalManager::_alertSprite}, {"Info", &ModalManager::_alertSprite},
        {"", &ModalManager::_alertSprite},
    };
    for (const auto& [type, sprite] : cases) {
        SCOPED_TRACE(type);
        modal.TriggerModal(type, "message");
        EXPECT_EQ(dialog.icon->Picture, modal.*sprite);
        // Puts the info icon in between, so that the check below cannot pass on the icon left by
        // the shorter form. For the "info" row the two are the same.
        modal.TriggerModal("info", "with an action", "YES", [] {});
        modal.TriggerModal(type, "message", "YES", [] {});
        EXPECT_EQ(dialog.icon->Picture, modal.*sprite) << "the full form";
    }
}

TEST_F(ModalManagerTest, TheMessageOnlyFormKeepsTheIconAndOpens) {
    // Leaves the error icon behind, which the message-only call further down must not replace.
    modal.TriggerModal("error", "first");
    Settle();
    dialog.closeButton->Click();
    Settle();
    modal.TriggerModal("Disconnected from Servers. Error Info: Timeout");
    EXPECT_EQ(dialog.message->Text, "Disconnected from Servers. Error Info: Timeout");
    EXPECT_EQ(dialog.icon->Picture, modal._errorSprite);
    EXPECT_EQ(dialog.panel.Group->Opacity, 0.0f) << "it fades in from transparent";
    EXPECT_TRUE(dialog.panel.Group->BlocksInput) << "and blocks input at once";
    Settle();
    EXPECT_TRUE(IsOpen());
}

TEST_F(ModalManagerTest, ClosingFadesOutAndLetsInputThroughWhileThePanelStaysActive) {
    modal.TriggerModal("info", "hello");
    Settle();
    EXPECT_TRUE(IsOpen());
    EXPECT_TRUE(dialog.closeButton->Click());
    // The click starts the fade, but no time has passed yet, so the panel is still opaque.
    EXPECT_EQ(dialog.panel.Group->Opacity, 1.0f);
    Settle();
    EXPECT_TRUE(IsClosed());
    EXPECT_TRUE(dialog.panel.Object->ActiveSelf());
    EXPECT_FALSE(dialog.closeButton->Click()) << "a closed dialog takes no clicks";
}

TEST_F(ModalManagerTest, TheMainButtonKeepsTheLastLabelAndCloseStaysClose) {
    modal.TriggerModal("alert", "Are you sure you want to leave this room?", "YES", [] {});
    EXPECT_EQ(dialog.MainLabel(), "YES");
    dialog.closeButton->Click();
    // Opened without waiting for the close to finish. The main button is hidden by now, yet its
    // label remains from the last full form.
    modal.TriggerModal("info", "message only");
    EXPECT_EQ(dialog.MainLabel(), "YES");
    modal.TriggerModal("alert", "install?", "INSTALL", [] {});
    EXPECT_EQ(dialog.MainLabel(), "INSTALL");
    EXPECT_EQ(dialog.CloseLabel(), "CLOSE");
}

TEST_F(ModalManagerTest, TheMessageOnlyFormAfterAClosedFullFormShowsNoMainButton) {
    modal.TriggerModal("alert", "leave?", "YES", [] {});
    EXPECT_TRUE(dialog.IsMainShown());
    dialog.closeButton->Click();
    EXPECT_FALSE(dialog.IsMainShown()) << "closing hides the main button at once";
    modal.TriggerModal("Disconnected from Servers. Error Info: Timeout");
    Settle();
    EXPECT_FALSE(dialog.IsMainShown());

    // Over a full dialog that is still open, the main button stays.
    modal.TriggerModal("alert", "leave?", "YES", [] {});
    // Nothing was closed between these two calls. Closing is what hides the main button, so the
    // message-only form leaves it showing.
    modal.TriggerModal("Disconnected from Servers. Error Info: Timeout");
    EXPECT_TRUE(dialog.IsMainShown());
}

TEST_F(ModalManagerTest, TheMainActionDoesNotCloseTheDialog) {
    int runs = 0;
    modal.TriggerModal("alert", "leave?", "YES", [&runs] { ++runs; });
    Settle();
    // The action runs and the dialog stays, so a caller that wants it gone after the main button
    // has to see to that itself.
    EXPECT_TRUE(dialog.mainButton->Click());
    Settle();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(IsOpen());
    EXPECT_TRUE(dialog.IsMainShown());
}

TEST_F(ModalManagerTest, LeaveCloseLeaveYesLeavesOnlyOnce) {
    int leaves = 0;
    int installs = 0;
    // This action is dropped unused when the dialog is closed. Had it stayed on the button, the
    // click after the second call would count 2 leaves.
    modal.TriggerModal("alert", "leave?", "YES", [&leaves] { ++leaves; });
    dialog.closeButton->Click();
    Settle();
    modal.TriggerModal("alert", "leave?", "YES", [&leaves] { ++leaves; });
    Settle();
    dialog.mainButton->Click();
    EXPECT_EQ(leaves, 1);
    // The dialog is still open here, because the main button does not close it. The new action has
    // to replace the old one without a close in between.
    modal.TriggerModal("alert", "install?", "INSTALL", [&installs] { ++installs; });
    dialog.mainButton->Click();
    EXPECT_EQ(leaves, 1) << "a new full dialog drops the earlier main action";
    EXPECT_EQ(installs, 1);
}

// Uses no fixture, because the fixture's own dialog would already be the device's instance. The
// first manager keeps that place until it is destroyed, and then a new one can take it.
TEST(ModalManager, ALaterManagerRemovesItselfAndDestructionClearsInstance) {
    testing::TestDevice device("modal");
    DialogScene first(device->GetWorld(), "First");
    DialogScene second(device->GetWorld(), "Second");
    EXPECT_EQ(ModalManager::Instance(*device), first.manager);
    // The second manager is gone before any frame has run.
    EXPECT_FALSE(second.manager.IsAlive());
    // The duplicate still finished its creation step.
    EXPECT_EQ(second.CloseLabel(), "CLOSE");
    EXPECT_EQ(second.panel.Group->Opacity, 0.0f);
    device->StepFrame();
    // Checked again after a frame, so that the duplicate's removal is shown not to clear the first
    // one's place.
    EXPECT_EQ(ModalManager::Instance(*device), first.manager);

    first.manager->Object().Destroy();
    // The frame lets the destruction finish before Instance is read.
    device->StepFrame();
    EXPECT_FALSE(ModalManager::Instance(*device));
    DialogScene third(device->GetWorld(), "Third");
    EXPECT_EQ(ModalManager::Instance(*device), third.manager);
}

}  // namespace
}  // namespace vellumbra
