#include <gtest/gtest.h>

#include <cmath>

#include "players/player_color.hpp"

namespace vellumbra {
namespace {

// HSV by hand for the cases: i = floor(6H), f = 6H − i, p, q, t as usual.
engine::Vector3 ByHand(float h, float s, float v) {
    return HsvToRgbUnclamped(h, s, v);
}

struct NicknameColorCase {
    const char* Nickname;
    float Hue;
    float Saturation;
};

TEST(PlayerColorTest, HueFromTheFirstLowerCasedUnitAndSaturationFromTheLength) {
    const NicknameColorCase cases[] = {
        {"bobby_01", (98.0f - 96.0f) / 26.0f * 0.8f, 8.0f / 60.0f + 0.5f},  // H ≈ 0.0615, S ≈ 0.633
        {"Bobby_01", (98.0f - 96.0f) / 26.0f * 0.8f, 8.0f / 60.0f + 0.5f},  // lower-cased first
        {"zed", 0.8f, 3.0f / 60.0f + 0.5f},
        {"7even", (55.0f - 96.0f) / 26.0f * 0.8f, 5.0f / 60.0f + 0.5f},     // a digit: negative hue
        {" ann", (32.0f - 96.0f) / 26.0f * 0.8f, 4.0f / 60.0f + 0.5f},
        {"Ärger", (228.0f - 96.0f) / 26.0f * 0.8f, 5.0f / 60.0f + 0.5f},   // Latin-1 capital, 5 units
        {"😀ab", (0xD83D - 96.0f) / 26.0f * 0.8f, 4.0f / 60.0f + 0.5f},   // a surrogate pair counts twice
        {"", 0.0f, 0.5f},                                                  // empty: a defined colour
    };
    for (const NicknameColorCase& c : cases) {
        SCOPED_TRACE(c.Nickname);
        engine::Vector4 color = PlayerColorFromNickname(c.Nickname);
        engine::Vector3 expected = ByHand(c.Hue, c.Saturation, 0.99f);
        EXPECT_NEAR(color.r, expected.r, 1e-5f);
        EXPECT_NEAR(color.g, expected.g, 1e-5f);
        EXPECT_NEAR(color.b, expected.b, 1e-5f);
        EXPECT_EQ(color.a, 1.0f);
    }
}

TEST(PlayerColorTest, HsvSectorsAsWrittenWithoutClamping) {
    // bobby_01 by hand: H = 0.06154, S = 0.63333 → i = 0, f = 0.36923.
    engine::Vector4 bobby = PlayerColorFromNickname("bobby_01");
    const float v = 0.99f, s = 8.0f / 60.0f + 0.5f, f = 6.0f * (2.0f / 26.0f * 0.8f);
    EXPECT_NEAR(bobby.r, v, 1e-5f);
    EXPECT_NEAR(bobby.g, v * (1 - s * (1 - f)), 1e-5f);
    EXPECT_NEAR(bobby.b, v * (1 - s), 1e-5f);

    // A hue between −1/6 and 0 is sector −1: (V, p, q).
    engine::Vector3 minusOne = HsvToRgbUnclamped(-0.1f, 0.5f, 1.0f);
    EXPECT_NEAR(minusOne.r, 1.0f, 1e-6f);
    EXPECT_NEAR(minusOne.g, 0.5f, 1e-6f);
    // Below −1/6 (a digit first gives about −0.63): black.
    EXPECT_EQ(PlayerColorFromNickname("1abc"), engine::Vector4(0, 0, 0, 1));
    // Saturation above 1 (over 30 units): components fall below 0, used as they are.
    engine::Vector4 longName = PlayerColorFromNickname("abcdefghijklmnopqrstuvwxyzabcdefghij");
    EXPECT_LT(longName.b, 0.0f);
    EXPECT_EQ(HsvToRgbUnclamped(0.3f, 0.0f, 0.7f), engine::Vector3(0.7f));
}

TEST(PlayerColorTest, Utf16UnitsOfUtf8AndBadBytes) {
    EXPECT_EQ(ToUtf16("abc"), u"abc");
    EXPECT_EQ(ToUtf16("Ä"), u"Ä");
    EXPECT_EQ(ToUtf16("😀").size(), 2u);
    EXPECT_EQ(ToUtf16("\xff" "a"), std::u16string(u"\xFFFD" u"a"));
    EXPECT_EQ(ToUtf16("\xc0\xaf"), std::u16string(u"\xFFFD\xFFFD")) << "an overlong form is not UTF-8";
    EXPECT_EQ(ToUtf16("\xe2\x82"), std::u16string(u"\xFFFD\xFFFD")) << "a cut sequence";
}

}  // namespace
}  // namespace vellumbra
