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

// The named points of a parent rectangle that an element can be anchored to,
// as fractions of the parent's width and height from its lower-left corner.
namespace Anchor {
inline constexpr Vector2 LOWER_LEFT{0.0f, 0.0f};
inline constexpr Vector2 BOTTOM{0.5f, 0.0f};
inline constexpr Vector2 LOWER_RIGHT{1.0f, 0.0f};
inline constexpr Vector2 LEFT{0.0f, 0.5f};
inline constexpr Vector2 CENTER{0.5f, 0.5f};
inline constexpr Vector2 RIGHT{1.0f, 0.5f};
inline constexpr Vector2 UPPER_LEFT{0.0f, 1.0f};
inline constexpr Vector2 TOP{0.5f, 1.0f};
inline constexpr Vector2 UPPER_RIGHT{1.0f, 1.0f};
}  // namespace Anchor

// A screen-space element of the UI: a rectangle placed relative to the nearest
// ancestor that has one (or to the screen), drawn in hierarchy order (depth
// first, children above their parent, later siblings above earlier ones).
// Widgets (buttons, labels, pictures...) sit beside it on the same object.
//
// Position and Size are interface pixels of the reference canvas; the screen's
// UiScale turns them into screen pixels. The element's pivot (a fraction of
// its own size) is placed at its anchor point in the parent (a fraction of the
// parent's size) plus Position. Along an axis where AnchorMin and AnchorMax
// differ the element stretches between the two anchor points and Size adds to
// that span (a negative Size leaves margins). The defaults (anchor and pivot
// at the lower left) make Position the distance between the two lower-left
// corners.
class RectElement : public Component {
public:
    RectElement() = default;
    RectElement(Vector2 position, Vector2 size) : Position(position), Size(size) {}

    // Interface pixels from the anchor point to the pivot.
    Vector2 Position{0.0f};
    // Width and height in interface pixels (added to the anchors' span along a
    // stretched axis); a negative extent makes the element empty.
    Vector2 Size{100.0f, 100.0f};
    Vector2 AnchorMin{0.0f};
    Vector2 AnchorMax{0.0f};
    Vector2 Pivot{0.0f};
    // Covers the parent element (or the whole screen) exactly, whatever
    // Position and Size say: overlays and full-screen panels.
    bool StretchToParent = false;
    // Whether hit tests can find this element at all; children are unaffected.
    bool RaycastTarget = true;

    // Anchors the element at one point of its parent with its own pivot at
    // the same point of itself: Anchor::UPPER_RIGHT keeps it in the parent's
    // upper-right corner, Position then reaching inwards with negative values.
    void SetAnchor(Vector2 anchorAndPivot) { AnchorMin = AnchorMax = Pivot = anchorAndPivot; }
    // Stretches the element across its parent's width, inset by `margin`
    // interface pixels on each side; its vertical placement stays as it is.
    void StretchWidth(float margin) {
        AnchorMin.x = 0.0f;
        AnchorMax.x = 1.0f;
        Pivot.x = 0.0f;
        Position.x = margin;
        Size.x = -2.0f * margin;
    }

    // Asked about every hit on this element with the screen point; a hit
    // counts only when it returns true. An empty filter accepts every hit.
    void SetHitFilter(std::function<bool(Vector2)> filter) { _hitFilter = std::move(filter); }
    const std::function<bool(Vector2)>& HitFilter() const { return _hitFilter; }
    bool AcceptsHit(Vector2 point) const { return !_hitFilter || _hitFilter(point); }

    // The element's rectangle in screen pixels given its parent's (the
    // screen's for a root) and the screen pixels per interface pixel.
    ScreenRect RectWithin(const ScreenRect& parent, float uiScale) const;
    // The element's rectangle on the screen, through the chain of ancestors
    // that carry a RectElement (enabled or not: layout ignores the switch).
    ScreenRect WorldRect() const;
    // Moves the element (changing Position only) so that its rectangle's
    // lower-left corner lands on `screenPoint`: for elements that follow
    // something on the screen.
    void PlaceMinAt(Vector2 screenPoint);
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
