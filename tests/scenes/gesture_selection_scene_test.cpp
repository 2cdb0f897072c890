// The room scene's local content: the side table that AR users turn and move
// by gestures, and the selection kit with its help card, shown in PC mode
// only, as a user of each kind of device meets them.

#include <gtest/gtest.h>

#include <string>

#include "ar/ar_environment_manager.hpp"
#include "ar/ar_mode_manager.hpp"
#include "ar/instructions_manager.hpp"
#include "ar/lock_button_handler.hpp"
#include "drawing/player_drawing_handler.hpp"
#include "modes/room_environment_manager.hpp"
#include "objects/responsive_selector.hpp"
#include "objects/selection_responses.hpp"
#include "objects/xr_rotation_interactable.hpp"
#include "platform/room.hpp"
#include "platform/xr.hpp"
#include "scenes/lobby_controls.hpp"
#include "scenes/scenes.hpp"
#include "support/device_profiles.hpp"
#include "support/room_devices.hpp"

namespace vellumbra {
namespace {

using engine::SceneObject;
using engine::Vector2;
using engine::Vector3;
using testing::RoomDevices;

enum class Kind { Desktop, PhoneWithoutAR, PhoneWithAR };

// One user of a device of `kind` in the room "Lab", the onboarding skipped.
struct RoomUser {
    explicit RoomUser(Kind kind)
        : device(devices.Add(
              "ann", kind == Kind::Desktop ? engine::DeviceProfile{} : testing::PhoneProfile())) {
        if (kind == Kind::PhoneWithAR) {
            device.Service<xr::ArDevice>().Configure(xr::ArDeviceConfig::CapablePhone());
            EXPECT_TRUE(device.Service<xr::ArTracking>().ConfigurePlanes(xr::TypicalRoomPlanes()));
        }
        scenes::RegisterScenes(device);
        device.Scenes().Load(scenes::LOBBY_SCENE);
        scenes::LobbyControls user(device);
        EXPECT_TRUE(user.PressStart(Runner()));
        EXPECT_EQ(user.AskForRoom(Runner(), "Ann", "Lab"), "CREATE");
        user.CreateJoinButton()->Click();
        EXPECT_TRUE(Runner()([&] { return user.IsInRoomScene(); }, 10.0));
        devices.Run(5);
        if (auto instructions = World().FindComponent<InstructionsManager>()) {
            instructions->FadeOutInstructions();
        }
        devices.RunSeconds(2.0);
    }

    scenes::LobbyControls::FrameRunner Runner() {
        return [this](const std::function<bool()>& condition, double maxSeconds) {
            return devices.RunUntil(condition,
                                    static_cast<int>(maxSeconds / RoomDevices::FRAME_SECONDS));
        };
    }
    engine::World& World() { return device.GetWorld(); }
    // Active or not: a path from a root.
    SceneObject& Find(std::string_view path) {
        const std::string_view root = path.substr(0, path.find('/'));
        SceneObject* found = nullptr;
        for (SceneObject* object : World().Roots()) {
            if (object->Name() == root) {
                found = root.size() == path.size()
                            ? object
                            : object->FindChild(path.substr(root.size() + 1));
                break;
            }
        }
        EXPECT_NE(found, nullptr) << path;
        return *found;
    }
    // The screen pixel of a world point, which must lie in view.
    Vector2 PixelOf(const Vector3& world) {
        const Vector3 screen = engine::Camera::Main(device)->WorldToScreenPoint(world);
        EXPECT_GT(screen.z, 0.0f);
        EXPECT_TRUE(screen.x > 0 && screen.x < 1280 && screen.y > 0 && screen.y < 720)
            << screen.x << "," << screen.y;
        return {screen.x, screen.y};
    }

    RoomDevices devices;
    engine::Device& device;
};

// The side table stands in "Room" after the shared pieces (whose places stay),
// carries the three gestures and holds only local content; the room's own
// rotation is switched off; the kit and its help card show in PC mode only.
TEST(GestureSelectionScene, TheKitShowsInPCModeOnlyAndTheSideTableHoldsOnlyLocalContent) {
    const std::pair<Kind, bool> cases[] = {
        {Kind::Desktop, true}, {Kind::PhoneWithoutAR, false}, {Kind::PhoneWithAR, false}};
    for (const auto& [kind, kitShown] : cases) {
        SCOPED_TRACE(static_cast<int>(kind));
        RoomUser ann(kind);
        SceneObject& room = ann.Find("ReferenceObject/Room");
        const char* shared[] = {"Room Floor", "Table", "chessboard", "Single Objects", "jenga"};
        for (std::size_t i = 0; i < std::size(shared); ++i) {
            EXPECT_EQ(room.Child(i)->Name(), shared[i]);
        }
        SceneObject& side = ann.Find("ReferenceObject/Room/Side Table");
        EXPECT_TRUE(side.GetComponent<XRRotationInteractable>());
        EXPECT_TRUE(side.GetComponent<XRTranslationInteractable>());
        EXPECT_TRUE(side.GetComponent<XRScaleInteractable>());
        EXPECT_TRUE(
            side.GetComponentsInChildren<net::NetworkedObject>(engine::Inactive::Include).empty());
        for (std::size_t i = 0; i < side.ChildCount(); ++i) {
            EXPECT_NE(side.Child(i)->Tag(), "pickable");
            EXPECT_NE(side.Child(i)->Layer(), PlayerDrawingHandler::DRAWABLE_LAYER);
        }
        auto roomTurn = ann.Find("ReferenceObject").GetComponent<XRRotationInteractable>();
        ASSERT_TRUE(roomTurn);
        EXPECT_FALSE(roomTurn->IsEnabled());

        EXPECT_EQ(ann.Find("ReferenceObject/Room/Selection Kit/Selection Shelf").ActiveSelf(),
                  kitShown);
        EXPECT_EQ(ann.Find("ReferenceObject/Room/Selection Kit/Selection Row").ActiveSelf(),
                  kitShown);
        EXPECT_EQ(ann.Find("Canvas/Selection Help Card").ActiveSelf(), kitShown);
    }
}

// The help card explains the shelf to a desktop user in the plain room: an
// activity (the table games, the word games, ...) takes the mouse and the
// view, and hides the card until it is switched off again; the timer, which
// stands beside the activities, leaves it shown.
TEST(GestureSelectionScene, TheHelpCardHidesWhileAnActivityIsOn) {
    RoomUser ann(Kind::Desktop);
    SceneObject& card = ann.Find("Canvas/Selection Help Card");
    auto modes = RoomEnvironmentManager::Instance(ann.device);
    ASSERT_TRUE(modes);
    ASSERT_GT(modes->ModeStatus.size(), 2u);
    EXPECT_TRUE(card.ActiveSelf());

    modes->ToggleModeObjects(0);
    ann.devices.Run(2);
    EXPECT_TRUE(card.ActiveSelf()) << "the timer alone";
    for (std::size_t index = 1; index < modes->ModeStatus.size(); ++index) {
        SCOPED_TRACE(modes->ModeName[index]);
        modes->ToggleModeObjects(static_cast<int>(index));
        ann.devices.Run(2);
        EXPECT_FALSE(card.ActiveSelf());
    }
    // The last activity off again: the plain room, with the timer still on.
    modes->ToggleModeObjects(static_cast<int>(modes->ModeStatus.size() - 1));
    ann.devices.Run(2);
    EXPECT_TRUE(card.ActiveSelf());
}

// In PC mode the mouse highlights the shelf piece under it and outlines the
// row target it aims at, whose label reads the alignment; moved away, both
// looks are undone.
TEST(GestureSelectionScene, InPCModeTheMouseHighlightsAndOutlinesTheKit) {
    RoomUser ann(Kind::Desktop);
    ASSERT_EQ(ARModeManager::Instance(ann.device)->CurrentARMode, ARModeManager::PC_MODE);
    engine::Input& input = ann.device.Service<engine::Input>();
    SceneObject& piece =
        ann.Find("ReferenceObject/Room/Selection Kit/Selection Shelf/Shelf Piece 2");
    auto highlight = ann.World().FindComponent<HighlightSelectionResponse>();
    ASSERT_TRUE(highlight);
    auto pieceRenderer = piece.GetComponent<engine::Renderer>();

    input.MovePointer(ann.PixelOf(piece.Position()));
    ann.devices.Run(3);
    EXPECT_EQ(pieceRenderer->SharedMaterial(), highlight->highlightMaterial);

    SceneObject& target = ann.Find("ReferenceObject/Room/Selection Kit/Selection Row/Row Target 3");
    input.MovePointer(ann.PixelOf(target.Position()));
    ann.devices.Run(3);
    EXPECT_EQ(pieceRenderer->SharedMaterial(), highlight->defaultMaterial);
    EXPECT_FLOAT_EQ(target.GetComponent<engine::Outline>()->Width(), 10.0f);
    const std::string look = target.FindChild("Look Label")->GetComponent<engine::Label>()->Text;
    EXPECT_EQ(look.substr(0, 3), "1.0") << look;
    EXPECT_FLOAT_EQ(ann.Find("ReferenceObject/Room/Selection Kit/Selection Row/Row Target 2")
                        .GetComponent<engine::Outline>()
                        ->Width(),
                    0.0f);

    input.MovePointer({640.0f, 700.0f});
    ann.devices.Run(3);
    EXPECT_FLOAT_EQ(target.GetComponent<engine::Outline>()->Width(), 0.0f);
}

// On a phone with AR, once the room is placed: with the room locked a drag
// on the side table moves it but never turns it; unlocked, the same drag
// turns it in the room, and the room itself stays as it was.
TEST(GestureSelectionScene, OnAnARPhoneDragsMoveTheSideTableAndTurnItOnlyWhileUnlocked) {
    RoomUser ann(Kind::PhoneWithAR);
    ASSERT_EQ(ARModeManager::Instance(ann.device)->CurrentARMode, ARModeManager::AR_MODE);
    engine::Input& input = ann.device.Service<engine::Input>();
    SceneObject& reference = ann.Find("ReferenceObject");
    // A tap low on the screen finds the floor.
    input.BeginTouch(0, {640.0f, 100.0f});
    ann.devices.Run(1);
    input.EndTouch(0);
    // The placement hint fades out.
    ann.devices.RunSeconds(1.0);
    ASSERT_TRUE(reference.ActiveSelf()) << "the room is placed";
    auto environment = AREnvironmentManager::Instance(ann.device);
    ASSERT_TRUE(environment->_isRefObjectLocked);

    SceneObject& side = ann.Find("ReferenceObject/Room/Side Table");
    auto drag = [&](Vector2 by) {
        const Vector2 from = ann.PixelOf(side.Position() + Vector3(0.0f, 0.5f, 0.0f));
        input.BeginTouch(0, from);
        ann.devices.Run(1);
        for (int step = 1; step <= 4; ++step) {
            input.MoveTouch(0, from + by * (static_cast<float>(step) / 4.0f));
            ann.devices.Run(1);
        }
        input.EndTouch(0);
        ann.devices.Run(2);
    };
    const Vector3 before = side.Position();
    const engine::Quaternion turn = side.LocalRotation();
    drag({-60.0f, -60.0f});
    EXPECT_GT(glm::length(side.Position() - before), 0.05f) << "moved by the drag";
    EXPECT_NEAR(engine::math::Yaw(side.LocalRotation()), engine::math::Yaw(turn), 1e-3f)
        << "never turned while locked";

    LockButtonHandler::ToggleLock(ann.device).Raise();
    ASSERT_FALSE(environment->_isRefObjectLocked);
    const engine::Quaternion roomTurn = reference.Rotation();
    drag({-80.0f, 0.0f});
    EXPECT_GT(std::abs(engine::math::Yaw(side.LocalRotation()) - engine::math::Yaw(turn)), 5.0f)
        << "turned while unlocked";
    EXPECT_TRUE(engine::math::SameRotation(reference.Rotation(), roomTurn))
        << "the side table's drag is its own, not the room's";
}

}  // namespace
}  // namespace vellumbra
