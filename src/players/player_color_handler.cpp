/*
 * Keeps the material from the first successful call and writes each colour into it; without a
 * renderer nothing is kept, so the next call looks again.
 */
#include "players/player_color_handler.hpp"

namespace vellumbra {

void PlayerColorHandler::SetPlayerColor(const engine::Vector4& color) {
    if (!_myMaterial) {
        auto renderer = Object().GetComponent<engine::Renderer>();
        if (!renderer) {
            GetDevice().GetLog().Warning("PlayerColorHandler on \"{}\" has no renderer to colour", Object().Name());
            return;
        }
        _myMaterial = renderer->Material();
    }
    _myMaterial->Color = color;
}

}  // namespace vellumbra
