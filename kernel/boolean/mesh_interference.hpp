#pragma once
// Where the coarse meshes of two faces cross: the straight segments along
// which a triangle of one face's mesh crosses a triangle of the other's,
// found by a sweep over the triangles' extents along a pseudo-random axis,
// a box test and six segment-triangle tests per surviving pair.

#include <optional>
#include <utility>
#include <vector>

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>

#include "kernel/core/vector.hpp"
#include "kernel/mesh/indexed_mesh.hpp"
#include "kernel/mesh/sweep_events.hpp"

namespace lv::boolean {

using Segment = std::pair<core::Point3, core::Point3>;

// Where the segment P Q crosses the plane of the triangle p0 p1 p2 inside
// the triangle, or none: the end the height threshold (below) puts on the
// plane where that end lies inside the triangle, or where the point the
// ends' heights interpolate to 0 does and that end lies inside with 4e-12 D
// in place of 1e-12 D in the margins below (the stretch between the two
// lies within the threshold's band), else that point. Each side test has
// a margin of (1e-12 + 1e-14 R + 1e-12 D) |side|_1 (R the largest coordinate of P, Q
// and the corners; in the pair tests of two meshes, of both triangles'
// corners; D = max(|P - p0|, |Q - p0|), the height threshold's reach below,
// where P or Q lies within that threshold of the plane, else 0; side =
// edge x n), a distance of at most sqrt(3) (1e-12 + 1e-14 R + 1e-12 D)
// beyond the side whatever the triangle's size or shape, which covers the
// rounding of the test at any size and place: a crossing on a mesh edge is
// found in both triangles beside it, and a corner of the other mesh that
// stands for one of this triangle's corners is found beside it as far as
// the threshold put that corner off the other plane. None for a triangle
// whose normal (p1 - p0) x (p0 - p2) has every component within 1e-6 of
// zero, for a segment whose ends lie on one side of the plane (a height
// threshold of -1e-12 |n| max(|P - p0|, |Q - p0|)), and for a crossing
// outside the triangle or not a number.
[[nodiscard]] std::optional<core::Point3> segment_triangle_point(core::Point3 p, core::Point3 q, core::Point3 p0,
                                                                 core::Point3 p1, core::Point3 p2);

// Whether the segment P Q crosses a triangle of the mesh
// (segment_triangle_point): the inside tests of faces seen along a line,
// from a sphere's centre or from a cylinder's axis.
[[nodiscard]] bool segment_crosses_mesh(const mesh::IndexedMesh& m, core::Point3 p, core::Point3 q);

// Every face of the mesh as a triangle: triangles, then quads as two
// triangles, then polygons as fans.
[[nodiscard]] std::vector<mesh::MeshTriangle> collect_mesh_triangles(const mesh::IndexedMesh& mesh);

// The segments along which the meshes cross, in the order found: the sweep
// along ray_direction(first position of the first mesh, 0), pairs of
// triangles whose boxes overlap (slack 1e-12 of the larger diagonal;
// touching boxes pass), and for each the points where the first triangle's
// edges cross the second triangle and the second's edges the first, folded
// into the two farthest apart; none when the first mesh has no position. A
// corner index beyond the positions is an internal fault, and so are more
// than 16 segments for each triangle of the two meshes (meshes of surfaces
// that nearly coincide, crossing all over).
[[nodiscard]] std::vector<Segment> interference_segments(const mesh::IndexedMesh& first,
                                                         const mesh::IndexedMesh& second);

// The axis-aligned box of a triangle's corners (NaN coordinates left out)
// and its diagonal, minus infinity for a box without points; the largest
// magnitude of its bounds (0 without points), which bounds the rounding of
// the side tests against the triangle.
struct TriangleBox {
  core::Point3 min;
  core::Point3 max;
  double diagonal = 0.0;
  double largest = 0.0;
};

// What the pair tests read of a triangle as the one crossed: its normal
// (p1 - p0) x (p0 - p2) and the normals of its sides (a point beyond a side
// has a negative dot with it), made once for all the pairs it takes part
// in; none for a triangle whose normal has every component within 1e-6 of
// zero (degenerate), which nothing crosses.
struct TrianglePlane {
  core::Vector3 normal;
  std::array<core::Vector3, 3> sides;
  bool degenerate = true;
};

// One mesh's events in a sorted event list, and the places its triangles
// hold in its active list over the sweep: start_event[t] and end_event[t]
// index the list (kNoEvent for a triangle without events: a degenerate
// one), and places[place_at[t] .. place_at[t + 1]) are in sweep order, each
// the position t holds once the events up to and including `after` are
// walked.
struct SweepPlaces {
  static constexpr std::uint32_t kNoEvent = std::numeric_limits<std::uint32_t>::max();
  struct Place {
    std::uint32_t after = 0;
    std::uint32_t position = 0;
  };
  std::vector<std::uint32_t> start_event;
  std::vector<std::uint32_t> end_event;
  std::vector<std::uint32_t> place_at;
  std::vector<Place> places;
};

// What the sweep reads of a first mesh, made once for all the meshes it is
// swept against (the axis depends on the first mesh alone): the sweep axis,
// its triangles' corners and boxes, and its events along the axis, sorted.
// Its active list evolves by its own events alone, so the list as it stands
// before every kSweepCheckpoint-th event is kept: a sweep against another
// mesh starts at the last such point before that mesh's first event, with
// the list exactly as the whole sweep would have it there (nothing is found
// before the other mesh's first event).
inline constexpr std::size_t kSweepCheckpoint = 256;
struct SweepSide {
  bool has_positions = false;
  core::Vector3 axis;
  std::vector<std::array<core::Point3, 3>> points;
  std::vector<TriangleBox> boxes;
  std::vector<TrianglePlane> planes;
  std::vector<mesh::SweepEvent> events;
  // checkpoints[c]: the active list before events[c * kSweepCheckpoint].
  std::vector<std::vector<std::uint32_t>> checkpoints;
  // A tree of the triangles' boxes (those with finite corners; for a side
  // made for a reach, those of them not apart from it): where the active
  // list is long, a second-mesh triangle takes the active triangles whose
  // boxes pass its box test from the tree and tries them in list order,
  // which is what walking the list finds.
  struct Node {
    core::Point3 min;
    core::Point3 max;
    double largest_diagonal = 0.0;
    std::uint32_t first = 0;  // children at first and first + 1, or a leaf's triangles in `order`
    std::uint32_t count = 0;  // 0 for an inner node
  };
  std::vector<Node> nodes;
  std::vector<std::uint32_t> order;
  // Triangles whose boxes are not finite: every search offers them.
  std::vector<std::uint32_t> unboxed;
  // Where each triangle's events are and the places it holds in the active
  // list: only the pair-by-pair search reads them, which most sweeps never
  // take, so they are made when it first asks (places_of) and kept for the
  // other pair jobs sharing the side. Copies of a side share them.
  struct LazyPlaces {
    std::mutex lock;
    std::optional<SweepPlaces> places;
  };
  std::shared_ptr<LazyPlaces> lazy_places = std::make_shared<LazyPlaces>();
};
[[nodiscard]] SweepSide sweep_side(const mesh::IndexedMesh& first);
// The side's places (see SweepSide), made on the first call.
[[nodiscard]] const SweepPlaces& places_of(const SweepSide& side);

// Where the second meshes a first mesh is to be swept against lie, as a
// tree node over all their triangles with finite boxes: a box holding every
// such box, and the largest diagonal of those boxes (none: no finite box at
// all).
using SweepReach = std::optional<SweepSide::Node>;

// sweep_side of the first mesh for second meshes within the reach: its tree
// holds only the triangles whose boxes are not apart from the reach, a
// superset of those whose boxes pass the box test with a finite box of any
// such mesh, which is all the tree is ever asked for. Against a second
// mesh within the reach, the same segments in the same order as the whole
// side's; against one beyond it, some may be missing.
[[nodiscard]] SweepSide sweep_side(const mesh::IndexedMesh& first, const SweepReach& reach);

// What the sweep reads of a second mesh whatever the first mesh is: its
// triangles, their corners and boxes and the tree of the boxes, made once
// for all the first meshes it is swept against.
struct SecondSide {
  mesh::IndexedMesh triangles;
  std::vector<std::array<core::Point3, 3>> points;
  // The triangles that take part in the sweep (not sweep_degenerate), in
  // order: their events along any axis are made from `points`.
  std::vector<std::uint32_t> swept;
  std::vector<TriangleBox> boxes;
  std::vector<TrianglePlane> planes;
  std::vector<SweepSide::Node> nodes;
  std::vector<std::uint32_t> order;
  std::vector<std::uint32_t> unboxed;
};
[[nodiscard]] SecondSide second_side(const mesh::IndexedMesh& second);

// The second mesh's reach (its tree's root), and a reach widened to hold
// another one too.
[[nodiscard]] SweepReach reach_of(const SecondSide& second);
void widen(SweepReach& reach, const SweepReach& more);

// interference_segments of the mesh the side was made of and the second
// mesh: the second's events, sorted, merged into the side's (the same
// order as sorting all of them), the same segments in the same order.
[[nodiscard]] std::vector<Segment> interference_segments(const SweepSide& first, const mesh::IndexedMesh& second);
[[nodiscard]] std::vector<Segment> interference_segments(const SweepSide& first, const SecondSide& second);

// The two ways interference_segments finds them, the same segments in the
// same order. By sweep: the events walked, each start trying the other
// mesh's active triangles. By pairs: the first-mesh triangles near the
// whole second mesh (from the first side's tree) take the second-mesh
// triangles whose boxes pass the box test with theirs (from the second's;
// where some second-mesh box is not finite, each second-mesh triangle takes
// the first-mesh ones instead); a pair is tried where the sweep tries it
// (at the later of the two starts, while the earlier triangle is still
// active), and the pairs are tried in the sweep's order (by that start,
// then by the earlier triangle's place in its active list there), whatever
// order they were found in. interference_segments goes by pairs
// where the second mesh's triangles are few beside the events the sweep
// would walk, as for a thin tool's wall through a large face, and by sweep
// once more pairs pass the box test than the sweep walks events (the pairs
// are held until they are tried, the events the sweep walks likewise).
[[nodiscard]] std::vector<Segment> interference_segments_by_sweep(const SweepSide& first, const SecondSide& second);
[[nodiscard]] std::vector<Segment> interference_segments_by_pairs(const SweepSide& first, const SecondSide& second);

}  // namespace lv::boolean
