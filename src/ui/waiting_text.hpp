#pragma once

#include <string>
#include <string_view>

namespace vellumbra {

// The animated "waiting" text: `word`, then n visible dots, then 3 - n dots
// inside a fully transparent colour tag, with n the whole part of
// (`secondsSinceStart` mod 4). The text keeps its width while the visible dots
// cycle 0, 1, 2, 3 once per second each. Negative or non-finite times show no
// visible dots.
std::string WaitingText(std::string_view word, double secondsSinceStart);
// The number of visible dots WaitingText shows at `secondsSinceStart`: 0 to 3.
int WaitingDotCount(double secondsSinceStart);

}  // namespace vellumbra
