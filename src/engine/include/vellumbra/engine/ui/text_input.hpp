#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "vellumbra/engine/event.hpp"
#include "vellumbra/engine/ui/ui_control.hpp"

namespace vellumbra::engine {

// A one-line text field. A click gives it the focus (UiEvents::FocusedInput);
// the app then feeds it what the user types through UiEvents. Text is UTF-8,
// and the character limit counts code points.
class TextInput : public UiControl {
public:
    const std::string& Text() const { return _text; }
    // What the field is for, shown greyed in its place while the text is
    // empty and the field is not being edited; never part of the text.
    std::string Placeholder;
    bool ShowsPlaceholder() const { return _text.empty() && !Placeholder.empty() && !IsFocused(); }
    // Cuts the text to the character limit; raises TextChanged when the text
    // ends up different.
    void SetText(std::string text);
    // Cuts the text to the limit and raises nothing.
    void SetTextWithoutNotify(std::string text);

    // 0: no limit. A new limit cuts the current text at once, without notice.
    std::size_t CharacterLimit() const { return _characterLimit; }
    void SetCharacterLimit(std::size_t limit);

    // Appends typed text, as much as fits under the limit; control characters
    // are dropped. Raises TextChanged once if anything was added.
    void Type(std::string_view typed);
    // Removes the last character, raising TextChanged; nothing on empty text.
    void Backspace();
    // Ends the edit: drops the focus if it has it and raises EditEnded.
    void EndEdit();
    bool IsFocused() const;

    // Raised immediately with the new text (or, for EditEnded, the final text).
    // The string lives for the duration of the call; handlers may set the text.
    Event<const std::string&> TextChanged;
    Event<const std::string&> EditEnded;
    // Raised immediately when the user submits the text (the Return key),
    // before the edit ends; an edit ended by a press elsewhere raises only
    // EditEnded.
    Event<const std::string&> Submitted;

    void HandleClick() override;

protected:
    void OnDisable() override;

private:
    void Changed();

    std::string _text;
    std::size_t _characterLimit = 0;
};

// The number of characters (code points) in UTF-8 text; a stray continuation
// byte counts as a character of its own.
std::size_t Utf8Length(std::string_view text);
// The first `characters` characters of UTF-8 text.
std::string_view Utf8Prefix(std::string_view text, std::size_t characters);

}  // namespace vellumbra::engine
