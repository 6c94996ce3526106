#pragma once
// The modelling range: the lengths and coordinates (in millimetres) within
// which the kernel's absolute tolerances hold. Below kMinModelLength a size
// cannot be told from a tolerance; beyond kMaxModelCoordinate the spacing of
// doubles grows towards the tolerances and the sums of the geometry lose the
// digits they need. Operations refuse values outside the range with a text
// that names the value and the range, instead of failing later with a
// message about some consequence of the lost precision.

#include <optional>
#include <string>
#include <string_view>

#include "kernel/core/vector.hpp"

namespace lv::core {

// The smallest length and the largest length and coordinate magnitude.
inline constexpr double kMinModelLength = 1e-6;
inline constexpr double kMaxModelCoordinate = 1e6;

// None for a length in [kMinModelLength, kMaxModelCoordinate]; otherwise
// "{what} {value} mm is outside the modelling range (lengths from 0.000001
// to 1000000 mm)". The value is written in the debug form, so that 1e-300
// reads "1e-300" rather than three hundred digits. Zero, negative and NaN
// values are out of range too; callers that have a text for them check
// those first.
[[nodiscard]] std::optional<std::string> length_range_error(std::string_view what, double value);

// None when every coordinate's magnitude is at most kMaxModelCoordinate;
// otherwise "{what} {coordinate} mm is outside the modelling range
// (coordinates from -1000000 to 1000000 mm)" for the first coordinate out of
// it (NaN included).
[[nodiscard]] std::optional<std::string> coordinate_range_error(std::string_view what, double value);
[[nodiscard]] std::optional<std::string> point_range_error(std::string_view what, const Point3& point);

}  // namespace lv::core
