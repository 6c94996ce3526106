/*
 * Turns planar faces into 2D problems and finds points safely inside their regions. A surface that
 * is a plane yields an origin and an oriented normal, a frame built on such a pair maps points
 * between space and the plane, and the polygon routines then work on the projected loops. All
 * loops of a region are passed together, since the even-odd rule and the pairing of scan-line
 * crossings take holes into account only that way. The interior search draws on the edge
 * candidates, chords and scan spans computed here. Nothing is kept between calls.
 */
#include "kernel/boolean/plane2d.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "kernel/boolean/boolean_constants.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/geometry/analytic_surface.hpp"

namespace lv::boolean {

namespace {

// |n.x| from this on takes the y axis as the frame's auxiliary axis.
constexpr double kAuxiliaryAxisSwitch = 0.9;
// The floor of a squared edge length in the point-to-edge distance.
constexpr std::array<double, 6> kOffsets{0.001, -0.001, 0.01, -0.01, 0.1, -0.1};
// The scan lines' stagger: line k sits at (k + 0.5 + 0.0731 (k mod 3)) / lines.
constexpr double kStagger = 0.0731;

// The clamp holds the foot of the perpendicular on the segment, so a point beyond an end is
// measured to that end. For a zero-length edge the floor on the divisor gives t = 0, and the
// result is the distance to a.
double edge_distance(core::Point2 p, core::Point2 a, core::Point2 b) {
  const core::Vector2 ab = b - a;
  const double t = std::clamp(core::dot(p - a, ab) / std::max(core::magnitude2(ab), kMinLength2), 0.0, 1.0);
  return core::magnitude(p - (a + ab * t));
}

// Even-odd: a ray from p towards +x crosses the boundary an odd number of
// times.
bool inside(std::span<const Polygon2> polygons, core::Point2 p) {
  bool odd = false;
  for (const Polygon2& poly : polygons) {
    for (std::size_t i = 0; i < poly.size(); ++i) {
      const core::Point2 a = poly[i];
      const core::Point2 b = poly[(i + 1) % poly.size()];
      // The half-open test counts a corner shared by two edges once where the boundary passes
      // through the ray's height. It also skips edges parallel to the ray, which keeps b.y - a.y
      // below from being zero. A point in a hole crosses both the hole and the outer loop, so it
      // comes out even.
      if ((a.y > p.y) == (b.y > p.y)) continue;
      if (a.x + (p.y - a.y) / (b.y - a.y) * (b.x - a.x) > p.x) odd = !odd;
    }
  }
  return odd;
}

// How far the ray from p along the unit direction w runs before it meets
// an edge of the polygons other than the one it starts on (`from` of
// polygon `own`); infinite where it meets none.
double chord_length(std::span<const Polygon2> polygons, std::size_t own, std::size_t from, core::Point2 p,
                    core::Vector2 w) {
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t k = 0; k < polygons.size(); ++k) {
    const Polygon2& poly = polygons[k];
    for (std::size_t i = 0; i < poly.size(); ++i) {
      if (k == own && i == from) continue;
      const core::Point2 a = poly[i];
      const core::Vector2 ab = poly[(i + 1) % poly.size()] - a;
      // p + t w = a + u ab, solved by Cramer's rule.
      const double det = ab.x * w.y - ab.y * w.x;
      // Parallel edges have no single meeting point and are skipped; written negated, the test
      // skips a NaN determinant too.
      if (!(std::abs(det) > 0.0)) continue;
      const core::Vector2 ap = a - p;
      const double t = (ab.x * ap.y - ab.y * ap.x) / det;
      const double u = (w.x * ap.y - w.y * ap.x) / det;
      // From (1, 0) straight up to the edge (2, 2)-(0, 2), det is -2 and t = -4 / -2 = 2, with u =
      // 0.5 on the edge. As w has unit length, t is a distance.
      if (t > 0.0 && u >= 0.0 && u <= 1.0) best = std::min(best, t);
    }
  }
  return best;
}

bool clear_of_edges(std::span<const Polygon2> polygons, core::Point2 p, double tol) {
  for (const Polygon2& poly : polygons) {
    for (std::size_t i = 0; i < poly.size(); ++i) {
      // Negated so that a NaN distance counts as too close.
      if (!(edge_distance(p, poly[i], poly[(i + 1) % poly.size()]) >= tol)) return false;
    }
  }
  return true;
}

}  // namespace

std::optional<FacePlane> face_plane(const topology::SharedCell<geometry::Surface>& surface, bool orientation) {
  const auto plane = surface.with([](const geometry::Surface& s) { return geometry::surface_plane(s); });
  if (!plane) return std::nullopt;
  // The order of the cross product fixes the side the normal points to; a face of reversed
  // orientation gets the opposite one below.
  core::Vector3 n = core::normalize(core::cross(plane->p - plane->o, plane->q - plane->o));
  if (!orientation) n = -n;
  return FacePlane{plane->o, n};
}

PlaneFrame PlaneFrame::of(core::Point3 origin, core::Vector3 n) {
  // An axis nearly parallel to n would make the cross product almost vanish and leave u
  // ill-defined, so y replaces x once n leans that far along x.
  const core::Vector3 aux = std::abs(n.x) < kAuxiliaryAxisSwitch ? core::Vector3{1, 0, 0} : core::Vector3{0, 1, 0};
  const core::Vector3 u = core::normalize(core::cross(n, aux));
  // n must be a unit vector for v to be one. The frame is right-handed, u x v = n: n = (0, 0, 1)
  // gives u = (0, 1, 0) and v = (-1, 0, 0), so loops counterclockwise about n keep positive area
  // after projection.
  return PlaneFrame{origin, u, core::cross(n, u)};
}

// The offset along the normal is dropped, so lifting the result restores only points that lie in
// the plane.
core::Point2 PlaneFrame::project(core::Point3 p) const {
  const core::Vector3 d = p - origin;
  return {core::dot(u, d), core::dot(v, d)};
}

core::Point3 PlaneFrame::lift(core::Point2 p) const { return origin + u * p.x + v * p.y; }

double polygon_signed_area(std::span<const core::Point2> polygon) noexcept {
  // Summed from -0 so that an empty polygon keeps the sign bit.
  double sum = -0.0;
  for (std::size_t i = 0; i < polygon.size(); ++i) {
    const core::Point2 a = polygon[i];
    const core::Point2 b = polygon[(i + 1) % polygon.size()];
    sum += a.x * b.y - a.y * b.x;
  }
  // Positive for counterclockwise loops: the unit square sums to 2 and gives 1.
  return sum * 0.5;
}

std::vector<double> scanline_crossings(std::span<const Polygon2> polygons, int axis, double value) {
  const int other = axis == 0 ? 1 : 0;
  const auto at = [](core::Point2 p, int k) { return k == 0 ? p.x : p.y; };
  std::vector<double> out;
  for (const Polygon2& poly : polygons) {
    for (std::size_t i = 0; i < poly.size(); ++i) {
      const core::Point2 a = poly[i];
      const core::Point2 b = poly[(i + 1) % poly.size()];
      // Each closed loop changes sides an even number of times, so the number of crossings is
      // even, which the pairing into spans relies on. Edges lying along the line are skipped, so
      // the division below never meets a zero difference.
      if ((at(a, axis) <= value) == (at(b, axis) <= value)) continue;
      out.push_back(at(a, other) + (at(b, other) - at(a, other)) * (value - at(a, axis)) / (at(b, axis) - at(a, axis)));
    }
  }
  std::stable_sort(out.begin(), out.end(), core::total_order_less);
  return out;
}

std::vector<ScanSpan> scanline_spans(std::span<const Polygon2> polygons, int lines) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  double xmin = inf;
  double xmax = -inf;
  double ymin = inf;
  double ymax = -inf;
  for (const Polygon2& poly : polygons) {
    for (const core::Point2& p : poly) {
      xmin = core::fmin_skip_nan(xmin, p.x);
      xmax = core::fmax_skip_nan(xmax, p.x);
      ymin = core::fmin_skip_nan(ymin, p.y);
      ymax = core::fmax_skip_nan(ymax, p.y);
    }
  }
  std::vector<ScanSpan> out;
  // With no points the box stays inverted, and a box without width or height holds no region; both
  // end here.
  if (!(xmax > xmin) || !(ymax > ymin)) return out;
  for (int axis = 1; axis >= 0; --axis) {
    const double lo = axis == 1 ? ymin : xmin;
    const double hi = axis == 1 ? ymax : xmax;
    for (int k = 0; k < lines; ++k) {
      // The largest offset within a step is 0.5 + 2 * 0.0731 = 0.6462, so every line falls
      // strictly between lo and hi. For 4 lines over 0 to 8 the values are 1, 3.1462, 5.2924 and
      // 7.
      const double value =
          lo + (hi - lo) * (static_cast<double>(k) + 0.5 + kStagger * static_cast<double>(k % 3)) / lines;
      const std::vector<double> c = scanline_crossings(polygons, axis, value);
      // Sorted crossings bound the inside in pairs: 1, 3, 5, 9 gives the spans 1-3 and 5-9, with
      // 3-5 outside or in a hole.
      for (std::size_t s = 0; s + 1 < c.size(); s += 2) out.push_back({axis, value, c[s], c[s + 1]});
    }
  }
  return out;
}

std::vector<EdgeCandidate> polygon_edge_candidates(std::span<const Polygon2> polygons) {
  std::vector<EdgeCandidate> out;
  for (std::size_t k = 0; k < polygons.size(); ++k) {
    const Polygon2& poly = polygons[k];
    for (std::size_t i = 0; i < poly.size(); ++i) {
      const core::Point2 a = poly[i];
      const core::Point2 b = poly[(i + 1) % poly.size()];
      const core::Vector2 d = b - a;
      // The polygon and edge indices travel with the candidate so that a chord cast from its
      // midpoint can leave out the edge it starts on.
      out.push_back({a + d * 0.5, core::magnitude(d), d, k, i});
    }
  }
  return out;
}

// Three searches run from cheap to broad, and each point must pass the same two tests, so a
// returned point is inside by the even-odd rule and at least tol from every edge. None means that
// no trial passed, not that the region is empty.
std::optional<core::Point2> polygon_interior_point(std::span<const Polygon2> polygons, double tol) {
  std::vector<EdgeCandidate> candidates = polygon_edge_candidates(polygons);
  // Longest edges come first; the stable sort keeps equal lengths in loop order, so the point
  // chosen is repeatable.
  std::stable_sort(candidates.begin(), candidates.end(), [](const EdgeCandidate& a, const EdgeCandidate& b) {
    return core::total_order_less(b.length, a.length);
  });
  const std::size_t count = std::min(candidates.size(), kInteriorCandidates);
  for (std::size_t c = 0; c < count; ++c) {
    const EdgeCandidate& e = candidates[c];
    // For a positive tol this also keeps zero-length edges away from the division by d.
    if (e.length < tol) continue;
    const double d = core::magnitude(e.direction);
    const core::Vector2 w{-e.direction.y / d, e.direction.x / d};
    for (const double s : kOffsets) {
      // The reach never drops below 4 tol, as a smaller step would land too near the starting
      // edge. With length 10 and tol 0.01, the offsets 0.001, 0.01 and 0.1 reach 0.04, 0.1 and 1.
      // Both signs are tried, so the loop's winding does not matter.
      const double reach = std::max(std::abs(s) * e.length, 4.0 * tol);
      const core::Point2 p = e.midpoint + w * (s < 0.0 ? -reach : reach);
      if (inside(polygons, p) && clear_of_edges(polygons, p, tol)) return p;
    }
  }
  // A region narrower than the trials' reach: the middle of the chord
  // across it from an edge's middle, on either side.
  for (std::size_t c = 0; c < count; ++c) {
    const EdgeCandidate& e = candidates[c];
    if (e.length < tol) continue;
    const double d = core::magnitude(e.direction);
    const core::Vector2 w{-e.direction.y / d, e.direction.x / d};
    for (const core::Vector2 across : {w, w * -1.0}) {
      const double chord = chord_length(polygons, e.polygon, e.edge, e.midpoint, across);
      if (!(chord < std::numeric_limits<double>::infinity())) continue;
      // In a strip 0.045 wide with tol 0.01, a reach of 0.04 ends 0.005 from the far edge and
      // fails, while half the chord, 0.0225, clears both sides.
      const core::Point2 p = e.midpoint + across * (0.5 * chord);
      if (inside(polygons, p) && clear_of_edges(polygons, p, tol)) return p;
    }
  }
  // Still none (a region tapering to a point from its longest chords): the
  // middles of the widest scan-line spans across its box.
  std::vector<ScanSpan> spans = scanline_spans(polygons, kInteriorScanLines);
  std::stable_sort(spans.begin(), spans.end(), [](const ScanSpan& a, const ScanSpan& b) {
    return core::total_order_less(b.to - b.from, a.to - a.from);
  });
  const std::size_t tried = std::min(spans.size(), kInteriorCandidates);
  for (std::size_t k = 0; k < tried; ++k) {
    const ScanSpan& s = spans[k];
    const double middle = (s.from + s.to) / 2.0;
    // A span's ends run along the other coordinate than its line's fixed value, so axis 1 puts the
    // middle in x and axis 0 puts it in y.
    const core::Point2 p = s.axis == 1 ? core::Point2{middle, s.value} : core::Point2{s.value, middle};
    if (inside(polygons, p) && clear_of_edges(polygons, p, tol)) return p;
  }
  return std::nullopt;
}

}  // namespace lv::boolean
