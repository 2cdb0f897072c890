#include "scenes/ui_builder.hpp"

namespace vellumbra::scenes {

namespace {
const engine::Vector4 BUTTON_COLOR(0.93f, 0.93f, 0.95f, 1.0f);
const engine::Vector4 BUTTON_TEXT_COLOR(0.0f, 0.0f, 0.0f, 1.0f);
const engine::Vector4 FIELD_COLOR(1.0f, 1.0f, 1.0f, 1.0f);
}  // namespace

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

}  // namespace vellumbra::scenes
