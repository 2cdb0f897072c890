#pragma once

#include <memory>
#include <string>

#include "platform/engine.hpp"
#include "ui/ui_fader.hpp"

namespace vellumbra::testing {

// A panel as the scenes make them: a UI element with a picture, an opacity
// group and a fader.
struct TestPanel {
    engine::Handle<engine::SceneObject> Object;
    engine::Handle<engine::OpacityGroup> Group;
    engine::Handle<UIFader> Fader;
};

inline TestPanel CreatePanel(engine::World& world, std::string name,
                             engine::SceneObject* parent = nullptr, float opacity = 1.0f,
                             bool takesInput = true,
                             engine::Vector2 position = engine::Vector2(0.0f),
                             engine::Vector2 size = engine::Vector2(400.0f)) {
    engine::Handle<engine::RectElement> element =
        engine::CreateUiObject(world, std::move(name), parent, position, size);
    engine::SceneObject& object = element->Object();
    object.AddComponent<engine::ImageElement>();
    TestPanel panel;
    panel.Object = object.Self();
    panel.Group = object.AddComponent<engine::OpacityGroup>(opacity, takesInput, takesInput);
    panel.Fader = object.AddComponent<UIFader>();
    return panel;
}

// A button with a picture and, when `label` is given, a child label.
inline engine::Handle<engine::Button> CreateButton(engine::World& world, std::string name,
                                                   engine::SceneObject* parent,
                                                   engine::Vector2 position = engine::Vector2(0.0f),
                                                   engine::Vector2 size = engine::Vector2(100.0f),
                                                   const char* label = nullptr) {
    engine::Handle<engine::RectElement> element =
        engine::CreateUiObject(world, name, parent, position, size);
    engine::SceneObject& object = element->Object();
    object.AddComponent<engine::ImageElement>();
    engine::Handle<engine::Button> button = object.AddComponent<engine::Button>();
    if (label != nullptr) {
        engine::Handle<engine::RectElement> text =
            engine::CreateUiObject(world, name + "Text", &object, engine::Vector2(0.0f), size);
        text->Object().AddComponent<engine::Label>(label);
    }
    return button;
}

// A picture of its own, told apart from others by its size.
inline std::shared_ptr<const engine::Image> TestPicture(int width) {
    return std::make_shared<const engine::Image>(
        engine::Image::Filled(width, 1, {255, 255, 255, 255}));
}

}  // namespace vellumbra::testing
