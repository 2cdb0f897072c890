#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/engine.hpp"

namespace vellumbra {

// The onboarding screen of the room scene: a status line saying whether the
// device shows AR, a slide show of pictures with captions, then a fade that
// hides the screen for the rest of the visit. While its object is active the
// room is not placed on a surface. Needs a UIFader on its own object, on the
// main panel and on the image panel; all fields are scene settings.
class InstructionsManager : public engine::Component {
public:
    static constexpr const char* STATUS_SUPPORTED = "AR STATUS: SUPPORTED";
    static constexpr const char* STATUS_NOT_SUPPORTED = "AR STATUS: NOT SUPPORTED";
    static constexpr const char* STATUS_PC = "AR STATUS: PC MODE";
    // Seconds, scaled game time: the pause after a slide's fade-out begins,
    // and how long the screen takes to go after the last slide or a skip.
    static constexpr double SLIDE_PAUSE_SECONDS = 0.6;
    static constexpr double CLOSE_SECONDS = 1.0;
    static constexpr double SKIP_CLOSE_SECONDS = 0.7;

    // Slides to show; more than either list holds shows only as many as both
    // hold (and is logged).
    int _numberOfInstructions = 0;
    // Seconds each slide stays fully shown, scaled game time.
    float _timeToWait = 3.0f;
    // Slide i shows picture i with caption i.
    std::vector<std::shared_ptr<const engine::Image>> _instructionImages;
    std::vector<std::string> _instructionText;
    engine::Handle<engine::SceneObject> _mainPanel;
    // Carries a UIFader and an opacity group; holds the picture and caption.
    engine::Handle<engine::SceneObject> _imagePanel;
    engine::Handle<engine::ImageElement> _imageHolder;
    engine::Handle<engine::Label> _textHolder;
    engine::Handle<engine::Label> _arStatusText;

    // The skip control's action: ends the slide show where it stands, fades
    // the screen out and hides it 0.7 s later. Does nothing once the screen is
    // hidden.
    void FadeOutInstructions();

protected:
    void OnStart() override;

private:
    engine::Routine RunInstructions();
    engine::Routine CloseInstructions();
    // Fades the main panel and this object out (their faders' default fade).
    void FadeOutScreen();
    void HideScreen();

    engine::RoutineHandle _slideShow;
};

}  // namespace vellumbra
