/*
 * Compares two values and names their kinds. Equality first demands the same alternative, then
 * compares floats, vectors and rotations by their bytes and the remaining kinds with the variant's
 * own comparison.
 */
#include <cstring>
#include <vellumbra/net/value.hpp>

namespace vellumbra::net {

namespace {

template <class T>
bool SameBits(const T& a, const T& b) {
    // A NaN therefore equals a NaN with the same bits, while 0.0 and -0.0 differ.
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

}  // namespace

bool operator==(const Value& a, const Value& b) {
    // Both sides must hold the same kind before b is dereferenced as a's kind below.
    if (a._data.index() != b._data.index()) {
        return false;
    }
    switch (a.Kind()) {
        case ValueKind::Float:
            return SameBits(*a.AsFloat(), *b.AsFloat());
        case ValueKind::Vector:
            return SameBits(*a.AsVector(), *b.AsVector());
        case ValueKind::Rotation:
            return SameBits(*a.AsRotation(), *b.AsRotation());
        default:
            return a._data == b._data;
    }
}

const char* ValueKindName(ValueKind kind) {
    switch (kind) {
        case ValueKind::Null:
            return "null";
        case ValueKind::Bool:
            return "bool";
        case ValueKind::Int:
            return "int";
        case ValueKind::Float:
            return "float";
        case ValueKind::String:
            return "string";
        case ValueKind::Bytes:
            return "bytes";
        case ValueKind::Vector:
            return "vector";
        case ValueKind::Rotation:
            return "rotation";
        case ValueKind::Array:
            return "array";
    }
    // Reached only by a number outside the listed kinds.
    return "unknown";
}

}  // namespace vellumbra::net
