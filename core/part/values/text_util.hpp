#pragma once

// Small text helpers shared by the readers and checks of this module.

#include <optional>
#include <string>
#include <string_view>

#include "kernel/core/ascii.hpp"

namespace lv::part {

// Removes Unicode white space (the characters with the White_Space property)
// from both ends of a UTF-8 text.
std::string_view trim_unicode(std::string_view text);

// The length in bytes of the white-space character that starts the text, or
// 0 when it starts with anything else.
std::size_t leading_white_space_length(std::string_view text);

// ASCII letters to lower or upper case; every other byte unchanged.
using core::ascii_lower;
using core::ascii_upper;

// Reads a whole text as a decimal number independent of the process locale:
// optional sign, digits with an optional decimal point (".5" and "5." too),
// optional exponent; "inf", "infinity" and "nan" in any letter case. Too
// large a value reads as infinity. Anything else gives nothing.
std::optional<double> parse_decimal(std::string_view text);

// Converts collected number characters (digits, dots, exponent) with the C
// library's decimal conversion in the "C" locale; nothing when they do not
// form one number.
std::optional<double> convert_decimal_chars(const std::string& chars);

}  // namespace lv::part
