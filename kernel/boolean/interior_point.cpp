/*
 * Picks one point to stand for a face by trying methods in turn, each of which returns nothing
 * when it cannot answer, so that face_interior_point takes the first success. The planar and
 * domain stages both turn the boundary wires into 2D polygons, one in the face's plane and the
 * other in the surface's parameters, and map the point they find back to space. The mesh stage is
 * reached only when both have failed. Nothing is kept between calls.
 */
#include "kernel/boolean/interior_point.hpp"

#include <cmath>
#include <limits>

#include "kernel/boolean/boolean_curve.hpp"
#include "kernel/boolean/face_division.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/geometry/surface_kinds.hpp"

namespace lv::boolean {

namespace {

// The divided points of an edge in its direction of use.
std::vector<core::Point3> edge_points(const GeometricEdge& edge, double tol) {
  const BooleanCurve curve = edge.curve();
  const auto [t0, t1] = boolean_curve_range(curve);
  std::vector<core::Point3> points = boolean_curve_division(curve, t0, t1, tol).points;
  // The division runs along the curve's own parameter, so an edge used backwards is reversed to
  // let each edge of a wire end where the next begins.
  if (!edge.orientation) std::reverse(points.begin(), points.end());
  return points;
}

std::optional<core::Point3> planar_point(const BooleanFace& face, double tol) {
  const auto plane = face_plane(face.surface_cell, face.orientation);
  if (!plane) return std::nullopt;
  const PlaneFrame frame = PlaneFrame::of(plane->origin, plane->normal);
  std::vector<Polygon2> polygons;
  for (const GeometricWire& wire : oriented_boundaries(face)) {
    Polygon2 polygon;
    for (const GeometricEdge& edge : wire.edges) {
      const std::vector<core::Point3> points = edge_points(edge, tol);
      // The last point of each edge is left out because the next edge starts there: four straight
      // edges of two points each give 4 corners, not 8 with every corner doubled.
      for (std::size_t k = 0; k + 1 < points.size(); ++k) polygon.push_back(frame.project(points[k]));
    }
    polygons.push_back(std::move(polygon));
  }
  const auto p = polygon_interior_point(polygons, tol);
  if (!p) return std::nullopt;
  return frame.lift(*p);
}

// A candidate for the domain search: the span's approximate length in space and the parameters of
// its middle.
struct Span {
  double width = 0.0;
  double u = 0.0;
  double v = 0.0;
};

std::optional<core::Point3> domain_point(const BooleanFace& face, double tol) {
  const geometry::Surface surface = face.surface();
  // Without this check a face with no wires would get an empty polygon list, which does not count
  // as a failure.
  if (face.boundaries.empty()) return std::nullopt;
  const auto polygons = wire_uv_polygons(face, surface, tol);
  if (!polygons) return std::nullopt;
  std::optional<Span> widest;
  const auto consider = [&](double width, double u, double v) {
    // The first candidate needs a positive width and later ones must be strictly wider, so ties
    // keep the earlier span and a NaN width is never taken.
    if (widest ? width > widest->width : width > 0.0) widest = Span{width, u, v};
  };
  for (const ScanSpan& s : scanline_spans(*polygons, kDomainScanLines)) {
    const double mid = (s.from + s.to) / 2.0;
    if (s.axis == 1) {
      // Parameter length times the derivative's size at the middle estimates length in space,
      // making spans along u and v comparable. On a cylinder of radius 10, 0.5 radians counts as 5
      // and beats an axial span of 3.
      consider((s.to - s.from) * core::magnitude(geometry::surface_uder(surface, mid, s.value)), mid, s.value);
    } else {
      consider((s.to - s.from) * core::magnitude(geometry::surface_vder(surface, s.value, mid)), s.value, mid);
    }
  }
  if (!widest) return std::nullopt;
  const core::Point3 p = geometry::surface_subs(surface, widest->u, widest->v);
  if (!std::isfinite(p.x)) return std::nullopt;
  return p;
}

std::optional<core::Point3> mesh_point(const FaceMeshMap& meshes, const BooleanFace& face) {
  const auto it = meshes.find(face.identity());
  if (it == meshes.end() || !it->second) return std::nullopt;
  return it->second->read([](const std::optional<mesh::IndexedMesh>& stored) -> std::optional<core::Point3> {
    if (!stored) return std::nullopt;
    const mesh::IndexedMesh& m = *stored;
    std::optional<core::Point3> best;
    double best_size = 0.0;
    for (const mesh::MeshTriangle& t : mesh::mesh_triangles(m)) {
      const core::Point3 a = mesh::corner_position(m, t[0]);
      const core::Point3 b = mesh::corner_position(m, t[1]);
      const core::Point3 c = mesh::corner_position(m, t[2]);
      // This is twice the triangle's area; the factor does not matter for comparing sizes.
      const double size = core::magnitude(core::cross(b - a, c - a));
      // The later of equal triangles wins.
      if (!best || !core::total_order_less(size, best_size)) {
        best_size = size;
        best = core::to_point((core::to_vector(a) + core::to_vector(b) + core::to_vector(c)) / 3.0);
      }
    }
    return best;
  });
}

}  // namespace

std::optional<std::vector<Polygon2>> wire_uv_polygons(const BooleanFace& face, const geometry::Surface& surface,
                                                      double tol) {
  // The division's own polygons: a point on a closed surface's seam is
  // placed by the search at either end of the period, and the wire jumps
  // across the whole domain and back there unless it is unwrapped. A
  // quarter of a ring bounded by the seam meridian had scan spans over the
  // three quarters beyond it and its point there, on the other side of a
  // tool's face through the axis.
  std::vector<Polygon2> out;
  PolylineCache cache;
  SideParameterCache side_answers;
  for (const GeometricWire& wire : face.boundaries) {
    if (wire.edges.empty()) return std::nullopt;
    auto polygon = parameter_polyline(surface, wire, cache, tol, side_answers);
    // One unusable wire rejects the whole face, since scan spans computed without it could run
    // across a hole.
    if (!polygon || polygon->size() <= 2) return std::nullopt;
    out.push_back(std::move(*polygon));
  }
  return out;
}

core::Point3 face_interior_point(const FaceMeshMap& meshes, double tol, const BooleanFace& face) {
  if (const auto p = planar_point(face, tol)) return *p;
  if (const auto p = domain_point(face, tol)) return *p;
  if (const auto p = mesh_point(meshes, face)) return *p;
  const std::vector<GeometricWire> wires = oriented_boundaries(face);
  // Both levels are checked before front() is called, as that is undefined on an empty vector.
  if (wires.empty() || wires.front().edges.empty()) throw core::KernelFault("out of bounds access");
  return wire_vertices(wires.front(), false).front().point();
}

}  // namespace lv::boolean
