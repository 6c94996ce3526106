#include "kernel/fillet/section_surfaces.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <tuple>
#include <utility>
#include <vector>

#include "kernel/core/fault.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/degree_elevation.hpp"
#include "kernel/geometry/interpolation.hpp"
#include "kernel/geometry/knot_insertion.hpp"
#include "kernel/geometry/knot_vec.hpp"
#include "kernel/geometry/surface_line_curve.hpp"

namespace lv::fillet {

namespace {

using core::Point3;
using core::Vector3;
using core::Vector4;
using geometry::KnotVec;

// Arcs have six control points after their refinement.
constexpr std::size_t kArcPoints = 6;
// Interpolation degree along the spine, and the fewest interior sections it
// takes.
constexpr std::size_t kSpineDegree = 3;
constexpr std::size_t kMinInteriorSections = 4;
// The u knots of arc surfaces: degree 2 with four divisions; of vee surfaces:
// degree 1 with two.
constexpr std::size_t kArcDivisions = 4;
constexpr std::size_t kVeeDivisions = 2;

std::vector<double> scaled_knots(std::vector<double> knots, double divisor) {
  for (double& k : knots) k /= divisor;
  return knots;
}

// Maps the knots linearly onto [0, 1]: k / range - first / range.
KnotVec normalised(const KnotVec& knots) {
  const double first = knots.front();
  const double range = knots.back() - first;
  std::vector<double> out;
  out.reserve(knots.size());
  for (const double k : knots) out.push_back(k / range - first / range);
  return KnotVec{std::move(out)};
}

// The profile laid between the boundary control points c0 and c1 (homogeneous)
// through the interpolated arc point x.
using ProfileBuilder = std::function<std::vector<Vector4>(Vector4 c0, Vector4 c1, Point3 x)>;

// How far, per unit of the section's width, a contact may sag between two
// sections before the span's boundary follows the contact's curve instead of
// the straight parameter segment.
constexpr double kSagTolerance = 1e-5;
// The stations along a span at which the sag is read.
constexpr double kSagStations[] = {0.25, 0.5, 0.75};
// A path that sags from its segment by more than this share of the segment's
// length is not read from the sections (their parameters jump, or they lie
// too far apart to tell the path's bend): the segment stays.
constexpr double kMaxSagShare = 0.1;

// The derivative at node j of the polynomial through the points at(0 ..
// m - 1) over the ascending nodes tau, by its Lagrange basis on the points'
// differences from at(j) (the basis' derivatives sum to zero), times scale.
template <class At>
auto node_derivative(std::size_t m, std::size_t j, const At& at, std::span<const double> tau, double scale) {
  auto sum = at(j) - at(j);
  for (std::size_t i = 0; i < m; ++i) {
    if (i == j) continue;
    double numerator = 1.0;
    double denominator = tau[i] - tau[j];
    for (std::size_t l = 0; l < m; ++l) {
      if (l == i || l == j) continue;
      numerator *= tau[j] - tau[l];
      denominator *= tau[i] - tau[l];
    }
    sum = sum + (at(i) - at(j)) * (scale * numerator / denominator);
  }
  return sum;
}

// The tangents per station at both ends of span k of a path through n
// points (at(i) the i-th), for the span's cubic Hermite segment. Inside the
// path they are the central differences: their errors, of the third order
// in the station spacing h, are alike at the span's two ends and cancel at
// its middle, so that the segment holds the path to the fourth order. The
// first and last spans take both tangents from the cubic through the path's
// first or last four points (the parabola through three, the chord of two)
// and are that cubic, to the fourth order too. The one-sided difference
// they took at the path's end, against the central one at the span's other
// end, left h^3 / 16 of the path's third derivative at the middle: where
// that derivative crosses the path (along an oval's rim, beside the chain's
// vertices) ten times the interior spans' error.
//
// With `nodes` (one per point, ascending) the differences are those of
// the polynomials through the same points over the nodes, each span's
// tangents scaled to its own length in them: over evenly spaced nodes the
// same as over the indices. Where the sections' stations are spaced evenly
// along a spine whose speed jumps at a knot (a fitted curve's pieces
// meeting with one tangent but not one speed), the contacts run at another
// pace over the indices on either side; a central difference across it was
// no path's tangent, and the two rails, at their own distances from the
// spine, ran off along by different amounts, so that a profile joined
// contacts of two different balls (a pipe tee's saddle rounded 0.5 held
// 6.1e-6 off its ball a third of a span from those knots' sections).
template <class At>
auto span_tangents(std::size_t n, std::size_t k, const At& at, std::span<const double> nodes = {}) {
  using Difference = decltype(at(0) - at(0));
  using Tangents = std::pair<Difference, Difference>;
  if (n == 2) return Tangents{at(1) - at(0), at(1) - at(0)};
  if (nodes.size() == n) {
    const double h = nodes[k + 1] - nodes[k];
    const auto over = [&](std::size_t f, std::size_t m, std::size_t i) {
      return node_derivative(
          m, i - f, [&at, f](std::size_t j) { return at(f + j); }, nodes.subspan(f, m), h);
    };
    if (n == 3 || (k > 0 && k + 2 < n)) {
      const auto tangent = [&](std::size_t i) { return over(std::clamp<std::size_t>(i, 1, n - 2) - 1, 3, i); };
      return Tangents{tangent(k), tangent(k + 1)};
    }
    const std::size_t f = k == 0 ? 0 : n - 4;
    return Tangents{over(f, 4, k), over(f, 4, k + 1)};
  }
  if (n == 3 || (k > 0 && k + 2 < n)) {
    const auto tangent = [&](std::size_t i) -> Difference {
      if (i == 0) return ((at(1) - at(0)) * 4.0 - (at(2) - at(0))) / 2.0;
      if (i + 1 == n) return ((at(i) - at(i - 1)) * 4.0 - (at(i) - at(i - 2))) / 2.0;
      return (at(i + 1) - at(i - 1)) / 2.0;
    };
    return Tangents{tangent(k), tangent(k + 1)};
  }
  // The cubic through the four points nearest the path's end, by the
  // differences d0, d1, d2 between its nodes 0 .. 3: its tangents at nodes
  // 0 and 1 (the first span) or 2 and 3 (the last).
  const std::size_t f = k == 0 ? 0 : n - 4;
  const Difference d0 = at(f + 1) - at(f);
  const Difference d1 = at(f + 2) - at(f + 1);
  const Difference d2 = at(f + 3) - at(f + 2);
  if (k == 0) return Tangents{(d0 * 11.0 - d1 * 7.0 + d2 * 2.0) / 6.0, (d0 * 2.0 + d1 * 5.0 - d2) / 6.0};
  return Tangents{(d1 * 5.0 + d2 * 2.0 - d0) / 6.0, (d0 * 2.0 - d1 * 7.0 + d2 * 11.0) / 6.0};
}

// The piece of a path through n points that span k lies in, as its first
// and last points' indices: between the nearest breaks (ascending inner
// indices) on either side of the span, or the path's ends.
std::pair<std::size_t, std::size_t> span_piece(std::span<const std::size_t> breaks, std::size_t n, std::size_t k) {
  std::size_t first = 0;
  std::size_t last = n - 1;
  for (const std::size_t b : breaks) {
    if (b <= k) first = std::max(first, b);
    if (b > k) last = std::min(last, b);
  }
  return {first, last};
}

// span_tangents over the piece of the path that span k lies in, over the
// nodes (one per point, or none).
template <class At>
auto piece_tangents(std::span<const std::size_t> breaks, std::size_t n, std::size_t k, const At& at,
                    std::span<const double> nodes) {
  const auto [first, last] = span_piece(breaks, n, k);
  const std::span<const double> piece = nodes.size() == n ? nodes.subspan(first, last - first + 1) : nodes.first(0);
  return span_tangents(last - first + 1, k - first, [&at, first](std::size_t i) { return at(first + i); }, piece);
}

// A contact's parameter path through every section, each span the cubic
// Hermite segment between its two sections with the tangents of its piece
// between the breaks. It holds the contact's curve in the face's parameters
// to the fourth order of the station spacing, where the straight segment
// holds it to the second.
struct ContactPath {
  std::vector<core::Point2> points;
  std::span<const std::size_t> breaks;
  // The sections' nodes (one per section), or none.
  std::span<const double> nodes;
};

// A contact at an end of a parameter's range lies on the face's seam there
// when the face closes in that direction, and the sampler answers either
// end. It takes the other end where that is the same point of the face (to
// this share of the way to the neighbouring section's contact) and lies
// nearer the neighbour's parameter, so that the span between them does not
// run round the face the long way (a groove's rim, whose arcs end at the
// faces' seams, started one section at the far end of the turn).
constexpr double kSeamEndShare = 1e-9;
constexpr double kSeamPointShare = 1e-9;

void take_seam_ends_near(std::vector<core::Point2>& points, const NurbsSurface& surface) {
  const std::size_t n = points.size();
  if (n < 2) return;
  const auto [ur, vr] = geometry::bspline_surface_parameter_range(surface);
  for (std::size_t k = 0; k < n; ++k) {
    const core::Point2 neighbour = points[k == 0 ? 1 : k - 1];
    for (const bool along_u : {true, false}) {
      const auto [lo, hi] = along_u ? ur : vr;
      const double span = hi - lo;
      core::Point2& p = points[k];
      double& x = along_u ? p.x : p.y;
      const double near_end = std::abs(x - lo) <= kSeamEndShare * span ? lo
                              : std::abs(x - hi) <= kSeamEndShare * span ? hi
                                                                         : std::numeric_limits<double>::quiet_NaN();
      if (std::isnan(near_end)) continue;
      const double other = near_end == lo ? hi : lo;
      const double towards = along_u ? neighbour.x : neighbour.y;
      if (!(std::abs(other - towards) < std::abs(x - towards))) continue;
      core::Point2 moved = p;
      (along_u ? moved.x : moved.y) = other;
      const Point3 here = geometry::nurbs_surface_subs(surface, p.x, p.y);
      const Point3 there = geometry::nurbs_surface_subs(surface, moved.x, moved.y);
      const double apart = core::distance(here, geometry::nurbs_surface_subs(surface, neighbour.x, neighbour.y));
      if (core::distance(here, there) <= kSeamPointShare * apart) p = moved;
    }
  }
}

template <class Pick>
ContactPath contact_path(std::span<const FilletSection> sections, const NurbsSurface& surface,
                         std::span<const std::size_t> breaks, const Pick& pick, std::span<const double> nodes) {
  ContactPath path;
  path.breaks = breaks;
  const std::size_t n = sections.size();
  path.points.reserve(n);
  for (const FilletSection& s : sections) path.points.push_back(pick(s));
  take_seam_ends_near(path.points, surface);
  if (nodes.size() == n) path.nodes = nodes;
  return path;
}

// The Bezier control points of span k of the path.
std::array<core::Point2, 4> span_controls(const ContactPath& path, std::size_t k) {
  const auto& p = path.points;
  const auto [ta, tb] = piece_tangents(path.breaks, p.size(), k, [&p](std::size_t i) { return p[i]; }, path.nodes);
  return {p[k], p[k] + ta / 3.0, p[k + 1] - tb / 3.0, p[k + 1]};
}

core::Point2 cubic_point(const std::array<core::Point2, 4>& q, double t) {
  const double s = 1.0 - t;
  const double b0 = s * s * s;
  const double b1 = 3.0 * s * s * t;
  const double b2 = 3.0 * s * t * t;
  const double b3 = t * t * t;
  return {b0 * q[0].x + b1 * q[1].x + b2 * q[2].x + b3 * q[3].x,
          b0 * q[0].y + b1 * q[1].y + b2 * q[2].y + b3 * q[3].y};
}

// How far the surface image of the span's cubic strays across the image of
// its straight segment: at a few stations, the cubic's offset from the
// segment with its component along the segment dropped (that only moves a
// point along the same path), taken onto the surface.
double span_sag(const NurbsSurface& surface, const std::array<core::Point2, 4>& q) {
  const core::Vector2 chord = q[3] - q[0];
  const double length = std::hypot(chord.x, chord.y);
  if (!(length > 0.0)) return 0.0;
  const core::Vector2 along = chord / length;
  double sag = 0.0;
  for (const double t : kSagStations) {
    const core::Point2 on_line = q[0] + chord * t;
    const core::Vector2 off = cubic_point(q, t) - on_line;
    const core::Vector2 across = off - along * (off.x * along.x + off.y * along.y);
    const Point3 a = geometry::nurbs_surface_subs(surface, on_line.x, on_line.y);
    const Point3 b = geometry::nurbs_surface_subs(surface, on_line.x + across.x, on_line.y + across.y);
    sag = std::max(sag, core::distance(a, b));
  }
  return sag;
}

// The rational Bezier curve of degree 3 (p_u + p_v) the surface maps the
// span's cubic to: it interpolates the surface's homogeneous points at evenly
// spaced parameters of the cubic, both ends included, and is exact while the
// cubic stays in one knot span each way.
NurbsCurve surface_cubic_curve(const NurbsSurface& surface, const std::array<core::Point2, 4>& q) {
  const auto [pu, pv] = geometry::bspline_surface_degrees(surface);
  const std::size_t degree = 3 * (pu + pv);
  if (degree == 0) throw core::KernelFault("a surface of degree 0 in both directions has no contact curve");
  std::vector<std::pair<double, Vector4>> pairs;
  pairs.reserve(degree + 1);
  for (std::size_t i = 0; i <= degree; ++i) {
    const double t = static_cast<double>(i) / static_cast<double>(degree);
    const core::Point2 uv = cubic_point(q, t);
    pairs.emplace_back(t, geometry::bspline_surface_der_mn_homogeneous(surface, 0, 0, uv.x, uv.y));
  }
  auto curve = geometry::bspline_curve_interpolate(geometry::bezier_knot_vector(degree), pairs);
  if (!curve) throw core::KernelFault("interpolation of a contact curve failed");
  // The ends are the sections' own surface points, exactly, so that the
  // spans meet.
  curve->control_points.front() = pairs.front().second;
  curve->control_points.back() = pairs.back().second;
  return std::move(*curve);
}

// The parameter path of a span's boundary on a face: the straight segment
// between its sections, or the path's cubic (Bezier control points; a
// segment's are its ends and the points a third of the way either side).
struct SpanPath {
  bool cubic = false;
  std::array<core::Point2, 4> q;
};

core::Point2 span_path_point(const SpanPath& path, double t) {
  if (path.cubic) return cubic_point(path.q, t);
  return path.q[0] + (path.q[3] - path.q[0]) * t;
}

// The path of span k on a face: the straight parameter segment between the
// two sections while the contact's path sags from it by no more than the
// tolerance (or by more than kMaxSagShare of its length), else the path's
// cubic.
SpanPath span_path(const NurbsSurface& surface, const ContactPath& path, std::size_t k, double tolerance) {
  const auto q = span_controls(path, k);
  const double sag = span_sag(surface, q);
  const double length = core::distance(geometry::nurbs_surface_subs(surface, q[0].x, q[0].y),
                                        geometry::nurbs_surface_subs(surface, q[3].x, q[3].y));
  if (sag <= tolerance || sag > kMaxSagShare * length) {
    const core::Point2 a = path.points[k];
    const core::Point2 b = path.points[k + 1];
    return {false, {a, a + (b - a) / 3.0, b - (b - a) / 3.0, b}};
  }
  return {true, q};
}

// A face's inner knot lines: its distinct knot values strictly inside each
// parameter's range, ascending. Across one, the face is another polynomial
// piece, and the image of a path that crosses it is no single Bezier curve.
struct KnotLines {
  std::vector<double> u;
  std::vector<double> v;
};

std::vector<double> inner_knot_values(const KnotVec& knots) {
  std::vector<double> out;
  const std::vector<double>& k = knots.knots;
  if (k.size() < 2) return out;
  for (const double t : k) {
    if (t - k.front() > geometry::kKnotTolerance && k.back() - t > geometry::kKnotTolerance &&
        (out.empty() || t - out.back() > geometry::kKnotTolerance)) {
      out.insert(out.end(), t);
    }
  }
  return out;
}

KnotLines knot_lines(const NurbsSurface& surface) {
  return {inner_knot_values(surface.knot_vecs.first), inner_knot_values(surface.knot_vecs.second)};
}

// A crossing within this share of a span of either end is taken at the end:
// the piece beyond it would be shorter than the knot tolerance tells apart
// once the spans are joined, and the image strays from the face there by far
// less than rounding.
constexpr double kCrossingShare = 1e-3;
// The stations at which a cubic path's coordinate is read for a crossing,
// and the bisection steps that settle one.
constexpr std::size_t kCrossingStations = 16;
constexpr std::size_t kCrossingBisections = 60;

// The fractions of the span at which its path crosses the face's inner knot
// lines, appended to `out`: a segment's by its coordinate's linear form, a
// cubic's at a station on the line or by bisection between the stations
// where its coordinate changes side (a path that only touches a knot line
// between two stations stays in one piece).
void knot_crossings(const KnotLines& lines, const SpanPath& path, std::vector<double>& out) {
  for (const bool along_u : {true, false}) {
    const std::vector<double>& values = along_u ? lines.u : lines.v;
    if (values.empty()) continue;
    const auto coordinate = [&path, along_u](double t) {
      const core::Point2 p = span_path_point(path, t);
      return along_u ? p.x : p.y;
    };
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (const core::Point2& c : path.q) {
      lo = std::min(lo, along_u ? c.x : c.y);
      hi = std::max(hi, along_u ? c.x : c.y);
    }
    for (auto it = std::upper_bound(values.begin(), values.end(), lo); it != values.end() && *it < hi; ++it) {
      const double knot = *it;
      if (!path.cubic) {
        const double a = coordinate(0.0);
        const double b = coordinate(1.0);
        const double t = (knot - a) / (b - a);
        if (t > kCrossingShare && t < 1.0 - kCrossingShare) out.insert(out.end(), t);
        continue;
      }
      double t0 = 0.0;
      double f0 = coordinate(0.0) - knot;
      for (std::size_t i = 1; i <= kCrossingStations; ++i) {
        const double t1 = static_cast<double>(i) / static_cast<double>(kCrossingStations);
        const double f1 = coordinate(t1) - knot;
        if (f1 == 0.0 && i < kCrossingStations) {
          // On the line at a station (exactly, deliberately): cut there.
          if (t1 > kCrossingShare && t1 < 1.0 - kCrossingShare) out.insert(out.end(), t1);
        } else if ((f0 < 0.0 && f1 > 0.0) || (f0 > 0.0 && f1 < 0.0)) {
          double a = t0;
          double b = t1;
          const bool rising = f0 < 0.0;
          for (std::size_t step = 0; step < kCrossingBisections; ++step) {
            const double m = 0.5 * (a + b);
            ((coordinate(m) - knot < 0.0) == rising ? a : b) = m;
          }
          const double t = 0.5 * (a + b);
          if (t > kCrossingShare && t < 1.0 - kCrossingShare) out.insert(out.end(), t);
        }
        t0 = t1;
        f0 = f1;
      }
    }
  }
}

// The cuts of span k: 0, the crossings of both boundaries' paths with their
// faces' knot lines (ascending, those within kCrossingShare of another
// dropped), and 1.
std::vector<double> span_cuts(const KnotLines& lines0, const SpanPath& path0, const KnotLines& lines1,
                              const SpanPath& path1) {
  std::vector<double> crossings;
  knot_crossings(lines0, path0, crossings);
  knot_crossings(lines1, path1, crossings);
  std::sort(crossings.begin(), crossings.end());
  std::vector<double> cuts{0.0};
  for (const double t : crossings) {
    if (t - cuts.back() > kCrossingShare) cuts.insert(cuts.end(), t);
  }
  if (cuts.size() > 1 && 1.0 - cuts.back() <= kCrossingShare) cuts.pop_back();
  cuts.insert(cuts.end(), 1.0);
  return cuts;
}

// The cubic's own Bezier control points over [a, b] of its range.
template <class P>
std::array<P, 4> sub_cubic(const std::array<P, 4>& q, double a, double b) {
  if (a == 0.0 && b == 1.0) return q;
  const auto point = [&q](double t) {
    const double s = 1.0 - t;
    return q[0] * (s * s * s) + q[1] * (3.0 * s * s * t) + q[2] * (3.0 * s * t * t) + q[3] * (t * t * t);
  };
  const auto derivative = [&q](double t) {
    const double s = 1.0 - t;
    return (q[1] - q[0]) * (3.0 * s * s) + (q[2] - q[1]) * (6.0 * s * t) + (q[3] - q[2]) * (3.0 * t * t);
  };
  const auto pa = point(a);
  const auto pb = point(b);
  const double h = (b - a) / 3.0;
  return {pa, pa + derivative(a) * h, pb - derivative(b) * h, pb};
}

std::array<Point3, 4> sub_cubic_points(const std::array<Point3, 4>& q, double a, double b) {
  if (a == 0.0 && b == 1.0) return q;
  const auto w = sub_cubic(std::array<Vector3, 4>{core::to_vector(q[0]), core::to_vector(q[1]), core::to_vector(q[2]),
                                                  core::to_vector(q[3])},
                           a, b);
  return {core::to_point(w[0]), core::to_point(w[1]), core::to_point(w[2]), core::to_point(w[3])};
}

// The boundary over [a, b] of a span's path: the image of that part of the
// path, one Bezier curve (exact while the part stays in one knot span of the
// face each way).
NurbsCurve span_boundary_piece(const NurbsSurface& surface, const SpanPath& path, double a, double b) {
  if (!path.cubic) {
    if (a == 0.0 && b == 1.0) return geometry::sample_surface_line_to_curve_in_fillet(surface, path.q[0], path.q[3]);
    return geometry::sample_surface_line_to_curve_in_fillet(surface, span_path_point(path, a),
                                                            span_path_point(path, b));
  }
  if (a == 0.0 && b == 1.0) return surface_cubic_curve(surface, path.q);
  const std::array<core::Vector2, 4> v{core::to_vector(path.q[0]), core::to_vector(path.q[1]),
                                       core::to_vector(path.q[2]), core::to_vector(path.q[3])};
  const auto w = sub_cubic(v, a, b);
  return surface_cubic_curve(surface, {core::to_point(w[0]), core::to_point(w[1]), core::to_point(w[2]),
                                       core::to_point(w[3])});
}

// Whether the straight parameter segment of span k leaves the chord between
// its sections' contacts by more than the chord's length at its middle: it
// runs round the face the other way (across a seam the contacts' path
// crosses between two sections), and no span of the face's own curves
// joins them.
constexpr double kMaxDetourShare = 1.0;

bool runs_round(const NurbsSurface& surface, const ContactPath& path, std::size_t k) {
  const core::Point2 a = path.points[k];
  const core::Point2 b = path.points[k + 1];
  const Point3 pa = geometry::nurbs_surface_subs(surface, a.x, a.y);
  const Point3 pb = geometry::nurbs_surface_subs(surface, b.x, b.y);
  const Point3 middle = geometry::nurbs_surface_subs(surface, 0.5 * (a.x + b.x), 0.5 * (a.y + b.y));
  return !(core::distance(middle, core::midpoint(pa, pb)) <= kMaxDetourShare * core::distance(pa, pb));
}

// The Bezier control points of the arc points' cubic over span k, by the
// same tangents as a contact's, and how far it strays across the straight
// segment between the span's arc points.
std::array<Point3, 4> arc_point_controls(std::span<const FilletSection> sections, std::span<const std::size_t> breaks,
                                         std::span<const double> nodes, std::size_t k) {
  const auto [ta, tb] = piece_tangents(
      breaks, sections.size(), k, [&sections](std::size_t i) { return sections[i].arc_point; }, nodes);
  const Point3 a = sections[k].arc_point;
  const Point3 b = sections[k + 1].arc_point;
  return {a, a + ta / 3.0, b - tb / 3.0, b};
}

double arc_point_sag(const std::array<Point3, 4>& q) {
  const Vector3 chord = q[3] - q[0];
  const double length = core::magnitude(chord);
  if (!(length > 0.0)) return 0.0;
  const Vector3 along = chord / length;
  double sag = 0.0;
  for (const double t : kSagStations) {
    const double s = 1.0 - t;
    const Point3 p = core::to_point(core::to_vector(q[0]) * (s * s * s) + core::to_vector(q[1]) * (3.0 * s * s * t) +
                                    core::to_vector(q[2]) * (3.0 * s * t * t) + core::to_vector(q[3]) * (t * t * t));
    const Vector3 off = p - (q[0] + chord * t);
    sag = std::max(sag, core::magnitude(off - along * core::dot(off, along)));
  }
  return sag;
}

// The control points of the cubic raised to `degree` (at least 3).
std::vector<Point3> elevated_cubic(const std::array<Point3, 4>& q, std::size_t degree) {
  std::vector<Point3> points(q.begin(), q.end());
  for (std::size_t d = 3; d < degree; ++d) {
    std::vector<Point3> up;
    up.reserve(d + 2);
    up.push_back(points.front());
    for (std::size_t i = 1; i <= d; ++i) {
      const double f = static_cast<double>(i) / static_cast<double>(d + 1);
      up.push_back(core::to_point(core::to_vector(points[i - 1]) * f + core::to_vector(points[i]) * (1.0 - f)));
    }
    up.push_back(points.back());
    points = std::move(up);
  }
  return points;
}

// The spans joined end to end, neighbours in pairs and the pairs again, so
// that each control point is copied about log2(n) times rather than once per
// later span; none for no spans or a join that fails.
std::optional<NurbsCurve> joined_in_pairs(std::vector<NurbsCurve> spans) {
  if (spans.empty()) return std::nullopt;
  while (spans.size() > 1) {
    std::vector<NurbsCurve> next;
    next.reserve((spans.size() + 1) / 2);
    for (std::size_t i = 0; i + 1 < spans.size(); i += 2) {
      auto joined = geometry::bspline_curve_join(spans[i], spans[i + 1]);
      if (!joined) return std::nullopt;
      next.push_back(std::move(*joined));
    }
    if (spans.size() % 2 == 1) next.push_back(std::move(spans.back()));
    spans = std::move(next);
  }
  return std::move(spans.front());
}

// The profiles of a boundary piece laid through the boundaries' own points:
// at each of the piece's Greville parameters the profile built on the two
// boundary points there (homogeneous) and the arc point x_at gives at that
// share of the piece, each inner row then the curve over the boundaries'
// knots through those profiles' points. A profile built on the boundaries'
// control points (off the faces, a third of the spacing along the tangents)
// needs the arc points' own path, their sections' cubic, which strays from
// the ball between the sections: the pipe tee's saddle round was 4.3e-4 off
// the ball at 24 sections, 2.3e-4 laid through the rails' points with the
// ball's own arc point there (the rest is the rails' contacts lying at
// different stations at one parameter). The first and last rows are
// the boundaries themselves, and the end columns the end profiles, so that
// the rails stay on the faces and neighbouring pieces meet in one column.
// None when the build or an interpolation fails.
std::optional<std::vector<std::vector<Vector4>>> collocated_profiles(const NurbsCurve& c0, const NurbsCurve& c1,
                                                                     const std::function<Point3(double)>& x_at,
                                                                     std::size_t rows, const ProfileBuilder& build) {
  const std::size_t m = c0.control_points.size();
  const std::vector<double>& k = c0.knot_vec.knots;
  if (m < 2 || rows < 2 || c1.control_points.size() != m || c1.knot_vec.knots != k || k.size() < m + 1) {
    return std::nullopt;
  }
  const std::size_t degree = k.size() - m - 1;
  const double front = k.front();
  const double back = k.back();
  if (!(back > front)) return std::nullopt;
  std::vector<double> at(m);
  for (std::size_t i = 0; i < m; ++i) {
    double sum = 0.0;
    for (std::size_t j = 1; j <= degree; ++j) sum += k[i + j];
    at[i] = degree == 0 ? k[i] : sum / static_cast<double>(degree);
  }
  at.front() = front;
  at.back() = back;
  std::vector<std::vector<Vector4>> built(m);
  for (std::size_t j = 0; j < m; ++j) {
    const bool first = j == 0;
    const bool last = j + 1 == m;
    const Vector4 h0 = first  ? c0.control_points.front()
                       : last ? c0.control_points.back()
                              : geometry::bspline_curve_subs(c0, at[j]);
    const Vector4 h1 = first  ? c1.control_points.front()
                       : last ? c1.control_points.back()
                              : geometry::bspline_curve_subs(c1, at[j]);
    const double f = first ? 0.0 : last ? 1.0 : (at[j] - front) / (back - front);
    built[j] = build(h0, h1, x_at(f));
    if (built[j].size() != rows) return std::nullopt;
  }
  std::vector<std::vector<Vector4>> profiles(m, std::vector<Vector4>(rows));
  for (std::size_t i = 0; i < m; ++i) {
    profiles[i].front() = c0.control_points[i];
    profiles[i].back() = c1.control_points[i];
  }
  std::vector<std::pair<double, Vector4>> pairs(m);
  for (std::size_t r = 1; r + 1 < rows; ++r) {
    for (std::size_t j = 0; j < m; ++j) pairs[j] = {at[j], built[j][r]};
    const auto row = geometry::bspline_curve_interpolate(c0.knot_vec, pairs);
    if (!row || row->control_points.size() != m) return std::nullopt;
    for (std::size_t i = 0; i < m; ++i) profiles[i][r] = row->control_points[i];
    profiles.front()[r] = built.front()[r];
    profiles.back()[r] = built.back()[r];
  }
  return profiles;
}

std::optional<NurbsSurface> spanwise_surface(std::span<const FilletSection> sections, const NurbsSurface& surface0,
                                             const NurbsSurface& surface1, std::size_t rows, KnotVec u_knots,
                                             bool uses_arc_point, std::span<const std::size_t> breaks,
                                             const ProfileBuilder& build, bool collocated = false,
                                             std::span<const double> nodes = {}) {
  if (sections.size() < 2 || rows == 0) return std::nullopt;
  const ContactPath path0 =
      contact_path(sections, surface0, breaks, [](const FilletSection& s) { return s.uv0; }, nodes);
  const ContactPath path1 =
      contact_path(sections, surface1, breaks, [](const FilletSection& s) { return s.uv1; }, nodes);
  const KnotLines lines0 = knot_lines(surface0);
  const KnotLines lines1 = knot_lines(surface1);
  // Each row's spans, joined once all are built.
  std::vector<std::vector<NurbsCurve>> collected(rows);
  for (std::size_t k = 0; k + 1 < sections.size(); ++k) {
    const FilletSection& a = sections[k];
    const FilletSection& b = sections[k + 1];
    const double width =
        std::max(core::distance(a.contact0, a.contact1), core::distance(b.contact0, b.contact1));
    const double tolerance = kSagTolerance * width;
    if (runs_round(surface0, path0, k) || runs_round(surface1, path1, k)) return std::nullopt;
    const SpanPath p0 = span_path(surface0, path0, k, tolerance);
    const SpanPath p1 = span_path(surface1, path1, k, tolerance);
    // The arc points follow their own path the same way: their cubic, raised
    // to the boundaries' degree (three at least), where it strays from the
    // straight segment by more than the tolerance.
    const auto x_controls = arc_point_controls(sections, breaks, path0.nodes, k);
    const double x_sag = uses_arc_point ? arc_point_sag(x_controls) : 0.0;
    const bool x_curved =
        x_sag > tolerance && x_sag <= kMaxSagShare * core::distance(x_controls.front(), x_controls.back());
    // A span whose boundary crosses its face's knot line is built piece by
    // piece between the crossings, each boundary piece one Bezier curve
    // within one knot span of its face: one curve across the line strayed
    // off the face between the sections.
    const std::vector<double> cuts = span_cuts(lines0, p0, lines1, p1);
    for (std::size_t piece = 0; piece + 1 < cuts.size(); ++piece) {
      const double ta = cuts[piece];
      const double tb = cuts[piece + 1];
      NurbsCurve c0 = span_boundary_piece(surface0, p0, ta, tb);
      NurbsCurve c1 = span_boundary_piece(surface1, p1, ta, tb);
      while (geometry::bspline_curve_degree(c0) < geometry::bspline_curve_degree(c1)) {
        geometry::bspline_curve_elevate_degree(c0);
      }
      while (geometry::bspline_curve_degree(c1) < geometry::bspline_curve_degree(c0)) {
        geometry::bspline_curve_elevate_degree(c1);
      }
      while (x_curved && geometry::bspline_curve_degree(c0) < 3) {
        geometry::bspline_curve_elevate_degree(c0);
        geometry::bspline_curve_elevate_degree(c1);
      }
      const std::size_t m = c0.control_points.size();
      if (m == 0 || c1.control_points.size() != m) return std::nullopt;
      const std::vector<Point3> x_points =
          x_curved ? elevated_cubic(sub_cubic_points(x_controls, ta, tb), m - 1) : std::vector<Point3>{};
      std::vector<std::vector<Vector4>> profiles;
      // A round's profiles through the rails' own points, the arc point
      // where the ball there faces the rails' midpoint (its centre the mean
      // of the rails' points moved the radius along their faces' normals),
      // unless the sections' arc points jump.
      const bool x_smooth = !(x_sag > kMaxSagShare * core::distance(x_controls.front(), x_controls.back()));
      if (collocated && x_smooth) {
        const double ra = core::distance(a.center, a.contact0);
        const double rb = core::distance(b.center, b.contact0);
        const auto side = [](const NurbsSurface& face, core::Point2 uv, Vector3 to_center) {
          return core::dot(geometry::nurbs_surface_normal(face, uv.x, uv.y), to_center) < 0.0 ? -1.0 : 1.0;
        };
        const double side0 = side(surface0, a.uv0, a.center - a.contact0);
        const double side1 = side(surface1, a.uv1, a.center - a.contact1);
        const auto x_at = [&](double f) {
          const double t = f == 0.0 ? ta : f == 1.0 ? tb : ta + (tb - ta) * f;
          if (t == 0.0) return a.arc_point;
          if (t == 1.0) return b.arc_point;
          const core::Point2 q0 = span_path_point(p0, t);
          const core::Point2 q1 = span_path_point(p1, t);
          const Point3 e0 = geometry::nurbs_surface_subs(surface0, q0.x, q0.y);
          const Point3 e1 = geometry::nurbs_surface_subs(surface1, q1.x, q1.y);
          const double r = ra + (rb - ra) * t;
          const Point3 o0 = e0 + geometry::nurbs_surface_normal(surface0, q0.x, q0.y) * (side0 * r);
          const Point3 o1 = e1 + geometry::nurbs_surface_normal(surface1, q1.x, q1.y) * (side1 * r);
          const Point3 center = core::midpoint(o0, o1);
          const Vector3 to = core::midpoint(e0, e1) - center;
          const double l = core::magnitude(to);
          if (!(l > 0.0)) return a.arc_point + (b.arc_point - a.arc_point) * t;
          return center + to * (r / l);
        };
        if (auto laid = collocated_profiles(c0, c1, x_at, rows, build)) profiles = std::move(*laid);
      }
      if (profiles.empty()) {
        profiles.reserve(m);
        for (std::size_t i = 0; i < m; ++i) {
          const double f = m > 1 ? static_cast<double>(i) / static_cast<double>(m - 1) : 0.0;
          const double t = ta + (tb - ta) * f;
          const Point3 x = x_curved ? x_points[i] : a.arc_point + (b.arc_point - a.arc_point) * t;
          profiles.push_back(build(c0.control_points[i], c1.control_points[i], x));
          if (profiles.back().size() != rows) return std::nullopt;
        }
      }
      // Span k covers [k, k + 1], the piece from ta to tb of it. Ends are
      // taken as they are, so that neighbouring pieces and spans meet at one
      // knot value.
      const double va = static_cast<double>(k);
      const double vb = static_cast<double>(k + 1);
      const auto between = [](double a, double b, double t) {
        if (t == 0.0) return a;
        if (t == 1.0) return b;
        return a + (b - a) * t;
      };
      KnotVec v_knots = c0.knot_vec;
      for (double& t : v_knots.knots) t = between(va, vb, between(ta, tb, t));
      for (std::size_t j = 0; j < rows; ++j) {
        NurbsCurve row{v_knots, {}};
        row.control_points.reserve(m);
        for (const auto& p : profiles) row.control_points.push_back(p[j]);
        collected[j].push_back(std::move(row));
      }
    }
  }
  std::vector<NurbsCurve> joined_rows;
  joined_rows.reserve(rows);
  for (auto& spans : collected) {
    auto joined = joined_in_pairs(std::move(spans));
    if (!joined) return std::nullopt;
    joined_rows.push_back(std::move(*joined));
  }
  KnotVec v_knots = normalised(joined_rows[0].knot_vec);
  std::vector<std::vector<Vector4>> net;
  net.reserve(rows);
  for (auto& c : joined_rows) net.push_back(std::move(c.control_points));
  auto surface = geometry::bspline_surface_new(std::pair{normalised(u_knots), std::move(v_knots)}, std::move(net));
  if (!surface) return std::nullopt;
  return geometry::bspline_surface_remove_doubled_columns(std::move(*surface));
}

// Whether the caller's profile curve is a usable B-spline.
bool valid_profile(const profile::Curve& c) {
  if (c.points.empty() || c.knots.size() <= c.points.size()) return false;
  for (std::size_t i = 0; i < c.knots.size(); ++i) {
    if (!std::isfinite(c.knots[i])) return false;
    if (i > 0 && c.knots[i] < c.knots[i - 1]) return false;
  }
  if (!(c.knots.back() - c.knots.front() > geometry::kKnotTolerance)) return false;
  for (const auto& [a, b] : c.points) {
    if (!std::isfinite(a) || !std::isfinite(b)) return false;
  }
  return true;
}

}  // namespace

Point3 row_curve_point(const NurbsCurve& curve, double t) {
  if (curve.knot_vec.empty() || curve.control_points.empty()) {
    throw core::KernelFault("row_curve_point: a curve without knots or control points");
  }
  // Exact comparison, deliberately: only a curve of no range at all answers
  // its first point.
  if (curve.knot_vec.front() == curve.knot_vec.back()) return core::to_point(curve.control_points.front());
  return geometry::nurbs_curve_subs(curve, t);
}

NurbsCurve arc_through_three_points(Vector4 a, Vector4 b, Point3 x) {
  const Point3 pa = core::to_point(a);
  const Point3 pb = core::to_point(b);
  const Vector3 to_a = core::normalize(pa - x);
  const Vector3 to_b = core::normalize(pb - x);
  // alpha, the angle at x; the arc's half angle is pi - alpha, so its cosine
  // is -cos(alpha) and its sine sin(alpha).
  const double cos_alpha = std::clamp(core::dot(to_a, to_b), -1.0, 1.0);
  const double sin_alpha = std::sqrt(1.0 - cos_alpha * cos_alpha);
  const double root = std::sqrt(a.w * b.w);
  const double middle_weight = -cos_alpha * root;
  // The tangents meet over the chord's midpoint m, on x's side, at
  // h tan(half angle) (h the half chord); as a homogeneous point that is
  // m w + d h sin(half angle) root, finite even for a half circle.
  const Point3 m = core::midpoint(pa, pb);
  const Vector3 chord = pb - pa;
  const double half_chord = 0.5 * core::magnitude(chord);
  const Vector3 e = chord / (2.0 * half_chord);
  Vector3 d = (x - m) - e * core::dot(x - m, e);
  const double d_len = core::magnitude(d);
  d = d_len > 0.0 ? d / d_len : Vector3::zero();
  const Vector3 middle = core::to_vector(m) * middle_weight + d * (half_chord * sin_alpha * root);
  NurbsCurve arc{geometry::bezier_knot_vector(2), {a, core::extend(middle, middle_weight), b}};
  for (const double k : {0.25, 0.5, 0.75}) geometry::insert_knot_value(arc, k);
  return arc;
}

std::optional<NurbsSurface> blend_surface_from_sections(std::span<const FilletSection> sections, bool extend_start,
                                                        bool extend_end) {
  const std::int64_t n = static_cast<std::int64_t>(sections.size());
  const std::int64_t es = extend_start ? 1 : 0;
  const std::int64_t ee = extend_end ? 1 : 0;
  const std::int64_t o = n - 1 - ee;
  if (n < ee + 1 || o < es + static_cast<std::int64_t>(kMinInteriorSections) - 1) return std::nullopt;

  std::vector<NurbsCurve> arcs;
  arcs.reserve(sections.size());
  for (const FilletSection& s : sections) {
    arcs.push_back(arc_through_three_points(core::to_homogeneous(s.contact0), core::to_homogeneous(s.contact1),
                                            s.arc_point));
    if (arcs.back().control_points.size() != kArcPoints) return std::nullopt;
  }

  // Interior sections at their indices, with averaged inner knots.
  std::vector<double> params;
  for (std::int64_t t = es; t <= o; ++t) params.push_back(static_cast<double>(t));
  const std::size_t count = params.size();
  std::vector<double> knots(kSpineDegree + 1, params.front());
  for (const double k : geometry::averaged_inner_knots(params, kSpineDegree)) knots.push_back(k);
  knots.insert(knots.end(), kSpineDegree + 1, params.back());
  const KnotVec interpolation{knots};
  const std::size_t l = knots.size();
  const double start_span = knots[4] - knots[1];
  const double end_span = knots[l - 2] - knots[l - 5];

  std::vector<std::vector<Vector4>> net;
  net.reserve(kArcPoints);
  std::vector<std::pair<double, Vector4>> pairs(count);
  for (std::size_t j = 0; j < kArcPoints; ++j) {
    for (std::size_t k = 0; k < count; ++k) {
      pairs[k] = {params[k], arcs[static_cast<std::size_t>(es) + k].control_points[j]};
    }
    auto row = geometry::bspline_curve_interpolate(interpolation, pairs);
    if (!row) return std::nullopt;
    const std::vector<Vector4>& q = row->control_points;
    std::vector<Vector4> out;
    out.reserve(q.size() + 6);
    if (extend_start) {
      const Vector4 e = arcs.front().control_points[j];
      const Vector4 x = q[0] - (q[1] - q[0]) / start_span;
      out.push_back(e);
      out.push_back((e + x) / 2.0);
      out.push_back(x);
    }
    out.insert(out.end(), q.begin(), q.end());
    if (extend_end) {
      const Vector4 e = arcs.back().control_points[j];
      const Vector4 y = q[count - 1] + (q[count - 1] - q[count - 2]) / end_span;
      out.push_back(y);
      out.push_back((y + e) / 2.0);
      out.push_back(e);
    }
    net.push_back(std::move(out));
  }

  std::vector<double> v;
  if (extend_start) {
    v = {0, 0, 0, 0, 1, 1, 1};
    v.insert(v.end(), knots.begin() + 4, knots.end() - 4);
  } else {
    v.assign(knots.begin(), knots.end() - 4);
  }
  const double od = static_cast<double>(o);
  if (extend_end) {
    v.insert(v.end(), 3, od);
    v.insert(v.end(), 4, static_cast<double>(n - 1));
  } else {
    v.insert(v.end(), 4, od);
  }
  auto surface = geometry::bspline_surface_new(
      std::pair{geometry::uniform_knot_vector(2, kArcDivisions), KnotVec{scaled_knots(std::move(v), static_cast<double>(n - 1))}},
      std::move(net));
  if (!surface) return std::nullopt;
  return std::move(*surface);
}

std::optional<NurbsSurface> spanwise_arc_surface(std::span<const FilletSection> sections, const NurbsSurface& surface0,
                                                 const NurbsSurface& surface1, std::span<const std::size_t> breaks,
                                                 std::span<const double> nodes) {
  return spanwise_surface(sections, surface0, surface1, kArcPoints, geometry::uniform_knot_vector(2, kArcDivisions),
                          true, breaks,
                          [](Vector4 c0, Vector4 c1, Point3 x) {
                            return arc_through_three_points(c0, c1, x).control_points;
                          },
                          true, nodes);
}

std::optional<NurbsSurface> spanwise_chamfer_surface(std::span<const FilletSection> sections,
                                                     const NurbsSurface& surface0, const NurbsSurface& surface1,
                                                     std::span<const std::size_t> breaks) {
  return spanwise_surface(sections, surface0, surface1, 2, KnotVec{{0, 0, 1, 1}}, false, breaks,
                          [](Vector4 c0, Vector4 c1, Point3) { return std::vector<Vector4>{c0, c1}; });
}

std::optional<NurbsSurface> spanwise_vee_surface(std::span<const FilletSection> sections, const NurbsSurface& surface0,
                                                 const NurbsSurface& surface1, std::span<const std::size_t> breaks) {
  return spanwise_surface(sections, surface0, surface1, 3, geometry::uniform_knot_vector(1, kVeeDivisions), true,
                          breaks,
                          [](Vector4 c0, Vector4 c1, Point3 x) {
                            return std::vector<Vector4>{c0, core::to_homogeneous(x), c1};
                          });
}

std::optional<NurbsSurface> spanwise_profile_surface(std::span<const FilletSection> sections,
                                                     const NurbsSurface& surface0, const NurbsSurface& surface1,
                                                     const profile::Curve& profile,
                                                     std::span<const std::size_t> breaks) {
  if (!valid_profile(profile)) return std::nullopt;
  return spanwise_surface(sections, surface0, surface1, profile.points.size(), KnotVec{profile.knots}, true, breaks,
                          [&profile](Vector4 c0, Vector4 c1, Point3 x) {
                            const Point3 p0 = core::to_point(c0);
                            const Point3 p1 = core::to_point(c1);
                            const Vector3 h = x - core::midpoint(p0, p1);
                            std::vector<Vector4> out;
                            out.reserve(profile.points.size());
                            for (const auto& [a, b] : profile.points) {
                              const Point3 p = p0 + (p1 - p0) * a + h * b;
                              out.push_back(core::to_homogeneous(p, (1.0 - a) * c0.w + a * c1.w));
                            }
                            return out;
                          });
}

double spanwise_halfway_error(std::span<const FilletSection> sections, std::span<const FilletSection> halfway,
                              std::size_t shift, const NurbsSurface& surface0, const NurbsSurface& surface1,
                              std::span<const std::size_t> breaks, bool across, std::span<const double> nodes) {
  if (sections.size() < 2) return 0.0;
  const ContactPath path0 =
      contact_path(sections, surface0, breaks, [](const FilletSection& s) { return s.uv0; }, nodes);
  const ContactPath path1 =
      contact_path(sections, surface1, breaks, [](const FilletSection& s) { return s.uv1; }, nodes);
  const KnotLines lines0 = knot_lines(surface0);
  const KnotLines lines1 = knot_lines(surface1);
  double error = 0.0;
  for (std::size_t k = 0; k + 1 < sections.size(); ++k) {
    const std::size_t h = 2 * k + shift;
    if (h >= halfway.size()) break;
    const FilletSection& a = sections[k];
    const FilletSection& b = sections[k + 1];
    // The tolerance spanwise_surface chooses the boundary with.
    const double width = std::max(core::distance(a.contact0, a.contact1), core::distance(b.contact0, b.contact1));
    const double tolerance = kSagTolerance * width;
    const SpanPath p0 = span_path(surface0, path0, k, tolerance);
    const SpanPath p1 = span_path(surface1, path1, k, tolerance);
    // The boundary piece holding the span's middle, as spanwise_surface cuts it.
    const std::vector<double> cuts = span_cuts(lines0, p0, lines1, p1);
    const auto upper = std::upper_bound(cuts.begin(), cuts.end(), 0.5);
    const double ta = upper == cuts.end() ? cuts[cuts.size() - 2] : *(upper - 1);
    const double tb = upper == cuts.end() ? cuts.back() : *upper;
    for (const auto& [surface, path, contact, chord] :
         {std::tuple{&surface0, &p0, halfway[h].contact0, b.contact0 - a.contact0},
          std::tuple{&surface1, &p1, halfway[h].contact1, b.contact1 - a.contact1}}) {
      const NurbsCurve boundary = span_boundary_piece(*surface, *path, ta, tb);
      const double share = (0.5 - ta) / (tb - ta);
      const double at =
          boundary.knot_vec.front() + (boundary.knot_vec.back() - boundary.knot_vec.front()) * share;
      Vector3 off = row_curve_point(boundary, at) - contact;
      const double length = core::magnitude(chord);
      if (across && length > 0.0) off = off - chord * (core::dot(off, chord) / (length * length));
      const double d = core::magnitude(off);
      // A distance that is not a number counts as an infinite one.
      error = std::isnan(d) ? std::numeric_limits<double>::infinity() : std::max(error, d);
    }
  }
  return error;
}

}  // namespace lv::fillet
