/*
 * Turns the pieces that survived visibility and overlap removal into the curves, per-id entries
 * and axis marks of one view. build_curves shapes each piece from its sample points, has join_arcs
 * merge the arcs and widens the caller's bounds along the way. build_edge_entries works from the
 * candidates instead, so an id whose pieces were all dropped still gets an entry, and uses the
 * pieces only for the drawn and visible flags. build_axes must come after it, since it searches
 * those entries for the circle a centre mark belongs to. Nothing is kept between calls; pieces
 * refer to candidates by index, so both must come from the same run.
 */
#include "core/drawing/project/output.hpp"

#include <cmath>
#include <numbers>
#include <string_view>
#include <unordered_map>

#include "kernel/core/math_constants.hpp"
#include "kernel/core/numeric.hpp"

namespace lv::drawing::project {
namespace {

using core::Point2;
using core::Point3;

using lv::core::kTwoPi;


// Each coordinate is tested on its own, so a point whose x is NaN still widens the y range.
void extend(std::array<double, 4>& bounds, Point2 p) {
  if (!std::isnan(p.x)) {
    bounds[0] = std::fmin(bounds[0], p.x);
    bounds[2] = std::fmax(bounds[2], p.x);
  }
  if (!std::isnan(p.y)) {
    bounds[1] = std::fmin(bounds[1], p.y);
    bounds[3] = std::fmax(bounds[3], p.y);
  }
}

// fmod keeps the sign of its operand, so a negative remainder is lifted by one turn: -90 gives
// 270, and 450 gives 90.
double degrees_in_turn(double degrees) {
  double d = std::fmod(degrees, 360.0);
  if (d < 0.0) d += 360.0;
  return d;
}

// Adds up signed angle steps between neighbouring points, so the total can pass half a turn and
// its sign tells the direction. This needs neighbours less than half a turn apart as seen from the
// centre, and at least one point.
CurveGeometry circular_geometry(std::span<const Point2> points, Point2 c, double radius) {
  double swept = 0.0;
  // Each point's angle once; a change is the difference of two of them.
  double previous = points.empty() ? 0.0 : std::atan2(points[0].y - c.y, points[0].x - c.x);
  for (std::size_t i = 1; i < points.size(); ++i) {
    const double angle = std::atan2(points[i].y - c.y, points[i].x - c.x);
    double change = angle - previous;
    previous = angle;
    change = std::fmod(change, kTwoPi);
    // Takes the short way round where atan2 jumps: from 170 to -170 degrees the raw change is
    // -340, which becomes +20. An exact half turn counts as positive.
    if (change > std::numbers::pi) change -= kTwoPi;
    if (change <= -std::numbers::pi) change += kTwoPi;
    swept += change;
  }
  swept *= kDegreesPerRadian;
  if (std::fabs(swept) >= kFullTurnDegrees) return CircleCurve{radius, c.x, c.y};
  // ArcCurve runs counter-clockwise, so a clockwise piece is described from its last point:
  // samples going from 90 down to 0 degrees give start 0, sweep 90.
  const Point2 from = swept >= 0.0 ? points.front() : points.back();
  const double start = degrees_in_turn(std::atan2(from.y - c.y, from.x - c.x) * kDegreesPerRadian);
  return ArcCurve{radius, start, std::fabs(swept), c.x, c.y};
}

}  // namespace

std::vector<ProjectedCurve> build_curves(std::span<const KeptPiece> pieces, std::span<const CurveCandidate> candidates,
                                         const ProjectionTolerances& tol, std::array<double, 4>& bounds) {
  std::vector<ProjectedCurve> curves;
  curves.reserve(pieces.size());
  for (const KeptPiece& piece : pieces) {
    // Bounds take in the raw samples, including those that simplification drops below. Every piece
    // must hold at least one point, as its front and back are read next.
    for (const Point2& p : piece.points2d) extend(bounds, p);
    const CurveCandidate& c = candidates[piece.candidate];
    ProjectedCurve curve{.id = c.id, .visible = piece.visible, .cls = c.cls};
    const Point2 a = piece.points2d.front();
    const Point2 b = piece.points2d.back();
    switch (c.shape) {
      case CandidateShape::Straight:
        curve.geometry = LineCurve{a.x, a.y, b.x, b.y};
        break;
      case CandidateShape::Polyline: {
        Polyline2 simple = simplify_polyline(piece.points2d, tol.output_simplification);
        // A polyline that flattens to its two ends within the tolerance is reported as a plain
        // line.
        if (simple.size() == 2) {
          curve.geometry = LineCurve{simple[0].x, simple[0].y, simple[1].x, simple[1].y};
        } else {
          curve.geometry = PolylineCurve{std::move(simple)};
        }
        break;
      }
      case CandidateShape::Circular:
        curve.geometry = circular_geometry(piece.points2d, c.center, c.radius);
        break;
    }
    curves.push_back(std::move(curve));
  }
  join_arcs(curves, tol.match);
  // Done after joining, because arcs may only now have closed into a circle, and samples can miss
  // a circle's outermost points.
  for (const ProjectedCurve& curve : curves) {
    if (const auto* circle = std::get_if<CircleCurve>(&curve.geometry)) {
      extend(bounds, {circle->cx - circle->radius, circle->cy - circle->radius});
      extend(bounds, {circle->cx + circle->radius, circle->cy + circle->radius});
    }
  }
  return curves;
}

void join_arcs(std::vector<ProjectedCurve>& curves, double eps) {
  // Each join takes the first arc (in order) that meets another, and its
  // first partner. A join changes that arc's end and removes its partner,
  // which gives no arc before it a partner it lacked (their partners would
  // start where they end, and no start moves), so the search goes on from
  // the joined arc instead of from the first.
  bool joined = true;
  std::size_t from = 0;
  while (joined) {
    joined = false;
    for (std::size_t k = from; k < curves.size() && !joined; ++k) {
      // Remembers the arc being tried, so that after a join the next pass starts with it again and
      // can chain further partners onto its new end.
      from = k;
      auto* arc = std::get_if<ArcCurve>(&curves[k].geometry);
      if (!arc) continue;
      const double end = degrees_in_turn(arc->start + arc->sweep);
      for (std::size_t j = 0; j < curves.size(); ++j) {
        if (j == k) continue;
        const auto* other = std::get_if<ArcCurve>(&curves[j].geometry);
        if (!other || curves[j].visible != curves[k].visible || curves[j].cls != curves[k].cls) continue;
        if (std::hypot(other->cx - arc->cx, other->cy - arc->cy) > eps) continue;
        if (std::fabs(other->radius - arc->radius) > eps) continue;
        // Adding 540 puts equal angles at 180, away from the wrap at 0. With end 359.99 and start
        // 0.01 the gap is 179.98, off by 0.02, and the arcs join; a plain difference would read
        // 359.98.
        const double gap = degrees_in_turn(end - degrees_in_turn(other->start) + 540.0);
        if (!(std::fabs(gap - 180.0) < kArcJoinDegrees)) continue;
        // The first arc keeps its start, centre, radius and id; ids are not compared, so the
        // partner's is lost. Arcs 0 to 90 and 90 to 180 become start 0, sweep 180.
        arc->sweep += other->sweep;
        if (arc->sweep >= kFullTurnDegrees) curves[k].geometry = CircleCurve{arc->radius, arc->cx, arc->cy};
        curves.erase(curves.begin() + static_cast<std::ptrdiff_t>(j));
        if (j < k) from = k - 1;  // the joined arc moved down with the erase
        joined = true;
        // The erase invalidates arc and other, so both loops must end here and look the pointers
        // up afresh.
        break;
      }
    }
  }
}

std::vector<ProjectedEdge> build_edge_entries(std::span<const CurveCandidate> candidates,
                                              std::span<const KeptPiece> pieces, const ProjectionScene& scene,
                                              const ViewFrame& frame, const ProjectionTolerances& tol) {
  struct Flags {
    std::uint8_t drawn = 0;
    std::uint8_t visible = 0;
  };
  std::vector<Flags> flags(candidates.size());
  for (const KeptPiece& piece : pieces) {
    flags[piece.candidate].drawn = 1;
    flags[piece.candidate].visible |= piece.visible;
  }
  const double s = tol.size;
  const double eps = tol.match;
  std::vector<ProjectedEdge> entries;
  // Lookup only: the entries keep the order in which their ids first came.
  std::unordered_map<std::string_view, std::size_t> by_id;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const CurveCandidate& c = candidates[i];
    if (c.points.empty()) continue;
    ProjectedEdge e{.id = c.id, .visible = flags[i].visible, .drawn = flags[i].drawn};
    e.start = view_point(frame, c.points.front());
    e.end = view_point(frame, c.points.back());
    double length = 0.0;
    for (std::size_t k = 1; k < c.points.size(); ++k) {
      // Summed along the projected points, not end to end: a closed circle has coincident ends but
      // a real length, while a line seen end-on shrinks to nearly nothing and becomes degenerate.
      length += core::distance(view_point(frame, c.points[k - 1]), view_point(frame, c.points[k]));
    }
    if (length <= kDegenerateFraction * s) {
      e.shape = kEntryDegenerate;
    } else if (c.shape == CandidateShape::Straight) {
      e.shape = kEntryLine;
    } else if (c.shape == CandidateShape::Polyline) {
      e.shape = kEntryPolyline;
    } else {
      e.shape = core::distance(e.start, e.end) <= kClosedFraction * s ? kEntryCircle : kEntryArc;
    }
    if (c.shape == CandidateShape::Circular && (e.shape == kEntryCircle || e.shape == kEntryArc)) {
      e.center = c.center;
      e.radius = c.radius;
      if (c.cls == CurveClass::Edge) {
        // The first hole in scene order that matches wins. Comparing the projected origin is
        // enough, since an axis along the view projects to a single point wherever on it the
        // origin lies.
        for (const CylinderGroup& g : scene.cylinders) {
          if (!g.hole || std::fabs(c.radius - g.radius) > eps) continue;
          if (!(std::fabs(core::dot(g.axis, frame.dir)) > kEndOnCosine)) continue;
          if (core::distance(view_point(frame, g.origin), c.center) > eps) continue;
          e.hole_kind = g.through ? 1 : 0;
          e.hole_depth = g.axial_max - g.axial_min;
          e.hole_diameter = 2.0 * g.radius;
          break;
        }
      }
    }
    e.depth = c.depth;
    const auto found = by_id.find(c.id);
    if (found == by_id.end()) {
      entries.push_back(std::move(e));
      // The key views the candidate's id, which stays put, whereas strings inside entries move as
      // the vector grows.
      by_id.emplace(candidates[i].id, entries.size() - 1);
      continue;
    }
    ProjectedEdge& old = entries[found->second];
    // For a repeated id the flags are merged into both versions first, so they survive whichever
    // is kept. The one with its ends farther apart then supplies everything else, in the first
    // one's slot; a tie keeps the earlier.
    e.visible |= old.visible;
    e.drawn |= old.drawn;
    old.visible = e.visible;
    old.drawn = e.drawn;
    if (core::distance2(e.end, e.start) > core::distance2(old.end, old.start)) old = std::move(e);
  }
  return entries;
}

std::vector<ProjectedAxis> build_axes(const ProjectionScene& scene, const ViewFrame& frame,
                                      std::span<const ProjectedEdge> entries, const ProjectionTolerances& tol,
                                      std::optional<double> section_offset) {
  const double eps = tol.match;
  std::vector<ProjectedAxis> axes;
  for (const CylinderGroup& g : scene.cylinders) {
    double lo = g.axial_min;
    double hi = g.axial_max;
    if (section_offset) {
      const double n = core::dot(g.axis, frame.dir);
      const double o = core::dot(core::to_vector(g.origin), frame.dir);
      // An axis parallel to the section plane has no crossing to divide for, so it is kept or
      // dropped whole by its origin's depth; one lying in the plane stays.
      if (std::fabs(n) < 1e-12) {
        if (!(o >= *section_offset)) continue;
      } else {
        // Depth along the axis is o + t * n, and the part at or beyond the offset is kept. With o
        // = 0, n = 1, offset 4 and extent 0 to 10, the low end moves to 4; a negative n trims the
        // high end instead.
        const double t = (*section_offset - o) / n;
        if (n > 0.0) {
          lo = std::fmax(g.axial_min, t);
        } else {
          hi = std::fmin(g.axial_max, t);
        }
        // Drops an axis cut away entirely or left with a single point.
        if (!(lo < hi)) continue;
      }
    }
    const Point2 p = view_point(frame, g.origin + g.axis * lo);
    const Point2 q = view_point(frame, g.origin + g.axis * hi);
    const double along = std::fabs(core::dot(g.axis, frame.dir));
    ProjectedAxis a{.radius = g.radius,
                    .length = g.axial_max - g.axial_min,
                    .hole = static_cast<std::uint8_t>(g.hole),
                    .through = static_cast<std::uint8_t>(g.through)};
    if (along > kEndOnCosine) {
      a.center = a.start = a.end = p;
      a.is_mark = 1;
      // A mark is never full in a section view, while a centre line below keeps the group's flag.
      a.full = static_cast<std::uint8_t>(g.full && !section_offset);
      const ProjectedEdge* best = nullptr;
      for (const ProjectedEdge& e : entries) {
        if ((e.shape != kEntryCircle && e.shape != kEntryArc) || !e.center || !e.radius) continue;
        if (std::fabs(*e.radius - g.radius) > eps || core::distance(*e.center, a.center) > eps) continue;
        // A visible circle beats a hidden one even if deeper; between equals the smaller depth
        // wins, and a tie keeps the earlier entry.
        if (!best || (e.visible && !best->visible) ||
            (e.visible == best->visible && core::total_order_less(e.depth, best->depth))) {
          best = &e;
        }
      }
      if (best) a.circle_id = best->id;
    } else if (along < kSideOnCosine) {
      a.start = p;
      a.end = q;
      a.center = core::midpoint(p, q);
      a.full = static_cast<std::uint8_t>(g.full);
    } else {
      // An axis oblique to the view gets neither a mark nor a line.
      continue;
    }
    axes.push_back(std::move(a));
  }
  return axes;
}

}  // namespace lv::drawing::project
