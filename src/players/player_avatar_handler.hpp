#pragma once

#include <string>
#include <vector>

#include "platform/engine.hpp"

namespace vellumbra {

// Builds the avatar on a player object from the avatar digits of its owner's
// nickname (one digit per component, in order), and keeps a resting hand
// showing on each side where no gesture hand is.
//
// A component whose digit is missing, is not a decimal digit, or names no
// option shows its option 0: the digits come from other peers, and every
// avatar must show one option of each component.
class PlayerAvatarHandler : public engine::Component {
public:
    // The component whose chosen option colours the hands, from the material
    // of the option's second child.
    static constexpr std::size_t HAND_COLOR_COMPONENT = 2;

    // Scene settings. Each avatar component's children are its options.
    std::vector<engine::Handle<engine::SceneObject>> _avatarComponents;
    // The hand models that take the hand colour.
    std::vector<engine::Handle<engine::SceneObject>> _hands;
    engine::Handle<engine::SceneObject> _staticRightHand;
    engine::Handle<engine::SceneObject> _staticLeftHand;
    engine::Handle<engine::SceneObject> _rightPalm;
    engine::Handle<engine::SceneObject> _rightThumb;
    engine::Handle<engine::SceneObject> _leftPoint;

    // Shows, for each component, the option its digit in `digits` names.
    void BuildAvatar(const std::string& digits);
    // The option shown for component `component`; 0 before the avatar is built.
    std::size_t ChosenOption(std::size_t component) const;

protected:
    void OnCreate() override;
    void OnUpdate() override;

private:
    std::vector<std::size_t> _chosen;
};

}  // namespace vellumbra
