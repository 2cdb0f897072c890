/*
 * Swaps a material or sets an outline width on the selected object; neither response stores
 * anything about that object, so a deselect writes a fixed value whatever the look was before.
 */
#include "objects/selection_responses.hpp"

namespace vellumbra {

namespace {

// Used for both directions, with 10 on select and 0 on deselect; the redraw is requested after the
// new width is set.
void SetSelectionOutlineWidth(engine::SceneObject& selection, float width) {
    if (auto outline = selection.GetComponent<engine::Outline>()) {
        outline->SetWidth(width);
        outline->RequestRedraw();
    }
}

}  // namespace

void HighlightSelectionResponse::OnSelect(engine::SceneObject& selection) {
    if (auto renderer = selection.GetComponent<engine::Renderer>()) {
        renderer->SetSharedMaterial(highlightMaterial);
    }
}

void HighlightSelectionResponse::OnDeselect(engine::SceneObject& selection) {
    if (auto renderer = selection.GetComponent<engine::Renderer>()) {
        renderer->SetSharedMaterial(defaultMaterial);
    }
}

void OutlineSelectionResponse::OnSelect(engine::SceneObject& selection) {
    SetSelectionOutlineWidth(selection, SELECTED_WIDTH);
}

void OutlineSelectionResponse::OnDeselect(engine::SceneObject& selection) {
    SetSelectionOutlineWidth(selection, 0.0f);
}

}  // namespace vellumbra
