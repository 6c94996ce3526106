/*
 * Recognises closed forms by testing sampled or control points against tolerances, and gives up
 * with an empty optional as soon as one test fails. Both the polynomial and the rational route
 * collect control points, pass them to plane_through_points and then turn the result to agree with
 * the surface's own normal. Rational patches that are not flat are next tried as extrusions, along
 * v and then along u. Surfaces of revolution go through a separate sphere test that fits a centre
 * on the axis and only then applies the placement. No state is kept between calls.
 */
#include "kernel/geometry/analytic_surface.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "kernel/core/numeric.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/planar_loops.hpp"

namespace lv::geometry {

namespace {

// A squared bound: it is compared with squared lengths and squared cross products, so it stands
// for 1e-6 in either.
constexpr double kSpan2 = 1e-12;
constexpr double kPlaneDistance = 1e-6;
// Tests against this are written as !(x > bound), so a NaN weight is refused along with a tiny
// one.
constexpr double kMinWeight = 1e-6;
// Extrusion tests: equal weights within 1e-8, equal vectors within 1e-8 squared.
constexpr double kWeightMatch = 1e-8;
// Compared with a squared difference, so two vectors match when they differ by at most 1e-4 in
// length.
constexpr double kVectorMatch2 = 1e-8;
// Cell centres of the orientation samples per direction.
constexpr std::size_t kOrientationCells = 5;
// Sphere test: relative tolerance and the sampled profile fractions.
constexpr double kSphereTolerance = 1e-7;
constexpr std::array<double, 5> kProfileFractions{0.0, 0.25, 0.5, 0.75, 1.0};

// A zero vector comes out as NaN, so callers pass only vectors whose length the preceding steps
// have bounded away from zero, or leave the NaN to fail a later test.
core::Vector3 unit(core::Vector3 v) { return v * (1.0 / std::sqrt(core::dot(v, v))); }

// Adds up S_u x S_v over a grid of samples and compares the sum with the plane's normal (p - o) x
// (q - o). Unnormalised products give large, regular areas more say than places where the
// derivatives nearly vanish.
template <class FirstDers>
std::optional<Plane> oriented_plane(const Plane& plane, std::pair<double, double> ur, std::pair<double, double> vr,
                                    const FirstDers& first_ders) {
  core::Vector3 sum{};
  const double cells = static_cast<double>(kOrientationCells);
  for (std::size_t j = 0; j < kOrientationCells; ++j) {
    // Cell centres stay off the patch's borders, where a collapsed edge would give a zero product:
    // a range of 0 to 1 is sampled at 0.1, 0.3, 0.5, 0.7 and 0.9.
    const double u = (static_cast<double>(j) + 0.5) * (ur.second - ur.first) / cells + ur.first;
    for (std::size_t k = 0; k < kOrientationCells; ++k) {
      const double v = (static_cast<double>(k) + 0.5) * (vr.second - vr.first) / cells + vr.first;
      const auto [su, sv] = first_ders(u, v);
      sum += core::cross(su, sv);
    }
  }
  const double d = core::dot(unit(core::cross(plane.p - plane.o, plane.q - plane.o)), sum);
  if (d > 0.0) return plane;
  // Swapping p and q reverses the normal and keeps the same plane and origin.
  if (d < 0.0) return Plane{plane.o, plane.q, plane.p};
  // Reached when the sum is zero or NaN: no side can be chosen, so the patch counts as having no
  // plane.
  return std::nullopt;
}

// The quotient rule for the projected point A / w: its derivative is (A' w - A w') / w^2, with a
// the homogeneous point and ad its derivative.
core::Vector3 rational_der(core::Vector4 a, core::Vector4 ad) {
  return (ad.truncate() * a.w - a.truncate() * ad.w) / (a.w * a.w);
}

// Flat control points are enough, because a point of the patch is a combination of them with
// coefficients that sum to one. The net's first row is read at once, so both callers run
// check_surface_record beforehand.
std::optional<Plane> nurbs_plane(const NurbsSurface& s) {
  std::vector<core::Point3> points;
  points.reserve(s.control_points.size() * s.control_points[0].size());
  for (const auto& row : s.control_points) {
    for (const auto& h : row) {
      if (!(std::abs(h.w) > kMinWeight)) return std::nullopt;
      points.push_back(core::to_point(h.truncate() / h.w));
    }
  }
  const auto plane = plane_through_points(points);
  if (!plane) return std::nullopt;
  const auto [ur, vr] = bspline_surface_parameter_range(s);
  return oriented_plane(*plane, ur, vr, [&](double u, double v) {
    const core::Vector4 h = bspline_surface_der_mn_homogeneous(s, 0, 0, u, v);
    const core::Vector4 hu = bspline_surface_der_mn_homogeneous(s, 1, 0, u, v);
    const core::Vector4 h2 = bspline_surface_der_mn_homogeneous(s, 0, 0, u, v);
    const core::Vector4 hv = bspline_surface_der_mn_homogeneous(s, 0, 1, u, v);
    return std::pair{rational_der(h, hu), rational_der(h2, hv)};
  });
}

// The vector between two homogeneous points of equal weight, or none.
std::optional<core::Vector3> pair_vector(core::Vector4 a, core::Vector4 b) {
  // With equal weights the difference of the homogeneous parts over w is the difference of the
  // projected points; with unequal ones it would not be, hence the weight test first.
  const double w = a.w;
  if (!(std::abs(w) > kMinWeight) || !(std::abs(b.w - w) <= kWeightMatch)) return std::nullopt;
  return (b.truncate() - a.truncate()) / w;
}

bool same_vector(core::Vector3 d, core::Vector3 e) { return core::magnitude2(d - e) <= kVectorMatch2; }

std::optional<Extrusion> extrusion_along_v(const NurbsSurface& s) {
  const auto& net = s.control_points;
  // Two control points need four knots at degree 1 (2 + 1 + 1), so this and the row test below
  // admit only patches that are linear in v.
  if (s.knot_vecs.second.size() != net[0].size() + 2) return std::nullopt;
  for (const auto& row : net) {
    if (row.size() != 2) return std::nullopt;
  }
  const auto d = pair_vector(net[0][0], net[0][1]);
  if (!d) return std::nullopt;
  for (const auto& row : net) {
    const auto e = pair_vector(row[0], row[1]);
    // Each row is compared with the first row's vector, not with its neighbour's, so small
    // differences cannot add up along the net.
    if (!e || !same_vector(*d, *e)) return std::nullopt;
  }
  Extrusion out{NurbsCurve{s.knot_vecs.first, {}}, *d, {s.knot_vecs.first.front(), s.knot_vecs.first.back()},
                {s.knot_vecs.second.front(), s.knot_vecs.second.back()}, false, true};
  // The v = start side becomes the profile; its points stay homogeneous, so a rational profile
  // such as an arc keeps its weights.
  for (const auto& row : net) out.curve.control_points.push_back(row[0]);
  return out;
}

std::optional<Extrusion> extrusion_along_u(const NurbsSurface& s) {
  const auto& net = s.control_points;
  // The same degree 1 test as along v, with the two rows now being the ends of the sweep.
  if (net.size() != 2 || s.knot_vecs.first.size() != 4) return std::nullopt;
  // The loop below indexes net[1] by net[0]'s length, so a shorter second row has to be refused
  // here.
  if (net[1].size() < net[0].size()) return std::nullopt;
  const auto d = pair_vector(net[0][0], net[1][0]);
  if (!d) return std::nullopt;
  for (std::size_t j = 0; j < net[0].size(); ++j) {
    const auto e = pair_vector(net[0][j], net[1][j]);
    if (!e || !same_vector(*d, *e)) return std::nullopt;
  }
  return Extrusion{NurbsCurve{s.knot_vecs.second, net[0]},
                   *d,
                   {s.knot_vecs.second.front(), s.knot_vecs.second.back()},
                   {s.knot_vecs.first.front(), s.knot_vecs.first.back()},
                   true,
                   false};
}

// A sphere's centre lies on the axis at equal distance from the whole profile. The centre is
// solved from two samples, checked against all five, and the frame found is then carried through
// the surface's transform.
std::optional<RevolvedSphere> revolved_sphere(const RevolutionSurface& surface) {
  const auto profile = curve_to_nurbs(surface.entity.curve);
  if (!profile) return std::nullopt;
  const core::Vector3 axis = surface.entity.revolution.axis;
  const core::Point3 o = surface.entity.revolution.origin;
  const core::Vector3 k = axis * (1.0 / std::sqrt(core::dot(axis, axis)));
  const auto range = bspline_curve_parameter_range(*profile);
  const auto [t0, t1] = range;
  std::array<core::Point3, kProfileFractions.size()> p{};
  for (std::size_t i = 0; i < p.size(); ++i) {
    const double t = kProfileFractions[i] * (t1 - t0) + t0;
    const core::Vector4 h = detail::bspline_sum(*profile, 0, t);
    if (!(std::abs(h.w) > kMinWeight)) return std::nullopt;
    p[i] = core::to_point(h.truncate() / h.w);
  }
  std::optional<core::Point3> center;
  // Looks for the first sample at another height along the axis than p[0]; samples at equal height
  // say nothing about where the centre lies. If none is found, the profile sweeps a flat shape and
  // there is no sphere.
  for (std::size_t i = 1; i < p.size() && !center; ++i) {
    const double den = 2.0 * core::dot(p[i] - p[0], k);
    if (std::abs(den) > kSphereTolerance) {
      // Setting |p[i] - (o + k s)| equal to |p[0] - (o + k s)| leaves an equation linear in s.
      // With o at the origin, k along z, p[0] = (0, 0, 0) and p[i] = (1, 0, 1), s = 2 / 2 = 1, the
      // centre of a unit sphere touching the origin.
      const double s = (core::distance2(p[i], o) - core::distance2(p[0], o)) / den;
      center = o + k * s;
    }
  }
  if (!center) return std::nullopt;
  const core::Point3 z = *center;
  double radius = 0.0;
  for (const auto& q : p) radius += core::distance(z, q);
  radius /= static_cast<double>(p.size());
  core::Vector3 reference{};
  double best = 0.0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const core::Vector3 d = p[i] - z;
    // The part of the sample's offset that is square to the axis; the longest one gives the
    // steadiest reference direction.
    const core::Vector3 perp = d - k * core::dot(d, k);
    const double l2 = core::magnitude2(perp);
    // Later samples win ties (greater or equal in the total order).
    if (i == 0 || !core::total_order_less(l2, best)) {
      best = l2;
      reference = perp;
    }
  }
  // Relative for large spheres, absolute below radius 1: radius 100 allows 1e-5, radius 0.5 allows
  // 1e-7.
  const double tol = std::max(radius, 1.0) * kSphereTolerance;
  // The second test refuses a profile lying on the axis, which would leave the reference without a
  // direction to normalise.
  if (!(radius > tol) || !(std::sqrt(best) > tol)) return std::nullopt;
  // This loop is what rejects other profiles, since two samples at different heights always yield
  // some centre.
  for (const auto& q : p) {
    if (!(std::abs(core::distance(z, q) - radius) <= tol)) return std::nullopt;
  }
  // RevolvedSphere has no field for the orientation flag, so a surface with the flag clear is not
  // reported as one.
  if (!surface.orientation) return std::nullopt;
  const core::Vector3 ref = unit(reference);
  const core::Matrix4& m = surface.transform;
  const core::Vector3 a2 = core::transform_vector(m, k);
  const core::Vector3 r2 = core::transform_vector(m, ref);
  const double lr = core::magnitude(r2);
  const double la = core::magnitude(a2);
  // Both lengths are divided by below, so a transform that flattens either direction ends here.
  if (!(lr > kSphereTolerance) || !(la > kSphereTolerance)) return std::nullopt;
  const double tol2 = std::max(lr, 1.0) * kSphereTolerance;
  const core::Vector3 b2 = core::transform_vector(m, unit(core::cross(k, ref)));
  if (!(std::abs(core::magnitude(b2) - lr) <= tol2) || !(std::abs(core::dot(a2, r2)) <= tol2) ||
      !(std::abs(core::dot(a2, b2)) <= tol2) || !(std::abs(core::dot(b2, r2)) <= tol2)) {
    return std::nullopt;
  }
  // The radius grows with the transform: a sphere of radius 2 under a uniform scale of 3 has lr =
  // 3 and is reported with radius 6.
  return RevolvedSphere{range,         {0.0, 2.0 * std::numbers::pi}, core::transform_point(m, z), lr * radius,
                        a2 * (1.0 / la), r2 * (1.0 / lr)};
}

}  // namespace

std::optional<Plane> plane_through_points(std::span<const core::Point3> points) {
  if (points.empty()) return std::nullopt;
  // The span and distance bounds hold at unit size; points of a smaller
  // extent are judged at their own length L (a span of L, a spanned area
  // of L^2): a flat face 0.0015 x 0.00045 spanned some 7e-7, under the area
  // bound of 1e-6, and read as no plane.
  const double length = loops_judging_length(points_extent(points));
  const double length2 = length * length;
  const double span2 = kSpan2 * length2;
  // A squared cross product grows with the fourth power of length. For a length of 0.001 the
  // bounds become a span of 1e-9 and an area of 1e-12, the same proportions as at unit size.
  const double area2 = kSpan2 * length2 * length2;
  const core::Point3 o = points[0];
  const auto p = std::find_if(points.begin(), points.end(),
                              [&](const core::Point3& x) { return core::distance2(x, o) > span2; });
  if (p == points.end()) return std::nullopt;
  const auto q = std::find_if(points.begin(), points.end(), [&](const core::Point3& x) {
    // The point chosen as p gives a zero product here, so q is always a different point.
    return core::magnitude2(core::cross(*p - o, x - o)) > area2;
  });
  if (q == points.end()) return std::nullopt;
  const core::Vector3 n = unit(core::cross(*p - o, *q - o));
  const double off = kPlaneDistance * length;
  // The normal rests on the three chosen points only, so the whole set is measured against it; a
  // NaN coordinate fails the negated test.
  for (const auto& x : points) {
    if (!(std::abs(core::dot(n, x - o)) <= off)) return std::nullopt;
  }
  // The normal's sign depends merely on the order of the points; callers that need a side pass the
  // result to oriented_plane.
  return Plane{o, *p, *q};
}

namespace {

// The plane of a polynomial patch whose control points lie in one, oriented
// along S_u x S_v.
std::optional<Plane> polynomial_plane(const BsplineSurface<core::Point3>& s) {
  std::vector<core::Point3> points;
  for (const auto& row : s.control_points) points.insert(points.end(), row.begin(), row.end());
  const auto plane = plane_through_points(points);
  if (!plane) return std::nullopt;
  const auto [ur, vr] = bspline_surface_parameter_range(s);
  // Without weights the derivatives are already those of the surface, so no quotient rule is
  // needed.
  return oriented_plane(*plane, ur, vr, [&](double u, double v) {
    return std::pair{bspline_surface_der_mn(s, 1, 0, u, v), bspline_surface_der_mn(s, 0, 1, u, v)};
  });
}

}  // namespace

std::optional<AnalyticSurface> nurbs_surface_to_analytic(const NurbsSurface& s) {
  detail::check_surface_record(s);
  // The plane comes first because a straight line swept along a vector also passes the extrusion
  // tests, and would otherwise be returned as an extrusion.
  if (auto plane = nurbs_plane(s)) return AnalyticSurface{*plane};
  if (auto e = extrusion_along_v(s)) return AnalyticSurface{std::move(*e)};
  if (auto e = extrusion_along_u(s)) return AnalyticSurface{std::move(*e)};
  return std::nullopt;
}

std::optional<AnalyticSurface> surface_to_analytic(const Surface& surface) {
  // The cast reaches the std::variant that Surface builds on. The generic lambda takes the kinds
  // without a case of their own, since a non-template overload wins for an exact match.
  return std::visit(
      Overloaded{
          [](const Plane& p) -> std::optional<AnalyticSurface> { return AnalyticSurface{p}; },
          [](const BsplineSurface<core::Point3>& s) -> std::optional<AnalyticSurface> {
            auto oriented = polynomial_plane(s);
            if (!oriented) return std::nullopt;
            return AnalyticSurface{*oriented};
          },
          [](const NurbsSurface& s) { return nurbs_surface_to_analytic(s); },
          [](const RevolutionSurface& r) -> std::optional<AnalyticSurface> {
            auto sphere = revolved_sphere(r);
            if (!sphere) return std::nullopt;
            return AnalyticSurface{*sphere};
          },
          [](const auto&) -> std::optional<AnalyticSurface> { return std::nullopt; },
      },
      static_cast<const Surface::variant&>(surface));
}

std::optional<Plane> surface_plane(const Surface& surface) {
  return std::visit(
      Overloaded{
          [](const Plane& p) -> std::optional<Plane> { return p; },
          [](const BsplineSurface<core::Point3>& s) { return polynomial_plane(s); },
          [](const NurbsSurface& s) {
            // nurbs_plane leaves this check to its callers, so it is made here as in
            // nurbs_surface_to_analytic.
            detail::check_surface_record(s);
            return nurbs_plane(s);
          },
          [](const auto&) -> std::optional<Plane> { return std::nullopt; },
      },
      static_cast<const Surface::variant&>(surface));
}

}  // namespace lv::geometry
