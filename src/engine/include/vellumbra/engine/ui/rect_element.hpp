#pragma once

#include <functional>
#include <string>

#include "vellumbra/engine/component.hpp"
#include "vellumbra/engine/handle.hpp"
#include "vellumbra/engine/math.hpp"

namespace vellumbra::engine {

class Device;
class SceneObject;
class World;

// A rectangle on the screen in pixels, origin at the lower left, Y up. Min is
// its lower-left corner; it contains the points with Min <= p < Min + Size, so
// neighbours that share an edge never both contain a point of it.
struct ScreenRect {
    Vector2 Min{0.0f};
    Vector2 Size{0.0f};

    Vector2 Max() const { return Min + Size; }
    Vector2 Center() const { return Min + Size * 0.5f; }
    bool Contains(Vector2 point) const;
    bool operator==(const ScreenRect&) const = default;
};

// The whole screen of the device (its Screen service) as a rectangle.
ScreenRect ScreenBounds(Device& device);

// A screen-space element of the UI: a rectangle placed relative to the nearest
// ancestor that has one (or to the screen), drawn in hierarchy order (depth
// first, children above their parent, later siblings above earlier ones).
// Widgets (buttons, labels, pictures...) sit beside it on the same object.
class RectElement : public Component {
public:
    RectElement() = default;
    RectElement(Vector2 position, Vector2 size) : Position(position), Size(size) {}

    // Pixels from the parent element's lower-left corner (or the screen's) to
    // this element's lower-left corner.
    Vector2 Position{0.0f};
    // Width and height in pixels; a negative extent makes the element empty.
    Vector2 Size{100.0f, 100.0f};
    // Covers the parent element (or the whole screen) exactly, whatever
    // Position and Size say: overlays and full-screen panels.
    bool StretchToParent = false;
    // Whether hit tests can find this element at all; children are unaffected.
    bool RaycastTarget = true;

    // Asked about every hit on this element with the screen point; a hit
    // counts only when it returns true. An empty filter accepts every hit.
    void SetHitFilter(std::function<bool(Vector2)> filter) { _hitFilter = std::move(filter); }
    const std::function<bool(Vector2)>& HitFilter() const { return _hitFilter; }
    bool AcceptsHit(Vector2 point) const { return !_hitFilter || _hitFilter(point); }

    // The element's rectangle given its parent's (the screen's for a root).
    ScreenRect RectWithin(const ScreenRect& parent) const;
    // The element's rectangle on the screen, through the chain of ancestors
    // that carry a RectElement (enabled or not: layout ignores the switch).
    ScreenRect WorldRect() const;
    // The rectangle that this object's children are placed in: the nearest
    // RectElement on it or above it, or the screen.
    static ScreenRect ParentRectOf(const SceneObject& object);

protected:
    // Puts the object on the UI layer and makes sure the device's UiEvents
    // runs, so that pointer input reaches the element.
    void OnCreate() override;

private:
    std::function<bool(Vector2)> _hitFilter;
};

// A new object on the UI layer carrying a RectElement, under `parent` (a root
// when null) and last among its siblings.
Handle<RectElement> CreateUiObject(World& world, std::string name, SceneObject* parent,
                                   Vector2 position, Vector2 size);

}  // namespace vellumbra::engine
