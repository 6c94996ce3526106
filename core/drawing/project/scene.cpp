/*
 * Turns measured bodies into one ProjectionScene in world coordinates. build_scene works in a
 * fixed order: it shifts the bodies, collects triangles and bounds, derives the tolerances from
 * those, sorts the curved faces and gathers cylinders into groups, sets the group flags, and
 * lastly prepares the edges, whose seam mark reads the flags. While groups grow, each has a
 * GroupScratch at the same index, which holds its slot marks and area sums and is dropped at the
 * end. The through flag comes from InsideTester, a grid over the triangles that falls back to
 * point_inside_mesh when no grid can be laid. project_view_edges is the entry that turns an
 * exception into an error value.
 */
#include "core/drawing/project/scene.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <numbers>
#include <stdexcept>

#include <fmt/format.h>

#include "core/drawing/project/candidates.hpp"
#include "kernel/api/crash_guard.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/core/numeric.hpp"

namespace lv::drawing::project {
namespace {

using core::Point3;
using core::Vector3;

using lv::core::kInf;
// Lengths at or below this count as zero when a vector is made unit. The tests are written as
// !(length > limit), so a NaN length is rejected too.
constexpr double kMinSceneLength = 1e-300;
using lv::core::kTwoPi;
// Five degrees, the width of one of the kCoverageSlots slots (360 / 72). The two constants must
// change together, because cover_triangle samples at this spacing and would otherwise skip slots.
constexpr double kSlotAngle = std::numbers::pi / 36.0;
// The ray of the inside test: fixed and oblique, so that it rarely grazes an
// edge of an axis-aligned model.
constexpr Vector3 kRayDirection{0.537691883602275, 0.27309587764884014, 0.7976879589911379};
// Relative to the edge lengths: the determinant grows with |e1| |e2|, so the same limit serves
// small and large triangles.
constexpr double kRayParallel = 1e-14;
// A distance in model units, since the ray direction has unit length. Triangles behind the point,
// or touching it, do not count as crossed.
constexpr double kRayMinDistance = 1e-12;
// Two unit vectors across the ray, for the grid of triangles seen along it.
const Vector3 kRayU = core::normalize(core::cross(kRayDirection, Vector3{0, 0, 1}));
// Must stay below kRayU, from which it is initialised in file order. It is a unit vector because
// the ray direction is unit and at right angles to kRayU.
const Vector3 kRayV = core::cross(kRayDirection, kRayU);

// Moller-Trumbore: whether the ray from the point crosses the triangle.
bool ray_crosses(const Triangle3& t, Point3 point) {
  const Vector3 e1 = t[1] - t[0];
  const Vector3 e2 = t[2] - t[0];
  const Vector3 h = core::cross(kRayDirection, e2);
  const double det = core::dot(e1, h);
  if (std::fabs(det) < kRayParallel * core::magnitude(e1) * core::magnitude(e2)) return false;
  const Vector3 s = point - t[0];
  const double u = core::dot(s, h) / det;
  // A triangle with a zero-length edge has determinant 0 and limit 0, so it gets past the parallel
  // test. The division then gives infinity or NaN, and the negated range test turns both away.
  if (!(u >= 0.0 && u <= 1.0)) return false;
  const Vector3 q = core::cross(s, e1);
  const double v = core::dot(kRayDirection, q) / det;
  if (!(v >= 0.0 && u + v <= 1.0)) return false;
  return core::dot(e2, q) / det > kRayMinDistance;
}

// v / |v|, or the zero vector when the length is tiny or not finite.
Vector3 unit_or_zero(Vector3 v) {
  const double length = core::magnitude(v);
  if (!(length > kMinSceneLength) || !std::isfinite(length)) return {};
  return v / length;
}

// Unlike unit_or_zero, reports a length that cannot be normalised as absent, so an edge never
// carries a zero vector as its circle normal.
std::optional<Vector3> unit_or_none(const std::optional<Vector3>& v) {
  if (!v) return std::nullopt;
  const double length = core::magnitude(*v);
  if (!(length > kMinSceneLength) || !std::isfinite(length)) return std::nullopt;
  return *v / length;
}

Point3 map_point(const BodyTransform& m, Point3 p) {
  return {m[0] * p.x + m[1] * p.y + m[2] * p.z + m[9], m[3] * p.x + m[4] * p.y + m[5] * p.z + m[10],
          m[6] * p.x + m[7] * p.y + m[8] * p.z + m[11]};
}
// Leaves out m[9] to m[11], because a translation does not turn a direction. The result is not
// made unit again, so a matrix that scales also changes the length.
Vector3 map_vector(const BodyTransform& m, Vector3 v) {
  return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
          m[6] * v.x + m[7] * v.y + m[8] * v.z};
}

// Starts inside out, so the first point sets both ends. If no point is added, min.x stays
// infinite, which is how build_scene recognises an empty model.
struct Bounds {
  Point3 min{kInf, kInf, kInf};
  Point3 max{-kInf, -kInf, -kInf};
  void add(Point3 p) {
    widen(p.x, min.x, max.x);
    widen(p.y, min.y, max.y);
    widen(p.z, min.z, max.z);
  }

 private:
  // A NaN coordinate compares false both ways and is skipped. fmin and fmax
  // are called only where they have a choice to make (equal values, signed
  // zeros): elsewhere the smaller or larger is plain.
  static void widen(double v, double& lo, double& hi) {
    if (v < lo) {
      lo = v;
    } else if (v == lo) {
      lo = std::fmin(lo, v);
    }
    if (v > hi) {
      hi = v;
    } else if (v == hi) {
      hi = std::fmax(hi, v);
    }
  }
};

// A group under construction with its scratch coverage and area sums.
struct GroupScratch {
  std::array<bool, kCoverageSlots> slots{};
  // Both sums hold cross-product lengths, which are twice the triangle areas. They are only
  // compared with each other, so the factor does not matter.
  double inward = 0.0;
  double outward = 0.0;
  // Unit vectors across the axis, filled by scratch_of. Angle 0 lies along u and angles grow
  // towards v.
  Vector3 u;
  Vector3 v;
};

// Brings an angle into (-pi, pi]. After fmod it is less than one turn either way, so a single
// correction is enough: 3.5 becomes 3.5 - 6.283 = -2.783.
double wrap_angle(double x) {
  double r = std::fmod(x, kTwoPi);
  if (r > std::numbers::pi) r -= kTwoPi;
  if (r <= -std::numbers::pi) r += kTwoPi;
  return r;
}

// The part of p - origin at right angles to the axis; its length is the distance from the axis.
// This holds only while g.axis is unit.
Vector3 radial(Point3 p, const CylinderGroup& g) {
  const Vector3 d = p - g.origin;
  return d - core::dot(d, g.axis) * g.axis;
}

// The angle of a point round the group's axis in its frame.
double angle_round(const CylinderGroup& g, const GroupScratch& scratch, Point3 p) {
  const Vector3 d = p - g.origin;
  return std::atan2(core::dot(scratch.v, d), core::dot(scratch.u, d));
}

// Marks the slots the triangle spans (its corners at the angles theta) and
// adds its area to the side it faces.
void cover_triangle(const CylinderGroup& g, GroupScratch& scratch, const Triangle3& tri,
                    const std::array<double, 3>& theta) {
  std::array<double, 3> rel{};
  // Angles are taken relative to the first corner so that a triangle across the +-180 degree cut
  // stays narrow. Corners at 171, 171 and -172 degrees give 0, 0 and 17, a span of 17 and not 343.
  // That makes 4 steps of 4.25 degrees, and the samples from 171 to 188 mark slots 34 to 37.
  for (std::size_t k = 0; k < 3; ++k) rel[k] = wrap_angle(theta[k] - theta[0]);
  const double lo = std::fmin(rel[0], std::fmin(rel[1], rel[2]));
  const double span = std::fmax(rel[0], std::fmax(rel[1], rel[2])) - lo;
  const double raw_steps = std::ceil(span / kSlotAngle);
  std::uint64_t steps = raw_steps < 0.0 ? 0 : core::saturating_cast<std::uint64_t>(raw_steps);
  // Corners that share one angle give a span of 0. One step avoids dividing by zero and still
  // marks their slot.
  if (steps < 1) steps = 1;
  // Both ends are sampled, and a step is no wider than a slot, so no slot between them is missed.
  for (std::uint64_t i = 0; i <= steps; ++i) {
    double phi = theta[0] + lo + static_cast<double>(i) * span / static_cast<double>(steps);
    phi = std::fmod(phi, kTwoPi);
    if (phi < 0.0) phi += kTwoPi;
    // Adding a full turn to a tiny negative angle can round to exactly 2 pi, which gives slot 72;
    // the remainder takes it back to slot 0.
    const auto slot = core::saturating_cast<std::int64_t>(phi / kTwoPi * kCoverageSlots) % kCoverageSlots;
    scratch.slots[static_cast<std::size_t>(slot < 0 ? slot + kCoverageSlots : slot)] = true;
  }
  const Point3 k{(tri[0].x + tri[1].x + tri[2].x) / 3.0, (tri[0].y + tri[1].y + tri[2].y) / 3.0,
                 (tri[0].z + tri[1].z + tri[2].z) / 3.0};
  // The radial vector at the centroid points away from the axis, so a negative dot product with
  // the normal means the triangle looks towards the axis. The corner order decides the normal, so
  // reversed winding would swap holes and shafts.
  const Vector3 w = radial(k, g);
  const Vector3 n = core::cross(tri[1] - tri[0], tri[2] - tri[0]);
  if (core::dot(w, n) < 0.0) {
    scratch.inward += core::magnitude(n);
  } else {
    scratch.outward += core::magnitude(n);
  }
}

// For callers that have no corner angles at hand. build_scene computes one angle per position and
// calls the other overload, which saves repeated atan2 calls on shared corners.
void cover_triangle(const CylinderGroup& g, GroupScratch& scratch, const Triangle3& tri) {
  cover_triangle(g, scratch, tri,
                 {angle_round(g, scratch, tri[0]), angle_round(g, scratch, tri[1]), angle_round(g, scratch, tri[2])});
}

// The group's angular frame: u across the axis, v = axis x u.
GroupScratch scratch_of(const CylinderGroup& g) {
  GroupScratch s;
  // The reference must not be parallel to the axis, or the projection below would have nothing
  // left to normalise. An axis with |x| under 0.9 is over 25 degrees away from x; any other is
  // well away from y.
  const Vector3 r = std::fabs(g.axis.x) < 0.9 ? Vector3{1, 0, 0} : Vector3{0, 1, 0};
  s.u = core::normalize(r - core::dot(r, g.axis) * g.axis);
  s.v = core::cross(g.axis, s.u);
  return s;
}

// Returns the index of the first group that matches, or appends a new one. groups and scratch grow
// together, so one index serves both. The first face's origin, axis and radius stay the group's
// reference and are not averaged with later faces. The axial extent starts inside out for the
// caller to widen.
std::size_t group_of(std::vector<CylinderGroup>& groups, std::vector<GroupScratch>& scratch, Point3 origin,
                     Vector3 a, double radius, double group_tolerance) {
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const CylinderGroup& g = groups[i];
    // The absolute value lets axes of opposite direction share a group. The cosine limit allows a
    // tilt of about 4.5e-5 radians.
    if (std::fabs(g.radius - radius) <= group_tolerance && std::fabs(core::dot(g.axis, a)) > kParallelAxisCosine &&
        core::magnitude(radial(origin, g)) <= group_tolerance) {
      return i;
    }
  }
  CylinderGroup g{.origin = origin, .axis = a, .radius = radius, .axial_min = kInf, .axial_max = -kInf};
  groups.push_back(g);
  scratch.push_back(scratch_of(g));
  return groups.size() - 1;
}

// The one range check on triangle indices. Its exception leaves build_scene and becomes the error
// result of project_view_edges.
const Point3& position_at(const adapter::FaceMeasurement& face, std::uint32_t index) {
  if (index >= face.positions.size()) {
    throw std::out_of_range(fmt::format("triangle index {} out of range ({} positions) in face {}", index,
                                        face.positions.size(), face.face_id));
  }
  return face.positions[index];
}

ProjectionScene build_scene(std::span<const SceneBody> bodies, double explode_factor) {
  // 1. Explode: moved copies, released when the build ends.
  std::vector<std::shared_ptr<const BodyMeasurements>> moved;
  moved.reserve(bodies.size());
  for (const SceneBody& body : bodies) {
    // A body without measurements gets an empty record, not a gap, so moved[b] keeps belonging to
    // bodies[b] and can be dereferenced in every later step.
    if (!body.measurements) {
      moved.push_back(std::make_shared<const BodyMeasurements>());
    } else if (explode_factor > kMinExplodeFactor) {
      // An offset of (10, 0, 0) with factor 2 moves the body by 20 along x; the matrix part is the
      // identity, so directions are unchanged.
      const Vector3 t = body.explode_offset * explode_factor;
      moved.push_back(std::make_shared<const BodyMeasurements>(
          transform_body_measurements(*body.measurements, {1, 0, 0, 0, 1, 0, 0, 0, 1, t.x, t.y, t.z})));
    } else {
      // Unmoved bodies share the caller's measurements and are not copied.
      moved.push_back(body.measurements);
    }
  }

  ProjectionScene scene;
  // 2. Triangle soup and bounds; every triangle index is checked here, so
  // the later steps may index freely.
  Bounds bounds;
  double tolerance_acc = 0.0;
  std::size_t triangle_count = 0;
  for (const auto& m : moved) {
    for (const auto& face : m->faces) triangle_count += face.triangles.size();
  }
  scene.triangles.reserve(triangle_count);
  for (const auto& m : moved) {
    for (const auto& face : m->faces) {
      for (const auto& tri : face.triangles) {
        scene.triangles.push_back({position_at(face, tri[0]), position_at(face, tri[1]), position_at(face, tri[2])});
      }
      // All positions count, whether or not a triangle uses them, and edge points are added below,
      // so a body with edges alone still has bounds.
      for (const Point3& p : face.positions) bounds.add(p);
    }
    for (const auto& edge : m->edges) {
      for (const Point3& p : edge.points) bounds.add(p);
    }
    // The coarsest body sets the tolerance for the whole scene.
    tolerance_acc = std::fmax(tolerance_acc, m->tolerance);
  }

  // 3. Size and tolerances.
  double diagonal = 1.0;
  // A scene without points gets diagonal 1, while its min and max stay at the inverted infinities.
  // A block of 100 x 50 x 20 has diagonal 113.6, which gives a group tolerance of about 1.1e-4, a
  // surface tolerance of 1.1e-3 and a probe offset of 0.11.
  if (!std::isinf(bounds.min.x)) diagonal = std::fmax(core::magnitude(bounds.max - bounds.min), kMinDiagonal);
  const double s = std::fmax(1.0, diagonal);
  const double group_tolerance = kGroupToleranceFactor * s;
  const double surface_tolerance = kSurfaceToleranceFactor * s;
  const double probe_offset = kProbeOffsetFactor * diagonal;
  scene.diagonal = diagonal;
  scene.min = bounds.min;
  scene.max = bounds.max;
  scene.tolerance = std::fmax(tolerance_acc, kMinToleranceFactor * diagonal);

  // 4, 5. Curved faces and cylinder groups.
  std::vector<GroupScratch> scratch;
  std::vector<double> angles;
  for (std::size_t b = 0; b < bodies.size(); ++b) {
    for (const auto& face : moved[b]->faces) {
      // Plane faces get no SceneFace, but their triangles are already in the soup and still hide
      // lines.
      if (face.positions.empty() || face.kind == adapter::SurfaceFitKind::Plane) continue;
      SceneFace out;
      out.id = fmt::format("{}:s{}", bodies[b].name, face.face_id);
      out.normals.reserve(face.positions.size());
      // An index and not a reference, because group_of may grow the vector and move its elements.
      // It stays empty for faces that are not cylinders.
      std::optional<std::size_t> group;
      // A sphere or cylinder with missing parameters fails both tests and is handled as a mesh.
      if (face.kind == adapter::SurfaceFitKind::Sphere && face.point && face.radius) {
        for (const Point3& p : face.positions) out.normals.push_back(unit_or_zero(p - *face.point));
        out.surface = SphereSurface{*face.point, *face.radius};
      } else if (face.kind == adapter::SurfaceFitKind::Cylinder && face.point && face.radius && face.axis) {
        const double length = core::magnitude(*face.axis);
        const Vector3 a = (length > kMinSceneLength && std::isfinite(length)) ? *face.axis / length : Vector3{0, 0, 1};
        for (const Point3& p : face.positions) {
          const Vector3 d = p - *face.point;
          // Points away from the axis even on the wall of a hole; which side the face shows is
          // found separately from the triangles.
          out.normals.push_back(unit_or_zero(d - core::dot(d, a) * a));
        }
        out.surface = CylinderSurface{*face.point, a, *face.radius};
        group = group_of(scene.cylinders, scratch, *face.point, a, *face.radius, group_tolerance);
      } else {
        std::vector<Vector3> sums(face.positions.size());
        for (const auto& tri : face.triangles) {
          const Vector3 n = core::cross(face.positions[tri[1]] - face.positions[tri[0]],
                                        face.positions[tri[2]] - face.positions[tri[0]]);
          // The cross products are added at full length, so larger triangles weigh more in a
          // vertex normal. A position that no triangle uses keeps a zero sum and gets a zero
          // normal.
          for (const auto i : tri) sums[i] += n;
        }
        for (const Vector3& n : sums) out.normals.push_back(unit_or_zero(n));
        out.surface = MeshSurface{};
      }
      if (group) {
        CylinderGroup& g = scene.cylinders[*group];
        for (const Point3& p : face.positions) {
          // Measured from the group's origin and not the face's own point, so that coaxial faces
          // of different bodies extend one common range.
          const double t = core::dot(p - g.origin, g.axis);
          g.axial_min = std::fmin(g.axial_min, t);
          g.axial_max = std::fmax(g.axial_max, t);
        }
        // Each position's angle once (a corner's angle is its position's).
        angles.clear();
        for (const Point3& p : face.positions) angles.push_back(angle_round(g, scratch[*group], p));
        for (const auto& tri : face.triangles) {
          cover_triangle(g, scratch[*group], {face.positions[tri[0]], face.positions[tri[1]], face.positions[tri[2]]},
                         {angles[tri[0]], angles[tri[1]], angles[tri[2]]});
        }
      }
      out.positions = face.positions;
      out.triangles = face.triangles;
      scene.faces.push_back(std::move(out));
    }
  }

  // 6. Group flags.
  std::optional<InsideTester> tester;
  for (std::size_t i = 0; i < scene.cylinders.size(); ++i) {
    CylinderGroup& g = scene.cylinders[i];
    int marked = 0;
    for (const bool slot : scratch[i].slots) marked += slot ? 1 : 0;
    // 68 of 72 slots is 340 degrees, so a few unmarked slots do not stop a group from being full.
    g.full = marked >= kFullCoverageSlots;
    g.hole = scratch[i].inward > scratch[i].outward;
    if (g.full && g.hole) {
      // The probes stand on the axis just beyond both ends of the walls. With an extent of 0 to 20
      // and a diagonal of 113.6 they sit at -0.114 and 20.114. The floor of a blind hole puts one
      // of them in material, so through stays false.
      const Point3 low = g.origin + (g.axial_min - probe_offset) * g.axis;
      const Point3 high = g.origin + (g.axial_max + probe_offset) * g.axis;
      if (!tester) tester.emplace(scene.triangles);
      g.through = !tester->inside(low) && !tester->inside(high);
    }
  }

  // 7. Edges, curved ones thinned once for every view.
  const ProjectionTolerances tol = projection_tolerances(scene.diagonal, scene.tolerance);
  for (std::size_t b = 0; b < bodies.size(); ++b) {
    const auto& flags = bodies[b].smooth_flags;
    for (const auto& edge : moved[b]->edges) {
      // A single point draws nothing. Skipped edges mean that a position in scene.edges is not an
      // edge id.
      if (edge.points.size() < 2) continue;
      SceneEdge out;
      out.id = fmt::format("{}:e{}", bodies[b].name, edge.edge_id);
      out.smooth = edge.edge_id < flags.size() && flags[edge.edge_id] != 0;
      out.normal = unit_or_none(edge.circle_normal);
      out.center = edge.centre;
      out.radius = edge.radius;
      // The enum's number is stored as it is, so the order of EdgeShape must agree with the codes
      // listed for kind; 0 is tested as a line below.
      out.kind = static_cast<std::uint8_t>(edge.shape);
      if (out.smooth) {
        // Groups of all bodies are tried and the first that holds every point wins. Its full flag
        // is already final here, which is why the edges come after the group flags.
        for (std::size_t gi = 0; gi < scene.cylinders.size(); ++gi) {
          const CylinderGroup& g = scene.cylinders[gi];
          bool on = true;
          for (const Point3& p : edge.points) {
            // Written as a negated <= so that a NaN distance counts as off the surface.
            if (!(std::fabs(core::magnitude(radial(p, g)) - g.radius) <= surface_tolerance)) {
              on = false;
              break;
            }
          }
          if (on) {
            out.seam = g.full;
            out.on_cylinder_line = out.kind == 0;
            out.cylinder_index = gi;
            break;
          }
        }
        // Runs even after a cylinder matched, so an edge on a partial cylinder can still become a
        // seam through a sphere. Only spheres of the edge's own body are tried.
        for (const auto& face : moved[b]->faces) {
          if (face.kind != adapter::SurfaceFitKind::Sphere || !face.point || !face.radius) continue;
          bool on = true;
          for (const Point3& p : edge.points) {
            if (!(std::fabs(core::distance(p, *face.point) - *face.radius) <= surface_tolerance)) {
              on = false;
              break;
            }
          }
          if (on) {
            out.seam = true;
            break;
          }
        }
      }
      out.points = edge.points;
      if (out.kind != 0) {
        out.view_points = thin_curve_points(out.points, tol.curve_chord, tol.curve_spacing);
        // An equal count is taken to mean that nothing was thinned, so the duplicate list is
        // dropped.
        if (out.view_points.size() == out.points.size()) out.view_points.clear();
      }
      scene.edges.push_back(std::move(out));
    }
  }
  return scene;
}

}  // namespace

// Any exception, including failed allocation, becomes an error value, and the half-built scene is
// discarded with it.
std::expected<ProjectionScene, document::CommandError> project_view_edges(std::span<const SceneBody> bodies,
                                                                          double explode_factor) {
  try {
    return build_scene(bodies, explode_factor);
  } catch (...) {
    return std::unexpected(document::command_error(
        document::ErrorKind::Panic, fmt::format("projection crashed: {}", api::crash_text(std::current_exception()))));
  }
}

// Copies the whole record first and then overwrites the geometry, so fields not named here carry
// over and absent optionals stay absent.
BodyMeasurements transform_body_measurements(const BodyMeasurements& body, const BodyTransform& m) {
  BodyMeasurements out = body;
  for (auto& face : out.faces) {
    if (face.normal) face.normal = map_vector(m, *face.normal);
    if (face.axis) face.axis = map_vector(m, *face.axis);
    if (face.point) face.point = map_point(m, *face.point);
    for (Point3& p : face.positions) p = map_point(m, p);
    face.centroid = map_point(m, face.centroid);
  }
  for (auto& edge : out.edges) {
    if (edge.direction) edge.direction = map_vector(m, *edge.direction);
    if (edge.centre) edge.centre = map_point(m, *edge.centre);
    if (edge.circle_normal) edge.circle_normal = map_vector(m, *edge.circle_normal);
    for (Point3& p : edge.points) p = map_point(m, p);
    edge.start = map_point(m, edge.start);
    edge.end = map_point(m, edge.end);
  }
  return out;
}

// Uses the same angular frame and marking as build_scene but a scratch of its own, so the group's
// flags are neither read nor changed. The result runs from 0 to 72.
std::size_t covered_slots(const CylinderGroup& group, std::span<const Triangle3> triangles) {
  GroupScratch scratch = scratch_of(group);
  for (const Triangle3& t : triangles) cover_triangle(group, scratch, t);
  std::size_t marked = 0;
  for (const bool slot : scratch.slots) marked += slot ? 1 : 0;
  return marked;
}

// A ray from inside a closed box leaves through one face, 1 crossing; from outside it meets the
// box in 0 or 2. The parity is meaningful only if the triangles close the volume.
bool point_inside_mesh(std::span<const Triangle3> triangles, Point3 point) {
  std::size_t crossings = 0;
  for (const Triangle3& t : triangles) crossings += ray_crosses(t, point) ? 1 : 0;
  return crossings % 2 == 1;
}

// Lays a square grid across the ray direction and lists in each cell the triangles whose box
// touches it. An early return leaves side_ at 0, which tells inside to test every triangle.
InsideTester::InsideTester(std::span<const Triangle3> triangles) : triangles_(triangles) {
  if (triangles.empty()) return;
  // Boxes of the triangles seen along the ray, widened a little so that
  // rounding at a triangle's border can never leave out a crossing.
  std::vector<std::array<double, 4>> boxes(triangles.size());
  double lo_u = kInf, lo_v = kInf, hi_u = -kInf, hi_v = -kInf;
  for (std::size_t i = 0; i < triangles.size(); ++i) {
    auto& b = boxes[i];
    b = {kInf, kInf, -kInf, -kInf};
    for (const Point3& p : triangles[i]) {
      const double u = core::dot(core::to_vector(p), kRayU);
      const double v = core::dot(core::to_vector(p), kRayV);
      // Only which cells a triangle lands in depends on its box, so plain
      // comparisons serve (a corner that is not a number never crosses).
      b[0] = std::min(b[0], u);
      b[1] = std::min(b[1], v);
      b[2] = std::max(b[2], u);
      b[3] = std::max(b[3], v);
    }
    lo_u = std::min(lo_u, b[0]);
    lo_v = std::min(lo_v, b[1]);
    hi_u = std::max(hi_u, b[2]);
    hi_v = std::max(hi_v, b[3]);
  }
  const double extent = std::fmax(hi_u - lo_u, hi_v - lo_v);
  if (!std::isfinite(extent) || !(extent > 0.0)) return;  // brute force
  const double margin = extent * 1e-9;
  // Aims at about four triangles per cell: 10,000 triangles give sqrt(2500) = 50 cells a side. The
  // upper limit bounds the memory for the cell table.
  const auto side = std::clamp<std::size_t>(
      core::saturating_cast<std::size_t>(std::sqrt(static_cast<double>(triangles.size()) / 4.0)), 1, 1024);
  origin_u_ = lo_u - margin;
  origin_v_ = lo_v - margin;
  // The grid starts one margin below the lowest corner, so four margins leave three beyond the
  // highest, and a box widened by one margin still fits.
  cell_ = (extent + 4 * margin) / static_cast<double>(side);
  // Set before the cells are visited, because cell_of, cell_of_v and the cell number all read
  // side_.
  side_ = side;
  // Each cell's triangles in index order: counted, then filled.
  const auto for_each_cell = [&](std::size_t i, auto&& visit) {
    const auto& b = boxes[i];
    const std::size_t u0 = cell_of(b[0] - margin), u1 = cell_of(b[2] + margin);
    const std::size_t v0 = cell_of_v(b[1] - margin), v1 = cell_of_v(b[3] + margin);
    for (std::size_t u = u0; u <= u1; ++u) {
      for (std::size_t v = v0; v <= v1; ++v) visit(u * side_ + v);
    }
  };
  // Counts are stored one place ahead, so that the running sum turns them into start positions:
  // counts 2, 0, 3 become 0, 2, 2, 5.
  starts_.assign(side * side + 1, 0);
  for (std::size_t i = 0; i < triangles.size(); ++i) for_each_cell(i, [&](std::size_t c) { ++starts_[c + 1]; });
  for (std::size_t c = 0; c < side * side; ++c) starts_[c + 1] += starts_[c];
  entries_.resize(starts_.back());
  // A copy of the starts that moves forward as entries are written; starts_ itself must stay as it
  // is for lookups.
  std::vector<std::size_t> fill(starts_.begin(), starts_.end() - 1);
  for (std::size_t i = 0; i < triangles.size(); ++i) {
    for_each_cell(i, [&](std::size_t c) { entries_[fill[c]++] = static_cast<std::uint32_t>(i); });
  }
}

// A value on the far border is clamped into the last cell. Needs side_ above 0, since side_ - 1
// would otherwise wrap round.
std::size_t InsideTester::cell_of(double u) const {
  return std::min(core::saturating_cast<std::size_t>(std::floor((u - origin_u_) / cell_)), side_ - 1);
}
std::size_t InsideTester::cell_of_v(double v) const {
  return std::min(core::saturating_cast<std::size_t>(std::floor((v - origin_v_) / cell_)), side_ - 1);
}

bool InsideTester::inside(Point3 point) const {
  if (side_ == 0) return point_inside_mesh(triangles_, point);
  const double u = core::dot(core::to_vector(point), kRayU);
  const double v = core::dot(core::to_vector(point), kRayV);
  const double fu = std::floor((u - origin_u_) / cell_);
  const double fv = std::floor((v - origin_v_) / cell_);
  // Outside the grid (or NaN) no triangle's box holds the point's ray.
  if (!(fu >= 0.0 && fv >= 0.0 && fu < static_cast<double>(side_) && fv < static_cast<double>(side_))) return false;
  std::size_t crossings = 0;
  const std::size_t cell = cell_of(u) * side_ + cell_of_v(v);
  // Reads a single cell, so a triangle listed in several cells is still counted once; a second
  // count would flip the parity.
  for (std::size_t k = starts_[cell]; k < starts_[cell + 1]; ++k) {
    const std::uint32_t i = entries_[k];
    crossings += ray_crosses(triangles_[i], point) ? 1 : 0;
  }
  return crossings % 2 == 1;
}

}  // namespace lv::drawing::project
