#include "kernel/fillet/section_surfaces.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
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

std::optional<NurbsSurface> spanwise_surface(std::span<const FilletSection> sections, const NurbsSurface& surface0,
                                             const NurbsSurface& surface1, std::size_t rows, KnotVec u_knots,
                                             const ProfileBuilder& build) {
  if (sections.size() < 2 || rows == 0) return std::nullopt;
  std::vector<std::optional<NurbsCurve>> collected(rows);
  for (std::size_t k = 0; k + 1 < sections.size(); ++k) {
    const FilletSection& a = sections[k];
    const FilletSection& b = sections[k + 1];
    NurbsCurve c0 = geometry::sample_surface_line_to_curve_in_fillet(surface0, a.uv0, b.uv0);
    NurbsCurve c1 = geometry::sample_surface_line_to_curve_in_fillet(surface1, a.uv1, b.uv1);
    while (geometry::bspline_curve_degree(c0) < geometry::bspline_curve_degree(c1)) {
      geometry::bspline_curve_elevate_degree(c0);
    }
    while (geometry::bspline_curve_degree(c1) < geometry::bspline_curve_degree(c0)) {
      geometry::bspline_curve_elevate_degree(c1);
    }
    const std::size_t m = c0.control_points.size();
    if (m == 0 || c1.control_points.size() != m) return std::nullopt;
    std::vector<std::vector<Vector4>> profiles;
    profiles.reserve(m);
    for (std::size_t i = 0; i < m; ++i) {
      const double s = m > 1 ? static_cast<double>(i) / static_cast<double>(m - 1) : 0.0;
      const Point3 x = a.arc_point + (b.arc_point - a.arc_point) * s;
      profiles.push_back(build(c0.control_points[i], c1.control_points[i], x));
      if (profiles.back().size() != rows) return std::nullopt;
    }
    // Span k covers [k, k + 1].
    KnotVec v_knots = c0.knot_vec;
    for (double& t : v_knots.knots) t += static_cast<double>(k);
    for (std::size_t j = 0; j < rows; ++j) {
      NurbsCurve row{v_knots, {}};
      row.control_points.reserve(m);
      for (const auto& p : profiles) row.control_points.push_back(p[j]);
      if (!collected[j]) {
        collected[j] = std::move(row);
        continue;
      }
      auto joined = geometry::bspline_curve_join(*collected[j], row);
      if (!joined) return std::nullopt;
      collected[j] = std::move(*joined);
    }
  }
  KnotVec v_knots = normalised(collected[0]->knot_vec);
  std::vector<std::vector<Vector4>> net;
  net.reserve(rows);
  for (auto& c : collected) net.push_back(std::move(c->control_points));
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
                                                 const NurbsSurface& surface1) {
  return spanwise_surface(sections, surface0, surface1, kArcPoints, geometry::uniform_knot_vector(2, kArcDivisions),
                          [](Vector4 c0, Vector4 c1, Point3 x) {
                            return arc_through_three_points(c0, c1, x).control_points;
                          });
}

std::optional<NurbsSurface> spanwise_chamfer_surface(std::span<const FilletSection> sections,
                                                     const NurbsSurface& surface0, const NurbsSurface& surface1) {
  return spanwise_surface(sections, surface0, surface1, 2, KnotVec{{0, 0, 1, 1}},
                          [](Vector4 c0, Vector4 c1, Point3) { return std::vector<Vector4>{c0, c1}; });
}

std::optional<NurbsSurface> spanwise_vee_surface(std::span<const FilletSection> sections, const NurbsSurface& surface0,
                                                 const NurbsSurface& surface1) {
  return spanwise_surface(sections, surface0, surface1, 3, geometry::uniform_knot_vector(1, kVeeDivisions),
                          [](Vector4 c0, Vector4 c1, Point3 x) {
                            return std::vector<Vector4>{c0, core::to_homogeneous(x), c1};
                          });
}

std::optional<NurbsSurface> spanwise_profile_surface(std::span<const FilletSection> sections,
                                                     const NurbsSurface& surface0, const NurbsSurface& surface1,
                                                     const profile::Curve& profile) {
  if (!valid_profile(profile)) return std::nullopt;
  return spanwise_surface(sections, surface0, surface1, profile.points.size(), KnotVec{profile.knots},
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

}  // namespace lv::fillet
