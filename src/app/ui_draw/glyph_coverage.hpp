#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vellumbra::app {

// Which of the client's fonts draws a character: the bundled font (Latin with
// its extensions, Greek, Cyrillic, punctuation and symbols), the CJK font when
// one is installed, or none (drawn as a visible box, never left out).
enum class GlyphFont {
    Bundled,
    Cjk,
    None,
};

// The box drawn for a character no font has (U+25A1 WHITE SQUARE, in the
// bundled font).
inline constexpr char32_t MISSING_GLYPH_BOX = 0x25A1;

// The font that covers `codepoint`; `hasCjkFont` says whether a CJK font is
// installed.
GlyphFont FontFor(char32_t codepoint, bool hasCjkFont);

// The code points of UTF-8 text; a byte sequence that is not UTF-8 gives one
// U+FFFD per bad byte, so nothing is skipped silently.
std::u32string DecodeUtf8(std::string_view text);

// The inclusive code point ranges loaded from the bundled font.
const std::vector<std::pair<char32_t, char32_t>>& BundledRanges();

// The CJK characters the interface has shown so far: a CJK font's glyphs are
// too many to load at once, so they are loaded as text needs them. Bounded:
// past MAX_CHARACTERS new ones are drawn as boxes.
class CjkDemand {
public:
    static constexpr std::size_t MAX_CHARACTERS = 1024;

    // Notes the CJK characters of `text`; true when one is new, so the
    // fonts must be built again to draw it.
    bool Note(std::string_view text);
    const std::set<char32_t>& Characters() const { return _characters; }

private:
    std::set<char32_t> _characters;
};

}  // namespace vellumbra::app
