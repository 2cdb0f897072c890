/*
 * Holds the avatar choices and reads them from a string with one digit per component: the place in
 * the string selects the component, the digit its option. RepairAvatarString makes any stored text
 * fit the catalog, ChosenAvatarOption reads one digit, PreviousOption and NextOption step through
 * the options in a circle, and AvatarDigit turns a position back into a character.
 */
#include "players/avatar_catalog.hpp"

#include <cassert>
#include <iterator>

namespace vellumbra {
namespace {

using engine::Vector4;

// Strings hold positions, not names, so reordering or removing entries changes what existing
// strings select; appending keeps them valid.
const AvatarOption HEAD_OPTIONS[] = {
    {"HeadRound", "Sphere", Vector4(0.92f, 0.92f, 0.92f, 1.0f), "Round head"},
    {"HeadBox", "Cube", Vector4(0.92f, 0.92f, 0.92f, 1.0f), "Box head"},
    {"HeadTall", "Capsule", Vector4(0.92f, 0.92f, 0.92f, 1.0f), "Tall head"},
    {"HeadDrum", "Cylinder", Vector4(0.92f, 0.92f, 0.92f, 1.0f), "Drum head"},
};

const AvatarOption COLOR_OPTIONS[] = {
    {"ColorCoral", "Capsule", Vector4(0.96f, 0.45f, 0.40f, 1.0f), "Coral"},
    {"ColorTeal", "Capsule", Vector4(0.18f, 0.64f, 0.62f, 1.0f), "Teal"},
    {"ColorSun", "Capsule", Vector4(0.98f, 0.80f, 0.25f, 1.0f), "Sun"},
    {"ColorPlum", "Capsule", Vector4(0.55f, 0.36f, 0.68f, 1.0f), "Plum"},
    {"ColorSlate", "Capsule", Vector4(0.33f, 0.40f, 0.47f, 1.0f), "Slate"},
};

const AvatarOption HAND_OPTIONS[] = {
    {"HandsIvory", "Sphere", Vector4(0.98f, 0.94f, 0.86f, 1.0f), "Ivory hands"},
    {"HandsSand", "Sphere", Vector4(0.87f, 0.72f, 0.53f, 1.0f), "Sand hands"},
    {"HandsUmber", "Sphere", Vector4(0.55f, 0.38f, 0.24f, 1.0f), "Umber hands"},
    {"HandsCharcoal", "Sphere", Vector4(0.20f, 0.20f, 0.22f, 1.0f), "Charcoal hands"},
};

const AvatarComponent COMPONENTS[] = {
    {"Head", HEAD_OPTIONS},
    {"Color", COLOR_OPTIONS},
    {"Hands", HAND_OPTIONS},
};

// Must follow the order of COMPONENTS: the assertions below compare only the number of entries.
constexpr std::size_t OPTION_COUNTS[] = {
    std::size(HEAD_OPTIONS),
    std::size(COLOR_OPTIONS),
    std::size(HAND_OPTIONS),
};

static_assert(std::size(COMPONENTS) == AVATAR_COMPONENT_COUNT,
              "AVATAR_COMPONENT_COUNT must match the catalog");
static_assert(std::size(OPTION_COUNTS) == AVATAR_COMPONENT_COUNT,
              "every catalog component needs its option count");
static_assert(HAND_COLOR_COMPONENT < AVATAR_COMPONENT_COUNT,
              "the hand-colour component must be in the catalog");
static_assert(std::size(HEAD_OPTIONS) <= MAX_AVATAR_OPTIONS &&
                  std::size(COLOR_OPTIONS) <= MAX_AVATAR_OPTIONS &&
                  std::size(HAND_OPTIONS) <= MAX_AVATAR_OPTIONS,
              "an avatar component offers at most 10 options, one digit each");

// The range test comes first, so the subtraction cannot be negative when it is cast to an unsigned
// type.
bool IsOptionDigit(char c, std::size_t optionCount) {
    return c >= '0' && c <= '9' && static_cast<std::size_t>(c - '0') < optionCount;
}

}  // namespace

std::span<const AvatarComponent> AvatarComponents() {
    return COMPONENTS;
}

std::span<const std::size_t> AvatarOptionCounts() {
    return OPTION_COUNTS;
}

// Builds exactly one digit per count: missing or invalid ones become '0' and surplus characters
// are dropped. With counts 4, 5 and 4, "27" becomes "200", because 7 is not below 5 and the third
// digit is missing.
std::string RepairAvatarString(std::string_view stored, std::span<const std::size_t> optionCounts) {
    std::string repaired;
    repaired.reserve(optionCounts.size());
    for (std::size_t i = 0; i < optionCounts.size(); ++i) {
        const bool valid = i < stored.size() && IsOptionDigit(stored[i], optionCounts[i]);
        repaired.push_back(valid ? stored[i] : '0');
    }
    return repaired;
}

std::string RepairAvatarString(std::string_view stored) {
    return RepairAvatarString(stored, AvatarOptionCounts());
}

std::string DefaultAvatarString() {
    return std::string(AVATAR_COMPONENT_COUNT, '0');
}

std::size_t ChosenAvatarOption(std::string_view digits, std::size_t component) {
    // An unknown component, a short string and a bad digit all fall back to the first option, so
    // unrepaired strings can be passed.
    if (component >= AVATAR_COMPONENT_COUNT || component >= digits.size() ||
        !IsOptionDigit(digits[component], OPTION_COUNTS[component])) {
        return 0;
    }
    return static_cast<std::size_t>(digits[component] - '0');
}

std::size_t PreviousOption(std::size_t current, std::size_t optionCount) {
    if (optionCount == 0) {
        return 0;
    }
    // Wraps from the first option to the last, and a position out of range also lands on the last:
    // with 4 options, 0 and 9 both give 3.
    return current == 0 || current >= optionCount ? optionCount - 1 : current - 1;
}

std::size_t NextOption(std::size_t current, std::size_t optionCount) {
    if (optionCount == 0) {
        return 0;
    }
    // The last option, or a position beyond it, wraps to the first: with 4 options, 3 gives 0.
    return current + 1 >= optionCount ? 0 : current + 1;
}

char AvatarDigit(std::size_t option) {
    // Stops builds with assertions enabled; in others the next line falls back to '0', so the
    // result is always a digit.
    assert(option < MAX_AVATAR_OPTIONS && "AvatarDigit: an option position must be below 10");
    return option < MAX_AVATAR_OPTIONS ? static_cast<char>('0' + option) : '0';
}

}  // namespace vellumbra
