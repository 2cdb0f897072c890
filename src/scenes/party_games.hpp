#pragma once

#include <cstdint>

#include "platform/engine.hpp"

namespace vellumbra::scenes {

// The party games' scene content: the timer, the party mode and the word
// game in the room, and each player's hat and word-game displays.

// The scene ids of the room's shared objects of the party games.
inline constexpr std::uint32_t PARTY_MODE_SCENE_ID = 301;
inline constexpr std::uint32_t TURN_MANAGER_SCENE_ID = 302;
// Characters a label or word-game field holds.
inline constexpr int PARTY_LABEL_CHARACTER_LIMIT = 40;
inline constexpr int WORD_CHARACTER_LIMIT = 32;

struct PartyGameModes {
    engine::Handle<engine::SceneObject> Timer;
    engine::Handle<engine::SceneObject> Party;
    engine::Handle<engine::SceneObject> WordGames;
};

// Builds the content under each mode object, and the always-active timer
// under `room` (the timer counts down whatever the modes; only its controls
// and label belong to the "timer" mode).
void BuildPartyGames(engine::World& world, engine::SceneObject& room, const PartyGameModes& modes);

// Adds the party hat and the word-game displays to a player under
// construction (`player` is the template's root, with its networked object).
void AddPlayerPartyGames(engine::World& world, engine::SceneObject& player);

}  // namespace vellumbra::scenes
