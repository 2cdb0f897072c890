#pragma once

#include <array>
#include <string>

#include "platform/engine.hpp"

namespace vellumbra {

class PlayerWordGameHandler;

enum class DisplayModes : int {
    // The text goes on the first panel of the local player's own avatar.
    ShowToOthers = 0,
    // The text goes on the second panel of `_currentAvatar`, and typing is
    // mirrored into that avatar's local-panel field on the other peers.
    ShowToLocal = 1,
};

// Text entry of the word game: an input field and a display button that
// send the typed text through a player's word-game handler.
class DisplayTextManager : public engine::Component {
public:
    DisplayModes _currentMode = DisplayModes::ShowToOthers;
    // The avatar whose handler receives the text in ShowToLocal mode.
    engine::Handle<engine::SceneObject> _currentAvatar;
    engine::Handle<engine::TextInput> _textInput;
    engine::Handle<engine::Button> _displayButton;

    bool IsDisplayingText() const { return _isDisplayingText; }

    // The display button's action: shows the field's text, or hides it again.
    void ToggleDisplayText();
    // On every change of the field's text.
    void TextUpdate();

protected:
    void OnStart() override;
    void OnDestroy() override;

private:
    PlayerWordGameHandler* Handler() const;

    bool _isDisplayingText = false;
    engine::SubscriptionId _textSubscription;
};

// Fills a word-game field with the next of a few built-in secret words, as if
// typed, so an open display follows the field as usual.
class SecretWordGenerator : public engine::Component {
public:
    engine::Handle<engine::TextInput> _inputField;
    engine::Handle<engine::Button> _nextWordButton;
    int _currentIndex = 0;
    std::array<std::string, 3> _words = {"Bugs Bunny", "Spiderman", "Wonder Woman"};

    // Puts the word after the current one (wrapping) into the field.
    void NextWord();

protected:
    void OnStart() override;
};

}  // namespace vellumbra
