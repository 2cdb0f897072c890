#pragma once

#include <functional>
#include <string>

#include "platform/engine.hpp"
#include "scenes/scenes.hpp"

namespace vellumbra::scenes {

// The lobby scene's controls, found by the scene's own object names: what a
// scripted user (the demo, the headless driver, tests) reads and presses.
// Each call looks the object up again, so it is safe across scene loads.
class LobbyControls {
public:
    explicit LobbyControls(engine::Device& device) : _device(device) {}

    engine::Button* StartButton() const { return Find<engine::Button>("Canvas/Screens/Start Screen/Start Button"); }
    std::string StartLabel() const { return LabelUnder("Canvas/Screens/Start Screen/Start Button"); }
    engine::Button* CreateJoinButton() const {
        return Find<engine::Button>("Canvas/Screens/Entry Screen/Create Join Button");
    }
    std::string CreateJoinLabel() const { return LabelUnder("Canvas/Screens/Entry Screen/Create Join Button"); }
    std::string Instruction() const {
        auto* label = Find<engine::Label>("Canvas/Screens/Entry Screen/Instruction");
        return label != nullptr ? label->Text : std::string();
    }
    engine::TextInput* NameInput() const { return Find<engine::TextInput>("Canvas/Screens/Entry Screen/Name Input"); }
    engine::TextInput* RoomInput() const { return Find<engine::TextInput>("Canvas/Screens/Entry Screen/Room Input"); }
    bool IsEntryShown() const {
        engine::SceneObject* entry = Object("Canvas/Screens/Entry Screen");
        return entry != nullptr && entry->ActiveInHierarchy();
    }
    bool IsInRoomScene() const { return _device.Scenes().ActiveSceneIndex() == ROOM_SCENE; }
    bool IsStartReady() const {
        engine::Button* start = StartButton();
        return start != nullptr && start->IsInteractable() && StartLabel() == "START";
    }

    // Steps the device's frames (and whatever else the caller runs with them)
    // until `condition` holds or `maxSeconds` of frames have passed; says
    // whether it holds.
    using FrameRunner = std::function<bool(const std::function<bool()>& condition, double maxSeconds)>;

    // What a user does first: waits until START is offered, presses it at
    // once, and waits until the entry form has faded in.
    bool PressStart(const FrameRunner& run) const;
    // Types the names (an empty name keeps the field as it is), waits for the
    // room check's answer (a room-list notification meanwhile starts the
    // 1.5 s check again) and returns the create/join button's label.
    std::string AskForRoom(const FrameRunner& run, const std::string& name, const std::string& room) const;

private:
    engine::SceneObject* Object(const std::string& path) const {
        return _device.GetWorld().FindObject(path);
    }
    template <class T>
    T* Find(const std::string& path) const {
        engine::SceneObject* object = Object(path);
        return object != nullptr ? object->GetComponent<T>().Get() : nullptr;
    }
    std::string LabelUnder(const std::string& path) const {
        engine::SceneObject* object = Object(path);
        if (object == nullptr) {
            return {};
        }
        auto label = object->GetComponentInChildren<engine::Label>();
        return label ? label->Text : std::string();
    }

    engine::Device& _device;
};

}  // namespace vellumbra::scenes
