#pragma once
// ISO 286 limits and fits: the two limit deviations of a tolerance class
// such as H7, g6 or js9 at a nominal size, from the standard tolerance
// grades IT4 to IT11 and the fundamental deviations of ISO 286-1 for sizes
// up to 500 mm. Pure functions over constant tables.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace lv::drawing {

// Nominal size ranges: the upper bounds 3, 6, ..., 500 mm.
inline constexpr std::size_t kFitSizeColumns = 13;

struct Deviations {
  double upper = 0.0;  // ES or es, mm, signed
  double lower = 0.0;  // EI or ei, mm, signed
  friend bool operator==(const Deviations&, const Deviations&) = default;
};

// The deviations of a class at a nominal size (mm), or the message of the
// first rule it breaks.
std::expected<Deviations, std::string> iso286_deviation(std::string_view tolerance_class, double nominal_size);

// The standard tolerance of grade IT{grade} in a size column, micrometres;
// "tolerance grade IT{} is not supported (use IT5 to IT11)" outside 4..11.
// A column above 12 is a programming fault.
std::expected<std::int32_t, std::string> iso286_it_value(std::uint32_t grade, std::size_t column);

}  // namespace lv::drawing
