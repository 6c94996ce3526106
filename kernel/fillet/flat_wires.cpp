#include "kernel/fillet/flat_wires.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <variant>

#include "kernel/geometry/analytic_surface.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/planar_loops.hpp"
#include "kernel/mesh/point_in_polygon.hpp"

namespace lv::fillet {

namespace {

double flat_turn(core::Point2 o, core::Point2 a, core::Point2 b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// The face's plane read in 2D; none for a curved face.
std::optional<FlatFrame> flat_frame_of_face(const FilletFace& face) {
  const auto form = face.surface_cell.with(
      [](const NurbsSurface& surface) { return geometry::nurbs_surface_to_analytic(surface); });
  const auto* plane = form ? std::get_if<geometry::Plane>(&*form) : nullptr;
  if (plane == nullptr) return std::nullopt;
  return flat_frame_across(plane->o, core::normalize(core::cross(plane->p - plane->o, plane->q - plane->o)));
}

// Boundaries that touch may read as crossing by this share of their
// extent where their chords are exact.
constexpr double kRoundingShare = 1e-9;

// The clearance test reads the sides of every this many points.
constexpr std::size_t kSideStride = 8;

double distance_to_segment(core::Point2 p, core::Point2 a, core::Point2 b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double length2 = dx * dx + dy * dy;
  const double s = length2 > 0.0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length2, 0.0, 1.0) : 0.0;
  return std::hypot(p.x - (a.x + s * dx), p.y - (a.y + s * dy));
}

double distance_to_polygon(std::span<const core::Point2> polygon, core::Point2 p) {
  double d = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < polygon.size(); ++i) {
    d = std::min(d, distance_to_segment(p, polygon[i], polygon[(i + 1) % polygon.size()]));
  }
  return d;
}

// A wire read as a closed polygon, and how far its chords may stray from
// the wire's curves (the farthest of the curves' points halfway along a
// chord from it).
struct WirePolygon {
  std::vector<core::Point2> points;
  double slack = 0.0;
};

// An engine wire as a closed polygon in the frame's plane: each edge from
// its front, a straight one (two control points) by its ends, any other at
// kFlatWireSegments equal parameter steps.
WirePolygon fillet_wire_polygon(const FilletWire& wire, const FlatFrame& frame) {
  WirePolygon out;
  for (const FilletEdge& e : wire.edges) {
    e.curve_cell.with([&](const FilletCurve& curve) {
      const auto* nurbs = std::get_if<NurbsCurve>(&curve);
      const std::size_t n = nurbs != nullptr && nurbs->control_points.size() == 2 ? 1 : kFlatWireSegments;
      const auto [t0, t1] = fillet_curve_range(curve);
      const auto at = [&](double f) {
        return frame.at(fillet_curve_subs(curve, e.orientation ? t0 + (t1 - t0) * f : t1 - (t1 - t0) * f));
      };
      core::Point2 from = at(0.0);
      for (std::size_t k = 0; k < n; ++k) {
        out.points.push_back(from);
        if (n == 1) break;
        const double f = static_cast<double>(k) / static_cast<double>(n);
        const core::Point2 to = at(static_cast<double>(k + 1) / static_cast<double>(n));
        const core::Point2 half = at(f + 0.5 / static_cast<double>(n));
        out.slack = std::max(out.slack, distance_to_segment(half, from, to));
        from = to;
      }
    });
  }
  return out;
}

// Whether `meet(a, b, c, d)` holds for some side a-b of p and side c-d of
// q whose boxes meet.
template <typename Meet>
bool some_sides_meet(std::span<const core::Point2> p, std::span<const core::Point2> q, Meet meet) {
  for (std::size_t i = 0; i < p.size(); ++i) {
    const core::Point2 a = p[i];
    const core::Point2 b = p[(i + 1) % p.size()];
    FlatBox ab;
    ab.add(a);
    ab.add(b);
    for (std::size_t j = 0; j < q.size(); ++j) {
      const core::Point2 c = q[j];
      const core::Point2 d = q[(j + 1) % q.size()];
      FlatBox cd;
      cd.add(c);
      cd.add(d);
      if (ab.meets(cd) && meet(a, b, c, d)) return true;
    }
  }
  return false;
}

// Whether an edge of p and an edge of q cross each other, each one's ends
// farther than `tolerance` from the other's line on either side of it.
bool polygons_cross_by_more_than(std::span<const core::Point2> p, std::span<const core::Point2> q, double tolerance) {
  return some_sides_meet(p, q, [tolerance](core::Point2 a, core::Point2 b, core::Point2 c, core::Point2 d) {
    const double d1 = flat_turn(c, d, a), d2 = flat_turn(c, d, b);
    const double d3 = flat_turn(a, b, c), d4 = flat_turn(a, b, d);
    const double far_cd = tolerance * std::hypot(d.x - c.x, d.y - c.y);
    const double far_ab = tolerance * std::hypot(b.x - a.x, b.y - a.y);
    return ((d1 > far_cd && d2 < -far_cd) || (d1 < -far_cd && d2 > far_cd)) &&
           ((d3 > far_ab && d4 < -far_ab) || (d3 < -far_ab && d4 > far_ab));
  });
}

// The polygon turned counter-clockwise, as the ray test reads insides.
std::vector<core::Point2> counter_clockwise(std::span<const core::Point2> polygon) {
  if (geometry::polygon_signed_area(polygon) >= 0.0) return {polygon.begin(), polygon.end()};
  return {polygon.rbegin(), polygon.rend()};
}

bool inside_counter_clockwise(std::span<const core::Point2> polygon, core::Point2 p) {
  return mesh::point_in_polygon_hashed_ray(polygon, p.x, p.y);
}

// A wire of a face as a polygon in the frame's plane: each edge from its
// front, a line by its ends, any other curve at equal parameter steps.
std::vector<core::Point2> face_wire_polygon(const topology::Wire& wire, const FlatFrame& frame) {
  std::vector<core::Point2> out;
  for (const topology::Edge& e : wire.edges) {
    const geometry::Curve curve = e.curve();
    const auto [t0, t1] = geometry::curve_range_tuple(curve);
    const std::size_t n = std::holds_alternative<geometry::Line>(curve) ? 1 : kFlatWireSegments;
    for (std::size_t k = 0; k < n; ++k) {
      const double f = static_cast<double>(k) / static_cast<double>(n);
      out.push_back(frame.at(geometry::curve_subs(curve, e.orientation ? t0 + (t1 - t0) * f : t1 - (t1 - t0) * f)));
    }
  }
  return out;
}

bool same_edges(const FilletWire& a, const FilletWire& b) {
  if (a.edges.size() != b.edges.size()) return false;
  auto y = b.edges.begin();
  for (const FilletEdge& x : a.edges) {
    if (x.identity() != (y++)->identity()) return false;
  }
  return true;
}

}  // namespace

FlatFrame flat_frame_across(core::Point3 origin, core::Vector3 normal) {
  const auto [e1, e2] = geometry::frame_from_normal(normal);
  return FlatFrame{origin, e1, e2};
}

void FlatBox::add(core::Point2 p) {
  lo = core::Point2{std::min(lo.x, p.x), std::min(lo.y, p.y)};
  hi = core::Point2{std::max(hi.x, p.x), std::max(hi.y, p.y)};
}

void FlatBox::add(std::span<const core::Point2> points) {
  for (const core::Point2 p : points) add(p);
}

bool FlatBox::meets(const FlatBox& b) const {
  return !(b.lo.x > hi.x || lo.x > b.hi.x || b.lo.y > hi.y || lo.y > b.hi.y);
}

bool flat_polygons_meet(std::span<const core::Point2> p, std::span<const core::Point2> q) {
  return some_sides_meet(p, q, [](core::Point2 a, core::Point2 b, core::Point2 c, core::Point2 d) {
    // Each segment's ends not strictly on one side of the other's line.
    const double d1 = flat_turn(c, d, a);
    const double d2 = flat_turn(c, d, b);
    const double d3 = flat_turn(a, b, c);
    const double d4 = flat_turn(a, b, d);
    return !(d1 > 0.0 && d2 > 0.0) && !(d1 < 0.0 && d2 < 0.0) && !(d3 > 0.0 && d4 > 0.0) && !(d3 < 0.0 && d4 < 0.0);
  });
}

bool flat_point_inside(std::span<const core::Point2> polygon, core::Point2 p) {
  if (geometry::polygon_signed_area(polygon) >= 0.0) return mesh::point_in_polygon_hashed_ray(polygon, p.x, p.y);
  std::vector<core::Point2> turned(polygon.rbegin(), polygon.rend());
  return mesh::point_in_polygon_hashed_ray(turned, p.x, p.y);
}

bool flat_band_clear_of_other_wires(const topology::Face& face, const topology::Edge& edge, const FlatFrame& frame,
                                    std::span<const core::Point2> band) {
  FlatBox reach;
  reach.add(band);
  for (const topology::Wire& wire : face.boundaries) {
    if (std::any_of(wire.edges.begin(), wire.edges.end(), [&](const topology::Edge& e) { return e.same(edge); })) {
      continue;
    }
    const auto other = face_wire_polygon(wire, frame);
    if (other.empty()) continue;
    FlatBox box;
    box.add(other);
    if (!box.meets(reach)) continue;
    if (flat_polygons_meet(band, other) || flat_point_inside(band, other.front())) return false;
  }
  return true;
}

void SpaceBox::add(core::Point3 p) {
  lo = core::Point3{std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
  hi = core::Point3{std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
}

void SpaceBox::add(const SpaceBox& b) {
  add(b.lo);
  add(b.hi);
}

bool SpaceBox::meets(const SpaceBox& b) const {
  return !(b.lo.x > hi.x || lo.x > b.hi.x || b.lo.y > hi.y || lo.y > b.hi.y || b.lo.z > hi.z || lo.z > b.hi.z);
}

SpaceBox fillet_edge_box(const FilletEdge& edge) {
  return edge.curve_cell.with([](const FilletCurve& curve) {
    SpaceBox box;
    if (const auto* nurbs = std::get_if<NurbsCurve>(&curve)) {
      for (const core::Vector4& h : nurbs->control_points) box.add(core::to_point(h.truncate() / h.w));
      return box;
    }
    const auto [t0, t1] = fillet_curve_range(curve);
    for (std::size_t k = 0; k <= kFlatWireSegments; ++k) {
      const double f = static_cast<double>(k) / static_cast<double>(kFlatWireSegments);
      box.add(fillet_curve_subs(curve, t0 + (t1 - t0) * f));
    }
    return box;
  });
}

const WireBoxes::Boxes& WireBoxes::of(const FilletWire& wire) {
  static const Boxes kNone{};
  if (wire.edges.empty()) return kNone;
  const EdgeId first = wire.edges.front().identity();
  const auto found = kept_.find(first);
  if (found != kept_.end()) {
    for (const Kept& k : found->second) {
      if (k.ids.size() != wire.edges.size()) continue;
      auto id = k.ids.begin();
      bool same = true;
      for (const FilletEdge& e : wire.edges) {
        if (e.identity() != *id++) {
          same = false;
          break;
        }
      }
      if (same) return k.boxes;
    }
  }
  Kept& made = kept_[first].emplace_back();
  made.edges.assign(wire.edges.begin(), wire.edges.end());
  for (const FilletEdge& e : wire.edges) made.ids.push_back(e.identity());
  for (const FilletEdge& e : wire.edges) {
    made.boxes.edges.push_back(fillet_edge_box(e));
    made.boxes.wire.add(made.boxes.edges.back());
  }
  return made.boxes;
}

bool rewritten_wires_keep_clear(const FilletFace& before, const FilletFace& after, WireBoxes* boxes) {
  const std::size_t wires = before.boundaries.size();
  if (wires < 2 || after.boundaries.size() != wires) return true;
  std::vector<char> rewritten(wires);
  std::size_t count = 0;
  for (std::size_t w = 0; w < wires; ++w) {
    rewritten[w] = !same_edges(before.boundaries[w], after.boundaries[w]);
    if (rewritten[w]) ++count;
  }
  if (count == 0 || count == wires) return true;
  WireBoxes local;
  WireBoxes& kept = boxes != nullptr ? *boxes : local;
  std::optional<std::optional<FlatFrame>> frame;
  for (std::size_t t = 0; t < wires; ++t) {
    if (!rewritten[t]) continue;
    // The rewritten wire's boxes are kept too: as it was, it is most often
    // a wire the last chain left alone, and as it is now, one the next
    // chain on the face leaves alone.
    SpaceBox reach = kept.of(before.boundaries[t]).wire;
    reach.add(kept.of(after.boundaries[t]).wire);
    WirePolygon old_polygon;
    WirePolygon new_polygon;
    for (std::size_t o = 0; o < wires; ++o) {
      if (rewritten[o]) continue;
      const WireBoxes::Boxes& other = kept.of(before.boundaries[o]);
      if (!other.wire.meets(reach) ||
          std::none_of(other.edges.begin(), other.edges.end(), [&](const SpaceBox& b) { return b.meets(reach); })) {
        continue;
      }
      if (!frame) frame = flat_frame_of_face(before);
      if (!*frame) return true;
      if (old_polygon.points.empty()) {
        old_polygon = fillet_wire_polygon(before.boundaries[t], **frame);
        new_polygon = fillet_wire_polygon(after.boundaries[t], **frame);
      }
      // Both polygons' chords stray from their curves: two curves that
      // touch (two blends that meet across a face they use up) may read as
      // crossing by as much; straight edges that touch, by their rounding.
      const WirePolygon other_polygon = fillet_wire_polygon(before.boundaries[o], **frame);
      const double slack = std::max(2.0 * (new_polygon.slack + other_polygon.slack),
                                    kRoundingShare * core::distance(reach.lo, reach.hi));
      if (!flat_wire_moves_clear(old_polygon.points, new_polygon.points, other_polygon.points, slack)) return false;
    }
  }
  return true;
}

bool flat_wire_moves_clear(std::span<const core::Point2> before, std::span<const core::Point2> after,
                           std::span<const core::Point2> other, double tolerance) {
  if (before.empty() || after.empty() || other.empty()) return true;
  if (polygons_cross_by_more_than(after, other, tolerance)) return false;
  const std::vector<core::Point2> other_ccw = counter_clockwise(other);
  const std::vector<core::Point2> after_ccw = counter_clockwise(after);
  // The side of `other` the moved boundary was on, and the side of the
  // moved boundary `other` was on.
  const bool in_other = inside_counter_clockwise(other_ccw, before.front());
  const bool holds_other = flat_point_inside(before, other.front());
  // Every kSideStride-th point: a crossing deeper than the tolerance puts
  // some of them on the wrong side where the edges cross too flatly to
  // show it.
  for (std::size_t i = 0; i < after.size(); i += kSideStride) {
    const core::Point2 p = after[i];
    if (inside_counter_clockwise(other_ccw, p) != in_other && distance_to_polygon(other, p) > tolerance) return false;
  }
  for (std::size_t i = 0; i < other.size(); i += kSideStride) {
    const core::Point2 q = other[i];
    if (inside_counter_clockwise(after_ccw, q) != holds_other && distance_to_polygon(after, q) > tolerance) {
      return false;
    }
  }
  return true;
}

}  // namespace lv::fillet
