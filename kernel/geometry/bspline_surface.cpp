#include "kernel/geometry/bspline_surface.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lv::geometry {

namespace {

// Normals shorter than this (squared) are degenerate.
constexpr double kNormalTolerance2 = 1e-12;
// The parameter step of the normal's fallback nudges, and the movement below
// which a clamped nudge counts as swallowed.
constexpr double kNormalNudge = 1e-4;
constexpr double kNudgeSwallowed = 5e-5;
// Grid of the presearch: 50 divisions per direction, both ends included.
constexpr std::size_t kPresearchDivisions = 50;

core::Vector3 rational_der(core::Vector4 a, core::Vector4 ad) {
  const double w = a.w;
  return (ad.truncate() * w - a.truncate() * ad.w) / (w * w);
}

core::Vector3 cross_of_first_ders(const NurbsSurface& s, double u, double v) {
  const core::Vector4 h = bspline_surface_der_mn_homogeneous(s, 0, 0, u, v);
  const core::Vector4 hu = bspline_surface_der_mn_homogeneous(s, 1, 0, u, v);
  const core::Vector4 hv = bspline_surface_der_mn_homogeneous(s, 0, 1, u, v);
  return core::cross(rational_der(h, hu), rational_der(h, hv));
}

bool coincides(core::Point3 a, core::Point3 b) { return core::near(a, b); }

core::Point3 dehomogenize(core::Vector4 h) { return {h.x / h.w, h.y / h.w, h.z / h.w}; }

}  // namespace

std::vector<core::Vector4> points_to_homogeneous(std::span<const core::Point3> points) {
  std::vector<core::Vector4> out;
  out.reserve(points.size());
  for (const auto& p : points) out.push_back(core::to_homogeneous(p));
  return out;
}

RationalFirstDerivatives nurbs_surface_first_ders(const NurbsSurface& s, double u, double v) {
  const core::Vector4 h = bspline_surface_der_mn_homogeneous(s, 0, 0, u, v);
  const core::Vector4 hu = bspline_surface_der_mn_homogeneous(s, 1, 0, u, v);
  const core::Vector4 hv = bspline_surface_der_mn_homogeneous(s, 0, 1, u, v);
  return {dehomogenize(h), rational_der(h, hu), rational_der(h, hv)};
}

core::Point3 nurbs_surface_subs(const NurbsSurface& s, double u, double v) {
  return dehomogenize(bspline_surface_der_mn_homogeneous(s, 0, 0, u, v));
}

core::Vector3 nurbs_surface_normal(const NurbsSurface& s, double u, double v) {
  const core::Vector3 n = cross_of_first_ders(s, u, v);
  const double len2 = core::magnitude2(n);
  if (len2 > kNormalTolerance2) return n * (1.0 / std::sqrt(len2));

  const auto& [ku, kv] = s.knot_vecs;
  const auto clamp = [](double x, const KnotVec& k) { return std::clamp(x, k.front(), k.back()); };
  const std::pair<double, double> nudges[] = {
      {u + kNormalNudge, v}, {u - kNormalNudge, v}, {u, v + kNormalNudge}, {u, v - kNormalNudge}};
  core::Vector3 sum{};
  std::size_t count = 0;
  for (const auto& [nu, nv] : nudges) {
    const double cu = clamp(nu, ku);
    const double cv = clamp(nv, kv);
    if (std::abs(cu - u) < kNudgeSwallowed && std::abs(cv - v) < kNudgeSwallowed) continue;
    const core::Vector3 m = cross_of_first_ders(s, cu, cv);
    const double m2 = core::magnitude2(m);
    if (m2 > kNormalTolerance2) {
      sum += m / std::sqrt(m2);
      ++count;
    }
  }
  if (count == 0) return core::Vector3::unit_z();
  // Exactly opposite nudged normals cancel; the average then has no
  // direction, and the fallback axis is as good an answer as any.
  const core::Vector3 avg = sum / static_cast<double>(count);
  const double a2 = core::magnitude2(avg);
  if (!(a2 > 0.0)) return core::Vector3::unit_z();
  return avg / std::sqrt(a2);
}

std::pair<double, double> nurbs_surface_presearch(
    const NurbsSurface& s, core::Point3 point, std::pair<std::pair<double, double>, std::pair<double, double>> box) {
  const auto [ur, vr] = box;
  const auto sample = [](std::pair<double, double> r, std::size_t i) {
    const double f = static_cast<double>(i) / static_cast<double>(kPresearchDivisions);
    return f * r.second + (1.0 - f) * r.first;
  };
  detail::check_surface_record(s);
  double best = std::numeric_limits<double>::infinity();
  std::pair<double, double> best_uv{0.0, 0.0};
  const auto visit = [&](core::Vector4 h, double u, double v) {
    const double d = core::distance2(dehomogenize(h), point);
    if (d < best) {
      best = d;
      best_uv = {u, v};
    }
  };
  const auto& [ku, kv] = s.knot_vecs;
  if (ku.front() != ku.back() && kv.front() != kv.back()) {
    const auto [pu, pv] = bspline_surface_degrees(s);
    std::vector<BasisValues> v_runs;
    v_runs.reserve(kPresearchDivisions + 1);
    for (std::size_t j = 0; j <= kPresearchDivisions; ++j) {
      v_runs.push_back(bspline_basis_functions_or_panic(kv, pv, 0, sample(vr, j)));
    }
    for (std::size_t i = 0; i <= kPresearchDivisions; ++i) {
      const double u = sample(ur, i);
      const BasisValues bu = bspline_basis_functions_or_panic(ku, pu, 0, u);
      for (std::size_t j = 0; j <= kPresearchDivisions; ++j) {
        visit(detail::surface_window_sum(s, bu, v_runs[j]), u, sample(vr, j));
      }
    }
  } else {
    for (std::size_t i = 0; i <= kPresearchDivisions; ++i) {
      const double u = sample(ur, i);
      for (std::size_t j = 0; j <= kPresearchDivisions; ++j) {
        const double v = sample(vr, j);
        visit(bspline_surface_der_mn_homogeneous(s, 0, 0, u, v), u, v);
      }
    }
  }
  return best_uv;
}

std::optional<std::pair<double, double>> nurbs_surface_line_parameters(core::Point3 point,
                                                                       const SurfaceLineContext& line,
                                                                       const NurbsSurface& s) {
  if (line.along_u == line.along_v) return std::nullopt;
  const double f = core::dot(point - line.origin, line.direction) / line.direction_length2;
  const auto [a, b] = line.interval;
  const double t = (b - a) * f + a;
  const std::pair<double, double> uv = line.along_u ? std::pair{t, line.fixed} : std::pair{line.fixed, t};
  if (!coincides(nurbs_surface_subs(s, uv.first, uv.second), point)) return std::nullopt;
  return uv;
}

namespace {

std::pair<double, double> plane_candidate(core::Point3 point, const SurfacePlaneContext& c) {
  const core::Vector3 d = point - c.origin;
  const double er = core::dot(c.r, d);
  const double es = core::dot(c.s, d);
  const double alpha = (c.ss * er - c.rs * es) / c.det;
  const double beta = (c.rr * es - c.rs * er) / c.det;
  return {(c.u_interval.second - c.u_interval.first) * beta + c.u_interval.first,
          (c.v_interval.second - c.v_interval.first) * alpha + c.v_interval.first};
}

}  // namespace

std::optional<std::pair<double, double>> nurbs_surface_plane_parameters(core::Point3 point,
                                                                        const SurfacePlaneContext& plane,
                                                                        const NurbsSurface& s) {
  const auto uv = plane_candidate(point, plane);
  if (!coincides(nurbs_surface_subs(s, uv.first, uv.second), point)) return std::nullopt;
  return uv;
}

std::optional<std::pair<double, double>> bspline_surface_plane_parameters(core::Point3 point,
                                                                          const SurfacePlaneContext& plane,
                                                                          const BsplineSurface<core::Point3>& s) {
  const auto uv = plane_candidate(point, plane);
  if (!coincides(core::to_point(bspline_surface_der_mn(s, 0, 0, uv.first, uv.second)), point)) {
    return std::nullopt;
  }
  return uv;
}

}  // namespace lv::geometry
