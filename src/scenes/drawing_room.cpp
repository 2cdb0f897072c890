/*
 * Assembles the shared drawing's scene content in three steps: the room's coordinator, surfaces
 * and marker, then the screen panel, then a stroke handler on each player. The steps meet in the
 * DrawingManager: the room step creates it with its swatch colours, and the panel step finds it in
 * the world and hands it the controls. The room therefore has to be built before the panel, or the
 * panel comes up without swatches and wired to no coordinator.
 */
#include "scenes/drawing_room.hpp"

#include <memory>
#include <string>

#include "drawing/drawing_manager.hpp"
#include "drawing/player_drawing_handler.hpp"
#include "objects/xr_table_ui_handler.hpp"
#include "scenes/ui_builder.hpp"

namespace vellumbra::scenes {

namespace {

using engine::Handle;
using engine::SceneObject;
using engine::Vector3;
using engine::Vector4;
using engine::World;

const Vector4 WHITE(1.0f, 1.0f, 1.0f, 1.0f);
const Vector4 STAND_GREY(0.35f, 0.35f, 0.38f, 1.0f);

// Makes a new material on each call; what should look alike has to share the returned pointer.
std::shared_ptr<engine::Material> DrawingMaterial(const std::string& name, Vector4 color) {
    auto material = std::make_shared<engine::Material>();
    material->Name = name;
    material->Color = color;
    return material;
}

// A white surface strokes are drawn on, with its collider.
Handle<SceneObject> Surface(World& world, const std::string& name, SceneObject& parent,
                            Vector3 position, Vector3 scale) {
    Handle<SceneObject> surface = CreatePart(world, name, &parent, position, scale, "cube", WHITE);
    surface->AddComponent<engine::BoxCollider>();
    surface->AddComponent<DrawableSurface>();
    return surface;
}

// The stroke's line: unlit colour, drawn by its end colours and widths.
Handle<SceneObject> MakeLine(World& world, SceneObject* parent) {
    // Used as the players' line template, so it runs for each line wanted and gives that line its
    // own material.
    Handle<SceneObject> line = world.CreateObject("Line", parent);
    line->AddComponent<engine::LineRenderer>(DrawingMaterial("Unlit Line", WHITE));
    return line;
}

}  // namespace

void BuildDrawingRoom(World& world, SceneObject& room) {
    auto manager = world.CreateObject("Drawing Manager")->AddComponent<DrawingManager>();
    // Black first, so new strokes start black; white is left to the eraser.
    manager->_swatchColors = {{0.05f, 0.05f, 0.05f, 1.0f},
                              {0.9f, 0.15f, 0.15f, 1.0f},
                              {0.15f, 0.35f, 0.95f, 1.0f},
                              {0.15f, 0.7f, 0.25f, 1.0f},
                              {0.98f, 0.85f, 0.1f, 1.0f}};
    auto variables = manager->Object().AddComponent<DrawVariables>();
    variables->whiteMaterial = DrawingMaterial("White", WHITE);
    variables->blackMaterial = DrawingMaterial("Black", {0.05f, 0.05f, 0.05f, 1.0f});
    variables->redMaterial = DrawingMaterial("Red", {0.9f, 0.15f, 0.15f, 1.0f});
    variables->blueMaterial = DrawingMaterial("Blue", {0.15f, 0.35f, 0.95f, 1.0f});
    // Holds the same material objects as the named fields, not copies. The order differs from the
    // swatches: index 0 is white here but black in _swatchColors, and green and yellow have no
    // material.
    variables->materialsArray = {variables->whiteMaterial, variables->blackMaterial,
                                 variables->redMaterial, variables->blueMaterial};

    // Registered in this order on every peer: the whiteboard is surface 0.
    Handle<SceneObject> drawing = world.CreateObject("Drawing", &room);
    Surface(world, "Whiteboard", *drawing, {0.0f, 0.95f, 1.45f}, {1.2f, 0.7f, 0.02f});
    Handle<SceneObject> stand = CreatePart(world, "Pad Stand", drawing.Get(), {1.05f, 0.45f, 0.0f},
                                           {0.05f, 0.9f, 0.05f}, "cube", STAND_GREY);
    // A collider but no DrawableSurface, so the stand takes no place in the surface order.
    stand->AddComponent<engine::BoxCollider>();
    // The stand is 0.9 high around y 0.45, so its top is at 0.9; the pad, 0.02 thick around 0.91,
    // rests exactly on it.
    Surface(world, "Drawing Pad", *drawing, {1.05f, 0.91f, 0.0f}, {0.5f, 0.02f, 0.4f});

    Handle<SceneObject> marker = CreatePart(world, "Marker", drawing.Get(), {0.45f, 0.755f, 0.3f},
                                            {0.02f, 0.015f, 0.14f}, "cube", WHITE);
    auto markerScript = marker->AddComponent<DrawObjectScript>();
    // The marker shares the coordinator's materials, so these must exist before this point.
    markerScript->colorWhite = variables->whiteMaterial;
    markerScript->colorRed = variables->redMaterial;
    markerScript->colorBlack = variables->blackMaterial;
    markerScript->colorBlue = variables->blueMaterial;
}

void BuildDrawingPanel(World& world, SceneObject& canvas) {
    // Finds the manager even while it is inactive. The result may be null, which the uses below
    // check for.
    auto manager = world.FindComponent<DrawingManager>(engine::Inactive::Include);
    auto draw = CreateButton(world, "Draw Button", &canvas, {1100, 400}, {160, 50}, "DRAW");
    Panel panel = CreatePanel(world, "Drawing Panel", &canvas, {1100, 120}, {160, 270});
    // Under the room menu on the right, as high as the screen allows.
    PinTo(draw->Object(), engine::Anchor::UPPER_RIGHT);
    PinTo(*panel.Object, engine::Anchor::UPPER_RIGHT);
    // Five swatches start at x 10, 39, 68, 97 and 126, the last ending at 152 of the panel's 160;
    // a sixth would run past the edge.
    for (std::size_t i = 0; manager && i < manager->_swatchColors.size(); ++i) {
        const float x = 10.0f + 29.0f * static_cast<float>(i);
        auto swatch = CreateButton(world, "Swatch " + std::to_string(i + 1), panel.Object.Get(),
                                   {x, 220}, {26, 40}, "");
        // Pushed in colour order, so _swatches[i] belongs to _swatchColors[i].
        manager->_swatches.push_back(swatch);
    }
    // Starts on the first swatch's colour, in step with new strokes. The empty check comes first
    // because front() needs an element.
    auto holder = CreateImage(
        world, "Current Color", panel.Object.Get(), {10, 180}, {140, 30}, nullptr,
        manager && !manager->_swatchColors.empty() ? manager->_swatchColors.front() : WHITE);
    auto eraserSwitch =
        engine::CreateUiObject(world, "Eraser Toggle", panel.Object.Get(), {10, 125}, {140, 45});
    eraserSwitch->Object().AddComponent<engine::ImageElement>()->Color =
        Vector4(0.85f, 0.85f, 0.88f, 1.0f);
    auto eraser = eraserSwitch->Object().AddComponent<engine::Toggle>();
    CreateLabel(world, "Eraser Toggle Text", &eraserSwitch->Object(), {40, 0}, {100, 45}, "ERASER",
                22.0f, Vector4(0.1f, 0.1f, 0.12f, 1.0f));
    auto clear =
        CreateButton(world, "Clear Button", panel.Object.Get(), {10, 70}, {140, 45}, "CLEAR");
    auto trash =
        CreateButton(world, "Trash Button", panel.Object.Get(), {10, 15}, {140, 45}, "TRASH");
    if (manager) {
        manager->_currentColorHolder = holder;
        manager->_eraserToggle = eraser;
        manager->_clearButton = clear;
        manager->_trashButton = trash;
    }
    // Needs no manager: the button gets the panel's fader either way.
    draw->Object().AddComponent<XRTableUIHandler>()->_roomActionCanvas = panel.Fader;
}

void AddPlayerDrawing(SceneObject& player) {
    auto handler = player.AddComponent<PlayerDrawingHandler>();
    // Stores the function itself, not a finished line, so no line object exists yet.
    handler->_lineTemplate = MakeLine;
    handler->_lineSmoothing = 0.01f;
}

}  // namespace vellumbra::scenes
