#include "kernel/meshing/tessellation_records.hpp"

#include <cmath>

namespace lv::meshing {

AngleDirections surface_angle_directions(const lv::geometry::Surface& surface) {
  using namespace lv::geometry;
  return std::visit(Overloaded{
                        [](const RevolutionSurface& s) {
                          return AngleDirections{!s.orientation, s.orientation};
                        },
                        [](const SphericalSurface& s) {
                          return AngleDirections{!s.orientation, s.orientation};
                        },
                        [](const ToroidalSurface&) {
                          return AngleDirections{true, true};
                        },
                        [](const auto&) { return AngleDirections{}; },
                    },
                    static_cast<const Surface::variant&>(surface));
}

namespace {

// One polygon's part in the orientation check: its area vector (the sum of
// the cross products of consecutive corners' offsets from the centroid)
// against the sum of its corners' normals (corners without a normal add
// nothing). NaN for a corner outside the lists, so that it counts nothing.
template <typename Corners>
double orientation_term(const FaceMesh& mesh, const Corners& corners) {
  const std::size_t n = std::size(corners);
  core::Vector3 centroid{0, 0, 0};
  for (const auto& c : corners) {
    if (c.pos >= mesh.positions.size()) return NAN;
    centroid = centroid + core::to_vector(mesh.positions[c.pos]);
  }
  centroid = centroid / static_cast<double>(n);
  core::Vector3 area{0, 0, 0};
  core::Vector3 normals{0, 0, 0};
  for (std::size_t k = 0; k < n; ++k) {
    const auto& c = corners[k];
    const auto& d = corners[(k + 1) % n];
    area = area + core::cross(core::to_vector(mesh.positions[c.pos]) - centroid,
                              core::to_vector(mesh.positions[d.pos]) - centroid);
    if (c.nor && *c.nor < mesh.normals.size()) normals = normals + mesh.normals[*c.nor];
  }
  return core::dot(area, normals);
}

}  // namespace

// Negates every normal when, summed over all polygons, the normals point
// against the polygons' winding; positions, uvs and polygons stay.
void orient_mesh_normals(FaceMesh& mesh) {
  double total = 0.0;
  const auto add = [&](double term) {
    if (std::isfinite(term)) total += term;
  };
  for (const auto& t : mesh.triangles) add(orientation_term(mesh, t));
  for (const auto& q : mesh.quads) add(orientation_term(mesh, q));
  for (const auto& p : mesh.polygons) {
    if (!p.empty()) add(orientation_term(mesh, p));
  }
  if (total < 0.0) {
    for (auto& n : mesh.normals) n = -n;
  }
}

}  // namespace lv::meshing
