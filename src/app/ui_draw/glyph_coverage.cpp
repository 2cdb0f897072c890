#include "app/ui_draw/glyph_coverage.hpp"

#include <algorithm>

namespace vellumbra::app {

namespace {

using Range = std::pair<char32_t, char32_t>;

// Blocks of the bundled DejaVu Sans the interface loads.
const std::vector<Range> BUNDLED = {
    {0x0020, 0x00FF},  // Basic Latin, Latin-1
    {0x0100, 0x024F},  // Latin Extended-A and -B
    {0x0250, 0x02FF},  // IPA, spacing modifiers
    {0x0300, 0x036F},  // combining diacritics
    {0x0370, 0x03FF},  // Greek
    {0x0400, 0x052F},  // Cyrillic and its supplement
    {0x1E00, 0x1FFF},  // Latin Extended Additional, Greek Extended
    {0x2000, 0x206F},  // general punctuation
    {0x20A0, 0x20CF},  // currency
    {0x2100, 0x214F},  // letterlike symbols
    {0x2190, 0x21FF},  // arrows
    {MISSING_GLYPH_BOX, MISSING_GLYPH_BOX},
};

// Blocks a CJK font (Noto Sans CJK) draws.
const std::vector<Range> CJK = {
    {0x1100, 0x11FF},  // Hangul Jamo
    {0x2E80, 0x2FDF},  // CJK radicals
    {0x3000, 0x30FF},  // CJK punctuation, Hiragana, Katakana
    {0x3100, 0x31FF},  // Bopomofo, Hangul compatibility Jamo, Katakana extension
    {0x3400, 0x4DBF},  // CJK Unified Ideographs Extension A
    {0x4E00, 0x9FFF},  // CJK Unified Ideographs
    {0xAC00, 0xD7AF},  // Hangul syllables
    {0xF900, 0xFAFF},  // CJK compatibility ideographs
    {0xFF00, 0xFFEF},  // half-width and full-width forms
};

bool InRanges(const std::vector<Range>& ranges, char32_t codepoint) {
    return std::any_of(ranges.begin(), ranges.end(), [codepoint](const Range& range) {
        return codepoint >= range.first && codepoint <= range.second;
    });
}

}  // namespace

GlyphFont FontFor(char32_t codepoint, bool hasCjkFont) {
    if (InRanges(BUNDLED, codepoint)) {
        return GlyphFont::Bundled;
    }
    if (hasCjkFont && InRanges(CJK, codepoint)) {
        return GlyphFont::Cjk;
    }
    return GlyphFont::None;
}

const std::vector<std::pair<char32_t, char32_t>>& BundledRanges() {
    return BUNDLED;
}

std::u32string DecodeUtf8(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t codepoint = 0;
        char32_t least = 0;
        if (lead < 0x80) {
            length = 1;
            codepoint = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            codepoint = lead & 0x1F;
            least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            codepoint = lead & 0x0F;
            least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            codepoint = lead & 0x07;
            least = 0x10000;
        }
        bool valid = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            codepoint = (codepoint << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past Unicode are not UTF-8.
        valid = valid && codepoint >= least && codepoint <= 0x10FFFF &&
                (codepoint < 0xD800 || codepoint > 0xDFFF);
        if (!valid) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(codepoint);
        i += length;
    }
    return out;
}

bool CjkDemand::Note(std::string_view text) {
    bool added = false;
    for (char32_t codepoint : DecodeUtf8(text)) {
        if (_characters.size() >= MAX_CHARACTERS) {
            break;
        }
        if (FontFor(codepoint, true) == GlyphFont::Cjk && _characters.insert(codepoint).second) {
            added = true;
        }
    }
    return added;
}

}  // namespace vellumbra::app
