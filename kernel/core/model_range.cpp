/*
 * Tests lengths and coordinates against the modelling limits and returns either nothing or a
 * finished message; points go through the scalar coordinate test.
 */
#include "kernel/core/model_range.hpp"

#include <cmath>

#include <fmt/format.h>

#include "kernel/core/number_format.hpp"

namespace lv::core {

std::optional<std::string> length_range_error(std::string_view what, double value) {
  // Passing needs both comparisons to hold, so NaN falls through to the error, while the limits
  // themselves pass.
  if (value >= kMinModelLength && value <= kMaxModelCoordinate) return std::nullopt;
  return fmt::format("{} {} mm is outside the modelling range (lengths from {} to {} mm)", what, format_debug(value),
                     format_display(kMinModelLength), format_display(kMaxModelCoordinate));
}

std::optional<std::string> coordinate_range_error(std::string_view what, double value) {
  if (std::fabs(value) <= kMaxModelCoordinate) return std::nullopt;
  return fmt::format("{} {} mm is outside the modelling range (coordinates from {} to {} mm)", what,
                     format_debug(value), format_display(-kMaxModelCoordinate), format_display(kMaxModelCoordinate));
}

std::optional<std::string> point_range_error(std::string_view what, const Point3& point) {
  for (const double c : {point.x, point.y, point.z}) {
    // With x and z both out of range only x is reported, and the text gives its value but not the
    // axis.
    if (auto error = coordinate_range_error(what, c)) return error;
  }
  return std::nullopt;
}

}  // namespace lv::core
