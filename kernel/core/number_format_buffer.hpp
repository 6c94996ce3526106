#pragma once
// The display form of single-precision numbers written straight into a
// caller's buffer: for writers of millions of coordinates that fill one
// output buffer through a cursor. The text is that of format_display_f32
// (kernel/core/number_format.hpp).

#include <cstddef>

namespace lv::core {

// Room a call needs: the longest float text is the smallest subnormal,
// "-0." and 44 more digits.
inline constexpr std::size_t kMaxDisplayF32Length = 64;

// Writes the display form of `value` at `out`, which must have room for
// kMaxDisplayF32Length bytes, and returns the end of the text.
char* write_display_f32(char* out, float value);

}  // namespace lv::core
