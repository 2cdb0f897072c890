/*
 * Checks each frame whether the hint may be posted; the shown flag lives in the device's state, so
 * it outlasts this component and a new one stays silent.
 */
#include "session/first_entry_hint.hpp"

#include "ar/ar_mode_manager.hpp"
#include "ui/notice_panel.hpp"

namespace vellumbra {

void FirstEntryHint::OnUpdate() {
    engine::Device& device = GetDevice();
    Shared& shared = device.State<Shared>();
    auto modes = ARModeManager::Instance(device);
    if (shared.IsShown || !modes || modes->CurrentARMode != ARModeManager::PC_MODE ||
        (_onboarding && _onboarding->ActiveInHierarchy())) {
        return;
    }
    shared.IsShown = true;
    NoticePanel::Post(device, TEXT, SECONDS);
}

}  // namespace vellumbra
