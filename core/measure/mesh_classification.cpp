/*
 * Turns one edge or one face of a display mesh into a measure target. An id is looked up in the
 * mesh's id list, its position selects a range, and range and indices are checked before a
 * coordinate is read. The points then go to a kernel fit whose tolerance grows with their extent,
 * and the kind of fit decides the geometry word. Length, area and centroid come from the mesh
 * pieces themselves, not from the fitted shape. Nothing is kept between calls, and the mesh is
 * only read.
 */
#include "core/measure/mesh_classification.hpp"

#include <algorithm>
#include <cmath>
#include <variant>
#include <vector>

#include "kernel/core/numeric.hpp"
#include "kernel/geometry/fitting.hpp"

namespace lv::measure {

namespace {

using core::Point3;
using core::Vector3;

// Three floats make a point, so point 2 is read from entries 6, 7 and 8. There is no bounds check
// here: callers must have proved that i is in range.
Point3 point_at(const std::vector<float>& xyz, std::size_t i) {
  return {static_cast<double>(xyz[3 * i]), static_cast<double>(xyz[3 * i + 1]), static_cast<double>(xyz[3 * i + 2])};
}
Vector3 vector_at(const std::vector<float>& xyz, std::size_t i) { return core::to_vector(point_at(xyz, i)); }

// The position of the first entry equal to id, or nothing.
std::optional<std::size_t> position_of(const std::vector<std::uint32_t>& ids, std::uint32_t id) {
  const auto it = std::find(ids.begin(), ids.end(), id);
  if (it == ids.end()) return std::nullopt;
  return static_cast<std::size_t>(it - ids.begin());
}

// A mesh target's fixed parts: not exact, 0.05 mm, one none shape.
MeasureTarget mesh_target(EntityKind kind, std::uint32_t id) {
  MeasureTarget t;
  t.entity.kind = kind;
  t.entity.id = id;
  t.shapes.emplace_back(NoShape{});
  t.tolerance = kMeshTolerance;
  t.exact = false;
  return t;
}

void set_radius(MeasuredEntity& e, double r) {
  e.radius = r;
  e.diameter = 2.0 * r;
}

// Sorts the face's vertex indices and removes repeats: insertion for short
// lists, the general sort above (both give the one ascending order).
void sort_unique(std::vector<std::uint32_t>& v) {
  if (v.size() <= 20) {
    for (std::size_t i = 1; i < v.size(); ++i) {
      const std::uint32_t x = v[i];
      std::size_t j = i;
      // Larger entries move one place right until x fits: in {3, 7, 5} the 7 moves and 5 lands at
      // position 1.
      for (; j > 0 && v[j - 1] > x; --j) v[j] = v[j - 1];
      v[j] = x;
    }
  } else {
    std::sort(v.begin(), v.end());
  }
  // std::unique only drops equal neighbours, so the sort has to come first.
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

}  // namespace

double mesh_fit_tolerance(std::span<const Point3> points) {
  bool any = false;
  Point3 lo{};
  Point3 hi{};
  for (const Point3& p : points) {
    if (!core::all_finite(p)) continue;
    if (!any) {
      // Both corners start at the first finite point. Growing from the zero defaults would pull
      // the origin into the box and loosen the tolerance of a small part lying far from it.
      lo = hi = p;
      any = true;
      continue;
    }
    for (std::size_t a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], p[a]);
      hi[a] = std::max(hi[a], p[a]);
    }
  }
  if (!any) return kMeshFitFactor;
  // A diagonal of 50 gives 0.001, while one of 0.2 counts as 1 and gives 2e-5.
  return kMeshFitFactor * std::max(core::distance(lo, hi), 1.0);
}

std::optional<MeasureTarget> classify_edge_curve(const api::MeshBuffers& mesh, std::uint32_t edge_id) {
  const auto at = position_of(mesh.edge_ids, edge_id);
  // Ids and ranges are parallel lists, so a position found in one still has to exist in the other.
  if (!at || *at >= mesh.edge_ranges.size()) return std::nullopt;
  const api::IndexRange range = mesh.edge_ranges[*at];
  // front() and back() below need at least one point.
  if (range.count == 0) return std::nullopt;
  // The sum is taken in 64 bits, because in 32 bits 4294967295 + 2 would wrap to 1 and pass.
  if (std::uint64_t{range.start} + range.count > mesh.edge_point_count()) return std::nullopt;

  std::vector<Point3> polyline;
  polyline.reserve(range.count);
  for (std::uint32_t i = 0; i < range.count; ++i) polyline.push_back(point_at(mesh.edge_points, range.start + i));

  double length = 0.0;
  for (std::size_t i = 1; i < polyline.size(); ++i) length += core::distance(polyline[i - 1], polyline[i]);

  MeasureTarget t = mesh_target(EntityKind::Edge, edge_id);
  MeasuredEntity& e = t.entity;
  e.length = length;
  e.start = polyline.front();
  e.end = polyline.back();

  const geometry::CurveFit fit = geometry::fit_curve(polyline, mesh_fit_tolerance(polyline));
  if (const auto* line = std::get_if<geometry::CurveFitLine>(&fit)) {
    e.geometry = "line";
    e.direction = line->direction;
  } else if (const auto* circle = std::get_if<geometry::CurveFitCircle>(&fit)) {
    e.center = circle->center;
    e.axis = circle->normal;
    set_radius(e, circle->radius);
    const double gap = core::distance(polyline.front(), polyline.back());
    // The allowed gap scales with the radius but not below 1: radius 50 allows 5e-5, radius 0.2
    // allows 1e-6.
    if (gap <= std::max(circle->radius, 1.0) * kClosedCircleGap) {
      e.geometry = "circle";
      e.sweep_degrees = 360.0;
    } else {
      e.geometry = "arc";
      // Arc length over radius is the angle in radians: 15.708 on radius 10 gives 1.5708, about 90
      // degrees. The length is a sum of chords, so the sweep comes out slightly low on a coarse
      // polyline.
      e.sweep_degrees = length / circle->radius * kDegreesPerRadian;
    }
  } else {
    e.geometry = "curve";
  }

  push_polyline_primitives(polyline, t.primitives);
  return t;
}

std::optional<MeasureTarget> face_geometry_summary(const api::MeshBuffers& mesh, std::uint32_t face_id) {
  const auto at = position_of(mesh.face_ids, face_id);
  if (!at || *at >= mesh.face_ranges.size()) return std::nullopt;
  const api::IndexRange range = mesh.face_ranges[*at];
  if (std::uint64_t{range.start} + range.count > mesh.indices.size()) return std::nullopt;
  const std::size_t vertices = mesh.vertex_count();
  const std::span<const std::uint32_t> indices(mesh.indices.data() + range.start, range.count);
  // Each index is checked up front because the loops below read positions unchecked.
  for (const std::uint32_t v : indices) {
    if (v >= vertices) return std::nullopt;
  }

  MeasureTarget t = mesh_target(EntityKind::Face, face_id);
  MeasuredEntity& e = t.entity;

  double area = 0.0;
  Vector3 weighted{};
  // The division drops one or two trailing indices: 7 indices make 2 triangles, though the seventh
  // still joins the points to fit.
  const std::size_t triangles = indices.size() / 3;
  t.primitives.reserve(triangles);
  for (std::size_t k = 0; k < triangles; ++k) {
    const Point3 a = point_at(mesh.positions, indices[3 * k]);
    const Point3 b = point_at(mesh.positions, indices[3 * k + 1]);
    const Point3 c = point_at(mesh.positions, indices[3 * k + 2]);
    const double triangle_area = 0.5 * core::magnitude(core::cross(b - a, c - a));
    area += triangle_area;
    // Each triangle's own centroid counts by its area, so the sum divided by the total area does
    // not depend on how finely a region is meshed.
    weighted += (core::to_vector(a) + core::to_vector(b) + core::to_vector(c)) / 3.0 * triangle_area;
    t.primitives.push_back({.kind = PrimitiveKind::Triangle, .points = {a, b, c}});
  }

  // Neighbouring triangles repeat their shared vertices: two with a common edge have 6 indices but
  // 4 distinct vertices. The fit gets each index once.
  std::vector<std::uint32_t> distinct(indices.begin(), indices.end());
  sort_unique(distinct);
  std::vector<Point3> points;
  std::vector<Vector3> normals;
  points.reserve(distinct.size());
  normals.reserve(distinct.size());
  for (const std::uint32_t v : distinct) {
    points.push_back(point_at(mesh.positions, v));
    // A mesh without normals (the decoder accepts none only for an empty
    // vertex list) cannot reach here; the check keeps an odd buffer safe.
    normals.push_back(3 * std::size_t{v} + 2 < mesh.normals.size() ? vector_at(mesh.normals, v) : Vector3{});
  }

  const geometry::SurfaceFit fit =
      geometry::fit_surface(points, normals, mesh_fit_tolerance(points), kMeshFitAngle);
  switch (fit.kind) {
    case geometry::kSurfaceFitPlane: e.geometry = "plane"; break;
    case geometry::kSurfaceFitCylinder: e.geometry = "cylinder"; break;
    case geometry::kSurfaceFitSphere: e.geometry = "sphere"; break;
    default: e.geometry = "surface"; break;
  }
  e.normal = fit.normal;
  e.axis = fit.axis;
  e.center = fit.point;
  if (fit.radius) set_radius(e, *fit.radius);

  e.area = area;
  // Without triangles, or with degenerate ones only, the division would be 0 / 0. The vertex with
  // the lowest index stands in then, and a NaN area takes the same way.
  if (area > 0.0) {
    e.centroid = core::to_point(weighted / area);
  } else if (!points.empty()) {
    e.centroid = points.front();
  } else {
    e.centroid = Point3{};
  }
  return t;
}

}  // namespace lv::measure
