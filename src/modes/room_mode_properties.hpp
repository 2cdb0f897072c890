#pragma once

#include <string>

#include "platform/engine.hpp"

namespace vellumbra {

// Describes one room mode; sits on a mode object under the room-mode manager's
// mode parent. Optional: a mode object without it is named after its button
// and is never pickable. All values are scene data; it has no behaviour.
class RoomModeProperties : public engine::Component {
public:
    // The key other features ask the manager for ("party", "wordgames");
    // compared by exact, case-sensitive equality.
    std::string RoomTag;
    // The label of the mode's button.
    std::string RoomTitle;
    // Whether shared objects can be picked while this mode is on.
    bool Pickable = false;
};

}  // namespace vellumbra
