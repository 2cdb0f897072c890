// The interface fits every window: for each screen a user can reach (a row of
// LAYOUT_STATES) and each window size of WINDOW_SIZES, every control and text
// on screen lies inside the window and overlaps no other.
//
// A standing rule: an issue that adds controls adds the screen that shows
// them as a row here (its steps from a fresh lobby and the controls that must
// be on screen), so the table keeps covering every control.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>

#include "platform/joystick.hpp"
#include "platform/xr.hpp"
#include "players/direction_indicator.hpp"
#include "players/player_handler.hpp"
#include "scenes/lobby_controls.hpp"
#include "scenes/scenes.hpp"
#include "support/device_profiles.hpp"
#include "support/room_devices.hpp"
#include "ui/notice_panel.hpp"
#include "ui/world_anchored_panel.hpp"

namespace vellumbra {
namespace {

using testing::RoomDevices;

struct WindowSize {
    int Width;
    int Height;
};

// 4:3, 16:10 and 16:9 windows from small to large; 2560 x 1440 stands for a
// high-DPI screen, whose drawable is twice the window's size.
constexpr WindowSize WINDOW_SIZES[] = {
    {800, 600}, {1024, 768}, {1280, 720}, {1280, 800}, {1366, 768}, {1920, 1080}, {2560, 1440},
};

std::string PathOf(const engine::SceneObject& object) {
    std::string path = object.Name();
    for (const engine::SceneObject* up = object.Parent(); up != nullptr; up = up->Parent()) {
        path = up->Name() + "/" + path;
    }
    return path;
}

std::string Describe(const engine::ScreenRect& rect) {
    std::ostringstream text;
    text << "[" << rect.Min.x << ", " << rect.Min.y << ", " << rect.Size.x << " x " << rect.Size.y
         << "]";
    return text.str();
}

// Something the user sees on screen and may read or press.
struct Item {
    engine::Handle<engine::SceneObject> Object;
    engine::ScreenRect Rect;
};

// Controls, and texts that belong to no control, on objects active in the
// hierarchy and not faded out. Panels that follow something in the 3D view
// (over an avatar) are left out: they move with what they follow.
std::vector<Item> VisibleItems(engine::Device& device) {
    std::vector<Item> items;
    for (const auto& element : device.GetWorld().FindComponents<engine::RectElement>()) {
        engine::SceneObject& object = element->Object();
        if (!element->IsActiveAndEnabled() || engine::EffectiveGroup(object).Opacity <= 0.0f ||
            object.GetComponentInParent<WorldAnchoredPanel>()) {
            continue;
        }
        auto control = object.GetComponent<engine::UiControl>();
        auto label = object.GetComponent<engine::Label>();
        auto pad = object.GetComponent<media::Joystick>();
        const bool isControl = (control && control->IsEnabled()) || (pad && pad->IsEnabled());
        const bool isText = label && label->IsEnabled() && !label->Text.empty() &&
                            !object.GetComponentInParent<engine::UiControl>();
        if (isControl || isText) {
            items.push_back({object.Self(), element->WorldRect()});
        }
    }
    return items;
}

bool IsAncestor(const engine::SceneObject& up, const engine::SceneObject& down) {
    for (const engine::SceneObject* at = down.Parent(); at != nullptr; at = at->Parent()) {
        if (at == &up) {
            return true;
        }
    }
    return false;
}

bool Overlap(const engine::ScreenRect& a, const engine::ScreenRect& b) {
    // Shared edges do not count; half a pixel of rounding does not either.
    constexpr float SLACK = 0.5f;
    return a.Min.x + SLACK < b.Max().x && b.Min.x + SLACK < a.Max().x &&
           a.Min.y + SLACK < b.Max().y && b.Min.y + SLACK < a.Max().y;
}

bool Inside(const engine::ScreenRect& inner, const engine::ScreenRect& outer) {
    return inner.Min.x >= outer.Min.x && inner.Min.y >= outer.Min.y &&
           inner.Max().x <= outer.Max().x && inner.Max().y <= outer.Max().y;
}

// A panel that closes behind a control (the hand options behind HAND) lies
// wholly within it and under it: not an overlap the user sees.
bool IsHiddenBehind(engine::Device& device, const Item& item, const Item& cover) {
    if (!Inside(item.Rect, cover.Rect)) {
        return false;
    }
    std::vector<engine::Handle<engine::RectElement>> hits =
        engine::UiHitTest(device, item.Rect.Center());
    return !hits.empty() && (&hits.front()->Object() == cover.Object.Get() ||
                             IsAncestor(*cover.Object, hits.front()->Object()));
}

// The layout faults of the screen as it is now, one line each.
std::vector<std::string> LayoutFaults(engine::Device& device, const std::vector<Item>& items) {
    std::vector<std::string> faults;
    const engine::ScreenRect window = engine::ScreenBounds(device);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        const engine::ScreenRect& rect = item.Rect;
        if (rect.Min.x < -0.5f || rect.Min.y < -0.5f || rect.Max().x > window.Max().x + 0.5f ||
            rect.Max().y > window.Max().y + 0.5f) {
            faults.push_back(PathOf(*item.Object) + " " + Describe(rect) + " leaves the window");
        }
        for (std::size_t j = i + 1; j < items.size(); ++j) {
            const Item& other = items[j];
            if (IsAncestor(*item.Object, *other.Object) ||
                IsAncestor(*other.Object, *item.Object)) {
                continue;
            }
            if (Overlap(rect, other.Rect) && !IsHiddenBehind(device, item, other) &&
                !IsHiddenBehind(device, other, item)) {
                faults.push_back(PathOf(*item.Object) + " " + Describe(rect) + " overlaps " +
                                 PathOf(*other.Object) + " " + Describe(other.Rect));
            }
        }
    }
    return faults;
}

// The controls that reach into the named box from outside it, one line each.
// What lies wholly behind the box is hidden by it and leaves `items`; the
// box's own content (its siblings) stays.
std::vector<std::string> ControlsReachingInto(engine::Device& device, std::vector<Item>& items,
                                              const std::string& name) {
    std::vector<std::string> faults;
    bool found = false;
    for (const auto& element : device.GetWorld().FindComponents<engine::RectElement>()) {
        if (element->Object().Name() != name || !element->IsActiveAndEnabled()) {
            continue;
        }
        found = true;
        const engine::ScreenRect box = element->WorldRect();
        const engine::SceneObject* dialog = element->Object().Parent();
        std::erase_if(items, [&](const Item& item) {
            return Inside(item.Rect, box) && !IsAncestor(*dialog, *item.Object);
        });
        for (const Item& item : items) {
            const bool isControl = item.Object->GetComponent<engine::UiControl>() ||
                                   item.Object->GetComponent<media::Joystick>();
            if (isControl && Overlap(item.Rect, box) && !Inside(item.Rect, box)) {
                faults.push_back(PathOf(*item.Object) + " " + Describe(item.Rect) +
                                 " reaches into " + PathOf(element->Object()) + " " +
                                 Describe(box));
            }
        }
    }
    if (!found) {
        faults.push_back(name + " is not on screen");
    }
    return faults;
}

// A user on one device, walking the app as people do: presses reach a
// control only where it is on screen and nothing covers it.
class LayoutUser {
public:
    LayoutUser(RoomDevices& devices, engine::Device& device) : _devices(devices), _device(device) {}

    engine::Device& Device() { return _device; }
    RoomDevices& Devices() { return _devices; }

    scenes::LobbyControls::FrameRunner Runner() {
        return [this](const std::function<bool()>& condition, double maxSeconds) {
            return _devices.RunUntil(condition,
                                     static_cast<int>(maxSeconds / RoomDevices::FRAME_SECONDS));
        };
    }
    void PressStart() { ASSERT_TRUE(scenes::LobbyControls(_device).PressStart(Runner())); }
    void FillForm() {
        PressStart();
        scenes::LobbyControls(_device).AskForRoom(Runner(), "Ann", "Lab");
    }
    void EnterRoom() {
        FillForm();
        Press("Canvas/Screens/Entry Screen/Create Join Button");
        ASSERT_TRUE(
            _devices.RunUntil([&] { return scenes::LobbyControls(_device).IsInRoomScene(); }));
        // The player arrives 1 s after the room is set up.
        _devices.RunSeconds(1.5);
        Press("Canvas/Instructions/Main Panel/Skip Button");
    }
    // Presses the control at the centre of the object's element.
    void Press(const std::string& path) {
        engine::SceneObject* object = _device.GetWorld().FindObject(path);
        ASSERT_NE(object, nullptr) << path;
        auto element = object->GetComponent<engine::RectElement>();
        ASSERT_TRUE(element) << path;
        const engine::Vector2 centre = element->WorldRect().Center();
        auto& ui = _device.Service<engine::UiEvents>();
        std::vector<engine::Handle<engine::RectElement>> hits = engine::UiHitTest(_device, centre);
        ASSERT_TRUE(ui.ControlAt(centre) == object->GetComponent<engine::UiControl>())
            << path << " cannot be pressed at its centre: "
            << (hits.empty() ? std::string("nothing") : PathOf(hits.front()->Object()))
            << " is on top";
        ui.PointerDown(engine::UiEvents::PRIMARY_POINTER, centre);
        ui.PointerUp(engine::UiEvents::PRIMARY_POINTER, centre);
        _devices.RunSeconds(1.0);
    }
    void PressMode(const std::string& modeObject) {
        Press("Canvas/Mode Buttons/" + modeObject + "_button");
    }

private:
    RoomDevices& _devices;
    engine::Device& _device;
};

// One screen a user can reach: how, from a fresh lobby, and what must be on
// it (so that a row cannot pass by showing nothing).
struct LayoutState {
    const char* Name;
    std::function<void(LayoutUser&)> Reach;
    std::vector<const char*> MustShow;
    // A phone without AR (the screen mode, with its movement pads) in
    // place of the desktop.
    bool Phone = false;
    // Boxes drawn over the screen (a dialog's): no control outside one may
    // reach into it.
    std::vector<const char*> Boxes = {};
};

// The lobby once its connection is lost: the dialog says why, and RECONNECT
// is offered on the start screen.
void LoseTheLobbyConnection(LayoutUser& user) {
    scenes::LobbyControls lobby(user.Device());
    ASSERT_TRUE(user.Devices().RunUntil([&] { return lobby.IsStartReady(); }));
    user.Devices().Network().Server().Drain(RoomDevices::Service(user.Device()).NowMs());
    user.Devices().Network().SetReachable(false);
    engine::SceneObject* dialog = user.Device().GetWorld().FindObject("Canvas/Dialog");
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(user.Devices().RunUntil([&] { return dialog->ActiveInHierarchy(); }));
    user.Devices().RunSeconds(1.0);
}

const LayoutState LAYOUT_STATES[] = {
    {"StartScreen", [](LayoutUser& user) { user.PressStart(); }, {"Menu Button"}},
    {"StartScreenConnectionLostDialog",
     LoseTheLobbyConnection,
     {"Message", "Close", "Reconnect Button"},
     false,
     {"Box"}},
    {"StartScreenReconnect",
     [](LayoutUser& user) {
         LoseTheLobbyConnection(user);
         user.Press("Canvas/Dialog/Close");
     },
     {"Reconnect Button", "Menu Button"}},
    {"EntryForm",
     [](LayoutUser& user) { user.FillForm(); },
     {"Name Input", "Room Input", "Create Join Button", "Check Room Button",
      "Profile Picture Button", "Head Previous", "Hands Next", "Instruction"}},
    {"Room",
     [](LayoutUser& user) { user.EnterRoom(); },
     {"Leave Button", "Microphone Button", "Room Info", "Lock Button", "Faces Button",
      "Screenshot Button", "Draw Button", "Timer_button", "Table Games_button", "Roster",
      "Hand Button"}},
    {"RoomHandOptions",
     [](LayoutUser& user) {
         user.EnterRoom();
         // Held for more than 1.5 s, HAND opens its options below it.
         engine::SceneObject* hand = user.Device().GetWorld().FindObject("Canvas/Hand Button");
         ASSERT_NE(hand, nullptr);
         const engine::Vector2 centre =
             hand->GetComponent<engine::RectElement>()->WorldRect().Center();
         auto& ui = user.Device().Service<engine::UiEvents>();
         ui.PointerDown(engine::UiEvents::PRIMARY_POINTER, centre);
         user.Devices().RunSeconds(1.7);
         ui.PointerUp(engine::UiEvents::PRIMARY_POINTER, centre);
         user.Devices().RunSeconds(1.0);
     },
     {"Hand Button", "Hand Option", "Thumb Option", "Leave Button"}},
    {"RoomDrawingPanel",
     [](LayoutUser& user) {
         user.EnterRoom();
         user.Press("Canvas/Draw Button");
     },
     {"Leave Button", "Swatch 1", "Trash Button"}},
    {"RoomTimerAndParty",
     [](LayoutUser& user) {
         user.EnterRoom();
         user.PressMode("Timer");
         user.PressMode("Party");
     },
     {"Timer Length", "Timer Button", "Flame Button", "Party Label", "Spin Button"}},
    {"RoomNoticeTimerAndParty",
     [](LayoutUser& user) {
         user.EnterRoom();
         user.PressMode("Timer");
         user.PressMode("Party");
         NoticePanel::Post(user.Device(), PlayerHandler::HIDDEN_NOTICE);
         user.Devices().Frame();
     },
     {"Notice", "Roster", "Flame Button", "Party Label"}},
    {"RoomTimerAndWordGames",
     [](LayoutUser& user) {
         user.EnterRoom();
         user.PressMode("Timer");
         user.PressMode("Word Games");
     },
     {"Timer Button", "Word Field", "Word Show Button", "Next Word Button"}},
    {"RoomTimerObjectsAndDrawing",
     [](LayoutUser& user) {
         user.EnterRoom();
         user.PressMode("Timer");
         user.PressMode("Objects");
         user.Press("Canvas/Draw Button");
     },
     {"Timer Button", "Pick Button", "Aim Toggle", "Swatch 1"}},
    {"RoomTimerAndTableGames",
     [](LayoutUser& user) {
         user.EnterRoom();
         user.PressMode("Timer");
         user.PressMode("Table Games");
     },
     {"Timer Button", "Chess Turn Label", "Tower Turn Label"}},
    {"PhoneRoomPadsObjectsAndDrawing",
     [](LayoutUser& user) {
         user.EnterRoom();
         user.PressMode("Timer");
         user.PressMode("Objects");
         user.Press("Canvas/Draw Button");
     },
     {"Move Joystick", "Look Joystick", "Up Button", "Down Button", "Pick Button", "Swatch 1"},
     true},
};

void PrintTo(const LayoutState& state, std::ostream* out) {
    *out << state.Name;
}

class LayoutTable : public ::testing::TestWithParam<LayoutState> {};

TEST_P(LayoutTable, EveryControlIsInsideTheWindowAndOverlapsNoOther) {
    const LayoutState& state = GetParam();
    RoomDevices devices;
    engine::Device& device =
        devices.Add("ann", state.Phone ? testing::PhoneProfile() : engine::DeviceProfile{});
    scenes::RegisterScenes(device);
    device.Scenes().Load(scenes::LOBBY_SCENE);
    LayoutUser user(devices, device);
    state.Reach(user);
    ASSERT_FALSE(HasFatalFailure());

    for (const WindowSize& size : WINDOW_SIZES) {
        SCOPED_TRACE(std::to_string(size.Width) + " x " + std::to_string(size.Height));
        device.Service<engine::Screen>().SetSize(size.Width, size.Height);
        // Panels that place themselves each frame follow the new size.
        devices.Run(2);
        std::vector<Item> items = VisibleItems(device);
        for (const char* name : state.MustShow) {
            EXPECT_TRUE(std::any_of(items.begin(), items.end(),
                                    [&](const Item& item) { return item.Object->Name() == name; }))
                << name << " is not on screen";
        }
        std::vector<std::string> faults;
        for (const char* name : state.Boxes) {
            std::vector<std::string> reaching = ControlsReachingInto(device, items, name);
            faults.insert(faults.end(), reaching.begin(), reaching.end());
        }
        std::vector<std::string> overlaps = LayoutFaults(device, items);
        faults.insert(faults.end(), overlaps.begin(), overlaps.end());
        EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, LayoutTable, ::testing::ValuesIn(LAYOUT_STATES),
                         [](const ::testing::TestParamInfo<LayoutState>& info) {
                             return std::string(info.param.Name);
                         });

struct BadgeScreen {
    const char* Name;
    bool ArPhone;
    std::function<void(LayoutUser&)> Reach;
};

// Off-screen badges slide along the window's edge, where the table games'
// turn panels and, on an AR phone, LEAVE, HAND, FACES and PHOTO sit: wherever
// a player's direction pushes one beside a control, it moves along the border
// to a free place and never covers the control.
TEST(OffScreenBadge, PushedToTheBorderBesideAControlNeverCoversIt) {
    const BadgeScreen screens[] = {
        {"TableGames", false,
         [](LayoutUser& user) {
             user.EnterRoom();
             user.PressMode("Timer");
             user.PressMode("Table Games");
         }},
        {"ArPhone", true, [](LayoutUser& user) { user.EnterRoom(); }},
    };
    for (const BadgeScreen& screen : screens) {
        SCOPED_TRACE(screen.Name);
        RoomDevices devices;
        engine::Device& device =
            devices.Add("ann", screen.ArPhone ? testing::PhoneProfile() : engine::DeviceProfile{});
        if (screen.ArPhone) {
            device.Service<xr::ArDevice>().Configure(xr::ArDeviceConfig::CapablePhone());
        }
        scenes::RegisterScenes(device);
        device.Scenes().Load(scenes::LOBBY_SCENE);
        LayoutUser user(devices, device);
        screen.Reach(user);
        ASSERT_FALSE(HasFatalFailure());
        auto manager = DirectionIndicatorManager::Instance(device);
        ASSERT_TRUE(manager && manager->IndicatorTemplate && manager->DirectionIndicatorsHolder);
        engine::Handle<engine::SceneObject> badge;
        {
            engine::BuildScope build(device.GetWorld());
            badge = manager->IndicatorTemplate(device.GetWorld(),
                                               manager->DirectionIndicatorsHolder.Get());
        }
        ASSERT_TRUE(badge);
        auto element = badge->GetComponent<engine::RectElement>();

        for (const WindowSize& size : {WINDOW_SIZES[0], WINDOW_SIZES[2], WINDOW_SIZES[5]}) {
            SCOPED_TRACE(std::to_string(size.Width) + " x " + std::to_string(size.Height));
            device.Service<engine::Screen>().SetSize(size.Width, size.Height);
            devices.Run(2);
            const float scale = device.Service<engine::Screen>().UiScale();
            const engine::Vector2 window = engine::ScreenBounds(device).Size;
            const float border = element->Size.x / 1.5f * scale;
            const std::vector<Item> items = VisibleItems(device);
            const std::vector<engine::ScreenRect> controls =
                DirectionIndicator::ControlRects(device, manager->DirectionIndicatorsHolder.Get());
            std::size_t movedAside = 0;
            // Every direction around the view, as the indicator places it.
            for (int degrees = 0; degrees < 360; degrees += 2) {
                const float angle = glm::radians(static_cast<float>(degrees));
                const engine::Vector2 pushed = DirectionIndicator::BadgePosition(
                    {std::cos(angle), std::sin(angle), 1.0f}, window, border);
                const engine::Vector2 placed = DirectionIndicator::ClearOf(
                    pushed, element->Size * scale, window, border, controls);
                movedAside += placed != pushed ? 1 : 0;
                element->Position += (placed - element->WorldRect().Center()) / scale;
                const engine::ScreenRect at = element->WorldRect();
                EXPECT_TRUE(std::abs(placed.x - border) < 0.5f ||
                            std::abs(placed.x - (window.x - border)) < 0.5f ||
                            std::abs(placed.y - border) < 0.5f ||
                            std::abs(placed.y - (window.y - border)) < 0.5f)
                    << "a badge at " << Describe(at) << " left the border";
                for (const Item& item : items) {
                    if (item.Object.Get() != badge.Get() && !IsAncestor(*badge, *item.Object)) {
                        EXPECT_FALSE(Overlap(at, item.Rect))
                            << "a badge at " << Describe(at) << " covers " << PathOf(*item.Object);
                    }
                }
            }
            EXPECT_GT(movedAside, 0u) << "the badge never came beside a control";
        }
    }
}

// The interface scale lies halfway, in log space, between the window's width
// and height ratios to the 1280 x 720 reference.
TEST(UiScale, IsTheGeometricMeanOfTheWidthAndHeightRatios) {
    struct Case {
        int Width;
        int Height;
        float Scale;
    };
    const Case cases[] = {
        {1280, 720, 1.0f},         {2560, 1440, 2.0f},      {640, 360, 0.5f},
        {1280, 1440, 1.41421356f}, {800, 600, 0.72168784f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(engine::Screen::UiScaleFor(c.Width, c.Height), c.Scale, 1e-5f)
            << c.Width << " x " << c.Height;
    }
}

}  // namespace
}  // namespace vellumbra
