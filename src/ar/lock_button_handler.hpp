#pragma once

#include "platform/engine.hpp"

namespace vellumbra {

// The room menu's lock button and its on-screen twin: a press unlocks the
// placed room so that it can be moved ("MOVE ROOM") and the next locks it
// again ("PLACE ROOM"). The label always names what the next press does; the
// on-screen button shows while the room is unlocked in AR mode. The menu's
// button takes presses only in AR mode.
class LockButtonHandler : public engine::Component {
public:
    static constexpr const char* MOVE_ROOM_LABEL = "MOVE ROOM";
    static constexpr const char* PLACE_ROOM_LABEL = "PLACE ROOM";

    struct Shared {
        // Raised, immediately, by every press of either button, after the
        // label changed; the environment manager inverts the lock.
        engine::Event<> ToggleLock;
    };
    static engine::Event<>& ToggleLock(engine::Device& device) {
        return device.State<Shared>().ToggleLock;
    }

    // Scene settings. The button on _lockButtonHolder is looked up when the
    // component is created.
    engine::Handle<engine::SceneObject> _lockButtonHolder;
    engine::Handle<engine::Label> _lockText;
    engine::Handle<engine::SceneObject> _onScreenLockButton;

    // Subscribed to ARModeChanged: the menu's button is pressable only in AR
    // mode, the label names its next press (a change into AR mode relocks the
    // room), and the on-screen button hides until a press unlocks the room.
    void SetLockButton();
    // The click action of both buttons.
    void ToggleLockButton();

protected:
    void OnCreate() override;
    void OnStart() override;
    void OnDestroy() override;

private:
    engine::Handle<engine::Button> OnScreenButton() const;

    engine::Handle<engine::Button> _lockButton;
};

}  // namespace vellumbra
