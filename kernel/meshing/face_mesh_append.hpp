#pragma once
// Conversion of one face's polygon mesh into display triangles appended to a
// MeshBuffers under construction.

#include "kernel/api/mesh_buffers.hpp"
#include "kernel/mesh/indexed_mesh.hpp"

namespace lv::meshing {

// Triangles whose doubled area squared is below this are dropped.
inline constexpr double kMinAppendedTriangleArea2 = 1e-24;

// Appends the faces of `mesh` as triangles: triangles as they are, each quad
// as (a, b, c), (a, c, d), each polygon as a fan from its first corner.
// Corners with the same position and normal index share one vertex within
// this call only; a corner without its own normal takes the unit normal of
// the first triangle that creates its vertex. When `orientation` is false
// the winding is reversed and every normal negated. Degenerate triangles add
// nothing. Throws KernelFault when a position index is outside the mesh.
void append_face_mesh(api::MeshBuffers& out, const mesh::IndexedMesh& mesh, bool orientation);

}  // namespace lv::meshing
