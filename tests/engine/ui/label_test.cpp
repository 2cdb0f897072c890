/*
 * Checks how label text with colour tags is split into coloured runs, how the same text is
 * stripped of its tags, and how a label applies both. A table of texts drives the parser and the
 * stripper together, since the stripped text must equal the joined text of the expected runs. The
 * label tests then cover the text as stored, the switch that turns tags off, and very long input.
 */
#include "vellumbra/engine/ui/label.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_device.hpp"
#include "vellumbra/engine/ui/rect_element.hpp"

namespace vellumbra::engine {
namespace {

// Opaque black, the same colour as the tag value #000000FF, which the case of merging equal
// colours depends on.
const Vector4 BASE{0.0f, 0.0f, 0.0f, 1.0f};
const Vector4 RED{1.0f, 0.0f, 0.0f, 1.0f};
const Vector4 CLEAR{0.0f, 0.0f, 0.0f, 0.0f};
const Vector4 HALF_GREEN{0.0f, 1.0f, 0.0f, 128.0f / 255.0f};

struct RichTextCase {
    const char* Name;
    std::string Text;
    std::vector<TextRun> Runs;
};

// Empty because the parser needs no set-up; it only carries the table row as its parameter.
class RichTextTest : public ::testing::TestWithParam<RichTextCase> {};

TEST_P(RichTextTest, ParsesIntoColouredRunsAndStripsToTheirText) {
    const RichTextCase& c = GetParam();
    std::vector<TextRun> runs = ParseRichText(c.Text, BASE);
    EXPECT_EQ(runs, c.Runs);
    // Built from the expected runs and not from the parsed ones, so a parser fault cannot hide a
    // stripping fault.
    std::string joined;
    for (const TextRun& run : c.Runs) {
        joined += run.Text;
    }
    EXPECT_EQ(StripRichText(c.Text), joined);
}

// A tag counts only when it is complete, with six or eight hex digits; anything else stays in the
// text as written. A closing tag returns to the colour that was in force before, so tags nest, and
// without an open colour it is plain text. Neighbouring runs of one colour become one run, and
// empty runs are dropped.
INSTANTIATE_TEST_SUITE_P(
    Texts, RichTextTest,
    ::testing::Values(
        RichTextCase{"Plain", "hello", {{"hello", BASE}}}, RichTextCase{"Empty", "", {}},
        RichTextCase{"WaitingDots",
                     "CONNECTING.<color=#00000000>..</color>",
                     {{"CONNECTING.", BASE}, {"..", CLEAR}}},
        RichTextCase{"SixDigitsAreOpaque",
                     "a<color=#FF0000>b</color>c",
                     {{"a", BASE}, {"b", RED}, {"c", BASE}}},
        RichTextCase{"LowerCaseHexAndTag", "<COLOR=#00ff0080>g</Color>", {{"g", HALF_GREEN}}},
        RichTextCase{"Nested",
                     "<color=#FF0000FF>r<color=#00000000>x</color>r</color>",
                     {{"r", RED}, {"x", CLEAR}, {"r", RED}}},
        RichTextCase{"UnclosedColoursTheRest", "a<color=#FF0000FF>bc", {{"a", BASE}, {"bc", RED}}},
        RichTextCase{"StrayCloseIsText", "a</color>b", {{"a</color>b", BASE}}},
        RichTextCase{"BadHexIsText", "<color=#GG0000>x", {{"<color=#GG0000>x", BASE}}},
        RichTextCase{"WrongLengthIsText", "<color=#FFF>x", {{"<color=#FFF>x", BASE}}},
        RichTextCase{"NamedColourIsText", "<color=red>x</color>", {{"<color=red>x</color>", BASE}}},
        RichTextCase{"OtherTagsAreText", "<b>bold</b>", {{"<b>bold</b>", BASE}}},
        RichTextCase{"SameColourMerges", "<color=#000000FF>a</color>b", {{"ab", BASE}}},
        RichTextCase{"EmptyRunsLeftOut", "<color=#FF0000FF></color>x", {{"x", BASE}}},
        RichTextCase{"CutOffTag", "x<color=#FF00", {{"x<color=#FF00", BASE}}}),
    [](const ::testing::TestParamInfo<RichTextCase>& info) {
        // Becomes part of the test's name, so each Name must be unique and made of letters, digits
        // or underscores.
        return std::string(info.param.Name);
    });

TEST(LabelTest, KeepsTagsAsWritten) {
    testing::TestDevice device{"labels"};
    Handle<RectElement> element =
        CreateUiObject(device->GetWorld(), "Label", nullptr, Vector2(0.0f), Vector2(100.0f));
    const std::string written = "WAIT.<color=#00000000>..</color>";
    Handle<Label> label = element->Object().AddComponent<Label>(written, RED, 24.0f);
    EXPECT_EQ(label->Text, written);
    EXPECT_EQ(label->PlainText(), "WAIT...");
    EXPECT_EQ(label->Color, RED);
    EXPECT_FLOAT_EQ(label->FontSize, 24.0f);
}

// A name typed by someone else must read as typed: its tags colour nothing.
TEST(LabelTest, WithoutRichTextTagsAreShownLiterally) {
    testing::TestDevice device{"labels"};
    Handle<Label> label = device->GetWorld().CreateObject("Name")->AddComponent<Label>(
        "<color=#00000000>Ann</color>", RED);
    EXPECT_EQ(label->Runs(), (std::vector<TextRun>{{"Ann", CLEAR}}));
    // Takes effect at the next call of Runs, with no other step needed. The same holds for the
    // change of Text below.
    label->RichText = false;
    EXPECT_EQ(label->Runs(), (std::vector<TextRun>{{"<color=#00000000>Ann</color>", RED}}));
    EXPECT_EQ(label->PlainText(), "<color=#00000000>Ann</color>");
    label->Text.clear();
    EXPECT_TRUE(label->Runs().empty());
}

// Text full of tags that never finish (as a user could type) is plain text.
TEST(LabelTest, ManyUnfinishedTagsStayText) {
    // 160,000 characters of tag openings. A parser that searched the whole rest of the text again
    // for each opening would need quadratic time here.
    std::string text;
    for (int i = 0; i < 20000; ++i) {
        text += "<color=#";
    }
    EXPECT_EQ(StripRichText(text), text);
}

}  // namespace
}  // namespace vellumbra::engine
