#pragma once
// Stretches of a face pair's curve that run into a face beside one of the
// pair's. The meshes of surfaces that meet at a small angle near a boundary
// edge of one face cross on that face's side of the edge, while the curve
// they stand for dips over the edge into the face beside it: placed on both
// surfaces, the piece's leader leaves its face there and comes back, and
// the meshes of the face beside never meet the other face's. Such a piece
// is cut at the edge's two crossings with the other surface, and the
// stretch between them goes to the pair of the face beside, before the
// insertion.

#include <cstddef>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "kernel/boolean/boundary_index.hpp"
#include "kernel/boolean/curve_piece.hpp"
#include "kernel/boolean/face_records.hpp"
#include "kernel/boolean/loops_store.hpp"
#include "kernel/core/vector.hpp"

namespace lv::boolean {

// One face of a pair as the cutting of stray stretches reads it: its
// operand's faces (to find the one across an edge), its index among them,
// its boundary, and whether a point of its surface lies on it (off its
// boundary, within the run's tolerance of its mesh).
struct StrayFace {
  std::span<const BooleanFace> faces;
  std::size_t index = 0;
  const BoundaryIndex& boundary;
  std::function<bool(core::Point3)> holds;
};

// A stretch for another pair: the faces (one of each operand) and the
// piece, on those faces' surfaces.
struct HandedStretch {
  std::pair<std::size_t, std::size_t> faces;
  CurvePiece piece;
};

// Cuts the pieces where their leaders, placed on both surfaces, leave one
// of the faces across a boundary edge and come back over it: the meshes of
// surfaces that meet at a small angle near such an edge cross on the face's
// side of it, while the curve they stand for dips over into the face beside
// it (a ruling of a cone's side that passes 3e-4 inside a ball over 0.09 of
// its length, the curve 2.7e-3 across it at a tolerance of 2e-3: the meshes
// of the ball and the face across never met). The piece ends on the edge's
// crossings with the other surface; the stretch between them, traced from
// the one to the other along the surfaces of the face across and the other
// face, is handed to that pair, where it lies in both faces (the job makes
// it that pair's record, which names the pair). A stretch no trace brings
// from crossing to crossing off the face stays. A closed piece is read
// round its closing point, so that a stretch over it is found as well; the
// open piece a cut leaves of it is read again.
[[nodiscard]] std::vector<HandedStretch> cut_stray_stretches(std::vector<CurvePiece>& pieces,
                                                             const StrayFace& face_a, const StrayFace& face_b,
                                                             double tau);

// Moves each record a pair's job handed to another pair (its `handed_to`)
// into that pair's records, in the order of the jobs, appending the pair
// where the run has none, then drops from each list that received one the
// records a longer one covers (drop_covered_records): the pair's own meshes
// may have found the same stretch.
void hand_over_stretches(std::vector<std::vector<IntersectionCurveRecord>>& records,
                         std::vector<std::pair<std::size_t, std::size_t>>& pairs, double tau);

}  // namespace lv::boolean
