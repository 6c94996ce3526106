#pragma once
// Number forms written straight into a caller's buffer: for writers of
// millions of coordinates that fill one output buffer through a cursor. The
// texts are those of the appending forms of kernel/core/number_format.hpp:
// the display form of single-precision numbers (format_display_f32) and the
// STEP coordinate form (append_step_real); and plain decimal integers.

#include <cstddef>
#include <cstdint>

namespace lv::core {

// The digits of the largest 64-bit integer.
inline constexpr std::size_t kMaxIntegerLength = 20;

// Writes the decimal digits of `n` (no sign, no leading zeros; "0" for zero)
// at `out`, which must have room for kMaxIntegerLength bytes, and returns
// the end of the text.
char* write_integer(char* out, std::uint64_t n);

// Room a call needs: the longest float text is the smallest subnormal,
// "-0." and 44 more digits.
inline constexpr std::size_t kMaxDisplayF32Length = 64;

// Writes the display form of `value` at `out`, which must have room for
// kMaxDisplayF32Length bytes, and returns the end of the text.
char* write_display_f32(char* out, float value);

// Room a call needs: the longest STEP coordinate is a negative value from
// 1e16 on with seventeen digits and a three-digit exponent,
// "-1.7976931348623157E308".
inline constexpr std::size_t kMaxStepRealLength = 32;

// Writes the STEP coordinate form of `value` at `out`, which must have room
// for kMaxStepRealLength bytes, and returns the end of the text.
char* write_step_real(char* out, double value);

}  // namespace lv::core
