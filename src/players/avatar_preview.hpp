#pragma once

#include <memory>
#include <vector>

#include "platform/engine.hpp"

namespace vellumbra {

// The lobby's live picture of the avatar being chosen: every frame it reads
// the option each chooser shows (the first active child of each holder, in
// catalog order) and draws those parts: the head's shape and colour, the
// body's colour and the hands' colour, with the options' readable names in
// the caption.
class AvatarPreview : public engine::Component {
public:
    // Scene settings: the choosers' holders in catalog order, the picture
    // elements of the preview, and one head picture per head option.
    std::vector<engine::Handle<engine::SceneObject>> _optionObjectHolders;
    engine::Handle<engine::ImageElement> _head;
    engine::Handle<engine::ImageElement> _body;
    std::vector<engine::Handle<engine::ImageElement>> _hands;
    std::vector<std::shared_ptr<const engine::Image>> _headPictures;
    engine::Handle<engine::Label> _caption;

    // The option the holder of `component` shows; 0 when it shows none.
    std::size_t ShownOption(std::size_t component) const;

protected:
    void OnUpdate() override;
};

}  // namespace vellumbra
