#include "kernel/geometry/exact_parameter_curve.hpp"

#include <algorithm>
#include <array>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <cmath>
#include <optional>
#include <numbers>
#include <span>
#include <utility>
#include <vector>

#include "kernel/core/matrix.hpp"
#include "kernel/geometry/analytic_surface.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/curve_search.hpp"
#include "kernel/geometry/digest_memo.hpp"
#include "kernel/geometry/geometry_hash.hpp"
#include "kernel/geometry/nurbs_curve.hpp"
#include "kernel/geometry/point_inversion.hpp"
#include "kernel/geometry/surface_kinds.hpp"

namespace lv::geometry {

namespace {

using core::Point2;
using core::Point3;
using core::Vector3;
using Range = std::pair<double, double>;

constexpr double kExactTol = 1.0e-6;
// Point searches of the sampled revolution test.
constexpr std::size_t kRevolutionSampleTrials = 30;
// The angle range of a surface of revolution, [0, 2 pi].
constexpr double kFullTurn = 2.0 * std::numbers::pi;
// The share of its coordinates' size by which a curve's evaluated point may
// stray outside the box of its control points by rounding.
constexpr double kControlBoxRounding = 1.0e-12;
// A seam's control points lie within this share of the profile's size of
// the profile's own, turned about the axis, to be taken for the profile
// turned.
constexpr double kTurnedProfileShare = 1e-9;

bool points_coincide(Point3 a, Point3 b) { return core::near(core::to_vector(a), core::to_vector(b)); }

ParameterCurve segment_on(Point2 a, Point2 b, const Surface& surface) {
  return ParameterCurve{Curve2D{Line2D{a, b}}, Box<Surface>(surface)};
}

// The parameter midpoint of (u0, v0)-(u1, v1) agrees with the image of the
// curve's middle point.
bool midpoint_agrees(Point2 a, Point2 m, Point2 b) {
  return std::abs((b.x - a.x) * 0.5 + a.x - m.x) <= kExactTol && std::abs((b.y - a.y) * 0.5 + a.y - m.y) <= kExactTol;
}

Point2 to_point2(std::pair<double, double> uv) { return {uv.first, uv.second}; }

// ---- Planes ------------------------------------------------------------------

std::optional<ParameterCurve> line_on_plane(Point3 p0, Point3 p1, const Plane& plane, const Surface& surface) {
  const Vector3 e1 = plane.p - plane.o;
  const Vector3 e2 = plane.q - plane.o;
  const Vector3 n = core::cross(e1, e2);
  const Vector3 unit = n / std::sqrt(core::dot(n, n));
  // A singular frame gives NaN coordinates, refused below.
  const auto inv = core::inverse(core::Matrix3{e1, e2, unit});
  if (!inv) return std::nullopt;
  const Vector3 c0 = *inv * (p0 - plane.o);
  const Vector3 c1 = *inv * (p1 - plane.o);
  if (!(std::abs(c0.z) <= kExactTol) || !(std::abs(c1.z) <= kExactTol)) return std::nullopt;
  const Point2 a{c0.x, c0.y};
  const Point2 b{c1.x, c1.y};
  const double um = (b.x - a.x) * 0.5 + a.x;
  const double vm = (b.y - a.y) * 0.5 + a.y;
  const Point3 on_plane = plane.o + e1 * um + e2 * vm;
  const Point3 mid = p0 + (p1 - p0) * 0.5;
  if (!points_coincide(on_plane, mid)) return std::nullopt;
  return segment_on(a, b, surface);
}

// ---- Bilinear parallelograms ------------------------------------------------------

// The parallelogram frame of a degree (1, 1) net, or none when the net is not
// bilinear, is twisted or is degenerate.
template <class S, class Eval>
std::optional<SurfacePlaneContext> parallelogram_context(const S& s, const Eval& point) {
  const auto& rows = s.control_points;
  if (rows.empty() || rows.front().empty()) return std::nullopt;
  if (s.knot_vecs.first.size() != rows.size() + 2 || s.knot_vecs.second.size() != rows.front().size() + 2) {
    return std::nullopt;
  }
  const Range ur{s.knot_vecs.first[1], s.knot_vecs.first[rows.size()]};
  const Range vr{s.knot_vecs.second[1], s.knot_vecs.second[rows.front().size()]};
  const Point3 a = point(ur.first, vr.first);
  const Point3 b = point(ur.second, vr.first);
  const Point3 d = point(ur.first, vr.second);
  const Point3 e = point(ur.second, vr.second);
  const Point3 m = point((ur.first + ur.second) * 0.5, (vr.first + vr.second) * 0.5);
  const Vector3 eu = b - a;
  const Vector3 ev = d - a;
  if (!points_coincide(e, b + ev) || !points_coincide(m, a + (eu + ev) * 0.5)) return std::nullopt;
  const double guu = core::dot(eu, eu);
  const double gvv = core::dot(ev, ev);
  const double guv = core::dot(eu, ev);
  const double det = gvv * guu - guv * guv;
  if (std::abs(det) <= kExactTol) return std::nullopt;
  // The context's s direction spans u and its r direction spans v.
  return SurfacePlaneContext{a, ev, eu, gvv, guu, guv, det, ur, vr};
}

// The images of P(0), P(0.5), P(1) with the parameter midpoint test.
template <class Image>
std::optional<std::pair<Point2, Point2>> three_images(Point3 p0, Point3 p1, const Image& image) {
  const auto a = image(p0);
  if (!a) return std::nullopt;
  const auto m = image(p0 + (p1 - p0) * 0.5);
  if (!m) return std::nullopt;
  const auto b = image(p1);
  if (!b) return std::nullopt;
  if (!midpoint_agrees(to_point2(*a), to_point2(*m), to_point2(*b))) return std::nullopt;
  return std::pair{to_point2(*a), to_point2(*b)};
}

std::optional<ParameterCurve> line_on_bspline(Point3 p0, Point3 p1, const BsplineSurface<Point3>& s,
                                              const Surface& surface) {
  const auto ctx = parallelogram_context(
      s, [&](double u, double v) { return core::to_point(bspline_surface_der_mn(s, 0, 0, u, v)); });
  if (!ctx) return std::nullopt;
  const auto ends = three_images(p0, p1, [&](Point3 x) { return bspline_surface_plane_parameters(x, *ctx, s); });
  if (!ends) return std::nullopt;
  return segment_on(ends->first, ends->second, surface);
}

// ---- NURBS surfaces ------------------------------------------------------------

std::optional<ParameterCurve> line_on_extrusion(Point3 p0, Point3 p1, const Extrusion& x, const NurbsSurface& s,
                                                const Surface& surface) {
  const Vector3 v = x.vector;
  const Vector3 l = p1 - p0;
  const double vv = core::dot(v, v);
  const double ll = core::dot(l, l);
  if (vv <= kExactTol || ll <= kExactTol) return std::nullopt;
  // Deliberately a relative test on squared lengths: the line must be
  // parallel to the extrusion within 1e-6 in angle.
  constexpr double kParallel = 1.0e-12;
  if (core::magnitude2(core::cross(l, v)) > vv * ll * kParallel) return std::nullopt;
  const NurbsCurve& profile = x.curve;
  const Range range = nurbs_curve_parameter_range(profile);
  const auto t0 = nurbs_curve_search_nearest_parameter(profile, p0, curve_presearch(profile, p0, range));
  if (!t0) return std::nullopt;
  auto t1 = nurbs_curve_search_nearest_parameter(profile, p1, *t0);
  if (!t1) t1 = nurbs_curve_search_nearest_parameter(profile, p1, curve_presearch(profile, p1, range));
  if (!t1) return std::nullopt;
  double r = std::abs(range.second - range.first);
  if (r < 1.0) r = 1.0;
  if (std::abs(*t1 - *t0) > r * kExactTol) return std::nullopt;
  const Point3 q = nurbs_curve_subs(profile, *t0);
  const SurfaceLineContext line{q, v, vv, x.extrusion_range, *t0, x.extruded_along_u, x.extruded_along_v};
  const auto ends = three_images(p0, p1, [&](Point3 p) { return nurbs_surface_line_parameters(p, line, s); });
  if (!ends) return std::nullopt;
  return segment_on(ends->first, ends->second, surface);
}

std::optional<ParameterCurve> line_on_nurbs(Point3 p0, Point3 p1, const NurbsSurface& s, const Surface& surface) {
  if (const auto analytic = nurbs_surface_to_analytic(s)) {
    if (const auto* x = std::get_if<Extrusion>(&*analytic)) {
      if (auto r = line_on_extrusion(p0, p1, *x, s, surface)) return r;
    }
  }
  const auto ctx = parallelogram_context(s, [&](double u, double v) { return nurbs_surface_subs(s, u, v); });
  if (!ctx) return std::nullopt;
  const auto ends = three_images(p0, p1, [&](Point3 x) { return nurbs_surface_plane_parameters(x, *ctx, s); });
  if (!ends) return std::nullopt;
  return segment_on(ends->first, ends->second, surface);
}

// ---- Surfaces of revolution ------------------------------------------------------

// The pairs (i, j), i < j, in lexicographic order, tried with the revolution's
// segment test; the first success gives the segment.
std::optional<std::pair<Point2, Point2>> first_sample_segment(std::span<const SurfaceSample> samples,
                                                              const RevolutionSurface& s) {
  for (std::size_t i = 0; i < samples.size(); ++i) {
    for (std::size_t j = i + 1; j < samples.size(); ++j) {
      if (auto r = revolution_parameter_segment(samples, {samples[i].parameter, samples[j].parameter}, s)) return r;
    }
  }
  return std::nullopt;
}

// Every point placed on the surface by the point search (30 trials, from the
// previous sample, then without a start) with continuous angles.
std::optional<std::vector<SurfaceSample>> place_samples(std::span<const Point3> points, const RevolutionSurface& s) {
  std::vector<SurfaceSample> out;
  out.reserve(points.size());
  for (const Point3 x : points) {
    std::optional<SurfaceParameter> uv;
    if (!out.empty()) {
      const Point2 prev = out.back().parameter;
      uv = revolution_search_parameter(s, x, SurfaceParameter{prev.x, prev.y}, kRevolutionSampleTrials);
    }
    if (!uv) uv = revolution_search_parameter(s, x, std::nullopt, kRevolutionSampleTrials);
    if (!uv) return std::nullopt;
    Point2 p = to_point2(*uv);
    if (!out.empty()) {
      double& angle = s.orientation ? p.y : p.x;
      const Point2 prev = out.back().parameter;
      const double prev_angle = s.orientation ? prev.y : prev.x;
      // Whole turns towards the previous angle, halves away from zero.
      angle += std::round((prev_angle - angle) / kFullTurn) * kFullTurn;
    }
    out.push_back({x, p});
  }
  return out;
}

std::optional<ParameterCurve> sampled_revolution(std::span<const Point3> points, const RevolutionSurface& s,
                                                 const Surface& surface) {
  const auto samples = place_samples(points, s);
  if (!samples) return std::nullopt;
  const auto seg = first_sample_segment(*samples, s);
  if (!seg) return std::nullopt;
  return segment_on(seg->first, seg->second, surface);
}

// A boundary curve of a control net with its fixed parameter: a row has u
// fixed, a column v.
template <class C>
struct IsoCurve {
  C curve;
  double fixed;
  bool row;
};

// The four boundary curves of a net in the order row 0, last row, column 0,
// last column, with the fixed values from the rectangle ur x vr; none for a
// net without columns.
template <ControlPoint P>
std::optional<std::array<IsoCurve<BsplineCurve<P>>, 4>> net_boundaries(const BsplineSurface<P>& s, Range ur,
                                                                      Range vr) {
  if (s.control_points.empty() || s.control_points.front().empty()) return std::nullopt;
  const std::size_t last_row = s.control_points.size() - 1;
  const std::size_t last_col = s.control_points.front().size() - 1;
  using Iso = IsoCurve<BsplineCurve<P>>;
  return std::array<Iso, 4>{Iso{bspline_surface_row_curve(s, 0), ur.first, true},
                            Iso{bspline_surface_row_curve(s, last_row), ur.second, true},
                            Iso{bspline_surface_column_curve(s, 0), vr.first, false},
                            Iso{bspline_surface_column_curve(s, last_col), vr.second, false}};
}

// The first boundary on which `place` finds the (front, back) parameters,
// as a segment of the domain.
template <class Isos, class Place>
std::optional<std::pair<Point2, Point2>> first_boundary_segment(const Isos& isos, const Place& place) {
  for (const auto& iso : isos) {
    const auto st = place(iso.curve);
    if (!st) continue;
    if (iso.row) return std::pair{Point2{iso.fixed, st->first}, Point2{iso.fixed, st->second}};
    return std::pair{Point2{st->first, iso.fixed}, Point2{st->second, iso.fixed}};
  }
  return std::nullopt;
}

// The first boundary of the revolution's NURBS net on which `place` finds
// the front and back, in the surface's own parameter rectangle.
template <class Place>
std::optional<std::pair<Point2, Point2>> on_revolution_boundary(const RevolutionSurface& s, const Place& place) {
  const auto n = revolution_surface_to_nurbs(s);
  if (!n) return std::nullopt;
  const auto [lo, hi] = curve_parameter_range(s.entity.curve);
  if (lo.kind == ParameterBound::Kind::Unbounded || hi.kind == ParameterBound::Kind::Unbounded) return std::nullopt;
  const Range profile{lo.value, hi.value};
  const Range angle{0.0, kFullTurn};
  const auto isos = net_boundaries(*n, s.orientation ? profile : angle, s.orientation ? angle : profile);
  if (!isos) return std::nullopt;
  return first_boundary_segment(*isos, place);
}

Point3 revolution_point(const Surface& surface, Point2 p) { return surface_subs(surface, p.x, p.y); }

Point2 parameter_midpoint(Point2 a, Point2 b) { return {(b.x - a.x) * 0.5 + a.x, (b.y - a.y) * 0.5 + a.y}; }

std::optional<ParameterCurve> line_on_revolution(Point3 p0, Point3 p1, const RevolutionSurface& s,
                                                 const Surface& surface) {
  const std::array<Point3, 3> points{p0, p0 + (p1 - p0) * 0.5, p1};
  if (auto r = sampled_revolution(points, s, surface)) return r;
  const auto seg = on_revolution_boundary(
      s, [&](const NurbsCurve& iso) { return arc_parameters_on_curve(std::pair{p0, p1}, iso); });
  if (!seg) return std::nullopt;
  if (!points_coincide(revolution_point(surface, seg->first), p0) || !points_coincide(revolution_point(surface, seg->second), p1)) {
    return std::nullopt;
  }
  if (!line_contains_point(p0, p1, revolution_point(surface, parameter_midpoint(seg->first, seg->second)))) {
    return std::nullopt;
  }
  return segment_on(seg->first, seg->second, surface);
}

// Whether some point lies farther than the kernel tolerance, in some
// coordinate, from the box of a rational curve's control points, every
// weight positive (with room for the rounding of the curve's points at the
// box's scale). The curve's points over its range then lie in the box (the
// convex hull of its control points), and none of them is near the point.
bool beyond_control_box(const std::array<Point3, 5>& points, const NurbsCurve& b) {
  if (b.control_points.empty()) return false;
  Point3 lo{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
            std::numeric_limits<double>::infinity()};
  Point3 hi{-lo.x, -lo.y, -lo.z};
  double scale = 0.0;
  for (const core::Vector4& h : b.control_points) {
    if (!(h.w > 0.0)) return false;
    const Point3 q{h.x / h.w, h.y / h.w, h.z / h.w};
    if (!core::all_finite(q)) return false;
    lo = {std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z)};
    hi = {std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z)};
    scale = std::max({scale, std::fabs(q.x), std::fabs(q.y), std::fabs(q.z)});
  }
  const double margin = core::kTolerance + kControlBoxRounding * scale;
  return std::any_of(points.begin(), points.end(), [&](const Point3& p) {
    return p.x < lo.x - margin || p.x > hi.x + margin || p.y < lo.y - margin || p.y > hi.y + margin ||
           p.z < lo.z - margin || p.z > hi.z + margin;
  });
}

// A closed curve lying on a boundary curve of the net runs round it once; its
// front and back are one point, so the searched parameters meet and would
// give a segment of no length. The answer is the boundary's whole range, in
// the direction the curve runs (told by where the curve's quarter point falls
// on the boundary), when the curve starts where the boundary does and the
// boundary closes on itself; otherwise none, leaving the curve to the
// samples.
template <SearchableCurve C>
std::optional<std::pair<double, double>> whole_boundary_range(const C& c, const NurbsCurve& iso) {
  const auto [lo, hi] = curve_range_of(iso);
  const Point3 start = curve_point_of(iso, lo);
  if (!(hi > lo) || !points_coincide(start, curve_point_of(iso, hi))) return std::nullopt;
  const auto [ta, tb] = curve_range_of(c);
  if (!points_coincide(curve_point_of(c, ta), start)) return std::nullopt;
  const Point3 quarter = curve_point_of(c, (tb - ta) * 0.25 + ta);
  const auto at = curve_search_parameter(iso, quarter, curve_presearch(iso, quarter, {lo, hi}));
  if (!at) return std::nullopt;
  if (*at < (hi - lo) * 0.5 + lo) return std::pair{lo, hi};
  return std::pair{hi, lo};
}

// A B-spline or NURBS edge on a surface of revolution: a boundary of the
// NURBS net verified on the surface itself, else five samples over the
// curve's range. The five samples are the arc test's on each boundary; a
// boundary off whose control box one of them lies is not searched (the
// rims of a meridian edge, the meridians of a rim).
template <SearchableCurve C>
std::optional<ParameterCurve> curve_on_revolution(const C& c, const RevolutionSurface& s, const Surface& surface) {
  const auto [ta, tb] = curve_range_of(c);
  const Point3 front = curve_point_of(c, ta);
  const Point3 back = curve_point_of(c, tb);
  const bool closed = points_coincide(front, back);
  const std::array<Point3, 5> points = detail::arc_samples(c);
  const auto seg = on_revolution_boundary(s, [&](const NurbsCurve& iso) -> std::optional<std::pair<double, double>> {
    if (beyond_control_box(points, iso)) return std::nullopt;
    const auto st = detail::arc_parameters_from_samples(points, iso);
    if (!st || !closed) return st;
    return whole_boundary_range(c, iso);
  });
  if (seg && points_coincide(revolution_point(surface, seg->first), front) &&
      points_coincide(revolution_point(surface, seg->second), back)) {
    // The segment's midpoint lies on the curve: searched from the curve's
    // own middle first (where it lies for an edge along the boundary at its
    // pace), then from the presearch.
    const Point3 mid = revolution_point(surface, parameter_midpoint(seg->first, seg->second));
    if (curve_search_parameter(c, mid, (tb - ta) * 0.5 + ta) ||
        curve_search_parameter(c, mid, curve_presearch(c, mid, {ta, tb}))) {
      return segment_on(seg->first, seg->second, surface);
    }
  }
  return sampled_revolution(points, s, surface);
}

// ---- Edges on the boundaries of control nets ---------------------------------------

// The arc test of a plain or NURBS edge on a rational boundary (see
// edge_on_net): none where a sample lies off the boundary's control box;
// else each of the edge's five samples searched on the boundary from the
// edge's own parameter there (a part of a boundary cut from it keeps its
// parameters), then from the sample before's answer, then from a presearch
// of the boundary; the back searched again from the front's parameter, as the arc
// test does. (A sample the boundary meets only on its extension past its
// range, off its control box, is not looked for.)
// How far (in parts of the boundary's parameter range) an inner sample's
// parameter on the boundary may lie from where the edge's own parameter puts
// it, for the edge to run along the boundary at its pace.
constexpr double kAffineParameterSlack = 1e-9;

template <SearchableCurve C>
std::optional<std::pair<double, double>> arc_on_rational_boundary(const C& c, const std::array<Point3, 5>& samples,
                                                                  const NurbsCurve& iso) {
  if (beyond_control_box(samples, iso)) return std::nullopt;
  const auto [a0, a1] = curve_range_of(c);
  const double ts[5] = {a0, (3.0 * a0 + a1) * 0.25, (a0 + a1) * 0.5, (3.0 * a1 + a0) * 0.25, a1};
  const auto range = curve_range_of(iso);
  std::optional<double> front;
  std::optional<double> previous;
  std::array<double, 5> found{};
  for (std::size_t k = 0; k < samples.size(); ++k) {
    const Point3& x = samples[k];
    std::optional<double> r = curve_search_parameter(iso, x, ts[k]);
    if (!r && previous) r = curve_search_parameter(iso, x, *previous);
    if (!r) r = curve_search_parameter(iso, x, curve_presearch(iso, x, range));
    if (!r) return std::nullopt;
    if (!front) front = r;
    previous = r;
    found[k] = *r;
  }
  const Point3& end = samples.back();
  auto back = curve_search_parameter(iso, end, *front);
  if (!back) back = previous;
  // The segment maps the edge's parameter onto the boundary's as a straight
  // line: that holds only where the edge runs along the boundary at its
  // pace (a part cut from it, or it reversed). A curve tracing the boundary
  // with other weights or knots passes through the same points at other
  // parameters; its inner points are then not where the segment puts them.
  const double span = *back - *front;
  const double slack = kAffineParameterSlack * std::max(1.0, std::abs(range.second - range.first));
  for (std::size_t k = 1; k + 1 < found.size(); ++k) {
    const double expected = *front + span * (static_cast<double>(k) * 0.25);
    if (!(std::abs(found[k] - expected) <= slack)) return std::nullopt;
  }
  return std::pair{*front, *back};
}

// A B-spline edge on a B-spline net, a NURBS edge on a NURBS net, or a
// B-spline edge on a NURBS net (a plain edge is the rational one of unit
// weights: the import makes every net rational and leaves its edges plain;
// see arc_on_rational_boundary).
template <SearchableCurve C, ControlPoint P>
std::optional<ParameterCurve> edge_on_net(const C& c, const BsplineSurface<P>& s, const Surface& surface) {
  const auto [ur, vr] = bspline_surface_parameter_range(s);
  const auto isos = net_boundaries(s, ur, vr);
  if (!isos) return std::nullopt;
  std::optional<std::pair<Point2, Point2>> seg;
  // A NURBS edge on a NURBS net as a plain one: a loft's section or seam is
  // its boundary, with its parameters.
  if constexpr ((std::same_as<C, BsplineCurve<Point3>> || std::same_as<C, NurbsCurve>) &&
                std::same_as<P, core::Vector4>) {
    const std::array<Point3, 5> samples = detail::arc_samples(c);
    seg = first_boundary_segment(*isos, [&](const NurbsCurve& iso) { return arc_on_rational_boundary(c, samples, iso); });
  } else {
    seg = first_boundary_segment(*isos, [&](const auto& iso) { return arc_parameters_on_curve(c, iso); });
  }
  if (!seg) return std::nullopt;
  return segment_on(seg->first, seg->second, surface);
}

// Whether two profile curves have the same defining numbers. Only the kinds
// compared here are cached.
std::optional<bool> same_profile(const Curve& a, const Curve& b) {
  const auto& va = static_cast<const Curve::variant&>(a);
  const auto& vb = static_cast<const Curve::variant&>(b);
  if (const auto* l = std::get_if<Line>(&va)) {
    const auto* m = std::get_if<Line>(&vb);
    return m != nullptr && l->p0 == m->p0 && l->p1 == m->p1;
  }
  if (const auto* c = std::get_if<BsplineCurve<Point3>>(&va)) {
    const auto* d = std::get_if<BsplineCurve<Point3>>(&vb);
    return d != nullptr && *c == *d;
  }
  if (const auto* c = std::get_if<NurbsCurve>(&va)) {
    const auto* d = std::get_if<NurbsCurve>(&vb);
    return d != nullptr && *c == *d;
  }
  return std::nullopt;
}

bool cacheable(const RevolutionSurface& s) { return same_profile(s.entity.curve, s.entity.curve).has_value(); }

bool same_revolution(const RevolutionSurface& a, const RevolutionSurface& b) {
  return a.transform == b.transform && a.orientation == b.orientation &&
         a.entity.revolution.origin == b.entity.revolution.origin &&
         a.entity.revolution.axis == b.entity.revolution.axis &&
         same_profile(a.entity.curve, b.entity.curve).value_or(false);
}

// Per-thread memory of the parameter curves of NURBS curves on surfaces of
// revolution, absences included. Looked up by the two content digests, an
// entry is reused only when the stored curve and surface equal the asked
// ones, so a digest collision never returns another curve's answer. The
// number of entries is bounded: a full cache starts again empty. It is
// forgotten with the digest memos (a cold benchmark's run), in each thread
// at its next use.
class RevolutionCurveCache {
 public:
  static constexpr std::size_t kMaxEntries = 1024;

  struct Entry {
    NurbsCurve curve;
    RevolutionSurface surface;
    std::optional<ParameterCurve> result;
  };
  using Key = std::pair<std::uint64_t, std::uint64_t>;

  [[nodiscard]] const Entry* find(const Key& key, const NurbsCurve& c, const RevolutionSurface& s) const {
    const auto it = entries_.find(key);
    if (it == entries_.end()) return nullptr;
    for (const Entry& e : it->second) {
      if (e.curve == c && same_revolution(e.surface, s)) return &e;
    }
    return nullptr;
  }

  void insert(const Key& key, Entry entry) {
    if (size_ >= kMaxEntries) {
      entries_.clear();
      size_ = 0;
    }
    entries_[key].push_back(std::move(entry));
    ++size_;
  }

  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  void clear() noexcept {
    entries_.clear();
    size_ = 0;
  }

  // Empties it where the digest memos were forgotten since it was filled.
  void follow_forgetting() noexcept {
    const std::uint64_t now = digest_memos_forgotten();
    if (now == forgotten_) return;
    clear();
    forgotten_ = now;
  }

 private:
  std::map<Key, std::vector<Entry>> entries_;
  std::size_t size_ = 0;
  std::uint64_t forgotten_ = digest_memos_forgotten();
};

RevolutionCurveCache& revolution_curve_cache() {
  thread_local RevolutionCurveCache cache;
  cache.follow_forgetting();
  return cache;
}

std::uint64_t nurbs_curve_key(const NurbsCurve& c) {
  ContentHasher h;
  for (std::size_t i = 0; i < c.knot_vec.size(); ++i) {
    const double k = c.knot_vec[i];
    h.write(&k, sizeof k);
  }
  for (const core::Vector4& p : c.control_points) {
    const double xyzw[4] = {p.x, p.y, p.z, p.w};
    h.write(xyzw, sizeof xyzw);
  }
  return h.digest();
}

std::uint64_t revolution_key(const RevolutionSurface& s) {
  ContentHasher h;
  hash_curve(h, s.entity.curve);
  const Point3 o = s.entity.revolution.origin;
  const Vector3 a = s.entity.revolution.axis;
  const double axis[6] = {o.x, o.y, o.z, a.x, a.y, a.z};
  h.write(axis, sizeof axis);
  for (const core::Vector4& col : {s.transform.x, s.transform.y, s.transform.z, s.transform.w}) {
    const double c[4] = {col.x, col.y, col.z, col.w};
    h.write(c, sizeof c);
  }
  const unsigned char flag = s.orientation ? 1 : 0;
  h.write(&flag, 1);
  return h.digest();
}

std::optional<ParameterCurve> nurbs_on_revolution(const NurbsCurve& c, const RevolutionSurface& s,
                                                  const Surface& surface) {
  if (!cacheable(s)) return curve_on_revolution(c, s, surface);
  const RevolutionCurveCache::Key key{nurbs_curve_key(c), revolution_key(s)};
  if (const auto* hit = revolution_curve_cache().find(key, c, s)) return hit->result;
  auto result = curve_on_revolution(c, s, surface);
  revolution_curve_cache().insert(key, {c, s, result});
  return result;
}

}  // namespace

std::optional<ParameterCurve> line_to_parameter_curve(Point3 p0, Point3 p1, const Surface& surface) {
  return std::visit(Overloaded{
                        [&](const Plane& p) { return line_on_plane(p0, p1, p, surface); },
                        [&](const BsplineSurface<Point3>& b) { return line_on_bspline(p0, p1, b, surface); },
                        [&](const NurbsSurface& n) { return line_on_nurbs(p0, p1, n, surface); },
                        [&](const RevolutionSurface& r) { return line_on_revolution(p0, p1, r, surface); },
                        [](const auto&) -> std::optional<ParameterCurve> { return std::nullopt; },
                    },
                    static_cast<const Surface::variant&>(surface));
}

std::optional<ParameterCurve> bspline_curve_to_parameter_curve(const BsplineCurve<Point3>& curve,
                                                               const Surface& surface) {
  return std::visit(Overloaded{
                        [&](const BsplineSurface<Point3>& b) { return edge_on_net(curve, b, surface); },
                        // A plain edge is the rational one of unit weights:
                        // the import makes every net rational, its edges
                        // stay plain.
                        [&](const NurbsSurface& n) { return edge_on_net(curve, n, surface); },
                        [&](const RevolutionSurface& r) { return curve_on_revolution(curve, r, surface); },
                        [](const auto&) -> std::optional<ParameterCurve> { return std::nullopt; },
                    },
                    static_cast<const Surface::variant&>(surface));
}

}  // namespace lv::geometry

namespace lv::geometry {

std::optional<ParameterCurve> nurbs_parameter_curve(const NurbsCurve& curve, const Surface& surface) {
  return std::visit(Overloaded{
                        [&](const NurbsSurface& n) { return edge_on_net(curve, n, surface); },
                        [&](const RevolutionSurface& r) { return nurbs_on_revolution(curve, r, surface); },
                        [](const auto&) -> std::optional<ParameterCurve> { return std::nullopt; },
                    },
                    static_cast<const Surface::variant&>(surface));
}

bool turned_profile(const BsplineCurve<Point3>& curve, const RevolutionSurface& surface) {
  const auto* profile = std::get_if<BsplineCurve<Point3>>(&static_cast<const Curve::variant&>(surface.entity.curve));
  if (profile == nullptr || curve.control_points.size() != profile->control_points.size() ||
      curve.knot_vec != profile->knot_vec) {
    return false;
  }
  const core::Matrix4& m = surface.transform;
  const Point3 o = core::transform_point(m, surface.entity.revolution.origin);
  const core::Vector3 axis = core::transform_vector(m, surface.entity.revolution.axis);
  const double length = core::magnitude(axis);
  if (!(length > 0.0) || !std::isfinite(length)) return false;
  const core::Vector3 a = axis / length;
  double size = 0.0;
  for (const Point3& q : profile->control_points) {
    size = std::max(size, core::distance(core::transform_point(m, q), o));
  }
  const double tol = kTurnedProfileShare * size;
  // A control point's signed distance across the axis (along the direction
  // of the first point off it) and its height along it; false where the
  // points leave one plane through the axis.
  const auto meridian = [&](const Point3& q, std::optional<core::Vector3>& side, double& across, double& height) {
    const core::Vector3 d = q - o;
    height = core::dot(d, a);
    const core::Vector3 radial = d - a * height;
    const double off = core::magnitude(radial);
    if (!std::isfinite(off)) return false;
    if (!side && off > tol) side = radial / off;
    across = side ? core::dot(radial, *side) : off;
    return !side || core::magnitude(core::cross(radial, *side)) <= tol;
  };
  std::optional<core::Vector3> edge_side;
  std::optional<core::Vector3> profile_side;
  for (std::size_t i = 0; i < curve.control_points.size(); ++i) {
    double across_e = 0.0, height_e = 0.0, across_p = 0.0, height_p = 0.0;
    if (!meridian(curve.control_points[i], edge_side, across_e, height_e) ||
        !meridian(core::transform_point(m, profile->control_points[i]), profile_side, across_p, height_p)) {
      return false;
    }
    if (!(std::fabs(across_e - across_p) <= tol) || !(std::fabs(height_e - height_p) <= tol)) return false;
  }
  return true;
}

std::optional<ParameterCurve> net_boundary_segment(const Curve& curve, const Surface& surface) {
  if (!std::holds_alternative<NurbsSurface>(static_cast<const Surface::variant&>(surface))) return std::nullopt;
  const Curve::variant& kind = curve;
  if (const auto* b = std::get_if<BsplineCurve<Point3>>(&kind)) return bspline_curve_to_parameter_curve(*b, surface);
  if (const auto* n = std::get_if<NurbsCurve>(&kind)) return nurbs_parameter_curve(*n, surface);
  return std::nullopt;
}

Point2 net_boundary_segment_point(const Line2D& segment, double t0, double t1, double t) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  if (!(t0 < t1)) return {nan, nan};
  const Point2 a = segment.p0;
  const Point2 b = segment.p1;
  const auto along = [&](double from, double to) {
    if (from == t0 && to == t1) return t;
    return from + (to - from) * ((t - t0) / (t1 - t0));
  };
  if (a.x == b.x) return {a.x, along(a.y, b.y)};
  if (a.y == b.y) return {along(a.x, b.x), a.y};
  return {nan, nan};
}

std::size_t nurbs_parameter_curve_cache_size() { return revolution_curve_cache().size(); }
void nurbs_parameter_curve_cache_clear() { revolution_curve_cache().clear(); }

}  // namespace lv::geometry
