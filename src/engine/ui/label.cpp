/*
 * Turns text with colour tags into runs of a single colour. ParseRichText walks the text once,
 * with a stack of open colours and a pending piece of text that it ends before each colour change;
 * ReadOpenTag decides whether an opening tag is valid. What is not a valid tag stays in the text
 * as written. With RichText on, Runs and PlainText rest on the same parser, so coloured and plain
 * text agree.
 */
#include "vellumbra/engine/ui/label.hpp"

#include <cctype>
#include <optional>

#include "vellumbra/engine/text.hpp"

namespace vellumbra::engine {
namespace {

constexpr std::string_view OPEN_PREFIX = "<color=#";
constexpr std::string_view CLOSE_TAG = "</color>";

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// An opening tag at the start of `text`: its colour and its length in bytes.
struct OpenTag {
    Vector4 Color;
    std::size_t Length;
};

std::optional<OpenTag> ReadOpenTag(std::string_view text) {
    if (!StartsWithIgnoringCase(text, OPEN_PREFIX)) {
        return std::nullopt;
    }
    // Only as far as the longest colour: a long text full of unclosed tags
    // must not be scanned to its end once per tag.
    std::size_t end = text.substr(0, OPEN_PREFIX.size() + 9).find('>', OPEN_PREFIX.size());
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view hex = text.substr(OPEN_PREFIX.size(), end - OPEN_PREFIX.size());
    // Six digits leave the fourth channel at 1; eight set it too.
    if (hex.size() != 6 && hex.size() != 8) {
        return std::nullopt;
    }
    float channels[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int high = HexDigit(hex[i]);
        int low = HexDigit(hex[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        // FF gives 15 * 16 + 15 = 255 and so 1; 80 gives 128 / 255, about 0.5.
        channels[i / 2] = static_cast<float>(high * 16 + low) / 255.0f;
    }
    // The length includes the closing bracket: 8 + 6 + 1 = 15 bytes for a six-digit colour.
    return OpenTag{Vector4(channels[0], channels[1], channels[2], channels[3]), end + 1};
}

}  // namespace

std::string Label::PlainText() const {
    return RichText ? StripRichText(Text) : Text;
}

std::vector<TextRun> Label::Runs() const {
    if (RichText) {
        return ParseRichText(Text, Color);
    }
    if (Text.empty()) {
        return {};
    }
    return {TextRun{Text, Color}};
}

std::vector<TextRun> ParseRichText(std::string_view text, Vector4 baseColor) {
    std::vector<TextRun> runs;
    std::vector<Vector4> open;  // colours of the tags not closed yet
    std::string current;
    auto color = [&] { return open.empty() ? baseColor : open.back(); };
    // Ends the current run before the colour changes.
    auto flush = [&] {
        if (current.empty()) {
            return;
        }
        // Joins neighbours of equal colour, so a tag that repeats the colour in use does not split
        // the text.
        if (!runs.empty() && runs.back().Color == color()) {
            runs.back().Text += current;
        } else {
            runs.push_back(TextRun{current, color()});
        }
        current.clear();
    };

    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '<') {
            std::string_view rest = text.substr(i);
            if (std::optional<OpenTag> tag = ReadOpenTag(rest)) {
                // Must come before the push, because flush takes the colour from the top of the
                // stack.
                flush();
                open.push_back(tag->Color);
                i += tag->Length;
                continue;
            }
            // A closing tag with nothing open is kept as plain text.
            if (!open.empty() && StartsWithIgnoringCase(rest, CLOSE_TAG)) {
                flush();
                open.pop_back();
                i += CLOSE_TAG.size();
                continue;
            }
        }
        current.push_back(text[i]);
        ++i;
    }
    flush();
    return runs;
}

std::string StripRichText(std::string_view text) {
    std::string plain;
    // Any base colour would do, since only the text of the runs is used.
    for (const TextRun& run : ParseRichText(text, Vector4(0.0f))) {
        plain += run.Text;
    }
    return plain;
}

}  // namespace vellumbra::engine
