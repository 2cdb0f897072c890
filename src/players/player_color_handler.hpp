#pragma once

#include <memory>

#include "platform/engine.hpp"
#include "players/player_handler.hpp"

namespace vellumbra {

// Paints the renderer on its object in the player's colour. The renderer's own
// material copy is taken on the first call, so that colouring one player
// leaves every other object sharing the material as it was.
class PlayerColorHandler : public engine::Component, public PlayerColorReceiver {
public:
    void SetPlayerColor(const engine::Vector4& color) override;

    // The material painted; empty before the first call.
    const std::shared_ptr<engine::Material>& MyMaterial() const { return _myMaterial; }

private:
    std::shared_ptr<engine::Material> _myMaterial;
};

}  // namespace vellumbra
