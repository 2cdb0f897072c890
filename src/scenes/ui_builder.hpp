#pragma once

#include <memory>
#include <span>
#include <string>

#include "platform/engine.hpp"
#include "ui/ui_fader.hpp"

namespace vellumbra::scenes {

// Scene content is written as code; these make the recurring pieces of it.
// Positions are the lower-left corner in pixels relative to the parent.

// The reference canvas the scenes are laid out on, in interface pixels; the
// screen's UiScale fits it to the window.
constexpr engine::Vector2 SCREEN(engine::Screen::REFERENCE_WIDTH, engine::Screen::REFERENCE_HEIGHT);

// Ties an element placed for a parent of `parentSize` (the reference canvas
// unless given) to `anchor` of its parent: at that parent size it stays
// exactly where it was placed, and in any other it keeps its distance to
// the anchor (Anchor::UPPER_RIGHT keeps a button in the upper-right corner).
void PinTo(engine::SceneObject& object, engine::Vector2 anchor,
           engine::Vector2 parentSize = SCREEN);
// Makes the element cover its parent exactly (full-screen panels and layers).
void Stretch(engine::SceneObject& object);

struct Panel {
    engine::Handle<engine::SceneObject> Object;
    engine::Handle<engine::OpacityGroup> Group;
    engine::Handle<UIFader> Fader;
};

// A panel with a background picture, an opacity group and a fader.
Panel CreatePanel(engine::World& world, const std::string& name, engine::SceneObject* parent,
                  engine::Vector2 position, engine::Vector2 size,
                  engine::Vector4 color = engine::Vector4(0.12f, 0.13f, 0.16f, 0.94f));

// A container that fills its parent and shows nothing itself.
engine::Handle<engine::SceneObject> CreateLayer(engine::World& world, const std::string& name,
                                                engine::SceneObject* parent);

engine::Handle<engine::Label> CreateLabel(engine::World& world, const std::string& name,
                                          engine::SceneObject* parent, engine::Vector2 position,
                                          engine::Vector2 size, const std::string& text,
                                          float fontSize = 22.0f,
                                          engine::Vector4 color = engine::Vector4(1.0f));

// Puts `picture` at the button's left as its icon, in the colour of its text,
// and narrows the label (its first child) to the rest of the button; a text
// that needs the room takes `fontSize` instead (0: the label's own).
void AddButtonIcon(engine::Button& button, std::shared_ptr<const engine::Image> picture,
                   float fontSize = 0.0f);

// A button with a background picture and a label as its first child.
engine::Handle<engine::Button> CreateButton(engine::World& world, const std::string& name,
                                            engine::SceneObject* parent, engine::Vector2 position,
                                            engine::Vector2 size, const std::string& label);

engine::Handle<engine::TextInput> CreateTextInput(engine::World& world, const std::string& name,
                                                  engine::SceneObject* parent,
                                                  engine::Vector2 position, engine::Vector2 size,
                                                  int characterLimit);

engine::Handle<engine::ImageElement> CreateImage(engine::World& world, const std::string& name,
                                                 engine::SceneObject* parent,
                                                 engine::Vector2 position, engine::Vector2 size,
                                                 std::shared_ptr<const engine::Image> picture,
                                                 engine::Vector4 color = engine::Vector4(1.0f));

// A visible part of the 3D scene: a mesh the app knows (by name), scaled and
// placed in its parent's space, with a material of its own in `color`.
engine::Handle<engine::SceneObject> CreatePart(engine::World& world, const std::string& name,
                                               engine::SceneObject* parent,
                                               engine::Vector3 position, engine::Vector3 scale,
                                               const char* mesh, engine::Vector4 color);

// One page of the help overlay: its tab's label and its text. A page titled
// "KEYS" carries no text of its own: it lists the keys of the current view
// mode, and F1 opens the overlay on it.
struct HelpPage {
    const char* Tab;
    const char* Text;
};

// The help overlay, opened by `open` and by F1: the pages with a tab each, a
// close button, and, with `webLink`, a link to the operator's help web page
// when one is set.
void BuildHelp(engine::World& world, engine::SceneObject& canvas,
               const engine::Handle<engine::Button>& open, std::span<const HelpPage> pages,
               bool webLink);

// The modal dialog with its service: the icon, the message, the main action and
// the close control. Build it last on its canvas, so that it is drawn and hit
// above every overlay and panel.
void BuildDialog(engine::World& world, engine::SceneObject& canvas);

}  // namespace vellumbra::scenes
