#pragma once
// Inserting the intersection curves of one face pair into the loops stores
// of both faces: the side status of each face's new region, a closed curve
// as a pair of new loops, an open curve's ends joined to the existing loops
// and the curve spliced in as a new edge. Runs on the pipeline's thread, one
// record after another, after the face-pair jobs have finished.

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "kernel/boolean/loop_box_index.hpp"
#include "kernel/boolean/loops_store.hpp"
#include "kernel/boolean/vertex_faces.hpp"
#include "kernel/geometry/geometry_kinds.hpp"

namespace lv::boolean {

// Per face, the polylines of the single-face curves already inserted into
// that face alone.
using CoincidentPolylines = std::vector<std::vector<std::vector<core::Point3>>>;

// What the insertion changes and reads of one operand.
struct OperandLoops {
  GeometricStore& geometric;
  PolygonStore& polygon;
  const std::vector<BooleanFace>& faces;
  CoincidentPolylines& coincident;
  // The faces holding each vertex of both stores, kept up to date by the
  // insertion.
  VertexFaceIndex& vertex_faces;
  // The polygon store's loop boxes, kept up to date by the insertion and
  // asked where each curve end lies; without it every loop is walked.
  LoopBoxIndex* loop_boxes = nullptr;
};

// An end of a curve a face pair (first operand's face, second's) traced:
// its leader's first or last point.
struct TracedEnd {
  std::pair<std::size_t, std::size_t> faces;
  core::Point3 at;
};

// The face pair at hand: copies of both surfaces with the faces'
// orientation flags, both operands, the face indices, the run's
// coincidence tolerance and its operands' magnification (over the copy the
// ladder measures the model on, on_surface_distance).
struct FacePairInsertion {
  const geometry::Surface& surface0;
  bool orientation0 = true;
  const geometry::Surface& surface1;
  bool orientation1 = true;
  OperandLoops first;
  OperandLoops second;
  std::size_t face0 = 0;
  std::size_t face1 = 0;
  double tau = 0.0;
  double magnification = 1.0;
  // The ends of the curves the face pairs of the run traced, by pair
  // ascending. The stretch of a curve between its crossings of both faces'
  // boundaries a few tolerances apart is built only where the pair it
  // belongs to traced no curve ending beside them.
  std::span<const TracedEnd> traced{};
};

// Inserts the record's curve into the loops of face0 and face1 (into one of
// them when the record says so; such a curve goes into both where an end
// of it, placed on the boundary it runs along, lies off the surface it
// would go into by more than on_surface_distance: it crosses both faces
// there; a record along both boundaries goes into each face whose boundary
// curves some point of it lies off by more than that distance, and into
// neither where it lies on both). An end of a curve into both faces that one
// face places at a vertex the other face's loops hold lies there on both.
// Where an end lies on both faces' boundaries at two exact crossings farther
// apart than the reconciling of the placements joins (and within tau), the
// curve ends at the inner one (nearer the curve along its leader), and the
// stretch out to the outer one goes in as an edge of its own into the face
// beside the inner crossing's edge and the other face of the pair: both
// boundaries are then split at their own crossings. That only where the
// outer crossing lies on the face beside (within on_surface_distance) and
// that pair traced no curve ending beside them (`traced`); the stretch is
// solved between the crossings as a corner's cut is, and bounds the piece
// of the face beside however small it is. True to go on with the next
// record; false when the side status cannot be decided, an end cannot be
// located, or an attachment refuses: the run at this tolerance then fails,
// and the partly changed stores go with it. An index out of range or an empty
// leader is an internal fault.
[[nodiscard]] bool insert_intersection_curve(IntersectionCurveRecord record, FacePairInsertion& pair);

// Whether every point of p lies strictly within tau of some segment of q:
// the test by which a curve along a boundary repeats one already put into
// the face it goes into (the insertion then marks the loops it touches and
// leaves the face as it is).
[[nodiscard]] bool polyline_covered_by(const std::vector<core::Point3>& q, const std::vector<core::Point3>& p,
                                       double tau);

}  // namespace lv::boolean
