#pragma once
// The lines two cylinder sides with parallel axes share, in closed form,
// cut where they cross either face's boundary and kept where they lie
// inside both. Bores of one radius whose axes lie a hair apart cross along
// two such lines at a grazing angle: their meshes, chords a tolerance
// inside the cylinders, cross up to the tolerance over the angle's sine
// away from the lines, many times over, and the pieces tangle.

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "kernel/boolean/plane_sphere_arcs.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/circular_extrusion.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/geometry/surface_nets.hpp"

namespace lv::boolean {

// Axes parallel within this sine at least (the sine of the angle between
// them), for surfaces standing near the origin of the model they were made
// in. A side's axis is read from its net's arcs, whose control points hold
// their coordinates only to the rounding where they stand: a side turned
// and moved d from that origin has its axis off by up to about 8e-15 d / r
// (1.7e-11 at 3,000 radii, 8e-11 at 10,000), and a plane's normal by as
// much over its span; the ladder's copies, moved and scaled from the model,
// keep that rounding whatever their own origin. A cylinder of radius 1.15
// turned and moved 629 out had its faces' axes 1.4e-12 apart and off the
// planes of a box's faces along it by as much, which 1e-12 took for
// crossing: the line along the box's edge on the side was never cut into
// it, and the box less the cylinder was refused; bores of one radius
// 1e-3 apart, a million radii out, had their sides taken for crossing and
// their intersection's shell left open. So the bound follows the rounding
// (parallel_axes_bound).
inline constexpr double kParallelAxes = 1e-12;

// The rounding of a direction read from a surface's data, in units in the
// last place of its distance from the model's origin over its size.
inline constexpr double kParallelAxesUlps = 64.0;

// The sine within which the directions of two surfaces count as parallel
// (two sides' axes, or a plane's normal and a side's axis square): the
// rounding each carries where it stands, a point of it `at_a`, `at_b`,
// `size_a`, `size_b` across (a side's radius, a plane's shorter span),
// with `origin` the model's origin in the run's coordinates; kParallelAxes
// at least. A plane turned by this much off the axis meets a side a length
// L long within this sine times L over the sine at which they cross of the
// lines taken for its crossing, and the lines are placed on both surfaces
// after.
[[nodiscard]] double parallel_axes_bound(core::Point3 origin, core::Point3 at_a, double size_a, core::Point3 at_b,
                                         double size_b);

// The lines of two cylinder sides with parallel axes that cross: a point of
// each (the foot of the first side's centre on it), their common unit
// direction (the first axis), and the sine of the angle at which the
// cylinders cross along them. Two lines, or one where the cylinders touch.
struct CylinderLines {
  geometry::CylinderSide first;
  geometry::CylinderSide second;
  core::Vector3 direction;
  std::array<core::Point3, 2> points{};
  std::size_t count = 0;
  double crossing_sine = 0.0;
};

// The radical line of two circles of one plane (or of two cylinders with
// parallel axes, in the plane square to them), across the unit normal:
// `mid`, its point on the line between the centres, `along`, its unit
// direction in the plane, and `half2`, the square of the distance from mid
// to either crossing of the circles along it (not above zero where they
// do not meet); `gap`, the distance between the centres across the
// normal. None for concentric circles or values that are not finite. The
// one closed form for where two such circles or cylinders cross.
struct RadicalLine {
  core::Point3 mid;
  core::Vector3 along;
  double half2 = 0.0;
  double gap = 0.0;
};

[[nodiscard]] std::optional<RadicalLine> radical_line(core::Point3 centre_a, double radius_a, core::Point3 centre_b,
                                                      double radius_b, core::Vector3 normal);

// Where two cylinders with parallel axes cross, in the plane square to the
// first axis through the first centre: the two points (one where they
// touch), and the sine at which the cylinders cross there. None for axes
// that are not parallel (parallel_axes_bound, the model's origin at
// `origin`), coaxial cylinders and cylinders apart.
struct ParallelCrossing {
  std::array<core::Point3, 2> points{};
  std::size_t count = 0;
  double crossing_sine = 0.0;
};

[[nodiscard]] std::optional<ParallelCrossing> parallel_crossing(const geometry::CircularExtrusion& first,
                                                                const geometry::CircularExtrusion& second,
                                                                core::Point3 origin = {});

// The pair as two cylinder sides (circular extrusions) with parallel axes
// that cross (the model's origin at `origin`); none for other pairs,
// coaxial cylinders and cylinders apart.
[[nodiscard]] std::optional<CylinderLines> parallel_cylinders(const geometry::Surface& a, const geometry::Surface& b,
                                                              core::Point3 origin = {});

// The lines where a plane parallel to a cylinder side's axis (within
// parallel_axes_bound, the model's origin at `origin`) crosses the side,
// as CylinderLines with the side as both sides: a face of the plane is cut
// along them by the same half-planes from the axis, and a point of them
// lies inside it where the ray from the axis crosses its mesh, as for a
// side. The sine is that of the angle between the plane and the side along
// the lines. None for other pairs, or a plane clear of the side.
[[nodiscard]] std::optional<CylinderLines> plane_along_cylinder(const geometry::Plane& plane,
                                                                const geometry::Surface& side,
                                                                core::Point3 origin = {});

// The pieces of the lines inside both faces, as polylines along them
// (kLinePieceChords chords), each from one crossing of a face's boundary to
// the next; none where a line lies outside a face. A boundary chord is
// crossed where it passes the half-plane from its own cylinder's axis
// through the line, as its face's mesh, seen from the axis, is bounded by
// those chords; each piece ends on the chord there, where the insertion
// finds the loop edge and splits it at the exact point. A stretch between
// crossings is inside a face where its middle is, seen from the axis; with
// a reach above zero for a face (`along_a`, `along_b`), also where the
// stretch runs along that face's boundary within the reach, every point of
// its polyline: the mesh, bounded by that very edge, holds such a stretch
// or not by the rounding of its chords.
[[nodiscard]] std::vector<std::vector<core::Point3>> cylinder_line_pieces(const CylinderLines& lines,
                                                                          CircleFace face_a, CircleFace face_b,
                                                                          double along_a = 0.0, double along_b = 0.0);

}  // namespace lv::boolean
