#pragma once
// The text rules of DXF values: how the bytes of a value become text, the
// lenient integer and number readers every part of the reader shares, and
// the case mappings of entity kinds, section names and unit names.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lv::dxf {

// The bytes themselves when they are valid UTF-8; otherwise every byte read
// as the Latin-1 character of the same number (128..255 -> U+0080..U+00FF).
std::string decode_dxf_bytes(std::string_view bytes);

// Unicode white space removed from both ends.
std::string_view trim_dxf(std::string_view text) noexcept;

// The text trimmed, read as a decimal number ("1", "-2.5e3", ".5", "inf",
// "nan"); nothing when it is none.
std::optional<double> dxf_number(std::string_view text);

// Never fails: a trimmed decimal integer ("+"/"-" and digits) that fits in
// 64 bits is its value; else a number truncated toward zero and saturated at
// the 64-bit limits; NaN and anything else give 0.
std::int64_t dxf_int(std::string_view text);

// Simple case mappings of UTF-8 text for ASCII, Latin-1, Latin Extended-A,
// Greek, Cyrillic, the letterlike signs and the full-width Latin letters
// (ß upper-cases to "SS", the Kelvin sign lower-cases to "k"); every other
// character is kept.
std::string unicode_upper(std::string_view text);
std::string unicode_lower(std::string_view text);

}  // namespace lv::dxf
