#pragma once

#include <string>
#include <utility>
#include <variant>

namespace vellumbra::engine {

// A failure a caller can act on: the message is worded for a log line or a
// user, and says what happens next where that matters.
struct Error {
    std::string Message;
};

// Either a value or an Error. Decoding, file and network code returns this
// instead of throwing, so that no exception crosses the frame loop.
template <class T>
class Result {
public:
    Result(T value) : _state(std::move(value)) {}
    Result(Error error) : _state(std::move(error)) {}

    bool IsOk() const { return std::holds_alternative<T>(_state); }
    explicit operator bool() const { return IsOk(); }

    T& Value() & { return std::get<T>(_state); }
    const T& Value() const& { return std::get<T>(_state); }
    T&& Value() && { return std::get<T>(std::move(_state)); }
    T* operator->() { return &Value(); }
    const T* operator->() const { return &Value(); }

    // Only valid when !IsOk().
    const std::string& ErrorMessage() const { return std::get<Error>(_state).Message; }

private:
    std::variant<T, Error> _state;
};

// Result of an operation that yields nothing but may fail.
class Status {
public:
    Status() = default;
    Status(Error error) : _error(std::move(error.Message)), _failed(true) {}
    static Status Ok() { return {}; }

    bool IsOk() const { return !_failed; }
    explicit operator bool() const { return IsOk(); }
    const std::string& ErrorMessage() const { return _error; }

private:
    std::string _error;
    bool _failed = false;
};

}  // namespace vellumbra::engine
