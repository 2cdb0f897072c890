#pragma once

#include "platform/engine.hpp"

namespace vellumbra {

// The selection kit: a ray provider makes a ray every frame, a selector picks
// the object (if any) that ray selects, and a selection response shows the
// selection and undoes it. Each part is a component; put one of each on the
// object that carries the SelectionManager.

// Makes this frame's ray: a world-space origin and a unit direction. A part
// that cannot make one (no camera) gives a zero direction, which selects
// nothing.
class IRayProvider : public engine::Component {
public:
    virtual engine::Ray CreateRay() = 0;
};

// Evaluates a ray and remembers what it selects until the next check.
class ISelector : public engine::Component {
public:
    virtual void Check(const engine::Ray& ray) = 0;
    // The remembered selection; empty when the last check selected nothing.
    virtual engine::Handle<engine::SceneObject> GetSelection() const = 0;
};

// Changes the look of a selected object, and undoes the change.
class ISelectionResponse : public engine::Component {
public:
    virtual void OnSelect(engine::SceneObject& selection) = 0;
    virtual void OnDeselect(engine::SceneObject& selection) = 0;
};

// Drives the three parts on its own object every frame, from the first frame
// on: it deselects last frame's selection, checks a new ray, and selects what
// the check found. A selection that lasts is deselected and selected again in
// every frame, so its look stays steady. Parts are taken when the component
// is created; a missing one is logged once and the manager does nothing.
class SelectionManager : public engine::Component {
public:
    engine::Handle<IRayProvider> _rayProvider;
    engine::Handle<ISelector> _selector;
    engine::Handle<ISelectionResponse> _selectionResponse;

    // Last frame's selection; empty when there is none.
    engine::Handle<engine::SceneObject> CurrentSelection() const { return _currentSelection; }

protected:
    void OnCreate() override;
    void OnUpdate() override;

private:
    engine::Handle<engine::SceneObject> _currentSelection;
};

}  // namespace vellumbra
