#include "scenes/ui_builder.hpp"

#include "session/modal_manager.hpp"

namespace vellumbra::scenes {

namespace {
const engine::Vector4 BUTTON_COLOR(0.93f, 0.93f, 0.95f, 1.0f);
const engine::Vector4 BUTTON_TEXT_COLOR(0.0f, 0.0f, 0.0f, 1.0f);
const engine::Vector4 FIELD_COLOR(1.0f, 1.0f, 1.0f, 1.0f);
}  // namespace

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

engine::Handle<engine::SceneObject> CreateLayer(engine::World& world, const std::string& name,
                                                engine::SceneObject* parent) {
    auto element = engine::CreateUiObject(world, name, parent, engine::Vector2(0.0f), engine::Vector2(0.0f));
    element->StretchToParent = true;
    return element->Object().Self();
}

engine::Handle<engine::Label> CreateLabel(engine::World& world, const std::string& name,
                                          engine::SceneObject* parent, engine::Vector2 position,
                                          engine::Vector2 size, const std::string& text, float fontSize,
                                          engine::Vector4 color) {
    auto element = engine::CreateUiObject(world, name, parent, position, size);
    auto label = element->Object().AddComponent<engine::Label>(text);
    label->FontSize = fontSize;
    label->Color = color;
    return label;
}

engine::Handle<engine::Button> CreateButton(engine::World& world, const std::string& name,
                                            engine::SceneObject* parent, engine::Vector2 position,
                                            engine::Vector2 size, const std::string& label) {
    auto element = engine::CreateUiObject(world, name, parent, position, size);
    engine::SceneObject& object = element->Object();
    object.AddComponent<engine::ImageElement>()->Color = BUTTON_COLOR;
    auto button = object.AddComponent<engine::Button>();
    CreateLabel(world, name + " Text", &object, engine::Vector2(0.0f), size, label, 22.0f, BUTTON_TEXT_COLOR);
    return button;
}

engine::Handle<engine::TextInput> CreateTextInput(engine::World& world, const std::string& name,
                                                  engine::SceneObject* parent, engine::Vector2 position,
                                                  engine::Vector2 size, int characterLimit) {
    auto element = engine::CreateUiObject(world, name, parent, position, size);
    engine::SceneObject& object = element->Object();
    object.AddComponent<engine::ImageElement>()->Color = FIELD_COLOR;
    auto input = object.AddComponent<engine::TextInput>();
    input->SetCharacterLimit(characterLimit);
    return input;
}

engine::Handle<engine::ImageElement> CreateImage(engine::World& world, const std::string& name,
                                                 engine::SceneObject* parent, engine::Vector2 position,
                                                 engine::Vector2 size,
                                                 std::shared_ptr<const engine::Image> picture,
                                                 engine::Vector4 color) {
    auto element = engine::CreateUiObject(world, name, parent, position, size);
    auto image = element->Object().AddComponent<engine::ImageElement>();
    image->Picture = std::move(picture);
    image->Color = color;
    return image;
}

engine::Handle<engine::SceneObject> CreatePart(engine::World& world, const std::string& name,
                                               engine::SceneObject* parent, engine::Vector3 position,
                                               engine::Vector3 scale, const char* mesh, engine::Vector4 color) {
    engine::Handle<engine::SceneObject> part = world.CreateObject(name, parent);
    part->SetLocalPosition(position);
    part->SetLocalScale(scale);
    auto material = std::make_shared<engine::Material>();
    material->Name = name;
    material->Color = color;
    part->AddComponent<engine::Renderer>(std::move(material))->Mesh = mesh;
    return part;
}

void BuildDialog(engine::World& world, engine::SceneObject& canvas) {
    engine::AssetRegistry& assets = world.GetDevice().Assets();
    // The dialog's panel covers the whole screen, transparent, so that while
    // the dialog takes input nothing behind it does; the box is its first
    // child, drawn below the dialog's content.
    Panel modal = CreatePanel(world, "Dialog", &canvas, {0, 0}, {0, 0}, engine::Vector4(0.0f));
    modal.Object->GetComponent<engine::RectElement>()->StretchToParent = true;
    engine::SceneObject* panel = modal.Object.Get();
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
        PinTo(*panel->Child(i), engine::Anchor::CENTER);
    }

    auto dialog = world.CreateObject("Dialog Service", &canvas)->AddComponent<ModalManager>();
    dialog->_modal = modal.Object;
    dialog->_icon = icon;
    dialog->_message = message;
    dialog->_mainAction = main;
    dialog->_defaultAction = close;
    dialog->_helpSprite = assets.Get<engine::Image>("Sprites/help");
    dialog->_infoSprite = assets.Get<engine::Image>("Sprites/info");
    dialog->_alertSprite = assets.Get<engine::Image>("Sprites/alert");
    dialog->_errorSprite = assets.Get<engine::Image>("Sprites/error");
}

}  // namespace vellumbra::scenes
