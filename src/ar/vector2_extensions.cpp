/*
 * Treats a single hit as enough; only an empty result gives false.
 */
#include "ar/vector2_extensions.hpp"

namespace vellumbra {

bool IsPointOverUIObject(engine::Device& device, engine::Vector2 point) {
    return !engine::UiHitTest(device, point).empty();
}

}  // namespace vellumbra
