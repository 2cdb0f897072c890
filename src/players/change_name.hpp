#pragma once

#include <cstdint>
#include <string>

#include "platform/engine.hpp"

namespace vellumbra {

// Renames a networked player object "Player <owner's peer number>" when it
// starts, so that players can be told apart when inspecting a scene. Nothing
// looks objects up by this name. An object without a network identity keeps
// its name, with a warning.
class ChangeName : public engine::Component {
public:
    // The debugging name of a player owned by peer `owner`: "AvatarPlayer 3".
    static std::string PlayerName(std::int32_t owner);

protected:
    void OnStart() override;
};

}  // namespace vellumbra
