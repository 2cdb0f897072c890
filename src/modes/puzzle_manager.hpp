#pragma once

#include <vector>

#include "platform/engine.hpp"

namespace vellumbra {

// The pieces and target positions of two puzzles, as the scene gives them.
// Nothing plays them yet: a puzzle would be a set of shared pieces with a
// SerializedGameHandler.
class PuzzleManager : public engine::Component {
public:
    std::vector<engine::Handle<engine::SceneObject>> SomaPieces;
    std::vector<engine::Vector3> SomaPositions;
    std::vector<engine::Handle<engine::SceneObject>> BedlamPieces;
    std::vector<engine::Vector3> BedlamPositions;
};

}  // namespace vellumbra
