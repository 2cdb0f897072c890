/*
 * Builds the recurring interface pieces and coloured 3D parts in code, then assembles two larger
 * structures from them: the tabbed help overlay and the modal dialog. The small builders create an
 * object under a parent, attach its components and return handles, leaving the caller to bind
 * actions. Interface pieces are first placed by their lower-left corner in reference-canvas
 * pixels, and PinTo then converts that placement to an anchored one. BuildHelp and BuildDialog
 * create their widgets first and hand them to a manager component at the end. The two meet at run
 * time, when a web link that fails to open looks up the dialog's manager through the device.
 */
#include "scenes/ui_builder.hpp"

#include <cstring>

#include "scenes/scenes.hpp"
#include "session/key_help_page.hpp"
#include "session/modal_manager.hpp"
#include "ui/help_panel_manager.hpp"
#include "ui/webpage_button_handler.hpp"

namespace vellumbra::scenes {

namespace {
const engine::Vector4 BUTTON_COLOR(0.93f, 0.93f, 0.95f, 1.0f);
// Shared by CreateButton's label and AddButtonIcon's picture, so an icon keeps matching its text
// when this changes.
const engine::Vector4 BUTTON_TEXT_COLOR(0.0f, 0.0f, 0.0f, 1.0f);
const engine::Vector4 FIELD_COLOR(1.0f, 1.0f, 1.0f, 1.0f);
}  // namespace

// Along one axis, a 100 wide element at 880 in a 1000 wide parent, pinned at anchor 1, gets 880 +
// 100 - 1000 = -20: its right edge stays 20 inside the parent's right edge. Position and size must
// be final and still measured from the lower-left corner. A second call would apply the shift
// again to a position that is already converted. An object without a rectangle is left alone.
void PinTo(engine::SceneObject& object, engine::Vector2 anchor, engine::Vector2 parentSize) {
    engine::Handle<engine::RectElement> element = object.GetComponent<engine::RectElement>();
    if (!element) {
        return;
    }
    // The pivot moves to the anchor's point of the element itself, so that
    // the offset from the parent's anchor point is the same gap as before.
    element->Position += element->Size * anchor - parentSize * anchor;
    element->SetAnchor(anchor);
}

void Stretch(engine::SceneObject& object) {
    if (engine::Handle<engine::RectElement> element = object.GetComponent<engine::RectElement>()) {
        element->StretchToParent = true;
    }
}

// The returned handles all refer to one object, so callers can keep just the part they need:
// BuildHelp passes on the fader, BuildDialog the object.
Panel CreatePanel(engine::World& world, const std::string& name, engine::SceneObject* parent,
                  engine::Vector2 position, engine::Vector2 size, engine::Vector4 color) {
    auto element = engine::CreateUiObject(world, name, parent, position, size);
    engine::SceneObject& object = element->Object();
    object.AddComponent<engine::ImageElement>()->Color = color;
    Panel panel;
    panel.Object = object.Self();
    panel.Group = object.AddComponent<engine::OpacityGroup>(1.0f, true, true);
    panel.Fader = object.AddComponent<UIFader>();
    return panel;
}

// Position and size are zero because the stretch flag, not these numbers, decides the area
// covered.
engine::Handle<engine::SceneObject> CreateLayer(engine::World& world, const std::string& name,
                                                engine::SceneObject* parent) {
    auto element =
        engine::CreateUiObject(world, name, parent, engine::Vector2(0.0f), engine::Vector2(0.0f));
    element->StretchToParent = true;
    return element->Object().Self();
}

engine::Handle<engine::Label> CreateLabel(engine::World& world, const std::string& name,
                                          engine::SceneObject* parent, engine::Vector2 position,
                                          engine::Vector2 size, const std::string& text,
                                          float fontSize, engine::Vector4 color) {
    auto element = engine::CreateUiObject(world, name, parent, position, size);
    auto label = element->Object().AddComponent<engine::Label>(text);
    label->FontSize = fontSize;
    label->Color = color;
    return label;
}

// The label gets the button's full size at offset zero, and it is created before anything else so
// that it is child 0, where AddButtonIcon looks for it. No click action is bound here.
engine::Handle<engine::Button> CreateButton(engine::World& world, const std::string& name,
                                            engine::SceneObject* parent, engine::Vector2 position,
                                            engine::Vector2 size, const std::string& label) {
    auto element = engine::CreateUiObject(world, name, parent, position, size);
    engine::SceneObject& object = element->Object();
    object.AddComponent<engine::ImageElement>()->Color = BUTTON_COLOR;
    auto button = object.AddComponent<engine::Button>();
    CreateLabel(world, name + " Text", &object, engine::Vector2(0.0f), size, label, 22.0f,
                BUTTON_TEXT_COLOR);
    return button;
}

// Call this after the button has its final size, since the icon and label are measured from it
// once. The button must have a rectangle.
void AddButtonIcon(engine::Button& button, std::shared_ptr<const engine::Image> picture,
                   float fontSize) {
    constexpr float ICON_MARGIN = 6.0f;
    engine::SceneObject& object = button.Object();
    const engine::Vector2 size = object.GetComponent<engine::RectElement>()->Size;
    // The icon keeps a 6 pixel margin above and below but stops growing at 30: a 40 high button
    // gets 28, a 60 high one gets 30.
    const float side = std::min(size.y - 2.0f * ICON_MARGIN, 30.0f);
    auto icon = engine::CreateUiObject(object.GetWorld(), object.Name() + " Icon", &object,
                                       {ICON_MARGIN, (size.y - side) * 0.5f}, {side, side});
    // The icon is part of the button's face: presses go to the button.
    icon->RaycastTarget = false;
    icon->Object().AddComponent<engine::ImageElement>(std::move(picture), BUTTON_TEXT_COLOR);
    if (object.ChildCount() == 0) {
        return;
    }
    engine::SceneObject& text = *object.Child(0);
    if (auto rect = text.GetComponent<engine::RectElement>()) {
        // With a 30 pixel icon the label starts at 6 + 30 = 36, and in a 160 wide button it is 160
        // - 36 - 3 = 121 wide.
        rect->Position.x = ICON_MARGIN + side;
        rect->Size.x = size.x - rect->Position.x - ICON_MARGIN * 0.5f;
    }
    if (auto label = text.GetComponent<engine::Label>(); label && fontSize > 0.0f) {
        label->FontSize = fontSize;
    }
}

engine::Handle<engine::TextInput> CreateTextInput(engine::World& world, const std::string& name,
                                                  engine::SceneObject* parent,
                                                  engine::Vector2 position, engine::Vector2 size,
                                                  int characterLimit) {
    auto element = engine::CreateUiObject(world, name, parent, position, size);
    engine::SceneObject& object = element->Object();
    object.AddComponent<engine::ImageElement>()->Color = FIELD_COLOR;
    auto input = object.AddComponent<engine::TextInput>();
    input->SetCharacterLimit(characterLimit);
    return input;
}

// The picture may be null: the dialog's box passes none and shows through its colour alone.
engine::Handle<engine::ImageElement> CreateImage(engine::World& world, const std::string& name,
                                                 engine::SceneObject* parent,
                                                 engine::Vector2 position, engine::Vector2 size,
                                                 std::shared_ptr<const engine::Image> picture,
                                                 engine::Vector4 color) {
    auto element = engine::CreateUiObject(world, name, parent, position, size);
    auto image = element->Object().AddComponent<engine::ImageElement>();
    image->Picture = std::move(picture);
    image->Color = color;
    return image;
}

engine::Handle<engine::SceneObject> CreatePart(engine::World& world, const std::string& name,
                                               engine::SceneObject* parent,
                                               engine::Vector3 position, engine::Vector3 scale,
                                               const char* mesh, engine::Vector4 color) {
    engine::Handle<engine::SceneObject> part = world.CreateObject(name, parent);
    part->SetLocalPosition(position);
    part->SetLocalScale(scale);
    // A new material for each part means recolouring one, such as a single chess piece, leaves the
    // others unchanged.
    auto material = std::make_shared<engine::Material>();
    material->Name = name;
    material->Color = color;
    part->AddComponent<engine::Renderer>(std::move(material))->Mesh = mesh;
    return part;
}

void BuildHelp(engine::World& world, engine::SceneObject& canvas,
               const engine::Handle<engine::Button>& open, std::span<const HelpPage> pages,
               bool webLink) {
    using engine::Handle;
    using engine::SceneObject;
    Panel help = CreatePanel(world, "Help Panel", &canvas, {190, 110}, {900, 500});
    // Only the panel is pinned. Its children keep lower-left offsets inside it and move with it as
    // one block.
    PinTo(*help.Object, engine::Anchor::CENTER);
    auto tabs = engine::CreateUiObject(world, "Tabs", help.Object.Get(), {30, 410}, {840, 60});
    auto shown = engine::CreateUiObject(world, "Pages", help.Object.Get(), {30, 120}, {840, 270});
    // Four pages give a pitch of 210, so each tab is 190 wide with a gap of 20. The lower bound of
    // 1 avoids dividing by zero when there are no pages.
    const float tabPitch = 840.0f / static_cast<float>(std::max<std::size_t>(pages.size(), 1));
    // Stays -1 when no page is titled exactly "KEYS"; the comparison is case-sensitive.
    int keysPage = -1;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        auto page =
            engine::CreateUiObject(world, pages[i].Tab, &shown->Object(), {0, 0}, {840, 270});
        auto text =
            CreateLabel(world, "Text", &page->Object(), {0, 0}, {840, 270}, pages[i].Text, 24.0f);
        if (std::strcmp(pages[i].Tab, "KEYS") == 0) {
            text->FontSize = 22.0f;
            page->Object().AddComponent<KeyHelpPage>()->_text = text;
            keysPage = static_cast<int>(i);
        }
        auto tab = CreateButton(world, std::string(pages[i].Tab) + " Tab", &tabs->Object(),
                                {static_cast<float>(i) * tabPitch, 0}, {tabPitch - 20.0f, 60},
                                pages[i].Tab);
        Handle<SceneObject> holder = shown->Object().Self();
        // Page i must remain child i of the holder, so nothing else may be added under "Pages"
        // ahead of the pages. The action captures the index and a handle, not the span, so the
        // caller's page array need not outlive this call for its sake. The handle is tested on
        // every pass in case the holder is gone.
        tab->BindClickAction([holder, i] {
            for (std::size_t p = 0; holder && p < holder->ChildCount(); ++p) {
                holder->Child(p)->SetActive(p == i);
            }
        });
    }
    auto close =
        CreateButton(world, "Close Button", help.Object.Get(), {620, 30}, {250, 60}, "CLOSE");

    if (webLink) {
        // The operator's web page, if any: without one the link stays hidden
        // rather than leading nowhere.
        auto web = CreateButton(world, "Web Page Button", help.Object.Get(), {30, 30}, {330, 60},
                                "MORE ON THE WEB");
        // The address is read once, while building; a later change to the settings does not reach
        // this button.
        const std::string& address = world.GetDevice().State<OperatorSettings>().HelpPage;
        auto link = web->Object().AddComponent<WebpageButtonHandler>();
        link->_webpage = address;
        engine::Device* device = &world.GetDevice();
        // The dialog is looked up when the failure happens, not captured, because it is built last
        // and may not exist yet. Without one the message is dropped. The raw device pointer must
        // stay valid for as long as the link can report failures.
        link->OpenFailed.Subscribe([device](const std::string& reason) {
            if (engine::Handle<ModalManager> dialog = ModalManager::Instance(*device)) {
                dialog->TriggerModal("error", "The help page could not be opened. " + reason);
            }
        });
        web->Object().SetActive(!address.empty());
    }

    auto manager = help.Object->AddComponent<HelpPanelManager>();
    manager->_helpPanel = help.Fader;
    manager->_helpMenuButton = open;
    manager->_closeButton = close;
    // Pages and tabs were added in the same loop, so a given index, including the keys page's,
    // means the same entry in both containers.
    manager->_helpPanels = shown->Object().Self();
    manager->_helpButtons = tabs->Object().Self();
    manager->_keysPageIndex = keysPage;
}

void BuildDialog(engine::World& world, engine::SceneObject& canvas) {
    engine::AssetRegistry& assets = world.GetDevice().Assets();
    // The dialog's panel covers the whole screen, transparent, so that while
    // the dialog takes input nothing behind it does; the box is its first
    // child, drawn below the dialog's content.
    Panel modal = CreatePanel(world, "Dialog", &canvas, {0, 0}, {0, 0}, engine::Vector4(0.0f));
    modal.Object->GetComponent<engine::RectElement>()->StretchToParent = true;
    engine::SceneObject* panel = modal.Object.Get();
    // The box is 600 x 320 and its content is placed relative to this corner. The 64 wide icon
    // starts at 268, which centres it on 300, and the two 260 wide buttons span 30 to 290 and 310
    // to 570.
    const engine::Vector2 box(340, 200);
    CreateImage(world, "Box", panel, box, {600, 320}, nullptr,
                engine::Vector4(0.18f, 0.19f, 0.23f, 0.98f));
    auto icon = CreateImage(world, "Icon", panel, box + engine::Vector2(268, 240), {64, 64},
                            assets.Get<engine::Image>("Sprites/alert"));
    auto message =
        CreateLabel(world, "Message", panel, box + engine::Vector2(30, 110), {540, 120}, "", 22.0f);
    auto main =
        CreateButton(world, "Main Action", panel, box + engine::Vector2(30, 20), {260, 64}, "OKAY");
    auto close =
        CreateButton(world, "Close", panel, box + engine::Vector2(310, 20), {260, 64}, "CLOSE");
    // The box and its content stay together in the middle of any screen.
    for (std::size_t i = 0; i < panel->ChildCount(); ++i) {
        // PinTo's default parent size fits here because the panel stretches over the canvas. The
        // children were therefore placed in reference-canvas coordinates, not relative to the box.
        PinTo(*panel->Child(i), engine::Anchor::CENTER);
    }

    // The service sits beside the panel, not inside it, so switching the panel off does not switch
    // off the service's own object.
    auto dialog = world.CreateObject("Dialog Service", &canvas)->AddComponent<ModalManager>();
    dialog->_modal = modal.Object;
    dialog->_icon = icon;
    dialog->_message = message;
    dialog->_mainAction = main;
    // The CLOSE button fills the default action's slot, while OKAY is the main action.
    dialog->_defaultAction = close;
    dialog->_helpSprite = assets.Get<engine::Image>("Sprites/help");
    dialog->_infoSprite = assets.Get<engine::Image>("Sprites/info");
    dialog->_alertSprite = assets.Get<engine::Image>("Sprites/alert");
    dialog->_errorSprite = assets.Get<engine::Image>("Sprites/error");
}

}  // namespace vellumbra::scenes
