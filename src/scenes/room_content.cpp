// The room scene's content: the room under its reference object with its
// activity modes, the virtual surroundings of the screen and PC modes, and the
// onboarding screen.

#include <memory>
#include <string>
#include <vector>

#include "ar/instructions_manager.hpp"
#include "modes/mode_button_mark.hpp"
#include "modes/room_environment_manager.hpp"
#include "modes/room_mode_properties.hpp"
#include "scenes/drawing_room.hpp"
#include "scenes/objects_content.hpp"
#include "scenes/onboarding_pictures.hpp"
#include "scenes/party_games.hpp"
#include "scenes/room_scene_parts.hpp"
#include "scenes/selection_content.hpp"
#include "scenes/table_games_content.hpp"
#include "scenes/ui_builder.hpp"

namespace vellumbra::scenes {

namespace {

using engine::Handle;
using engine::SceneObject;
using engine::Vector2;
using engine::Vector3;
using engine::Vector4;
using engine::World;

// A visible part, optionally with a box collider of the mesh's unit size.
Handle<SceneObject> Solid(World& world, const std::string& name, SceneObject* parent,
                          const char* mesh, Vector3 position, Vector3 scale, Vector4 color,
                          bool collides = true) {
    Handle<SceneObject> object = CreatePart(world, name, parent, position, scale, mesh, color);
    if (collides) {
        object->AddComponent<engine::BoxCollider>();
    }
    return object;
}

// Everything below the reference object moves with the room; its layer is the
// room layer that touches test for.
void SetLayerBelow(SceneObject& object, int layer) {
    object.SetLayer(layer);
    for (std::size_t i = 0; i < object.ChildCount(); ++i) {
        SetLayerBelow(*object.Child(i), layer);
    }
}

// One activity mode: a mode object under the modes' parent, described by its
// properties, holding its own content.
Handle<SceneObject> Mode(World& world, SceneObject& parent, const std::string& name,
                         const std::string& tag, const std::string& title, bool pickable) {
    Handle<SceneObject> mode = world.CreateObject(name, &parent);
    auto properties = mode->AddComponent<RoomModeProperties>();
    properties->RoomTag = tag;
    properties->RoomTitle = title;
    properties->Pickable = pickable;
    return mode;
}

// The modes, by index: mode 0 (the room-wide timer's controls, independent of
// the others), then the exclusive activities.
void BuildModes(World& world, SceneObject& room, SceneObject& modes) {
    auto timer = Mode(world, modes, "Timer", "timer", "TIMER", false);
    auto party = Mode(world, modes, "Party", "party", "PARTY", false);
    auto words = Mode(world, modes, "Word Games", "wordgames", "WORD GAMES", false);
    Solid(world, "Word Board", words.Get(), "quad", {0.0f, 1.6f, 1.2f}, {1.2f, 0.6f, 1.0f},
          {0.95f, 0.95f, 0.9f, 1.0f}, false);
    BuildPartyGames(world, room, PartyGameModes{timer, party, words});

    auto objects = Mode(world, modes, "Objects", "objects", "OBJECTS", true);
    BuildObjectsModeContent(world, *objects);

    auto tableGames = Mode(world, modes, "Table Games", "tablegames", "TABLE GAMES", true);
    BuildTableGames(world, room, *tableGames);
}

}  // namespace

RoomContent BuildRoomContent(World& world) {
    RoomContent content;

    // The virtual surroundings of the screen and PC modes: open ground and a
    // ring of hills, far from the room.
    content.ScreenEnvironment = world.CreateObject("Screen Environment");
    Solid(world, "Ground", content.ScreenEnvironment.Get(), "plane", {0.0f, -0.01f, 0.0f},
          {60.0f, 1.0f, 60.0f}, {0.42f, 0.55f, 0.38f, 1.0f}, false);
    for (int i = 0; i < 8; ++i) {
        auto hill = Solid(world, "Hill " + std::to_string(i + 1), content.ScreenEnvironment.Get(),
                          "sphere", {}, {8.0f, 3.0f, 8.0f}, {0.35f, 0.47f, 0.33f, 1.0f}, false);
        hill->SetPosition(engine::math::Euler(0.0f, 45.0f * static_cast<float>(i), 0.0f) *
                          Vector3(0.0f, 0.0f, 25.0f));
    }

    // The room: the "Room" container first (floor, table, the game sets'
    // anchors, the parent of run-time single objects), the modes, and the
    // highlight last.
    content.ReferenceObject = world.CreateObject("ReferenceObject");
    SceneObject& room = *content.ReferenceObject;
    Handle<SceneObject> shared = BuildRoomContainer(world, room);
    Solid(world, "Lamp", shared.Get(), "sphere", {0.0f, 2.6f, 0.0f}, Vector3(0.25f),
          {1.0f, 0.95f, 0.7f, 1.0f}, false);
    content.ModeObjects = world.CreateObject("Room Modes", &room);
    BuildModes(world, *shared, *content.ModeObjects);
    BuildDrawingRoom(world, *shared);
    // Local content after the shared pieces, so their places in "Room" stay.
    BuildSideTable(world, *shared);
    content.SelectionKit = BuildSelectionKit(world, *shared);
    content.Highlight = Solid(world, "Highlight", &room, "cylinder", {0.0f, 0.015f, 0.0f},
                              {3.2f, 0.01f, 3.2f}, {0.3f, 0.8f, 1.0f, 0.5f}, false);
    content.Highlight->SetActive(false);
    SetLayerBelow(room, ROOM_LAYER);
    return content;
}

void BuildRoomModes(World& world, SceneObject& canvas, const RoomContent& content) {
    auto row = engine::CreateUiObject(world, "Mode Buttons", &canvas, {20, 20}, {900, 56});
    auto manager =
        world.CreateObject("Room Environment Manager")->AddComponent<RoomEnvironmentManager>();
    manager->_modeObjectsParent = content.ModeObjects;
    manager->_uiOptionsParent = row->Object().Self();
    // Buttons line up left to right in the row, one per mode.
    manager->_modeButtonTemplate = [](World& w, SceneObject* parent) {
        float x = 180.0f * static_cast<float>(parent != nullptr ? parent->ChildCount() : 0);
        auto button = CreateButton(w, "Mode Button", parent, {x, 0}, {170, 56}, "");
        auto mark = CreateImage(w, "On Mark", &button->Object(), {8, 4}, {154, 6}, nullptr,
                                Vector4(0.05f, 0.35f, 0.12f, 1.0f));
        mark->Object().SetActive(false);
        button->Object().AddComponent<ModeButtonMark>()->_mark = mark->Object().Self();
        return button->Object().Self();
    };
    manager->_baseColor = Vector4(0.93f, 0.93f, 0.95f, 1.0f);
    manager->_selectedColor = Vector4(0.45f, 0.85f, 0.5f, 1.0f);
}

Handle<SceneObject> BuildOnboarding(World& world, SceneObject& canvas) {
    Panel screen = CreatePanel(world, "Instructions", &canvas, {0, 0}, SCREEN,
                               Vector4(0.05f, 0.06f, 0.09f, 0.92f));
    Stretch(*screen.Object);
    Panel main = CreatePanel(world, "Main Panel", screen.Object.Get(), {240, 100}, {800, 520},
                             Vector4(0.15f, 0.16f, 0.2f, 0.98f));
    PinTo(*main.Object, engine::Anchor::CENTER);
    auto status =
        CreateLabel(world, "AR Status", main.Object.Get(), {40, 460}, {720, 40}, "", 22.0f);
    Panel slides = CreatePanel(world, "Image Panel", main.Object.Get(), {150, 110}, {500, 340},
                               Vector4(0.0f, 0.0f, 0.0f, 0.0f));
    auto picture =
        CreateImage(world, "Slide Picture", slides.Object.Get(), {100, 80}, {300, 240}, nullptr);
    auto caption =
        CreateLabel(world, "Slide Caption", slides.Object.Get(), {0, 10}, {500, 60}, "", 22.0f);
    auto skip = CreateButton(world, "Skip Button", main.Object.Get(), {300, 30}, {200, 56}, "SKIP");

    auto instructions = screen.Object->AddComponent<InstructionsManager>();
    struct Slide {
        const char* Caption;
        Vector4 Color;
    };
    const Slide deck[] = {
        {"Everyone in the room appears as an avatar coloured after their name.",
         {0.35f, 0.55f, 0.95f, 1.0f}},
        {"Talk by voice; the mode buttons switch activities on for you.",
         {0.95f, 0.6f, 0.3f, 1.0f}},
        // True in every view mode: only AR mode moves the room onto a surface.
        {"The ? button shows the keys and buttons of your view.", {0.4f, 0.85f, 0.5f, 1.0f}},
    };
    for (std::size_t index = 0; index < std::size(deck); ++index) {
        const Slide& slide = deck[index];
        // The picture captured from the app, or the slide's colour without it.
        auto picture = world.GetDevice().Assets().Get<engine::Image>(OnboardingPictureAsset(index));
        if (!picture) {
            picture = std::make_shared<const engine::Image>(
                engine::Image::Filled(64, 48,
                                      {static_cast<std::uint8_t>(slide.Color.r * 255),
                                       static_cast<std::uint8_t>(slide.Color.g * 255),
                                       static_cast<std::uint8_t>(slide.Color.b * 255), 255}));
        }
        instructions->_instructionImages.push_back(std::move(picture));
        instructions->_instructionText.emplace_back(slide.Caption);
    }
    instructions->_numberOfInstructions = static_cast<int>(std::size(deck));
    instructions->_mainPanel = main.Object;
    instructions->_imagePanel = slides.Object;
    instructions->_imageHolder = picture;
    instructions->_textHolder = caption;
    instructions->_arStatusText = status;
    Handle<InstructionsManager> target = instructions;
    skip->BindClickAction([target] {
        if (target) {
            target->FadeOutInstructions();
        }
    });
    return screen.Object;
}

}  // namespace vellumbra::scenes
