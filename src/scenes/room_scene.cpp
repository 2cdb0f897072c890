// The room scene: the room's content, the view rig, the room session with its
// voice connection and usage log, and the room's interface.
//
// Drawing order is hierarchy order (later siblings on top), so the canvas
// holds, bottom to top: the room's controls and movement pads, the mode
// buttons, the placement hints, the onboarding screen, the cover panel of a
// view-mode switch, and the dialog.

#include <cmath>
#include <memory>

#include "objects/xr_object_handler.hpp"
#include "platform/voice.hpp"
#include "players/mute_button_handler.hpp"
#include "scenes/drawing_room.hpp"
#include "scenes/room_scene_parts.hpp"
#include "scenes/scenes.hpp"
#include "scenes/selection_content.hpp"
#include "scenes/ui_builder.hpp"
#include "session/experience_manager.hpp"
#include "session/first_entry_hint.hpp"
#include "session/offline_banner.hpp"
#include "session/room_info_handler.hpp"
#include "session/room_roster_handler.hpp"
#include "telemetry/log_manager.hpp"
#include "telemetry/screenshot.hpp"
#include "ui/axes_visualizer.hpp"
#include "ui/editor_only_object.hpp"
#include "ui/notice_panel.hpp"
#include "ui/shader_volume_render.hpp"

namespace vellumbra::scenes {

namespace {

using engine::Handle;
using engine::SceneObject;
using engine::Vector2;
using engine::Vector4;
using engine::World;

const Vector4 HINT_COLOR(0.1f, 0.12f, 0.16f, 0.8f);

Handle<media::Joystick> CreateJoystick(World& world, const std::string& name, SceneObject& parent,
                                       Vector2 position) {
    auto pad = engine::CreateUiObject(world, name, &parent, position, {160, 160});
    pad->Object().AddComponent<engine::ImageElement>(nullptr, Vector4(1.0f, 1.0f, 1.0f, 0.25f));
    return pad->Object().AddComponent<media::Joystick>();
}

// The shutter's sound: a short falling click, made rather than loaded.
std::shared_ptr<const engine::AudioClip> ShutterClip() {
    auto clip = std::make_shared<engine::AudioClip>();
    const int samples = engine::AudioClip::DEFAULT_SAMPLE_RATE / 20;
    clip->Samples.resize(static_cast<std::size_t>(samples));
    for (int i = 0; i < samples; ++i) {
        float t = static_cast<float>(i) / static_cast<float>(samples);
        clip->Samples[static_cast<std::size_t>(i)] =
            0.4f * (1.0f - t) *
            std::sin(2.0f * 3.14159265f * (1800.0f - 1200.0f * t) * static_cast<float>(i) /
                     static_cast<float>(engine::AudioClip::DEFAULT_SAMPLE_RATE));
    }
    return clip;
}

// The screenshot's watermark, over everything and shown only in captures.
Handle<engine::OpacityGroup> BuildWatermark(World& world) {
    auto watermark = CreateLayer(world, "Watermark", nullptr);
    auto mark = CreateLabel(world, "Mark", watermark.Get(), {980, 20}, {280, 40}, "VELLUMBRA",
                            30.0f, Vector4(1.0f, 1.0f, 1.0f, 0.8f));
    PinTo(mark->Object(), engine::Anchor::LOWER_RIGHT);
    return watermark->AddComponent<engine::OpacityGroup>(0.0f, false, false);
}

// A hint panel that waits hidden until its fader shows it.
Handle<UIFader> CreateHint(World& world, const std::string& name, SceneObject& parent,
                           const std::string& text) {
    Panel hint = CreatePanel(world, name, &parent, {390, 150}, {500, 70}, HINT_COLOR);
    PinTo(*hint.Object, engine::Anchor::BOTTOM);
    CreateLabel(world, "Text", hint.Object.Get(), {10, 10}, {480, 50}, text, 22.0f);
    hint.Group->Opacity = 0.0f;
    hint.Object->SetActive(false);
    return hint.Fader;
}

// The box that the view may wander in (the screen and PC modes' movement
// bounds), for box-volume shaders, and, in the development editor only, the
// world's axes at the room's centre.
void BuildDevelopmentAids(World& world) {
    auto volume = world.CreateObject("Room Volume");
    volume->SetLocalScale({12.0f, 8.0f, 12.0f});
    volume->AddComponent<ShaderVolumeRender>();
    auto axes = world.CreateObject("Editor Axes");
    axes->AddComponent<EditorOnlyObject>();
    auto drawn = axes->AddComponent<AxesVisualizer>();
    drawn->Forward = true;
    drawn->Up = true;
    drawn->Right = true;
}

}  // namespace

RoomControls BuildRoomControls(World& world, SceneObject& canvas) {
    RoomControls controls;
    controls.LeaveButton =
        CreateButton(world, "Leave Button", &canvas, {20, 650}, {160, 50}, "LEAVE");
    PinTo(controls.LeaveButton->Object(), engine::Anchor::UPPER_LEFT);
    auto info = CreateLabel(world, "Room Info", &canvas, {520, 640}, {240, 60}, "", 22.0f);
    PinTo(info->Object(), engine::Anchor::TOP);
    controls.RoomInfo = info->Object().Self();

    // Who is in the room, under its name; the notices below that.
    Panel roster = CreatePanel(world, "Roster Panel", &canvas, {540, 500}, {200, 130}, HINT_COLOR);
    PinTo(*roster.Object, engine::Anchor::TOP);
    auto names = CreateLabel(world, "Roster", roster.Object.Get(), {0, 0}, {200, 130}, "", 18.0f);
    Stretch(names->Object());
    roster.Object->AddComponent<RoomRosterHandler>()->_rosterText = names;
    Panel notice = CreatePanel(world, "Notice Panel", &canvas, {440, 410}, {400, 60}, HINT_COLOR);
    PinTo(*notice.Object, engine::Anchor::TOP);
    auto noticeText =
        CreateLabel(world, "Notice", notice.Object.Get(), {0, 0}, {400, 60}, "", 20.0f);
    Stretch(noticeText->Object());
    auto notices = notice.Object->AddComponent<NoticePanel>();
    notices->_label = noticeText;
    notices->_group = notice.Group;
    // Notices never take a press meant for the view behind them.
    notice.Group->Interactable = false;
    notice.Group->BlocksInput = false;

    auto menu = engine::CreateUiObject(world, "Room Menu", &canvas, {1100, 470}, {160, 230});
    PinTo(menu->Object(), engine::Anchor::UPPER_RIGHT);
    controls.LockButton =
        CreateButton(world, "Lock Button", &menu->Object(), {0, 180}, {160, 50}, "MOVE ROOM");
    controls.ModeButton =
        CreateButton(world, "Mode Button", &menu->Object(), {0, 120}, {160, 50}, "AR / SCREEN");
    controls.FacesButton =
        CreateButton(world, "Faces Button", &menu->Object(), {0, 60}, {160, 50}, "FACES");
    controls.ScreenshotButton =
        CreateButton(world, "Screenshot Button", &menu->Object(), {0, 0}, {160, 50}, "PHOTO");
    engine::AssetRegistry& assets = world.GetDevice().Assets();
    // MOVE ROOM is the longest text: a size smaller leaves it on one line.
    AddButtonIcon(*controls.LockButton, assets.Get<engine::Image>("Sprites/lock"), 18.0f);
    AddButtonIcon(*controls.FacesButton, assets.Get<engine::Image>("Sprites/faces"));
    AddButtonIcon(*controls.ScreenshotButton, assets.Get<engine::Image>("Sprites/photo"));
    controls.OnScreenLockButton =
        CreateButton(world, "On Screen Lock Button", &canvas, {540, 90}, {200, 56}, "PLACE ROOM");
    PinTo(controls.OnScreenLockButton->Object(), engine::Anchor::BOTTOM);

    auto pads = CreateLayer(world, "Movement Controls", &canvas);
    controls.MoveJoystick = CreateJoystick(world, "Move Joystick", *pads, {40, 90});
    // Left of the drawing panel's column, which may be open above it.
    controls.LookJoystick = CreateJoystick(world, "Look Joystick", *pads, {920, 90});
    PinTo(controls.LookJoystick->Object(), engine::Anchor::LOWER_RIGHT);
    controls.UpButton = CreateButton(world, "Up Button", pads.Get(), {220, 170}, {70, 70}, "UP");
    controls.DownButton =
        CreateButton(world, "Down Button", pads.Get(), {220, 90}, {70, 70}, "DOWN");
    // The pads move the view in screen mode only; the layer itself stays on.
    auto padsByMode = pads->AddComponent<XRObjectHandler>();
    padsByMode->_gameObjects = {
        controls.MoveJoystick->Object().Self(), controls.LookJoystick->Object().Self(),
        controls.UpButton->Object().Self(), controls.DownButton->Object().Self()};
    padsByMode->_isActiveInScreen = true;
    return controls;
}

void BuildRoomScene(World& world) {
    RoomContent content = BuildRoomContent(world);

    auto canvas = CreateLayer(world, "Canvas", nullptr);
    RoomControls controls = BuildRoomControls(world, *canvas);
    // The microphone button, below the dialog built later; the voice
    // connection it switches comes with the room session below.
    auto microphone =
        CreateButton(world, "Microphone Button", canvas.Get(), {200, 650}, {160, 50}, "MIC");
    PinTo(microphone->Object(), engine::Anchor::UPPER_LEFT);
    AddButtonIcon(*microphone, world.GetDevice().Assets().Get<engine::Image>("Sprites/microphone"));
    auto mute = microphone->Object().AddComponent<MuteButtonHandler>();
    mute->_myImage = microphone->Object().GetComponent<engine::ImageElement>();
    mute->_normalColor = mute->_myImage->Color;
    BuildHandButton(world, *canvas);
    BuildIndicatorHolder(world, *canvas);
    BuildRoomModes(world, *canvas, content);
    BuildDrawingPanel(world, *canvas);
    BuildSelectionHelpCard(world, *canvas, *content.SelectionKit);
    controls.Hints = CreateLayer(world, "AR Hints", canvas.Get());
    controls.FindPlaneHint = CreateHint(world, "Find Plane Hint", *controls.Hints,
                                        "Move your phone slowly to find a surface");
    controls.TapToPlaceHint =
        CreateHint(world, "Tap To Place Hint", *controls.Hints, "Tap a surface to place the room");
    auto cardHint = BuildCardHint(world, *canvas);
    // "?" among the room's controls, which the onboarding covers while it
    // shows; the overlay it opens comes later, above the onboarding.
    auto helpButton = CreateButton(world, "Help Button", canvas.Get(), {380, 650}, {50, 50}, "?");
    PinTo(helpButton->Object(), engine::Anchor::UPPER_LEFT);
    controls.Onboarding = BuildOnboarding(world, *canvas);
    // The cover waits transparent and lets input through until a switch
    // fades it in.
    Panel cover = CreatePanel(world, "Cover Panel", canvas.Get(), {0, 0}, SCREEN,
                              Vector4(0.05f, 0.05f, 0.08f, 1.0f));
    Stretch(*cover.Object);
    cover.Group->Opacity = 0.0f;
    cover.Group->Interactable = false;
    cover.Group->BlocksInput = false;
    controls.Cover = cover.Fader;
    // The offline banner in the middle of the view, clear of the roster and
    // the notices above it and of the card hint below.
    Panel offline = CreatePanel(world, "Offline Banner", canvas.Get(), {290, 320}, {700, 56},
                                Vector4(0.55f, 0.12f, 0.10f, 0.94f));
    PinTo(*offline.Object, engine::Anchor::CENTER);
    CreateLabel(world, "Text", offline.Object.Get(), {10, 3}, {680, 50}, "", 20.0f);
    canvas->AddComponent<OfflineBanner>()->_banner = offline.Object;
    // The help overlay above the room's controls, opened by "?" and by F1.
    const HelpPage pages[] = {
        {"KEYS", ""},
        {"ROOM",
         "LEAVE takes you back to the lobby. MIC switches your microphone on and off. The mode "
         "buttons at the bottom switch activities on for you alone; what happens inside them is "
         "shared. PHOTO saves a picture of the room; FACES shows or hides the others' pictures on "
         "their faces."},
    };
    BuildHelp(world, *canvas, helpButton, pages, false);
    world.CreateObject("First Entry Hint")->AddComponent<FirstEntryHint>()->_onboarding =
        controls.Onboarding;
    BuildDialog(world, *canvas);

    BuildViewRig(world, content, controls);
    BuildCardTracker(world, cardHint);
    BuildDevelopmentAids(world);

    // Screenshots hide the interface and show the watermark.
    auto camera = world.CreateObject("Screenshot");
    camera->AddComponent<engine::AudioSource>()->Clip = ShutterClip();
    auto screenshot = camera->AddComponent<Screenshot>();
    screenshot->mainUI = canvas->AddComponent<engine::OpacityGroup>();
    screenshot->watermarkUI = BuildWatermark(world);
    Handle<Screenshot> shutter = screenshot;
    engine::Device* device = &world.GetDevice();
    screenshot->Saved.Subscribe([device](const std::string& file) {
        NoticePanel::Post(*device, "Screenshot saved: " + file);
    });
    controls.ScreenshotButton->BindClickAction([shutter] {
        if (shutter) {
            shutter->TakeScreenshot();
        }
    });

    // The room session: the voice connection the local player's recorder
    // joins, the usage log, the head count, and the manager itself.
    auto voice = world.CreateObject("Voice Connection")->AddComponent<voice::VoiceConnection>();
    mute->_voiceNetwork = voice;
    world.CreateObject("Log Manager")->AddComponent<LogManager>();
    controls.RoomInfo->AddComponent<RoomInfoHandler>();
    auto experience = world.CreateObject("Experience Manager")->AddComponent<ExperienceManager>();
    experience->ReferenceObject = content.ReferenceObject;
    experience->_leaveRoomButton = controls.LeaveButton;
    experience->VoiceNetwork = voice;
    Handle<ExperienceManager> session = experience;
    controls.FacesButton->BindClickAction([session] {
        if (session) {
            session->ToggleFaces();
        }
    });
}

}  // namespace vellumbra::scenes
