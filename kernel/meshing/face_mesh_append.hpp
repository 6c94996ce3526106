#pragma once
// Conversion of one face's polygon mesh into display triangles appended to a
// MeshBuffers under construction.

#include "kernel/api/mesh_buffers.hpp"
#include "kernel/mesh/indexed_mesh.hpp"

namespace lv::meshing {

// Triangles whose doubled area squared is below this are dropped.
inline constexpr double kMinAppendedTriangleArea2 = 1e-24;

// The floor for a body whose size is judged at `judging_length` (1 for a
// body of unit size and more, its size below): kMinAppendedTriangleArea2
// times the length's fourth power, so that a body a ten-thousandth the size
// drops the triangles it drops at unit size and no others. The triangles
// of a chord of 1e-6 on a part a few micrometres across have doubled areas
// near 1e-12: against the unit floor they were dropped and their
// neighbours' edges left unmatched.
[[nodiscard]] inline double appended_area_floor(double judging_length) noexcept {
  const double l2 = judging_length * judging_length;
  return kMinAppendedTriangleArea2 * (l2 * l2);
}

// Appends the faces of `mesh` as triangles: triangles as they are, each quad
// as (a, b, c), (a, c, d), each polygon as a fan from its first corner.
// Corners with the same position and normal index share one vertex within
// this call only; a corner without its own normal takes the unit normal of
// the first triangle that creates its vertex. When `orientation` is false
// the winding is reversed and every normal negated. Degenerate triangles (no
// area, or a doubled area squared under `area_floor`) add nothing. Throws
// KernelFault when a position index is outside the mesh.
void append_face_mesh(api::MeshBuffers& out, const mesh::IndexedMesh& mesh, bool orientation,
                      double area_floor = kMinAppendedTriangleArea2);

}  // namespace lv::meshing
