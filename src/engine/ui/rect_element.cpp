/*
 * Places UI rectangles in screen pixels. Each follows from its parent's: WorldRect finds the
 * nearest ancestor with a RectElement, or takes the whole screen, and RectWithin applies anchors,
 * pivot and scale. No result is stored, so every WorldRect call walks up the tree again and sees
 * the latest values.
 */
#include "vellumbra/engine/ui/rect_element.hpp"

#include "vellumbra/engine/device.hpp"
#include "vellumbra/engine/layers.hpp"
#include "vellumbra/engine/render/screen.hpp"
#include "vellumbra/engine/scene_object.hpp"
#include "vellumbra/engine/ui/ui_events.hpp"
#include "vellumbra/engine/world.hpp"

namespace vellumbra::engine {

// The minimum edges are inside and the maximum edges outside, so a point on the line between two
// touching rectangles belongs to just one.
bool ScreenRect::Contains(Vector2 point) const {
    return point.x >= Min.x && point.y >= Min.y && point.x < Min.x + Size.x &&
           point.y < Min.y + Size.y;
}

ScreenRect ScreenBounds(Device& device) {
    const Screen& screen = device.Service<Screen>();
    return ScreenRect{Vector2(0.0f), Vector2(static_cast<float>(screen.Width()),
                                             static_cast<float>(screen.Height()))};
}

ScreenRect RectElement::RectWithin(const ScreenRect& parent, float uiScale) const {
    if (StretchToParent) {
        return parent;
    }
    // On one axis, with a parent from 0 to 200, both anchors and the pivot at 0.5, Size 50,
    // Position 10 and a scale of 2: the size is 0 + 100, the anchor 100, and the minimum 100 + 20
    // - 50 = 70.
    const Vector2 size = parent.Size * (AnchorMax - AnchorMin) + Size * uiScale;
    const Vector2 anchor = parent.Min + parent.Size * glm::mix(AnchorMin, AnchorMax, Pivot);
    return ScreenRect{anchor + Position * uiScale - size * Pivot, size};
}

// Does not move the rectangle while StretchToParent is set, as RectWithin then ignores Position.
void RectElement::PlaceMinAt(Vector2 screenPoint) {
    const float uiScale = GetDevice().Service<Screen>().UiScale();
    const ScreenRect current = WorldRect();
    // Position moves the rectangle by uiScale screen pixels per unit.
    Position += (screenPoint - current.Min) / uiScale;
}

ScreenRect RectElement::ParentRectOf(const SceneObject& object) {
    for (const SceneObject* current = &object; current != nullptr; current = current->Parent()) {
        if (Handle<RectElement> element = current->GetComponent<RectElement>()) {
            return element->WorldRect();
        }
    }
    return ScreenBounds(object.GetDevice());
}

ScreenRect RectElement::WorldRect() const {
    const SceneObject* parent = Object().Parent();
    ScreenRect parentRect = parent != nullptr ? ParentRectOf(*parent) : ScreenBounds(GetDevice());
    return RectWithin(parentRect, GetDevice().Service<Screen>().UiScale());
}

void RectElement::OnCreate() {
    Object().SetLayer(LayerTable::UI);
    // Pointer input reaches the UI only while the device's UiEvents runs.
    GetDevice().Service<UiEvents>();
}

Handle<RectElement> CreateUiObject(World& world, std::string name, SceneObject* parent,
                                   Vector2 position, Vector2 size) {
    Handle<SceneObject> object = world.CreateObject(std::move(name), parent);
    object->SetLayer(LayerTable::UI);
    return object->AddComponent<RectElement>(position, size);
}

}  // namespace vellumbra::engine
