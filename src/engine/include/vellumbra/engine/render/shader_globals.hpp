#pragma once

#include <map>
#include <string>
#include <string_view>

#include "vellumbra/engine/math.hpp"

namespace vellumbra::engine {

class Device;

// Values every shader of the device can read by name
// (`device.Service<ShaderGlobals>()`); the app hands them to its shaders each
// frame.
class ShaderGlobals {
public:
    explicit ShaderGlobals(Device&) {}

    void SetMatrix(std::string_view name, const Matrix4& value);
    // The matrix last set under `name`, or the identity when none was.
    Matrix4 GetMatrix(std::string_view name) const;
    bool HasMatrix(std::string_view name) const;
    const std::map<std::string, Matrix4, std::less<>>& Matrices() const { return _matrices; }

private:
    std::map<std::string, Matrix4, std::less<>> _matrices;
};

}  // namespace vellumbra::engine
