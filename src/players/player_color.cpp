/*
 * Derives a colour from a nickname in three steps: the bytes are decoded to UTF-16 units, the
 * first unit and the number of units become hue and saturation, and these are converted to RGB
 * without clamping. Everything is computed from the text alone, with no stored state.
 */
#include "players/player_color.hpp"

#include <cmath>
#include <string>

namespace vellumbra {

namespace {

constexpr char16_t REPLACEMENT = 0xFFFD;

// Maps one unit by a fixed offset: 0x20 for most capitals, 0x50 for the Cyrillic ones from 0x0400
// to 0x040F. The excluded 0x00D7 is the multiplication sign, and 0x03A2 is unassigned. Other
// units, surrogates included, come back unchanged.
char16_t LowerCase(char16_t c) {
    if ((c >= u'A' && c <= u'Z') || (c >= 0x00C0 && c <= 0x00DE && c != 0x00D7) ||
        (c >= 0x0391 && c <= 0x03A9 && c != 0x03A2) || (c >= 0x0410 && c <= 0x042F)) {
        return static_cast<char16_t>(c + 0x20);
    }
    if (c >= 0x0400 && c <= 0x040F) {
        return static_cast<char16_t>(c + 0x50);
    }
    return c;
}

}  // namespace

std::u16string ToUtf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // The lead byte's high bits give the sequence length; a stray continuation byte gives 0,
        // which counts as invalid.
        int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        char32_t code = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        bool valid = length > 0 && i + length <= utf8.size();
        for (int k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static constexpr char32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
        valid = valid && code >= SMALLEST[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        if (!valid) {
            out.push_back(REPLACEMENT);
            // Skips one byte only, so that a good character right after a broken lead byte is
            // still read.
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            // U+1F600 leaves 0xF600 here, which becomes the pair 0xD83D, 0xDE00.
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
        i += static_cast<std::size_t>(length);
    }
    return out;
}

engine::Vector3 HsvToRgbUnclamped(float h, float s, float v) {
    if (s == 0.0f) {
        return engine::Vector3(v);
    }
    const float scaled = h * 6.0f;
    // A plain cast would round towards zero and put a slightly negative hue in case 0. An
    // underscore (95) gives 6H of about -0.18, hence -1.
    const int i = static_cast<int>(std::floor(scaled));
    const float f = scaled - static_cast<float>(i);
    const float p = v * (1.0f - s);
    const float q = v * (1.0f - s * f);
    const float t = v * (1.0f - s * (1.0f - f));
    switch (i) {
        case 0:
        case 6:
            return {v, t, p};
        case 1:
            return {q, v, p};
        case 2:
            return {p, v, t};
        case 3:
            return {p, q, v};
        case 4:
            return {t, p, v};
        case 5:
        case -1:
            return {v, p, q};
        default:
            return engine::Vector3(0.0f);
    }
}

engine::Vector4 PlayerColorFromNickname(std::string_view nickname) {
    const std::u16string units = ToUtf16(nickname);
    const float first = units.empty() ? 96.0f : static_cast<float>(LowerCase(units.front()));
    // The letter a (97) gives about 0.03 and z (122) gives 0.8; a digit falls below -1 and ends as
    // black.
    const float hue = (first - 96.0f) / 26.0f * 0.8f;
    // 30 units give a saturation of 1; longer nicknames go above it.
    const float saturation = static_cast<float>(units.size()) / 20.0f / 3.0f + 0.5f;
    return engine::Vector4(HsvToRgbUnclamped(hue, saturation, 0.99f), 1.0f);
}

}  // namespace vellumbra
