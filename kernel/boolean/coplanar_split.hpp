#pragma once
// Coplanar splitting, before the pipeline meshes anything: the planar faces
// of the two operands that lie in one plane and overlap are found, the
// boundary edges of both faces of each pair are cut where they cross or
// touch the other face's boundary, and each face with coplanar partners is
// replaced by the regions of its arrangement. The pipeline then runs on the
// new face lists; the status maps tell classification which regions a
// partner covers.

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kernel/boolean/coplanar_arrangement.hpp"
#include "kernel/boolean/ring_index.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::boolean {

// What the overlap test reads.
struct OverlapContext {
  std::span<const std::optional<FaceSheet>> sheets_first;
  std::span<const std::optional<FaceSheet>> sheets_second;
  double tol = 0.0;
  std::span<const topology::Face> first;
  std::span<const topology::Face> second;
  // Where given, the faces' rings and the tests whether a face develops in
  // a frame take their edge divisions from it (the same points as a
  // division of their own).
  CurveDivisions* divisions = nullptr;
};

// The sheets of both operands' faces: every planar face's plane, and the
// cylinder, cone or sphere of each curved face whose box meets the box of a curved
// face of the other operand (no other curved face can have a partner).
struct OperandSheets {
  std::vector<std::optional<FaceSheet>> first;
  std::vector<std::optional<FaceSheet>> second;
};
[[nodiscard]] OperandSheets operand_sheets(std::span<const topology::Face> first,
                                           std::span<const topology::Face> second);

// Whether face i of the first operand and face j of the second lie on one
// sheet (same_sheet at tol; a pair of curved faces only where both faces
// develop in the frames of both) and share interior: a sample point of
// either inside both and near at most one of the boundaries, or two
// boundary segments crossing properly, seen in the frame of face i.
[[nodiscard]] bool faces_overlap(const OverlapContext& context, std::size_t i, std::size_t j);

// The next j from the cursor that overlaps face i (the cursor moves past
// it), or none at n.
[[nodiscard]] std::optional<std::pair<std::size_t, std::size_t>> next_overlapping_face(const OverlapContext& context,
                                                                                       std::size_t i, std::size_t& j,
                                                                                       std::size_t n);

// Points offset to both sides of every ring segment at least tol long (by a
// hundredth of the segment and by four tolerances) and a
// 7 x 7 grid over the rings' box, those inside or near the rings, in order.
[[nodiscard]] std::vector<core::Point2> overlap_sample_points(std::span<const Ring> rings, double tol);
// The point that stands for the rings' interior where none of their samples
// lies inside them (a face narrower than the samples' offsets and grid
// steps): their point clear of them by kSliverClearance tolerances, if any.
// None where a sample lies inside. `index` is the rings' index at tol.
[[nodiscard]] std::optional<core::Point2> sliver_sample_point(std::span<const Ring> rings, const RingIndex& index,
                                                              std::span<const core::Point2> samples, double tol);
[[nodiscard]] std::vector<std::pair<core::Point2, core::Point2>> ring_segments(std::span<const Ring> rings);

// Every boundary edge of the faces once (by identity), in face, wire and
// edge order, with its first orientation.
[[nodiscard]] std::vector<topology::Edge> distinct_edges(std::span<const topology::Face> faces);

// One boundary edge of a face seen in a pair's plane.
struct EdgeSamples {
  std::vector<std::pair<double, core::Point3>> samples;
  std::size_t edge = 0;
  std::vector<core::Point2> polyline;
};

[[nodiscard]] std::vector<EdgeSamples> edge_polylines_2d(const topology::Face& face,
                                                         std::span<const topology::Edge> edges,
                                                         const CoplanarFrame& frame, double tol);
[[nodiscard]] std::vector<core::Point3> edge_end_points(std::span<const EdgeSamples> records,
                                                        std::span<const topology::Edge> edges);

// Edge index -> its accepted split points (parameter, curve point), in the
// order they came.
using SplitPointMap = std::map<std::size_t, std::vector<std::pair<double, core::Point3>>>;

// Records P on the edge's interior: not within tol of an end, its nearest
// parameter strictly inside the range, the curve point there within tol,
// and no recorded point within tol already. The curve point is stored.
void record_split_point(SplitPointMap& map, std::size_t index, const topology::Edge& edge, core::Point3 p, double tol);

// The faces with every edge that has split points replaced by its pieces
// (a wire using it reversed takes the pieces reversed, each inverted); every
// face gets a new surface copy once the map is not empty. A split point
// strictly within `vertex_reach` of a vertex of the faces other than its
// edge's ends takes that vertex (the first such in face, wire and edge
// order) instead of a new one, where the edge's pieces before and after
// it end on distinct vertices.
[[nodiscard]] std::vector<topology::Face> split_edges_in_faces(std::span<const topology::Face> faces,
                                                               std::span<const topology::Edge> edges,
                                                               const SplitPointMap& map, double vertex_reach = 0.0);

struct CoplanarSplit {
  std::vector<topology::Face> first;
  std::vector<topology::Face> second;
  KnownStatusMap first_status;
  KnownStatusMap second_status;
};

// Whether some face of the first and some face of the second lie on one
// sheet and overlap (faces_overlap at tol): the faces a run at tol
// imprints before it meshes anything.
[[nodiscard]] bool coplanar_faces_overlap(std::span<const topology::Face> first,
                                          std::span<const topology::Face> second, double tol);

// None when no faces on one sheet overlap or an arrangement fails.
[[nodiscard]] std::optional<CoplanarSplit> split_coplanar_faces(std::span<const topology::Face> first,
                                                                std::span<const topology::Face> second, double tol);

}  // namespace lv::boolean
