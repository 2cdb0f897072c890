#include "scenes/selection_content.hpp"

#include <memory>
#include <string>

#include "objects/mouse_screen_ray_provider.hpp"
#include "objects/ray_cast_based_tag_selector.hpp"
#include "objects/responsive_selector.hpp"
#include "objects/selection_help_card.hpp"
#include "objects/selection_manager.hpp"
#include "objects/selection_responses.hpp"
#include "objects/xr_rotation_interactable.hpp"
#include "players/billboard.hpp"
#include "scenes/room_scene_parts.hpp"
#include "scenes/ui_builder.hpp"

namespace vellumbra::scenes {

namespace {

using engine::Handle;
using engine::SceneObject;
using engine::Vector3;
using engine::Vector4;
using engine::World;

// Right of the table, behind the drawing pad's stand.
const Vector3 SIDE_TABLE_PLACE(1.1f, 0.0f, 0.65f);
constexpr float SIDE_TABLE_TOP = 0.5f;
// Left of the table, clear of the whiteboard behind it: the shelf in front,
// the row behind it on a taller stand, so that both are seen from the front.
const Vector3 SELECTION_SHELF_PLACE(-1.05f, 0.0f, -0.3f);
const Vector3 SELECTION_ROW_PLACE(-1.05f, 0.0f, 0.5f);
constexpr float SHELF_STAND_TOP = 0.8f;
constexpr float ROW_STAND_TOP = 1.1f;
constexpr float PIECE_SIZE = 0.1f;
constexpr float PIECE_SPACING = 0.2f;
// The row's labels stand at two heights in turn, so that neighbours never
// overlap when seen from afar.
constexpr float LABEL_RISE = 0.1f;

const Vector4 STAND_BROWN(0.45f, 0.32f, 0.22f, 1.0f);

std::shared_ptr<engine::Material> KitMaterial(const std::string& name, Vector4 color) {
    auto material = std::make_shared<engine::Material>();
    material->Name = name;
    material->Color = color;
    return material;
}

// A stand on the floor under `parent`, its top at `height`.
void BuildStand(World& world, SceneObject& parent, float width, float height) {
    CreatePart(world, "Stand", &parent, {0.0f, height * 0.5f, 0.0f}, {width, height, 0.3f}, "cube",
               STAND_BROWN)
        ->AddComponent<engine::BoxCollider>();
}

Handle<SceneObject> BuildSelectionShelf(World& world, SceneObject& kit) {
    Handle<SceneObject> shelf = world.CreateObject("Selection Shelf", &kit);
    shelf->SetLocalPosition(SELECTION_SHELF_PLACE);
    BuildStand(world, *shelf, 3.0f * PIECE_SPACING, SHELF_STAND_TOP);

    auto plain = KitMaterial("Shelf Piece", {0.55f, 0.6f, 0.7f, 1.0f});
    const char* meshes[] = {"cube", "sphere", "cylinder"};
    for (int i = 0; i < 3; ++i) {
        const Vector3 place(PIECE_SPACING * static_cast<float>(i - 1),
                            SHELF_STAND_TOP + PIECE_SIZE * 0.5f, 0.0f);
        Handle<SceneObject> piece =
            CreatePart(world, "Shelf Piece " + std::to_string(i + 1), shelf.Get(), place,
                       Vector3(PIECE_SIZE), meshes[i], plain->Color);
        piece->GetComponent<engine::Renderer>()->SetSharedMaterial(plain);
        piece->SetTag(SELECTABLE_TAG);
        piece->AddComponent<engine::BoxCollider>();
    }

    // The kit itself: the mouse's ray, the first tagged piece it meets, a
    // material swap that restores the pieces' plain look.
    Handle<SceneObject> manager = world.CreateObject("Shelf Selection", shelf.Get());
    manager->AddComponent<MouseScreenRayProvider>();
    manager->AddComponent<RayCastBasedTagSelector>()->selectableTag = SELECTABLE_TAG;
    auto highlight = manager->AddComponent<HighlightSelectionResponse>();
    highlight->highlightMaterial = KitMaterial("Shelf Highlight", {1.0f, 0.85f, 0.2f, 1.0f});
    highlight->defaultMaterial = plain;
    manager->AddComponent<SelectionManager>();
    return shelf;
}

Handle<SceneObject> BuildSelectionRow(World& world, SceneObject& kit) {
    Handle<SceneObject> row = world.CreateObject("Selection Row", &kit);
    row->SetLocalPosition(SELECTION_ROW_PLACE);
    BuildStand(world, *row, 3.0f * PIECE_SPACING, ROW_STAND_TOP);

    Handle<SceneObject> manager = world.CreateObject("Row Selection", row.Get());
    manager->AddComponent<MouseScreenRayProvider>();
    auto selector = manager->AddComponent<ResponsiveSelector>();
    manager->AddComponent<OutlineSelectionResponse>();
    manager->AddComponent<SelectionManager>();

    const Vector4 colors[] = {
        {0.9f, 0.35f, 0.35f, 1.0f}, {0.35f, 0.8f, 0.45f, 1.0f}, {0.35f, 0.5f, 0.95f, 1.0f}};
    for (int i = 0; i < 3; ++i) {
        // The target stays unscaled, so its label keeps its size.
        Handle<SceneObject> target =
            world.CreateObject("Row Target " + std::to_string(i + 1), row.Get());
        target->SetLocalPosition(
            {PIECE_SPACING * static_cast<float>(i - 1), ROW_STAND_TOP + PIECE_SIZE * 0.5f, 0.0f});
        CreatePart(world, "Ball", target.Get(), {0.0f, 0.0f, 0.0f}, Vector3(PIECE_SIZE), "sphere",
                   colors[i]);
        target->AddComponent<engine::Outline>(0.0f)->Color = Vector4(1.0f, 0.6f, 0.1f, 1.0f);
        Handle<SceneObject> text = world.CreateObject("Look Label", target.Get());
        text->SetLocalPosition({0.0f, PIECE_SIZE + LABEL_RISE * static_cast<float>(i % 2), 0.0f});
        auto label = text->AddComponent<engine::Label>("0.000", Vector4(1.0f), 9.0f);
        text->AddComponent<Billboard>();
        auto selectable = target->AddComponent<Selectable>();
        selectable->lookPercentageLabel = label;
        selector->selectables.push_back(selectable);
    }
    return row;
}

}  // namespace

Handle<SceneObject> BuildSideTable(World& world, SceneObject& room) {
    Handle<SceneObject> table = world.CreateObject("Side Table", &room);
    table->SetLocalPosition(SIDE_TABLE_PLACE);
    CreatePart(world, "Side Table Top", table.Get(), {0.0f, SIDE_TABLE_TOP - 0.015f, 0.0f},
               {0.4f, 0.03f, 0.4f}, "cylinder", {0.62f, 0.45f, 0.3f, 1.0f})
        ->AddComponent<engine::BoxCollider>();
    CreatePart(world, "Side Table Leg", table.Get(), {0.0f, (SIDE_TABLE_TOP - 0.03f) * 0.5f, 0.0f},
               {0.05f, SIDE_TABLE_TOP - 0.03f, 0.05f}, "cylinder", STAND_BROWN)
        ->AddComponent<engine::BoxCollider>();
    // A plant in its pot and a small lamp: local decoration, nothing shared.
    CreatePart(world, "Plant Pot", table.Get(), {-0.08f, SIDE_TABLE_TOP + 0.05f, 0.05f},
               {0.1f, 0.1f, 0.1f}, "cylinder", {0.7f, 0.4f, 0.3f, 1.0f});
    CreatePart(world, "Plant", table.Get(), {-0.08f, SIDE_TABLE_TOP + 0.16f, 0.05f},
               {0.16f, 0.18f, 0.16f}, "sphere", {0.25f, 0.6f, 0.3f, 1.0f});
    CreatePart(world, "Table Lamp Foot", table.Get(), {0.1f, SIDE_TABLE_TOP + 0.1f, -0.06f},
               {0.02f, 0.2f, 0.02f}, "cylinder", {0.3f, 0.3f, 0.32f, 1.0f});
    CreatePart(world, "Table Lamp Shade", table.Get(), {0.1f, SIDE_TABLE_TOP + 0.22f, -0.06f},
               {0.12f, 0.08f, 0.12f}, "cylinder", {1.0f, 0.93f, 0.7f, 1.0f});
    table->AddComponent<XRRotationInteractable>();
    table->AddComponent<XRTranslationInteractable>();
    table->AddComponent<XRScaleInteractable>();
    return table;
}

Handle<XRObjectHandler> BuildSelectionKit(World& world, SceneObject& room) {
    // The handler's own object stays active; it switches the shelf and row.
    Handle<SceneObject> kit = world.CreateObject("Selection Kit", &room);
    auto byMode = kit->AddComponent<XRObjectHandler>();
    byMode->_gameObjects = {BuildSelectionShelf(world, *kit), BuildSelectionRow(world, *kit)};
    byMode->_isActiveInPC = true;
    return byMode;
}

// Low on the left, just above the mode buttons: the top left holds LEAVE and
// HAND, whose presses the card would otherwise take.
void BuildSelectionHelpCard(World& world, SceneObject& canvas, XRObjectHandler& kitByMode) {
    Panel card = CreatePanel(world, "Selection Help Card", &canvas, {20, 90}, {440, 64});
    PinTo(*card.Object, engine::Anchor::LOWER_LEFT);
    CreateLabel(world, "Text", card.Object.Get(), {10, 4}, {420, 56},
                "Point the mouse at a piece on the shelf left of the table to highlight it, "
                "or near a ball of the row behind it to outline the one you aim at.",
                16.0f);
    // Hidden until its switch has seen the view mode and the activities.
    card.Object->SetActive(false);
    auto shownBy = canvas.AddComponent<SelectionHelpCard>();
    shownBy->_card = card.Object;
    shownBy->_shelf =
        kitByMode._gameObjects.empty() ? Handle<SceneObject>() : kitByMode._gameObjects.front();
}

}  // namespace vellumbra::scenes
