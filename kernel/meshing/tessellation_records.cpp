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

// Negates every normal when, summed over the triangles, the normals point
// against the counter-clockwise (u, v) winding; the winding stays.
void orient_mesh_normals(FaceMesh& mesh) {
  double total = 0.0;
  for (const auto& t : mesh.triangles) {
    const core::Point3& a = mesh.positions[t[0].pos];
    const core::Point3& b = mesh.positions[t[1].pos];
    const core::Point3& c = mesh.positions[t[2].pos];
    const core::Vector3 area = core::cross(b - a, c - a);
    const core::Vector3 normals = mesh.normals[t[0].pos] + mesh.normals[t[1].pos] + mesh.normals[t[2].pos];
    const double term = core::dot(area, normals);
    if (std::isfinite(term)) total += term;
  }
  if (total < 0.0) {
    for (auto& n : mesh.normals) n = -n;
  }
}

}  // namespace lv::meshing
