/*
 * Holds the text of an input field and edits it at its end, in whole UTF-8 characters. Type,
 * Backspace and SetText raise TextChanged when the text has changed. The focus belongs to the
 * UiEvents service: HandleClick asks for it, and EndEdit gives it up and raises EditEnded.
 */
#include "vellumbra/engine/ui/text_input.hpp"

#include "vellumbra/engine/device.hpp"
#include "vellumbra/engine/ui/ui_events.hpp"

namespace vellumbra::engine {
namespace {

bool IsContinuation(char byte) {
    // Bytes of the form 10xxxxxx continue a character: in the pair C3 A9, A9 & C0 is 80, so the
    // pair counts as one.
    return (static_cast<unsigned char>(byte) & 0xC0u) == 0x80u;
}

bool IsControl(char byte) {
    auto value = static_cast<unsigned char>(byte);
    return value < 0x20u || value == 0x7Fu;
}

}  // namespace

std::size_t Utf8Length(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == 0 || !IsContinuation(text[i])) {
            ++count;
        }
    }
    return count;
}

std::string_view Utf8Prefix(std::string_view text, std::size_t characters) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == 0 || !IsContinuation(text[i])) {
            // Cuts where the first surplus character starts, so none is split.
            if (count == characters) {
                return text.substr(0, i);
            }
            ++count;
        }
    }
    return text;
}

void TextInput::SetText(std::string text) {
    std::string before = _text;
    SetTextWithoutNotify(std::move(text));
    if (_text != before) {
        Changed();
    }
}

void TextInput::SetTextWithoutNotify(std::string text) {
    if (_characterLimit != 0) {
        text.resize(Utf8Prefix(text, _characterLimit).size());
    }
    _text = std::move(text);
}

// Shortens the present text at once, without raising TextChanged; 0 means no limit.
void TextInput::SetCharacterLimit(std::size_t limit) {
    _characterLimit = limit;
    SetTextWithoutNotify(std::move(_text));
}

void TextInput::Type(std::string_view typed) {
    std::string kept;
    kept.reserve(typed.size());
    for (char byte : typed) {
        // Drops tabs and line breaks among others; bytes of multi-byte characters are 0x80 or
        // above and pass.
        if (!IsControl(byte)) {
            kept.push_back(byte);
        }
    }
    if (_characterLimit != 0) {
        std::size_t length = Utf8Length(_text);
        // Keeps the unsigned subtraction from wrapping round to a huge number.
        std::size_t room = length < _characterLimit ? _characterLimit - length : 0;
        kept.resize(Utf8Prefix(kept, room).size());
    }
    if (kept.empty()) {
        return;
    }
    _text += kept;
    Changed();
}

void TextInput::Backspace() {
    if (_text.empty()) {
        return;
    }
    std::size_t last = _text.size() - 1;
    while (last > 0 && IsContinuation(_text[last])) {
        --last;
    }
    _text.erase(last);
    Changed();
}

void TextInput::EndEdit() {
    Device& device = GetDevice();
    // When UiEvents::Focus moves the focus elsewhere it calls this afterwards, so IsFocused is
    // already false and only the event is raised.
    if (device.HasService<UiEvents>() && IsFocused()) {
        device.Service<UiEvents>().DropFocus();
    }
    // A copy: a handler may set the text while others still read it.
    std::string final = _text;
    EditEnded.Raise(final);
}

bool TextInput::IsFocused() const {
    Device& device = GetDevice();
    return device.HasService<UiEvents>() && device.Service<UiEvents>().FocusedInput().Is(this);
}

void TextInput::HandleClick() {
    GetDevice().Service<UiEvents>().Focus(this);
}

void TextInput::OnDisable() {
    if (IsFocused()) {
        EndEdit();
    }
}

void TextInput::Changed() {
    std::string current = _text;
    TextChanged.Raise(current);
}

}  // namespace vellumbra::engine
