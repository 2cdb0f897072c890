/*
 * Turns the children of one scene object into switchable modes and keeps their state in vectors
 * that run parallel to the children. Creation claims the device's shared slot, the start fills the
 * vectors and builds the buttons, and the first update switches everything off and raises the
 * change event. From then on a button press goes through ToggleModeObjects, which changes object,
 * vector and button colour together, then raises the event so that listeners can query the
 * manager. Child index, vector index and button index must stay equal, so neither the modes nor
 * the buttons may be reordered after the start.
 */
#include "modes/room_environment_manager.hpp"

#include <algorithm>
#include <utility>

#include "modes/room_mode_properties.hpp"

namespace vellumbra {

void RoomEnvironmentManager::OnCreate() {
    Shared& shared = GetDevice().State<Shared>();
    if (shared.Instance) {
        Remove();
        return;
    }
    shared.Instance = engine::Handle<RoomEnvironmentManager>(this);
    _isInstance = true;
}

void RoomEnvironmentManager::OnDestroy() {
    // A duplicate that removed itself must not take the registered manager's
    // subscribers or Instance with it.
    if (!_isInstance) {
        return;
    }
    Shared& shared = GetDevice().State<Shared>();
    shared.RoomModeUpdate.Clear();
    shared.Instance.Reset();
}

void RoomEnvironmentManager::OnStart() {
    _hasStarted = false;
    const std::size_t count = _modeObjectsParent ? _modeObjectsParent->ChildCount() : 0;
    // Sized before the parent check, so without a parent the vectors are empty and the queries
    // find no modes.
    ModeStatus.assign(count, false);
    ModeName.assign(count, std::string());
    ModePickStatus.assign(count, false);
    if (!_modeObjectsParent) {
        GetDevice().GetLog().Warning("RoomEnvironmentManager on \"{}\" has no mode parent",
                                     Object().Name());
        return;
    }
    if (!_uiOptionsParent || !_modeButtonTemplate) {
        GetDevice().GetLog().Warning(
            "RoomEnvironmentManager on \"{}\" has no button container or button template; the "
            "modes get no buttons",
            Object().Name());
    }
    // The child count is read again on each pass, so the index stays in range even if children
    // disappear while objects are activated and buttons built.
    for (std::size_t i = 0; i < count && i < _modeObjectsParent->ChildCount(); ++i) {
        engine::SceneObject& modeObject = *_modeObjectsParent->Child(i);
        // The object is on here while ModeStatus says off; the two agree again once the first
        // OnUpdate has run DeactivateAllModes.
        modeObject.SetActive(true);
        BuildModeButton(i, modeObject);
        ModeStatus[i] = false;
    }
}

void RoomEnvironmentManager::BuildModeButton(std::size_t index, engine::SceneObject& modeObject) {
    std::string buttonName = modeObject.Name() + BUTTON_SUFFIX;
    engine::Handle<RoomModeProperties> properties = modeObject.GetComponent<RoomModeProperties>();
    std::string label = properties ? properties->RoomTitle : buttonName;
    // Without properties the tag is the button's name, suffix included: an object "Quiz" answers
    // to CheckMode("Quiz_button"), not to CheckMode("Quiz").
    ModeName[index] = properties ? properties->RoomTag : buttonName;
    ModePickStatus[index] = properties && properties->Pickable;

    // The tag and pickable flag are stored by now, so a mode without a button can still be queried
    // and switched from code.
    if (!_uiOptionsParent || !_modeButtonTemplate) {
        return;
    }
    engine::Handle<engine::SceneObject> button;
    {
        // The button's own creation hooks see the whole template before they run.
        engine::BuildScope build(GetWorld());
        button = _modeButtonTemplate(GetWorld(), _uiOptionsParent.Get());
    }
    if (!button) {
        GetDevice().GetLog().Warning("The mode button template made nothing for mode {}", index);
        return;
    }
    // The name is moved only here, after the label and tag have taken their copies of it.
    button->SetName(std::move(buttonName));
    if (auto text = button->GetComponentInChildren<engine::Label>(engine::Inactive::Include)) {
        text->Text = std::move(label);
    }
    button->SetLocalScale(engine::Vector3(1.0f));
    if (auto image =
            button->GetComponentInChildren<engine::ImageElement>(engine::Inactive::Include)) {
        image->Color = _baseColor;
    }
    if (auto control = button->GetComponentInChildren<engine::Button>(engine::Inactive::Include)) {
        // One press must toggle once: a second toggle action left on the button would undo the
        // first.
        control->RemoveRunTimeClickActions();
        const int modeIndex = static_cast<int>(index);
        control->AddClickAction([this, modeIndex] { ToggleModeObjects(modeIndex); }, this);
    }
}

void RoomEnvironmentManager::OnUpdate() {
    if (_hasStarted) {
        return;
    }
    DeactivateAllModes();
    _hasStarted = true;
}

// Leaves the button colours alone, since BuildModeButton has already given each image the base
// colour. The event comes after the loop, so listeners find every mode off.
void RoomEnvironmentManager::DeactivateAllModes() {
    const std::size_t count = ModeCount();
    for (std::size_t i = 0; i < count; ++i) {
        _modeObjectsParent->Child(i)->SetActive(false);
        ModeStatus[i] = false;
    }
    GetDevice().State<Shared>().RoomModeUpdate.Raise();
}

std::size_t RoomEnvironmentManager::ModeCount() const {
    if (!_modeObjectsParent) {
        return 0;
    }
    // With five modes at the start, two children added later still give 5, and a parent reduced to
    // four children gives 4. Both the child lookup and the vectors therefore stay in range.
    return std::min(_modeObjectsParent->ChildCount(), ModeStatus.size());
}

// Takes the container's child at this index to be the mode's button. A missing container, child or
// image is passed over, so a mode without a button still switches.
void RoomEnvironmentManager::ColorButton(std::size_t index, const engine::Vector4& color) const {
    if (!_uiOptionsParent || index >= _uiOptionsParent->ChildCount()) {
        return;
    }
    if (auto image = _uiOptionsParent->Child(index)->GetComponentInChildren<engine::ImageElement>(
            engine::Inactive::Include)) {
        image->Color = color;
    }
}

void RoomEnvironmentManager::ToggleModeObjects(int index) {
    const std::size_t count = ModeCount();
    if (index < 0 || static_cast<std::size_t>(index) >= count) {
        GetDevice().GetLog().Warning("There is no room mode {} to switch; {} modes are known",
                                     index, count);
        return;
    }
    const auto chosen = static_cast<std::size_t>(index);
    engine::SceneObject& modeObject = *_modeObjectsParent->Child(chosen);
    // The object's own flag decides, so a mode object switched by other code
    // is toggled from what the user sees.
    const bool wasOn = modeObject.ActiveSelf();
    ModeStatus[chosen] = !wasOn;
    modeObject.SetActive(!wasOn);
    ColorButton(chosen, wasOn ? _baseColor : _selectedColor);

    // With modes 0 to 3 and both 0 and 1 on, pressing 3 switches 3 on and 1 off and leaves 0 on.
    // Pressing 3 again skips this block, so no mode from 1 up is on. Pressing 0 never reaches the
    // loop.
    if (!wasOn && chosen >= 1) {
        for (std::size_t j = 1; j < count; ++j) {
            if (j == chosen) {
                continue;
            }
            ModeStatus[j] = false;
            _modeObjectsParent->Child(j)->SetActive(false);
            ColorButton(j, _baseColor);
        }
    }
    // Raised once, after the exclusive loop, so a listener sees the finished state and not two
    // exclusive modes on at once.
    GetDevice().State<Shared>().RoomModeUpdate.Raise();
}

bool RoomEnvironmentManager::CheckMode(std::string_view modeName) const {
    const std::size_t count = ModeCount();
    for (std::size_t i = 0; i < count; ++i) {
        if (ModeName[i] == modeName) {
            return ModeStatus[i];
        }
    }
    return false;
}

bool RoomEnvironmentManager::CheckIsPickable() const {
    const std::size_t count = ModeCount();
    for (std::size_t i = 1; i < count; ++i) {
        if (ModeStatus[i] && ModePickStatus[i]) {
            return true;
        }
    }
    return false;
}

// With tags "lobby", "party" and "wordgames" and party on, the result is "party: True, wordgames:
// False, "; index 0 is left out.
std::string RoomEnvironmentManager::CurrentStatus() const {
    std::string status;
    const std::size_t count = ModeCount();
    for (std::size_t i = 1; i < count; ++i) {
        status += ModeName[i];
        status += ": ";
        status += ModeStatus[i] ? "True" : "False";
        status += ", ";
    }
    return status;
}

engine::Handle<engine::SceneObject> RoomEnvironmentManager::GetModeObject(
    std::string_view modeName) const {
    const std::size_t count = ModeCount();
    // Starts at 1 while CheckMode starts at 0, so a tag carried by mode 0 alone can be reported as
    // on there and still give an empty handle here.
    for (std::size_t i = 1; i < count; ++i) {
        if (ModeName[i] == modeName) {
            return _modeObjectsParent->Child(i)->Self();
        }
    }
    return {};
}

}  // namespace vellumbra
