#include "scenes/scenes.hpp"

#include <memory>

#include "scenes/avatar_player_template.hpp"
#include "scenes/objects_content.hpp"

namespace vellumbra::scenes {

namespace {

// Pictures the scenes use until the app's art replaces them: flat colours,
// told apart by colour alone.
std::shared_ptr<const engine::Image> Flat(int size, std::array<std::uint8_t, 4> rgba) {
    return std::make_shared<const engine::Image>(engine::Image::Filled(size, size, rgba));
}

// Soft diagonal stripes that repeat seamlessly, for a background that scrolls.
std::shared_ptr<const engine::Image> Stripes(int size) {
    engine::Image image = engine::Image::Filled(size, size, {255, 255, 255, 255});
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const bool dark = ((x + y) / (size / 4)) % 2 == 0;
            const std::uint8_t level = dark ? 200 : 255;
            image.SetPixel(x, y, {level, level, level, 255});
        }
    }
    return std::make_shared<const engine::Image>(std::move(image));
}

}  // namespace

void RegisterScenes(engine::Device& device) {
    engine::AssetRegistry& assets = device.Assets();
    assets.Set<engine::Image>("Textures/default", Flat(256, {200, 200, 205, 255}));
    assets.Set<engine::Image>("Textures/background", Stripes(64));
    assets.Set<engine::Image>("Sprites/help", Flat(64, {80, 140, 230, 255}));
    assets.Set<engine::Image>("Sprites/info", Flat(64, {90, 200, 120, 255}));
    assets.Set<engine::Image>("Sprites/alert", Flat(64, {240, 180, 40, 255}));
    assets.Set<engine::Image>("Sprites/error", Flat(64, {220, 60, 60, 255}));
    assets.Set<engine::Image>("Sprites/menu", Flat(64, {230, 230, 235, 255}));
    assets.Set<engine::Image>("Sprites/menu-close", Flat(64, {160, 160, 170, 255}));

    device.Scenes().Register(LOBBY_SCENE, "Lobby", BuildLobbyScene);
    device.Scenes().Register(ROOM_SCENE, "Room", BuildRoomScene);
    if (device.IsDevelopmentEditor()) {
        device.Scenes().Register(SNAP_TESTBED_SCENE, "Snap Testbed", BuildSnapTestbedScene);
    }
    RegisterAvatarPlayerTemplate(device);
}

}  // namespace vellumbra::scenes
