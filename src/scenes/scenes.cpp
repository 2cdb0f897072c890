/*
 * Fills a device's asset registry with the pictures the scenes use, then registers the scene
 * builders and the avatar player's template. Scenes find pictures by name alone, so the strings
 * set here are a contract with the builders that ask for them. Some pictures are made in code as
 * colours, stripes or drawn symbols; the onboarding pictures are decoded from PNG data.
 */
#include "scenes/scenes.hpp"

#include <memory>
#include <string>

#include "scenes/avatar_player_template.hpp"
#include "scenes/drawn_pictures.hpp"
#include "scenes/objects_content.hpp"
#include "scenes/onboarding_pictures.hpp"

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
            // Bands are size / 4 wide along x + y and alternate, so the pattern repeats every size
            // / 2 pixels. At size 64, x = 63 ends a light band (63 / 16 = 3) and x = 64 would
            // start a dark one, just as x = 0 does. Keep size a multiple of 4, or the edges stop
            // matching; below 4 this divides by zero.
            const bool dark = ((x + y) / (size / 4)) % 2 == 0;
            const std::uint8_t level = dark ? 200 : 255;
            image.SetPixel(x, y, {level, level, level, 255});
        }
    }
    return std::make_shared<const engine::Image>(std::move(image));
}

}  // namespace

// Slides count from 0 but names from 1: index 0 gives "Textures/onboarding-1".
std::string OnboardingPictureAsset(std::size_t index) {
    return "Textures/onboarding-" + std::to_string(index + 1);
}

void RegisterScenes(engine::Device& device) {
    engine::AssetRegistry& assets = device.Assets();
    assets.Set<engine::Image>("Textures/default", Flat(256, {200, 200, 205, 255}));
    assets.Set<engine::Image>("Textures/background", Stripes(64));
    // The dialog's type icons and the menu button's two pictures, drawn.
    assets.Set<engine::Image>("Sprites/help", DrawnIcon(IconSymbol::HELP, {80, 140, 230}));
    assets.Set<engine::Image>("Sprites/info", DrawnIcon(IconSymbol::INFO, {60, 160, 95}));
    assets.Set<engine::Image>("Sprites/alert",
                              DrawnIcon(IconSymbol::ALERT, {240, 180, 40}, {40, 30, 10}));
    assets.Set<engine::Image>("Sprites/error", DrawnIcon(IconSymbol::ERROR, {220, 60, 60}));
    assets.Set<engine::Image>("Sprites/menu",
                              DrawnIcon(IconSymbol::MENU, {230, 230, 235}, {40, 44, 52}));
    assets.Set<engine::Image>("Sprites/menu-close",
                              DrawnIcon(IconSymbol::MENU_CLOSE, {200, 200, 208}, {40, 44, 52}));

    // The icons of the room's pictured buttons, beside their texts.
    assets.Set<engine::Image>("Sprites/microphone", DrawnGlyph(IconSymbol::MICROPHONE));
    // BuildRoomControls asks for this name and the next two, so rename them in both places.
    assets.Set<engine::Image>("Sprites/photo", DrawnGlyph(IconSymbol::CAMERA));
    assets.Set<engine::Image>("Sprites/faces", DrawnGlyph(IconSymbol::FACE));
    assets.Set<engine::Image>("Sprites/lock", DrawnGlyph(IconSymbol::LOCK));

    // The onboarding slides' pictures; a slide without one shows its colour.
    for (std::size_t slide = 0; !OnboardingPicturePng(slide).empty(); ++slide) {
        auto picture = engine::DecodePng(OnboardingPicturePng(slide));
        if (!picture) {
            device.GetLog().Warning("Onboarding picture {} unreadable: {}", slide + 1,
                                    picture.ErrorMessage());
            // Skips one slide without renumbering the rest: if index 1 fails,
            // "Textures/onboarding-2" is not set here and index 2 still becomes
            // "Textures/onboarding-3".
            continue;
        }
        assets.Set<engine::Image>(
            OnboardingPictureAsset(slide),
            std::make_shared<const engine::Image>(std::move(picture).Value()));
    }

    device.Scenes().Register(LOBBY_SCENE, "Lobby", BuildLobbyScene);
    device.Scenes().Register(ROOM_SCENE, "Room", BuildRoomScene);
    // The testbed has the highest number, so leaving it out shifts neither the lobby nor the room.
    if (device.IsDevelopmentEditor()) {
        device.Scenes().Register(SNAP_TESTBED_SCENE, "Snap Testbed", BuildSnapTestbedScene);
    }
    RegisterAvatarPlayerTemplate(device);
}

}  // namespace vellumbra::scenes
