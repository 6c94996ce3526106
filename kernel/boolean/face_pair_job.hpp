#pragma once
// The intersection of one face pair (a face of each operand): the records of
// the curves along which the faces meet, for the loops stores. Two planar
// faces that are not parallel meet along their line, clipped to both;
// other pairs cross their coarse meshes, chain the crossings into polylines
// and move them onto both surfaces. Tangent and duplicate pieces are
// dropped, pieces along a face boundary cut there, and each piece assigned
// to one face or both. Jobs of one pipeline run share their inputs read
// only: every mesh slot and surface cell is copied under its own lock, and
// the work runs on the copies.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kernel/boolean/boundary_index.hpp"
#include "kernel/boolean/curve_piece.hpp"
#include "kernel/boolean/face_records.hpp"
#include "kernel/boolean/loops_store.hpp"
#include "kernel/boolean/mesh_interference.hpp"
#include "kernel/core/vector.hpp"

namespace lv::boolean {

// What the jobs read of one meshed face, made once for all the pairs it is
// in: its mesh copied out of its slot (none without a mesh), whether the
// weld grid can hold every position, its boundary index and, for a face of
// the first operand, its sweep side.
struct PreparedFace {
  std::optional<mesh::IndexedMesh> mesh;
  bool weldable = false;
  std::optional<BoundaryIndex> boundary;
  std::optional<SweepSide> sweep;
  // A face of the second operand, as every sweep against it reads it.
  std::optional<SecondSide> second;
};
// `first`: a face of the first operand (its mesh leads the sweep).
[[nodiscard]] PreparedFace prepare_face(const MeshedFace& face, bool first);

// Every face in one of the pairs (a face of the first operand, one of the
// second) prepared once for all its pairs, on the pool, by index (empty
// entries for faces in no pair). The second operand's faces come first: a
// first-operand face's sweep side is made for the reach of the faces it is
// paired with (see sweep_side), the same segments against each of them.
// How a pair's job may start, as its preparation found: a planar face and a
// curved one whose mesh meets the plane only along both faces' boundaries
// give no record (AlongBoundaries); Unknown where that was not asked.
enum class PairStart : std::uint8_t { Unknown, AlongBoundaries, Other };
struct PreparedOperands {
  std::vector<std::shared_ptr<const PreparedFace>> first;
  std::vector<std::shared_ptr<const PreparedFace>> second;
  // Per pair, in the order given (empty where the pairs were not screened).
  std::vector<PairStart> starts;
};
[[nodiscard]] PreparedOperands prepare_pair_faces(std::span<const MeshedFace> meshed0,
                                                  std::span<const MeshedFace> meshed1,
                                                  std::span<const std::pair<std::size_t, std::size_t>> pairs);

struct FacePairInputs;
// The same, with each pair screened first (on the pool, after the meshes
// and boundaries are read): a pair of two planar faces, or one that starts
// AlongBoundaries, never sweeps, so only the faces of the other pairs get
// sweep and second sides, and a first face's sweep side is made for the
// reach of those partners alone (the same segments against each of them).
// The inputs' faces and tau are read; their prepared lists are not.
[[nodiscard]] PreparedOperands prepare_pair_faces(const FacePairInputs& inputs,
                                                  std::span<const std::pair<std::size_t, std::size_t>> pairs);

struct FacePairInputs {
  std::span<const MeshedFace> meshed0;
  std::span<const MeshedFace> meshed1;
  std::span<const BooleanFace> faces0;
  std::span<const BooleanFace> faces1;
  // The run's coincidence tolerance.
  double tau = 0.0;
  // The face selection of the records (the pipeline always sets it).
  bool classify = true;
  // Prepared faces by index (entries may be empty); a job prepares a face
  // it finds no entry for itself.
  std::span<const std::shared_ptr<const PreparedFace>> prepared0{};
  std::span<const std::shared_ptr<const PreparedFace>> prepared1{};
  // How many times the operands are magnified over the copy the ladder
  // measures the model on (on_surface_distance).
  double magnification = 1.0;
  // Whether a planar face grazing a cylinder's side takes the line along
  // its boundary in closed form where the pair's meshes give nothing along
  // it (the run asks where no pair's curves run along it).
  bool boundary_lines = false;
  // The origin of the model the operands were made in, in their own
  // coordinates (a copy the ladder moved and scaled keeps the rounding of
  // where the model stands): two surfaces' directions count as parallel
  // within parallel_axes_bound of it.
  core::Point3 origin{};
};

// Whether the pair (i, j) is a planar face crossing a cylinder's side at a
// grazing angle, along a line on the planar face's boundary, that no curve
// of `records` (every pair's) runs along: the pair then takes that line in
// closed form (FacePairInputs::boundary_lines).
[[nodiscard]] bool grazing_boundary_line_uncut(const FacePairInputs& inputs, std::size_t i, std::size_t j,
                                               std::span<const std::vector<IntersectionCurveRecord>> records);

// Drops each record inserted into both faces whose polyline, or whose
// leader, a longer one of them (of equal length, an earlier one) covers:
// every point nearer than tau to one of its segments. The others keep their
// order.
void drop_covered_records(std::vector<IntersectionCurveRecord>& records, double tau);

// Keeps the pieces longest first (coarse length, stable on ties), dropping
// each piece that one kept piece covers: every point of its coarse polyline
// nearer than tau to a segment of the kept piece's, or every point of its
// leader to one of the kept piece's leader. Faces that meet at a small
// angle give coarse loops well apart from their curve and from each other
// whose leaders lie on one curve.
[[nodiscard]] std::vector<CurvePiece> drop_covered_pieces(std::vector<CurvePiece> pieces, double tau);

// Whether the piece's leader, on both surfaces, parts from both faces'
// boundary curves into both faces: every point between its ends lies on
// the faces' side of their nearest boundary edges or on them (within the
// reconcile distance as a length of the model, on_surface_distance of the
// run's `magnification`), and one lies inside both by more than that. The
// surfaces then cross inside both faces there, however near the
// boundaries: a ball dipping a hair over a tube's ruling along its own
// meridian meets the face beside the ruling in a stretch within the
// tolerance of both the ruling and the meridian, and the sliver of each
// face between them goes with the curve. A leader nearer the boundaries
// than that runs along them as the insertion measures a curve along a
// boundary (a single-face curve parts from it only beyond that distance):
// on a copy magnified for a fine rung, the same distance in the copy's
// units took a leader 3e-6 of the model inside both faces for a sliver the
// unmagnified run leaves to the boundaries.
[[nodiscard]] bool leader_parts_into_both(const CurvePiece& piece, const BooleanFace& face_a,
                                          const BooleanFace& face_b, double magnification = 1.0);

// Whether the piece's leader, on both surfaces, lies on the face's boundary
// curves: each of its points, and the curve's point found from the middle
// of each of its spans, within the reconcile distance (on_surface_distance
// of the run's `magnification`) of some boundary edge's curve, asked where
// the face's boundary polylines (`boundary`) pass within tau. The surfaces
// then meet along that boundary, wherever their meshes cross: a plane 0.012
// rad off tangent to a cylinder's side, through a box's edge standing on
// the side, meets it along that edge, and the meshes' line along it ended
// 2.2e-4 off the edge at the rim, inside the box's face.
[[nodiscard]] bool leader_on_boundary(const CurvePiece& piece, const BooleanFace& face, const BoundaryIndex& boundary,
                                      double tau, double magnification = 1.0);

// The records of the pair (face i of the first operand, face j of the
// second), possibly none; nothing (the failure marker) when a face has no
// mesh, when a mesh position cannot be welded (not finite, or beyond the
// weld grid's 64-bit range), or when a polyline vertex cannot be placed on
// both surfaces. An index beyond the lists is an internal fault.
// `start`: the pair's screen from its preparation, which spares the job
// asking again.
[[nodiscard]] std::optional<std::vector<IntersectionCurveRecord>> face_pair_curves(
    const FacePairInputs& inputs, std::size_t i, std::size_t j, PairStart start = PairStart::Unknown);

}  // namespace lv::boolean
