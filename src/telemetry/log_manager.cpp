#include "telemetry/log_manager.hpp"

namespace vellumbra {

void LogManager::SendLog(const std::string&) {}

}  // namespace vellumbra
