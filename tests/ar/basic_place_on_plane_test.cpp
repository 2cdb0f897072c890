#include "ar/basic_place_on_plane.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ar/view_room.hpp"
#include "platform/room.hpp"
#include "support/room_devices.hpp"
#include "support/test_device.hpp"

namespace vellumbra {
namespace {

using ARState = ARCheckManager::ARState;
using testing::TABLE_CENTRE;
using testing::ViewRoom;
using testing::YawOf;

constexpr double PLACE_ON_PLANE_FRAME = 1.0 / 64.0;
constexpr float PLACE_ON_PLANE_EPSILON = 1e-3f;
// A spot on the floor whose ray from the session origin passes beside the table.
const engine::Vector3 FLOOR_SPOT{1.5f, -1.4f, 2.5f};

// Drives one room's view part on its device: frames, touches, the tracked
// camera; counts OnPlacedObject. The stand-ins record into `record`, which
// must outlive the device.
class Placement {
public:
    Placement(engine::Device& device, std::vector<std::string>& record, ARState status,
              std::function<void()> frame)
        : room(device, record, status), log(device.GetLog()), _frame(std::move(frame)) {
        BasicPlaceOnPlane::OnPlacedObject(device).Subscribe([this] { ++placed; });
    }

    engine::Input& Input() { return room.device.Service<engine::Input>(); }
    void Frame() { _frame(); }
    // Frames until the plane tracker shows the floor and the table.
    bool WaitForPlanes() {
        for (int i = 0; i < 600 && room.planes->PlaneCount() < 2; ++i) {
            Frame();
        }
        return room.planes->PlaneCount() == 2;
    }
    // Points the camera at `target` and taps the screen's centre.
    void TapAt(const engine::Vector3& target) {
        room.LookAt(target);
        Frame();
        Input().BeginTouch(0, room.ScreenCentre());
        Frame();
        Input().EndTouch(0);
        Frame();
    }
    void PressLock() { ASSERT_TRUE(room.lockButton->Click()); }

    ViewRoom room;
    engine::LogCapture log;
    int placed = 0;

private:
    std::function<void()> _frame;
};

// A device of its own, stepped alone.
struct OneDevice {
    explicit OneDevice(ARState status = ARState::supported)
        : place(*device, record, status, [this] { device->StepFrame(PLACE_ON_PLANE_FRAME); }) {}
    std::vector<std::string> record;
    testing::TestDevice device{"phone"};
    Placement place;
};

bool Near(const engine::Vector3& a, const engine::Vector3& b) {
    return engine::math::ApproximatelyEqual(a, b, PLACE_ON_PLANE_EPSILON);
}

TEST(BasicPlaceOnPlane, TheFirstTapPlacesTheRoomAndLocksItThere) {
    OneDevice phone;
    Placement& place = phone.place;
    ASSERT_TRUE(place.WaitForPlanes());
    EXPECT_FALSE(place.room.reference->ActiveSelf()) << "hidden until placed";

    place.TapAt(TABLE_CENTRE);
    EXPECT_TRUE(place.room.reference->ActiveSelf());
    EXPECT_TRUE(Near(place.room.reference->Position(), TABLE_CENTRE));
    EXPECT_TRUE(
        engine::math::SameRotation(place.room.reference->Rotation(), engine::math::Identity()))
        << "one peer: no turn";
    EXPECT_EQ(place.placed, 1);
    EXPECT_TRUE(place.room.environment->_isRefObjectPlaced);
    EXPECT_TRUE(place.room.environment->_isRefObjectLocked);
    EXPECT_TRUE(place.log.Contains("Touched AR Plane"));

    // Locked: a later tap leaves the room where it is.
    place.TapAt(FLOOR_SPOT);
    EXPECT_TRUE(Near(place.room.reference->Position(), TABLE_CENTRE));
    EXPECT_EQ(place.placed, 1);
}

TEST(BasicPlaceOnPlane, RoomTappedOntoATableIsNotPlacedOnTheFloorBelow) {
    // Regression: the physics answers a ray's hits in no particular order, and
    // taking them as they came could put the room on the floor under the
    // table. The table and the floor are found in either order here, so some
    // order of the answer has the floor first.
    const xr::ArScheduledPlane floor =
        xr::HorizontalRectangle(0.0, {0.0f, -1.4f, 1.0f}, 6.0f, 6.0f);
    const xr::ArScheduledPlane table = xr::HorizontalRectangle(0.0, TABLE_CENTRE, 1.2f, 0.8f);
    const std::vector<xr::ArScheduledPlane> orders[] = {{floor, table}, {table, floor}};
    for (const auto& planes : orders) {
        OneDevice phone;
        Placement& place = phone.place;
        ASSERT_TRUE(place.room.device.Service<xr::ArTracking>().ConfigurePlanes(planes));
        ASSERT_TRUE(place.WaitForPlanes());
        place.TapAt(TABLE_CENTRE);
        ASSERT_TRUE(place.room.reference->ActiveSelf());
        EXPECT_TRUE(Near(place.room.reference->Position(), TABLE_CENTRE))
            << "placed at height " << place.room.reference->Position().y;
    }
}

TEST(BasicPlaceOnPlane, NothingIsPlacedWhileTheInstructionScreenShowsOrOffThePlanes) {
    OneDevice phone;
    Placement& place = phone.place;
    ASSERT_TRUE(place.WaitForPlanes());
    place.room.instructions->SetActive(true);
    place.TapAt(TABLE_CENTRE);
    EXPECT_FALSE(place.room.reference->ActiveSelf());

    place.room.instructions->SetActive(false);
    place.TapAt({0.0f, 2.0f, 1.0f});  // the ceiling: no plane there
    EXPECT_FALSE(place.room.reference->ActiveSelf());
    EXPECT_EQ(place.placed, 0);

    place.TapAt(FLOOR_SPOT);
    EXPECT_TRUE(Near(place.room.reference->Position(), FLOOR_SPOT));
    EXPECT_EQ(place.placed, 1);
}

// The first placement makes no test for the interface: a tap on a control
// that lies over a detected plane places the room too.
TEST(BasicPlaceOnPlane, BeforeTheFirstPlacementATapOverTheInterfaceStillPlacesTheRoom) {
    struct Case {
        const char* Name;
        void (*Cover)(ViewRoom&);
    };
    const Case cases[] = {
        {"a button",
         [](ViewRoom& room) {
             engine::BuildScope build(room.device.GetWorld());
             testing::CreateButton(room.device.GetWorld(), "Over The Table", room.canvas.Get(),
                                   room.ScreenCentre() - engine::Vector2(50.0f));
         }},
        {"a transparent panel that blocks input",
         [](ViewRoom& room) { room.cover.Group->BlocksInput = true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        OneDevice phone;
        Placement& place = phone.place;
        ASSERT_TRUE(place.WaitForPlanes());
        c.Cover(place.room);
        ASSERT_TRUE(place.room.device.Service<engine::UiEvents>().IsPointerOverUi(
            place.room.ScreenCentre()));
        place.TapAt(TABLE_CENTRE);
        EXPECT_TRUE(place.room.reference->ActiveSelf());
        EXPECT_TRUE(Near(place.room.reference->Position(), TABLE_CENTRE));
        EXPECT_EQ(place.placed, 1);
        EXPECT_FALSE(place.log.Contains("Touch over UI Object"));
    }
}

TEST(BasicPlaceOnPlane, UnlockedATapMovesTheRoomAndADragFromItTurnsItFromTheDragsStart) {
    OneDevice phone;
    Placement& place = phone.place;
    ASSERT_TRUE(place.WaitForPlanes());
    place.TapAt(TABLE_CENTRE);
    place.PressLock();
    ASSERT_FALSE(place.room.environment->_isRefObjectLocked);

    // A tap on the room (in front of the table behind it) starts a turn and
    // does not move it.
    place.room.LookAt(TABLE_CENTRE);
    place.Frame();
    engine::Input& input = place.Input();
    const engine::Vector2 start = place.room.ScreenCentre();
    input.BeginTouch(0, start);
    place.Frame();
    EXPECT_TRUE(place.room.placer->IsRotating());
    EXPECT_TRUE(place.log.Contains("Touched Ref Object"));
    EXPECT_TRUE(Near(place.room.reference->Position(), TABLE_CENTRE));

    struct Step {
        float dx;
        float yaw;
    };
    // However the finger wandered, the turn is -0.25 degrees per pixel from
    // where the drag began.
    const Step steps[] = {{100.0f, -25.0f}, {37.0f, -9.25f}, {-40.0f, 10.0f}};
    for (const Step& step : steps) {
        input.MoveTouch(0, start + engine::Vector2(step.dx, 0.0f));
        place.Frame();
        EXPECT_NEAR(YawOf(place.room.reference->Rotation()), step.yaw, PLACE_ON_PLANE_EPSILON)
            << step.dx;
    }
    input.EndTouch(0);
    place.Frame();
    EXPECT_FALSE(place.room.placer->IsRotating());

    // A tap on the floor moves the room there, keeping its turn, with no event.
    place.TapAt(FLOOR_SPOT);
    EXPECT_TRUE(Near(place.room.reference->Position(), FLOOR_SPOT));
    EXPECT_NEAR(YawOf(place.room.reference->Rotation()), 10.0f, PLACE_ON_PLANE_EPSILON);
    EXPECT_EQ(place.placed, 1);
}

// Regression: unlocked, a drag on room content that its own drags turn (the
// side table) turned the whole room with it. Content with a drag gesture of
// its own keeps the drag; a switched-off one, or a tap gesture, leaves it to
// the room.
TEST(BasicPlaceOnPlane, UnlockedADragOnContentWithItsOwnDragGestureLeavesTheRoomUnturned) {
    enum class Gesture { DragOn, DragOff, Tap };
    struct Case {
        const char* Name;
        Gesture Carried;
        float RoomYaw;
    };
    const Case cases[] = {{"its own drag", Gesture::DragOn, 0.0f},
                          {"its drag switched off", Gesture::DragOff, -25.0f},
                          {"a tap gesture only", Gesture::Tap, -25.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        OneDevice phone;
        Placement& place = phone.place;
        ASSERT_TRUE(place.WaitForPlanes());
        place.TapAt(TABLE_CENTRE);
        place.PressLock();
        if (c.Carried == Gesture::Tap) {
            place.room.roomBox->AddComponent<xr::SelectionInteractable>();
        } else {
            place.room.roomBox->AddComponent<xr::RotationInteractable>()->SetEnabled(
                c.Carried == Gesture::DragOn);
        }

        place.room.LookAt(TABLE_CENTRE);
        place.Frame();
        engine::Input& input = place.Input();
        const engine::Vector2 start = place.room.ScreenCentre();
        input.BeginTouch(0, start);
        place.Frame();
        for (float dx : {50.0f, 100.0f}) {
            input.MoveTouch(0, start + engine::Vector2(dx, 0.0f));
            place.Frame();
        }
        input.EndTouch(0);
        place.Frame();
        EXPECT_NEAR(YawOf(place.room.reference->Rotation()), c.RoomYaw, PLACE_ON_PLANE_EPSILON);
        EXPECT_EQ(place.log.Contains("Touched Ref Object"), c.Carried != Gesture::DragOn);
        if (c.Carried == Gesture::DragOn) {
            EXPECT_LT(YawOf(place.room.roomBox->LocalRotation()), -5.0f) << "the content turned";
        }
    }
}

TEST(BasicPlaceOnPlane, UnlockedATapOnTheInterfaceIsLoggedAndIgnored) {
    OneDevice phone;
    Placement& place = phone.place;
    ASSERT_TRUE(place.WaitForPlanes());
    place.TapAt(TABLE_CENTRE);
    place.PressLock();
    // A transparent panel that still blocks input over the middle of the screen.
    place.room.cover.Group->BlocksInput = true;
    place.TapAt(FLOOR_SPOT);
    EXPECT_TRUE(place.log.Contains("Touch over UI Object"));
    EXPECT_TRUE(Near(place.room.reference->Position(), TABLE_CENTRE));
}

TEST(BasicPlaceOnPlane, BackInARModeTheNextTapPlacesTheRoomAgainAndAnnouncesItAgain) {
    OneDevice phone;
    Placement& place = phone.place;
    ASSERT_TRUE(place.WaitForPlanes());
    place.TapAt(TABLE_CENTRE);
    ASSERT_EQ(place.placed, 1);

    place.room.manager->SwitchMode();
    place.Frame();
    EXPECT_TRUE(Near(place.room.reference->Position(), engine::Vector3(0.0f))) << "screen mode";
    place.room.manager->SwitchMode();
    place.Frame();
    EXPECT_FALSE(place.room.reference->ActiveSelf());
    ASSERT_TRUE(place.WaitForPlanes()) << "the plane tracker shows its planes again";

    place.TapAt(FLOOR_SPOT);
    EXPECT_TRUE(place.room.reference->ActiveSelf());
    EXPECT_TRUE(Near(place.room.reference->Position(), FLOOR_SPOT));
    EXPECT_EQ(place.placed, 2);
    EXPECT_TRUE(place.room.environment->_isRefObjectPlaced);
}

// Three peers in one room: the room is turned -135 degrees wherever it is
// set up, on the first plane tap in AR mode and at the origin in screen mode.
TEST(BasicPlaceOnPlane, WithThreePeersTheRoomIsTurnedAQuarterAndAHalfCounterClockwise) {
    std::vector<std::string> record;
    testing::RoomDevices net;
    std::vector<engine::Device*> devices = {&net.Add("A"), &net.Add("B"), &net.Add("C")};
    for (std::size_t i = 0; i < devices.size(); ++i) {
        net::RoomService& service = testing::RoomDevices::Service(*devices[i]);
        ASSERT_TRUE(service.Connect());
        ASSERT_TRUE(
            net.RunUntil([&] { return service.Client().State() == net::ClientState::Connected; }));
        ASSERT_TRUE(i == 0 ? service.Client().CreateRoom("den", net::RoomOptions{})
                           : service.Client().JoinRoom("den"));
        ASSERT_TRUE(net.RunUntil([&] { return service.Client().IsInRoom(); }));
    }
    ASSERT_TRUE(net.RunUntil([&] {
        for (engine::Device* device : devices) {
            if (RoomPeerCount(*device) != 3) {
                return false;
            }
        }
        return true;
    }));

    Placement ar(*devices[0], record, ARState::supported, [&] { net.Frame(); });
    Placement screen(*devices[1], record, ARState::unsupported, [&] { net.Frame(); });
    int screenModes = 0;
    AREnvironmentManager::OnScreenMode(*devices[1]).Subscribe([&] { ++screenModes; });
    net.Frame();
    EXPECT_EQ(screenModes, 1);
    EXPECT_TRUE(Near(screen.room.reference->Position(), engine::Vector3(0.0f)));
    EXPECT_NEAR(YawOf(screen.room.reference->Rotation()), -135.0f, PLACE_ON_PLANE_EPSILON);

    ASSERT_TRUE(ar.WaitForPlanes());
    ar.TapAt(TABLE_CENTRE);
    ASSERT_TRUE(ar.room.reference->ActiveSelf());
    EXPECT_NEAR(YawOf(ar.room.reference->Rotation()), -135.0f, PLACE_ON_PLANE_EPSILON);
    EXPECT_EQ(ar.placed, 1);
}

TEST(PeerTurn, TurnsFortyFiveDegreesPerPeerFromTheMinimum) {
    const struct {
        int peers, minimum;
        float yaw;
    } cases[] = {{1, 2, 0.0f}, {2, 2, -90.0f}, {3, 2, -135.0f}, {1, 1, -45.0f}, {0, 1, 0.0f}};
    for (const auto& c : cases) {
        EXPECT_NEAR(YawOf(PeerTurn(c.peers, c.minimum)), c.yaw, PLACE_ON_PLANE_EPSILON)
            << c.peers << "/" << c.minimum;
    }
    testing::TestDevice alone{"alone"};
    EXPECT_EQ(RoomPeerCount(*alone), 1) << "no room service";
}

}  // namespace
}  // namespace vellumbra
