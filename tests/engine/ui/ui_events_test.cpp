/*
 * Checks the way from pointer, touch and key input to the controls on screen: which element is
 * hit, who gets press, release and click, and which text field is being edited. The fixture makes
 * controls that record their events by name, then feeds input and steps the device, since input is
 * dispatched when a frame runs. The record therefore shows both who was notified and in what
 * order. Text field tests build on the same fixture and add notices of changed text and ended
 * edits, while buttons, toggles and opacity groups are tested directly as well.
 */
#include "vellumbra/engine/ui/ui_events.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_device.hpp"
#include "vellumbra/engine/input/input.hpp"
#include "vellumbra/engine/ui/button.hpp"
#include "vellumbra/engine/ui/image_element.hpp"
#include "vellumbra/engine/ui/label.hpp"
#include "vellumbra/engine/ui/opacity_group.hpp"
#include "vellumbra/engine/ui/rect_element.hpp"
#include "vellumbra/engine/ui/text_input.hpp"
#include "vellumbra/engine/ui/toggle.hpp"

namespace vellumbra::engine {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class UiEventsTest : public ::testing::Test {
protected:
    // A control of type T with a picture, recording its press, release and
    // click as "<name>.Press" and so on.
    template <class T>
    Handle<T> Control(const std::string& name, SceneObject* parent, Vector2 position,
                      Vector2 size = Vector2(100.0f)) {
        // The name is copied into the subscriptions below because they run long after this call
        // has returned.
        Handle<RectElement> element = CreateUiObject(world, name, parent, position, size);
        element->Object().AddComponent<ImageElement>();
        Handle<T> control = element->Object().AddComponent<T>();
        control->Pressed.Subscribe([this, name] { record.push_back(name + ".Press"); });
        control->Released.Subscribe([this, name] { record.push_back(name + ".Release"); });
        // Decided at compile time, so a T without BindClickAction still compiles. The action is
        // bound as a scene action, not a run-time one, which matters to tests that count or remove
        // actions.
        if constexpr (std::is_same_v<T, Button>) {
            control->BindClickAction([this, name] { record.push_back(name + ".Click"); });
        }
        return control;
    }
    // One frame with the pointer pressed at `down`, one with it released at `up`.
    void Tap(Vector2 down, std::optional<Vector2> up = std::nullopt) {
        // Press and release go into separate frames so that each is dispatched on its own. The
        // pointer moves before the release, so the release is judged at the new place.
        input.MovePointer(down);
        input.PressPointer();
        device->StepFrame();
        input.MovePointer(up.value_or(down));
        input.ReleasePointer();
        device->StepFrame();
    }

    // Declared before the references that are taken from it. Asking for UiEvents here means that
    // it exists before any element is made.
    testing::TestDevice device{"ui-events"};
    World& world = device->GetWorld();
    UiEvents& events = device->Service<UiEvents>();
    Input& input = device->Service<Input>();
    std::vector<std::string> record;
};

TEST_F(UiEventsTest, PressReleaseAndClickReachOnlyTheTopmostControl) {
    // The controls cover x from 0 to 100 and from 50 to 150. At x = 60 both are hit and the one
    // made later wins; at x = 10 only the first is there.
    Control<Button>("Under", nullptr, Vector2(0.0f));
    Control<Button>("Over", nullptr, Vector2(50.0f, 0.0f));
    Tap(Vector2(60.0f, 10.0f));
    Tap(Vector2(10.0f, 10.0f));
    EXPECT_THAT(record, ElementsAre("Over.Press", "Over.Release", "Over.Click", "Under.Press",
                                    "Under.Release", "Under.Click"));
}

TEST_F(UiEventsTest, AChildWithoutControlPassesItsPressToTheControlAbove) {
    Handle<Button> button = Control<Button>("Button", nullptr, Vector2(0.0f));
    Handle<RectElement> text =
        CreateUiObject(world, "Text", &button->Object(), Vector2(10.0f), Vector2(20.0f));
    text->Object().AddComponent<Label>("OK");
    // Lies inside the text, which covers 10 to 30 in both directions. The label has no control of
    // its own, so the press goes up to its parent.
    Tap(Vector2(15.0f));
    EXPECT_THAT(record, ElementsAre("Button.Press", "Button.Release", "Button.Click"));
}

// A panel laid over a button: whether a tap on it reaches the button below.
struct OverlayCase {
    const char* Name;
    // Without a group the three values after it are not used, apart from filling the row.
    bool HasGroup;
    float Opacity;
    bool Interactable;
    bool BlocksInput;
    bool OverlayIsButton;
    // The whole record after one tap. It is empty when the overlay takes the tap without reacting.
    std::vector<std::string> Expected;
};

class OverlayDispatchTest : public UiEventsTest,
                            public ::testing::WithParamInterface<OverlayCase> {};

TEST_P(OverlayDispatchTest, TapOnOverlay) {
    const OverlayCase& c = GetParam();
    Control<Button>("Below", nullptr, Vector2(0.0f));
    Handle<RectElement> overlay;
    if (c.OverlayIsButton) {
        // Control returns the button's handle, so the rectangle of the same object is looked up to
        // give both branches one type.
        overlay = Control<Button>("Overlay", nullptr, Vector2(0.0f))
                      ->Object()
                      .GetComponent<RectElement>();
    } else {
        // Same place and size as the button, and made after it, so it lies on top.
        overlay = CreateUiObject(world, "Overlay", nullptr, Vector2(0.0f), Vector2(100.0f));
        overlay->Object().AddComponent<ImageElement>();
    }
    if (c.HasGroup) {
        overlay->Object().AddComponent<OpacityGroup>(c.Opacity, c.Interactable, c.BlocksInput);
    }
    Tap(Vector2(10.0f));
    EXPECT_EQ(record, c.Expected);
}

const std::vector<std::string> BELOW_CLICKED = {"Below.Press", "Below.Release", "Below.Click"};
const std::vector<std::string> OVERLAY_CLICKED = {"Overlay.Press", "Overlay.Release",
                                                  "Overlay.Click"};

// BlocksInput alone decides whether the tap gets through to the button below: a fully transparent
// group that blocks still stops it, and a visible button in a passing group does not. Interactable
// only decides whether the overlay's own button reacts, so a disabled one swallows the tap and
// nothing is recorded.
INSTANTIATE_TEST_SUITE_P(
    Overlays, OverlayDispatchTest,
    ::testing::Values(
        OverlayCase{"PlainPictureBlocks", false, 1.0f, true, true, false, {}},
        OverlayCase{"PassingGroup", true, 1.0f, true, false, false, BELOW_CLICKED},
        OverlayCase{"TransparentBlockingGroup", true, 0.0f, true, true, false, {}},
        OverlayCase{"FadedOutPanel", true, 0.0f, false, false, false, BELOW_CLICKED},
        OverlayCase{"ButtonOnTop", false, 1.0f, true, true, true, OVERLAY_CLICKED},
        OverlayCase{"NonInteractableButtonSwallows", true, 1.0f, false, true, true, {}},
        OverlayCase{"PassingButtonLetsThrough", true, 1.0f, true, false, true, BELOW_CLICKED}),
    [](const ::testing::TestParamInfo<OverlayCase>& info) { return std::string(info.param.Name); });

// Scenes build buttons without asking for UiEvents; taps must still reach them.
TEST(UiEventsStartTest, TheFirstElementStartsPointerDispatch) {
    // Uses its own device and not the fixture, because the fixture asks for UiEvents itself and
    // would hide whether making an element starts it.
    testing::TestDevice device{"ui-first"};
    Handle<RectElement> element =
        CreateUiObject(device->GetWorld(), "Button", nullptr, Vector2(0.0f), Vector2(100.0f));
    int clicks = 0;
    element->Object().AddComponent<Button>()->BindClickAction([&] { ++clicks; });
    // Checked before anything in this test has asked for the service by name.
    EXPECT_TRUE(device->HasService<UiEvents>());
    Input& input = device->Service<Input>();
    input.MovePointer(Vector2(10.0f));
    input.PressPointer();
    device->StepFrame();
    input.ReleasePointer();
    device->StepFrame();
    EXPECT_EQ(clicks, 1);
}

TEST_F(UiEventsTest, ReleaseAwayFromThePressedControlGivesNoClick) {
    Control<Button>("A", nullptr, Vector2(0.0f));
    Control<Button>("B", nullptr, Vector2(200.0f, 0.0f));
    // In each case the pressed control gets its release, wherever the pointer is by then. The
    // click needs press and release over the same control, and button B hears nothing of a press
    // that began elsewhere.
    Tap(Vector2(10.0f), Vector2(500.0f));         // off everything
    Tap(Vector2(10.0f), Vector2(210.0f, 10.0f));  // onto another button
    Tap(Vector2(10.0f), Vector2(90.0f, 90.0f));   // moved, but still over A
    EXPECT_THAT(record, ElementsAre("A.Press", "A.Release", "A.Press", "A.Release", "A.Press",
                                    "A.Release", "A.Click"));
}

TEST_F(UiEventsTest, TouchesPressAndClickPerFingerAndACancelledTouchNeverClicks) {
    Control<Button>("A", nullptr, Vector2(0.0f));
    Control<Button>("B", nullptr, Vector2(200.0f, 0.0f));
    input.BeginTouch(0, Vector2(10.0f));
    input.BeginTouch(1, Vector2(210.0f, 10.0f));
    device->StepFrame();
    // Finger 1 is lifted first, yet A's release is recorded before B's, so the order of these two
    // calls does not matter.
    input.EndTouch(1);
    input.CancelTouch(0);
    device->StepFrame();
    // Touches are handled in the order their fingers went down.
    EXPECT_THAT(record, ElementsAre("A.Press", "B.Press", "A.Release", "B.Release", "B.Click"));
}

TEST_F(UiEventsTest, NonInteractableButtonTakesNoPressAndRefusesClicksFromCode) {
    Handle<Button> button = Control<Button>("Button", nullptr, Vector2(0.0f));
    button->SetInteractable(false);
    Tap(Vector2(10.0f));
    EXPECT_THAT(record, IsEmpty());
    // A click from code is refused in the same way as a tap, and the return value tells the caller
    // so.
    EXPECT_FALSE(button->Click());
    EXPECT_EQ(button->CurrentColor(), button->DisabledColor);

    button->SetInteractable(true);
    EXPECT_EQ(button->CurrentColor(), button->NormalColor);
    // Full opacity and blocking, but not interactable: the group disables the button although the
    // button's own flag is on, and the button's colour follows.
    auto group = button->Object().AddComponent<OpacityGroup>(1.0f, false, true);
    EXPECT_FALSE(button->IsInteractableInHierarchy());
    EXPECT_EQ(button->CurrentColor(), button->DisabledColor);
    group->Interactable = true;
    EXPECT_TRUE(button->Click());
    // Just one entry: the refused calls left none, and a click from code comes without a press or
    // release.
    EXPECT_THAT(record, ElementsAre("Button.Click"));
}

TEST_F(UiEventsTest, ControlLosingInteractionWhilePressedIsReleasedButNotClicked) {
    Handle<Button> button = Control<Button>("Button", nullptr, Vector2(0.0f));
    input.MovePointer(Vector2(10.0f));
    input.PressPointer();
    device->StepFrame();
    // The pressed control is remembered between frames for each pointer, so that the later release
    // can find it.
    EXPECT_EQ(events.PressedControl(UiEvents::PRIMARY_POINTER), Handle<UiControl>(button));
    button->SetInteractable(false);
    input.ReleasePointer();
    device->StepFrame();
    // The release is still delivered, so a control that shows itself pressed can return to normal,
    // but the lost interaction costs it the click.
    EXPECT_THAT(record, ElementsAre("Button.Press", "Button.Release"));
    EXPECT_FALSE(events.PressedControl(UiEvents::PRIMARY_POINTER));
}

TEST_F(UiEventsTest, HandlersMayDestroyElementsDuringDispatch) {
    Handle<Button> button = Control<Button>("Button", nullptr, Vector2(0.0f));
    Handle<Button> other = Control<Button>("Other", nullptr, Vector2(200.0f, 0.0f));
    // The button is gone before its click is due, so neither its bound action nor the one added
    // below runs.
    button->Released.Subscribe([&] { button->Object().Destroy(); });
    button->AddClickAction([&] { record.push_back("not reached"); });
    Tap(Vector2(10.0f));
    EXPECT_FALSE(button);

    // A click action that destroys its own button and another control.
    other->BindClickAction([&] { other->Object().Destroy(); });
    other->AddClickAction([&] { record.push_back("Other.RunTime"); });
    Tap(Vector2(210.0f, 10.0f));
    EXPECT_FALSE(other);
    EXPECT_THAT(record, ElementsAre("Button.Press", "Button.Release", "Other.Press",
                                    "Other.Release", "Other.Click", "Other.RunTime"));
}

TEST_F(UiEventsTest, SceneActionsSurviveRemovingRunTimeActions) {
    Handle<Button> button = Control<Button>("Button", nullptr, Vector2(0.0f));
    // The id returned here is the only way this test can remove one particular action later.
    SubscriptionId first = button->AddClickAction([&] { record.push_back("first"); });
    button->AddClickAction([&] { record.push_back("second"); });
    // The second scene action, as Control has already bound one. It is bound after the run-time
    // actions but runs before them: scene actions go first, then run-time ones in the order they
    // were added.
    button->BindClickAction([&] { record.push_back("scene 2"); });
    EXPECT_EQ(button->SceneClickActionCount(), 2u);
    EXPECT_EQ(button->RunTimeClickActionCount(), 2u);

    button->Click();
    button->RemoveClickAction(first);
    button->Click();
    // Clears what was added with AddClickAction and leaves both bound actions in place.
    button->RemoveRunTimeClickActions();
    button->Click();
    EXPECT_THAT(record, ElementsAre("Button.Click", "scene 2", "first", "second",  //
                                    "Button.Click", "scene 2", "second",           //
                                    "Button.Click", "scene 2"));
    EXPECT_EQ(button->RunTimeClickActionCount(), 0u);
}

TEST_F(UiEventsTest, ActionOfAGoneOwnerIsSkipped) {
    Handle<Button> button = Control<Button>("Button", nullptr, Vector2(0.0f));
    Handle<SceneObject> owner = world.CreateObject("Owner");
    Handle<Label> ownerComponent = owner->AddComponent<Label>();
    // The second argument ties the action to a component. Destroying the component's object ends
    // the component too, and the button then skips the action while its other actions go on.
    button->AddClickAction([&] { record.push_back("owned"); }, ownerComponent.Get());
    button->Click();
    owner->Destroy();
    button->Click();
    EXPECT_THAT(record, ElementsAre("Button.Click", "owned", "Button.Click"));
}

TEST_F(UiEventsTest, ToggleFlipsOnClickAndNotifiesOnlyRealChanges) {
    Handle<Toggle> toggle = Control<Toggle>("Toggle", nullptr, Vector2(0.0f));
    std::vector<bool> changes;
    toggle->ValueChanged.Subscribe([&](bool isOn) { changes.push_back(isOn); });
    Tap(Vector2(10.0f));
    EXPECT_TRUE(toggle->IsOn());
    toggle->SetIsOn(true);  // unchanged: no notice
    toggle->SetIsOnWithoutNotify(false);
    EXPECT_FALSE(toggle->IsOn());
    Tap(Vector2(10.0f));
    toggle->SetIsOn(false);
    // The first true comes from the first tap. The silent reset to false leaves no entry, so the
    // second tap turns the toggle on again and gives the second true; the last call gives false.
    EXPECT_EQ(changes, (std::vector<bool>{true, true, false}));
}

TEST_F(UiEventsTest, PointerOverUiMeansAnElementThatBlocksInput) {
    Control<Button>("Button", nullptr, Vector2(0.0f));
    Handle<RectElement> faded =
        CreateUiObject(world, "Faded", nullptr, Vector2(200.0f, 0.0f), Vector2(100.0f));
    faded->Object().AddComponent<ImageElement>();
    faded->Object().AddComponent<OpacityGroup>(0.0f, false, false);
    EXPECT_TRUE(events.IsPointerOverUi(Vector2(10.0f)));
    // The faded picture covers this point, but its group does not block input, so the point counts
    // as free.
    EXPECT_FALSE(events.IsPointerOverUi(Vector2(210.0f, 10.0f)));
    EXPECT_FALSE(events.IsPointerOverUi(Vector2(500.0f)));
}

class TextInputTest : public UiEventsTest {
protected:
    // Adds the field's own notices to the press and release that Control records. The clear at the
    // end lets each test start from an empty record.
    void SetUp() override {
        field = Control<TextInput>("Field", nullptr, Vector2(0.0f));
        field->TextChanged.Subscribe(
            [this](const std::string& text) { record.push_back("changed:" + text); });
        field->EditEnded.Subscribe(
            [this](const std::string& text) { record.push_back("ended:" + text); });
        record.clear();
    }
    Handle<TextInput> field;
};

TEST_F(TextInputTest, ClickFocusesTypingEditsSubmitEnds) {
    EXPECT_FALSE(events.FocusedInput());
    // Text typed while no field has the focus is dropped, not kept for the next one to be focused.
    events.TypeText("lost");  // nothing focused
    Tap(Vector2(10.0f));
    EXPECT_TRUE(field->IsFocused());
    // One call gives one change notice, however many characters it brings: "changed:ab" and not
    // one for each letter.
    events.TypeText("ab");
    events.TypeText("c\n\t");  // control characters dropped
    events.Backspace();
    events.Submit();
    EXPECT_FALSE(events.FocusedInput());
    EXPECT_THAT(record, ElementsAre("Field.Press", "Field.Release", "changed:ab", "changed:abc",
                                    "changed:ab", "ended:ab"));
}

TEST_F(TextInputTest, PressingElsewhereEndsTheEdit) {
    Control<Button>("Other", nullptr, Vector2(200.0f, 0.0f));
    Tap(Vector2(10.0f));
    Tap(Vector2(10.0f));  // pressing the focused field keeps its edit
    record.clear();
    Tap(Vector2(210.0f, 10.0f));
    // The edit ends before the new control gets its press, so a handler on that control already
    // sees the finished text.
    EXPECT_THAT(record, ElementsAre("ended:", "Other.Press", "Other.Release", "Other.Click"));
    Tap(Vector2(10.0f));
    record.clear();
    Tap(Vector2(900.0f));  // on nothing at all
    EXPECT_THAT(record, ElementsAre("ended:"));
    EXPECT_FALSE(events.FocusedInput());
}

TEST_F(TextInputTest, SettingTextWithAndWithoutNotice) {
    field->SetText("room");
    // Setting the same text again gives no notice, which is why "changed:room" is recorded once.
    field->SetText("room");  // unchanged
    // Changes the text without a change notice, yet the end of the edit reports this latest text.
    field->SetTextWithoutNotify("quiet");
    EXPECT_EQ(field->Text(), "quiet");
    field->EndEdit();  // not focused: still reports the edit's end
    EXPECT_THAT(record, ElementsAre("changed:room", "ended:quiet"));
}

TEST_F(TextInputTest, ThePlaceholderShowsOnlyWhileTheFieldIsEmptyAndNotEdited) {
    EXPECT_FALSE(field->ShowsPlaceholder()) << "none set";
    // Set directly, with no call to refresh: whether it shows is worked out from text and focus
    // when asked.
    field->Placeholder = "Type a word";
    EXPECT_TRUE(field->ShowsPlaceholder());
    Tap(Vector2(10.0f));
    EXPECT_FALSE(field->ShowsPlaceholder()) << "while editing";
    events.TypeText("a");
    field->EndEdit();
    EXPECT_FALSE(field->ShowsPlaceholder()) << "with text";
    EXPECT_EQ(field->Text(), "a");
    field->SetText("");
    EXPECT_TRUE(field->ShowsPlaceholder());
    EXPECT_EQ(field->Text(), "") << "never part of the text";
}

TEST_F(TextInputTest, CharacterLimitCountsCodePoints) {
    // Each row sets a limit and a starting text, types more, and names what must remain. A limit
    // of 0 means none. Characters beyond the limit are dropped and the earlier ones kept.
    struct Case {
        std::size_t Limit;
        std::string Start;
        std::string Typed;
        std::string Expected;
    };
    const Case cases[] = {
        {0, "", "unlimited", "unlimited"},
        {3, "", "abcdef", "abc"},
        {3, "ab", "cd", "abc"},
        {3, "abc", "d", "abc"},
        {2, "", "\xC3\xA9\xC3\xA8\xC3\xA0", "\xC3\xA9\xC3\xA8"},  // e-acute, e-grave, a-grave
        {2, "\xE2\x82\xAC", "x\xF0\x9F\x98\x80",
         "\xE2\x82\xAC"
         "x"},  // euro, then an emoji
    };
    for (const Case& c : cases) {
        field->SetCharacterLimit(c.Limit);
        field->SetTextWithoutNotify(c.Start);
        // Goes to the field itself, which does not need the focus for this, unlike typing through
        // UiEvents.
        field->Type(c.Typed);
        EXPECT_EQ(field->Text(), c.Expected) << c.Limit << " " << c.Typed;
        // With no limit set, 100 is only a bound that the test's own text stays under.
        EXPECT_LE(Utf8Length(field->Text()), c.Limit == 0 ? 100 : c.Limit);
    }
    field->SetCharacterLimit(0);
    field->SetTextWithoutNotify("a\xC3\xA9");
    // Removes the whole two-byte letter. Taking one byte would leave broken UTF-8 behind.
    field->Backspace();
    EXPECT_EQ(field->Text(), "a");
    field->SetTextWithoutNotify("toolong");
    // Lowering the limit cuts text that is already there, and a later SetText is cut as well.
    field->SetCharacterLimit(4);
    EXPECT_EQ(field->Text(), "tool");
    field->SetText("abcdefgh");
    EXPECT_EQ(field->Text(), "abcd");
}

TEST_F(TextInputTest, FocusMovesBetweenInputsAndDisablingEndsTheEdit) {
    Handle<TextInput> second = Control<TextInput>("Second", nullptr, Vector2(200.0f, 0.0f));
    second->EditEnded.Subscribe([this](const std::string&) { record.push_back("second ended"); });
    events.Focus(field.Get());
    // Subscribed after the one from SetUp and run after it, so "ended:" is recorded before the
    // name.
    field->EditEnded.Subscribe([this](const std::string&) {
        // The new input already has the focus when the old one reports.
        record.push_back(events.FocusedInput() ? events.FocusedInput()->Object().Name() : "none");
    });
    events.Focus(second.Get());
    // Disabling a field takes the focus away and reports the end of its edit.
    second->SetEnabled(false);
    EXPECT_FALSE(events.FocusedInput());
    EXPECT_THAT(record, ElementsAre("ended:", "Second", "second ended"));
}

TEST_F(TextInputTest, TypingIsIgnoredWhileTheFieldIsNotInteractable) {
    events.Focus(field.Get());
    // Unlike disabling, this leaves the focus where it is. Typing and submitting are ignored, so
    // there is neither a change nor an end to report.
    field->SetInteractable(false);
    events.TypeText("x");
    events.Submit();
    EXPECT_EQ(field->Text(), "");
    EXPECT_TRUE(field->IsFocused());
    EXPECT_THAT(record, IsEmpty());
}

}  // namespace
}  // namespace vellumbra::engine
