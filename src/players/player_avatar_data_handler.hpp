#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/engine.hpp"

namespace vellumbra {

// The lobby's avatar chooser for all components at once. Each holder's
// children are one component's options, in order; the chooser shows the
// option the stored "avatar" string names for each holder and steps options
// from the stored string, so steps made meanwhile by another chooser are kept.
class PlayerAvatarDataHandler : public engine::Component {
public:
    // Scene settings: one holder per avatar component, in avatar-string order.
    std::vector<engine::Handle<engine::SceneObject>> _optionObjectHolders;

    // The avatar string as this chooser last wrote it.
    const std::string& OptionNumbers() const { return _optionNumberHolder; }

    // Steps component `holderIndex` to its previous or next option, wrapping
    // around at either end, shows it, and stores the new avatar string. An
    // index without a holder is logged and changes nothing.
    void GoLeft(int holderIndex);
    void GoRight(int holderIndex);

    // Replaces the button's run-time click actions by one that calls
    // GoLeft(value) or GoRight(value); the scene's own actions stay.
    void AssignLeftListener(engine::Button& button, int value);
    void AssignRightListener(engine::Button& button, int value);

protected:
    void OnCreate() override;

private:
    std::vector<std::size_t> OptionCounts() const;
    void Step(int holderIndex, bool right);

    std::string _optionNumberHolder;
};

}  // namespace vellumbra
