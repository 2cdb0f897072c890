#include "players/change_name.hpp"

#include <fmt/format.h>

#include "platform/room.hpp"

namespace vellumbra {

std::string ChangeName::PlayerName(std::int32_t owner) {
    return fmt::format("AvatarPlayer {}", owner);
}

void ChangeName::OnStart() {
    // The start hook, not the creation hook: an object that arrives from
    // another peer learns its owner in its networked-creation step, which
    // runs after creation and before start.
    engine::Handle<net::NetworkedObject> networked = Object().GetComponent<net::NetworkedObject>();
    if (!networked) {
        GetDevice().GetLog().Warning(
            "ChangeName on \"{}\" has no networked object; the name stays as it is",
            Object().Name());
        return;
    }
    Object().SetName(PlayerName(networked->Owner()));
}

}  // namespace vellumbra
