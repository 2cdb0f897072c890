/*
 * The matrix is one device-wide global, so among several such components the last update wins.
 */
#include "ui/shader_volume_render.hpp"

namespace vellumbra {

void ShaderVolumeRender::OnUpdate() {
    GetDevice().Service<engine::ShaderGlobals>().SetMatrix(WORLD_TO_BOX,
                                                           Object().WorldToLocalMatrix());
}

}  // namespace vellumbra
