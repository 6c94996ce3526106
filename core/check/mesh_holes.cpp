#include "core/check/mesh_holes.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "core/check/triangle_bvh.hpp"
#include "core/check/triangle_ops.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/geometry/fitting.hpp"

namespace lv::check {
namespace {

using core::Point3;
using core::Vector3;

using lv::core::kInf;
// Grouping and cap tolerance: this fraction of the body diagonal plus the
// absolute length (mm).
constexpr double kHoleToleranceFactor = 1e-6;
constexpr double kHoleToleranceFloor = 0.001;
// Two axes are the same when their cosine's magnitude exceeds this.
constexpr double kCoaxialCosine = 0.9999;
// A group is a hole when its walls go at least this far around the axis.
constexpr double kMinCoverageDegrees = 270.0;
using lv::core::kDegreesPerRadian;
// A cap lies from the end plane outward up to this many radii and within
// the radius widened by this factor.
constexpr double kCapReach = 1.2;
constexpr double kCapRadius = 1.001;
// The ray vote's probe point lies beyond the end by this share of the radius,
// at least the floor (mm).
constexpr double kProbeShare = 0.02;
constexpr double kProbeFloor = 0.002;
// Crossings closer than this along a vote ray are one crossing.
constexpr double kSameCrossing = 1e-9;
// Three fixed, slightly skewed unit directions, so that no vote ray runs
// along the axes or the faces of an axis-aligned body.
constexpr std::array<Vector3, 3> kVoteDirections = {
    Vector3{0.5772169184758245, 0.5773169214069533, 0.577516927269211},
    Vector3{-0.6103968870067801, 0.35022772205307057, 0.7104619504505145},
    Vector3{0.2708409122686281, -0.8024915919070463, -0.5316506796384182},
};

double hole_tolerance(const CheckModel& model) { return model.diagonal * kHoleToleranceFactor + kHoleToleranceFloor; }

// The axis turned so that its component of largest magnitude is positive (a
// tie between x and y goes to y; z wins at least equal to both).
Vector3 oriented(const Vector3& axis) {
  const double ax = std::abs(axis.x);
  const double ay = std::abs(axis.y);
  const double az = std::abs(axis.z);
  double largest = ay >= ax ? axis.y : axis.x;
  if (az >= std::max(ax, ay)) largest = axis.z;
  // Adding +0 turns the -0 components a flipped axis gets into +0, so that
  // the axis reads [1, 0, 0] in the findings' texts, not [1, -0, -0].
  return (largest < 0.0 ? -axis : axis) + Vector3{0.0, 0.0, 0.0};
}


struct Candidate {
  std::size_t face = 0;
  Vector3 axis;
  Point3 point;
  double radius = 0.0;
  double lower = kInf;
  double upper = -kInf;
};

template <typename Visit>
void for_each_corner(const CheckModel& model, const CheckFace& face, Visit&& visit) {
  for (const std::uint32_t t : face.triangles) {
    for (const std::uint32_t v : model.triangles.at(t)) visit(model.vertices.at(v));
  }
}

std::vector<Candidate> candidates(const CheckModel& model) {
  std::vector<Candidate> out;
  for (std::size_t f = 0; f < model.faces.size(); ++f) {
    const CheckFace& face = model.faces[f];
    if (face.kind != FaceKind::Cylinder || !face.concave || !face.axis || !face.point || !face.radius) continue;
    if (face.triangles.empty()) continue;
    Candidate c{.face = f, .axis = oriented(*face.axis), .point = *face.point, .radius = *face.radius};
    for_each_corner(model, face, [&](const Point3& corner) {
      const double t = core::dot(corner - c.point, c.axis);
      c.lower = core::fmin_skip_nan(c.lower, t);
      c.upper = core::fmax_skip_nan(c.upper, t);
    });
    out.push_back(c);
  }
  return out;
}

struct Group {
  Vector3 axis;
  Point3 point;
  double radius = 0.0;
  double lower = 0.0;
  double upper = 0.0;
  std::vector<std::size_t> faces;
};

// Joins k to the group when it shares the axis line and the radius and its
// axial range meets the group's, widened by the tolerance.
bool join(Group& group, const Candidate& k, double tol) {
  if (!(std::abs(core::dot(k.axis, group.axis)) > kCoaxialCosine)) return false;
  if (!(distance_from_line(k.point, group.point, group.axis) < tol)) return false;
  if (!(std::abs(k.radius - group.radius) < tol)) return false;
  const double h = core::dot(k.point - group.point, group.axis);
  if (!(k.lower + h <= group.upper + tol && k.upper + h >= group.lower - tol)) return false;
  group.lower = core::fmin_skip_nan(group.lower, k.lower + h);
  group.upper = core::fmax_skip_nan(group.upper, k.upper + h);
  group.faces.push_back(k.face);
  return true;
}

std::vector<Group> groups(const std::vector<Candidate>& list, double tol) {
  std::vector<Group> out;
  std::vector<bool> taken(list.size(), false);
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (taken[i]) continue;
    taken[i] = true;
    const Candidate& seed = list[i];
    Group group{seed.axis, seed.point, seed.radius, seed.lower, seed.upper, {seed.face}};
    // Repeated passes, so that a candidate that touches the group only
    // through a later member still joins.
    for (bool joined = true; joined;) {
      joined = false;
      for (std::size_t k = 0; k < list.size(); ++k) {
        if (taken[k] || !join(group, list[k], tol)) continue;
        taken[k] = true;
        joined = true;
      }
    }
    out.push_back(std::move(group));
  }
  return out;
}

// Degrees of the circle about the group's axis that its walls cover; none
// when no corner lies off the axis.
std::optional<double> coverage(const CheckModel& model, const Group& group) {
  const Vector3 u = geometry::perpendicular_unit_vector(group.axis);
  const Vector3 v = core::cross(group.axis, u);
  std::vector<double> angles;
  for (const std::size_t f : group.faces) {
    for_each_corner(model, model.faces[f], [&](const Point3& corner) {
      const Vector3 d = corner - group.point;
      const double x = core::dot(d, u);
      const double y = core::dot(d, v);
      if (x * x + y * y > 0.0) angles.push_back(std::atan2(y, x) * kDegreesPerRadian);
    });
  }
  if (angles.empty()) return std::nullopt;
  std::sort(angles.begin(), angles.end(), core::total_order_less);
  double gap = angles.front() + 360.0 - angles.back();
  for (std::size_t i = 0; i + 1 < angles.size(); ++i) gap = core::fmax_skip_nan(gap, angles[i + 1] - angles[i]);
  return std::max(360.0 - gap, 0.0);
}

// Whether the face lies in the cap region of the hole's end.
bool caps(const CheckModel& model, const CheckFace& face, const CheckHole& hole, int side, double tol) {
  for (const std::uint32_t t : face.triangles) {
    for (const std::uint32_t v : model.triangles.at(t)) {
      const Point3& corner = model.vertices.at(v);
      const Vector3 d = corner - hole.center;
      const double e = core::dot(d, hole.axis);
      const double q = side * e - hole.length / 2.0;
      if (!(q >= -tol && q <= kCapReach * hole.radius + tol)) return false;
      if (!(core::magnitude(d - hole.axis * e) <= kCapRadius * hole.radius + tol)) return false;
    }
  }
  return true;
}

// An odd number of crossings: the point lies inside the solid.
bool says_inside(const CheckModel& model, const Point3& p, const Vector3& dir) {
  std::size_t crossings = 0;
  std::optional<double> previous;
  for (const RayHit& hit : ray_hits(model.bvh, p, dir)) {
    if (!previous || hit.t - *previous > kSameCrossing) ++crossings;
    previous = hit.t;
  }
  return crossings % 2 == 1;
}

}  // namespace

bool end_is_open(const CheckModel& model, const CheckHole& hole, int side) {
  const double tol = hole_tolerance(model);
  for (std::size_t f = 0; f < model.faces.size(); ++f) {
    const CheckFace& face = model.faces[f];
    if (std::binary_search(hole.faces.begin(), hole.faces.end(), f) || face.triangles.empty()) continue;
    // Another stretch of the same bore never closes this one.
    if (face.kind == FaceKind::Cylinder && face.concave && face.axis && face.point &&
        std::abs(core::dot(*face.axis, hole.axis)) > kCoaxialCosine &&
        distance_from_line(*face.point, hole.center, hole.axis) < tol) {
      continue;
    }
    if (caps(model, face, hole, side, tol)) return false;
  }
  const double beyond = hole.length / 2.0 + std::max(kProbeShare * hole.radius, kProbeFloor);
  const Point3 probe = hole.center + hole.axis * (side * beyond);
  int inside = 0;
  for (const Vector3& dir : kVoteDirections) inside += says_inside(model, probe, dir) ? 1 : 0;
  return inside < 2;
}

MeshHoles find_mesh_holes(const CheckModel& model) {
  const double tol = hole_tolerance(model);
  MeshHoles out;
  for (const Group& group : groups(candidates(model), tol)) {
    const std::optional<double> covered = coverage(model, group);
    if (!covered || !(*covered >= kMinCoverageDegrees)) continue;
    CheckHole hole;
    hole.faces = group.faces;
    std::sort(hole.faces.begin(), hole.faces.end());
    hole.axis = group.axis;
    hole.center = group.point + group.axis * ((group.lower + group.upper) / 2.0);
    hole.radius = group.radius;
    hole.length = group.upper - group.lower;
    hole.coverage = *covered;
    hole.open_below = end_is_open(model, hole, -1);
    hole.open_above = end_is_open(model, hole, 1);
    out.holes.push_back(std::move(hole));
  }
  std::stable_sort(out.holes.begin(), out.holes.end(), [](const CheckHole& a, const CheckHole& b) {
    for (const auto& [x, y] : {std::pair{a.center.x, b.center.x}, std::pair{a.center.y, b.center.y},
                               std::pair{a.center.z, b.center.z}, std::pair{a.radius, b.radius}}) {
      if (const int c = core::total_order_compare(x, y); c != 0) return c < 0;
    }
    return false;
  });
  out.face_hole.assign(model.faces.size(), std::nullopt);
  for (std::size_t h = 0; h < out.holes.size(); ++h) {
    for (const std::size_t f : out.holes[h].faces) out.face_hole.at(f) = h;
  }
  return out;
}

}  // namespace lv::check
