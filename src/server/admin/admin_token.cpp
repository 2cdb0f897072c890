/*
 * Loads the admin token and checks Authorization headers against it. Load takes the text from a
 * file or the environment and trims it, and Accepts strips the scheme and compares the rest. An
 * empty stored token means unset, and then no header is accepted.
 */
#include "server/admin/admin_token.hpp"

#include <fmt/format.h>

#include <fstream>
#include <sstream>

namespace vellumbra::admin {

namespace {

// For " ab\n" begin is 1 and the last kept position is 2, so the length is 2 - 1 + 1 = 2. Text of
// white space only is returned as empty.
std::string Trim(std::string text) {
    const char* space = " \t\r\n";
    std::size_t begin = text.find_first_not_of(space);
    if (begin == std::string::npos) {
        return {};
    }
    return text.substr(begin, text.find_last_not_of(space) - begin + 1);
}

}  // namespace

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
    // Every byte of the longer text is visited, so the time tells the
    // lengths at most, never how much of the token a guess got right.
    std::size_t length = std::max(a.size(), b.size());
    // Unequal lengths must count by themselves: the shorter text is padded with zeros below, so
    // "a" would otherwise equal "a" followed by a zero byte.
    unsigned difference = a.size() == b.size() ? 0U : 1U;
    for (std::size_t i = 0; i < length; ++i) {
        unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        // Differences pile up with OR instead of ending the loop. 'a' against 'c' sets the bit 2,
        // and no later byte can clear it.
        difference |= static_cast<unsigned>(x ^ y);
    }
    return difference == 0;
}

// A given path wins outright: if the file fails, the environment is not tried. A blank variable
// gives an unset token, while a blank file is an error.
engine::Result<AdminToken> AdminToken::Load(const std::string& path, const char* environmentValue) {
    AdminToken token;
    if (!path.empty()) {
        std::ifstream file(path);
        if (!file) {
            return engine::Error{fmt::format("cannot read the admin token file '{}'", path)};
        }
        std::stringstream text;
        text << file.rdbuf();
        token._token = Trim(text.str());
        if (token._token.empty()) {
            return engine::Error{fmt::format("the admin token file '{}' is empty", path)};
        }
    } else if (environmentValue) {
        token._token = Trim(environmentValue);
    }
    return token;
}

bool AdminToken::Accepts(std::string_view authorization) const {
    constexpr std::string_view SCHEME = "Bearer ";
    // Without the IsSet test the header "Bearer " with nothing after it would match an empty
    // token. The scheme is matched exactly, capital letter and single space included.
    if (!IsSet() || authorization.substr(0, SCHEME.size()) != SCHEME) {
        return false;
    }
    return ConstantTimeEquals(authorization.substr(SCHEME.size()), _token);
}

}  // namespace vellumbra::admin
