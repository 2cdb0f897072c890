#pragma once

#include <string_view>

namespace vellumbra::engine {

// Whether `text` begins with `lowerPrefix`, ASCII letters of `text` compared
// without case. `lowerPrefix` must be written in lower case.
bool StartsWithIgnoringCase(std::string_view text, std::string_view lowerPrefix);

}  // namespace vellumbra::engine
