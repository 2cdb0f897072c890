// Where the party games sit in the room scene and on the player: each mode's
// controls show only while its mode is on, the timer counts whatever the modes.

#include <gtest/gtest.h>

#include "modes/party_room.hpp"

namespace vellumbra {
namespace {

using testing::PartyRoom;

// One room is used for the whole loop and no mode is switched off between presses. The party
// controls therefore vanish on the "wordgames" press only because the manager lets the two modes
// exclude each other.
TEST(PartySceneTest, ModeControlsShowOnlyWithTheirModeAndTheTimerRunsWhateverTheModes) {
    PartyRoom room;
    engine::Device& ann = room.Add("ann");
    ASSERT_TRUE(room.Join(ann, "Ann_000"));
    auto modes = PartyRoom::Modes(ann);
    // Order counts here, since a name's position is its mode number. "timer" comes first and so is
    // mode 0, which the later presses leave on.
    EXPECT_EQ(modes->ModeName,
              (std::vector<std::string>{"timer", "party", "wordgames", "objects", "tablegames"}));
    // ActiveInHierarchy also takes the parents into account, so the Timer cannot hang below a mode
    // object that is off.
    EXPECT_TRUE(PartyRoom::Find<Timer>(ann)->Object().ActiveInHierarchy()) << "with every mode off";

    const std::pair<const char*, const char*> controls[] = {
        {"Timer Button", "timer"},         {"Timer Length", "timer"},
        {"Flame Button", "party"},         {"Party Label", "party"},
        {"Spin Button", "party"},          {"Word Field", "wordgames"},
        {"Word Show Button", "wordgames"}, {"Next Word Button", "wordgames"},
    };
    for (const char* mode : {"timer", "party", "wordgames"}) {
        PartyRoom::PressMode(ann, mode);
        // After the "party" press, for example, five of the eight are expected on: the two timer
        // controls and the three party ones.
        for (const auto& [name, owner] : controls) {
            auto element = PartyRoom::FindOn<engine::RectElement>(ann, name);
            ASSERT_TRUE(element) << name;
            // Mode 0 stays on with the others.
            const bool on = std::string(owner) == mode || std::string(owner) == "timer";
            EXPECT_EQ(element->Object().ActiveInHierarchy(), on) << name << " with " << mode;
        }
    }

    auto party = PartyRoom::Find<PartyModeManager>(ann);
    auto turns = PartyRoom::Find<TurnManager>(ann);
    EXPECT_EQ(party->Object().GetComponent<net::NetworkedObject>()->Id(),
              scenes::PARTY_MODE_SCENE_ID);
    EXPECT_EQ(turns->Object().GetComponent<net::NetworkedObject>()->Id(),
              scenes::TURN_MANAGER_SCENE_ID);
    // Parent looks one level up, so these checks need a direct child of the mode's object, not
    // just a descendant.
    EXPECT_EQ(modes->GetModeObject("party").Get(), party->Object().Parent());
    EXPECT_EQ(modes->GetModeObject("party").Get(), turns->_spinObject->Parent());
    auto entry = PartyRoom::FindOn<DisplayTextManager>(ann, "Word Entry");
    EXPECT_EQ(entry->_currentMode, DisplayModes::ShowToOthers);
    EXPECT_EQ(modes->GetModeObject("wordgames").Get(), entry->Object().Parent());
}

TEST(PartySceneTest, ThePlayerCarriesAHatAndWordDisplaysWiredToItself) {
    PartyRoom room;
    engine::Device& ann = room.Add("ann");
    ASSERT_TRUE(room.Join(ann, "Ann_000"));
    auto player = ExperienceManager::Instance(ann)->LocalPlayer();
    auto hat = player->Object().GetComponent<PlayerPartyHandler>();
    // Both the handler and its hat must exist before the next line reads through them.
    ASSERT_TRUE(hat && hat->_partyHat);
    EXPECT_EQ(hat->_partyHat->GetComponent<engine::Renderer>()->Mesh, "cone");
    auto words = player->Object().GetComponent<PlayerWordGameHandler>();
    ASSERT_TRUE(words);
    for (std::size_t panel : {0u, 1u}) {
        auto label = words->PanelLabel(panel);
        ASSERT_TRUE(label) << panel;
        // With rich text off, markup typed into a word appears as plain characters.
        EXPECT_FALSE(label->RichText);
    }
    ASSERT_TRUE(words->LocalInput());
    auto local = words->_localDisplayPanel->GetComponent<DisplayTextManager>();
    ASSERT_TRUE(local);
    EXPECT_EQ(local->_currentMode, DisplayModes::ShowToLocal);
    // Compares addresses: the panel must refer to this very player object, not to an equal one.
    EXPECT_EQ(local->_currentAvatar.Get(), &player->Object());
    EXPECT_EQ(local->_textInput.Get(), words->LocalInput().Get());
}

}  // namespace
}  // namespace vellumbra
