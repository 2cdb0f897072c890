/*
 * Covers the steps from a UTF-8 string to the fonts that draw it. DecodeUtf8 turns bytes into code
 * points, FontFor picks a font for each one depending on whether a CJK font is present, and
 * CjkDemand gathers the CJK characters that still need loading, up to a fixed bound.
 */
#include "app/ui_draw/glyph_coverage.hpp"

#include <gtest/gtest.h>

namespace vellumbra::app {
namespace {

// A name in every script a room may meet: each character goes to the font
// that has it, and what none has is a box, never dropped.
TEST(GlyphCoverageTest, AMixedScriptStringFallsBackFontByFontToABox) {
    const std::string text = "Zoë Łukasz Ωμέγα Привет 東京 한국 ひら \xF0\x9F\x98\x80 \xE0\xB8\x81";
    const std::u32string points = DecodeUtf8(text);
    // 28 characters and 8 spaces make 36; counting bytes would give far more.
    ASSERT_EQ(points.size(), 36u) << "one code point per character, the emoji and Thai included";
    const struct {
        char32_t Point;
        GlyphFont WithCjk;
        GlyphFont WithoutCjk;
    } expected[] = {
        {U'Z', GlyphFont::Bundled, GlyphFont::Bundled},
        {U'ë', GlyphFont::Bundled, GlyphFont::Bundled},     // Latin-1
        {U'Ł', GlyphFont::Bundled, GlyphFont::Bundled},     // Latin Extended-A
        {U'Ω', GlyphFont::Bundled, GlyphFont::Bundled},     // Greek
        {U'έ', GlyphFont::Bundled, GlyphFont::Bundled},     // Greek with tonos
        {U'П', GlyphFont::Bundled, GlyphFont::Bundled},     // Cyrillic
        {U'東', GlyphFont::Cjk, GlyphFont::None},           // CJK ideograph
        {U'한', GlyphFont::Cjk, GlyphFont::None},           // Hangul
        {U'ひ', GlyphFont::Cjk, GlyphFont::None},           // Hiragana
        {U'\U0001F600', GlyphFont::None, GlyphFont::None},  // an emoji: no font here
        {U'\u0E01', GlyphFont::None, GlyphFont::None},      // Thai: no font here
        {MISSING_GLYPH_BOX, GlyphFont::Bundled, GlyphFont::Bundled},
    };
    for (const auto& c : expected) {
        SCOPED_TRACE(static_cast<unsigned>(c.Point));
        // The box is what gets drawn for characters without a font and is not part of the text, so
        // only its font is checked.
        if (c.Point != MISSING_GLYPH_BOX) {
            EXPECT_NE(points.find(c.Point), std::u32string::npos) << "decoded from the text";
        }
        EXPECT_EQ(FontFor(c.Point, true), c.WithCjk);
        EXPECT_EQ(FontFor(c.Point, false), c.WithoutCjk);
    }
}

TEST(GlyphCoverageTest, BytesThatAreNotUtf8BecomeOneReplacementEach) {
    // The first literal is split because "b" is a hex digit and would otherwise be read as part of
    // the \xFF escape.
    const struct {
        std::string Bytes;
        std::u32string Points;
    } cases[] = {
        {"a\xFF"
         "b",
         U"a\uFFFDb"},
        {"\xC3", U"\uFFFD"},                      // cut short
        {"\xC0\xAF", U"\uFFFD\uFFFD"},            // overlong '/'
        {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},  // a surrogate
        {"\xE6\x9D\xB1", U"東"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecodeUtf8(c.Bytes), c.Points);
    }
}

TEST(GlyphCoverageTest, CjkCharactersAreAskedForOnceEachAndBounded) {
    CjkDemand demand;
    EXPECT_FALSE(demand.Note("Ann Ωμέγα")) << "no CJK: nothing to load";
    EXPECT_TRUE(demand.Note("東京"));
    EXPECT_FALSE(demand.Note("京東")) << "already loaded";
    // Two of the five characters are known already; the three new ones are enough for a true
    // result.
    EXPECT_TRUE(demand.Note("東京タワー"));
    EXPECT_EQ(demand.Characters().size(), 5u);

    std::string many;
    for (char32_t point = 0x4E00; point < 0x4E00 + 2 * CjkDemand::MAX_CHARACTERS; ++point) {
        // Encodes the point as three UTF-8 bytes: 0x4E00 becomes E4 B8 80. This form holds for
        // points from 0x800 to 0xFFFF.
        many += static_cast<char>(0xE0 | (point >> 12));
        many += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        many += static_cast<char>(0x80 | (point & 0x3F));
    }
    // Twice the bound is offered, so some characters are taken, giving true, and the rest are left
    // out.
    EXPECT_TRUE(demand.Note(many));
    EXPECT_EQ(demand.Characters().size(), CjkDemand::MAX_CHARACTERS);
    EXPECT_FALSE(demand.Note("丁丂七")) << "past the bound nothing more is loaded";
}

}  // namespace
}  // namespace vellumbra::app
