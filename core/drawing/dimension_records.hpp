#pragma once
// Dimensions and their tolerances: what a dimension measures on a view's
// projected geometry, where its label goes, and the tolerance it carries;
// with their codecs and the completeness rule of a tolerance.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/drawing/json_rules.hpp"
#include "kernel/core/vector.hpp"

namespace lv::drawing {

enum class DimensionKind { Linear, Horizontal, Vertical, Radius, Diameter, Angle, Ordinate };
enum class DimensionAxis { X, Y };
enum class ToleranceType { Symmetric, Deviation, Limits, Fit, Basic, Reference };
enum class ToleranceShow { Class, Deviations, Limits };

template <>
struct Words<DimensionKind> {
  static constexpr std::array<std::string_view, 7> words{"linear", "horizontal", "vertical", "radius",
                                                          "diameter", "angle",      "ordinate"};
};
template <>
struct Words<DimensionAxis> {
  static constexpr std::array<std::string_view, 2> words{"x", "y"};
};
template <>
struct Words<ToleranceType> {
  static constexpr std::array<std::string_view, 6> words{"symmetric", "deviation", "limits",
                                                          "fit",       "basic",     "reference"};
};
template <>
struct Words<ToleranceShow> {
  static constexpr std::array<std::string_view, 3> words{"class", "deviations", "limits"};
};

struct Tolerance {
  ToleranceType type = ToleranceType::Symmetric;
  std::optional<double> value{};  // symmetric: the ± amount, mm
  std::optional<double> upper{};  // deviation / limits: signed, mm
  std::optional<double> lower{};
  std::optional<std::string> fit{};  // "H7", "g6", "H7/g6"
  std::optional<ToleranceShow> show{};
  std::optional<std::uint8_t> decimals{};
  friend bool operator==(const Tolerance&, const Tolerance&) = default;
};

struct Dimension {
  std::string id{};
  std::string view{};
  DimensionKind kind = DimensionKind::Linear;
  std::vector<std::string> refs{};  // projected geometry of the view: "b0:e12", "b0:e7.center"
  std::optional<double> value{};    // carried unchanged; the sheet shows the measured size
  std::optional<std::string> text{};
  std::optional<core::Point2> position{};  // in the view's coordinates, model mm
  std::optional<std::uint8_t> decimals{};
  std::optional<DimensionAxis> axis{};
  std::optional<Tolerance> tolerance{};
  friend bool operator==(const Dimension&, const Dimension&) = default;
};

// One dimension from text (object or positional array reaching `refs`).
Read<Dimension> read_dimension(json::TextReader& r);
// The `dimensions` member: a JSON array of dimensions.
Read<std::vector<Dimension>> read_dimensions(json::TextReader& r);
Read<Tolerance> read_tolerance(json::TextReader& r);
// From a value; failure "invalid dimension: {reason}".
std::expected<Dimension, std::string> decode_dimension_value(const json::JsonValue& v);
Read<Dimension> dimension_from_value(const json::JsonValue& v);
Read<Tolerance> tolerance_from_value(const json::JsonValue& v);

// `id`, `view`, `kind`, `refs` always, the rest when present.
void write_dimension(json::JsonWriter& w, const Dimension& dimension);
void write_tolerance(json::JsonWriter& w, const Tolerance& tolerance);
// The member "dimensions" of the document object.
void write_dimensions(json::JsonWriter& w, const std::vector<Dimension>& dimensions);
json::JsonValue encode_dimension_value(const Dimension& dimension);

// Nothing when the tolerance is complete and consistent for its type, else
// the first rule's message (fit classes are looked up at 10 mm).
std::optional<std::string> check_tolerance(const Tolerance& tolerance);

}  // namespace lv::drawing
