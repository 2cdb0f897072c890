// The room's cues between players: the HAND button with its option panel.
//
//   Hand Button          the main button; its picture shows the chosen gesture
//     Hand Button Image  tinted while the gesture is raised
//   Hand Option Panel    slides down beside the button on a long press
//     Hand Option, Thumb Option

#include <memory>

#include "camera/hand_button_manager.hpp"
#include "scenes/room_scene_parts.hpp"
#include "scenes/ui_builder.hpp"

namespace vellumbra::scenes {

namespace {

using engine::Handle;
using engine::SceneObject;
using engine::Vector2;
using engine::Vector4;
using engine::World;

const Vector2 HAND_BUTTON_POSITION(20, 590);
const Vector2 HAND_BUTTON_SIZE(160, 50);
// The option panel's heights on the screen: beside the button when open, and
// just above the top edge, out of sight, when closed.
constexpr float HAND_PANEL_OPEN = 580.0f;
constexpr float HAND_PANEL_CLOSED = SCREEN.y + 20.0f;
const Vector4 HAND_BASE_COLOR(0.55f, 0.55f, 0.6f, 1.0f);
const Vector4 HAND_ACTIVE_COLOR(1.0f, 0.78f, 0.15f, 1.0f);

// A white glyph on a clear ground, 64 px square: `filled` says which pixels
// (x right, y down, 0 to 63) belong to it.
template <class Filled>
std::shared_ptr<const engine::Image> Glyph(Filled filled) {
    constexpr int SIDE = 64;
    engine::Image image = engine::Image::Filled(SIDE, SIDE, {0, 0, 0, 0});
    for (int y = 0; y < SIDE; ++y) {
        for (int x = 0; x < SIDE; ++x) {
            if (filled(x, y)) {
                image.SetPixel(x, y, {255, 255, 255, 255});
            }
        }
    }
    return std::make_shared<const engine::Image>(std::move(image));
}

// An open palm: four fingers up over the palm, the thumb out to the left.
std::shared_ptr<const engine::Image> HandGlyph() {
    return Glyph([](int x, int y) {
        const bool palm = x >= 18 && x < 50 && y >= 30 && y < 58;
        const bool finger = y >= 6 && y < 32 && x >= 18 && x < 50 && (x - 18) % 8 < 6;
        const bool thumb = x >= 6 && x < 18 && y >= 32 && y < 46;
        return palm || finger || thumb;
    });
}

// A fist with the thumb standing up.
std::shared_ptr<const engine::Image> ThumbGlyph() {
    return Glyph([](int x, int y) {
        const bool fist = x >= 14 && x < 50 && y >= 30 && y < 58;
        const bool thumb = x >= 22 && x < 34 && y >= 6 && y < 30;
        return fist || thumb;
    });
}

// The cues' pictures, made once per device.
void RegisterCueSprites(engine::AssetRegistry& assets) {
    if (!assets.Has<engine::Image>(HAND_SPRITE)) {
        assets.Set<engine::Image>(HAND_SPRITE, HandGlyph());
        assets.Set<engine::Image>(THUMB_SPRITE, ThumbGlyph());
    }
}

}  // namespace

Handle<HandButtonManager> BuildHandButton(World& world, SceneObject& canvas) {
    engine::AssetRegistry& assets = world.GetDevice().Assets();
    RegisterCueSprites(assets);
    auto main =
        CreateButton(world, "Hand Button", &canvas, HAND_BUTTON_POSITION, HAND_BUTTON_SIZE, "HAND");
    auto picture =
        CreateImage(world, "Hand Button Image", &main->Object(), {8, 5}, {40, 40}, nullptr);

    Panel panel = CreatePanel(world, "Hand Option Panel", &canvas,
                              {HAND_BUTTON_POSITION.x + 170, HAND_PANEL_CLOSED}, {130, 70});
    auto hand = CreateButton(world, "Hand Option", panel.Object.Get(), {5, 5}, {58, 60}, "");
    CreateImage(world, "Hand Option Image", &hand->Object(), {4, 5}, {50, 50},
                assets.Get<engine::Image>(HAND_SPRITE), HAND_BASE_COLOR);
    auto thumb = CreateButton(world, "Thumb Option", panel.Object.Get(), {67, 5}, {58, 60}, "");
    CreateImage(world, "Thumb Option Image", &thumb->Object(), {4, 5}, {50, 50},
                assets.Get<engine::Image>(THUMB_SPRITE), HAND_BASE_COLOR);

    auto manager = main->Object().AddComponent<HandButtonManager>();
    manager->_mainButton = main;
    manager->_mainImage = picture;
    manager->_handButton = hand;
    manager->_thumbButton = thumb;
    manager->_handSprite = assets.Get<engine::Image>(HAND_SPRITE);
    manager->_thumbSprite = assets.Get<engine::Image>(THUMB_SPRITE);
    manager->_baseColor = HAND_BASE_COLOR;
    manager->_activeColor = HAND_ACTIVE_COLOR;
    manager->_buttonOptionPanel = panel.Object;
    manager->_openPos = HAND_PANEL_OPEN;
    manager->_closePos = HAND_PANEL_CLOSED;

    Handle<HandButtonManager> held = manager;
    main->Pressed.Subscribe([held] {
        if (held) {
            held->StartLongPress();
        }
    });
    main->Released.Subscribe([held] {
        if (held) {
            held->StopLongPress();
        }
    });
    return manager;
}

}  // namespace vellumbra::scenes
