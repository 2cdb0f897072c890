#pragma once

#include "platform/engine.hpp"

namespace vellumbra::scenes {

// The networked player's template, one per peer in the room.
inline constexpr const char* AVATAR_PLAYER_TEMPLATE = "AvatarPlayer";

// Registers the "AvatarPlayer" template on a device: the avatar's components
// with the catalog's options, the face plane under its face, the name label,
// the hand holder with its hand poses, the resting hands and the voice
// recorder, wired to the player's components.
void RegisterAvatarPlayerTemplate(engine::Device& device);
// Builds one player under `parent` (null: a root); what the template does.
engine::Handle<engine::SceneObject> BuildAvatarPlayer(engine::World& world, engine::SceneObject* parent);

}  // namespace vellumbra::scenes
