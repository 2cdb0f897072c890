#pragma once

#include "platform/engine.hpp"
#include "platform/joystick.hpp"

namespace vellumbra {
class CustomImageTrackerOne;
class DirectionIndicatorManager;
class HandButtonManager;
class UIFader;
class XRObjectHandler;
}

namespace vellumbra::scenes {

// The room scene is built in parts, so tests can build the part they look at.

// The layer of the room's own collision shapes, which touches test for.
inline constexpr int ROOM_LAYER = 9;
// The height of the table top over the room's floor, in metres: what stands
// on the table is placed from it.
inline constexpr float TABLE_TOP = 0.74f;

struct RoomContent {
    // The virtual surroundings of the screen and PC modes.
    engine::Handle<engine::SceneObject> ScreenEnvironment;
    // The root of the room's content; its last child is Highlight.
    engine::Handle<engine::SceneObject> ReferenceObject;
    // Parent of the mode objects, in mode order.
    engine::Handle<engine::SceneObject> ModeObjects;
    engine::Handle<engine::SceneObject> Highlight;
    // Shows the selection kit (and its help card) in PC mode only.
    engine::Handle<XRObjectHandler> SelectionKit;
};

// The room's content and the screen environment.
RoomContent BuildRoomContent(engine::World& world);
// The room-mode manager with its button row on `canvas`.
void BuildRoomModes(engine::World& world, engine::SceneObject& canvas, const RoomContent& content);
// The onboarding screen with its slides; returns the screen.
engine::Handle<engine::SceneObject> BuildOnboarding(engine::World& world, engine::SceneObject& canvas);

// The room's interface that the view and the session wire up.
struct RoomControls {
    engine::Handle<engine::Button> LeaveButton;
    engine::Handle<engine::SceneObject> RoomInfo;
    engine::Handle<engine::Button> LockButton;
    engine::Handle<engine::Button> OnScreenLockButton;
    engine::Handle<engine::Button> ModeButton;
    engine::Handle<engine::Button> FacesButton;
    engine::Handle<engine::Button> ScreenshotButton;
    engine::Handle<media::Joystick> MoveJoystick;
    engine::Handle<media::Joystick> LookJoystick;
    engine::Handle<engine::Button> UpButton;
    engine::Handle<engine::Button> DownButton;
    // The placement hints' holder and its two hints.
    engine::Handle<engine::SceneObject> Hints;
    engine::Handle<UIFader> FindPlaneHint;
    engine::Handle<UIFader> TapToPlaceHint;
    engine::Handle<engine::SceneObject> Onboarding;
    // Covers the view while the view mode switches.
    engine::Handle<UIFader> Cover;
};

struct ViewRig {
    engine::Handle<engine::SceneObject> Session;
    // The camera rig; Camera is its first child.
    engine::Handle<engine::SceneObject> Rig;
    engine::Handle<engine::SceneObject> Camera;
};

// The controls on `canvas`, bottom to top: the menu and buttons, the movement
// pads, the placement hints. The onboarding screen and the cover come later,
// above them.
RoomControls BuildRoomControls(engine::World& world, engine::SceneObject& canvas);
// The AR session, the camera rig with every view mode's components, and the
// view-mode, placement and lock managers.
ViewRig BuildViewRig(engine::World& world, const RoomContent& content, const RoomControls& controls);

// The pictures of the HAND button's two gestures (asset names).
inline constexpr const char* HAND_SPRITE = "Sprites/hand";
inline constexpr const char* THUMB_SPRITE = "Sprites/thumb";
// The HAND button with its option panel on `canvas`, left, under the leave button.
engine::Handle<HandButtonManager> BuildHandButton(engine::World& world,
                                                  engine::SceneObject& canvas);
// The off-screen badges' pictures (asset names): the ring and the neutral face.
inline constexpr const char* BADGE_RING_SPRITE = "Sprites/badge-ring";
inline constexpr const char* BADGE_FACE_SPRITE = "Sprites/badge-face";
// The container of the off-screen badges on `canvas`, with their holder and
// template.
engine::Handle<DirectionIndicatorManager> BuildIndicatorHolder(engine::World& world,
                                                               engine::SceneObject& canvas);
// The printed card that anchors the anchor marker, by its reference image's
// name and printed size (metres, width by height).
inline constexpr const char* CARD_IMAGE_NAME = "vellumbra-card";
inline constexpr engine::Vector2 CARD_IMAGE_SIZE(0.09f, 0.055f);
inline constexpr const char* CARD_HINT_TEXT = "Point the camera at the card";
// The hint shown while the card is lost, hidden until then, on `canvas`.
engine::Handle<engine::SceneObject> BuildCardHint(engine::World& world, engine::SceneObject& canvas);
// The tracker whose anchor marker follows the card, with `hint`; it never
// moves the room. Needs the view rig's tracked-image manager.
engine::Handle<CustomImageTrackerOne> BuildCardTracker(engine::World& world,
                                                       engine::Handle<engine::SceneObject> hint);

}  // namespace vellumbra::scenes
