#pragma once
// Sketch curves turned back into sketch entities: the closed-curve test, the
// entity of a curve (the inverse of entity_curve) and the joining of a Bezier
// chain into one control-point B-spline. Shared by the sketch tools and the
// exchange formats, so that a curve reads as closed, and becomes the same
// entity, wherever it comes from.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/part/sketch/curve.hpp"
#include "core/part/sketch/entity.hpp"

namespace lv::part {

// A full turn: an arc or elliptical arc whose |sweep| differs from 2*pi by
// less than this is a whole circle or ellipse.
inline constexpr double kFullTurnSlack = 1e-9;

// True for an arc or elliptical arc of a full turn and for a Bezier chain
// whose end points lie within (length + 1) * 1e-9 of each other; a line, and
// a chain without segments, are never closed.
bool is_closed_curve(const SketchCurve& curve);

// One B-spline equal to a chain of rational Bezier pieces.
struct SplineData {
  std::vector<Vec2> points;
  std::vector<double> knots;
  std::uint32_t degree = 1;
  // Present only when some weight differs from 1 by more than 1e-12.
  std::optional<std::vector<double>> weights;
  friend bool operator==(const SplineData&, const SplineData&) = default;
};

// Raises every piece to the highest piece degree (at least 1), joins them end
// to end (a piece's first point is the previous piece's last, weights scaled
// for continuity) and gives the clamped knots 0, 1, ..., n with the inner
// values repeated degree times. Pieces without points are left out; with none
// left the result has no points and no knots.
SplineData bezier_pieces_to_spline(const std::vector<BezierSegment>& pieces);

// The entity of a curve, with the given id (possibly empty, for entities that
// get a fresh id later) and construction flag, and no projection:
//   line -> line; arc -> circle for a full turn, else an arc running
//   counter-clockwise; elliptical arc -> ellipse for a full turn, else an
//   elliptical arc running counter-clockwise (the longer axis is the major);
//   a one-piece quadratic chain with kind name "conic" -> conic; any other
//   chain -> an open control spline (knots left out where they are the
//   default ones and there are no weights).
SketchEntity entity_from_curve(const SketchCurve& curve, std::string id, bool construction,
                               std::string_view kind_name);

}  // namespace lv::part
