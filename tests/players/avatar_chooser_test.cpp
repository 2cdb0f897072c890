/*
 * Runs two ways of choosing an avatar against one stored setting: a data handler that covers all
 * components and an options handler per component with its own buttons. Opening the lobby repairs
 * the setting and shows the matching options. Each step then has to leave the setting and the
 * active option objects in agreement. The tests compare both as digit strings, and use the
 * captured log to tell which path ran and where it stopped.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "players/avatar_catalog.hpp"
#include "players/avatar_options_handler.hpp"
#include "players/player_avatar_data_handler.hpp"
#include "support/test_device.hpp"

namespace vellumbra {
namespace {

using engine::Handle;
using engine::LogLevel;
using engine::SceneObject;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// A lobby chooser built as the lobby scene builds it: one holder per catalog
// component whose children are the options, one PlayerAvatarDataHandler over
// all holders, and an AvatarOptionsHandler with its own buttons on each holder.
// The stored "avatar" is set (or left out) before the scene is built.
struct Lobby {
    explicit Lobby(std::optional<std::string> stored) {
        // No value leaves the key absent, which is a different start from storing an empty string;
        // both are covered below.
        if (stored) {
            device->GetSettings().SetString(AVATAR_SETTING, *stored);
        }
        engine::World& world = device->GetWorld();
        // Stays open until the constructor returns, so holders, indexes and buttons are all
        // assigned within it.
        engine::BuildScope build(world);
        Handle<SceneObject> chooser = world.CreateObject("AvatarChooser");
        data = chooser->AddComponent<PlayerAvatarDataHandler>();
        for (std::size_t i = 0; i < AVATAR_COMPONENT_COUNT; ++i) {
            const AvatarComponent& component = AvatarComponents()[i];
            Handle<SceneObject> holder =
                world.CreateObject(std::string(component.Name), chooser.Get());
            for (const AvatarOption& option : component.Options) {
                world.CreateObject(std::string(option.Name), holder.Get());
            }
            // The position in this list is the component's index and so its place in the avatar
            // string; holders must be added in catalog order, matching _index below.
            data->_optionObjectHolders.push_back(holder);
            Handle<AvatarOptionsHandler> handler = holder->AddComponent<AvatarOptionsHandler>();
            handler->_index = static_cast<int>(i);
            // The buttons sit beside the holders: a holder's children are options.
            handler->_leftButton =
                world.CreateObject("Left", chooser.Get())->AddComponent<engine::Button>();
            handler->_rightButton =
                world.CreateObject("Right", chooser.Get())->AddComponent<engine::Button>();
            holders.push_back(holder);
            options.push_back(handler);
        }
    }

    // The fallback text keeps an absent key distinguishable from a stored empty string.
    std::string Stored() { return device->GetSettings().GetString(AVATAR_SETTING, "<none>"); }

    // The position of the active option of each holder as a digit; a holder
    // with none or several active shows them in brackets.
    std::string Shown() const {
        std::string shown;
        for (const Handle<SceneObject>& holder : holders) {
            std::string active;
            for (std::size_t i = 0; i < holder->ChildCount(); ++i) {
                if (holder->Child(i)->ActiveSelf()) {
                    active += AvatarDigit(i);
                }
            }
            // With option 2 active in the first holder, none in the second and option 3 in the
            // third, the result is "2[]3"; two active options, 0 and 1, would read "[01]".
            shown += active.size() == 1 ? active : "[" + active + "]";
        }
        return shown;
    }

    // Must stay the first member: the log capture below is initialised from it, and reverse
    // destruction lets the capture and handles go before the device. The capture also exists
    // before the constructor body runs, so it sees what building the lobby logs.
    testing::TestDevice device{"avatar"};
    engine::LogCapture log{device->GetLog()};
    Handle<PlayerAvatarDataHandler> data;
    std::vector<Handle<SceneObject>> holders;
    std::vector<Handle<AvatarOptionsHandler>> options;
};

// The catalog has 4 head shapes, 5 colours and 4 hand colours.
TEST(AvatarChooserTest, StoredAvatarIsRepairedAndShownWhenTheLobbyOpens) {
    struct Case {
        std::optional<std::string> Stored;
        const char* Expected;
    };
    // With counts 4, 5 and 4, "349" keeps 3 and 4 but loses the 9, giving "340"; "4" is one past
    // the last head and becomes 0 before the string is filled up to "000".
    const Case cases[] = {
        {std::nullopt, "000"}, {"", "000"},  {"12", "120"},  {"1234", "123"},
        {"x3", "030"},         {"4", "000"}, {"349", "340"}, {"3a3", "303"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Stored.value_or("<none>"));
        Lobby lobby(c.Stored);
        EXPECT_EQ(lobby.Stored(), c.Expected);
        EXPECT_EQ(lobby.data->OptionNumbers(), c.Expected);
        EXPECT_EQ(lobby.Shown(), c.Expected);
        const std::string expected = c.Expected;
        // The whole log is matched in order, so a component logged twice, or a line from an
        // options handler at opening, fails here.
        EXPECT_THAT(lobby.log.Texts(),
                    ElementsAre("Avatar component 0 shows option " + expected.substr(0, 1),
                                "Avatar component 1 shows option " + expected.substr(1, 1),
                                "Avatar component 2 shows option " + expected.substr(2, 1)));
    }
}

// Both choosers step one digit, wrap around at either end and keep the other
// digits; each logs in its own way.
TEST(AvatarChooserTest, BothChoosersStepWrapAroundAndKeepTheOtherDigits) {
    struct Case {
        const char* Start;
        int Holder;
        bool Right;
        const char* Expected;
    };
    // Wrapping uses each component's own count: left from 0 gives 3 for the four heads but 4 for
    // the five colours, and right from "213" on the last holder gives "210".
    const Case cases[] = {
        {"000", 0, false, "300"}, {"300", 0, true, "000"},  {"000", 1, true, "010"},
        {"040", 1, true, "000"},  {"000", 1, false, "040"}, {"213", 2, true, "210"},
        {"213", 2, false, "212"}, {"213", 0, true, "313"},
    };
    enum class Chooser { Data, Options };
    for (const Case& c : cases) {
        for (Chooser chooser : {Chooser::Data, Chooser::Options}) {
            SCOPED_TRACE(
                std::string(chooser == Chooser::Data ? "data handler " : "options handler ") +
                c.Start + (c.Right ? " right " : " left ") + std::to_string(c.Holder));
            Lobby lobby(c.Start);
            // Drops the lines logged at opening, so that the exact matches below see only the
            // step.
            lobby.log.Clear();
            if (chooser == Chooser::Data) {
                if (c.Right) {
                    lobby.data->GoRight(c.Holder);
                } else {
                    lobby.data->GoLeft(c.Holder);
                }
            } else {
                const AvatarOptionsHandler& handler =
                    *lobby.options[static_cast<std::size_t>(c.Holder)];
                ASSERT_TRUE((c.Right ? handler._rightButton : handler._leftButton)->Click());
            }
            EXPECT_EQ(lobby.Stored(), c.Expected);
            EXPECT_EQ(lobby.Shown(), c.Expected);
            // The data handler names the option it steps away from: a right step on holder 2 of
            // "213" logs option 3, although "210" is stored.
            if (chooser == Chooser::Data) {
                EXPECT_THAT(lobby.log.Texts(),
                            ElementsAre("Object: " + std::to_string(c.Holder),
                                        "Avatar option: " + std::string(1, c.Start[c.Holder])));
            } else {
                EXPECT_THAT(lobby.log.Texts(),
                            ElementsAre(std::string("Avatar string: ") + c.Start,
                                        std::string("New avatar string: ") + c.Expected));
            }
        }
    }
}

TEST(AvatarChooserTest, TheTwoChoosersDoNotUndoEachOthersSteps) {
    Lobby lobby(std::nullopt);
    lobby.data->GoRight(0);
    EXPECT_EQ(lobby.Stored(), "100");
    lobby.options[1]->_rightButton->Click();
    EXPECT_EQ(lobby.Stored(), "110");
    // The data handler's own copy still reads 100; stepping from it would
    // drop the colour chosen through the other chooser.
    lobby.data->GoRight(2);
    EXPECT_EQ(lobby.Stored(), "111");
    lobby.options[0]->_leftButton->Click();
    EXPECT_EQ(lobby.Stored(), "011");
    lobby.data->GoLeft(1);
    EXPECT_EQ(lobby.Stored(), "001");
    EXPECT_EQ(lobby.Shown(), "001");
    // After a step of its own, the data handler's copy holds the other chooser's changes as well.
    EXPECT_EQ(lobby.data->OptionNumbers(), "001");
}

TEST(AvatarChooserTest, OptionsHandlerStoresAWholeAvatarWhenNoneWasStored) {
    Lobby lobby(std::nullopt);
    // As if the lobby had no data handler: nothing stored yet, option 0 shown.
    lobby.device->GetSettings().DeleteKey(AVATAR_SETTING);
    lobby.options[2]->_rightButton->Click();
    EXPECT_EQ(lobby.Stored(), "001");
    // "9" is repaired to "000" before the step. Holder 2 was moved to option 1 above, yet its
    // digit comes out as 0: the digits of the other components come from the setting, not from the
    // options on show.
    lobby.device->GetSettings().SetString(AVATAR_SETTING, "9");
    lobby.options[1]->_leftButton->Click();
    EXPECT_EQ(lobby.Stored(), "040");
}

TEST(AvatarChooserTest, StepsThatNameNoOptionChangeNothing) {
    Lobby lobby("213");
    // The nearest indexes outside the valid holders 0 to 2, one on either side.
    for (int holder : {-1, 3}) {
        lobby.log.Clear();
        lobby.data->GoRight(holder);
        EXPECT_EQ(lobby.Stored(), "213");
        EXPECT_TRUE(lobby.log.ContainsAt(
            LogLevel::Warning, "PlayerAvatarDataHandler has no option holder " +
                                   std::to_string(holder) + "; the avatar stays as it is"));
    }

    // The options handler steps from the active option; with none active it has no starting point
    // and must leave the setting alone.
    for (std::size_t i = 0; i < lobby.holders[1]->ChildCount(); ++i) {
        lobby.holders[1]->Child(i)->SetActive(false);
    }
    lobby.log.Clear();
    lobby.options[1]->_rightButton->Click();
    lobby.options[1]->_leftButton->Click();
    EXPECT_EQ(lobby.Stored(), "213");
    EXPECT_EQ(lobby.Shown(), "2[]3");
    // Each click logs the current string but no "New avatar string" line, which shows that the
    // step stopped before storing.
    EXPECT_THAT(lobby.log.Texts(), ElementsAre("Avatar string: 213", "Avatar string: 213"));

    // The holder still has an active option here, so only the index keeps the digit from being
    // stored.
    lobby.options[0]->_index = 5;
    lobby.log.Clear();
    lobby.options[0]->_rightButton->Click();
    EXPECT_EQ(lobby.Stored(), "213");
    EXPECT_TRUE(
        lobby.log.ContainsAt(LogLevel::Warning,
                             "AvatarOptionsHandler index 5 names no avatar component; its digit "
                             "is not stored"));
}

TEST(AvatarChooserTest, ClickActionsDoNotPileUp) {
    Lobby lobby("000");
    engine::Button& left = *lobby.options[0]->_leftButton;
    int sceneClicks = 0;
    // Bound as a click action of the button's own, unlike the listeners assigned below; it has to
    // survive their replacement and is not part of the run-time count.
    left.BindClickAction([&sceneClicks] { ++sceneClicks; });
    // Both the options handler's own action and earlier assignments go.
    lobby.data->AssignLeftListener(left, 1);
    lobby.data->AssignLeftListener(left, 1);
    EXPECT_EQ(left.RunTimeClickActionCount(), 1u);
    // One click must step component 1 once, from 0 to 4. A left-over options handler action would
    // also change component 0, and a doubled listener would go on to 3.
    left.Click();
    EXPECT_EQ(lobby.Stored(), "040");
    EXPECT_EQ(sceneClicks, 1);

    engine::Button& right = *lobby.options[2]->_rightButton;
    lobby.data->AssignRightListener(right, 2);
    // The options handler had already put its action on this button, so a count of 1 means it was
    // replaced, not joined.
    EXPECT_EQ(right.RunTimeClickActionCount(), 1u);
    right.Click();
    EXPECT_EQ(lobby.Stored(), "041");
}

}  // namespace
}  // namespace vellumbra
