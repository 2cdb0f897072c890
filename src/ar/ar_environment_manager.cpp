#include "ar/ar_environment_manager.hpp"

namespace vellumbra {

void AREnvironmentManager::SetEnvironment() {}
void AREnvironmentManager::ToggleObjectLock() {}
void AREnvironmentManager::LockObject() {}
void AREnvironmentManager::SetReferenceHighlight() {}

}  // namespace vellumbra
