#pragma once
// Constraints and dimensions of a sketch: relations and driven quantities
// between entities, named through refs ("l1", "l1.end", "origin", ...).
// Resolving refs, counting them and turning them into equations belong to
// the solver.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/part/sketch/vec2.hpp"
#include "core/part/values/expr.hpp"

namespace lv::part {

enum class ConstraintKind {
  Coincident,
  Horizontal,
  Vertical,
  Parallel,
  Perpendicular,
  Tangent,
  Equal,
  Midpoint,
  Concentric,
  Fix,
  Symmetric,
  PointOnLine,
  PointOnCircle,
  Curvature,
};

inline constexpr std::array<std::string_view, 14> kConstraintKinds = {
    "coincident", "horizontal", "vertical",  "parallel", "perpendicular", "tangent",         "equal",
    "midpoint",   "concentric", "fix",       "symmetric", "point_on_line", "point_on_circle", "curvature"};

enum class DimensionKind {
  Distance,
  HorizontalDistance,
  VerticalDistance,
  Length,
  Radius,
  Diameter,
  Angle,
  MajorRadius,
  MinorRadius,
  Width,
};

inline constexpr std::array<std::string_view, 10> kDimensionKinds = {
    "distance", "horizontal_distance", "vertical_distance", "length",       "radius",
    "diameter", "angle",               "major_radius",      "minor_radius", "width"};

inline std::string_view constraint_kind_word(ConstraintKind k) { return kConstraintKinds.at(static_cast<std::size_t>(k)); }
inline std::string_view dimension_kind_word(DimensionKind k) { return kDimensionKinds.at(static_cast<std::size_t>(k)); }

struct SketchConstraint {
  std::optional<std::string> id;
  ConstraintKind type = ConstraintKind::Coincident;
  std::vector<std::string> refs;
  friend bool operator==(const SketchConstraint&, const SketchConstraint&) = default;
};

struct SketchDimension {
  std::optional<std::string> id;
  DimensionKind type = DimensionKind::Distance;
  std::vector<std::string> refs;
  // Millimetres, or degrees for an angle.
  Expr value;
  // Where the dimension text is shown, in sketch coordinates.
  std::optional<Vec2> label;
  // A reference dimension is measured and shown, not driving.
  bool reference = false;
  friend bool operator==(const SketchDimension&, const SketchDimension&) = default;
};

}  // namespace lv::part
