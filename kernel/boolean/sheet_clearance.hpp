#pragma once
// How far two faces on elementary surfaces stay from touching, in closed
// form: the Boolean meshes its operands only as finely as that distance
// asks. Where two surfaces cross squarely (a plane across a cylinder's axis)
// or stay well clear of a tangency (two balls that overlap by much of their
// radius), coarse meshes find every crossing and the crossing points are
// moved onto both exact surfaces anyway; where they come near a tangency (a
// ball standing a hair deep in a plane), a mesh coarser than that depth
// misses the crossing, and the faces are meshed at the run's own tolerance.

#include <optional>
#include <span>

#include "kernel/boolean/face_sheet.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::boolean {

// The coarse meshes' tolerance as a multiple of the run's.
inline constexpr double kClearMeshFactor = 10.0;
// Every pair's clearance is at least this many coarse tolerances where the
// coarse meshes are taken (each mesh lies up to one tolerance off its
// surface; the rest keeps a few chords across the smallest crossing).
inline constexpr double kClearanceShare = 8.0;
// The largest number of face pairs weighed: the check reads every face's
// sheet and weighs every pair before any mesh gives boxes, which on a body
// of a thousand faces cut by one tool costs more than its meshes save.
inline constexpr std::size_t kClearancePairs = 1024;
// Directions within this (of the sine or cosine of their angle) count as
// parallel or square.
inline constexpr double kSquareAxes = 1e-9;

// The distance between the two sheets' surfaces and their nearest tangency:
// infinite where they cross squarely everywhere or are both planes; none
// where no closed form is known here (the surfaces may meet in a curve that
// comes near a tangency anywhere). Closed forms: plane and sphere, two
// spheres, a plane square to or along a cylinder's axis, a plane square to a
// cone's axis (its distance from the apex along the cone), two cylinders on
// parallel axes, a sphere centred on a cylinder's axis, a plane square to a
// torus's axis or through it. `scale` is the model's size (an axis point
// within kSquareAxes of it counts as on the axis).
[[nodiscard]] std::optional<double> sheet_clearance(const FaceSheet& a, const FaceSheet& b, double scale);

// The chord tolerance a run at tol meshes both operands with: `coarse` (at
// least tol) where every face of both operands lies on a sheet and every
// pair of faces, one of each operand, has a closed-form clearance of at
// least kClearanceShare coarse tolerances; tol otherwise, and when the
// operands have more than kClearancePairs pairs of faces. `sheet` answers
// the sheet of face i of an operand (0 the first, 1 the second).
template <class SheetOf>
[[nodiscard]] double clearance_mesh_tolerance(std::size_t faces_a, std::size_t faces_b, SheetOf&& sheet, double tol,
                                              double coarse, double scale) {
  if (!(coarse > tol) || faces_a == 0 || faces_b == 0 || faces_a > kClearancePairs / faces_b) return tol;
  // Sheets are read as the pairs come, so that the first pair without a
  // clearance ends the check before the other faces' sheets are read.
  const double needed = kClearanceShare * coarse;
  for (std::size_t i = 0; i < faces_a; ++i) {
    const std::optional<FaceSheet>& a = sheet(0, i);
    if (!a) return tol;
    for (std::size_t j = 0; j < faces_b; ++j) {
      const std::optional<FaceSheet>& b = sheet(1, j);
      if (!b) return tol;
      const std::optional<double> c = sheet_clearance(*a, *b, scale);
      if (!c || !(*c >= needed)) return tol;
    }
  }
  return coarse;
}

}  // namespace lv::boolean
