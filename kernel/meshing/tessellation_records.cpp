#include "kernel/meshing/tessellation_records.hpp"

#include "kernel/mesh/mesh_ops.hpp"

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

// Negates every normal when, summed over all polygons, the normals point
// against the polygons' winding; positions, uvs and polygons stay.
void orient_mesh_normals(FaceMesh& mesh) {
  if (mesh::orientation_alignment(mesh) < 0.0) {
    for (auto& n : mesh.normals) n = -n;
  }
}

}  // namespace lv::meshing
