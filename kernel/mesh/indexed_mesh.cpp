/*
 * Joins meshes by shifting corner indices and concatenating lists, and walks a mesh's faces as
 * triangles without storing them. The triangle total is computed at construction; each iterator
 * counts down from it, and that count alone decides where the walk ends. View and iterators keep a
 * pointer to the mesh, so it must outlive them and its faces must stay unchanged meanwhile.
 */
#include "kernel/mesh/indexed_mesh.hpp"

#include <utility>

#include "kernel/core/fault.hpp"

namespace lv::mesh {
namespace {

// With 4 positions already in the target, a source corner at pos 2 becomes 6. Absent uv and normal
// indices stay absent.
void rebase(StandardVertex& c, std::uint32_t p, std::uint32_t u, std::uint32_t n) {
  c.pos += p;
  if (c.uv) *c.uv += u;
  if (c.nor) *c.nor += n;
}

std::uint32_t list_length(std::size_t size) {
  if (size > 0xffffffffu) throw lv::core::KernelFault("mesh list exceeds 32-bit indices");
  return static_cast<std::uint32_t>(size);
}

template <class T>
void append_all(std::vector<T>& to, std::vector<T>& from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

}  // namespace

void append_indexed_mesh(IndexedMesh& target, IndexedMesh&& source) {
  const std::uint32_t p = list_length(target.positions.size());
  const std::uint32_t u = list_length(target.uvs.size());
  const std::uint32_t n = list_length(target.normals.size());
  // Called only for the throw: the joined lengths are checked before anything is modified, so an
  // oversized result leaves both meshes as they were.
  list_length(target.positions.size() + source.positions.size());
  list_length(target.uvs.size() + source.uvs.size());
  list_length(target.normals.size() + source.normals.size());
  for (auto& f : source.triangles) {
    for (auto& c : f) rebase(c, p, u, n);
  }
  for (auto& f : source.quads) {
    for (auto& c : f) rebase(c, p, u, n);
  }
  for (auto& f : source.polygons) {
    for (auto& c : f) rebase(c, p, u, n);
  }
  append_all(target.positions, source.positions);
  append_all(target.uvs, source.uvs);
  append_all(target.normals, source.normals);
  append_all(target.triangles, source.triangles);
  append_all(target.quads, source.quads);
  append_all(target.polygons, source.polygons);
  // Moving elements out leaves the source lists at their old lengths; this empties them.
  source = IndexedMesh{};
}

MeshTriangles::MeshTriangles(const IndexedMesh& mesh) : mesh_(&mesh) {
  size_ = mesh.triangles.size() + 2 * mesh.quads.size();
  for (const auto& polygon : mesh.polygons) {
    // Also keeps the unsigned subtraction below from wrapping. Two triangles, a quad and a
    // pentagon give 2 + 2 + 3 = 7.
    if (polygon.size() < 3)
      throw lv::core::KernelFault("mesh polygon has fewer than three corners");
    size_ += polygon.size() - 2;
  }
}

MeshTriangles::Iterator MeshTriangles::begin() const {
  Iterator it;
  it.mesh_ = mesh_;
  it.remaining_ = size_;
  it.settle();
  return it;
}

MeshTriangles::Iterator MeshTriangles::end() const {
  Iterator it;
  it.mesh_ = mesh_;
  // Equality compares only the remaining count, 0 here; list 3 makes dereferencing throw.
  it.list_ = 3;
  return it;
}

// Moves past exhausted lists so that the iterator names a real triangle.
void MeshTriangles::Iterator::settle() {
  // Tested first so that the loop below always finds a face: while triangles remain, one of the
  // three lists still has an unvisited face.
  if (remaining_ == 0) {
    list_ = 3;
    return;
  }
  for (;;) {
    const std::size_t count = list_ == 0   ? mesh_->triangles.size()
                              : list_ == 1 ? mesh_->quads.size()
                                           : mesh_->polygons.size();
    if (face_ < count) return;
    ++list_;
    face_ = 0;
    fan_ = 0;
  }
}

MeshTriangle MeshTriangles::Iterator::operator*() const {
  switch (list_) {
    case 0:
      return mesh_->triangles[face_];
    case 1: {
      const auto& q = mesh_->quads[face_];
      return fan_ == 0 ? MeshTriangle{q[0], q[1], q[2]} : MeshTriangle{q[0], q[2], q[3]};
    }
    case 2: {
      const auto& p = mesh_->polygons[face_];
      // A pentagon's fan steps 0, 1, 2 give corners (0, 1, 2), (0, 2, 3), (0, 3, 4).
      return MeshTriangle{p[0], p[fan_ + 1], p[fan_ + 2]};
    }
    default:
      throw lv::core::KernelFault("mesh triangle iterator read past the end");
  }
}

MeshTriangles::Iterator& MeshTriangles::Iterator::operator++() {
  // Advancing an end iterator does nothing, which keeps the unsigned count from wrapping.
  if (remaining_ == 0) return *this;
  --remaining_;
  const std::size_t fans = list_ == 0 ? 1 : list_ == 1 ? 2 : mesh_->polygons[face_].size() - 2;
  if (++fan_ >= fans) {
    fan_ = 0;
    ++face_;
  }
  settle();
  return *this;
}

void throw_corner_beyond_positions() {
  throw lv::core::KernelFault("mesh corner names a position beyond the positions list");
}

}  // namespace lv::mesh
