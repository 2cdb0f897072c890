#include "ar/ar_mode_manager.hpp"

namespace vellumbra {

void ARModeManager::SwitchMode() {}

int CurrentViewMode(engine::Device& device, int fallback) {
    auto manager = ARModeManager::Instance(device);
    return manager ? manager->CurrentARMode : fallback;
}

}  // namespace vellumbra
