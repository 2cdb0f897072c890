#include "vellumbra/engine/ui/ui_hit_test.hpp"

#include <algorithm>

#include "vellumbra/engine/device.hpp"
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

struct HitWalk {
    Vector2 Point;
    std::vector<Handle<RectElement>> Hits;  // drawing order

    void Visit(SceneObject& object, const ScreenRect& parentRect, GroupEffect group) {
        if (object.IsDestroyed() || !object.ActiveInHierarchy()) {
            return;
        }
        for (const Handle<OpacityGroup>& each : object.GetComponents<OpacityGroup>()) {
            if (each->IsEnabled()) {
                group = group.Then(*each);
            }
        }
        // Groups only ever switch input blocking off further down.
        if (!group.BlocksInput) {
            return;
        }
        ScreenRect rect = parentRect;
        if (Handle<RectElement> element = object.GetComponent<RectElement>()) {
            rect = element->RectWithin(parentRect);
            if (element->IsEnabled() && element->RaycastTarget &&
                rect.Contains(Point) && (HasEnabled<UiGraphic>(object) || HasEnabled<UiControl>(object)) &&
                element->AcceptsHit(Point)) {
                Hits.push_back(element);
            }
        }
        // By index, re-reading the count: a hit filter may destroy objects.
        for (std::size_t i = 0; i < object.ChildCount(); ++i) {
            if (SceneObject* child = object.Child(i)) {
                Visit(*child, rect, group);
            }
        }
    }
};

}  // namespace

std::vector<Handle<RectElement>> UiHitTest(Device& device, Vector2 point) {
    HitWalk walk{point, {}};
    const ScreenRect screen{Vector2(0.0f), device.State<UiScreen>().Size};
    // A copy: a hit filter may create or destroy objects.
    std::vector<SceneObject*> roots = device.GetWorld().Roots();
    std::vector<Handle<SceneObject>> rootHandles(roots.begin(), roots.end());
    for (const Handle<SceneObject>& root : rootHandles) {
        if (SceneObject* object = root.Get()) {
            walk.Visit(*object, screen, GroupEffect{});
        }
    }
    std::reverse(walk.Hits.begin(), walk.Hits.end());
    return walk.Hits;
}

}  // namespace vellumbra::engine
