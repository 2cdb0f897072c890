#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/engine.hpp"
#include "ui/ui_fader.hpp"

namespace vellumbra {

// The one dialog box of a scene: an icon, a message, a "CLOSE" button that
// is always there and an optional main-action button running a caller's
// action. The first ModalManager created claims Instance(); a later one
// removes itself (its creation step still runs). The dialog has no queue: a
// new dialog replaces the one shown and fades in again from transparent.
class ModalManager : public engine::Component {
public:
    static constexpr const char* CLOSE_LABEL = "CLOSE";
    static constexpr const char* DEFAULT_MAIN_LABEL = "OKAY";

    // Where the device keeps the current scene's dialog.
    struct Shared {
        engine::Handle<ModalManager> Instance;
    };
    // The dialog of the device's current scene; empty when there is none, and
    // callers with an optional dialog test for that.
    static engine::Handle<ModalManager> Instance(engine::Device& device) {
        return device.State<Shared>().Instance;
    }

    // Scene settings. `_modal` carries a UIFader and an opacity group; each
    // button carries a label on its object or below it.
    engine::Handle<engine::SceneObject> _modal;
    engine::Handle<engine::ImageElement> _icon;
    engine::Handle<engine::Label> _message;
    engine::Handle<engine::Button> _mainAction;
    engine::Handle<engine::Button> _defaultAction;
    std::shared_ptr<const engine::Image> _helpSprite;
    std::shared_ptr<const engine::Image> _infoSprite;
    std::shared_ptr<const engine::Image> _alertSprite;
    std::shared_ptr<const engine::Image> _errorSprite;

    // Sets the message and opens the dialog; icon and main button stay as
    // they were (the main button shows only while a full dialog is open).
    void TriggerModal(const std::string& message);
    // Sets the icon for `type` ("info", "help", "alert", "error"; anything else
    // shows the alert icon) and the message, and opens the dialog.
    void TriggerModal(const std::string& type, const std::string& message);
    // The full dialog: shows the main button labelled `mainAction` whose click
    // runs `passedFunction` (and no action of an earlier dialog), sets the icon
    // and the message, and opens the dialog. The main button's click does not
    // close the dialog. With an `owner`, the action is skipped once that
    // component is gone.
    void TriggerModal(const std::string& type, const std::string& message,
                      const std::string& mainAction, std::function<void()> passedFunction,
                      engine::Component* owner = nullptr);

    // The icon the dialog shows for `type`.
    const std::shared_ptr<const engine::Image>& IconFor(const std::string& type) const;

protected:
    void OnCreate() override;
    void OnDestroy() override;

private:
    void Open();
    void Close();
    void SetIcon(const std::string& type);
    void SetMessage(const std::string& message);

    engine::Handle<engine::Label> _mainActionText;
    engine::Handle<engine::Label> _defaultActionText;
    engine::Handle<engine::OpacityGroup> _canvasGroup;
    engine::Handle<UIFader> _uiFader;
};

}  // namespace vellumbra
