/*
 * Replaces the meeting point of two lines or arcs by an arc or a straight cut. find_corner
 * collects the two curves and turns both to run away from the corner, so in either edit parameter
 * 0 is the corner and the unit tangents there point into the entities. The edits first work out
 * the two new end points and refuse what does not fit, and only then change the context. From
 * there the order matters: old relations go, the ends move, the joining entity is added, and new
 * constraints tie it to the same end refs.
 */
#include "core/part/sketch/edit/corners.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/part/sketch/curve_query.hpp"
#include "core/part/sketch/edit/intersections.hpp"
#include "core/part/sketch/edit/offset.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/core/number_format.hpp"

namespace lv::part {

namespace {

using lv::core::kPi;
// Compared with the cross product of two unit tangents, that is, the sine of the angle between
// them.
constexpr double kTangentCorner = 1e-9;
// A tangent point this far along its entity lies at the far end.
constexpr double kFarEnd = 0.999999999;
// In radians, for the angle between the lines.
constexpr double kParallelAngle = 1e-6;
// The length that must be left of each line after the cut.
constexpr double kChamferFit = 1e-9;
// In radians, the least third angle of the triangle that the chamfer cuts off.
constexpr double kAngleFit = 1e-9;

// These are the positions of line and arc in the SketchEntity variant; reordering the variant
// would break this test.
bool is_line_or_arc(const SketchEntity& e) { return e.index() == 1 || e.index() == 2; }

std::string too_large_for(double radius, std::string_view id) {
  return fmt::format("radius {} is too large for '{}'", core::format_display(radius), id);
}

// The parameter belongs to the original curve and not to the lengthened one, so it tells how much
// of the entity the fillet uses up.
struct TangentPoint {
  Vec2 point;
  double t = 0.0;
};

// Where the fillet circle about c touches the corner curve: the foot of c on
// the lengthened curve, which must lie on the curve itself.
std::optional<TangentPoint> fillet_tangent_point(const SketchCurve& curve, Vec2 c, double extent, double tol) {
  // On the curve itself the closest point would stop at an end, which is no tangent point. The
  // lengthened curve gives the true foot, and its distance from the original shows whether it lies
  // off the entity.
  const auto longer = extend_curve_for_join(curve, extent);
  if (!longer) return std::nullopt;
  const Vec2 q = curve_point_at(*longer, curve_closest_param(*longer, c).t);
  const ClosestParam on = curve_closest_param(curve, q);
  // Written as a negated comparison so that a NaN distance is refused too.
  if (!(on.distance <= 100.0 * tol)) return std::nullopt;
  return TangentPoint{q, on.t};
}

}  // namespace

// The named entity becomes `a` and the one found beside it `b`. Any number of meeting entities
// other than two is an error.
std::expected<Corner, std::string> find_corner(const SketchEditContext& ctx, std::string_view corner) {
  const auto dot = corner.find('.');
  if (dot == std::string_view::npos) return std::unexpected("corner must be an end point ref such as 'l1.end'");
  const std::string_view id = corner.substr(0, dot);
  const std::string_view end = corner.substr(dot + 1);
  if (end != "start" && end != "end") return std::unexpected("corner must be the start or end of a line or arc");
  const auto named = ctx.index_of(id);
  if (!named) return std::unexpected(unknown_entity_message(id));
  const auto [named_start, named_end] = entity_end_points(ctx.entities[*named]);
  const Vec2 p = end == "start" ? named_start : named_end;

  // With an extent of 100 the context tolerance is 1e-4, so ends up to 1e-3 apart count as
  // meeting.
  const double tol = 10.0 * ctx.tolerance;
  struct Found {
    std::string id;
    std::string end;
  };
  std::vector<Found> found{{std::string(id), std::string(end)}};
  for (std::size_t i = 0; i < ctx.entities.size(); ++i) {
    const SketchEntity& e = ctx.entities[i];
    // Construction geometry does not count as a neighbour, though the named entity itself may be
    // construction.
    if (i == *named || !is_line_or_arc(e) || entity_is_construction(e)) continue;
    const auto [s, en] = entity_end_points(e);
    // The else lets an entity with both ends at the corner count once, by its start.
    if (dist(s, p) <= tol) found.push_back({entity_id(e), "start"});
    else if (dist(en, p) <= tol) found.push_back({entity_id(e), "end"});
  }
  if (found.size() != 2)
    return std::unexpected(
        fmt::format("{} lines/arcs meet at '{}'; a fillet or chamfer needs exactly two", found.size(), corner));

  std::vector<CornerEnd> ends;
  for (auto& f : found) {
    auto curve = pick_curve(ctx, f.id);
    if (!curve) return std::unexpected(std::move(curve.error()));
    // Only the named entity can fail here, as the loop above took in nothing but lines and arcs.
    if (!is_line_or_arc(ctx.entities[*ctx.index_of(f.id)]))
      return std::unexpected(fmt::format("'{}' is not a line or arc", f.id));
    // Reversing a curve that ends at the corner puts parameter 0 there.
    SketchCurve oriented = f.end == "start" ? std::move(*curve) : reverse_curve(*curve);
    ends.push_back(CornerEnd{std::move(f.id), std::move(f.end), std::move(oriented)});
  }
  return Corner{p, std::move(ends[0]), std::move(ends[1])};
}

std::expected<void, std::string> fillet_edit(SketchEditContext& ctx, const SketchEdit::Fillet& edit) {
  const double radius = edit.radius;
  if (!(std::isfinite(radius) && radius > 0.0))
    return std::unexpected(fmt::format("fillet radius must be > 0 (got {})", core::format_display(radius)));
  auto corner = find_corner(ctx, edit.corner);
  if (!corner) return std::unexpected(std::move(corner.error()));
  const CornerEnd& a = corner->a;
  const CornerEnd& b = corner->b;

  const Vec2 ta = curve_unit_tangent(a.curve, 0.0);
  const Vec2 tb = curve_unit_tangent(b.curve, 0.0);
  const double w = cross(ta, tb);
  // A value near zero means the curves run straight through the corner or fold back on each other;
  // neither has an inner side to hold the arc.
  if (!(std::fabs(w) >= kTangentCorner))
    return std::unexpected("the two entities are tangent at the corner; nothing to round");
  // With ta = (1,0) and tb = (0,1), w is 1 and the inner side lies to the left of a but to the
  // right of b, hence the opposite signs of the two offsets.
  const double s = w >= 0.0 ? 1.0 : -1.0;

  // Both copies move to the inner side of the corner; the centre is where
  // they cross.
  const auto oa = offset_curve(a.curve, s * radius);
  if (!oa) return std::unexpected(fmt::format("'{}': {}", a.id, oa.error()));
  const auto ob = offset_curve(b.curve, -s * radius);
  if (!ob) return std::unexpected(fmt::format("'{}': {}", b.id, ob.error()));
  // For lines, too large a radius puts the crossing past a far end. The lengthened copies can
  // still meet there, so fillet_tangent_point can name the entity that is too short.
  const auto la = extend_curve_for_join(*oa, ctx.extent);
  const auto lb = extend_curve_for_join(*ob, ctx.extent);
  if (!la || !lb) return std::unexpected("cannot extend");
  const double tol = std::max(ctx.extent * 1e-6, 1e-9);
  const auto xs = intersect_curves(*la, *lb, tol);
  if (xs.empty()) return std::unexpected("the fillet does not fit between these entities");
  // Arcs may cross more than once; the crossing nearest the corner is taken.
  Vec2 c = curve_point_at(*la, xs.front().t_a);
  for (const auto& x : xs) {
    const Vec2 q = curve_point_at(*la, x.t_a);
    if (dist(q, corner->point) < dist(c, corner->point)) c = q;
  }

  const auto qa = fillet_tangent_point(a.curve, c, ctx.extent, tol);
  if (!qa) return std::unexpected(too_large_for(radius, a.id));
  const auto qb = fillet_tangent_point(b.curve, c, ctx.extent, tol);
  if (!qb) return std::unexpected(too_large_for(radius, b.id));
  // A tangent point at the far end would leave an entity of no length.
  if (qa->t >= kFarEnd || qb->t >= kFarEnd)
    return std::unexpected(
        fmt::format("radius {} is too large for the selected corner", core::format_display(radius)));

  const std::string ref_a = point_ref(a.id, a.end);
  const std::string ref_b = point_ref(b.id, b.end);
  // A coincidence of the old ends would pull them together again. This has to come before the new
  // constraints, which name the same refs and would be removed with the old.
  remove_relations_naming(ctx, {ref_a, ref_b}, "fillet");
  remove_length_dimensions(ctx, a.id, "fillet");
  remove_length_dimensions(ctx, b.id, "fillet");
  if (auto r = move_entity_end(ctx, a.id, a.end, qa->point); !r) return r;
  if (auto r = move_entity_end(ctx, b.id, b.end, qb->point); !r) return r;

  // Arcs run counter-clockwise: the short way round the corner decides which
  // tangent point starts the arc.
  const bool a_first = cross(qa->point - c, qb->point - c) > 0.0;
  const bool construction = entity_is_construction(ctx.entities[*ctx.index_of(a.id)]);
  ArcEntity arc{"", c, a_first ? qa->point : qb->point, a_first ? qb->point : qa->point, construction, {}};
  const std::string id = add_entity(ctx, std::move(arc));
  const std::string a_end = a_first ? "start" : "end";
  const std::string b_end = a_first ? "end" : "start";
  add_constraint(ctx, ConstraintKind::Coincident, {ref_a, point_ref(id, a_end)});
  add_constraint(ctx, ConstraintKind::Coincident, {ref_b, point_ref(id, b_end)});
  add_constraint(ctx, ConstraintKind::Tangent, {a.id, id});
  add_constraint(ctx, ConstraintKind::Tangent, {b.id, id});
  if (edit.dimension) {
    SketchDimension d;
    d.id = fresh_id(ctx, "d");
    d.type = DimensionKind::Radius;
    d.refs = {id};
    d.value = Expr(radius);
    add_dimension(ctx, std::move(d));
  }
  return {};
}

std::expected<void, std::string> chamfer_edit(SketchEditContext& ctx, const SketchEdit::Chamfer& edit) {
  const double distance = edit.distance;
  if (!(std::isfinite(distance) && distance > 0.0))
    return std::unexpected(fmt::format("chamfer distance must be > 0 (got {})", core::format_display(distance)));
  auto corner = find_corner(ctx, edit.corner);
  if (!corner) return std::unexpected(std::move(corner.error()));
  const CornerEnd& a = corner->a;
  const CornerEnd& b = corner->b;
  // find_corner also lets arcs through; the distances below are laid off along straight tangents.
  if (!std::holds_alternative<LineCurve>(a.curve) || !std::holds_alternative<LineCurve>(b.curve)) return std::unexpected("a sketch chamfer needs two lines");

  const Vec2 ta = curve_unit_tangent(a.curve, 0.0);
  const Vec2 tb = curve_unit_tangent(b.curve, 0.0);
  // Rounding can push the dot product just past 1, where acos gives NaN.
  const double theta = std::acos(std::clamp(dot(ta, tb), -1.0, 1.0));
  if (theta < kParallelAngle || kPi - theta < kParallelAngle) return std::unexpected("the lines are parallel at the corner");

  double d2 = distance;
  if (edit.distance2 && edit.angle) return std::unexpected("give distance2 or angle, not both");
  if (edit.distance2) {
    d2 = *edit.distance2;
  } else if (edit.angle) {
    // The cut makes a triangle with theta at the corner, alpha at a's new end and beta at b's; the
    // law of sines gives the second side. For a square corner, distance 10 and angle 30: beta is
    // 60 degrees and d2 = 10 * 0.5 / 0.866 = 5.77.
    const double alpha = *edit.angle * kPi / 180.0;
    const double beta = kPi - alpha - theta;
    if (!(alpha > 0.0 && beta > kAngleFit)) return std::unexpected("the chamfer angle does not fit this corner");
    d2 = distance * std::sin(alpha) / std::sin(beta);
  }
  if (!(d2 > 0.0)) return std::unexpected("chamfer distance2 must be > 0");
  // A line of length 10 takes a distance of 9.9 but not 10, as something must remain of it.
  if (!(distance < curve_arc_length(a.curve) - kChamferFit) || !(d2 < curve_arc_length(b.curve) - kChamferFit))
    return std::unexpected("the chamfer is longer than a selected line");

  const std::string ref_a = point_ref(a.id, a.end);
  const std::string ref_b = point_ref(b.id, b.end);
  remove_relations_naming(ctx, {ref_a, ref_b}, "chamfer");
  remove_length_dimensions(ctx, a.id, "chamfer");
  remove_length_dimensions(ctx, b.id, "chamfer");
  // The tangents have unit length, so both distances are true lengths along the lines.
  const Vec2 pa = corner->point + distance * ta;
  const Vec2 pb = corner->point + d2 * tb;
  if (auto r = move_entity_end(ctx, a.id, a.end, pa); !r) return r;
  if (auto r = move_entity_end(ctx, b.id, b.end, pb); !r) return r;
  const bool construction = entity_is_construction(ctx.entities[*ctx.index_of(a.id)]);
  const std::string id = add_entity(ctx, LineEntity{"", pa, pb, construction, {}});
  add_constraint(ctx, ConstraintKind::Coincident, {ref_a, point_ref(id, "start")});
  add_constraint(ctx, ConstraintKind::Coincident, {ref_b, point_ref(id, "end")});
  return {};
}

}  // namespace lv::part
