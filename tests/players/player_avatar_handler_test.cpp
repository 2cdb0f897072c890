/*
 * Feeds digit strings to the avatar handler of one player built from the real template, and checks
 * which child of each component holder is active and which colour the hands take. No room is
 * involved; BuildAvatar is called directly, once per case.
 */
#include "players/player_avatar_handler.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "players/avatar_catalog.hpp"
#include "scenes/avatar_player_template.hpp"
#include "support/test_device.hpp"

namespace vellumbra {
namespace {

// Options holds the expected option for each component, in the order of the digits.
struct DigitsCase {
    const char* Digits;
    std::vector<std::size_t> Options;
};

// Digits come from other peers' nicknames: whatever they hold, every
// component shows exactly one option, option 0 where the digit is no use.
TEST(PlayerAvatarHandlerTest, ShowsTheOptionEachDigitNamesAndOptionZeroForAnythingElse) {
    testing::TestDevice device{"avatars"};
    scenes::RegisterAvatarPlayerTemplate(*device);
    auto object = device->Templates().Instantiate(scenes::AVATAR_PLAYER_TEMPLATE, engine::Vector3(0.0f),
                                                  engine::math::Identity());
    auto avatar = object->GetComponent<PlayerAvatarHandler>();
    ASSERT_EQ(avatar->_avatarComponents.size(), AVATAR_COMPONENT_COUNT);

    // The character at a component's position picks its option. In "x-3" the first two are not
    // digits and give 0, while the 3 still counts for the third component. In "999" the digits lie
    // beyond the options, and in "3421" the fourth has no component to go to.
    const DigitsCase cases[] = {
        {"021", {0, 2, 1}},   {"312", {3, 1, 2}}, {"", {0, 0, 0}},      {"2", {2, 0, 0}},
        {"x-3", {0, 0, 3}},   {"999", {0, 0, 0}}, {"3421", {3, 4, 2}},  {"0 1", {0, 0, 1}},
    };
    // The same avatar is rebuilt each time, so a case also shows that the options of the one
    // before are switched off.
    for (const DigitsCase& c : cases) {
        SCOPED_TRACE(c.Digits);
        avatar->BuildAvatar(c.Digits);
        for (std::size_t component = 0; component < c.Options.size(); ++component) {
            EXPECT_EQ(avatar->ChosenOption(component), c.Options[component]);
            engine::SceneObject& holder = *avatar->_avatarComponents[component];
            for (std::size_t option = 0; option < holder.ChildCount(); ++option) {
                EXPECT_EQ(holder.Child(option)->ActiveSelf(), option == c.Options[component])
                    << holder.Name() << " option " << option;
            }
        }
        // The hands wear the colour of the chosen hand option's second child.
        const AvatarOption& hands = AvatarComponents()[HAND_COLOR_COMPONENT].Options[c.Options[HAND_COLOR_COMPONENT]];
        for (const auto& hand : avatar->_hands) {
            EXPECT_EQ(hand->GetComponent<engine::Renderer>()->SharedMaterial()->Color, hands.Color) << hand->Name();
        }
    }
}

}  // namespace
}  // namespace vellumbra
