#include "kernel/geometry/surface_search.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <variant>
#include <vector>

#include "kernel/core/fault.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/core/matrix.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/geometry/basis.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/net_shape.hpp"
#include "kernel/geometry/presearch_cache.hpp"
#include "kernel/geometry/processor.hpp"
#include "kernel/geometry/sphere_torus.hpp"
#include "kernel/geometry/surface_grid.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/geometry/tspline_kind_fwd.hpp"

namespace lv::geometry {

namespace {

using lv::core::kTwoPi;
// Similarity test of the revolution fast path.
constexpr double kSimilarityTolerance = 1e-10;
// The sphere start takes the pole when the point is this near the centre
// (squared distance, a share of the squared radius).
constexpr double kCentreDistance2 = 1e-6;
// The sine of the polar angle below which a sphere's start angles are read
// with atan2 rather than from z.
constexpr double kNearPolarAxis = 1e-3;
// A point this near the polar axis (a share of its distance from the
// centre) is on it.
constexpr double kOnPolarAxis = 1e-12;
// A tube wider than its ring radius by this fraction of R + r crosses the axis.
constexpr double kSpindleTestMargin = 1e-6;

using detail::as_variant;

double clamp_to_unit(double x) { return std::clamp(x, -1.0, 1.0); }

// ---- Evaluators by kind ----

// The partials (i, j), i + j <= 2, of a B-spline net from one basis pass per
// direction, in the order (0, 0), (1, 0), (0, 1), (2, 0), (1, 1), (0, 2).
template <ControlPoint P>
std::array<VectorOf<P>, 6> net_second_ders(const BsplineSurface<P>& s, double u, double v) {
  return bspline_surface_low_partials<2>(s, u, v);
}

SurfaceSecondDerivatives bspline_second_ders(const BsplineSurface<core::Point3>& s, double u, double v) {
  const auto d = net_second_ders(s, u, v);
  return {core::to_point(d[0]), d[1], d[2], d[3], d[4], d[5]};
}

// The quotient rule for orders up to two: S = A / w and, with the weight's
// partials, each Euclidean partial from the homogeneous one of its order.
[[gnu::always_inline]] inline SurfaceSecondDerivatives nurbs_second_ders_from(const std::array<core::Vector4, 6>& h) {
  const auto num = [](core::Vector4 a) { return core::Vector3{a.x, a.y, a.z}; };
  const double w = h[0].w;
  const core::Vector3 p = num(h[0]) / w;
  const core::Vector3 su = (num(h[1]) - p * h[1].w) / w;
  const core::Vector3 sv = (num(h[2]) - p * h[2].w) / w;
  const core::Vector3 suu = (num(h[3]) - su * (2.0 * h[1].w) - p * h[3].w) / w;
  const core::Vector3 suv = (num(h[4]) - su * h[2].w - sv * h[1].w - p * h[4].w) / w;
  const core::Vector3 svv = (num(h[5]) - sv * (2.0 * h[2].w) - p * h[5].w) / w;
  return {core::to_point(p), su, sv, suu, suv, svv};
}

SurfaceSecondDerivatives nurbs_second_ders(const NurbsSurface& s, double u, double v) {
  return nurbs_second_ders_from(net_second_ders(s, u, v));
}

SurfaceSecondDerivatives generic_second_ders(const Surface& s, double u, double v) {
  return {core::to_point(surface_der_mn(s, 0, 0, u, v)), surface_der_mn(s, 1, 0, u, v),
          surface_der_mn(s, 0, 1, u, v),                 surface_der_mn(s, 2, 0, u, v),
          surface_der_mn(s, 1, 1, u, v),                 surface_der_mn(s, 0, 2, u, v)};
}

SurfaceSecondDerivatives revolution_second_ders(const RevolutionSurface& s, double u, double v) {
  // Each profile derivative once for the six partials, not once per partial.
  const SurfaceDerivatives<core::Vector3> d = processor_surface_ders(s, 2, u, v);
  return {core::to_point(d.array[0][0]), d.array[1][0], d.array[0][1], d.array[2][0], d.array[1][1], d.array[0][2]};
}

// A processor surface's point and partials from the entity's six partials
// evaluated together, so that the angles' sines and cosines are taken once,
// not once per partial.
template <class E, class EntityDers>
SurfaceSecondDerivatives processor_second_ders_together(const Processor<E>& s, double u, double v,
                                                        const EntityDers& ders) {
  const auto [a, b] = entity_parameters(s.orientation, u, v);
  const EntitySecondDerivatives e = ders(s.entity, a, b);
  // Exchanged parameters exchange the orders: (1, 0) <-> (0, 1), (2, 0) <-> (0, 2).
  const auto d = [&](std::size_t k) {
    static constexpr std::size_t kExchanged[6] = {0, 2, 1, 5, 4, 3};
    return core::transform_vector(s.transform, e[s.orientation ? k : kExchanged[k]]);
  };
  return {core::transform_point(s.transform, core::to_point(e[0])), d(1), d(2), d(3), d(4), d(5)};
}

SurfaceSecondDerivatives sphere_second_ders(const SphericalSurface& s, double u, double v) {
  return processor_second_ders_together(s, u, v, sphere_entity_second_ders);
}
SurfaceSecondDerivatives torus_second_ders(const ToroidalSurface& s, double u, double v) {
  return processor_second_ders_together(s, u, v, torus_entity_second_ders);
}

template <class Eval>
std::optional<SurfaceParameter> newton_result(const Eval& eval, core::Point3 p, SurfaceParameter start,
                                              std::size_t trials) {
  const auto r = foot_point_newton(eval, p, start, trials);
  if (!r) return std::nullopt;
  return SurfaceParameter{r->u, r->v};
}

}  // namespace

// ---- Evaluators ----

SurfaceSecondDerivatives surface_second_ders(const Surface& surface, double u, double v) {
  if (const auto* b = std::get_if<BsplineSurface<core::Point3>>(&as_variant(surface))) {
    return bspline_second_ders(*b, u, v);
  }
  if (const auto* n = std::get_if<NurbsSurface>(&as_variant(surface))) return nurbs_second_ders(*n, u, v);
  if (const auto* r = std::get_if<RevolutionSurface>(&as_variant(surface))) return revolution_second_ders(*r, u, v);
  if (const auto* s = std::get_if<SphericalSurface>(&as_variant(surface))) return sphere_second_ders(*s, u, v);
  if (const auto* t = std::get_if<ToroidalSurface>(&as_variant(surface))) return torus_second_ders(*t, u, v);
  return generic_second_ders(surface, u, v);
}

SurfaceSecondDerivatives nurbs_surface_second_ders(const NurbsSurface& surface, double u, double v) {
  return nurbs_second_ders(surface, u, v);
}

NetFirstAndSecondDerivatives nurbs_surface_first_and_second_ders(const NurbsSurface& surface, double u, double v) {
  // The first three homogeneous slots of the second order are those of the
  // first order, bit for bit, and the rational first partials are formed
  // from them as nurbs_surface_first_ders forms them.
  const auto h = net_second_ders(surface, u, v);
  return {rational_first_ders(h[0], h[1], h[2]), nurbs_second_ders_from(h)};
}

SurfaceFirstDerivatives surface_first_ders(const Surface& surface, double u, double v) {
  if (const auto* n = std::get_if<NurbsSurface>(&as_variant(surface))) {
    const RationalFirstDerivatives d = nurbs_surface_first_ders(*n, u, v);
    return {d.point, d.uder, d.vder};
  }
  // A T-spline's point has an evaluation of its own.
  if (std::holds_alternative<Box<TsplineSurface>>(as_variant(surface))) {
    return {surface_subs(surface, u, v), surface_uder(surface, u, v), surface_vder(surface, u, v)};
  }
  // The other kinds' shared evaluation: the same values as the point and the
  // two partials taken apart.
  const SurfaceDerivatives<core::Vector3> d = surface_ders(surface, 1, u, v);
  return {core::to_point(d.array[0][0]), d.array[1][0], d.array[0][1]};
}

std::pair<SurfaceParameter, SurfaceParameter> surface_range_tuple(const Surface& surface) {
  const auto [u, v] = surface_parameter_range_in_geometry(surface);
  return {{bound_value(u.first), bound_value(u.second)}, {bound_value(v.first), bound_value(v.second)}};
}

std::expected<FootPoint, FootPointFailure> surface_foot_point_newton(const Surface& surface, core::Point3 p,
                                                                    SurfaceParameter start, std::size_t trials) {
  if (const auto* b = std::get_if<BsplineSurface<core::Point3>>(&as_variant(surface))) {
    return foot_point_newton([b](double u, double v) { return bspline_second_ders(*b, u, v); }, p, start, trials);
  }
  if (const auto* n = std::get_if<NurbsSurface>(&as_variant(surface))) {
    return foot_point_newton([n](double u, double v) { return nurbs_second_ders(*n, u, v); }, p, start, trials);
  }
  return foot_point_newton([&surface](double u, double v) { return surface_second_ders(surface, u, v); }, p, start,
                           trials);
}

std::expected<FootPoint, FootPointFailure> nurbs_surface_foot_point_newton(const NurbsSurface& surface,
                                                                          core::Point3 p, SurfaceParameter start,
                                                                          std::size_t trials) {
  return foot_point_newton([&surface](double u, double v) { return nurbs_second_ders(surface, u, v); }, p, start,
                           trials);
}

std::expected<FootPoint, FootPointFailure> revolution_surface_foot_point_newton(const RevolutionSurface& surface,
                                                                               core::Point3 p,
                                                                               SurfaceParameter start,
                                                                               std::size_t trials) {
  return foot_point_newton([&surface](double u, double v) { return revolution_second_ders(surface, u, v); }, p,
                           start, trials);
}

// ---- Planes and entity frames ----

namespace {

// Written once and inlined into each entry point: the plane's own entry
// stays one pass, as it was before the frame could be taken apart.
[[gnu::always_inline]] inline PlaneFrame frame_of(const Plane& plane) {
  const core::Vector3 a = plane.p - plane.o;
  const core::Vector3 b = plane.q - plane.o;
  const core::Vector3 ab = core::cross(a, b);
  const core::Vector3 n = ab / core::magnitude(ab);
  // The inverse of the frame [a b n] by cofactors: row i of the adjugate is
  // the cross product of the other two columns.
  const core::Vector3 bn = core::cross(b, n);
  const double det = core::dot(a, bn);
  return {plane.o, bn, core::cross(n, a), ab, det, det != 0.0 && std::isfinite(det)};
}

[[gnu::always_inline]] inline std::optional<PlaneCoordinates> coordinates_in(const PlaneFrame& frame, core::Point3 p) {
  if (!frame.invertible) return std::nullopt;
  const core::Vector3 d = p - frame.origin;
  const PlaneCoordinates c{core::dot(d, frame.row_u) / frame.det, core::dot(d, frame.row_v) / frame.det,
                           core::dot(d, frame.row_w) / frame.det};
  if (!std::isfinite(c.u) || !std::isfinite(c.v) || !std::isfinite(c.w)) return std::nullopt;
  return c;
}

}  // namespace

PlaneFrame plane_frame(const Plane& plane) { return frame_of(plane); }

std::optional<PlaneCoordinates> plane_coordinates(const PlaneFrame& frame, core::Point3 p) {
  return coordinates_in(frame, p);
}

std::optional<PlaneCoordinates> plane_coordinates(const Plane& plane, core::Point3 p) {
  return coordinates_in(frame_of(plane), p);
}

std::optional<SurfaceParameter> plane_search_nearest_parameter(const Plane& plane, core::Point3 p) {
  const auto c = plane_coordinates(plane, p);
  if (!c) return std::nullopt;
  return SurfaceParameter{c->u, c->v};
}

core::Point3 entity_frame_point(const core::Matrix4& m, core::Point3 p) {
  const auto& inv = remembered_inverse(m);
  if (!inv) throw core::KernelFault();
  return core::transform_point(*inv, p);
}

// ---- Presearches ----

SurfaceParameter bspline_surface_presearch(const BsplineSurface<core::Point3>& surface, core::Point3 p) {
  const auto [ur, vr] = bspline_surface_parameter_range(surface);
  const auto& [ku, kv] = surface.knot_vecs;
  if (ku.front() != ku.back() && kv.front() != kv.back()) {
    // The v basis rows once, on the stack; each grid row evaluates its u
    // basis once. The sums are the point-by-point ones, in the same order.
    const auto [pu, pv] = bspline_surface_degrees(surface);
    const auto sample = [](SurfaceParameter r, std::size_t i) {
      const double f = static_cast<double>(i) / static_cast<double>(kSurfacePresearchDivisions);
      return f * r.second + (1.0 - f) * r.first;
    };
    std::array<BasisValues, kSurfacePresearchDivisions + 1> v_rows;
    for (std::size_t j = 0; j <= kSurfacePresearchDivisions; ++j) {
      v_rows[j] = bspline_basis_functions_or_panic(kv, pv, 0, sample(vr, j));
    }
    double best = std::numeric_limits<double>::infinity();
    SurfaceParameter best_uv{0.0, 0.0};
    for (std::size_t i = 0; i <= kSurfacePresearchDivisions; ++i) {
      const double u = sample(ur, i);
      const BasisValues bu = bspline_basis_functions_or_panic(ku, pu, 0, u);
      for (std::size_t j = 0; j <= kSurfacePresearchDivisions; ++j) {
        const double d = core::distance2(core::to_point(detail::surface_window_sum(surface, bu, v_rows[j])), p);
        if (d < best) {
          best = d;
          best_uv = {u, sample(vr, j)};
        }
      }
    }
    return best_uv;
  }
  return grid_presearch(
      [&surface](double u, double v) { return core::to_point(bspline_surface_der_mn(surface, 0, 0, u, v)); }, p, ur,
      vr, kSurfacePresearchDivisions);
}

SurfaceParameter tspline_surface_presearch(const TsplineSurface& surface, core::Point3 p) {
  return grid_presearch([&surface](double u, double v) { return tspline_kind::subs(surface, u, v); }, p, {0.0, 1.0},
                        {0.0, 1.0}, kTsplinePresearchDivisions);
}

// ---- Sphere and torus starts ----

namespace {
// Whether a point of the sphere's frame is near enough to its centre to have
// no direction from it, by its share of the radius: at a fixed distance
// every point of a ball 1.3e-4 across was that near, started at the pole
// and found no foot beside it but the pole (an arc on the ball measured
// 7.7e-7 off it), where the same ball a thousand times as large answered.
bool near_sphere_centre(const Sphere& sphere, core::Point3 local) {
  return !(core::distance2(local, sphere.center) > kCentreDistance2 * sphere.radius * sphere.radius);
}
}  // namespace

SurfaceParameter sphere_nearest_start(const Sphere& sphere, core::Point3 local, const SurfaceHint& hint) {
  const core::Vector3 d = local - sphere.center;
  const double d2 = core::magnitude2(d);
  if (near_sphere_centre(sphere, local)) return {0.0, 0.0};
  const double len = std::sqrt(d2);
  const double z = d.z / len;
  const double s = std::sqrt(1.0 - z * z);
  if (s < kNearPolarAxis) {
    // Beside the polar axis 1 - z^2 keeps only the digits of z beyond its
    // leading ones, and the pole itself is no start: the Newton step finds
    // no azimuth derivative there and takes the pole for the foot of every
    // point beside it (a point 2.3e-7 beside a ball's pole came out that
    // far off the ball). Both angles are read from the point's coordinates;
    // on the axis (to the rounding of a placed sphere's transform) the azimuth
    // is free, the hint's where there is one.
    const double across = std::hypot(d.x, d.y);
    if (!(across > kOnPolarAxis * len)) return {d.z > 0.0 ? 0.0 : std::numbers::pi, hint ? hint->second : 0.0};
    const double theta = std::atan2(across, d.z);
    double phi = std::atan2(d.y, d.x);
    if (!(d.y > 0.0)) phi = kTwoPi - std::abs(phi);
    if (hint) phi = angle_towards_hint(phi, hint->second);
    return {theta, phi};
  }
  const double theta = std::acos(clamp_to_unit(z));
  double phi = std::acos(clamp_to_unit((d.x / len) / s));
  // Deliberately "> 0": a point with y = 0 on the +x side starts at 2 pi.
  if (!(d.y / len > 0.0)) phi = kTwoPi - phi;
  if (hint) phi = angle_towards_hint(phi, hint->second);
  return {theta, phi};
}

bool torus_is_spindle(const Torus& torus) noexcept {
  const double big = torus.large_radius;
  const double small = torus.small_radius;
  return small - big > (big + small) * kSpindleTestMargin;
}

std::optional<SurfaceParameter> torus_nearest_start(const Torus& torus, core::Point3 local, const SurfaceHint& hint) {
  const double big = torus.large_radius;
  if (torus_is_spindle(torus)) {
    const auto [phi, psi, distance] = torus_search_parameter(torus, local, hint);
    static_cast<void>(distance);
    return SurfaceParameter{phi, psi};
  }
  const double dx = local.x - torus.center.x;
  const double dy = local.y - torus.center.y;
  if (std::abs(dx) <= kSearchTolerance && std::abs(dy) <= kSearchTolerance) return std::nullopt;
  const double len = std::sqrt(dx * dx + dy * dy);
  const double rx = dx / len;
  const double ry = dy / len;
  const core::Vector3 w{dx - big * rx, dy - big * ry, local.z - torus.center.z};
  if (std::abs(w.x) <= kSearchTolerance && std::abs(w.y) <= kSearchTolerance && std::abs(w.z) <= kSearchTolerance) {
    return std::nullopt;
  }
  const core::Vector3 wn = w / core::magnitude(w);
  double phi = std::acos(clamp_to_unit(rx));
  if (ry < 0.0) phi = kTwoPi - phi;
  double psi = std::asin(clamp_to_unit(wn.z));
  if (big * (rx * wn.x + ry * wn.y) >= 0.0) {
    if (psi < 0.0) psi += kTwoPi;
  } else {
    psi = std::numbers::pi - psi;
  }
  if (hint) {
    phi = angle_towards_hint(phi, hint->first);
    psi = angle_towards_hint(psi, hint->second);
  }
  return SurfaceParameter{phi, psi};
}

// ---- Surfaces of revolution ----

bool on_axis_line(core::Point3 x, core::Point3 e, core::Vector3 a) noexcept {
  const core::Vector3 c = core::cross(x - e, a);
  return std::abs(c.x) <= kSearchTolerance && std::abs(c.y) <= kSearchTolerance &&
         std::abs(c.z) <= kSearchTolerance;
}

AxisCoordinates axis_coordinates(const Revolution& r, core::Point3 x) noexcept {
  const double h = core::dot(x - r.origin, r.axis);
  return {h, (x - r.origin) - r.axis * h};
}

namespace {

// The half-plane presearch's samples of a profile over a range: each
// sample's parameter, its height along the axis and its distance from it.
constexpr std::size_t kHalfPlaneSamples = kSurfacePresearchDivisions + 1;

struct HalfPlaneSamples {
  std::array<double, kHalfPlaneSamples> s;
  std::array<double, kHalfPlaneSamples> height;
  std::array<double, kHalfPlaneSamples> radius;
};

void take_half_plane_samples(const RevolvedCurve& entity, SurfaceParameter range, HalfPlaneSamples& out) {
  const auto [t0, t1] = range;
  for (std::size_t i = 0; i <= kSurfacePresearchDivisions; ++i) {
    const double f = static_cast<double>(i) / static_cast<double>(kSurfacePresearchDivisions);
    const double si = f * t1 + (1.0 - f) * t0;
    const AxisCoordinates x = axis_coordinates(entity.revolution, curve_subs(entity.curve, si));
    out.s[i] = si;
    out.height[i] = x.height;
    out.radius[i] = core::magnitude(x.radial);
  }
}

// The samples and the ends of the spline or rational profiles this thread
// searched on last, by the bits of their knots, control points, axis and
// range: the searches on one surface of revolution (a face's boundary
// points, its box, its wire check) evaluate its profile's ends at every
// search and, without a start, sample its profile at the same parameters,
// each afresh; a face's neighbour on another surface of revolution asks in
// turn. A profile of the same bits has the same samples and ends, so the
// kept ones are those taken afresh. The key lives in the record, so that a
// search allocates nothing; a profile of more words is sampled afresh.
constexpr std::size_t kProfileKeyWords = 512;
// The profiles kept: a few faces of revolution meet along their edges.
constexpr std::size_t kRecentProfiles = 4;

struct ProfileKey {
  std::size_t size = 0;
  std::array<std::uint64_t, kProfileKeyWords> words;

  bool operator==(const ProfileKey& o) const noexcept {
    return size == o.size && (size == 0 || std::memcmp(words.data(), o.words.data(), size * sizeof(std::uint64_t)) == 0);
  }
};

struct RecentProfile {
  ProfileKey key;
  // presearch_generation() when the record was made.
  std::uint64_t generation = 0;
  bool sampled = false;
  HalfPlaneSamples samples;
  bool ends_taken = false;
  core::Point3 front;
  core::Point3 back;
};

struct RecentProfiles {
  std::array<RecentProfile, kRecentProfiles> kept;
  // The record the next profile not kept takes (the oldest made).
  std::size_t next = 0;
  // The record found last, asked first (a face's searches follow one
  // another on its surface).
  std::size_t last = 0;
  // The key of the profile asked for, made in place.
  ProfileKey asked;
};

thread_local RecentProfiles recent_profiles;

// The words of a spline or rational profile into the key from `at`; false
// where they do not fit.
template <class P>
bool put_profile_words(const BsplineCurve<P>& c, ProfileKey& key) {
  static_assert(sizeof(P) % sizeof(std::uint64_t) == 0, "a control point is whole words");
  const std::size_t point_words = sizeof(P) / sizeof(std::uint64_t);
  const std::size_t knots = c.knot_vec.knots.size();
  const std::size_t points = c.control_points.size();
  if (knots + point_words * points + 2 + key.size > kProfileKeyWords) return false;
  std::uint64_t* out = key.words.data() + key.size;
  *out++ = knots;
  *out++ = points;
  if (knots != 0) std::memcpy(out, c.knot_vec.knots.data(), knots * sizeof(double));
  out += knots;
  if (points != 0) std::memcpy(out, c.control_points.data(), points * sizeof(P));
  key.size += 2 + knots + point_words * points;
  return true;
}

// The key of a spline or rational profile with its axis and range; false
// for the other profile kinds and for one too long, which are sampled
// afresh.
bool profile_key(const RevolvedCurve& entity, SurfaceParameter range, ProfileKey& key) {
  constexpr std::size_t kTailWords = 8;
  key.size = 0;
  const Curve::variant& profile = entity.curve;
  key.words[key.size++] = profile.index();
  bool put = false;
  if (const auto* b = std::get_if<BsplineCurve<core::Point3>>(&profile)) {
    put = put_profile_words(*b, key);
  } else if (const auto* n = std::get_if<NurbsCurve>(&profile)) {
    put = put_profile_words(*n, key);
  }
  if (!put || key.size + kTailWords > kProfileKeyWords) return false;
  const Revolution& r = entity.revolution;
  for (const double x : {r.origin.x, r.origin.y, r.origin.z, r.axis.x, r.axis.y, r.axis.z, range.first, range.second}) {
    key.words[key.size++] = std::bit_cast<std::uint64_t>(x);
  }
  return true;
}

// The kept record of the profile over the range, made empty where none is
// kept; none for a profile with no key.
RecentProfile* recent_profile(const RevolvedCurve& entity, SurfaceParameter range) {
  RecentProfiles& recent = recent_profiles;
  if (!profile_key(entity, range, recent.asked)) return nullptr;
  const std::uint64_t generation = presearch_generation();
  for (std::size_t i = 0; i < kRecentProfiles; ++i) {
    const std::size_t at = (recent.last + i) % kRecentProfiles;
    RecentProfile& r = recent.kept[at];
    if (r.generation == generation && r.key == recent.asked) {
      recent.last = at;
      return &r;
    }
  }
  recent.last = recent.next;
  RecentProfile& r = recent.kept[recent.next];
  recent.next = (recent.next + 1) % kRecentProfiles;
  r.key.size = recent.asked.size;
  std::memcpy(r.key.words.data(), recent.asked.words.data(), recent.asked.size * sizeof(std::uint64_t));
  r.generation = generation;
  r.sampled = false;
  r.ends_taken = false;
  return &r;
}

const HalfPlaneSamples& half_plane_samples(const RevolvedCurve& entity, SurfaceParameter range,
                                           HalfPlaneSamples& scratch) {
  RecentProfile* const r = recent_profile(entity, range);
  if (r == nullptr) {
    take_half_plane_samples(entity, range, scratch);
    return scratch;
  }
  if (!r->sampled) {
    take_half_plane_samples(entity, range, r->samples);
    r->sampled = true;
  }
  return r->samples;
}

}  // namespace

double half_plane_presearch(const RevolvedCurve& entity, double height, double radius, SurfaceParameter range) {
  const auto [t0, t1] = range;
  HalfPlaneSamples scratch;
  const HalfPlaneSamples& samples = half_plane_samples(entity, range, scratch);
  double best = std::numeric_limits<double>::infinity();
  double s = t0;
  for (std::size_t i = 0; i <= kSurfacePresearchDivisions; ++i) {
    const double dr = radius - samples.radius[i];
    const double dh = height - samples.height[i];
    const double d = dr * dr + dh * dh;
    if (d < best) {
      best = d;
      s = samples.s[i];
    }
  }
  return s;
}

std::pair<core::Point3, core::Point3> revolved_profile_ends(const RevolvedCurve& entity) {
  RecentProfile* const r = recent_profile(entity, curve_range_tuple(entity.curve));
  if (r == nullptr) return {curve_front(entity.curve), curve_back(entity.curve)};
  if (!r->ends_taken) {
    r->front = curve_front(entity.curve);
    r->back = curve_back(entity.curve);
    r->ends_taken = true;
  }
  return {r->front, r->back};
}

std::optional<double> half_plane_end_start(const RevolvedCurve& entity, double height, double radius) {
  const auto [t0, t1] = curve_range_tuple(entity.curve);
  // The squared distance as the presearch measures it at its first and last
  // samples, which are the range's ends to the bit.
  const auto distance2 = [&](double s) {
    const AxisCoordinates x = axis_coordinates(entity.revolution, curve_subs(entity.curve, s));
    const double dr = radius - core::magnitude(x.radial);
    const double dh = height - x.height;
    return dr * dr + dh * dh;
  };
  const double d0 = distance2(t0);
  const double d1 = distance2(t1);
  constexpr double kOnEndCircle2 = kSearchTolerance * kSearchTolerance;
  if (d0 <= d1 && d0 <= kOnEndCircle2) return t0;
  if (d1 <= kOnEndCircle2) return t1;
  return std::nullopt;
}

std::optional<double> generatrix_foot(const RevolvedCurve& entity, double height, double radius) {
  const auto* line = std::get_if<Line>(&as_variant(entity.curve));
  if (line == nullptr) return std::nullopt;
  const AxisCoordinates x0 = axis_coordinates(entity.revolution, line->p0);
  const AxisCoordinates x1 = axis_coordinates(entity.revolution, line->p1);
  const double r0 = core::magnitude(x0.radial);
  const double r1 = core::magnitude(x1.radial);
  // The radial vectors of the two ends point the same way (or one end lies
  // on the axis): the segment lies in one half-plane and its radius is
  // linear in the parameter. The cross product over the larger radius bounds
  // how far the radius strays from linear (an apex a rounding residue off
  // the axis passes); deliberately tight, since a segment skew to the axis
  // sweeps a hyperboloid, whose half-plane profile is curved.
  constexpr double kSameHalfPlane = 1.0e-12;
  const double scale = kSameHalfPlane * std::max(r0, r1) * std::max(r0, r1);
  if (!(core::magnitude(core::cross(x0.radial, x1.radial)) <= scale) ||
      core::dot(x0.radial, x1.radial) < -scale) {
    return std::nullopt;
  }
  const double dr = r1 - r0;
  const double dh = x1.height - x0.height;
  const double length2 = dr * dr + dh * dh;
  if (!(length2 > 0.0) || !std::isfinite(length2)) return std::nullopt;
  const double s = ((radius - r0) * dr + (height - x0.height) * dh) / length2;
  if (!std::isfinite(s) || r0 + s * dr < 0.0) return std::nullopt;
  return s;
}

double revolution_angle(core::Vector3 axis, core::Vector3 from, core::Vector3 to) {
  const core::Vector3 a = from / core::magnitude(from);
  const core::Vector3 b = to / core::magnitude(to);
  // From both the sine and the cosine: an arc cosine alone loses half the
  // digits near 0 and pi (a cosine one unit below 1 reads as 1.5e-8), and a
  // point on the seam would come back that far off it.
  const core::Vector3 c = core::cross(a, b);
  const double theta = std::atan2(core::magnitude(c), core::dot(a, b));
  return core::dot(axis, c) < 0.0 ? kTwoPi - theta : theta;
}

namespace {

// Whether the profile parameter s is a foot point of (height, radius) in the
// half-plane: the slope of the distance along the profile, (q - p) . q', is
// within the search tolerance of |q'| (|q'| + distance) (a settled Newton
// step meets that by far), or s is a range end the distance falls towards.
bool half_plane_foot(const RevolvedCurve& entity, double s, double height, double radius) {
  const CurveLowDers d = curve_low_ders(entity.curve, 1, s);
  const core::Point3 q = d.point;
  const core::Vector3 q1 = d.d1;
  const AxisCoordinates x = axis_coordinates(entity.revolution, q);
  const double r = core::magnitude(x.radial);
  const double h1 = core::dot(q1, entity.revolution.axis);
  const double r1 = r > 0.0 ? core::dot(x.radial, q1 - entity.revolution.axis * h1) / r : 0.0;
  const double slope = (r - radius) * r1 + (x.height - height) * h1;
  const double speed = core::magnitude(q1);
  const double distance = std::hypot(r - radius, x.height - height);
  if (std::abs(slope) <= kSearchTolerance * speed * (speed + distance)) return true;
  const auto [t0, t1] = curve_range_tuple(entity.curve);
  return (std::abs(s - t0) <= kSearchTolerance && slope > 0.0) || (std::abs(s - t1) <= kSearchTolerance && slope < 0.0);
}

}  // namespace

std::optional<SurfaceParameter> revolved_curve_search_nearest_parameter(const RevolvedCurve& entity, core::Point3 p,
                                                                      const SurfaceHint& hint, std::size_t trials) {
  const Curve& curve = entity.curve;
  const core::Point3 o = entity.revolution.origin;
  const core::Vector3 a = entity.revolution.axis;
  const double front_angle = hint ? hint->second : 0.0;

  // Poles: an end of the profile on the axis answers points on the axis on
  // the outer side of that end.
  const auto opening = revolved_curve_search_start(entity, p, hint, [&](core::Point3 end, double t) {
    const core::Vector3 n = revolved_curve_normal(entity, t, 0.0);
    return on_axis_line(p, end, a) && core::dot(n, p - end) >= 0.0;
  });
  if (const auto* pole = std::get_if<SurfaceParameter>(&opening)) return *pole;
  const auto& start = std::get<RevolvedSearchStart>(opening);
  const double hp = start.point.height;
  const core::Vector3 rho_p = start.point.radial;
  const double rp = start.radius;

  // Newton's method on half the squared distance in the half-plane.
  const auto newton_step = [&](double s) -> std::optional<double> {
    const auto [q, q1, q2] = curve_low_ders(curve, 2, s);
    const double h = core::dot(q - o, a);
    const core::Vector3 rho = (q - o) - a * h;
    const double r = core::magnitude(rho);
    const double h1 = core::dot(q1, a);
    const core::Vector3 rho1 = q1 - a * h1;
    const double rr1 = core::dot(rho, rho1);
    const double r1 = rr1 / r;
    const double h2 = core::dot(q2, a);
    const core::Vector3 rho2 = q2 - a * h2;
    const double r2 = (core::magnitude2(rho1) + core::dot(rho, rho2)) / r - (rr1 * rr1) / (r * r * r);
    const double d = r1 * r1 + h1 * h1 + (r - rp) * r2 + (h - hp) * h2;
    if (d == 0.0) return std::nullopt;
    return (-1.0 / d) * ((r - rp) * r1 + (h - hp) * h1) + s;
  };
  // Next to the axis the radius has a kink (a cone's apex a rounding residue
  // off the axis): its second derivative there is of the order of 1 / r and
  // the Newton step shrinks to nothing wherever the distance still falls. A
  // step that settled so is no foot point; from a hint (the apex of a
  // neighbouring boundary point) the search starts again from the presearch.
  const double t0 = start.range.first;
  const double t1 = start.range.second;
  const auto settle = [&](double from) {
    auto s = settle_profile_parameter(from, trials, newton_step);
    if (s && !half_plane_foot(entity, *s, hp, rp)) s.reset();
    return s;
  };
  // On a generatrix the foot is in closed form: the Newton steps would only
  // come back to it, from the hint or from the presearch.
  double from = start.s;
  std::optional<double> found = generatrix_foot(entity, hp, rp);
  if (!found) found = settle(from);
  if (!found && hint) {
    from = half_plane_presearch(entity, hp, rp, {t0, t1});
    found = settle(from);
  }
  // A presearch that picks the end on the axis for a point near it (within
  // a sample of a cone's apex) starts at the kink itself, where the step is
  // nothing whatever the distance: the search starts again one sample in.
  if (!found && (from == t0 || from == t1)) {
    const double step = (t1 - t0) / static_cast<double>(kSurfacePresearchDivisions);
    found = settle(from == t1 ? t1 - step : t0 + step);
  }
  if (!found) return std::nullopt;

  if (on_axis_line(p, o, a)) return SurfaceParameter{*found, front_angle};
  const AxisCoordinates x = axis_coordinates(entity.revolution, curve_subs(curve, *found));
  return SurfaceParameter{*found, revolution_angle(a, x.radial, rho_p)};
}

bool transform_is_similarity(const core::Matrix4& m) noexcept {
  const core::Vector3 c0{m.x.x, m.x.y, m.x.z};
  const core::Vector3 c1{m.y.x, m.y.y, m.y.z};
  const core::Vector3 c2{m.z.x, m.z.y, m.z.z};
  const double b = core::magnitude2(c0);
  const auto small = [](double x) { return std::abs(x) <= kSimilarityTolerance; };
  return b > kSimilarityTolerance && small(core::magnitude2(c1) - b) && small(core::magnitude2(c2) - b) &&
         small(core::dot(c0, c1)) && small(core::dot(c0, c2)) && small(core::dot(c1, c2)) && small(m.x.w) &&
         small(m.y.w) && small(m.z.w) && small(m.w.w - 1.0);
}

namespace {

// The revolution fast-path switch as last read: -1 until it is read.
std::atomic<int> revolution_fast_path_switch_state{-1};

}  // namespace

bool revolution_fast_path_switch_set() noexcept {
  int state = revolution_fast_path_switch_state.load(std::memory_order_relaxed);
  if (state < 0) {
    // Threads that get here together read the same environment and store
    // the same answer.
    state = core::env_switch(kRevolutionFastPathSwitch) ? 1 : 0;
    revolution_fast_path_switch_state.store(state, std::memory_order_relaxed);
  }
  return state == 1;
}

void reread_revolution_fast_path_switch() noexcept {
  revolution_fast_path_switch_state.store(-1, std::memory_order_relaxed);
}

std::optional<SurfaceParameter> revolution_search_nearest_parameter(const RevolutionSurface& surface, core::Point3 p,
                                                                  const SurfaceHint& hint, std::size_t trials) {
  const bool fast = !revolution_fast_path_switch_set() && transform_is_similarity(surface.transform);
  // Read before the searches below ask for another transform's.
  const auto& inv = remembered_inverse(surface.transform);
  if (!inv) {
    if (fast) return std::nullopt;
    throw core::KernelFault();
  }
  const core::Point3 q = core::transform_point(*inv, p);
  const auto r =
      revolved_curve_search_nearest_parameter(surface.entity, q, entity_hint(surface.orientation, hint), trials);
  if (!r) return std::nullopt;
  const SurfaceParameter start = entity_parameters(surface.orientation, r->first, r->second);
  if (fast) return start;
  const auto found = revolution_surface_foot_point_newton(surface, p, start, trials);
  if (!found) return std::nullopt;
  return SurfaceParameter{found->u, found->v};
}

SurfaceParameter revolution_surface_presearch(const RevolutionSurface& surface, core::Point3 p,
                                              SurfaceParameter u_range, SurfaceParameter v_range) {
  constexpr std::size_t kSamples = kRevolutionPresearchDivisions + 1;
  const bool ori = surface.orientation;
  const SurfaceParameter s_range = ori ? u_range : v_range;
  const SurfaceParameter angle_range = ori ? v_range : u_range;
  const core::Point3 o = surface.entity.revolution.origin;
  const core::Vector3 k = surface.entity.revolution.axis;
  const auto sample = [](SurfaceParameter r, std::size_t i) {
    const double f = static_cast<double>(i) / static_cast<double>(kRevolutionPresearchDivisions);
    return (1.0 - f) * r.first + f * r.second;
  };
  std::array<core::Vector3, kSamples> offsets;
  std::array<core::Matrix3, kSamples> rotations;
  for (std::size_t i = 0; i < kSamples; ++i) {
    offsets[i] = curve_subs(surface.entity.curve, sample(s_range, i)) - o;
    rotations[i] = core::rotation(k, sample(angle_range, i));
  }
  double best = std::numeric_limits<double>::infinity();
  SurfaceParameter best_uv{0.0, 0.0};
  for (std::size_t i = 0; i < kSamples; ++i) {
    for (std::size_t j = 0; j < kSamples; ++j) {
      // The surface's first parameter runs in the outer loop.
      const std::size_t is = ori ? i : j;
      const std::size_t ia = ori ? j : i;
      const core::Point3 x = core::transform_point(surface.transform, o + rotations[ia] * offsets[is]);
      const double d = core::distance2(x, p);
      if (d < best) {
        best = d;
        best_uv = {sample(u_range, i), sample(v_range, j)};
      }
    }
  }
  return best_uv;
}

// ---- The kernel search ----

namespace {

std::optional<SurfaceParameter> revolution_nearest(const RevolutionSurface& surface, core::Point3 p,
                                                   const SurfaceHint& hint, std::size_t trials) {
  if (auto r = revolution_search_nearest_parameter(surface, p, hint, trials)) return r;
  SurfaceParameter start;
  if (hint) {
    start = *hint;
  } else {
    // surface_range_tuple of the surface, read without copying it into a
    // Surface: the curve's range and (0, 2 pi), exchanged when the
    // orientation flag is clear.
    const SurfaceParameter curve_range = curve_range_tuple(surface.entity.curve);
    const SurfaceParameter angle_range{0.0, kTwoPi};
    start = surface.orientation ? revolution_surface_presearch(surface, p, curve_range, angle_range)
                                : revolution_surface_presearch(surface, p, angle_range, curve_range);
  }
  const auto eval = [&surface](double u, double v) { return revolution_second_ders(surface, u, v); };
  if (auto r = newton_result(eval, p, start, trials)) return r;
  if (core::near(eval(start.first, start.second).point, p)) return start;
  return std::nullopt;
}

template <class E, class Eval>
std::optional<SurfaceParameter> processor_newton(const Processor<E>& surface, core::Point3 p,
                                                 SurfaceParameter entity_start, std::size_t trials, const Eval& eval) {
  const SurfaceParameter start = entity_parameters(surface.orientation, entity_start.first, entity_start.second);
  return newton_result([&](double u, double v) { return eval(surface, u, v); }, p, start, trials);
}

// A net's parameters within this share of a span's width of a crease knot
// start the search again from there, inside the span across the knot.
constexpr double kAcrossCreaseShare = 1e-3;

// The crease of a net's knot vector (an interior knot of multiplicity at
// least the degree, where the net may be only continuous) that c lies within
// the search tolerance of, with the knots before and after it (the ends of
// the two spans it joins) and the index of its first copy in the vector;
// none where c lies near no such knot.
struct Crease {
  double before;
  double knot;
  double after;
  std::size_t first;
  std::size_t multiplicity;
};
std::optional<Crease> crease_near(const KnotVec& k, std::size_t points, double c) {
  if (k.size() < points + 2 || points == 0) return std::nullopt;
  const std::size_t degree = k.size() - points - 1;
  if (degree == 0) return std::nullopt;
  const double lo = k[degree];
  const double hi = k[points];
  const auto first = std::lower_bound(k.begin(), k.end(), c - kSearchTolerance);
  for (auto it = first; it != k.end() && *it <= c + kSearchTolerance; ++it) {
    const double knot = *it;
    if (!(knot > lo && knot < hi)) continue;
    const auto [from, to] = std::equal_range(k.begin(), k.end(), knot);
    if (static_cast<std::size_t>(to - from) < degree) continue;
    return Crease{*(from - 1), knot, *to, static_cast<std::size_t>(from - k.begin()),
                  static_cast<std::size_t>(to - from)};
  }
  return std::nullopt;
}

// Below this sine the net's legs into and out of a knot's control point run
// on in one direction.
constexpr double kCreaseSine = 1e-9;

core::Point3 net_point(const core::Point3& p) { return p; }
core::Point3 net_point(const core::Vector4& p) { return {p.x / p.w, p.y / p.w, p.z / p.w}; }

// Whether the net turns at the crease: a knot of multiplicity the degree
// whose first copy is knot `first` makes control point first - 1 of the
// direction a point of the surface, with the net's legs into and out of it
// tangent to the two sides there. Where every row (or column) runs on
// through that point in one direction (a rational circle's quarter knots)
// the two sides meet smoothly, and either side's foot point is the one.
template <class Net>
bool net_turns_at(const Net& s, std::size_t axis, const Crease& crease, std::size_t degree) {
  if (crease.multiplicity > degree || crease.first < 2) return true;
  const std::size_t k = crease.first - 1;
  const std::size_t rows = s.control_points.size();
  const std::size_t columns = s.control_points.front().size();
  const std::size_t across = axis == 0 ? columns : rows;
  if (k + 1 >= (axis == 0 ? rows : columns)) return true;
  for (std::size_t j = 0; j < across; ++j) {
    const auto at = [&](std::size_t i) {
      return net_point(axis == 0 ? s.control_points.at(i).at(j) : s.control_points.at(j).at(i));
    };
    const core::Vector3 in = at(k) - at(k - 1);
    const core::Vector3 out = at(k + 1) - at(k);
    const double m = core::magnitude(in) * core::magnitude(out);
    if (!(m > 0.0)) return true;
    if (!(core::dot(in, out) > 0.0) || !(core::magnitude(core::cross(in, out)) <= kCreaseSine * m)) return true;
  }
  return false;
}

// A net's point and its second-order evaluation, for the search again
// across a crease (its own evaluator, so that the plain search's Newton
// stays the one inlined copy).
SurfaceSecondDerivatives crease_ders(const BsplineSurface<core::Point3>& s, double u, double v) {
  return bspline_second_ders(s, u, v);
}
SurfaceSecondDerivatives crease_ders(const NurbsSurface& s, double u, double v) { return nurbs_second_ders(s, u, v); }

template <class Net>
[[gnu::noinline]] std::optional<SurfaceParameter> searched_across(const Net& s, core::Point3 p, SurfaceParameter found,
                                                                  std::size_t trials) {
  const auto eval = [&s](double u, double v) { return crease_ders(s, u, v); };
  const std::array<std::size_t, 2> points{s.control_points.size(), s.control_points.front().size()};
  const std::array<const KnotVec*, 2> knots{&s.knot_vecs.first, &s.knot_vecs.second};
  std::optional<double> distance;
  for (std::size_t axis = 0; axis < 2; ++axis) {
    const double c = axis == 0 ? found.first : found.second;
    const std::optional<Crease> crease = crease_near(*knots[axis], points[axis], c);
    if (!crease || !net_turns_at(s, axis, *crease, knots[axis]->size() - points[axis] - 1)) continue;
    if (!distance) distance = core::distance(eval(found.first, found.second).point, p);
    if (!(*distance > kSearchTolerance)) return found;
    const auto [ur, vr] = bspline_surface_parameter_range(s);
    for (const double start : {crease->knot - kAcrossCreaseShare * (crease->knot - crease->before),
                               crease->knot + kAcrossCreaseShare * (crease->after - crease->knot)}) {
      SurfaceParameter from = found;
      (axis == 0 ? from.first : from.second) = start;
      const std::optional<SurfaceParameter> again = newton_result(eval, p, from, trials);
      if (!again || again->first < ur.first - kSearchTolerance || again->first > ur.second + kSearchTolerance ||
          again->second < vr.first - kSearchTolerance || again->second > vr.second + kSearchTolerance) {
        continue;
      }
      // Nearer by more than the tolerance, so that an answer as good stays.
      const double d = core::distance(eval(again->first, again->second).point, p);
      if (d < *distance - kSearchTolerance) {
        found = *again;
        distance = d;
      }
    }
  }
  return found;
}

// The search's answer on a net, searched again across each crease it sits
// on where its point misses p. On each side of a crease the net is a patch
// of its own, evaluated at the knot itself with the span after it. A search
// walking back across a crease (a boundary walked round the corner of a
// square spline tube the other way) lands on the knot, where the foot of the
// point on the later side's plane is the corner itself, and that side's
// foot-point equations hold there: the answer keeps the knot's parameter
// with the earlier side's point. The search from inside each span next to
// the knot is tried, and the answer whose point lies nearest p taken
// (within the net's range).
template <class Net>
std::optional<SurfaceParameter> across_creases(const Net& s, core::Point3 p,
                                               const std::expected<FootPoint, FootPointFailure>& found,
                                               std::size_t trials) {
  if (!found) return std::nullopt;
  const SurfaceParameter uv{found->u, found->v};
  // Most answers meet their point, and no knot is looked up for them.
  if (!(found->gap > kSearchTolerance) || s.control_points.empty()) return uv;
  if (!crease_near(s.knot_vecs.first, s.control_points.size(), uv.first) &&
      !crease_near(s.knot_vecs.second, s.control_points.front().size(), uv.second)) {
    return uv;
  }
  return searched_across(s, p, uv, trials);
}

}  // namespace

std::optional<SplineKnotStarts> spline_knot_starts(const Surface& surface) {
  const auto& kind = as_variant(surface);
  std::optional<NurbsSurface> converted;
  const NurbsSurface* net = std::get_if<NurbsSurface>(&kind);
  if (const auto* plain = std::get_if<BsplineSurface<core::Point3>>(&kind)) {
    converted = bspline_surface_to_nurbs(*plain);
    net = &*converted;
  }
  if (net == nullptr || net->control_points.empty() || net->control_points.front().empty()) return std::nullopt;
  // A pole line here is a row or column of the very same point (no slack).
  if (net_shape(net->control_points, 0.0).has_pole()) return std::nullopt;
  const auto [ur, vr] = surface_range_tuple(surface);
  const auto values = [](const KnotVec& k, SurfaceParameter range) {
    std::vector<double> out{range.first};
    for (const double x : k) {
      if (x > out.back() && x < range.second) {
        out.push_back(0.5 * (out.back() + x));
        out.push_back(x);
      }
    }
    out.push_back(0.5 * (out.back() + range.second));
    out.push_back(range.second);
    return out;
  };
  const std::vector<double> us = values(net->knot_vecs.first, ur);
  const std::vector<double> vs = values(net->knot_vecs.second, vr);
  if (us.size() * vs.size() > kMaxKnotStarts) return std::nullopt;
  // The grid's points by rows, each as surface_subs gives it.
  std::vector<core::Point3> points = surface_points_grid(surface, us, vs);
  return SplineKnotStarts{us, vs, std::move(points)};
}

std::optional<SurfaceParameter> nearest_knot_start(const SplineKnotStarts& starts, core::Point3 p) {
  // Compared by rows: of pairs as near, the first stays.
  const std::size_t nv = starts.vs.size();
  double best = std::numeric_limits<double>::infinity();
  std::optional<SurfaceParameter> out;
  for (std::size_t i = 0; i < starts.us.size(); ++i) {
    for (std::size_t j = 0; j < nv; ++j) {
      const double d = core::distance2(starts.points[i * nv + j], p);
      if (d < best) {
        best = d;
        out = SurfaceParameter{starts.us[i], starts.vs[j]};
      }
    }
  }
  return out;
}

std::optional<SurfaceParameter> spline_knot_start(const Surface& surface, core::Point3 p) {
  const std::optional<SplineKnotStarts> starts = spline_knot_starts(surface);
  if (!starts) return std::nullopt;
  return nearest_knot_start(*starts, p);
}

std::optional<SurfaceParameter> closed_form_nearest_parameter(const Surface& surface, core::Point3 p,
                                                            const SurfaceHint& hint) {
  if (const auto* s = std::get_if<SphericalSurface>(&as_variant(surface))) {
    const core::Point3 local = entity_frame_point(s->transform, p);
    if (near_sphere_centre(s->entity, local)) return std::nullopt;
    const auto [a, b] = sphere_nearest_start(s->entity, local, entity_hint(s->orientation, hint));
    return entity_parameters(s->orientation, a, b);
  }
  if (const auto* t = std::get_if<ToroidalSurface>(&as_variant(surface))) {
    if (torus_is_spindle(t->entity)) return std::nullopt;
    const core::Point3 local = entity_frame_point(t->transform, p);
    const auto start = torus_nearest_start(t->entity, local, entity_hint(t->orientation, hint));
    if (!start) return std::nullopt;
    return entity_parameters(t->orientation, start->first, start->second);
  }
  return std::nullopt;
}

namespace {

// The share of the foot's scale (its radii and centre, stretched by the
// transform, the point's own size and its distance) within which a sphere's
// or torus's evaluation at its closed-form angles lies of the foot: the arc
// cosines and sines lose up to about 3e-8 of a radian beside the seam and a
// tube's top (their arguments keep only the digits past their leading
// ones), which the radii carry over; the bound keeps a wide margin above
// that (the tests find the evaluations within a tenth of it).
constexpr double kClosedFormFootSlack = 1e-6;
// Angles moved further than this by the hint's turns keep fewer digits than
// the slack allows for: their lift is always evaluated.
constexpr double kClosedFormFootAngles = 64.0;

// The world foot of a local foot with its distance and slack; an infinite
// slack under a projective transform.
ClosedFormFoot placed_foot(const core::Matrix4& m, core::Point3 local_foot, double lever, core::Point3 centre,
                           core::Point3 p, SurfaceParameter parameters) {
  ClosedFormFoot out{parameters, 0.0, std::numeric_limits<double>::infinity()};
  const core::Point3 foot = core::transform_point(m, local_foot);
  out.distance = core::magnitude(foot - p);
  const bool affine = m.x.w == 0.0 && m.y.w == 0.0 && m.z.w == 0.0 && m.w.w == 1.0;
  if (!affine || !(std::fabs(parameters.first) + std::fabs(parameters.second) <= kClosedFormFootAngles)) return out;
  // Sums of magnitudes bound lengths from above without a square root: the
  // linear part's entries bound how far it stretches a length.
  const auto sum = [](double x, double y, double z) { return std::fabs(x) + std::fabs(y) + std::fabs(z); };
  const double stretch = sum(m.x.x, m.x.y, m.x.z) + sum(m.y.x, m.y.y, m.y.z) + sum(m.z.x, m.z.y, m.z.z);
  const double scale = stretch * (lever + sum(centre.x, centre.y, centre.z)) + sum(p.x, p.y, p.z) + out.distance;
  out.slack = kClosedFormFootSlack * scale;
  return out;
}

}  // namespace

std::optional<ClosedFormFoot> closed_form_nearest_foot(const Surface& surface, core::Point3 p,
                                                       const SurfaceHint& hint) {
  if (const auto* s = std::get_if<SphericalSurface>(&as_variant(surface))) {
    const core::Point3 local = entity_frame_point(s->transform, p);
    const Sphere& ball = s->entity;
    if (near_sphere_centre(ball, local)) return std::nullopt;
    const auto [a, b] = sphere_nearest_start(ball, local, entity_hint(s->orientation, hint));
    const core::Vector3 d = local - ball.center;
    const core::Point3 foot = ball.center + d * (ball.radius / core::magnitude(d));
    return placed_foot(s->transform, foot, std::fabs(ball.radius), ball.center, p,
                       entity_parameters(s->orientation, a, b));
  }
  if (const auto* t = std::get_if<ToroidalSurface>(&as_variant(surface))) {
    const Torus& ring = t->entity;
    if (torus_is_spindle(ring)) return std::nullopt;
    const core::Point3 local = entity_frame_point(t->transform, p);
    const auto start = torus_nearest_start(ring, local, entity_hint(t->orientation, hint));
    if (!start) return std::nullopt;
    // The tube's centre nearest the point, then the tube's point towards it.
    const double dx = local.x - ring.center.x;
    const double dy = local.y - ring.center.y;
    const double len = std::sqrt(dx * dx + dy * dy);
    const core::Point3 core_point{ring.center.x + ring.large_radius * (dx / len),
                                  ring.center.y + ring.large_radius * (dy / len), ring.center.z};
    const core::Vector3 w = local - core_point;
    const core::Point3 foot = core_point + w * (ring.small_radius / core::magnitude(w));
    return placed_foot(t->transform, foot, std::fabs(ring.large_radius) + std::fabs(ring.small_radius), ring.center,
                       p, entity_parameters(t->orientation, start->first, start->second));
  }
  return std::nullopt;
}

std::optional<SurfaceParameter> surface_search_nearest_parameter(const Surface& surface, core::Point3 p,
                                                               const SurfaceHint& hint, std::size_t trials) {
  return surface_search_nearest_parameter(surface, p, hint, trials, nullptr);
}

std::optional<SurfaceParameter> surface_search_nearest_parameter(const Surface& surface, core::Point3 p,
                                                               const SurfaceHint& hint, std::size_t trials,
                                                               const KnownSecondDerivatives* known) {
  return std::visit(
      Overloaded{
          [&](const Plane& plane) { return plane_search_nearest_parameter(plane, p); },
          [&](const BsplineSurface<core::Point3>& s) {
            const SurfaceParameter start = hint ? *hint : bspline_surface_presearch(s, p);
            return across_creases(
                s, p,
                foot_point_newton([&s](double u, double v) { return bspline_second_ders(s, u, v); }, p, start, trials),
                trials);
          },
          [&](const NurbsSurface& s) {
            const SurfaceParameter start = nurbs_search_start(s, p, hint);
            // The evaluation is a function of the parameters alone: known at
            // the very bits of the start, it is the first step's.
            const auto same = [](double a, double b) {
              return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
            };
            const SurfaceSecondDerivatives* at_start =
                known != nullptr && known->net == &s && same(known->at.first, start.first) &&
                        same(known->at.second, start.second)
                    ? &known->ders
                    : nullptr;
            return across_creases(s, p,
                                  foot_point_newton([&s](double u, double v) { return nurbs_second_ders(s, u, v); },
                                                    p, start, trials, at_start),
                                  trials);
          },
          [&](const RevolutionSurface& s) { return revolution_nearest(s, p, hint, trials); },
          [&](const Box<TsplineSurface>& s) {
            const SurfaceParameter start = hint ? *hint : tspline_surface_presearch(*s, p);
            return newton_result([&surface](double u, double v) { return generic_second_ders(surface, u, v); }, p,
                                 start, trials);
          },
          [&](const SphericalSurface& s) -> std::optional<SurfaceParameter> {
            const core::Point3 local = entity_frame_point(s.transform, p);
            return processor_newton(s, p, sphere_nearest_start(s.entity, local, entity_hint(s.orientation, hint)),
                                    trials, sphere_second_ders);
          },
          [&](const ToroidalSurface& s) -> std::optional<SurfaceParameter> {
            const core::Point3 local = entity_frame_point(s.transform, p);
            const auto start = torus_nearest_start(s.entity, local, entity_hint(s.orientation, hint));
            if (!start) return std::nullopt;
            return processor_newton(s, p, *start, trials, torus_second_ders);
          },
      },
      as_variant(surface));
}

}  // namespace lv::geometry
