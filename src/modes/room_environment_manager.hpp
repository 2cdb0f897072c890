#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine.hpp"

namespace vellumbra {

// The room's activity modes as this device shows them. Each child of the mode
// parent is one mode (its sibling index is the mode's index) and gets a button
// in the button container; a button switches its mode on or off on this device
// only, nothing is sent to other peers. Mode 0 is independent of the others;
// modes 1 and above are mutually exclusive. The first manager created claims
// Instance(); a later one removes itself and does nothing more.
class RoomEnvironmentManager : public engine::Component {
public:
    // Where the device keeps the room scene's manager and its mode-change event.
    struct Shared {
        engine::Handle<RoomEnvironmentManager> Instance;
        // Raised, immediately, after every change of the mode state (once by
        // the first-frame reset, then once per button press); subscribers read
        // the new state from the manager. Cleared when the manager goes.
        engine::Event<> RoomModeUpdate;
    };
    static engine::Handle<RoomEnvironmentManager> Instance(engine::Device& device) {
        return device.State<Shared>().Instance;
    }
    // Subscribers add themselves when created and remove themselves when
    // destroyed; the registered manager's destruction drops them all.
    static engine::Event<>& RoomModeUpdate(engine::Device& device) {
        return device.State<Shared>().RoomModeUpdate;
    }

    // Suffix of a mode button's name, after the mode object's name.
    static constexpr const char* BUTTON_SUFFIX = "_button";

    // Scene settings. The button container holds only the buttons this manager
    // makes. The template builds a button under the parent it is given: a
    // Button with an ImageElement (whose colour shows the mode's state) on its
    // root or below, and a Label below.
    engine::Handle<engine::SceneObject> _modeObjectsParent;
    engine::Handle<engine::SceneObject> _uiOptionsParent;
    engine::TemplateBuilder _modeButtonTemplate;
    // RGBA, 0 to 1: the button colour of a mode that is off, and of one that is on.
    engine::Vector4 _baseColor{1.0f, 1.0f, 1.0f, 1.0f};
    engine::Vector4 _selectedColor{0.0f, 1.0f, 0.0f, 1.0f};

    // Per mode index, filled when the manager starts: whether the mode is on,
    // its tag, and its pickable flag. Read them; change them only through
    // ToggleModeObjects.
    std::vector<bool> ModeStatus;
    std::vector<std::string> ModeName;
    std::vector<bool> ModePickStatus;

    // The action of mode button `index`: switches that mode on or off; a mode
    // of index 1 or above switched on switches the other modes of index 1 and
    // above off. Raises RoomModeUpdate. An index with no mode is logged and
    // ignored.
    void ToggleModeObjects(int index);
    // Whether the first mode, from index 0 on, whose tag is `modeName` is on;
    // false when no mode carries that tag.
    bool CheckMode(std::string_view modeName) const;
    // Whether a mode of index 1 or above is on and pickable.
    bool CheckIsPickable() const;
    // Modes 1 and above as "tag: True, tag: False, " (the last ", " kept); empty
    // with no mode parent or no mode beyond mode 0.
    std::string CurrentStatus() const;
    // The object of the first mode of index 1 or above whose tag is
    // `modeName`; empty when there is none (mode 0 is never returned).
    engine::Handle<engine::SceneObject> GetModeObject(std::string_view modeName) const;

protected:
    void OnCreate() override;
    void OnStart() override;
    void OnUpdate() override;
    void OnDestroy() override;

private:
    // Switches every mode off, mode 0 included, and raises RoomModeUpdate.
    void DeactivateAllModes();
    void BuildModeButton(std::size_t index, engine::SceneObject& modeObject);
    void ColorButton(std::size_t index, const engine::Vector4& color) const;
    // Modes that the loops may visit: the mode parent's current child count,
    // never beyond the modes known when the manager started.
    std::size_t ModeCount() const;

    bool _hasStarted = false;
    bool _isInstance = false;
};

}  // namespace vellumbra
