#pragma once
// The polygon mesh of a face or of a shell's faces: shared lists of
// positions, parameter values and normals, and faces whose corners index into
// them. Corner order defines a face's normal by the right-hand rule. Every
// operation visits triangles first, then quads, then polygons, each in order.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "kernel/core/vector.hpp"

namespace lv::mesh {

// One face corner: indices into positions, uvs and normals.
struct StandardVertex {
  std::uint32_t pos = 0;
  std::optional<std::uint32_t> uv;
  std::optional<std::uint32_t> nor;

  friend bool operator==(const StandardVertex&, const StandardVertex&) = default;
};

using MeshTriangle = std::array<StandardVertex, 3>;
using MeshQuad = std::array<StandardVertex, 4>;
using MeshPolygon = std::vector<StandardVertex>;

// Invariant (kept by its producers, checked by its readers): every `pos` is
// below positions.size(), every present `uv` below uvs.size(), every present
// `nor` below normals.size(), and every polygon has at least three corners.
struct IndexedMesh {
  std::vector<lv::core::Point3> positions;
  std::vector<lv::core::Point2> uvs;
  std::vector<lv::core::Vector3> normals;
  std::vector<MeshTriangle> triangles;
  std::vector<MeshQuad> quads;
  std::vector<MeshPolygon> polygons;

  // True when the mesh has no face (its point lists may still be filled).
  bool has_no_faces() const { return triangles.empty() && quads.empty() && polygons.empty(); }

  friend bool operator==(const IndexedMesh&, const IndexedMesh&) = default;
};

// Moves `source` onto the end of `target`: its lists are appended and the
// corners of its faces re-based by the lengths the target's lists had.
void append_indexed_mesh(IndexedMesh& target, IndexedMesh&& source);

// Every face of a mesh as triangles: the triangles as they are, each quad
// (c0, c1, c2, c3) as (c0, c1, c2) and (c0, c2, c3), each polygon as the fan
// (c0, c(k+1), c(k+2)). The length is known before the first triangle.
class MeshTriangles {
 public:
  class Iterator {
   public:
    using value_type = MeshTriangle;
    using difference_type = std::ptrdiff_t;
    MeshTriangle operator*() const;
    Iterator& operator++();
    Iterator operator++(int) {
      Iterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const Iterator& other) const { return remaining_ == other.remaining_; }

   private:
    friend class MeshTriangles;
    void settle();
    const IndexedMesh* mesh_ = nullptr;
    int list_ = 0;  // 0 triangles, 1 quads, 2 polygons
    std::size_t face_ = 0;
    std::size_t fan_ = 0;
    std::size_t remaining_ = 0;
  };

  explicit MeshTriangles(const IndexedMesh& mesh);
  std::size_t size() const { return size_; }
  Iterator begin() const;
  Iterator end() const;

 private:
  const IndexedMesh* mesh_;
  std::size_t size_;
};

inline MeshTriangles mesh_triangles(const IndexedMesh& mesh) { return MeshTriangles(mesh); }

// Throws the KernelFault of a corner naming a position beyond the positions
// list (the mesh invariant is broken).
[[noreturn]] void throw_corner_beyond_positions();

// The position a corner names; throws KernelFault when the index is beyond
// the positions list. Inline: sweeps and boxes read every triangle's corners.
inline const lv::core::Point3& corner_position(const std::vector<lv::core::Point3>& positions,
                                               const StandardVertex& corner) {
  if (corner.pos >= positions.size()) throw_corner_beyond_positions();
  return positions[corner.pos];
}
inline const lv::core::Point3& corner_position(const IndexedMesh& mesh, const StandardVertex& corner) {
  return corner_position(mesh.positions, corner);
}

}  // namespace lv::mesh
