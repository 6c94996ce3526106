#pragma once
// The bounding-volume hierarchy over the triangles of one analysed body.
//
// A tree of axis-aligned boxes in which every interior node has two children,
// split at the median of the triangle centroids along the axis on which they
// spread widest. Every spatial question the design check and the mesh path of
// recognition ask about a body goes through it: all crossings of a ray (is a
// point inside the solid, is a hole end open), the nearest crossing beyond a
// minimum distance (wall thickness), the triangles within a radius of a point
// (which faces meet at an edge) and the distance from a point to the surface.
//
// Built once and never changed; any number of threads may query it at once.
// Queries walk a tree depth first with an explicit stack (no recursion) and
// allocate nothing but their result. The radius query walks the hierarchy,
// the right child of a node before its left, and lists in that order. The
// queries whose answer does not depend on the order walk a second tree over
// the same triangles, split for rays (see `ray_nodes`), nearer child first:
// the nearest crossing (equal distances settled by the hierarchy's walk
// order), the sorted list of all crossings and the distance to the surface.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "kernel/core/vector.hpp"

namespace lv::check {

struct BvhNode {
  std::array<double, 3> min{};
  std::array<double, 3> max{};
  // Leaf: first position in `order`; interior node: index of the left child
  // (the right child is always first + 1).
  std::uint32_t first = 0;
  // Leaf: number of triangles (at least 1); interior node: 0.
  std::uint32_t count = 0;

  friend bool operator==(const BvhNode&, const BvhNode&) = default;
};

struct TriangleBvh {
  // Corner positions of every triangle in the model's triangle order; the
  // list index is the triangle index.
  std::vector<std::array<core::Point3, 3>> triangles;
  // Node 0 is the root; empty when there are no triangles. A node's box
  // holds every corner below it, widened by a hair (1e-8 of each triangle's
  // extent plus 1e-14 of its coordinates) so that the crossings the
  // tolerant ray-triangle test accepts a hair outside a triangle (at a
  // shared edge) lie inside it.
  std::vector<BvhNode> nodes;
  // A permutation of the triangle indices; every leaf owns one contiguous run.
  std::vector<std::uint32_t> order;
  // Per triangle, its place in the order in which a depth-first walk that
  // takes the right child first meets the triangles (leaf runs in `order`
  // order). The nearest-hit search visits the nearer child first for speed
  // and settles equal distances by it, so it answers as that walk would.
  std::vector<std::uint32_t> rank;

  // The second tree over the same triangles, for the nearest-hit search,
  // the crossing list and the distance query, filled by `build` on request
  // (empty otherwise; those queries then walk `nodes`): split by the
  // surface-area heuristic (fewer boxes per ray than the median split),
  // node boxes in single precision rounded outward (each holds the widened
  // boxes of the triangles below it, so it reaches every crossing the
  // ray-triangle test reports and every triangle nearer than a box).
  // Any tree that drops no crossing gives the same nearest hit under the
  // (t, rank) rule and the same sorted crossing list, and any tree the same
  // smallest distance, so the answers are the hierarchy's.
  struct RayNode {
    std::array<float, 3> min{};
    std::array<float, 3> max{};
    // Leaf: first position in `ray_order`, interior node: left child
    // (the right child is first + 1); count as in `nodes`.
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    friend bool operator==(const RayNode&, const RayNode&) = default;
  };
  std::vector<RayNode> ray_nodes;
  // A permutation of the triangle indices; every leaf of `ray_nodes` owns
  // one contiguous run.
  std::vector<std::uint32_t> ray_order;
  // The corners of the triangle at each position of `ray_order`, so that a
  // leaf's triangles lie side by side in memory.
  std::vector<std::array<core::Point3, 3>> ray_triangles;

  // The hierarchy over the given triangles (taken over), with the
  // nearest-hit search's own tree unless `ray_tree` is false. More triangles
  // than 32-bit node indices can address is refused with std::length_error.
  [[nodiscard]] static TriangleBvh build(std::vector<std::array<core::Point3, 3>> triangles, bool ray_tree = true);

  friend bool operator==(const TriangleBvh&, const TriangleBvh&) = default;
};

// A crossing of a ray with a triangle, at origin + t * dir.
struct RayHit {
  double t = 0.0;
  std::uint32_t triangle = 0;
  friend bool operator==(const RayHit&, const RayHit&) = default;
};

// A triangle whose nearest point lies within a query radius.
struct NearTriangle {
  std::uint32_t triangle = 0;
  double distance = 0.0;
  friend bool operator==(const NearTriangle&, const NearTriangle&) = default;
};

// The slab test every ray query applies to a node: whether the ray from
// origin with the given inverse direction (1 / dir per component; a zero
// component gives an infinity) can meet the node's box between 0 and t_max.
// An axis whose slab distances include a NaN (the ray runs inside the plane
// of a box face) does not constrain the ray.
[[nodiscard]] bool ray_box_test(const core::Point3& origin, const core::Vector3& inverse_dir, const BvhNode& node,
                                double t_max) noexcept;

// The ray-triangle test of both ray queries: the hit distance t in multiples
// of dir, or nothing when the ray is parallel to the triangle, the triangle is
// degenerate or the crossing lies outside it. The tolerances let a ray through
// a shared edge or corner hit every triangle there. A crossing whose t is not
// finite, or which the slab test with t as the bound puts outside the
// triangle's own box (widened as the nodes' boxes are), is none either: its
// terms lost their precision (an origin very far from a tiny triangle,
// subnormal or overflowing products). With that, every crossing this test
// reports lies in every box above its triangle, so the tree walks find
// exactly what testing every triangle finds.
[[nodiscard]] std::optional<double> ray_triangle_hit(const core::Point3& origin, const core::Vector3& dir,
                                                     const std::array<core::Point3, 3>& corners) noexcept;

// Every crossing with t > 0, sorted by t in IEEE total order, ties by the
// smaller triangle index. A ray through a shared edge reports one hit per
// triangle there; callers that count crossings merge hits whose t differ by
// 1e-9 or less.
[[nodiscard]] std::vector<RayHit> ray_hits(const TriangleBvh& bvh, const core::Point3& origin,
                                           const core::Vector3& dir);

// The nearest crossing with t strictly greater than t_min. Of two crossings at
// exactly the same t the one a right-child-first walk meets first stays
// (the lower `rank`).
[[nodiscard]] std::optional<RayHit> ray_first_hit(const TriangleBvh& bvh, const core::Point3& origin,
                                                  const core::Vector3& dir, double t_min);

// How many rays ray_first_hits casts at once.
inline constexpr std::size_t kFanRays = 4;

// The nearest crossings of rays from one origin along each direction, each
// as ray_first_hit answers it, found in one walk of the tree.
[[nodiscard]] std::array<std::optional<RayHit>, kFanRays> ray_first_hits(const TriangleBvh& bvh,
                                                                           const core::Point3& origin,
                                                                           const std::array<core::Vector3, kFanRays>& dirs,
                                                                           double t_min);

// Every triangle whose nearest point lies within `radius` of the point, in
// traversal order.
[[nodiscard]] std::vector<NearTriangle> triangles_near(const TriangleBvh& bvh, const core::Point3& point,
                                                       double radius);

// The smallest distance from the point to any triangle; +inf without
// triangles.
[[nodiscard]] double distance_to_mesh(const TriangleBvh& bvh, const core::Point3& point);

// The same, with a triangle known to lie near the point (an index into the
// triangles) measured first, so that the walk prunes by it from the start.
// Refused with std::out_of_range for an index beyond the triangles.
[[nodiscard]] double distance_to_mesh(const TriangleBvh& bvh, const core::Point3& point, std::uint32_t near_triangle);

}  // namespace lv::check
