/*
 * Assembles room content from primitive parts and components: the room container with its table,
 * the blocks with the board and shelf they snap to, a testbed scene, and the player's picker.
 * Board, blocks and table all take their heights from TABLE_TOP, so the mode object and the room
 * container need a common origin for them to meet. Blocks carry ObjectPicker::PICKABLE_TAG, and
 * the picker panel's controls reach the picker components through handles captured in callbacks.
 */
#include "scenes/objects_content.hpp"

#include "scenes/room_scene_parts.hpp"

#include "objects/picked_object_handler.hpp"
#include "objects/serialized_objects.hpp"
#include "platform/room.hpp"
#include "scenes/ui_builder.hpp"

namespace vellumbra::scenes {

namespace {

using engine::Handle;
using engine::SceneObject;
using engine::Vector3;
using engine::Vector4;
using engine::World;

// The board's place on the table top (the middle front, the -Z edge); the
// shelf stands on the floor beside the table.
constexpr float BOARD_THICKNESS = 0.02f;
// The chequer loop centres its cells with a literal 2.5, which is (6 - 1) / 2; a different count
// needs that number changed too.
constexpr int BOARD_CELLS = 6;
// This is the middle of the slab's top face, not of the slab: the slab fills the BOARD_THICKNESS
// below it, down to the table top.
const Vector3 BOARD_CENTER(0.0f, TABLE_TOP + BOARD_THICKNESS, -0.22f);
const Vector3 SHELF_CENTER(1.05f, 0.0f, -0.6f);

// Block i takes entry i, so raising BLOCK_COUNT calls for another colour here.
const Vector4 BLOCK_COLORS[BLOCK_COUNT] = {
    {0.9f, 0.3f, 0.3f, 1.0f},   {0.3f, 0.8f, 0.4f, 1.0f},  {0.3f, 0.5f, 0.95f, 1.0f},
    {0.95f, 0.8f, 0.25f, 1.0f}, {0.7f, 0.4f, 0.85f, 1.0f}, {0.25f, 0.8f, 0.8f, 1.0f},
};

}  // namespace

// The scene id goes onto the networked object as given, so each caller must pass one that no other
// scene object uses.
Handle<SceneObject> BuildSharedBlock(World& world, SceneObject* parent, const std::string& name,
                                     std::uint32_t sceneId, Vector3 localPosition, Vector4 color) {
    Handle<SceneObject> block =
        CreatePart(world, name, parent, localPosition, Vector3(BLOCK_SIZE), "cube", color);
    block->SetTag(ObjectPicker::PICKABLE_TAG);
    block->AddComponent<net::NetworkedObject>()->SceneId = sceneId;
    block->AddComponent<SerializedObject>();
    auto handler = block->AddComponent<PickedObjectHandler>();
    handler->IsShared = true;
    handler->ShowHighlight = true;
    handler->ShowOutline = true;
    handler->_highlightColor = Vector4(1.0f, 0.95f, 0.55f, 1.0f);
    block->AddComponent<engine::Outline>()->Color = Vector4(1.0f, 0.85f, 0.2f, 1.0f);
    block->AddComponent<engine::BoxCollider>();
    block->AddComponent<engine::PhysicsBody>()->SetMass(0.1f);
    return block;
}

// The box gets its size through the collider and the object's scale is left alone, so size and
// gridSize are in the same units.
Handle<SnapVolume> BuildSnapVolume(World& world, SceneObject* parent, const std::string& name,
                                   Vector3 localPosition, Vector3 size, float gridSize,
                                   GridType type, std::int32_t planeOffset) {
    Handle<SceneObject> object = world.CreateObject(name, parent);
    object->SetLocalPosition(localPosition);
    object->AddComponent<engine::BoxCollider>(size);
    auto volume = object->AddComponent<SnapVolume>();
    volume->_gridSize = gridSize;
    volume->_gridType = type;
    volume->_planeOffset = planeOffset;
    return volume;
}

void BuildObjectsModeContent(World& world, SceneObject& mode) {
    // The board: a 6 x 6 chequer of BOARD_STEP cells on a solid slab; its
    // grid's cell centres lie one half step (a block's half height) above it.
    const float side = BOARD_STEP * BOARD_CELLS;
    // Lowered by half its thickness, so the slab's top face lands exactly on BOARD_CENTER.
    Handle<SceneObject> board = CreatePart(
        world, "Snap Board", &mode, BOARD_CENTER - Vector3(0.0f, BOARD_THICKNESS * 0.5f, 0.0f),
        {side, BOARD_THICKNESS, side}, "cube", {0.2f, 0.2f, 0.22f, 1.0f});
    board->AddComponent<engine::BoxCollider>();
    for (int i = 0; i < BOARD_CELLS; ++i) {
        for (int k = 0; k < BOARD_CELLS; ++k) {
            // Only squares with an odd i + k get a light tile, 18 of the 36; the dark slab shows
            // through as the others.
            if ((i + k) % 2 == 0) {
                continue;
            }
            // Cell centres run from 0.05 * -2.5 = -0.125 to +0.125, so the outer tile edges meet
            // the slab's at 0.15. The 0.001 lift is half a tile's thickness: the tile sits on the
            // slab instead of sharing its surface, which would flicker.
            const Vector3 cell =
                BOARD_CENTER + Vector3(BOARD_STEP * (static_cast<float>(i) - 2.5f), 0.001f,
                                       BOARD_STEP * (static_cast<float>(k) - 2.5f));
            CreatePart(world, "Cell", &mode, cell, {BOARD_STEP, 0.002f, BOARD_STEP}, "cube",
                       {0.9f, 0.88f, 0.82f, 1.0f});
        }
    }
    // The box is centred on the board's surface, so only 0.15 m of its 0.3 m height lies above the
    // board.
    BuildSnapVolume(world, &mode, "plane", BOARD_CENTER, {side, 0.3f, side}, BOARD_STEP,
                    GridType::plane, 1);

    // The shelf: a low stand on the floor with a 7 x 5 x 5 lattice above it.
    CreatePart(world, "Shelf", &mode, SHELF_CENTER + Vector3(0.0f, 0.01f, 0.0f),
               {0.42f, 0.02f, 0.3f}, "cube", {0.45f, 0.32f, 0.22f, 1.0f})
        ->AddComponent<engine::BoxCollider>();
    // Both end points count: 0.36 / 0.06 = 6 steps give 7 points across, and 0.24 / 0.06 = 4 steps
    // give 5 in height and depth. The box's lower face is at 0.17 - 0.12 = 0.05, above the stand's
    // top at 0.02.
    BuildSnapVolume(world, &mode, "volume", SHELF_CENTER + Vector3(0.0f, 0.17f, 0.0f),
                    {0.36f, 0.24f, 0.24f}, SHELF_STEP, GridType::volume, 0);

    // The blocks wait in a row along the table's front edge.
    for (int i = 0; i < BLOCK_COUNT; ++i) {
        // Blocks sit at x = -0.25 to 0.25 with 0.05 m gaps, their undersides on the table top. In
        // depth they span -0.425 to -0.375, between the table's edge at -0.45 and the board's at
        // -0.37, so a deeper board or larger block would collide.
        const Vector3 place(-0.25f + 0.1f * static_cast<float>(i), TABLE_TOP + BLOCK_SIZE * 0.5f,
                            -0.4f);
        // Names count from 1 but ids from 0: "Block 1" has id 401 and "Block 6" has 406.
        BuildSharedBlock(world, &mode, "Block " + std::to_string(i + 1),
                         FIRST_BLOCK_SCENE_ID + static_cast<std::uint32_t>(i), place,
                         BLOCK_COLORS[i]);
    }
}

// The order of creation matters, because the parent of single objects is known by its child index:
// floor 0, table 1, "chessboard" 2, "Single Objects" 3, "jenga" 4. A new part belongs after these.
Handle<SceneObject> BuildRoomContainer(World& world, SceneObject& reference) {
    Handle<SceneObject> room = world.CreateObject("Room", &reference);
    CreatePart(world, "Room Floor", room.Get(), {0.0f, 0.0f, 0.0f}, {3.0f, 0.02f, 3.0f}, "cylinder",
               {0.78f, 0.74f, 0.68f, 1.0f})
        ->AddComponent<engine::BoxCollider>();
    // Centred at half its height, so it stands on the container's origin and its upper face is at
    // TABLE_TOP.
    auto table = CreatePart(world, "Table", room.Get(), {0.0f, TABLE_TOP * 0.5f, 0.0f},
                            {1.4f, TABLE_TOP, 0.9f}, "cube", {0.55f, 0.38f, 0.25f, 1.0f})
                     ->AddComponent<engine::BoxCollider>();
    table->Object().GetComponent<engine::Renderer>()->CastsShadow = true;
    world.CreateObject("chessboard", room.Get())
        ->SetLocalPosition({-0.45f, TABLE_TOP + 0.02f, 0.0f});
    world.CreateObject("Single Objects", room.Get());
    world.CreateObject("jenga", room.Get())->SetLocalPosition({0.45f, TABLE_TOP + 0.02f, 0.0f});
    return room;
}

void BuildSnapTestbedScene(World& world) {
    auto camera = world.CreateObject("Main Camera");
    camera->SetPosition({0.0f, 1.2f, -1.2f});
    camera->LookAt({0.0f, 0.5f, 0.0f});
    camera->AddComponent<engine::Camera>()->MakeMain();
    struct Bed {
        const char* Name;
        GridType Type;
        Vector3 Position;
        Vector3 Size;
    };
    const Bed beds[] = {
        {"Plane Testbed", GridType::plane, {-0.4f, 0.5f, 0.0f}, {0.4f, 0.1f, 0.4f}},
        {"Volume Testbed", GridType::volume, {0.4f, 0.5f, 0.0f}, {0.3f, 0.3f, 0.3f}}};
    for (const Bed& bed : beds) {
        Handle<SceneObject> object = world.CreateObject(bed.Name);
        object->SetPosition(bed.Position);
        object->AddComponent<engine::BoxCollider>(bed.Size);
        // A thin plate at the box's lower face marks its footprint.
        CreatePart(world, "Outline", object.Get(), {0.0f, -bed.Size.y * 0.5f, 0.0f},
                   {bed.Size.x, 0.01f, bed.Size.z}, "cube", {0.3f, 0.3f, 0.35f, 1.0f});
        // With no parent, the block is placed in world space. The offset keeps its centre inside
        // the bed's box, even the plane's, which is only 0.05 high from its middle, but away from
        // the centre.
        Handle<SceneObject> block =
            CreatePart(world, std::string(bed.Name) + " Block", nullptr,
                       bed.Position + Vector3(0.07f, 0.03f, -0.04f), Vector3(BLOCK_SIZE), "cube",
                       {0.9f, 0.5f, 0.2f, 1.0f});
        block->SetTag(ObjectPicker::PICKABLE_TAG);
        // These blocks get no PhysicsBody, unlike the shared ones, so the handler is told so.
        block->AddComponent<PickedObjectHandler>()->HasPhysics = false;
        auto testbed = object->AddComponent<SnapVolumeTestbed>();
        testbed->_gridType = bed.Type;
        testbed->_snapObject = block;
    }
}

// Builds the volume first and the panel second, then gives both to the handler before subscribing
// the buttons that call it.
Handle<PlayerPickerHandler> BuildPlayerPicker(World& world, SceneObject& player) {
    Handle<SceneObject> holder = world.CreateObject("Object Picker Holder", &player);
    Handle<SceneObject> volume =
        CreatePart(world, "Object Picker", holder.Get(), {0.0f, 0.0f, 0.45f}, Vector3(0.6f),
                   "sphere", {0.3f, 0.8f, 1.0f, 0.25f});
    // A trigger reports overlaps without pushing the objects it touches.
    volume->AddComponent<engine::SphereCollider>(0.5f)->IsTrigger = true;
    auto picker = volume->AddComponent<ObjectPicker>();

    // The panel rides on the player object but is drawn on the screen, low on
    // the right above the mode buttons, left of the look pad and the drawing
    // panel, clear of the dialog's place.
    auto canvas = engine::CreateUiObject(world, "Picker Canvas", &player, {740, 90}, {170, 130});
    PinTo(canvas->Object(), engine::Anchor::LOWER_RIGHT);
    auto pick = CreateButton(world, "Pick Button", &canvas->Object(), {0, 0}, {170, 70}, "PICK");
    auto aim = engine::CreateUiObject(world, "Aim Toggle", &canvas->Object(), {0, 80}, {170, 50});
    aim->Object().AddComponent<engine::ImageElement>(nullptr, Vector4(0.93f, 0.93f, 0.95f, 1.0f));
    // Starts off, so ray mode is not enabled from here until the user switches AIM on.
    auto aimToggle = aim->Object().AddComponent<engine::Toggle>(false);
    CreateLabel(world, "Label", &aim->Object(), {0, 0}, {170, 50}, "AIM", 22.0f,
                Vector4(0.1f, 0.1f, 0.12f, 1.0f));

    auto handler = player.AddComponent<PlayerPickerHandler>();
    handler->_objectPickerHolder = holder;
    handler->_objectPicker = picker;
    handler->_pickerCanvas = canvas->Object().Self();

    // The callbacks run long after this function has returned, so they hold handles by value and
    // test them on each call, in case the component has gone by then.
    Handle<PlayerPickerHandler> target = handler;
    pick->Pressed.Subscribe([target] {
        if (target) {
            target->ActivatePicker();
        }
    });
    // Picking lasts as long as the button is held, which is why press and release are handled
    // separately instead of as one click.
    pick->Released.Subscribe([target] {
        if (target) {
            target->DeactivatePicker();
        }
    });
    Handle<ObjectPicker> aimed = picker;
    aimToggle->ValueChanged.Subscribe([aimed](bool on) {
        if (aimed) {
            on ? aimed->EnableRayMode() : aimed->DisableRayMode();
        }
    });
    return handler;
}

}  // namespace vellumbra::scenes
