#pragma once

#include "platform/engine.hpp"

namespace vellumbra {

// On the camera rig, whose first child carries the camera: puts the rig where
// the view mode wants it. In screen and PC modes the rig stands at
// _screenStartPosition with the camera reset on it, looking along +Z at the
// room; in AR mode the rig stands at the world origin and the AR camera pose
// moves the camera.
class CameraOffsetHandler : public engine::Component {
public:
    // Metres: 1.5 m up and 2 m behind the room's centre.
    static constexpr engine::Vector3 SCREEN_START_POSITION{0.0f, 1.5f, -2.0f};

    // Set when the component is created and again when it starts.
    engine::Vector3 _screenStartPosition = SCREEN_START_POSITION;

    // Subscribed to ARModeChanged.
    void DetermineOffset();

protected:
    void OnCreate() override;
    void OnStart() override;
    void OnDestroy() override;
};

}  // namespace vellumbra
