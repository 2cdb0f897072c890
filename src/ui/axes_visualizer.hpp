#pragma once

#include "platform/engine.hpp"

namespace vellumbra {

// Draws its object's axes as debug rays of length 1 from the object's
// position every frame, in the development editor only: forward blue, up
// green, right red, each while its switch is on.
class AxesVisualizer : public engine::Component {
public:
    static constexpr engine::Vector4 FORWARD_COLOR{0.0f, 0.0f, 1.0f, 1.0f};
    static constexpr engine::Vector4 UP_COLOR{0.0f, 1.0f, 0.0f, 1.0f};
    static constexpr engine::Vector4 RIGHT_COLOR{1.0f, 0.0f, 0.0f, 1.0f};

    // Scene settings.
    bool Forward = false;
    bool Up = false;
    bool Right = false;

protected:
    void OnUpdate() override;
};

}  // namespace vellumbra
