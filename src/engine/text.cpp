/*
 * Tests whether a text starts with a prefix, lowering only the text's bytes, so the prefix must
 * already be in lower case.
 */
#include "vellumbra/engine/text.hpp"

#include <cctype>

namespace vellumbra::engine {

bool StartsWithIgnoringCase(std::string_view text, std::string_view lowerPrefix) {
    if (text.size() < lowerPrefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < lowerPrefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != lowerPrefix[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace vellumbra::engine
