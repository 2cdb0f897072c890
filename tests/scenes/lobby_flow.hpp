/*
 * Looks up lobby objects by their path in the scene and hands out their components or text. Each
 * getter goes through Object() anew and only the device reference is kept, so a LobbyUser stays
 * usable when the scene is loaded again, while a pointer it returned belongs to the world it was
 * found in. A path that finds nothing gives a null pointer, an empty string or false.
 */
#pragma once

#include <string>

#include "platform/engine.hpp"
#include "platform/room.hpp"

namespace vellumbra::testing {

// What a user sees and touches in the lobby scene, found by the scene's own
// object names.
class LobbyUser {
public:
    explicit LobbyUser(engine::Device& device) : _device(device) {}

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
    bool IsInRoomScene() const { return _device.Scenes().ActiveSceneIndex() == 1; }
    // The label is checked along with the button's state, so a button that takes presses under
    // some other text does not count as ready.
    bool IsStartReady() const {
        engine::Button* start = StartButton();
        return start != nullptr && start->IsInteractable() && StartLabel() == "START";
    }

private:
    engine::SceneObject* Object(const std::string& path) const {
        return _device.GetWorld().FindObject(path);
    }
    template <class T>
    T* Find(const std::string& path) const {
        engine::SceneObject* object = Object(path);
        return object != nullptr ? object->GetComponent<T>().Get() : nullptr;
    }
    // The text comes from a label found in the object's children, so the path names the button and
    // not its label.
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

}  // namespace vellumbra::testing
