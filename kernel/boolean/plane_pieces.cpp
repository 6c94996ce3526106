#include "kernel/boolean/plane_pieces.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "kernel/core/numeric.hpp"

namespace lv::boolean {

namespace {

constexpr double kLineTolerance = 1e-10;
constexpr double kMinLineTolerance = 1e-8;
constexpr double kMinEdge = 1e-300;
constexpr double kParallelEdge = 1e-15;
// Planes closer than this to parallel (the sine of their angle) have their
// line's direction and point made square to both normals.
constexpr double kTinyAngle = 1e-6;

// Whether v lies within eps of the line through p along the unit d.
bool on_line(core::Point3 v, core::Point3 p, core::Vector3 d, double eps) {
  return core::distance(v, p + d * core::dot(v - p, d)) <= eps;
}

void clip_triangle(std::array<core::Point3, 3> t, core::Vector3 n, core::Point3 p, core::Vector3 d, double eps,
                   std::vector<Interval>& out) {
  if (core::dot(core::cross(t[1] - t[0], t[2] - t[0]), n) < 0.0) std::swap(t[1], t[2]);
  double tmin = -std::numeric_limits<double>::infinity();
  double tmax = std::numeric_limits<double>::infinity();
  for (int i = 0; i < 3; ++i) {
    const core::Point3 u = t[i];
    const core::Vector3 e = t[(i + 1) % 3] - u;
    const double length = core::magnitude(e);
    if (length < kMinEdge) continue;
    const core::Vector3 m = core::cross(n, e) / length;
    const double k = core::dot(m, d);
    const double l = core::dot(m, p - u);
    // An edge whose two ends lie on the line (within eps, as points_near_line
    // takes a vertex for lying on it) runs along it and bounds nothing: only
    // its rounding tilts it against the line, and the bound where its own
    // line crossed the line fell anywhere along it, apart for the two
    // triangles sharing it (each reads the edge from its own corner). A
    // curve along the diagonal of two faces' meshes, as where flush faces
    // were imprinted on a face across them, lost its middle there. The
    // triangle holds the edge, whichever side of it the tilt puts p on.
    if (std::abs(k) * length <= 2.0 * eps && on_line(u, p, d, eps) && on_line(t[(i + 1) % 3], p, d, eps)) continue;
    if (std::abs(k) < kParallelEdge) {
      if (l < -eps) return;
      continue;
    }
    const double at = -l / k;
    // A NaN bound changes nothing.
    if (k > 0.0) {
      if (at > tmin) tmin = at;
    } else if (at < tmax) {
      tmax = at;
    }
  }
  if (std::isfinite(tmin) && std::isfinite(tmax) && tmax >= tmin) out.push_back({tmin, tmax});
}

}  // namespace

core::Vector3 plane_unit_normal(const geometry::Plane& p) { return core::normalize(core::cross(p.p - p.o, p.q - p.o)); }

std::vector<Interval> clip_line_to_face_mesh(const mesh::IndexedMesh& m, core::Vector3 n, core::Point3 p,
                                             core::Vector3 d, double eps) {
  std::vector<Interval> raw;
  for (const mesh::MeshTriangle& t : mesh::mesh_triangles(m)) {
    clip_triangle({mesh::corner_position(m, t[0]), mesh::corner_position(m, t[1]), mesh::corner_position(m, t[2])}, n,
                  p, d, eps, raw);
  }
  std::stable_sort(raw.begin(), raw.end(),
                   [](const Interval& a, const Interval& b) { return core::total_order_less(a.start, b.start); });
  std::vector<Interval> merged;
  for (const Interval& i : raw) {
    if (!merged.empty() && i.start <= merged.back().end + eps) {
      merged.back().end = core::fmax_skip_nan(merged.back().end, i.end);
    } else {
      merged.push_back(i);
    }
  }
  return merged;
}

std::vector<double> points_near_line(std::span<const core::Point3> first, std::span<const core::Point3> second,
                                     core::Point3 p, core::Vector3 d, double eps) {
  std::vector<double> out;
  for (const auto positions : {first, second}) {
    for (const core::Point3& v : positions) {
      if (on_line(v, p, d, eps)) out.push_back(core::dot(v - p, d));
    }
  }
  return out;
}

bool planes_cross(const geometry::Plane& plane_a, const geometry::Plane& plane_b) {
  const double wl = core::magnitude(core::cross(plane_unit_normal(plane_a), plane_unit_normal(plane_b)));
  return !(std::isnan(wl) || wl <= kParallelPlanes);
}

std::optional<PlaneCrossing> plane_plane_crossing(const geometry::Surface& surface_a, const geometry::Plane& plane_a,
                                                  const mesh::IndexedMesh& mesh_a, const geometry::Surface& surface_b,
                                                  const geometry::Plane& plane_b, const mesh::IndexedMesh& mesh_b) {
  const core::Vector3 na = plane_unit_normal(plane_a);
  const core::Vector3 nb = plane_unit_normal(plane_b);
  const core::Vector3 w = core::cross(na, nb);
  const double wl = core::magnitude(w);
  // As planes_cross decides, on the same values.
  if (std::isnan(wl) || wl <= kParallelPlanes) return std::nullopt;
  // The line's point nearest the first plane's origin, from the offset of
  // that origin to the second plane. Solved from both planes' offsets about
  // the coordinates' origin, planes at an angle a lose their offsets'
  // rounding times 1 / a^2 (2.7e-7 off the planes at 1e-4 rad and 30 from
  // the origin, 6.2e-6 at 1e-5 rad); here the offset is small where the
  // planes are nearly parallel and the rounding grows as 1 / a only.
  const double offset = core::dot(nb, plane_b.o - plane_a.o);
  core::Vector3 d = w / wl;
  core::Point3 p = plane_a.o + core::cross(w, na) * (offset / (wl * wl));
  if (wl < kTinyAngle) {
    // The cross product's rounding, some 1e-16 in every component, turns
    // the direction of planes a hair apart by 1e-16 / a, out of both
    // planes as much as along them: at 1e-8 rad the line left the planes
    // by 1e-4 over a face 1.7e4 long (a tolerance of 4.7e-5). Taken off
    // the normals' mean, what is left of it along each normal is that
    // turn times a; the step across the first plane to the second, square
    // to the first normal, leaves it by the offset's rounding alone.
    d = core::normalize(d - core::normalize(na + nb) * core::dot(core::normalize(na + nb), d));
    const core::Vector3 across = core::cross(na, d);
    p = plane_a.o + across * (offset / core::dot(across, nb));
  }

  double extent = 0.0;
  for (const auto* m : {&mesh_a, &mesh_b}) {
    for (const core::Point3& v : m->positions) extent = core::fmax_skip_nan(extent, core::distance(v, p));
  }
  const double scaled = extent * kLineTolerance;
  const double eps = std::isnan(scaled) ? kMinLineTolerance : std::max(scaled, kMinLineTolerance);

  const std::vector<Interval> ia = clip_line_to_face_mesh(mesh_a, na, p, d, eps);
  const std::vector<Interval> ib = clip_line_to_face_mesh(mesh_b, nb, p, d, eps);
  std::vector<double> ts = points_near_line(mesh_a.positions, mesh_b.positions, p, d, eps);
  std::stable_sort(ts.begin(), ts.end(), core::total_order_less);

  PlaneCrossing crossing{{}, eps};
  std::vector<CurvePiece>& out = crossing.pieces;
  for (const Interval& a : ia) {
    for (const Interval& b : ib) {
      const double lo = core::fmax_skip_nan(a.start, b.start);
      const double hi = core::fmin_skip_nan(a.end, b.end);
      if (hi - lo <= kPieceGap) continue;
      std::vector<double> params{lo};
      for (const double t : ts) {
        if (t < hi - kPieceGap && t > params.back() + kPieceGap) params.push_back(t);
      }
      params.push_back(hi);
      std::vector<core::Point3> points;
      points.reserve(params.size());
      for (const double t : params) points.push_back(p + d * t);
      out.push_back({points, IntersectionCurve{surface_a, surface_b, PolylineCurve{points}}});
    }
  }
  return crossing;
}

std::optional<std::vector<CurvePiece>> plane_plane_pieces(const geometry::Surface& surface_a,
                                                          const geometry::Plane& plane_a,
                                                          const mesh::IndexedMesh& mesh_a,
                                                          const geometry::Surface& surface_b,
                                                          const geometry::Plane& plane_b,
                                                          const mesh::IndexedMesh& mesh_b) {
  auto crossing = plane_plane_crossing(surface_a, plane_a, mesh_a, surface_b, plane_b, mesh_b);
  if (!crossing) return std::nullopt;
  return std::move(crossing->pieces);
}

}  // namespace lv::boolean
