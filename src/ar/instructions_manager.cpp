/*
 * Runs the onboarding screen as timed routines. OnStart prepares the panels and status line and
 * starts the slide show, which fills in a picture and caption, fades them in and out, and finally
 * closes the screen. A skip stops that routine and starts a shorter closing one. Both endings
 * share the same fade and hide steps, with a wait between them so that the fade can be seen.
 */
#include "ar/instructions_manager.hpp"

#include <algorithm>
#include <cstddef>

#include "ar/ar_check_manager.hpp"
#include "ui/ui_fader.hpp"

namespace vellumbra {
namespace {

const char* StatusLine(ARCheckManager::ARState state) {
    switch (state) {
        case ARCheckManager::ARState::supported:
            return InstructionsManager::STATUS_SUPPORTED;
        case ARCheckManager::ARState::pc:
            return InstructionsManager::STATUS_PC;
        // Any state besides supported and pc, install included, reads as not supported.
        default:
            return InstructionsManager::STATUS_NOT_SUPPORTED;
    }
}

void FadeOutPanel(const engine::SceneObject* panel) {
    if (panel == nullptr) {
        return;
    }
    if (auto fader = panel->GetComponent<UIFader>()) {
        fader->FadeOut();
    }
}

}  // namespace

void InstructionsManager::OnStart() {
    if (_mainPanel) {
        _mainPanel->SetActive(true);
    }
    if (_imagePanel) {
        // Starts transparent so that the panel does not show before the first slide's FadeIn.
        if (auto group = _imagePanel->GetComponent<engine::OpacityGroup>()) {
            group->Opacity = 0.0f;
        }
    }
    if (_arStatusText) {
        _arStatusText->Text = StatusLine(ARCheckManager::ARStatus(GetDevice()));
    }
    _slideShow = StartRoutine(RunInstructions());
}

engine::Routine InstructionsManager::RunInstructions() {
    const std::size_t available = std::min(_instructionImages.size(), _instructionText.size());
    // A negative setting becomes 0 before the cast, which would otherwise make it a huge count;
    // zero slides lead straight to the closing fade. With 5 set, 4 pictures and 3 captions, 3
    // slides show.
    std::size_t count = static_cast<std::size_t>(std::max(_numberOfInstructions, 0));
    if (count > available) {
        GetDevice().GetLog().Warning(
            "InstructionsManager on \"{}\" is set to {} slides but has {} pictures and {} "
            "captions; it shows {}",
            Object().Name(), _numberOfInstructions, _instructionImages.size(),
            _instructionText.size(), available);
        count = available;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (_imageHolder) {
            _imageHolder->Picture = _instructionImages[i];
        }
        if (_textHolder) {
            _textHolder->Text = _instructionText[i];
        }
        engine::Handle<UIFader> imageFader;
        if (_imagePanel) {
            _imagePanel->SetActive(true);
            imageFader = _imagePanel->GetComponent<UIFader>();
        }
        if (imageFader) {
            imageFader->FadeIn();
        }
        // The wait begins together with the fade-in, so at 3 s a slide takes 3.6 s including the
        // pause.
        co_await engine::WaitSeconds{_timeToWait};
        if (imageFader) {
            imageFader->FadeOut();
        }
        co_await engine::WaitSeconds{SLIDE_PAUSE_SECONDS};
    }
    FadeOutScreen();
    co_await engine::WaitSeconds{CLOSE_SECONDS};
    HideScreen();
}

void InstructionsManager::FadeOutInstructions() {
    // HideScreen leaves the object inactive, so a later press ends here.
    if (!IsActiveAndEnabled()) {
        return;
    }
    // Stopped here rather than left to the hiding: a slide due within the
    // closing time must not appear on a screen the user has skipped.
    StopRoutine(_slideShow);
    StartRoutine(CloseInstructions());
}

engine::Routine InstructionsManager::CloseInstructions() {
    FadeOutScreen();
    co_await engine::WaitSeconds{SKIP_CLOSE_SECONDS};
    HideScreen();
}

void InstructionsManager::FadeOutScreen() {
    FadeOutPanel(_mainPanel.Get());
    FadeOutPanel(&Object());
}

void InstructionsManager::HideScreen() {
    if (_mainPanel) {
        _mainPanel->SetActive(false);
    }
    Object().SetActive(false);
}

}  // namespace vellumbra
