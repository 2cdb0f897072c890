// The room's cues between players: the HAND button with its option panel, and
// the holder of the off-screen badges with the badge template.
//
//   Hand Option Panel    hidden behind the button; slides down from under it
//     Hand Option, Thumb Option           on a long press
//   Hand Button          the main button; its picture shows the chosen gesture
//     Hand Button Image  tinted while the gesture is raised
//   Direction Indicators the badges' container, covering the screen
//     <nickname>         one badge per other player, from the template:
//       Picture          round; a neutral face until the player's picture comes
//       Ring             at child position 1, in the player's colour
//   Card Hint            "Point the camera at the card", while the card is lost
//   Card Tracker         follows the printed card with the anchor marker
//   Anchor Marker        made by the tracker: a plate on the card, a post on it

#include <memory>

#include "ar/custom_image_tracker.hpp"
#include "camera/hand_button_manager.hpp"
#include "platform/xr.hpp"
#include "players/direction_indicator.hpp"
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
// The option panel's heights at the reference size: closed it lies behind the
// button (drawn before it, and no larger), open just below it, above the
// activity buttons of the left column. Pinned with the button to the upper-left
// corner, both hold whatever the window's size.
const Vector2 HAND_PANEL_SIZE(130, 50);
constexpr float HAND_PANEL_CLOSED = 590.0f;
constexpr float HAND_PANEL_OPEN = HAND_PANEL_CLOSED - 55.0f;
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

const Vector2 BADGE_SIZE(84, 84);
// The template's ring colour, which a player without a picture keeps.
const Vector4 BADGE_RING_COLOR(0.85f, 0.85f, 0.88f, 1.0f);

bool InDisc(int x, int y, float radius) {
    const float dx = static_cast<float>(x) - 31.5f;
    const float dy = static_cast<float>(y) - 31.5f;
    return dx * dx + dy * dy <= radius * radius;
}

// The badge's ring: a white band round the edge, tinted by the player's colour.
std::shared_ptr<const engine::Image> RingGlyph() {
    return Glyph([](int x, int y) { return InDisc(x, y, 32.0f) && !InDisc(x, y, 26.0f); });
}

// The neutral face of a badge whose player has no picture: head and shoulders.
std::shared_ptr<const engine::Image> NeutralFace() {
    engine::Image image = engine::Image::Filled(64, 64, {0, 0, 0, 0});
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            if (!InDisc(x, y, 30.0f)) {
                continue;
            }
            const float dx = static_cast<float>(x) - 31.5f;
            const float head =
                (dx * dx + (static_cast<float>(y) - 24.0f) * (static_cast<float>(y) - 24.0f));
            const bool figure = head <= 110.0f || (y > 40 && dx * dx <= 380.0f);
            image.SetPixel(x, y,
                           figure ? std::array<std::uint8_t, 4>{235, 235, 240, 255}
                                  : std::array<std::uint8_t, 4>{120, 125, 140, 255});
        }
    }
    return std::make_shared<const engine::Image>(std::move(image));
}

// The cues' pictures, made once per device.
void RegisterCueSprites(engine::AssetRegistry& assets) {
    if (!assets.Has<engine::Image>(HAND_SPRITE)) {
        assets.Set<engine::Image>(HAND_SPRITE, HandGlyph());
        assets.Set<engine::Image>(THUMB_SPRITE, ThumbGlyph());
        assets.Set<engine::Image>(BADGE_RING_SPRITE, RingGlyph());
        assets.Set<engine::Image>(BADGE_FACE_SPRITE, NeutralFace());
    }
}

// One badge: the container element, its round picture, then the ring. Badges
// take no pointer input, so controls under a badge stay pressable.
Handle<SceneObject> BuildBadge(World& world, SceneObject* parent) {
    engine::AssetRegistry& assets = world.GetDevice().Assets();
    auto badge = engine::CreateUiObject(world, "Badge", parent, {0, 0}, BADGE_SIZE);
    badge->RaycastTarget = false;
    auto picture =
        CreateImage(world, "Picture", &badge->Object(), {6, 6}, BADGE_SIZE - Vector2(12, 12),
                    assets.Get<engine::Image>(BADGE_FACE_SPRITE));
    picture->RoundMask = true;
    auto ring = CreateImage(world, "Ring", &badge->Object(), {0, 0}, BADGE_SIZE,
                            assets.Get<engine::Image>(BADGE_RING_SPRITE), BADGE_RING_COLOR);
    for (const auto& image : {picture, ring}) {
        image->Object().GetComponent<engine::RectElement>()->RaycastTarget = false;
    }
    return badge->Object().Self();
}

const Vector4 MARKER_PLATE_COLOR(0.95f, 0.55f, 0.1f, 1.0f);
const Vector4 MARKER_POST_COLOR(0.2f, 0.6f, 0.95f, 1.0f);

// The anchor marker: a plate the card's size lying on the card, and a post
// standing up from it, so it is seen from any side.
Handle<SceneObject> BuildAnchorMarker(World& world, SceneObject* parent) {
    auto marker = world.CreateObject("Anchor Marker", parent);
    CreatePart(world, "Plate", marker.Get(), {0, 0.002f, 0},
               {CARD_IMAGE_SIZE.x, 0.004f, CARD_IMAGE_SIZE.y}, "Cube", MARKER_PLATE_COLOR);
    CreatePart(world, "Post", marker.Get(), {0, 0.06f, 0}, {0.012f, 0.12f, 0.012f}, "Cylinder",
               MARKER_POST_COLOR);
    CreatePart(world, "Knob", marker.Get(), {0, 0.13f, 0}, {0.035f, 0.035f, 0.035f}, "Sphere",
               MARKER_POST_COLOR);
    return marker;
}

}  // namespace

Handle<HandButtonManager> BuildHandButton(World& world, SceneObject& canvas) {
    engine::AssetRegistry& assets = world.GetDevice().Assets();
    RegisterCueSprites(assets);
    // The panel first, so that the button is drawn and hit above it.
    const Vector2 panelAt(HAND_BUTTON_POSITION.x + (HAND_BUTTON_SIZE.x - HAND_PANEL_SIZE.x) * 0.5f,
                          HAND_PANEL_CLOSED);
    Panel panel = CreatePanel(world, "Hand Option Panel", &canvas, panelAt, HAND_PANEL_SIZE);
    auto hand = CreateButton(world, "Hand Option", panel.Object.Get(), {5, 5}, {58, 40}, "");
    CreateImage(world, "Hand Option Image", &hand->Object(), {11, 2}, {36, 36},
                assets.Get<engine::Image>(HAND_SPRITE), HAND_BASE_COLOR);
    auto thumb = CreateButton(world, "Thumb Option", panel.Object.Get(), {67, 5}, {58, 40}, "");
    CreateImage(world, "Thumb Option Image", &thumb->Object(), {11, 2}, {36, 36},
                assets.Get<engine::Image>(THUMB_SPRITE), HAND_BASE_COLOR);
    auto main =
        CreateButton(world, "Hand Button", &canvas, HAND_BUTTON_POSITION, HAND_BUTTON_SIZE, "HAND");
    // Both keep to the upper-left corner, under LEAVE, at any window size; the
    // panel's heights become offsets from that corner as its position does.
    PinTo(main->Object(), engine::Anchor::UPPER_LEFT);
    const float panelY = panel.Object->GetComponent<engine::RectElement>()->Position.y;
    PinTo(*panel.Object, engine::Anchor::UPPER_LEFT);
    const float fromCorner = panel.Object->GetComponent<engine::RectElement>()->Position.y - panelY;
    auto picture =
        CreateImage(world, "Hand Button Image", &main->Object(), {8, 5}, {40, 40}, nullptr);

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
    manager->_openPos = HAND_PANEL_OPEN + fromCorner;
    manager->_closePos = HAND_PANEL_CLOSED + fromCorner;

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

Handle<DirectionIndicatorManager> BuildIndicatorHolder(World& world, SceneObject& canvas) {
    RegisterCueSprites(world.GetDevice().Assets());
    auto holder = CreateLayer(world, "Direction Indicators", &canvas);
    holder->GetComponent<engine::RectElement>()->RaycastTarget = false;
    // Drawn first, beneath every control: a badge at the screen's edge may
    // lie beside a button or panel, and must never hide it.
    holder->SetSiblingIndex(0);
    auto manager = holder->AddComponent<DirectionIndicatorManager>();
    manager->IndicatorTemplate = BuildBadge;
    manager->DirectionIndicatorsHolder = holder;
    return manager;
}

Handle<SceneObject> BuildCardHint(World& world, SceneObject& canvas) {
    Panel hint = CreatePanel(world, "Card Hint", &canvas, {390, 230}, {500, 70},
                             Vector4(0.1f, 0.12f, 0.16f, 0.8f));
    PinTo(*hint.Object, engine::Anchor::CENTER);
    CreateLabel(world, "Text", hint.Object.Get(), {10, 10}, {480, 50}, CARD_HINT_TEXT, 22.0f);
    hint.Object->GetComponent<engine::RectElement>()->RaycastTarget = false;
    return hint.Object;
}

Handle<CustomImageTrackerOne> BuildCardTracker(World& world, Handle<SceneObject> hint) {
    // The library the device recognises the card from.
    if (engine::Status known = world.GetDevice().Service<xr::ArImageTracking>().AddReferenceImage(
            {CARD_IMAGE_NAME, CARD_IMAGE_SIZE});
        !known) {
        world.GetDevice().GetLog().Warning("The card cannot be tracked: {}", known.ErrorMessage());
    }
    auto object = world.CreateObject("Card Tracker");
    auto tracker = object->AddComponent<CustomImageTrackerOne>();
    tracker->GlobalImageTemplate = BuildAnchorMarker;
    tracker->displayRotationObject = hint;
    // The tracker clears the flag when it is created; the hint needs it on.
    object->AddComponent<DisplayRotationAtStart>()->Tracker = tracker;
    return tracker;
}

}  // namespace vellumbra::scenes
