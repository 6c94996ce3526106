/*
 * Builds NURBS nets by revolving or extruding a profile, and recognises a net that is a circular
 * cylinder. The builders work on homogeneous points, so a profile's weights carry through into the
 * rows. For a revolution, the unit circle's control points are mapped onto each profile point's
 * own circle about the axis. Recognition runs in two steps: circular_extrusion finds the vector
 * joining two rows or columns, then nurbs_curve_circle fits a circle to one of them and checks it
 * by sampling.
 */
#include "kernel/geometry/surface_nets.hpp"

#include <algorithm>
#include <cmath>

#include "kernel/geometry/nurbs_circle.hpp"

namespace lv::geometry {

namespace {
constexpr double kMinNetWeight = 1e-6;
// Compared with a squared distance, so a point within 1e-6 of the axis counts as on it.
constexpr double kOnAxis2 = 1e-12;
}  // namespace

std::optional<std::vector<std::vector<core::Vector4>>> revolution_control_rows(
    std::span<const core::Vector4> profile, core::Point3 origin, core::Vector3 k,
    std::span<const core::Vector4> circle) {
  std::vector<std::vector<core::Vector4>> rows;
  rows.reserve(profile.size());
  for (const auto& p : profile) {
    const double w = p.w;
    if (std::abs(w) <= kMinNetWeight) return std::nullopt;
    const core::Point3 x = core::to_point(p.truncate() / w);
    const core::Point3 c = origin + k * core::dot(x - origin, k);
    const core::Vector3 rho = x - c;
    std::vector<core::Vector4> row;
    row.reserve(circle.size());
    // A point on the axis does not move, so its row repeats it under the circle's weights and is
    // not spread by a tiny radius.
    if (core::magnitude2(rho) <= kOnAxis2) {
      for (const auto& cj : circle) row.push_back(p * cj.w);
    } else {
      // With k unit and rho across it, side is as long as rho. For k = (0, 0, 1) about the origin,
      // the point (2, 0, 5) gives rho (2, 0, 0) and side (0, 2, 0).
      const core::Vector3 side = core::cross(k, rho);
      const core::Vector3 cv = core::to_vector(c);
      for (const auto& cj : circle) {
        // The circle's x, y and z already carry its weight, so the centre must be scaled by cj.w
        // to match.
        const core::Vector3 q = rho * cj.x + side * cj.y + k * cj.z + cv * cj.w;
        row.push_back(core::extend(q * w, w * cj.w));
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::optional<NurbsSurface> revolved_nurbs_net(const NurbsCurve& profile, core::Point3 origin,
                                               core::Vector3 axis) {
  const core::Vector3 k = axis * (1.0 / std::sqrt(core::dot(axis, axis)));
  const NurbsCurve circle = nurbs_unit_circle();
  auto rows = revolution_control_rows(profile.control_points, origin, k, circle.control_points);
  if (!rows) return std::nullopt;
  return NurbsSurface{{profile.knot_vec, circle.knot_vec}, std::move(*rows)};
}

NurbsSurface extrusion_to_nurbs(const NurbsCurve& profile, core::Vector3 d) {
  std::vector<std::vector<core::Vector4>> rows;
  rows.reserve(profile.control_points.size());
  for (const auto& p : profile.control_points) {
    // The shift is scaled by the weight so that it is d after division: (2, 0, 0, 2) moved by (0,
    // 0, 3) becomes (2, 0, 6, 2), the point (1, 0, 3).
    rows.push_back({p, core::Vector4{p.x + d.x * p.w, p.y + d.y * p.w, p.z + d.z * p.w, p.w}});
  }
  return NurbsSurface{{profile.knot_vec, bezier_knot_vector(1)}, std::move(rows)};
}

std::optional<CircularExtrusion> nurbs_curve_circle(const NurbsCurve& curve, core::Vector3 across, double tolerance) {
  using core::Point3;
  using core::Vector3;
  // Two knots more than points means degree 1 at least, and keeps the unsigned subtraction below
  // from wrapping.
  if (curve.control_points.empty() || curve.knot_vec.size() < curve.control_points.size() + 2) return std::nullopt;
  const std::size_t degree = curve.knot_vec.size() - curve.control_points.size() - 1;
  const auto [t0, t1] = nurbs_curve_parameter_range(curve);
  if (!(t1 > t0)) return std::nullopt;
  // A few samples per knot span, then the end.
  const std::size_t per_span = 2 * (degree + 1) + 1;
  std::vector<double> ts;
  double lo = t0;
  const auto span = [&](double hi) {
    // Repeated knots give an empty span, which adds no samples.
    if (!(hi > lo)) return;
    for (std::size_t i = 0; i < per_span; ++i) {
      ts.push_back(lo + (hi - lo) * static_cast<double>(i) / static_cast<double>(per_span));
    }
    lo = hi;
  };
  for (const double k : curve.knot_vec) {
    if (k > t0 && k < t1) span(k);
  }
  span(t1);
  ts.push_back(t1);
  std::vector<Point3> points;
  points.reserve(ts.size());
  for (const double t : ts) points.push_back(nurbs_curve_subs(curve, t));
  const Point3 base = points.front();
  for (const Point3& p : points) {
    // Written as a negated comparison so that a NaN is rejected too, as in the tests below.
    if (!(std::fabs(core::dot(p - base, across)) <= tolerance)) return std::nullopt;
  }
  const std::size_t n = points.size();
  const Point3& p0 = points[0];
  // Thirds are used, not the ends, because the ends of a full circle coincide. With 15 samples
  // these are indices 5 and 10.
  const Vector3 u = points[n / 3] - p0;
  const Vector3 w = points[(2 * n) / 3] - p0;
  const Vector3 normal = core::cross(u, w);
  const double nn = core::dot(normal, normal);
  if (!(nn > 0.0)) return std::nullopt;
  // The circumcentre of the three samples: u = (2, 0, 0) and w = (0, 2, 0) give p0 + (1, 1, 0).
  const Point3 centre =
      p0 + (core::cross(normal, u) * core::dot(w, w) + core::cross(w, normal) * core::dot(u, u)) / (2.0 * nn);
  const double radius = core::distance(p0, centre);
  if (!(radius > tolerance) || !std::isfinite(radius)) return std::nullopt;
  for (const Point3& p : points) {
    if (!(std::fabs(core::distance(p, centre) - radius) <= tolerance)) return std::nullopt;
  }
  return CircularExtrusion{centre, across, radius};
}

std::optional<CircularExtrusion> circular_extrusion(const NurbsSurface& s, double tolerance) {
  const auto& net = s.control_points;
  const auto& [ku, kv] = s.knot_vecs;
  if (net.empty()) return std::nullopt;
  // The one vector every pair differs by, their weights equal and positive.
  const auto straight = [&](std::size_t count, auto pair) -> std::optional<core::Vector3> {
    std::optional<core::Vector3> d;
    for (std::size_t i = 0; i < count; ++i) {
      const auto [a, b] = pair(i);
      if (a.w != b.w || !(a.w > 0.0)) return std::nullopt;
      const core::Vector3 e = (b.truncate() - a.truncate()) / a.w;
      // Later pairs are compared with the first, not with their neighbour, so small differences
      // cannot add up along the net.
      if (!d) {
        d = e;
      } else if (!(core::magnitude(e - *d) <= tolerance)) {
        return std::nullopt;
      }
    }
    return d;
  };
  const auto circle = [&](NurbsCurve profile, const core::Vector3& d) -> std::optional<CircularExtrusion> {
    const double length = core::magnitude(d);
    if (!(length > 0.0) || !std::isfinite(length)) return std::nullopt;
    return nurbs_curve_circle(profile, d / length, tolerance);
  };
  // Four knots over two points make degree 1.
  const bool along_v = kv.size() == 4 && std::all_of(net.begin(), net.end(), [](const auto& row) { return row.size() == 2; });
  if (along_v) {
    if (const auto d = straight(net.size(), [&](std::size_t i) { return std::pair{net[i][0], net[i][1]}; })) {
      NurbsCurve profile{ku, {}};
      for (const auto& row : net) profile.control_points.push_back(row[0]);
      return circle(std::move(profile), *d);
    }
  }
  const bool along_u = ku.size() == 4 && net.size() == 2 && net[0].size() == net[1].size();
  if (along_u) {
    if (const auto d = straight(net[0].size(), [&](std::size_t j) { return std::pair{net[0][j], net[1][j]}; })) {
      return circle(NurbsCurve{kv, net[0]}, *d);
    }
  }
  return std::nullopt;
}

}  // namespace lv::geometry
