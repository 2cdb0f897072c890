#pragma once

#include "platform/engine.hpp"

namespace vellumbra {

// Hands its object's world-to-local matrix to every shader of the device as
// the global matrix "_WorldToBox", every frame, so that a box-volume shader
// can test points against the object's box.
class ShaderVolumeRender : public engine::Component {
public:
    static constexpr const char* WORLD_TO_BOX = "_WorldToBox";

protected:
    void OnUpdate() override;
};

}  // namespace vellumbra
