#pragma once
// The corners of a face that the other face's surface passes within the
// run's tolerance: the crossings of the two edges meeting there with that
// surface, solved on the edges' own curves. Where the surface cuts such a
// corner off, the sliver between the corner and the cut is narrower than
// the meshes resolve: their crossing runs past the corner, through the
// face across it, and misses the sliver. The pair of the sliver's face
// takes the cut from its two exact crossings; a piece the meshes found in
// a face whose corner the surface passes without crossing either edge
// there lies beyond that corner and goes.

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "kernel/boolean/boundary_index.hpp"
#include "kernel/boolean/curve_piece.hpp"
#include "kernel/boolean/end_point.hpp"
#include "kernel/boolean/face_records.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/geometry_kinds.hpp"

namespace lv::boolean {

// How far from the corner, in run tolerances, an edge's crossing still
// bounds the corner's sliver (a cut at the tolerance from the corner
// crosses an edge meeting it at a quarter of a turn sqrt(2) times as far;
// at a sixth, twice as far).
inline constexpr double kCornerCrossingReach = 4.0;

struct CornerNearSurface {
  core::Point3 corner;
  // The crossings of the two edges meeting at the corner with the surface,
  // strictly inside each edge and within kCornerCrossingReach tolerances of
  // the corner, or farther along an edge that stays within the tolerance of
  // the surface up to it; none where an edge has no such crossing.
  std::optional<core::Point3> first;
  std::optional<core::Point3> second;
  // The corner lies on the surface (within the distance given as on it).
  bool on_surface = false;
  // Where a crossing lies farther than kCornerCrossingReach tolerances along
  // an edge that stays within the tolerance of the surface up to it, points
  // of that edge from the corner to the crossing (empty otherwise): the
  // sliver the surface cuts off runs that far along the edge, narrower than
  // the tolerance all the way.
  std::vector<core::Point3> first_grazing;
  std::vector<core::Point3> second_grazing;
};

// The corners of the face (a vertex where two of its boundary edges meet,
// neither a curve cut into it) that stand off `surface` by more than
// `on_surface` and at most `tau`, and those on it (within `on_surface`)
// whose edges do not cross it again near the corner, in the order of the
// face's loops. The surface meets such a corner's edges at the corner
// alone, and its curve in the face runs from the corner on past the reach:
// what the meshes found near it beyond the corner lies off the face (a
// box's edge entering a ball at 3.7 degrees, the meshes' crossings of both
// of its planes with the ball ran on 1e-4 past the corner where it meets
// the sphere, along the planes' circles outside the faces and within the
// run's tolerance of the edge, and went into both faces as crossings of
// both). With `near`, only those of its corners for which it holds are
// measured (the box of the other face's mesh, so that a pair measures only
// the corners that may come near it).
[[nodiscard]] std::vector<CornerNearSurface> corners_near_surface(
    const BooleanFace& face, const geometry::Surface& surface, double tau, double on_surface,
    const std::function<bool(core::Point3)>& near = nullptr);

// The pieces of a face pair mended at the corners of one of its faces
// (`corners`, from corners_near_surface against the other face's surface):
// a piece whose leader lies wholly within kCornerCrossingReach tolerances of
// a corner where neither edge crosses goes, and where such a corner lies on
// the surface, a piece passing within the tolerance of it ends there
// (end_at_corner); a corner whose two edges both cross, where both
// crossings lie on the other face (`on_other`), gets the cut between them,
// refined onto both surfaces (`surface0` the first face's), unless a piece
// already ends near both crossings: within kCornerCrossingReach tolerances
// of each, as far as the meshes' crossing of an edge meeting the surface
// at a small angle lies from the exact one, where the insertion places
// that end (a ball 3e-6 outside a torus's corner, on the normalised copy at
// a tolerance of 2e-3: the meshes' curve across the sliver ended 1.7e-3
// and 4.7e-3 from the crossings, and went in from one to the other; the
// cut added beside it gave both faces two curves between those vertices,
// the traced one bowing out 4.7e-3, and the union was not closed). A piece
// the meshes traced there, lying
// wholly within the reach and, by `along` (given its polyline), within the
// tolerance of the corner's face's boundary all the way, is the sliver's
// cut as they found it, and gives way to the cut where both crossings lie
// farther from the corner than the run joins ends (end_match_distance):
// taken for a curve along that boundary, it went into the other face
// alone, and the corner was never cut off (a box's side 2.5e-5 beside a
// torus's corner, crossing its meridian and its circle 3e-5 and 1.2e-4
// from it: the three crossings were joined in one vertex, the edges there
// 1.24e-4 off it). A traced piece running off that boundary goes into
// both faces as it is, and the curves beside it end where it does. The
// cut's polyline ends at the points of the corner's face's boundary
// polylines nearest to the crossings (`foot`), where the loops' matching
// finds them, its leader at the crossings; it is marked a corner's cut
// (IntersectionCurve::corner_cut). Where a crossing lies far along an edge
// grazing the surface (CornerNearSurface::first_grazing), the sliver runs
// on along that edge: "near the corner" takes in the tolerance about the
// edge up to the crossing, any piece the meshes traced wholly there along
// the boundary gives way to the cut, and at a corner whose other edge
// does not cross, a piece wholly there goes and one running on from the
// crossing ends at it (end_at_point): that stretch lies in the sliver of
// the face across the grazing edge (two tori, a tube circle grazing the
// other torus for 1.3 mm and crossing it 0.075 past a corner: the faces
// beside the sliver each held a piece of its curve, ending off their
// boundaries, and every operation was refused). Sets `failed` where a point
// of a new cut cannot be placed.
template <class OnOther, class Foot, class Along>
void mend_corner_pieces(std::vector<CurvePiece>& pieces, const std::vector<CornerNearSurface>& corners,
                        const geometry::Surface& surface0, const geometry::Surface& surface1, double tau,
                        const OnOther& on_other, const Foot& foot, const Along& along, bool& failed);

// The point of the face's boundary polylines nearest to p within `reach`.
[[nodiscard]] std::optional<core::Point3> boundary_foot(const BoundaryIndex& boundary, core::Point3 p, double reach);
// Whether x lies within kCornerCrossingReach tolerances of the corner or
// within the tolerance of the grazing stretch of one of its edges.
[[nodiscard]] bool near_corner_or_grazing(const CornerNearSurface& c, core::Point3 x, double tau);
// Whether a piece's leader lies wholly so near the corner.
[[nodiscard]] bool piece_near_corner(const CurvePiece& piece, const CornerNearSurface& c, double tau);
// Whether a piece's leader lies wholly within `reach` of p.
[[nodiscard]] bool piece_within(const CurvePiece& piece, core::Point3 p, double reach);
// A piece whose leader passes within `tau` of the corner and runs on from
// there within `reach` of it to an end ends at the corner: the stretch
// past it goes, the leader's end taken onto the corner and the polyline's
// onto `foot` (the corner where none). The curve meets a corner on its
// surface whose edges it does not cross again nearby at the corner alone,
// and crossing the face from there it runs on past the reach: such a
// stretch lies off the face (on the normalised copy of the box's edge
// entering the ball above, the last 5.6e-3 of the arc along the plane's
// boundary at a tolerance of 4.5e-3, which the split cut off at the corner
// as a piece of its own). The parameters of the moved end stay its
// point's, a hint within the tolerance.
void end_at_corner(CurvePiece& piece, core::Point3 corner, double tau, double reach,
                   const std::optional<core::Point3>& foot);
// The same with the stretch past the point read by `near` (true for the
// points of the leader that may lie past it).
void end_at_point(CurvePiece& piece, core::Point3 point, double tau, const std::function<bool(core::Point3)>& near,
                  const std::optional<core::Point3>& foot);
// Whether a piece's leader has one end within `reach` of a and the other
// within it of b.
[[nodiscard]] bool piece_joins(const CurvePiece& piece, core::Point3 a, core::Point3 b, double reach);
// The cut from a to b as a polyline of a few chords, for refining.
[[nodiscard]] std::vector<core::Point3> corner_cut_polyline(core::Point3 a, core::Point3 b);
[[nodiscard]] std::vector<CurvePiece> refine_corner_cut(core::Point3 a, core::Point3 b,
                                                        const geometry::Surface& surface0,
                                                        const geometry::Surface& surface1, bool& failed);

template <class OnOther, class Foot, class Along>
void mend_corner_pieces(std::vector<CurvePiece>& pieces, const std::vector<CornerNearSurface>& corners,
                        const geometry::Surface& surface0, const geometry::Surface& surface1, double tau,
                        const OnOther& on_other, const Foot& foot, const Along& along, bool& failed) {
  const double reach = kCornerCrossingReach * tau;
  for (const CornerNearSurface& c : corners) {
    if (!c.first && !c.second) {
      std::erase_if(pieces, [&](const CurvePiece& piece) { return piece_within(piece, c.corner, reach); });
      if (c.on_surface) {
        const std::optional<core::Point3> at = foot(c.corner);
        for (CurvePiece& piece : pieces) {
          if (!piece.curve.corner_cut) end_at_corner(piece, c.corner, tau, reach, at);
        }
      }
      continue;
    }
    if (!c.first || !c.second) {
      // One edge crosses, far along where it grazes the surface, the other
      // not near the corner: the curve meets this face's boundary there at
      // that crossing alone, and what the meshes found of it between the
      // crossing and the corner, beside the grazing edge, lies in the
      // sliver of the face across that edge. A piece lying wholly there
      // goes; one running on from the crossing ends there.
      const bool grazing_first = c.first && !c.first_grazing.empty();
      const bool grazing_second = c.second && !c.second_grazing.empty();
      if (!grazing_first && !grazing_second) continue;
      const core::Point3 at = grazing_first ? *c.first : *c.second;
      const auto near = [&](core::Point3 x) { return near_corner_or_grazing(c, x, tau); };
      std::erase_if(pieces, [&](const CurvePiece& piece) {
        return !piece.curve.corner_cut && piece_near_corner(piece, c, tau);
      });
      const std::optional<core::Point3> at_foot = foot(at);
      for (CurvePiece& piece : pieces) {
        if (!piece.curve.corner_cut) end_at_point(piece, at, tau, near, at_foot);
      }
      continue;
    }
    const bool grazing = !c.first_grazing.empty() || !c.second_grazing.empty();
    const auto joins = [&](const CurvePiece& piece) { return piece_joins(piece, *c.first, *c.second, reach); };
    const double joined = end_match_distance(tau);
    const bool apart = core::distance(*c.first, c.corner) > joined && core::distance(*c.second, c.corner) > joined;
    const auto traced_sliver = [&](const CurvePiece& piece) {
      return apart && !piece.curve.corner_cut && (joins(piece) || grazing) && piece_near_corner(piece, c, tau) &&
             along(piece.polyline);
    };
    const bool found = std::any_of(pieces.begin(), pieces.end(),
                                   [&](const CurvePiece& piece) { return joins(piece) && !traced_sliver(piece); });
    if (found || !on_other(*c.first) || !on_other(*c.second)) continue;
    const std::optional<core::Point3> front = foot(*c.first);
    const std::optional<core::Point3> back = foot(*c.second);
    if (!front || !back) continue;
    std::vector<CurvePiece> cut = refine_corner_cut(*c.first, *c.second, surface0, surface1, failed);
    if (failed) return;
    std::erase_if(pieces, traced_sliver);
    for (CurvePiece& piece : cut) {
      if (piece.polyline.size() < 2) continue;
      piece.polyline.front() = *front;
      piece.polyline.back() = *back;
      piece.curve.corner_cut = true;
      pieces.push_back(std::move(piece));
    }
  }
}

}  // namespace lv::boolean
