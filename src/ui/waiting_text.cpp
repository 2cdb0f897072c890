/*
 * Builds a dot animation purely from elapsed time, keeping no state between calls.
 */
#include "ui/waiting_text.hpp"

#include <cmath>

namespace vellumbra {

int WaitingDotCount(double secondsSinceStart) {
    // The finite check matters because converting a NaN to int is undefined.
    if (!std::isfinite(secondsSinceStart) || secondsSinceStart <= 0.0) {
        return 0;
    }
    // Truncation picks the step: 5.7 seconds leaves 1.7, so one dot.
    return static_cast<int>(std::fmod(secondsSinceStart, 4.0));
}

std::string WaitingText(std::string_view word, double secondsSinceStart) {
    const int visible = WaitingDotCount(secondsSinceStart);
    std::string text(word);
    text.append(static_cast<std::size_t>(visible), '.');
    text += "<color=#00000000>";
    text.append(static_cast<std::size_t>(3 - visible), '.');
    text += "</color>";
    return text;
}

}  // namespace vellumbra
