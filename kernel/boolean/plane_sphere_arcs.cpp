#include "kernel/boolean/plane_sphere_arcs.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <limits>
#include <optional>
#include <span>
#include <utility>

#include "kernel/boolean/boolean_constants.hpp"
#include "kernel/boolean/boundary_runs.hpp"
#include "kernel/boolean/mesh_interference.hpp"
#include "kernel/boolean/turn_arcs.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/core/segment_distance.hpp"

namespace lv::boolean {

namespace {

constexpr double kTurn = kWholeTurn;
// Chords of a whole circle's polyline: at least this many, at most the
// other.
constexpr double kCircleMinChords = 16.0;
constexpr double kCircleMaxChords = 4096.0;
// Crossings nearer than this share of the tolerance along the circle are
// one: the same crossing found from the two segments that meet at a
// boundary vertex differs by the rounding of its coordinates, far below it.
constexpr double kSameCrossingShare = 1e-6;
// A polyline of the meshes is moved onto the circle's crossings only where
// they lie farther than this many tolerances along the circle from where
// it ends: nearer, the exact step that splits the boundary finds them, and
// the crossings, taken on the boundaries' chords, are no better than the
// meshes' there.
constexpr double kFarCrossingTaus = 8.0;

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

// Where the circle crosses a face's boundary: its angle, and the point of
// the boundary's polyline there (on the plane's segment; on the sphere's
// chord, seen from the centre).
struct Crossing {
  double angle = 0.0;
  core::Point3 on_boundary;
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
void add_plane_crossings(const CircleFrame& f, core::Point3 a, core::Point3 b, std::vector<Crossing>& out) {
  chord_crossings_of_circle(core::dot(a - f.centre, f.u), core::dot(a - f.centre, f.v), core::dot(b - a, f.u),
                            core::dot(b - a, f.v), f.rho,
                            [&](double t, double angle) { out.push_back({angle, a + (b - a) * t}); });
}

// Where the great-circle arc that the chord a b of the sphere spans crosses
// the circle: the line the arc's plane shares with the circle's plane, met
// with the circle, each point kept where it lies on the arc between a and b.
void add_sphere_crossings(const CircleFrame& f, const PlacedSphere& sphere, core::Point3 a, core::Point3 b,
                          std::vector<Crossing>& out) {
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
    const double from_a = core::dot(core::cross(da, d), gn);
    const double to_b = core::dot(core::cross(d, db), gn);
    if (from_a < 0.0 || to_b < 0.0) continue;
    const double angle = std::atan2(y, x);
    // d is from_a db + to_b da over |da x db|: the chord's point on its ray
    // lies from_a / (from_a + to_b) of the way from a to b.
    const double t = from_a + to_b > 0.0 ? from_a / (from_a + to_b) : 0.0;
    out.push_back({angle < 0.0 ? angle + kTurn : angle, a + (b - a) * t});
    if (half == 0.0) break;
  }
}

// The surface the first face of the pair lies on, as the circle reads it:
// none for a plane (its boundary crossed in the plane, its inside seen
// along the circle's normal), else the sphere (its boundary crossed as the
// great-circle arcs its chords span, its inside seen from the centre, as
// the second face's always is).
using FirstSphere = const PlacedSphere*;

// Whether the circle's point lies inside the face.
bool inside_face(const CircleFrame& f, FirstSphere sphere, CircleFace face, core::Point3 p, double tau) {
  if (sphere) return segment_crosses_mesh(face.mesh, sphere->centre, sphere->centre + (p - sphere->centre) * 2.0);
  const double reach = std::max(f.rho, tau);
  return segment_crosses_mesh(face.mesh, p - f.n * reach, p + f.n * reach);
}

// Whether the circle's point lies inside both faces.
bool inside_both(const CircleFrame& f, FirstSphere first_sphere, const PlacedSphere& sphere, CircleFace plane,
                 CircleFace sphere_face, core::Point3 p, double tau) {
  return inside_face(f, first_sphere, plane, p, tau) && inside_face(f, &sphere, sphere_face, p, tau);
}

// The circle's points from angle `from` over `span`, in `chords` chords.
std::vector<core::Point3> arc_points(const CircleFrame& f, double from, double span, double chords) {
  const auto count = static_cast<std::size_t>(chords);
  std::vector<core::Point3> out;
  out.reserve(count + 1);
  for (std::size_t k = 0; k <= count; ++k) out.push_back(f.at(from + span * static_cast<double>(k) / chords));
  return out;
}

// How far p lies from the circle.
double circle_distance(const CircleFrame& f, core::Point3 p) {
  const core::Vector3 d = p - f.centre;
  const double height = core::dot(d, f.n);
  const core::Vector3 across = d - f.n * height;
  return std::hypot(height, core::magnitude(across) - f.rho);
}

double angle_of(const CircleFrame& f, core::Point3 p) {
  return std::atan2(core::dot(p - f.centre, f.v), core::dot(p - f.centre, f.u));
}

// Where one face's boundary crosses the circle, added to `found`: each
// segment of the runs within `reach` of the centre crossed by `cross`,
// except those that run along the circle (both ends within tau of it). A
// stretch of the boundary on the circle (a cap's rim on its own disc, or
// on a quarter of the ball that shares it) has every chord vertex on the
// circle, and each was a crossing: the arcs between them, a chord's
// sagitta outside the face or inside it as the rounding fell, were
// judged by that, and a mesh curve along the rim was cut down to one of
// them and carried past the face's corner. Such a stretch crosses the
// circle only where it joins the rest of the boundary: at an end of an
// along segment that a segment off the circle shares.
template <class Cross>
void boundary_crossings(const CircleFrame& f, const BoundaryIndex& boundary, double reach, double tau, Cross cross,
                        std::vector<Crossing>& found) {
  std::vector<core::Point3> along_ends;
  std::vector<core::Point3> off_ends;
  (void)boundary.any_near(f.centre, reach, [&](std::span<const core::Point3> points) {
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
      const core::Point3 a = points[i];
      const core::Point3 b = points[i + 1];
      if (circle_distance(f, a) <= tau && circle_distance(f, b) <= tau) {
        along_ends.push_back(a);
        along_ends.push_back(b);
        continue;
      }
      off_ends.push_back(a);
      off_ends.push_back(b);
      cross(a, b);
    }
    return false;
  });
  if (along_ends.empty() || off_ends.empty()) return;
  const auto by_x = [](const core::Point3& p, const core::Point3& q) { return core::total_order_less(p.x, q.x); };
  std::sort(off_ends.begin(), off_ends.end(), by_x);
  // The same vertex in the two segments, to the rounding of its coordinates.
  const double same = kSameCrossingShare * tau;
  for (const core::Point3& p : along_ends) {
    auto it = std::lower_bound(off_ends.begin(), off_ends.end(), core::Point3{p.x - same, 0.0, 0.0}, by_x);
    for (; it != off_ends.end() && !(it->x > p.x + same); ++it) {
      if (!(core::distance(*it, p) <= same)) continue;
      const double angle = angle_of(f, p);
      found.push_back({angle < 0.0 ? angle + kTurn : angle, p});
      break;
    }
  }
}

// Where the circle crosses the planar face's boundary and the spherical
// face's, as angles in [0, 2 pi) about its centre from `u` towards n x u,
// sorted and each once. The planar face's boundary segments lie in its
// plane and are crossed there; the spherical face's are chords of the
// sphere, crossed as the great-circle arcs they span (their points moved
// out from the centre onto the sphere), as its mesh, seen from the centre,
// is bounded by those arcs. Stretches of either boundary along the circle
// cross it at their ends alone (boundary_crossings).
std::vector<Crossing> crossing_angles(const CircleFrame& f, FirstSphere first_sphere, const PlacedSphere& sphere,
                                      const BoundaryIndex& plane, const BoundaryIndex& sphere_face, double tau) {
  std::vector<Crossing> found;
  // A segment that crosses the circle comes within its radius of the
  // centre; a chord of the sphere spanning an arc that does lies within the
  // chord's sagitta more, under the tolerance. So does a segment that
  // leaves the circle from a vertex a tolerance outside it.
  boundary_crossings(
      f, plane, f.rho + tau, tau,
      [&](core::Point3 a, core::Point3 b) {
        if (first_sphere) {
          add_sphere_crossings(f, *first_sphere, a, b, found);
        } else {
          add_plane_crossings(f, a, b, found);
        }
      },
      found);
  boundary_crossings(
      f, sphere_face, f.rho + tau, tau, [&](core::Point3 a, core::Point3 b) { add_sphere_crossings(f, sphere, a, b, found); },
      found);
  return one_crossing_to_each_angle(std::move(found), kSameCrossingShare * tau / f.rho);
}

using Arc = TurnArc;

// The arcs of the circle between its crossings that lie inside both faces.
std::vector<Arc> arcs_inside_both(const CircleFrame& f, FirstSphere first_sphere, const PlacedSphere& sphere,
                                  CircleFace plane, CircleFace sphere_face, std::span<const Crossing> crossings,
                                  double tau) {
  return arcs_inside(crossings, [&](double angle) {
    return inside_both(f, first_sphere, sphere, plane, sphere_face, f.at(angle), tau);
  });
}

bool along_circle(const CircleFrame& f, const BoundaryIndex& boundary, double tau) {
  return boundary.any_near(f.centre, f.rho + tau, [&](std::span<const core::Point3> points) {
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
      if (circle_distance(f, points[i]) <= tau && circle_distance(f, points[i + 1]) <= tau) return true;
    }
    return false;
  });
}

}  // namespace

bool circle_leaves_by_straight_edges(const PlaneSphere& circle, const PlacedSphere& sphere, CircleFace plane,
                                     CircleFace sphere_face, const std::vector<bool>& planar_across, double tau) {
  const CircleFrame f = circle_frame(circle, across_normal(circle.normal));
  if (along_circle(f, plane.boundary, tau) || along_circle(f, sphere_face.boundary, tau)) return false;
  std::vector<Crossing> crossings;
  // A curved edge's chords cross the circle off the edge itself (where the
  // two meet at a grazing angle, a long way along the circle), and the
  // curved face across that edge ends its own curve by its meshes there; so
  // does a curved face across a straight edge.
  const std::span<const std::vector<core::Point3>> edges = plane.boundary.edges();
  for (std::size_t k = 0; k < edges.size(); ++k) {
    const std::vector<core::Point3>& edge = edges[k];
    if (edge.size() <= 2 && k < planar_across.size() && planar_across[k]) continue;
    for (std::size_t i = 0; i + 1 < edge.size() && crossings.empty(); ++i) {
      add_plane_crossings(f, edge[i], edge[i + 1], crossings);
    }
    if (!crossings.empty()) return false;
  }
  return !sphere_face.boundary.any_near(f.centre, f.rho + tau, [&](std::span<const core::Point3> points) {
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
      add_sphere_crossings(f, sphere, points[i], points[i + 1], crossings);
      if (!crossings.empty()) return true;
    }
    return false;
  });
}

bool circle_along_boundaries(const PlaneSphere& circle, const PlacedSphere& sphere, CircleFace plane,
                             CircleFace sphere_face, double tau) {
  const CircleFrame f = circle_frame(circle, across_normal(circle.normal));
  if (!(f.rho > 0.0) || !std::isfinite(f.rho) || !(tau > 0.0)) return false;
  // Points one tau apart meet every boundary that crosses the circle within
  // tau: a circle longer than the most points tells nothing.
  const double samples = std::max(std::ceil(kTurn * f.rho / tau), kCircleMinChords);
  if (!(samples <= kCircleMaxChords)) return false;
  if (!along_circle(f, plane.boundary, tau) || !along_circle(f, sphere_face.boundary, tau)) return false;
  const auto count = static_cast<std::size_t>(samples);
  // Whether the points since the last one within tau of a face's boundary
  // lie in that face: the same for all of them, its mesh asked once.
  std::optional<bool> in_plane;
  std::optional<bool> in_sphere;
  const auto inside = [&](std::optional<bool>& known, FirstSphere on, CircleFace face, core::Point3 p) {
    if (!known) known = inside_face(f, on, face, p, tau);
    return *known;
  };
  for (std::size_t k = 0; k < count; ++k) {
    const core::Point3 p = f.at(kTurn * static_cast<double>(k) / samples);
    const bool on_plane = near_face_boundary(plane.boundary, p, tau);
    const bool on_sphere = near_face_boundary(sphere_face.boundary, p, tau);
    if (on_plane) in_plane.reset();
    if (on_sphere) in_sphere.reset();
    if (on_plane && on_sphere) continue;
    // Beyond tau of a face's boundary, its mesh tells whether the point
    // lies in the face.
    if (!on_plane && !inside(in_plane, nullptr, plane, p)) continue;
    if (!on_sphere && !inside(in_sphere, &sphere, sphere_face, p)) continue;
    return false;
  }
  return true;
}

namespace {

// The angle from `from` to `to` about the circle, in (-pi, pi].
double turn_between(double from, double to) {
  double d = std::remainder(to - from, kTurn);
  if (d == -std::numbers::pi) d = std::numbers::pi;
  return d;
}

// The back end of the polyline onto the nearest crossing within reach.
void end_back_on_crossing(const CircleFrame& f, const BoundaryIndex& plane, const BoundaryIndex& sphere_face,
                          const std::vector<bool>& planar_across, std::vector<core::Point3>& line, double reach,
                          double tau) {
  const core::Point3 end = line.back();
  // An end on the spherical face's boundary is where the curve leaves that
  // face, which may be at the planar face's edge too: it stays.
  const bool on_sphere_boundary = sphere_face.any_near(end, tau, [&](std::span<const core::Point3> points) {
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
      if (core::segment_distance(end, points[i], points[i + 1]) <= tau) return true;
    }
    return false;
  });
  if (on_sphere_boundary) return;
  const double at_end = angle_of(f, end);
  const double travel = turn_between(angle_of(f, line[line.size() - 2]), at_end);
  if (travel == 0.0 || !std::isfinite(travel)) return;
  // Only an end on the boundary: the meshes' curve ends where the planar
  // face's mesh does.
  std::vector<Crossing> crossings;
  bool on_boundary = false;
  // A straight edge is one chord; a curved one's chords cross the circle
  // off the curve. An end on a straight edge a curved face shares stays,
  // where that face's curve with the ball, from their meshes, ends too.
  const std::span<const std::vector<core::Point3>> edges = plane.edges();
  for (std::size_t k = 0; k < edges.size(); ++k) {
    const std::vector<core::Point3>& edge = edges[k];
    if (edge.size() != 2 || core::segment_distance(end, edge[0], edge[1]) > tau) continue;
    if (k >= planar_across.size() || !planar_across[k]) return;
    add_plane_crossings(f, edge[0], edge[1], crossings);
    on_boundary = true;
  }
  if (!on_boundary) return;
  std::optional<double> best;
  for (const Crossing& c : crossings) {
    const double a = c.angle;
    const double d = std::abs(turn_between(at_end, a));
    if (d * f.rho <= reach && (!best || core::total_order_less(d, std::abs(turn_between(at_end, *best))))) best = a;
  }
  if (!best) return;
  const double sign = travel > 0.0 ? 1.0 : -1.0;
  std::size_t kept = line.size();
  while (kept > 1 && turn_between(*best, angle_of(f, line[kept - 1])) * sign > 0.0) --kept;
  // A crossing behind the polyline's first half is not its end's.
  if (2 * kept < line.size()) return;
  // The end where the meshes' curve leaves the face stands for the crossing
  // itself; points past the crossing go and the crossing follows the last
  // point kept.
  const bool end_kept = kept == line.size();
  line.resize(kept);
  if (end_kept) line.pop_back();
  line.push_back(f.at(*best));
}

}  // namespace

void end_on_plane_crossings(const PlaneSphere& circle, const BoundaryIndex& plane, const BoundaryIndex& sphere_face,
                            const std::vector<bool>& planar_across, std::vector<std::vector<core::Point3>>& polylines,
                            double reach, double tau) {
  const CircleFrame f = circle_frame(circle, across_normal(circle.normal));
  if (!(f.rho > 0.0) || !std::isfinite(f.rho)) return;
  for (std::vector<core::Point3>& line : polylines) {
    if (line.size() < 2 || line.front() == line.back()) continue;
    end_back_on_crossing(f, plane, sphere_face, planar_across, line, reach, tau);
    std::reverse(line.begin(), line.end());
    if (line.size() >= 2) end_back_on_crossing(f, plane, sphere_face, planar_across, line, reach, tau);
    std::reverse(line.begin(), line.end());
  }
}

namespace {

// The arcs of the circle inside both faces, the first on a plane or a
// sphere (first_sphere), the second on `sphere`.
std::vector<std::vector<core::Point3>> circle_arcs(const PlaneSphere& circle, FirstSphere first_sphere,
                                                   const PlacedSphere& sphere, CircleFace plane,
                                                   CircleFace sphere_face, double tau) {
  const CircleFrame f = circle_frame(circle, across_normal(circle.normal));
  if (!(f.rho > 0.0) || !std::isfinite(f.rho)) return {};
  // The angle each chord may span for its middle to stay within tau.
  const double step = tau < f.rho ? std::acos(1.0 - tau / f.rho) * 2.0 : std::numbers::pi;
  const std::vector<Crossing> crossings =
      crossing_angles(f, first_sphere, sphere, plane.boundary, sphere_face.boundary, tau);
  if (crossings.empty()) {
    // Off both boundaries, the circle lies wholly inside a face or wholly
    // outside it: its first point tells.
    if (!inside_both(f, first_sphere, sphere, plane, sphere_face, f.at(0.0), tau)) return {};
    const double chords = std::clamp(std::ceil(kTurn / step), kCircleMinChords, kCircleMaxChords);
    if (!std::isfinite(chords)) return {};
    std::vector<core::Point3> out;
    const auto count = static_cast<std::size_t>(chords);
    out.reserve(count + 1);
    for (std::size_t k = 0; k < count; ++k) out.push_back(f.at(kTurn * static_cast<double>(k) / chords));
    out.push_back(out.front());
    return {std::move(out)};
  }
  const std::vector<Arc> kept = arcs_inside_both(f, first_sphere, sphere, plane, sphere_face, crossings, tau);
  std::vector<std::vector<core::Point3>> out;
  for (const Arc& arc : kept) {
    const double span = arc.to - arc.from;
    const double least = std::max(2.0, std::ceil(kCircleMinChords * span / kTurn));
    const double chords = std::clamp(std::ceil(span / step), least, kCircleMaxChords);
    if (!std::isfinite(chords)) continue;
    out.push_back(arc_points(f, arc.from, span, chords));
    // Where both faces are spherical, every crossing is with a chord of a
    // curved edge, which the circle's own point misses by up to the
    // chord's sagitta: the arc ends on the chord, where the insertion finds
    // the loop edge (on its polyline) and splits it at the exact point. On
    // a planar face the circle's point stays, as it always has: on a
    // straight edge it lies on the chord itself.
    if (first_sphere) {
      out.back().front() = crossings[arc.first].on_boundary;
      out.back().back() = crossings[arc.last].on_boundary;
    }
  }
  return out;
}

}  // namespace

std::vector<std::vector<core::Point3>> plane_sphere_arcs(const PlaneSphere& circle, const PlacedSphere& sphere,
                                                         CircleFace plane, CircleFace sphere_face, double tau) {
  return circle_arcs(circle, nullptr, sphere, plane, sphere_face, tau);
}

std::vector<std::vector<core::Point3>> sphere_sphere_arcs(const PlaneSphere& circle, const PlacedSphere& sphere_a,
                                                          CircleFace face_a, const PlacedSphere& sphere_b,
                                                          CircleFace face_b, double tau) {
  return circle_arcs(circle, &sphere_a, sphere_b, face_a, face_b, tau);
}

}  // namespace lv::boolean

namespace lv::boolean {

namespace {

// How far apart two angles lie about the circle, in [0, pi].
double turn_distance(double x, double y) { return std::abs(turn_between(x, y)); }

}  // namespace

std::vector<std::vector<core::Point3>> ends_on_own_crossings(std::vector<std::vector<core::Point3>> polylines,
                                                             const PlaneSphere& circle, const PlacedSphere& sphere,
                                                             CircleFace plane, CircleFace sphere_face, double tau) {
  const CircleFrame f = circle_frame(circle, across_normal(circle.normal));
  if (!(f.rho > 0.0) || !std::isfinite(f.rho)) return polylines;
  const double step = tau < f.rho ? std::acos(1.0 - tau / f.rho) * 2.0 : std::numbers::pi;
  // The crossings and the arcs between them, found once the first polyline
  // asks for them.
  std::optional<std::pair<std::vector<Crossing>, std::vector<Arc>>> closed_form;
  std::vector<std::vector<core::Point3>> out;
  for (std::vector<core::Point3>& line : polylines) {
    const bool closed = line.size() >= 2 && box_near(line.front(), line.back());
    if (line.size() < 2) {
      out.push_back(std::move(line));
      continue;
    }
    // The polyline's angles, unwrapped along it.
    std::vector<double> angles(line.size());
    angles[0] = angle_of(f, line[0]);
    for (std::size_t i = 1; i < line.size(); ++i) {
      double d = angle_of(f, line[i]) - angle_of(f, line[i - 1]);
      if (d > std::numbers::pi) d -= kTurn;
      if (d < -std::numbers::pi) d += kTurn;
      angles[i] = angles[i - 1] + d;
    }
    if (!std::isfinite(angles.back()) || angles.back() == angles.front()) {
      out.push_back(std::move(line));
      continue;
    }
    if (!closed_form) {
      std::vector<Crossing> crossings =
          crossing_angles(f, nullptr, sphere, plane.boundary, sphere_face.boundary, tau);
      std::vector<Arc> arcs = arcs_inside_both(f, nullptr, sphere, plane, sphere_face, crossings, tau);
      closed_form.emplace(std::move(crossings), std::move(arcs));
    }
    const auto& [crossings, arcs] = *closed_form;
    const bool forward = angles.back() > angles.front();
    // The piece of the polyline over [from, to] (its points strictly
    // between, in its order), each bound that is finite replaced by its
    // crossing's boundary point, the circle's points at the chord step
    // filling the way between points farther apart.
    const auto piece = [&](double from, const Crossing* at_from, double to, const Crossing* at_to) {
      std::vector<std::pair<double, core::Point3>> kept;
      const auto add = [&](double angle, core::Point3 p) {
        if (!kept.empty()) {
          const double start = kept.back().first;
          const double gap = angle - start;
          const double chords = std::min(std::ceil(std::abs(gap) / step), kCircleMaxChords);
          for (double k = 1.0; k < chords; k += 1.0) kept.emplace_back(start + gap * k / chords, f.at(start + gap * k / chords));
        }
        kept.emplace_back(angle, p);
      };
      const Crossing* first = forward ? at_from : at_to;
      const Crossing* last = forward ? at_to : at_from;
      if (first) add(forward ? from : to, first->on_boundary);
      for (std::size_t i = 0; i < line.size(); ++i) {
        if (angles[i] > from && angles[i] < to) add(angles[i], line[i]);
      }
      if (last) add(forward ? to : from, last->on_boundary);
      std::vector<core::Point3> points;
      for (const auto& [angle, p] : kept) points.push_back(p);
      return points;
    };
    const double lo = std::min(angles.front(), angles.back());
    const double hi = std::max(angles.front(), angles.back());
    if (crossings.empty() || arcs.empty()) {
      out.push_back(std::move(line));
      continue;
    }
    if (closed) {
      // A closed polyline where the circle crosses a boundary: the meshes,
      // a tolerance off the faces' boundaries, missed the crossings. Its
      // pieces over the arcs inside both faces, each moved by whole turns
      // into the polyline's span.
      double left_out = 0.0;
      for (std::size_t k = 0; k < arcs.size(); ++k) {
        const double next = k + 1 < arcs.size() ? arcs[k + 1].from : arcs.front().from + kTurn;
        left_out = std::max(left_out, next - arcs[k].to);
      }
      if (!(left_out * f.rho > kFarCrossingTaus * tau)) {
        out.push_back(std::move(line));
        continue;
      }
      for (const Arc& arc : arcs) {
        const double turns = std::floor((arc.from - lo) / kTurn);
        Arc moved{arc.from - turns * kTurn, arc.to - turns * kTurn, arc.first, arc.last};
        if (moved.to > hi) {
          // The arc passes the polyline's start: taken from one turn back,
          // where it begins before it (the polyline's start is its
          // end), its points after the start from this turn.
          std::vector<core::Point3> tail = piece(moved.from, &crossings[moved.first], hi, nullptr);
          std::vector<core::Point3> head = piece(lo, nullptr, moved.to - kTurn, &crossings[moved.last]);
          // Along the polyline: into the arc, through its start (left out of
          // both pieces) and on to the arc's other end.
          std::vector<core::Point3> joined = forward ? std::move(tail) : std::move(head);
          const std::vector<core::Point3>& rest = forward ? head : tail;
          joined.push_back(line.front());
          joined.insert(joined.end(), rest.begin(), rest.end());
          if (joined.size() >= 2) out.push_back(std::move(joined));
          continue;
        }
        std::vector<core::Point3> points = piece(moved.from, &crossings[moved.first], moved.to, &crossings[moved.last]);
        if (points.size() >= 2) out.push_back(std::move(points));
      }
      continue;
    }
    // The arc inside both faces the open polyline overlaps most, moved by
    // whole turns to where it overlaps.
    std::optional<Arc> own;
    double most = 0.0;
    for (const Arc& arc : arcs) {
      const double turns = std::round(((lo + hi) - (arc.from + arc.to)) / (2.0 * kTurn));
      for (const double k : {turns - 1.0, turns, turns + 1.0}) {
        const Arc moved{arc.from + k * kTurn, arc.to + k * kTurn, arc.first, arc.last};
        const double overlap = std::min(hi, moved.to) - std::max(lo, moved.from);
        if (overlap > most) {
          most = overlap;
          own = moved;
        }
      }
    }
    // An end is its arc's where no other crossing lies nearer to it (the
    // crossings by index: the arc's angles are moved by whole turns), or
    // where its own lies within reach of the exact step.
    const auto is_own = [&](double end, std::size_t own_crossing) {
      const double d = turn_distance(end, crossings[own_crossing].angle);
      if (!(d * f.rho > kFarCrossingTaus * tau)) return true;
      for (std::size_t k = 0; k < crossings.size(); ++k) {
        if (k != own_crossing && turn_distance(end, crossings[k].angle) < d) return false;
      }
      return true;
    };
    constexpr double kOpen = std::numeric_limits<double>::infinity();
    // Where the circle leaves a face for more than the far step and comes
    // back while the open polyline runs on (the meshes, a tolerance off the
    // faces' boundaries, missed both crossings: a box's edge that dips a
    // hair into the ball), the polyline is the pieces over every arc it
    // overlaps that far, each cut at the crossings where it passes from one
    // to the next. Kept whole over the arc it overlaps most, it dropped the
    // others' pieces, and the faces beside them lost their curve.
    const double far = kFarCrossingTaus * tau / f.rho;
    std::vector<Arc> spanned;
    for (const Arc& arc : arcs) {
      const double turns = std::round(((lo + hi) - (arc.from + arc.to)) / (2.0 * kTurn));
      for (const double k : {turns - 1.0, turns, turns + 1.0}) {
        const Arc moved{arc.from + k * kTurn, arc.to + k * kTurn, arc.first, arc.last};
        if (std::min(hi, moved.to) - std::max(lo, moved.from) > far) spanned.push_back(moved);
      }
    }
    std::stable_sort(spanned.begin(), spanned.end(),
                     [](const Arc& x, const Arc& y) { return core::total_order_less(x.from, y.from); });
    bool parted = false;
    for (std::size_t k = 0; k + 1 < spanned.size(); ++k) parted = parted || spanned[k + 1].from - spanned[k].to > far;
    if (parted) {
      std::size_t begin = 0;
      for (std::size_t k = 0; k < spanned.size(); ++k) {
        if (k + 1 < spanned.size() && !(spanned[k + 1].from - spanned[k].to > far)) continue;
        const Arc& first = spanned[begin];
        const Arc& last = spanned[k];
        // The polyline's own ends stay where they lie inside their arcs;
        // beyond them, as an end beside the arc it overlaps most.
        const bool open_from = begin == 0 && (lo >= first.from || is_own(lo, first.first));
        const bool open_to = k + 1 == spanned.size() && (hi <= last.to || is_own(hi, last.last));
        std::vector<core::Point3> points = piece(open_from ? -kOpen : first.from,
                                                 open_from ? nullptr : &crossings[first.first],
                                                 open_to ? kOpen : last.to, open_to ? nullptr : &crossings[last.last]);
        if (points.size() >= 2) out.push_back(std::move(points));
        begin = k + 1;
      }
      continue;
    }
    const bool lo_own = !own || is_own(lo, own->first);
    const bool hi_own = !own || is_own(hi, own->last);
    if (lo_own && hi_own) {
      out.push_back(std::move(line));
      continue;
    }
    std::vector<core::Point3> points = piece(lo_own ? -kOpen : own->from, lo_own ? nullptr : &crossings[own->first],
                                             hi_own ? kOpen : own->to, hi_own ? nullptr : &crossings[own->last]);
    out.push_back(points.size() >= 2 ? std::move(points) : std::move(line));
  }
  return out;
}

}  // namespace lv::boolean
