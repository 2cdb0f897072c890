#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vellumbra/engine/math.hpp"
#include "vellumbra/engine/ui/ui_graphic.hpp"

namespace vellumbra::engine {

// A stretch of text drawn in one colour (RGBA, 0 to 1).
struct TextRun {
    std::string Text;
    Vector4 Color;
    bool operator==(const TextRun&) const = default;
};

// A text label. Text is kept exactly as written, rich-text colour tags
// included (`<color=#RRGGBBAA>...</color>`, or `#RRGGBB` for opaque); the app
// draws Runs() and measures PlainText(). With RichText off the text is shown
// literally, tags and all: for text that others typed, whose tags must not
// colour or hide anything.
class Label : public UiGraphic {
public:
    explicit Label(std::string text = {}, Vector4 color = Vector4(0.0f, 0.0f, 0.0f, 1.0f),
                   float fontSize = 14.0f)
        : UiGraphic(color), Text(std::move(text)), FontSize(fontSize) {}

    std::string Text;
    // Height of the font in pixels.
    float FontSize;
    // Whether colour tags in Text are read as tags.
    bool RichText = true;

    // The text as it reads on screen: tags removed, or Text itself with
    // RichText off.
    std::string PlainText() const;
    // What the app draws: ParseRichText(Text, Color), or Text in one run of
    // Color with RichText off.
    std::vector<TextRun> Runs() const;
};

// Splits rich text into runs of one colour, in order: text outside any tag in
// `baseColor`, text inside `<color=#...>` in that colour (tags nest; a closing
// tag returns to the colour before). Adjacent runs of one colour are merged
// and empty ones left out. A tag that is not a well-formed colour tag, and a
// closing tag with no open one, are ordinary text; an open tag never closed
// colours the rest.
std::vector<TextRun> ParseRichText(std::string_view text, Vector4 baseColor);
// The text with its colour tags removed: the runs of ParseRichText joined.
std::string StripRichText(std::string_view text);

}  // namespace vellumbra::engine
