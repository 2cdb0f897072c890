#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "platform/engine.hpp"

namespace vellumbra {

// The stored setting that holds the avatar string: one decimal digit per
// avatar component, the chosen option's position among the component's options.
inline constexpr const char* AVATAR_SETTING = "avatar";
// Every option must be one digit of the avatar string.
inline constexpr std::size_t MAX_AVATAR_OPTIONS = 10;

// One look an avatar component offers.
struct AvatarOption {
    std::string_view Name;  // the option object's name, in the lobby and in the room's avatar
    std::string_view Mesh;  // the mesh asset the room's avatar draws for it
    engine::Vector4 Color;  // RGBA, 0 to 1
    std::string_view DisplayName;  // what the lobby shows the user: "Round head"
};

// A part of the avatar with the options the choosers step through, in order.
struct AvatarComponent {
    std::string_view Name;  // the holder object whose children are the options
    std::span<const AvatarOption> Options;
};

// The avatar components in avatar-string order: the one definition the lobby
// choosers and the room's "AvatarPlayer" are built from, so that every digit
// a chooser stores names an option the room's avatar has.
std::span<const AvatarComponent> AvatarComponents();
inline constexpr std::size_t AVATAR_COMPONENT_COUNT = 3;
// The component whose chosen option colours the avatar's hands. In the room's
// avatar each of its options carries that colour on its second child
// (position 1), where the avatar takes it from.
inline constexpr std::size_t HAND_COLOR_COMPONENT = 2;

// The number of options of each catalog component, in order.
std::span<const std::size_t> AvatarOptionCounts();

// The avatar string for components with these option counts, made from a
// stored one: character i stays when it is a digit naming one of component
// i's options and becomes "0" otherwise; missing characters are "0", extra
// ones are dropped. With three components of three options: "12" → "120",
// "1234" → "123", "" → "000", "1x9" → "100".
std::string RepairAvatarString(std::string_view stored, std::span<const std::size_t> optionCounts);
// RepairAvatarString against the catalog's components.
std::string RepairAvatarString(std::string_view stored);
// One "0" per catalog component.
std::string DefaultAvatarString();

// The option of `component` (a catalog index) that avatar digits choose: 0
// when the digit is missing, is not a decimal digit, or names no option, so
// that a room avatar always shows one option of each component.
std::size_t ChosenAvatarOption(std::string_view digits, std::size_t component);

// Wrap-around steps through `optionCount` options: before the first comes the
// last, after the last the first. A position past the options steps to the
// last (previous) or the first (next); both give 0 when there are no options.
std::size_t PreviousOption(std::size_t current, std::size_t optionCount);
std::size_t NextOption(std::size_t current, std::size_t optionCount);

// The decimal digit of an option position below MAX_AVATAR_OPTIONS.
char AvatarDigit(std::size_t option);

}  // namespace vellumbra
