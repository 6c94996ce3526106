#pragma once
// Face-mesh operations: orientation against the vertex normals, reversal,
// and the merged mesh of a list of meshed faces.

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "kernel/mesh/indexed_mesh.hpp"

namespace lv::mesh {

// Inverts the mesh (negates every normal and reverses every face) when its
// faces, summed over the mesh, are wound against their corners' normals.
void align_mesh_orientation(IndexedMesh& mesh);

// Reverses the corner order of every face; corners move whole.
void reverse_mesh_faces(IndexedMesh& mesh);

// The mesh of one face of a meshed shell: filled once at creation, then only
// read, each read under the slot's own lock. Shared between the job that made
// it and the readers that assemble shells.
class MeshSlot {
 public:
  explicit MeshSlot(std::optional<IndexedMesh> mesh = std::nullopt) : mesh_(std::move(mesh)) {}
  // A deep copy of the mesh, taken under the lock.
  std::optional<IndexedMesh> copy() const {
    const std::lock_guard lock(mutex_);
    return mesh_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<IndexedMesh> mesh_;
};

// Appends the mesh of one face to `result`, inverted first when the face is
// the reverse of its mesh (orientation false). A face without a mesh adds
// nothing. Holds the slot's lock only while copying.
void append_face_mesh(IndexedMesh& result, const MeshSlot& slot, bool orientation);

// The merged mesh of a list of faces, each element having `mesh` (a pointer
// to its MeshSlot, possibly null) and `orientation`. One lock at a time.
template <class Faces>
IndexedMesh mesh_of_faces(const Faces& faces) {
  IndexedMesh result;
  for (const auto& face : faces) {
    if (face.mesh) append_face_mesh(result, *face.mesh, face.orientation);
  }
  return result;
}

}  // namespace lv::mesh
