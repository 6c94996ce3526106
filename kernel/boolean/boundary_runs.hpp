#pragma once
// Intersection pieces that run along a face's boundary: stretches of at
// least four tolerances along it are cut off at the boundary vertices near
// their ends, pieces tangent to both surfaces throughout are dropped, and
// each remaining piece becomes a record saying whether it goes into both
// faces of its pair or into one only (when it runs along the other face's
// boundary). The boundaries are the meshed faces' polygon wires, read one
// locked cell at a time into a boundary index per face.

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "kernel/boolean/boundary_index.hpp"
#include "kernel/boolean/curve_piece.hpp"
#include "kernel/boolean/face_records.hpp"
#include "kernel/boolean/loops_store.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/geometry_kinds.hpp"

namespace lv::boolean {

// A stretch along a boundary must be at least this many tolerances long to
// be cut off.
inline constexpr double kRunFactor = 4.0;
// |cos| of a boundary edge's angle to a segment from which it runs along it.
inline constexpr double kParallelCosine = 0.9;

// The point lies nearer than tau to a segment of the edge's polyline.
[[nodiscard]] bool point_near_edge(core::Point3 p, const meshing::MeshedEdge& edge, double tau);
// Whether p lies nearer than tau to a segment of the face's boundary.
[[nodiscard]] bool near_face_boundary(const BoundaryIndex& face, core::Point3 p, double tau);
// The same answer, trying first the segment that `hint` kept from the last
// point asked of this face (and keeping the one found): for points asked
// one after another along the face's boundary.
[[nodiscard]] bool near_face_boundary(const BoundaryIndex& face, core::Point3 p, double tau,
                                      BoundaryIndex::NearHint& hint);
// near_face_boundary of each of the points, in their order. A stretch of
// them whose box no boundary run comes near (BoundaryIndex::any_near_box)
// is cleared at once, a longer one halved: a curve's points lie near the
// boundary at its ends and seldom between, where one by one they each cost
// a search of the index.
[[nodiscard]] std::vector<bool> points_near_face_boundary(const BoundaryIndex& face,
                                                          std::span<const core::Point3> points, double tau);
// ... through a segment of non-zero length within |cos| >= 0.9 of the unit
// direction u.
[[nodiscard]] bool near_parallel_edge(core::Point3 p, core::Vector3 u, const meshing::MeshedEdge& edge, double tau);
// Sample k (0 to 4) of the segment a b is off the face's boundary: near no
// boundary edge, or, for a middle sample of a segment at least tau long,
// near none that runs along the segment.
[[nodiscard]] bool sample_is_free(core::Point3 a, core::Point3 b, int k, const MeshedFace& face, double tau);
// Some segment of the polyline has a free sample.
[[nodiscard]] bool runs_off_boundary(std::span<const core::Point3> polyline, const MeshedFace& face, double tau);
// The vertex where each boundary wire enters each of its edges, in order.
[[nodiscard]] std::vector<core::Point3> boundary_vertex_points(const MeshedFace& face);

// A range of a polyline's points, both ends inclusive, with optional
// replacements of its first and last points.
struct PointRange {
  std::size_t first = 0;
  std::size_t last = 0;
  std::optional<core::Point3> first_point;
  std::optional<core::Point3> last_point;
};
// The points of the range with its replacements; a range past the points
// is an internal fault.
[[nodiscard]] std::vector<core::Point3> sub_polyline(std::span<const core::Point3> points, const PointRange& range);

// Cuts every piece of more than two points where it runs along either
// face's boundary for at least 4 tau (at the boundary vertices within 4 tau
// of the stretch's ends), then drops the pieces along which the surfaces are
// tangent at every point. The faces' boundaries as they are, or read once
// into their indexes.
[[nodiscard]] std::vector<CurvePiece> split_along_face_boundaries(std::vector<CurvePiece> pieces,
                                                                  const MeshedFace& face_a, const MeshedFace& face_b,
                                                                  const geometry::Surface& surface_a,
                                                                  const geometry::Surface& surface_b, double tau);
[[nodiscard]] std::vector<CurvePiece> split_along_face_boundaries(std::vector<CurvePiece> pieces,
                                                                  const BoundaryIndex& face_a,
                                                                  const BoundaryIndex& face_b,
                                                                  const geometry::Surface& surface_a,
                                                                  const geometry::Surface& surface_b, double tau);

// The records of the pieces: off both boundaries into both faces (flag 0,
// selector 1), off A's only into A (1, 1), off B's only into B (1, 0), off
// neither dropped. With the switch off, every piece into both (flag 0).
[[nodiscard]] std::vector<IntersectionCurveRecord> classify_pair_curves(std::vector<CurvePiece> pieces,
                                                                        const MeshedFace& face_a,
                                                                        const MeshedFace& face_b, double tau,
                                                                        bool classify);
[[nodiscard]] std::vector<IntersectionCurveRecord> classify_pair_curves(std::vector<CurvePiece> pieces,
                                                                        const BoundaryIndex& face_a,
                                                                        const BoundaryIndex& face_b, double tau,
                                                                        bool classify);

// split_along_face_boundaries, then classify_pair_curves: the same records,
// except that where both surfaces are planes a piece along both boundaries
// is kept (flag 2, selector 0) for the insertion to measure against the
// boundaries' own curves.
// A piece the split leaves whole runs off a face's boundary exactly where one
// of its segments does not run along it, which the split has measured on the
// same samples, so it is not measured again.
[[nodiscard]] std::vector<IntersectionCurveRecord> split_and_classify_pair_curves(
    std::vector<CurvePiece> pieces, const BoundaryIndex& face_a, const BoundaryIndex& face_b,
    const geometry::Surface& surface_a, const geometry::Surface& surface_b, double tau, bool classify);
// The same with the pieces' runs along the boundaries measured at
// `boundary_tau` (finer than the run's tolerance where the faces' line is
// known finer), while whether a piece only touches both surfaces is still
// probed `tau` across it: the probe's sides part by the faces' angle times
// its reach, and at a finer reach two planes a microradian apart part by
// less than the rounding of their coordinates, so that their crossing was
// taken for a touch and dropped.
[[nodiscard]] std::vector<IntersectionCurveRecord> split_and_classify_pair_curves(
    std::vector<CurvePiece> pieces, const BoundaryIndex& face_a, const BoundaryIndex& face_b,
    const geometry::Surface& surface_a, const geometry::Surface& surface_b, double boundary_tau, double tau,
    bool classify);
// The same, where a piece along both boundaries that `sliver` holds for (its
// leader, on both surfaces, parts from both faces' boundary curves into
// both faces) is kept for both faces (flag 0): it bounds a sliver of each
// face narrower than the tolerance, which the meshes' crossing cannot tell
// from the boundaries it runs along.
//
// And where a piece whose coarse polyline runs off a face's boundary has
// `along` holding for it and that face (`of_a`: its leader, on both
// surfaces, lies on that face's boundary curves), it runs along that
// boundary: the meshes of surfaces meeting at a grazing angle cross up to
// the tolerance over the angle's sine from where the surfaces do, and a
// curve lying on a face's edge exactly had its coarse ends that far off
// the edge, inside the face.
[[nodiscard]] std::vector<IntersectionCurveRecord> split_and_classify_pair_curves(
    std::vector<CurvePiece> pieces, const BoundaryIndex& face_a, const BoundaryIndex& face_b,
    const geometry::Surface& surface_a, const geometry::Surface& surface_b, double boundary_tau, double tau,
    bool classify, const std::function<bool(const CurvePiece&)>& sliver,
    const std::function<bool(const CurvePiece&, bool of_a)>& along = {});

// Whether the surfaces are tangent at every point of the polyline.
[[nodiscard]] bool tangent_everywhere(std::span<const core::Point3> polyline, const geometry::Surface& a,
                                      const geometry::Surface& b);

// Whether a piece only touches both surfaces: they are tangent at every
// point of its coarse polyline (above) and do not cross (surfaces_cross_near
// with `reach`) at any of up to nine points of its leader spread along it,
// each placed on both surfaces from its parameters where the piece has them.
// The faces of a ball sunk a little into a plane meet at well under a
// degree, and their circle is kept. Two planes that cross (planes_cross)
// never only touch.
[[nodiscard]] bool tangent_piece(const CurvePiece& piece, const geometry::Surface& a, const geometry::Surface& b,
                                 double reach);

}  // namespace lv::boolean
