#include "tools/driver/script_driver.hpp"

namespace vellumbra::tools {

int RunScript(engine::Device&, std::istream&, std::ostream&, const DriverOptions&) { return 1; }

}  // namespace vellumbra::tools
