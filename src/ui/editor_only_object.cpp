/*
 * Decides once, at creation, whether its object may stay.
 */
#include "ui/editor_only_object.hpp"

namespace vellumbra {

void EditorOnlyObject::OnCreate() {
    if (!GetDevice().IsDevelopmentEditor()) {
        Object().Destroy();
    }
}

}  // namespace vellumbra
