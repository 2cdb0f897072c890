#pragma once

#include <cstddef>
#include <functional>

#include "vellumbra/engine/event.hpp"
#include "vellumbra/engine/math.hpp"
#include "vellumbra/engine/ui/ui_control.hpp"

namespace vellumbra::engine {

// A button. Its click actions come in two sets: those the scene binds when it
// is built, and those code adds at run time; removing the run-time actions
// leaves the scene's. A click runs the scene's actions first, then the
// run-time ones, each set in the order added, immediately.
class Button : public UiControl {
public:
    using Action = std::function<void()>;

    // RGBA, 0 to 1. The app tints the button's picture with CurrentColor().
    Vector4 NormalColor{1.0f, 1.0f, 1.0f, 1.0f};
    Vector4 DisabledColor{0.78f, 0.78f, 0.78f, 0.5f};
    // NormalColor while interactable in the hierarchy, otherwise DisabledColor.
    Vector4 CurrentColor() const;

    // A scene action: part of the button as the scene built it, never removed
    // by RemoveRunTimeClickActions. With an `owner`, the action is skipped once
    // that component is gone.
    void BindClickAction(Action action, Component* owner = nullptr);
    // A run-time action; the id removes it again.
    SubscriptionId AddClickAction(Action action, Component* owner = nullptr);
    void RemoveClickAction(SubscriptionId id);
    // Drops every run-time action; the scene's stay.
    void RemoveRunTimeClickActions();
    std::size_t SceneClickActionCount() const { return _sceneActions.HandlerCount(); }
    std::size_t RunTimeClickActionCount() const { return _runTimeActions.HandlerCount(); }

    // A click from code, as a user's would be: runs the actions only while the
    // button is interactable in the hierarchy, and says whether it did.
    // An action may add or remove actions or destroy the button: each set runs
    // as it was when its turn came.
    bool Click();

    void HandleClick() override;

private:
    void RunClickActions();

    Event<> _sceneActions;
    Event<> _runTimeActions;
};

}  // namespace vellumbra::engine
