#pragma once

#include <cstddef>
#include <string>

#include "platform/engine.hpp"
#include "platform/room.hpp"

namespace vellumbra {

// Checks of a received remote call's arguments. Peers may send anything, so
// a call whose arguments are not what its receiver takes is ignored with one
// warning naming the call.

// The one argument of the wanted type (`&net::Value::AsBool`...), or null.
template <class T>
const T* SingleArgument(engine::Component& receiver, const std::string& method,
                        const net::ValueArray& args, const T* (net::Value::*as)() const) {
    const T* value = args.size() == 1 ? (args[0].*as)() : nullptr;
    if (value == nullptr) {
        receiver.GetDevice().GetLog().Warning(
            "Call \"{}\" on \"{}\" with arguments it does not take; ignored", method,
            receiver.Object().Name());
    }
    return value;
}

// Whether the call came without arguments, as it should.
inline bool NoArguments(engine::Component& receiver, const std::string& method,
                        const net::ValueArray& args) {
    if (!args.empty()) {
        receiver.GetDevice().GetLog().Warning(
            "Call \"{}\" on \"{}\" with arguments it does not take; ignored", method,
            receiver.Object().Name());
    }
    return args.empty();
}

// A peer's text as it may be shown: at most `limit` characters (0: no limit).
inline std::string CutToLimit(const std::string& text, std::size_t limit) {
    return limit == 0 ? text : std::string(engine::Utf8Prefix(text, limit));
}

}  // namespace vellumbra
