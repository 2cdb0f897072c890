#include "session/experience_manager.hpp"

#include "players/player_handler.hpp"

namespace vellumbra {

void ExperienceManager::SpawnPlayer() {}
void ExperienceManager::LeaveRoomModal() {}
void ExperienceManager::DisconnectAndExit() {}
void ExperienceManager::ToggleFaces() {}

}  // namespace vellumbra
