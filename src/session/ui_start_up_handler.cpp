/*
 * Chooses by position which child screens of a container are active when it is created.
 */
#include "session/ui_start_up_handler.hpp"

namespace vellumbra {

void UIStartUpHandler::ResetScreens() {
    engine::SceneObject& container = Object();
    for (std::size_t i = 1; i < container.ChildCount(); ++i) {
        container.Child(i)->SetActive(false);
    }
}

void UIStartUpHandler::OnCreate() {
    engine::SceneObject& container = Object();
    if (!_onlyLoadingScreen) {
        // The reset comes first because it also hides the last child, which is activated below.
        ResetScreens();
        if (container.ChildCount() > 1) {
            _startScreen = container.Child(1)->Self();
            _startScreen->SetActive(true);
        }
    }
    if (container.ChildCount() > 0) {
        // With two children, this is the start screen as well.
        _connectingScreen = container.Child(container.ChildCount() - 1)->Self();
        _connectingScreen->SetActive(true);
    }
}

}  // namespace vellumbra
