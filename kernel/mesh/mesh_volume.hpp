#pragma once
// Analyzers of a closed mesh without exact geometry: its signed volume and
// the signed number of times a ray passes through its surface.

#include <cstdint>
#include <span>
#include <vector>

#include "kernel/mesh/indexed_mesh.hpp"

namespace lv::mesh {

// Signed enclosed volume by the divergence theorem on the field (x, 0, 0):
// positive for a closed mesh wound counter-clockwise seen from outside.
double mesh_volume(const IndexedMesh& mesh);

// The integrals one face's mesh adds to a closed body with the origin: each
// triangle (a, b, c) (quads and polygons as fans, b and c exchanged when the
// face is used reversed) as the tetrahedron with the origin: volume
// a . (b x c) / 6, area |(b - a) x (c - a)| / 2, first moment
// volume (a + b + c) / 4.
struct MeshMassProperties {
  double volume = 0.0;
  double area = 0.0;
  lv::core::Vector3 moment;
  friend bool operator==(const MeshMassProperties&, const MeshMassProperties&) = default;
  // Sums and multiples, term by term.
  friend MeshMassProperties operator+(const MeshMassProperties& a, const MeshMassProperties& b) {
    return {a.volume + b.volume, a.area + b.area, a.moment + b.moment};
  }
  friend MeshMassProperties operator-(const MeshMassProperties& a, const MeshMassProperties& b) {
    return {a.volume - b.volume, a.area - b.area, a.moment - b.moment};
  }
  friend MeshMassProperties operator*(const MeshMassProperties& a, double s) {
    return {a.volume * s, a.area * s, a.moment * s};
  }
};
MeshMassProperties face_mesh_integrals(const IndexedMesh& mesh, bool orientation);
// The same with the tetrahedra taken with `origin` instead: the volume and
// the moment are then about that point.
MeshMassProperties face_mesh_integrals(const IndexedMesh& mesh, bool orientation, const lv::core::Point3& origin);

// Signed crossings of the ray origin + t * direction (t > 0) with the mesh's
// faces: +1 per exit through a face whose normal points along the ray, -1
// per entry. A point inside a closed outward mesh counts +1, outside 0.
std::int64_t ray_crossing_count(const IndexedMesh& mesh, const lv::core::Point3& origin,
                                const lv::core::Vector3& direction);

// The box of a mesh's positions, grown far beyond the rounding of the
// crossing test, for counting crossings with many rays: a ray clear of it
// has no crossing with the mesh (ray_crossing_count gives 0). A mesh with a
// non-finite position or a corner beyond its positions gets no usable box,
// so that its count is always taken (and faults as it would).
struct RayBox {
  lv::core::Point3 lo;
  lv::core::Point3 hi;
  bool usable = false;
};
RayBox ray_box(const IndexedMesh& mesh);

// Whether the ray origin + t * direction (t > 0) keeps clear of the box.
bool ray_clear_of(const RayBox& box, const lv::core::Point3& origin, const lv::core::Vector3& direction);

// One mesh of many faces counted against many rays (a plate's face around
// hundreds of holes, voted on from every undecided face of a Boolean): its
// faces under a tree of boxes, each face's box grown as ray_box grows the
// mesh's, so that a ray is counted against the faces whose boxes it meets.
// The count is ray_crossing_count's, bit for bit: a face whose grown box
// the ray keeps clear of has no crossing, and the count is a sum of
// integers. A mesh that ray_box cannot bound is counted face by face (and
// faults as ray_crossing_count does).
class RayCrossingTree {
 public:
  explicit RayCrossingTree(const IndexedMesh& mesh);
  // The crossings with the mesh the tree was made from, unchanged.
  [[nodiscard]] std::int64_t count(const IndexedMesh& mesh, const lv::core::Point3& origin,
                                   const lv::core::Vector3& direction) const;
  // The bytes the tree holds (for a store that counts them).
  [[nodiscard]] std::size_t bytes() const noexcept {
    return sizeof(*this) + nodes_.capacity() * sizeof(Node) + items_.capacity() * sizeof(Item);
  }

 private:
  struct Node {
    RayBox box;
    std::uint32_t first = 0;  // children at first and first + 1, or a leaf's faces in items_
    std::uint32_t count = 0;  // 0 for an inner node
  };
  // A face of the mesh: 0 a triangle, 1 a quad, 2 a polygon, and its index
  // among those.
  struct Item {
    std::uint32_t kind = 0;
    std::uint32_t index = 0;
  };
  bool usable_ = false;
  std::vector<Node> nodes_;
  std::vector<Item> items_;
};

// The per-face step: adds the crossings of one face (as its fan of
// triangles) to `count`. Faces of fewer than three corners add nothing.
std::int64_t face_ray_crossings(const std::vector<lv::core::Point3>& positions,
                                const lv::core::Point3& origin, const lv::core::Vector3& direction,
                                std::int64_t count, std::span<const StandardVertex> corners);

}  // namespace lv::mesh
