#include "session/modal_manager.hpp"

#include <utility>

namespace vellumbra {

void ModalManager::OnCreate() {
    Shared& shared = GetDevice().State<Shared>();
    if (!shared.Instance) {
        shared.Instance = engine::Handle<ModalManager>(this);
    } else {
        // The duplicate still finishes its creation step; every action it adds
        // is tied to it and so is skipped once it is gone.
        Remove();
    }

    if (_mainAction) {
        _mainActionText =
            _mainAction->Object().GetComponentInChildren<engine::Label>(engine::Inactive::Include);
    }
    if (_defaultAction) {
        _defaultActionText = _defaultAction->Object().GetComponentInChildren<engine::Label>(
            engine::Inactive::Include);
    }
    if (_defaultActionText) {
        _defaultActionText->Text = CLOSE_LABEL;
    }
    if (_mainActionText) {
        _mainActionText->Text = DEFAULT_MAIN_LABEL;
    }

    if (_defaultAction) {
        _defaultAction->AddClickAction([this] { Close(); }, this);
    }
    if (_mainAction) {
        _mainAction->Object().SetActive(false);
    }

    if (!_modal) {
        GetDevice().GetLog().Warning("ModalManager on \"{}\" has no dialog panel", Object().Name());
        return;
    }
    _uiFader = _modal->GetComponent<UIFader>();
    _canvasGroup = _modal->GetComponent<engine::OpacityGroup>();
    if (_canvasGroup) {
        _canvasGroup->Opacity = 0.0f;
        _canvasGroup->Interactable = false;
        _canvasGroup->BlocksInput = false;
    }
}

void ModalManager::OnDestroy() {
    // This component already reads as gone through every handle, so Instance
    // is empty exactly when it was this one; a later scene's dialog, already
    // registered, is left alone.
    Shared& shared = GetDevice().State<Shared>();
    if (!shared.Instance) {
        shared.Instance.Reset();
    }
}

void ModalManager::TriggerModal(const std::string& message) {
    SetMessage(message);
    Open();
}

void ModalManager::TriggerModal(const std::string& type, const std::string& message) {
    SetIcon(type);
    SetMessage(message);
    Open();
}

void ModalManager::TriggerModal(const std::string& type, const std::string& message,
                                const std::string& mainAction, std::function<void()> passedFunction,
                                engine::Component* owner) {
    if (_mainAction) {
        _mainAction->Object().SetActive(true);
    }
    SetIcon(type);
    SetMessage(message);
    if (_mainActionText) {
        _mainActionText->Text = mainAction;
    }
    if (_mainAction) {
        // An earlier dialog's action would otherwise run too: leave, close,
        // leave again and "YES" would leave twice.
        _mainAction->RemoveRunTimeClickActions();
        if (passedFunction) {
            _mainAction->AddClickAction(std::move(passedFunction), owner);
        }
    }
    Open();
}

const std::shared_ptr<const engine::Image>& ModalManager::IconFor(const std::string& type) const {
    if (type == "info") {
        return _infoSprite;
    }
    if (type == "help") {
        return _helpSprite;
    }
    if (type == "error") {
        return _errorSprite;
    }
    return _alertSprite;
}

void ModalManager::SetIcon(const std::string& type) {
    if (_icon) {
        _icon->Picture = IconFor(type);
    }
}

void ModalManager::SetMessage(const std::string& message) {
    if (_message) {
        _message->Text = message;
    }
}

void ModalManager::Open() {
    if (!_modal) {
        return;
    }
    _modal->SetActive(true);
    if (_uiFader) {
        _uiFader->FadeIn();
    }
}

void ModalManager::Close() {
    if (_uiFader) {
        _uiFader->FadeOut();
    }
    if (_mainAction) {
        _mainAction->Object().SetActive(false);
    }
}

}  // namespace vellumbra
