/*
 * Connects the word game's entry field and buttons to a player's PlayerWordGameHandler, which does
 * the sending. A click on the display button flips the displaying flag and shows or hides the text
 * on the panel that the mode selects; in ShowToLocal mode each edit is also passed on as it is
 * typed. The word generator only writes into a field, and the field's change event carries the
 * word onward.
 */
#include "modes/display_text_manager.hpp"

#include "modes/player_word_game_handler.hpp"
#include "players/player_handler.hpp"
#include "session/experience_manager.hpp"

namespace vellumbra {

void DisplayTextManager::OnStart() {
    _isDisplayingText = false;
    engine::Handle<DisplayTextManager> self(this);
    if (_displayButton) {
        _displayButton->AddClickAction([self] { self->ToggleDisplayText(); }, this);
    }
    if (_textInput) {
        _textSubscription = _textInput->TextChanged.Subscribe(
            [self](const std::string&) { self->TextUpdate(); }, this);
    }
}

void DisplayTextManager::OnDestroy() {
    if (_displayButton) {
        _displayButton->RemoveRunTimeClickActions();
    }
    if (_textInput) {
        _textInput->TextChanged.Unsubscribe(_textSubscription);
    }
}

// Looks the handler up afresh on each use, since the avatar and the local player may appear or go
// at any time. ShowToLocal uses only _currentAvatar and does not fall back to the local player; a
// failed lookup logs a warning and gives null.
PlayerWordGameHandler* DisplayTextManager::Handler() const {
    engine::Handle<PlayerWordGameHandler> handler;
    if (_currentMode == DisplayModes::ShowToLocal) {
        if (_currentAvatar) {
            handler = _currentAvatar->GetComponent<PlayerWordGameHandler>();
        }
    } else if (auto session = ExperienceManager::Instance(GetDevice())) {
        if (auto player = session->LocalPlayer()) {
            handler = player->Object().GetComponent<PlayerWordGameHandler>();
        }
    }
    if (!handler) {
        GetDevice().GetLog().Warning("Word game on \"{}\": no player to show the text on",
                                     Object().Name());
    }
    return handler.Get();
}

void DisplayTextManager::ToggleDisplayText() {
    const std::string text = _textInput ? _textInput->Text() : std::string();
    _isDisplayingText = !_isDisplayingText;
    PlayerWordGameHandler* handler = Handler();
    if (handler == nullptr) {
        return;
    }
    const bool toLocal = _currentMode == DisplayModes::ShowToLocal;
    if (!_isDisplayingText) {
        toLocal ? handler->HideTextLocal() : handler->HideTextOthers();
    } else {
        toLocal ? handler->DisplayTextToLocal(text) : handler->DisplayTextToOthers(text);
    }
}

// Runs whether or not the text is displayed: the mirror follows the typing, while the panel keeps
// the text of the last display click.
void DisplayTextManager::TextUpdate() {
    if (_currentMode != DisplayModes::ShowToLocal || !_textInput) {
        return;
    }
    if (PlayerWordGameHandler* handler = Handler()) {
        handler->UpdateText(_textInput->Text());
    }
}

void SecretWordGenerator::OnStart() {
    if (_nextWordButton) {
        engine::Handle<SecretWordGenerator> self(this);
        _nextWordButton->AddClickAction([self] { self->NextWord(); }, this);
    }
}

void SecretWordGenerator::NextWord() {
    const int count = static_cast<int>(_words.size());
    // Adding count before the last remainder keeps the result in range even for a negative index.
    // With three words, 2 gives (2 + 3 + 1) % 3 = 0, and -1 also gives 0.
    _currentIndex = ((_currentIndex % count) + count + 1) % count;
    if (_inputField) {
        _inputField->SetText(_words[static_cast<std::size_t>(_currentIndex)]);
    }
}

}  // namespace vellumbra
