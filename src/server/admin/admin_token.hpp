#pragma once

#include <string>
#include <string_view>
#include <vellumbra/engine/result.hpp>

namespace vellumbra::admin {

// The bearer token that guards the admin write endpoints. It is held only in
// memory, never logged or shown, and compared in constant time.
class AdminToken {
public:
    // From the file when a path is given (surrounding white space ignored),
    // else from environmentValue (null: unset). An unreadable or empty file
    // is an error; no file and no variable give an unset token.
    static engine::Result<AdminToken> Load(const std::string& path, const char* environmentValue);

    bool IsSet() const { return !_token.empty(); }
    // True when the Authorization header value is "Bearer <token>". Takes the
    // same time whatever the presented text has in common with the token.
    bool Accepts(std::string_view authorization) const;

private:
    std::string _token;
};

// Equal contents, in time that depends only on the lengths.
bool ConstantTimeEquals(std::string_view a, std::string_view b);

}  // namespace vellumbra::admin
