#pragma once
// Ready-made profiles of a sketch: rectangles, circles, regular polygons,
// slots and closed paths of lines and arcs, every number an expression over
// the part's parameters. Reading fills in no defaults; they apply when a
// profile is built into its loop.

#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "core/part/values/expr.hpp"

namespace lv::part {

struct RectProfile {
  std::optional<ExprPoint2> center;
  // The corner with the smallest u and v.
  std::optional<ExprPoint2> corner;
  Expr width;
  Expr height;
  std::optional<Expr> corner_radius;
  friend bool operator==(const RectProfile&, const RectProfile&) = default;
};

struct CircleProfile {
  ExprPoint2 center;
  std::optional<Expr> radius;
  std::optional<Expr> diameter;
  friend bool operator==(const CircleProfile&, const CircleProfile&) = default;
};

struct PolygonProfile {
  ExprPoint2 center;
  Expr sides;
  // Circumscribed radius, centre to vertex.
  Expr radius;
  // Degrees counter-clockwise from +u of the first vertex.
  std::optional<Expr> rotation;
  friend bool operator==(const PolygonProfile&, const PolygonProfile&) = default;
};

struct SlotProfile {
  ExprPoint2 center;
  // Between the centres of the two end arcs.
  Expr length;
  Expr width;
  // Degrees counter-clockwise from +u.
  std::optional<Expr> angle;
  friend bool operator==(const SlotProfile&, const SlotProfile&) = default;
};

// {"line": [u, v]}: a straight step to the point.
struct ProfileLine {
  ExprPoint2 to;
  friend bool operator==(const ProfileLine&, const ProfileLine&) = default;
};
// {"arc": {"through": [u, v], "to": [u, v]}}: a circular arc.
struct ArcSegment {
  ExprPoint2 through;
  ExprPoint2 to;
  friend bool operator==(const ArcSegment&, const ArcSegment&) = default;
};
using ProfileSegment = std::variant<ProfileLine, ArcSegment>;

struct PathProfile {
  ExprPoint2 start;
  std::vector<ProfileSegment> segments;
  friend bool operator==(const PathProfile&, const PathProfile&) = default;
};

// Alternatives in the order of the kind indices 0 to 4.
using Profile = std::variant<RectProfile, CircleProfile, PolygonProfile, SlotProfile, PathProfile>;

inline constexpr std::string_view kProfileKinds[] = {"rect", "circle", "polygon", "slot", "path"};

}  // namespace lv::part
