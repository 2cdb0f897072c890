#pragma once

#include <string_view>

#include "platform/engine.hpp"

namespace vellumbra {

// The colour of a player, derived from its nickname (UTF-8) alone, so every
// peer computes the same one:
//   c = the first UTF-16 code unit after lower-casing it,
//   H = (c − 96) / 26 × 0.8, S = (length in UTF-16 code units) / 20 / 3 + 0.5,
//   V = 0.99, then HsvToRgbUnclamped. Alpha 1.
// Lower-casing covers ASCII, Latin-1, Greek and Cyrillic capitals. An empty
// nickname counts as if its first unit were 96, which gives the hue 0.
// Bytes that are not UTF-8 count as one unit each (U+FFFD).
engine::Vector4 PlayerColorFromNickname(std::string_view nickname);

// HSV to RGB without clamping: a hue below 0 or above 1, or a saturation
// above 1, gives the components the formula gives (some below 0). i =
// floor(6H): 0 or 6 → (V, t, p); 1 → (q, V, p); 2 → (p, V, t); 3 → (p, q, V);
// 4 → (t, p, V); 5 or −1 → (V, p, q); any other → black. S = 0 gives grey V.
engine::Vector3 HsvToRgbUnclamped(float h, float s, float v);

// UTF-16 code units of a UTF-8 string, for the rules above.
std::u16string ToUtf16(std::string_view utf8);

}  // namespace vellumbra
