#include "vellumbra/engine/ui/button.hpp"

namespace vellumbra::engine {

Vector4 Button::CurrentColor() const {
    return IsInteractableInHierarchy() ? NormalColor : DisabledColor;
}

void Button::BindClickAction(Action action, Component* owner) {
    _sceneActions.Subscribe(std::move(action), owner);
}

SubscriptionId Button::AddClickAction(Action action, Component* owner) {
    return _runTimeActions.Subscribe(std::move(action), owner);
}

void Button::RemoveClickAction(SubscriptionId id) {
    _runTimeActions.Unsubscribe(id);
}

void Button::RemoveRunTimeClickActions() {
    _runTimeActions.Clear();
}

bool Button::Click() {
    if (!IsInteractableInHierarchy()) {
        return false;
    }
    RunClickActions();
    return true;
}

void Button::HandleClick() {
    RunClickActions();
}

void Button::RunClickActions() {
    // An action that destroys the button does not stop the others: the
    // component's memory lives until the end of the frame.
    _sceneActions.Raise();
    _runTimeActions.Raise();
}

}  // namespace vellumbra::engine
