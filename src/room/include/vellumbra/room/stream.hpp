#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include <vellumbra/net/value.hpp>

namespace vellumbra::net {

// Appends the values of one state-stream write, in order.
class StreamWriter {
public:
    explicit StreamWriter(ValueArray& values) : _values(values) {}
    // Each kind is made in place in the array.
    void Write(bool value) { _values.emplace_back(value); }
    void Write(std::int32_t value) { _values.emplace_back(value); }
    void Write(float value) { _values.emplace_back(value); }
    void Write(std::string value) { _values.emplace_back(std::move(value)); }
    void Write(const glm::vec3& value) { _values.emplace_back(value); }
    void Write(const glm::quat& value) { _values.emplace_back(value); }
    void Write(const Value& value) { _values.push_back(value); }
    std::size_t Count() const { return _values.size(); }

private:
    ValueArray& _values;
};

// Takes the values of one received state-stream update, in the order they were
// written. A read of the wrong kind, or past the end, yields nothing and marks
// the reader failed; the observer keeps its previous state then.
class StreamReader {
public:
    StreamReader(const ValueArray& values, std::int32_t sender) : _values(values), _sender(sender) {}

    std::optional<bool> ReadBool() { return Take<bool>(&Value::AsBool); }
    std::optional<std::int32_t> ReadInt() { return Take<std::int32_t>(&Value::AsInt); }
    std::optional<float> ReadFloat() { return Take<float>(&Value::AsFloat); }
    std::optional<std::string> ReadString() { return Take<std::string>(&Value::AsString); }
    std::optional<glm::vec3> ReadVector() { return Take<glm::vec3>(&Value::AsVector); }
    std::optional<glm::quat> ReadRotation() { return Take<glm::quat>(&Value::AsRotation); }
    const Value* ReadValue() { return _next < _values.size() ? &_values[_next++] : Fail(); }

    bool HasFailed() const { return _failed; }
    std::size_t Remaining() const { return _values.size() - _next; }
    std::int32_t Sender() const { return _sender; }

private:
    const Value* Fail() {
        _failed = true;
        return nullptr;
    }
    template <class T>
    std::optional<T> Take(const T* (Value::*as)() const) {
        if (_failed || _next >= _values.size()) {
            Fail();
            return std::nullopt;
        }
        const T* found = (_values[_next].*as)();
        if (found == nullptr) {
            Fail();
            return std::nullopt;
        }
        ++_next;
        return *found;
    }

    const ValueArray& _values;
    std::int32_t _sender;
    std::size_t _next = 0;
    bool _failed = false;
};

// A component that writes and reads part of its object's state stream. The
// controlling peer writes at the service's send rate; the other peers read
// the values in the same order.
class StreamObserver {
public:
    virtual ~StreamObserver() = default;
    virtual void OnWriteStream(StreamWriter& stream) = 0;
    virtual void OnReadStream(StreamReader& stream) = 0;
};

}  // namespace vellumbra::net
