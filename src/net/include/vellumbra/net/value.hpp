#pragma once

#include <cstdint>
#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vellumbra::net {

class Value;

// Raw bytes carried as one value (a picture, an encoded frame).
using Bytes = std::vector<std::uint8_t>;
using ValueArray = std::vector<Value>;

// The kinds a value can take on the wire; Null stands for "no value".
enum class ValueKind : std::uint8_t {
    Null = 0,
    Bool,
    Int,
    Float,
    String,
    Bytes,
    Vector,
    Rotation,
    Array,
};

// One wire value: bool, 32-bit int, 32-bit float, UTF-8 string, byte array,
// vector (three floats), rotation (four floats) or an array of values.
class Value {
public:
    Value() = default;
    Value(bool value) : _data(value) {}
    Value(std::int32_t value) : _data(value) {}
    Value(float value) : _data(value) {}
    Value(std::string value) : _data(std::move(value)) {}
    Value(const char* value) : _data(std::string(value)) {}
    Value(Bytes value) : _data(std::move(value)) {}
    Value(glm::vec3 value) : _data(value) {}
    Value(glm::quat value) : _data(value) {}
    Value(ValueArray value) : _data(std::move(value)) {}

    ValueKind Kind() const { return static_cast<ValueKind>(_data.index()); }
    bool IsNull() const { return Kind() == ValueKind::Null; }

    // The accessors return nullptr when the value holds another kind.
    const bool* AsBool() const { return std::get_if<bool>(&_data); }
    const std::int32_t* AsInt() const { return std::get_if<std::int32_t>(&_data); }
    const float* AsFloat() const { return std::get_if<float>(&_data); }
    const std::string* AsString() const { return std::get_if<std::string>(&_data); }
    const Bytes* AsBytes() const { return std::get_if<Bytes>(&_data); }
    const glm::vec3* AsVector() const { return std::get_if<glm::vec3>(&_data); }
    const glm::quat* AsRotation() const { return std::get_if<glm::quat>(&_data); }
    const ValueArray* AsArray() const { return std::get_if<ValueArray>(&_data); }

    // Floats compare bit for bit, so NaN equals the same NaN and a decoded
    // value always equals the value that was encoded.
    friend bool operator==(const Value& a, const Value& b);

private:
    std::variant<std::monostate, bool, std::int32_t, float, std::string, Bytes, glm::vec3,
                 glm::quat, ValueArray>
        _data;
};

// Name of a kind for messages and logs, e.g. "vector".
const char* ValueKindName(ValueKind kind);

}  // namespace vellumbra::net
