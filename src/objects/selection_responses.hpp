#pragma once

#include <memory>

#include "objects/selection_manager.hpp"

namespace vellumbra {

// Gives a selected object's renderer `highlightMaterial`, and `defaultMaterial`
// when the selection ends (never the renderer's own earlier material). Objects
// without a renderer are left alone.
class HighlightSelectionResponse : public ISelectionResponse {
public:
    std::shared_ptr<engine::Material> highlightMaterial;
    std::shared_ptr<engine::Material> defaultMaterial;

    void OnSelect(engine::SceneObject& selection) override;
    void OnDeselect(engine::SceneObject& selection) override;
};

// Sets a selected object's outline to SELECTED_WIDTH pixels, and to 0 when the
// selection ends; each change asks the app to redraw the outline. Objects
// without an Outline are left alone.
class OutlineSelectionResponse : public ISelectionResponse {
public:
    static constexpr float SELECTED_WIDTH = 10.0f;

    void OnSelect(engine::SceneObject& selection) override;
    void OnDeselect(engine::SceneObject& selection) override;
};

}  // namespace vellumbra
