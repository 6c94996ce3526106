// Arbitrary trimmed domains on a plane, a sphere and a torus through the
// face triangulation (interior grid, chord refinement, anisotropy), and the
// result through the display mesh appender.

#include <cstdint>
#include <vector>

#include "kernel/api/mesh_buffers.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/geometry/sphere_torus.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/meshing/face_mesh_append.hpp"
#include "kernel/meshing/face_triangulation.hpp"
#include "kernel/meshing/fuzz/carried_points.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lv;
  if (size < 1) return 0;
  const std::uint8_t kind = *data++;
  --size;
  const geometry::Surface surfaces[] = {
      geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 4.5, 0}},
      geometry::SphericalSurface{geometry::Sphere{{0, 0, 0}, 2}},
      geometry::ToroidalSurface{geometry::Torus{{0, 0, 0}, 3, 1}},
  };
  const geometry::Surface& surface = surfaces[kind % 3];
  // Projected boundaries lie within a few periods of the surface's range; a
  // domain of astronomic size only measures the grid budget.
  std::vector<meshing::BoundaryLoop> loops =
      meshing::fuzz::read_carried_points(data, size, surface, {0.0, 0.4, 0.0, 0.4}, {16.0, 8, 64});
  meshing::orient_boundary_loops(loops);
  meshing::TessellationParams params;
  params.chord_tolerance = 0.05;
  try {
    const auto mesh = meshing::triangulate_domain(surface, meshing::BoundaryLoops(loops), params);
    api::MeshBuffers out;
    if (mesh) meshing::append_face_mesh(out, *mesh, (kind & 4) != 0);
  } catch (const core::KernelFault&) {
    // A refused input is a fault value, never undefined behaviour.
  }
  return 0;
}
