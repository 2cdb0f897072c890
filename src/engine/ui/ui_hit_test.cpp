#include "vellumbra/engine/ui/ui_hit_test.hpp"

#include <algorithm>

#include "vellumbra/engine/device.hpp"
#include "vellumbra/engine/render/screen.hpp"
#include "vellumbra/engine/scene_object.hpp"
#include "vellumbra/engine/ui/opacity_group.hpp"
#include "vellumbra/engine/ui/ui_control.hpp"
#include "vellumbra/engine/ui/ui_graphic.hpp"
#include "vellumbra/engine/world.hpp"

namespace vellumbra::engine {
namespace {

template <class T>
bool HasEnabled(const SceneObject& object) {
    Handle<T> first = object.GetComponent<T>();
    if (!first) {
        return false;
    }
    if (first->IsEnabled()) {
        return true;
    }
    for (const Handle<T>& other : object.GetComponents<T>()) {
        if (other->IsEnabled()) {
            return true;
        }
    }
    return false;
}

// Whether every enabled group on the object lets its subtree block input.
bool GroupsBlockInput(const SceneObject& object) {
    for (const Handle<OpacityGroup>& group : object.GetComponents<OpacityGroup>()) {
        if (group->IsEnabled() && !group->BlocksInput) {
            return false;
        }
    }
    return true;
}

struct HitWalk {
    Vector2 Point;
    float UiScale = 1.0f;
    std::vector<Handle<RectElement>> Hits;  // drawing order

    void Visit(SceneObject& object, const ScreenRect& parentRect) {
        if (object.IsDestroyed() || !object.ActiveInHierarchy()) {
            return;
        }
        Handle<RectElement> element = object.GetComponent<RectElement>();
        const ScreenRect rect = element ? element->RectWithin(parentRect, UiScale) : parentRect;
        const bool underPoint =
            element && element->IsEnabled() && element->RaycastTarget && rect.Contains(Point);
        // Most elements are leaves away from the point: skip their group lookup.
        if (!underPoint && object.ChildCount() == 0) {
            return;
        }
        // A group that passes input passes it for its whole subtree.
        if (!GroupsBlockInput(object)) {
            return;
        }
        if (underPoint && (HasEnabled<UiGraphic>(object) || HasEnabled<UiControl>(object)) &&
            element->AcceptsHit(Point)) {
            Hits.push_back(element);
        }
        // By index, re-reading the count: a hit filter may destroy objects.
        for (std::size_t i = 0; i < object.ChildCount(); ++i) {
            if (SceneObject* child = object.Child(i)) {
                Visit(*child, rect);
            }
        }
    }
};

}  // namespace

std::vector<Handle<RectElement>> UiHitTest(Device& device, Vector2 point) {
    HitWalk walk{point, device.Service<Screen>().UiScale(), {}};
    const ScreenRect screen = ScreenBounds(device);
    // A copy: a hit filter may create or destroy objects.
    std::vector<SceneObject*> roots = device.GetWorld().Roots();
    std::vector<Handle<SceneObject>> rootHandles(roots.begin(), roots.end());
    for (const Handle<SceneObject>& root : rootHandles) {
        if (SceneObject* object = root.Get()) {
            walk.Visit(*object, screen);
        }
    }
    std::reverse(walk.Hits.begin(), walk.Hits.end());
    return walk.Hits;
}

}  // namespace vellumbra::engine
