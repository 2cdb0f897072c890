#include "ui/axes_visualizer.hpp"

namespace vellumbra {

void AxesVisualizer::OnUpdate() {
    // The app shows debug rays only in the development editor; elsewhere
    // recording them would be wasted work.
    if (!GetDevice().IsDevelopmentEditor()) {
        return;
    }
    engine::DebugDraw& draw = GetDevice().Service<engine::DebugDraw>();
    const engine::SceneObject& object = Object();
    const engine::Vector3 origin = object.Position();
    if (Forward) {
        draw.DrawRay(origin, object.Forward(), FORWARD_COLOR);
    }
    if (Up) {
        draw.DrawRay(origin, object.Up(), UP_COLOR);
    }
    if (Right) {
        draw.DrawRay(origin, object.Right(), RIGHT_COLOR);
    }
}

}  // namespace vellumbra
