/*
 * Cuts, lengthens and divides one entity at a pick point by working in the parameter t of its
 * curve, which runs from 0 to 1. Each edit gets the curve from pick_curve, finds the parameters
 * that matter, builds the new geometry, and then replaces the entity under its old id. When a
 * second piece is left over, it is added as a new entity that takes over the old end point.
 * Relations must be moved or removed before new ones are added to the same point, because both
 * steps go by the point's name.
 */
#include "core/part/sketch/edit/trim_extend_split.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/part/sketch/curve_entity.hpp"
#include "core/part/sketch/curve_query.hpp"
#include "core/part/sketch/edit/intersections.hpp"
#include "kernel/core/math_constants.hpp"

namespace lv::part {

namespace {

using lv::core::kTwoPi;
// On an open curve only crossings strictly inside this window cut it: ends
// that merely touch other entities do not count.
constexpr double kTrimWindowLow = 1e-7;
constexpr double kTrimWindowHigh = 0.9999999;
// A split closer to an end than this share of the curve is refused, as it would leave a sliver.
constexpr double kSplitWindowLow = 1e-6;
constexpr double kSplitWindowHigh = 0.999999;
// Crossings at the very end being extended are where it already touches.
constexpr double kExtensionStartGap = 1e-9;
constexpr double kTrimZeroLength = 1e-300;
// Measured in t, not in length.
constexpr double kSeamSlack = 1e-9;

constexpr std::string_view kTrim = "trim";

std::string pick_on_crossing(std::string_view id) {
  return fmt::format("the pick on '{}' lies on an intersection; pick inside the piece to remove", id);
}

}  // namespace

std::expected<void, std::string> trim_edit(SketchEditContext& ctx, std::string_view entity, Vec2 at) {
  const auto curve = pick_curve(ctx, entity);
  if (!curve) return std::unexpected(curve.error());
  const std::string id(entity);
  const double t_at = curve_closest_param(*curve, at).t;
  const bool closed = is_closed_curve(*curve);

  auto xs = sketch_intersections(ctx, id, *curve);
  // On a closed curve t = 0 and t = 1 are one point: a crossing on the seam
  // is found at both and counts once.
  if (closed && xs.size() >= 2 && xs.front().t < kSeamSlack && xs.back().t > 1.0 - kSeamSlack) xs.pop_back();
  // The negated test also drops a crossing whose t is NaN.
  if (!closed)
    std::erase_if(xs, [](const SketchCrossing& x) { return !(x.t > kTrimWindowLow && x.t < kTrimWindowHigh); });
  if (xs.empty()) {
    delete_entities(ctx, {id});
    ctx.notes.push_back(fmt::format("'{}' had no intersections and was deleted", id));
    return {};
  }

  const std::string kind = entity_kind_name(ctx, id);
  const bool construction = entity_is_construction(ctx.entities[*ctx.index_of(id)]);
  // The crossings strictly before and after the pick (xs is sorted by t).
  const auto after = std::upper_bound(xs.begin(), xs.end(), t_at,
                                      [](double t, const SketchCrossing& x) { return t < x.t; });
  // A crossing exactly at the pick falls on neither side: with crossings at 0.2, 0.5 and 0.8 and a
  // pick at 0.5, the neighbours are 0.2 and 0.8.
  auto before = std::lower_bound(xs.begin(), xs.end(), t_at,
                                 [](const SketchCrossing& x, double t) { return x.t < t; });
  const bool has_prev = before != xs.begin();
  const bool has_next = after != xs.end();

  if (closed) {
    if (xs.size() == 1) return std::unexpected(fmt::format("'{}' is closed: trimming needs two intersections", id));
    // On a closed curve the neighbours wrap round the seam. With crossings at 0.2 and 0.7, a pick
    // at 0.9 has 0.7 before it and 0.2 after it.
    const SketchCrossing& lo = has_prev ? *std::prev(before) : xs.back();
    const SketchCrossing& hi = has_next ? *after : xs.front();
    // Only possible when one crossing lies exactly at the pick and all the
    // others on one side of it: no piece is picked.
    if (&lo == &hi) return std::unexpected(pick_on_crossing(id));
    // The kept piece runs from the crossing after the pick on to the one before it, so hi.t may be
    // larger than lo.t. For a pick at 0.5 between 0.2 and 0.7 it goes from 0.7 through the seam to
    // 0.2.
    const SketchCurve piece = split_curve_at(*curve, hi.t, lo.t);
    if (auto r = replace_entity(ctx, id, entity_from_curve(piece, id, construction, kind)); !r) return r;
    remove_length_dimensions(ctx, id, kTrim);
    const SketchEntity& now = ctx.entities[*ctx.index_of(id)];
    // Which named end holds the start of the piece is found by position, not assumed. Both names
    // are looked up before any constraint is added.
    const std::string start_end(nearer_end(now, curve_point_at(piece, 0.0)));
    const std::string end_end(nearer_end(now, curve_point_at(piece, 1.0)));
    add_point_on_curve(ctx, id, start_end, hi.id);
    add_point_on_curve(ctx, id, end_end, lo.id);
    return {};
  }

  // Some crossing exists at this stage, so having no neighbour means that every one lies exactly
  // at the pick.
  if (!has_prev && !has_next) return std::unexpected(pick_on_crossing(id));
  remove_length_dimensions(ctx, id, kTrim);
  // Spline points are named by index (p0, p1 and so on), and the piece kept is built anew from the
  // curve, so relations to the old indices cannot carry over.
  if (kind == "spline") remove_relations_naming(ctx, refs_with_prefix(ctx, id + ".p"), kTrim);

  const std::string start_ref = point_ref(id, "start");
  const std::string end_ref = point_ref(id, "end");
  // The pick is before the first crossing, so the start goes: crossings at 0.3 and 0.8 with a pick
  // at 0.1 keep 0.3 to 1. The old start relations are dropped first, since a later removal would
  // also match the new tie.
  if (!has_prev) {
    const SketchCrossing& next = *after;
    remove_relations_naming(ctx, {start_ref}, kTrim);
    const SketchCurve piece = split_curve_at(*curve, next.t, 1.0);
    if (auto r = replace_entity(ctx, id, entity_from_curve(piece, id, construction, kind)); !r) return r;
    add_point_on_curve(ctx, id, "start", next.id);
    return {};
  }
  const SketchCrossing& prev = *std::prev(before);
  // The same at the other end: a pick at 0.9 keeps 0 to 0.8.
  if (!has_next) {
    remove_relations_naming(ctx, {end_ref}, kTrim);
    const SketchCurve piece = split_curve_at(*curve, 0.0, prev.t);
    if (auto r = replace_entity(ctx, id, entity_from_curve(piece, id, construction, kind)); !r) return r;
    add_point_on_curve(ctx, id, "end", prev.id);
    return {};
  }
  const SketchCrossing& next = *after;
  // The pick is between two crossings, so both outer pieces stay: a pick at 0.5 keeps 0 to 0.3
  // under the old id and 0.8 to 1 as a new entity.
  const SketchCurve first = split_curve_at(*curve, 0.0, prev.t);
  const SketchCurve second = split_curve_at(*curve, next.t, 1.0);
  if (auto r = replace_entity(ctx, id, entity_from_curve(first, id, construction, kind)); !r) return r;
  const std::string n = add_entity(ctx, entity_from_curve(second, "", construction, kind));
  // The new piece carries the old end point, and the old axis relations.
  rename_ref(ctx, end_ref, point_ref(n, "end"));
  for (const ConstraintKind k : axis_relation_kinds(ctx, id)) add_constraint(ctx, k, {n});
  // This has to follow the rename above, or the new tie on the old entity's end would move to the
  // new piece as well.
  add_point_on_curve(ctx, id, "end", prev.id);
  add_point_on_curve(ctx, n, "start", next.id);
  return {};
}

std::expected<void, std::string> extend_edit(SketchEditContext& ctx, std::string_view entity, Vec2 at) {
  const auto found = find_entity(ctx, entity);
  if (!found) return std::unexpected(found.error());
  const auto curve = pick_curve(ctx, entity);
  if (!curve) return std::unexpected(curve.error());
  const std::string id(entity);
  // The edit is made on a copy, so the failures below leave the sketch as it was.
  SketchEntity changed = ctx.entities[*found];
  const auto [start, end] = entity_end_points(changed);
  // A tie extends the end.
  const bool at_end = dist(at, start) >= dist(at, end);
  // The constant term keeps the probe long even when the sketch extent is zero.
  const double reach = 10.0 * ctx.extent + 1000.0;

  SketchCurve probe;
  // The entity index is tested as well as the curve type because a circle also yields an ArcCurve,
  // yet has no end to extend.
  if (const auto* line = std::get_if<LineCurve>(&*curve); line && changed.index() == 1) {
    const Vec2 d = line->end - line->start;
    const double len = norm(d);
    if (!std::isfinite(len) || len <= kTrimZeroLength) return std::unexpected("zero-length line");
    const Vec2 u = d / len;
    probe = at_end ? LineCurve{line->end, line->end + reach * u} : LineCurve{line->start, line->start - reach * u};
  } else if (const auto* arc = std::get_if<ArcCurve>(&*curve); arc && changed.index() == 2) {
    // The probe covers the rest of the circle, starting at the end being extended so that t grows
    // away from it. An arc of 90 degrees leaves 270, swept backwards (negative) when the start is
    // extended.
    const double rest = kTwoPi - arc->sweep;
    probe = at_end ? ArcCurve{arc->radius, arc->start_angle + arc->sweep, rest, arc->center}
                   : ArcCurve{arc->radius, arc->start_angle, -rest, arc->center};
  } else {
    return std::unexpected(fmt::format("only lines and arcs can be extended ('{}' is a {})", id,
                                       entity_kind_word(changed)));
  }

  const auto xs = sketch_intersections(ctx, id, probe);
  // The crossings are sorted by t, so the first one past the gap is the nearest entity met.
  const auto hit = std::find_if(xs.begin(), xs.end(), [](const SketchCrossing& x) { return x.t > kExtensionStartGap; });
  if (hit == xs.end()) return std::unexpected(fmt::format("'{}' does not reach any other entity when extended", id));
  const Vec2 reached = curve_point_at(probe, hit->t);
  const std::string_view end_name = at_end ? "end" : "start";
  if (auto* l = std::get_if<LineEntity>(&changed)) (at_end ? l->end : l->start) = reached;
  // The reached point lies on the same circle, so moving the start keeps the radius it defines.
  if (auto* a = std::get_if<ArcEntity>(&changed)) (at_end ? a->end : a->start) = reached;

  const std::string reached_id = hit->id;
  // Old relations would hold the end where it was. They go before the new tie is added, which
  // carries the same point name.
  remove_relations_naming(ctx, {point_ref(id, end_name)}, "extend");
  remove_length_dimensions(ctx, id, "extend");
  if (auto r = replace_entity(ctx, id, std::move(changed)); !r) return r;
  add_point_on_curve(ctx, id, end_name, reached_id);
  return {};
}

std::expected<void, std::string> split_edit(SketchEditContext& ctx, std::string_view entity, Vec2 at) {
  const auto curve = pick_curve(ctx, entity);
  if (!curve) return std::unexpected(curve.error());
  const std::string id(entity);
  if (is_closed_curve(*curve))
    return std::unexpected(
        fmt::format("'{}' is closed: trim it, or split it at two points with two splits after a trim", id));
  const double t = curve_closest_param(*curve, at).t;
  if (!(t > kSplitWindowLow && t < kSplitWindowHigh)) return std::unexpected("the split point is at an end");

  const std::string kind = entity_kind_name(ctx, id);
  const bool construction = entity_is_construction(ctx.entities[*ctx.index_of(id)]);
  // Both pieces are built before the sketch changes: at t = 0.25 the first covers 0 to 0.25 and
  // the second 0.25 to 1.
  SketchEntity first = entity_from_curve(split_curve_at(*curve, 0.0, t), id, construction, kind);
  SketchEntity second = entity_from_curve(split_curve_at(*curve, t, 1.0), "", construction, kind);
  remove_length_dimensions(ctx, id, "split");
  if (auto r = replace_entity(ctx, id, std::move(first)); !r) return r;
  const std::string n = add_entity(ctx, std::move(second));
  const std::string end_ref = point_ref(id, "end");
  // The rename comes before the joining constraint; the other way round, that constraint would tie
  // the new piece's end to its own start.
  rename_ref(ctx, end_ref, point_ref(n, "end"));
  add_constraint(ctx, ConstraintKind::Coincident, {end_ref, point_ref(n, "start")});
  return {};
}

}  // namespace lv::part
