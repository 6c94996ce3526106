#pragma once
// Face-mesh operations: orientation against the vertex normals, reversal,
// and the merged mesh of a list of meshed faces.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "kernel/mesh/indexed_mesh.hpp"

namespace lv::mesh {

// The sum over the faces of (area vector about the face's centroid) .
// (sum of its corners' normals), non-finite terms left out: negative when
// the faces are wound against their corners' normals. A corner naming a
// position or normal beyond the lists is a fault (KernelFault).
double orientation_alignment(const IndexedMesh& mesh);

// Inverts the mesh (negates every normal and reverses every face) when its
// faces, summed over the mesh, are wound against their corners' normals.
void align_mesh_orientation(IndexedMesh& mesh);

// Reverses the corner order of every face; corners move whole.
void reverse_mesh_faces(IndexedMesh& mesh);

// The mesh of one face of a meshed shell: filled once at creation, then only
// read, each read under the slot's own lock. Shared between the job that made
// it and the readers that assemble shells. The mesh itself is never changed
// once made, so a remembered mesh is shared by every slot that takes it
// rather than copied into each.
class MeshSlot {
 public:
  // The two words of the content key a mesh is remembered by (a face
  // mesh's digest), which what is made of the mesh may be remembered by too.
  using ContentKey = std::array<std::uint64_t, 2>;
  using Shared = std::shared_ptr<const std::optional<IndexedMesh>>;
  explicit MeshSlot(std::optional<IndexedMesh> mesh = std::nullopt)
      : mesh_(std::make_shared<const std::optional<IndexedMesh>>(std::move(mesh))) {}
  // A slot whose mesh is the one remembered under `key`: the key is fixed
  // with the mesh for the slot's life. A null mesh is a face without one.
  MeshSlot(Shared mesh, const ContentKey& key)
      : mesh_(mesh != nullptr ? std::move(mesh) : std::make_shared<const std::optional<IndexedMesh>>()), key_(key) {}
  [[nodiscard]] const std::optional<ContentKey>& key() const noexcept { return key_; }
  // Runs `reader` on the stored mesh (an empty optional for a face without
  // one) under the lock and returns its result by value, so that no
  // reference into the slot outlives the lock. Reading in place spares a
  // copy of what can be the largest mesh of a body; `reader` must not take
  // another slot's or edge polyline's lock.
  template <class Reader>
  auto read(Reader&& reader) const {
    const std::lock_guard lock(mutex_);
    return std::invoke(std::forward<Reader>(reader), std::as_const(*mesh_));
  }
  // Whether the slot holds a mesh (an empty mesh counts).
  bool has_mesh() const {
    return read([](const std::optional<IndexedMesh>& mesh) { return mesh.has_value(); });
  }
  // A deep copy of the mesh, taken under the lock.
  std::optional<IndexedMesh> copy() const {
    return read([](const std::optional<IndexedMesh>& mesh) { return mesh; });
  }

 private:
  mutable std::mutex mutex_;
  Shared mesh_;
  std::optional<ContentKey> key_;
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
