/*
 * Checks the rules that turn a stored avatar string, one digit per component, into valid options.
 * The first tests feed explicit option counts to the repair and stepping functions, so their
 * results do not depend on the catalog. The later ones examine the catalog itself and the lookup
 * that reads a digit from a string for one component.
 */
#include "players/avatar_catalog.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <string>
#include <vector>

namespace vellumbra {
namespace {

TEST(AvatarStringTest, RepairKeepsOneValidDigitPerComponent) {
    const std::vector<std::size_t> three = {3, 3, 3};
    const std::vector<std::size_t> four = {4, 4, 4};
    const std::vector<std::size_t> mixed = {4, 10, 1};
    const std::vector<std::size_t> none;
    struct Case {
        const char* Stored;
        const std::vector<std::size_t>& Counts;
        const char* Expected;
    };
    // A digit is kept only if it is below its component's count: "391" against {4, 10, 1} keeps 3
    // and 9, but 1 is not below 1 and becomes 0, giving "390". Missing digits are filled with 0
    // and surplus ones dropped. The "\xff" literal is split from "12" because a hex escape would
    // otherwise swallow those digits too.
    const Case cases[] = {
        {"", three, "000"},
        {"12", four, "120"},
        {"1234", four, "123"},
        {"1234", three, "120"},
        {"1x2", three, "102"},
        {"3 2", three, "002"},
        {"939", three, "000"},
        {"\xff"
         "12",
         three, "012"},
        {"-1", three, "010"},
        {"391", mixed, "390"},
        {"099", mixed, "090"},
        {"12", none, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RepairAvatarString(c.Stored, c.Counts), c.Expected) << '"' << c.Stored << '"';
    }
    EXPECT_EQ(RepairAvatarString(""), DefaultAvatarString());
    EXPECT_EQ(DefaultAvatarString(), std::string(AVATAR_COMPONENT_COUNT, '0'));
}

TEST(AvatarStringTest, StepsWrapAroundInBothDirections) {
    struct Case {
        std::size_t Current, Count, Previous, Next;
    };
    // A current value past the end is accepted: 7 of 4 steps back to the last option, 3, and
    // forward to 0. A count of 0 gives 0 both ways, so no step divides by it or underflows.
    const Case cases[] = {
        {0, 4, 3, 1}, {3, 4, 2, 0}, {1, 4, 0, 2},  {0, 1, 0, 0},
        {0, 0, 0, 0}, {7, 4, 3, 0}, {9, 10, 8, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PreviousOption(c.Current, c.Count), c.Previous) << c.Current << " of " << c.Count;
        EXPECT_EQ(NextOption(c.Current, c.Count), c.Next) << c.Current << " of " << c.Count;
    }
}

TEST(AvatarCatalogTest, EveryDigitTheChoosersStoreNamesAnOptionOfTheRoomAvatar) {
    const auto components = AvatarComponents();
    // These are assertions rather than expectations because the code below indexes both lists; a
    // wrong size must end the test first.
    ASSERT_EQ(components.size(), AVATAR_COMPONENT_COUNT);
    ASSERT_GE(components.size(), 3u);
    ASSERT_EQ(AvatarOptionCounts().size(), components.size());
    EXPECT_EQ(components[HAND_COLOR_COMPONENT].Name, "Hands");
    std::set<std::string_view> holderNames;
    for (std::size_t i = 0; i < components.size(); ++i) {
        const AvatarComponent& component = components[i];
        // Insertion reports false for a name already in the set, so this line fails on a
        // duplicate.
        EXPECT_TRUE(holderNames.insert(component.Name).second) << component.Name;
        EXPECT_EQ(AvatarOptionCounts()[i], component.Options.size()) << component.Name;
        EXPECT_GE(component.Options.size(), 3u) << component.Name;
        EXPECT_LE(component.Options.size(), MAX_AVATAR_OPTIONS) << component.Name;
        std::set<std::string_view> optionNames;
        for (const AvatarOption& option : component.Options) {
            EXPECT_TRUE(optionNames.insert(option.Name).second) << option.Name;
            EXPECT_FALSE(option.Mesh.empty()) << option.Name;
            for (int channel = 0; channel < 4; ++channel) {
                EXPECT_GE(option.Color[channel], 0.0f) << option.Name;
                EXPECT_LE(option.Color[channel], 1.0f) << option.Name;
            }
        }
    }
    // Distinct hand colours, or choosing among them would show no change.
    const auto hands = components[HAND_COLOR_COMPONENT].Options;
    for (std::size_t a = 0; a < hands.size(); ++a) {
        for (std::size_t b = a + 1; b < hands.size(); ++b) {
            EXPECT_NE(hands[a].Color, hands[b].Color) << hands[a].Name << " " << hands[b].Name;
        }
    }
}

TEST(AvatarCatalogTest, RoomAvatarReadsOptionZeroForDigitsThatNameNoOption) {
    // Taken from the catalog, so the highest valid digit stays covered when head shapes are added
    // or removed.
    const std::size_t lastHead = AvatarComponents()[0].Options.size() - 1;
    const std::string lastHeadDigit(1, AvatarDigit(lastHead));
    struct Case {
        std::string Digits;
        std::size_t Component, Expected;
    };
    // In "021" component 1 reads the digit 2. Option 0 is the answer for a digit too large, a
    // character that is no digit, a string too short, and a component index past the catalog even
    // where the string has a digit for it.
    const Case cases[] = {
        {"021", 0, 0},  {"021", 1, 2}, {"021", 2, 1}, {lastHeadDigit, 0, lastHead},
        {"9", 0, 0},    {"x21", 0, 0}, {"0", 1, 0},   {"", 2, 0},
        {"0211", 3, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChosenAvatarOption(c.Digits, c.Component), c.Expected)
            << '"' << c.Digits << "\" component " << c.Component;
    }
}

}  // namespace
}  // namespace vellumbra
