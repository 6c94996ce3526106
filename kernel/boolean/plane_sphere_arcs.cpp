#include "kernel/boolean/plane_sphere_arcs.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>

#include "kernel/boolean/mesh_interference.hpp"
#include "kernel/core/numeric.hpp"

namespace lv::boolean {

namespace {

constexpr double kTurn = 2.0 * std::numbers::pi;
// Chords of a whole circle's polyline: at least this many, at most the
// other.
constexpr double kCircleMinChords = 16.0;
constexpr double kCircleMaxChords = 4096.0;
// Crossings nearer than this share of the tolerance along the circle are
// one: the same crossing found from the two segments that meet at a
// boundary vertex differs by the rounding of its coordinates, far below it.
constexpr double kSameCrossingShare = 1e-6;

// The circle's frame: its centre, its normal, the two directions across it
// and its radius.
struct CircleFrame {
  core::Point3 centre;
  core::Vector3 n;
  core::Vector3 u;
  core::Vector3 v;
  double rho = 0.0;

  [[nodiscard]] core::Point3 at(double angle) const {
    return centre + u * (rho * std::cos(angle)) + v * (rho * std::sin(angle));
  }
};

CircleFrame circle_frame(const PlaneSphere& circle, core::Vector3 u) {
  return {circle.centre, circle.normal, u, core::cross(circle.normal, u), std::sqrt(circle.radius2)};
}

// Two directions across the normal: the first from the axis the normal
// leans on least.
core::Vector3 across_normal(core::Vector3 n) {
  const core::Vector3 seed = std::abs(n.x) <= std::abs(n.y) && std::abs(n.x) <= std::abs(n.z) ? core::Vector3{1, 0, 0}
                             : std::abs(n.y) <= std::abs(n.z)                                 ? core::Vector3{0, 1, 0}
                                                                                               : core::Vector3{0, 0, 1};
  return core::normalize(core::cross(n, seed));
}

// Where the segment a b of the plane (its points taken in the plane)
// crosses the circle: the foot of the centre on its line, then half the
// chord either way, so that a long segment's crossings keep the circle's
// own precision.
void add_plane_crossings(const CircleFrame& f, core::Point3 a, core::Point3 b, std::vector<double>& out) {
  const double ax = core::dot(a - f.centre, f.u);
  const double ay = core::dot(a - f.centre, f.v);
  const double dx = core::dot(b - a, f.u);
  const double dy = core::dot(b - a, f.v);
  const double length2 = dx * dx + dy * dy;
  if (!(length2 > 0.0) || !std::isfinite(length2)) return;
  const double t0 = -(ax * dx + ay * dy) / length2;
  const double fx = ax + t0 * dx;
  const double fy = ay + t0 * dy;
  const double half2 = f.rho * f.rho - (fx * fx + fy * fy);
  if (!(half2 >= 0.0)) return;
  const double length = std::sqrt(length2);
  const double half = std::sqrt(half2);
  for (const double s : {-half, half}) {
    const double t = t0 + s / length;
    if (!(t >= 0.0 && t <= 1.0)) continue;
    const double x = fx + s * dx / length;
    const double y = fy + s * dy / length;
    const double angle = std::atan2(y, x);
    out.push_back(angle < 0.0 ? angle + kTurn : angle);
    if (half == 0.0) break;
  }
}

// Where the great-circle arc that the chord a b of the sphere spans crosses
// the circle: the line the arc's plane shares with the circle's plane, met
// with the circle, each point kept where it lies on the arc between a and b.
void add_sphere_crossings(const CircleFrame& f, const PlacedSphere& sphere, core::Point3 a, core::Point3 b,
                          std::vector<double>& out) {
  const core::Vector3 da = a - sphere.centre;
  const core::Vector3 db = b - sphere.centre;
  const core::Vector3 g = core::cross(da, db);
  const double g_length = core::magnitude(g);
  if (!(g_length > 0.0) || !std::isfinite(g_length)) return;
  const core::Vector3 gn = g / g_length;
  // The line in the circle's coordinates: gx X + gy Y = -k.
  const double gx = core::dot(f.u, gn);
  const double gy = core::dot(f.v, gn);
  const double k = core::dot(f.centre - sphere.centre, gn);
  const double g2 = gx * gx + gy * gy;
  if (!(g2 > 0.0)) return;
  const double fx = -k * gx / g2;
  const double fy = -k * gy / g2;
  const double half2 = f.rho * f.rho - (fx * fx + fy * fy);
  if (!(half2 >= 0.0)) return;
  const double half = std::sqrt(half2 / g2);
  for (const double s : {-half, half}) {
    // Along the line: across (gx, gy).
    const double x = fx - s * gy;
    const double y = fy + s * gx;
    const core::Vector3 d = f.centre + f.u * x + f.v * y - sphere.centre;
    if (core::dot(core::cross(da, d), gn) < 0.0 || core::dot(core::cross(d, db), gn) < 0.0) continue;
    const double angle = std::atan2(y, x);
    out.push_back(angle < 0.0 ? angle + kTurn : angle);
    if (half == 0.0) break;
  }
}

// Whether the segment p q crosses a triangle of the mesh.
bool segment_crosses_mesh(const mesh::IndexedMesh& m, core::Point3 p, core::Point3 q) {
  for (const mesh::MeshTriangle& t : mesh::mesh_triangles(m)) {
    if (segment_triangle_point(p, q, mesh::corner_position(m.positions, t[0]), mesh::corner_position(m.positions, t[1]),
                               mesh::corner_position(m.positions, t[2]))) {
      return true;
    }
  }
  return false;
}

// Whether the circle's point lies inside both faces.
bool inside_both(const CircleFrame& f, const PlacedSphere& sphere, CircleFace plane, CircleFace sphere_face,
                 core::Point3 p, double tau) {
  const double reach = std::max(f.rho, tau);
  return segment_crosses_mesh(plane.mesh, p - f.n * reach, p + f.n * reach) &&
         segment_crosses_mesh(sphere_face.mesh, sphere.centre, sphere.centre + (p - sphere.centre) * 2.0);
}

// The circle's points from angle `from` over `span`, in `chords` chords.
std::vector<core::Point3> arc_points(const CircleFrame& f, double from, double span, double chords) {
  const auto count = static_cast<std::size_t>(chords);
  std::vector<core::Point3> out;
  out.reserve(count + 1);
  for (std::size_t k = 0; k <= count; ++k) out.push_back(f.at(from + span * static_cast<double>(k) / chords));
  return out;
}

// Where the circle crosses the planar face's boundary and the spherical
// face's, as angles in [0, 2 pi) about its centre from `u` towards n x u,
// sorted and each once. The planar face's boundary segments lie in its
// plane and are crossed there; the spherical face's are chords of the
// sphere, crossed as the great-circle arcs they span (their points moved
// out from the centre onto the sphere), as its mesh, seen from the centre,
// is bounded by those arcs.
std::vector<double> crossing_angles(const CircleFrame& f, const PlacedSphere& sphere, const BoundaryIndex& plane,
                                    const BoundaryIndex& sphere_face, double tau) {
  std::vector<double> angles;
  // A segment that crosses the circle comes within its radius of the
  // centre; a chord of the sphere spanning an arc that does lies within the
  // chord's sagitta more, under the tolerance.
  (void)plane.any_near(f.centre, f.rho, [&](std::span<const core::Point3> points) {
    for (std::size_t i = 0; i + 1 < points.size(); ++i) add_plane_crossings(f, points[i], points[i + 1], angles);
    return false;
  });
  (void)sphere_face.any_near(f.centre, f.rho + tau, [&](std::span<const core::Point3> points) {
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
      add_sphere_crossings(f, sphere, points[i], points[i + 1], angles);
    }
    return false;
  });
  std::sort(angles.begin(), angles.end(), [](double x, double y) { return core::total_order_less(x, y); });
  const double same = kSameCrossingShare * tau / f.rho;
  std::vector<double> out;
  for (const double a : angles) {
    if (!out.empty() && a - out.back() <= same) continue;
    out.push_back(a);
  }
  // The last and the first are neighbours across the turn.
  if (out.size() > 1 && out.front() + kTurn - out.back() <= same) out.pop_back();
  return out;
}

}  // namespace

std::vector<std::vector<core::Point3>> plane_sphere_arcs(const PlaneSphere& circle, const PlacedSphere& sphere,
                                                         CircleFace plane, CircleFace sphere_face, double tau) {
  const CircleFrame f = circle_frame(circle, across_normal(circle.normal));
  if (!(f.rho > 0.0) || !std::isfinite(f.rho)) return {};
  // The angle each chord may span for its middle to stay within tau.
  const double step = tau < f.rho ? std::acos(1.0 - tau / f.rho) * 2.0 : std::numbers::pi;
  const std::vector<double> crossings = crossing_angles(f, sphere, plane.boundary, sphere_face.boundary, tau);
  if (crossings.empty()) {
    // Off both boundaries, the circle lies wholly inside a face or wholly
    // outside it: its first point tells.
    if (!inside_both(f, sphere, plane, sphere_face, f.at(0.0), tau)) return {};
    const double chords = std::clamp(std::ceil(kTurn / step), kCircleMinChords, kCircleMaxChords);
    if (!std::isfinite(chords)) return {};
    std::vector<core::Point3> out;
    const auto count = static_cast<std::size_t>(chords);
    out.reserve(count + 1);
    for (std::size_t k = 0; k < count; ++k) out.push_back(f.at(kTurn * static_cast<double>(k) / chords));
    out.push_back(out.front());
    return {std::move(out)};
  }
  // Each arc from one crossing to the next, across the turn after the last;
  // neighbours both inside are one arc (the crossing between them only
  // touched a boundary).
  struct Arc {
    double from;
    double to;
  };
  std::vector<Arc> kept;
  for (std::size_t k = 0; k < crossings.size(); ++k) {
    const double from = crossings[k];
    const double to = k + 1 < crossings.size() ? crossings[k + 1] : crossings.front() + kTurn;
    if (!inside_both(f, sphere, plane, sphere_face, f.at((from + to) / 2.0), tau)) continue;
    if (!kept.empty() && kept.back().to == from) {
      kept.back().to = to;
    } else {
      kept.push_back({from, to});
    }
  }
  if (kept.size() > 1 && kept.front().from == crossings.front() && kept.back().to == crossings.front() + kTurn) {
    kept.front().from = kept.back().from;
    kept.front().to += kTurn;
    kept.pop_back();
  }
  std::vector<std::vector<core::Point3>> out;
  for (const Arc& arc : kept) {
    const double span = arc.to - arc.from;
    const double least = std::max(2.0, std::ceil(kCircleMinChords * span / kTurn));
    const double chords = std::clamp(std::ceil(span / step), least, kCircleMaxChords);
    if (!std::isfinite(chords)) continue;
    out.push_back(arc_points(f, arc.from, span, chords));
  }
  return out;
}

}  // namespace lv::boolean
