#include "players/player_handler.hpp"

namespace vellumbra {

void PlayerHandler::ShowPlayer(float) {}
void PlayerHandler::HidePlayer(float) {}
void PlayerHandler::HideSelf() {}
void PlayerHandler::ShowSelf() {}
void PlayerHandler::ShowHand(int) {}
void PlayerHandler::ChangeAvatarHand(int) {}
void PlayerHandler::SetFace(bool) {}

}  // namespace vellumbra
