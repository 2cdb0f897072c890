/*
 * Redraws the lobby preview from the active flags of the choosers' option objects, not from the
 * stored avatar string, so a chooser's step shows up without either side notifying the other.
 */
#include "players/avatar_preview.hpp"

#include <string>

#include "players/avatar_catalog.hpp"

namespace vellumbra {

namespace {
// Catalog positions of the components the preview draws.
constexpr std::size_t HEAD_COMPONENT = 0;
constexpr std::size_t BODY_COMPONENT = 1;
}  // namespace

// A missing holder gives 0 just as an active first child does, so the caller draws the first
// option in both cases.
std::size_t AvatarPreview::ShownOption(std::size_t component) const {
    if (component >= _optionObjectHolders.size() || !_optionObjectHolders[component]) {
        return 0;
    }
    const engine::SceneObject& holder = *_optionObjectHolders[component];
    for (std::size_t i = 0; i < holder.ChildCount(); ++i) {
        if (holder.Child(i)->ActiveSelf()) {
            return i;
        }
    }
    return 0;
}

void AvatarPreview::OnUpdate() {
    const auto components = AvatarComponents();
    std::string caption;
    for (std::size_t c = 0; c < components.size(); ++c) {
        const std::size_t shown = ShownOption(c);
        // With three options, an active fourth child gives 3: the caption leaves the component out
        // and its images keep their earlier colour.
        if (shown >= components[c].Options.size()) {
            continue;
        }
        const AvatarOption& option = components[c].Options[shown];
        caption += (caption.empty() ? "" : ", ") + std::string(option.DisplayName);
        if (c == HEAD_COMPONENT && _head) {
            _head->Color = option.Color;
            // A head option without a picture still changes the colour; the previous picture
            // stays.
            if (shown < _headPictures.size()) {
                _head->Picture = _headPictures[shown];
            }
        } else if (c == BODY_COMPONENT && _body) {
            _body->Color = option.Color;
        } else if (c == HAND_COLOR_COMPONENT) {
            for (const auto& hand : _hands) {
                if (hand) {
                    hand->Color = option.Color;
                }
            }
        }
    }
    if (_caption) {
        _caption->Text = caption;
    }
}

}  // namespace vellumbra
