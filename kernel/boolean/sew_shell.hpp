#pragma once
// The result shells of the Boolean: a classified face list turned into a
// kernel shell (shared edges and vertices stay shared, intersection edges
// become exact intersection curves led by a degree-1 B-spline), and the
// sewing that merges what the two operands contributed twice: vertices
// nearer than the tolerance, edges between the same merged vertices along
// the same path; edges that shrink to a point vanish.

#include <optional>
#include <span>
#include <vector>

#include "kernel/boolean/face_records.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::boolean {

// The kernel shell of the faces: each face on a fresh copy of its surface,
// its orientation kept, no id; a loop's spurs (an edge run out and straight
// back, as an inserted curve ending inside the face leaves it) are left out,
// and a loop that is nothing else with them. None when an edge's curve cannot be made (an
// intersection leader that keeps fewer than two points once points within
// 1e-6 per coordinate of the previous kept one are dropped) or a face fails
// the kernel's face checks.
[[nodiscard]] std::optional<std::vector<topology::Face>> build_result_shell(const std::vector<BooleanFace>& faces);

// A kept curve whose end stands farther than this share of the tolerance
// from the point its merged vertex took is brought to that point (by the
// sewing, and by the glue for the edges of one body it puts on the other's
// vertices); the share, or a millionth of the distance between the new
// ends where that is more, is also how much farther off its faces'
// surfaces than before such a curve may come.
inline constexpr double kMovedEndShare = 1e-6;

// Whether the curve is to be brought to its merged ends `front` and `back`:
// one of its own ends stands farther than kMovedEndShare of tol from them.
[[nodiscard]] bool curve_ends_to_bring(const geometry::Curve& curve, const core::Point3& front,
                                       const core::Point3& back, double tol);

// The curve of an edge whose vertices moved, brought to their new points
// `front` and `back`: an arc of a circle (the shared circle test,
// kCircleFit) becomes the circle through them and a middle, which lies on
// every sphere or plane the three points lie on. The middle is the arc's
// own, or that point moved by the mean of the ends' moves where it lies
// nearer the `surfaces` of the faces using the edge (all of them, the
// farthest counting; the arc's own on a tie): ends moved together off the
// arc's plane onto a face's (the rim of a cylinder's top merged into the
// rim of a coaxial cylinder's base 3e-7 below it) carry the arc with them,
// where the arc's own middle would tilt it out of both faces, the rim of a
// cut bowing 3e-7 over its cap and the cut too large by 0.44 of the band
// between the rims); ends moved along a sphere keep their middle on it. Every other curve
// but an intersection curve is brought as geometry::curve_with_ends brings
// it (a line between them; a spline cut where it runs past them, its end
// poles moved by the rest of the offsets). None for an intersection curve, whose ends lie where its
// surfaces meet the faces it ends on, nearer the truth than a merged point
// within the tolerance of them: a torus passing 5e-6 inside a box's corner
// had its curves with two sides run to the corner, off the torus, as a
// spike (OCCT read the union 4.8e-5 low), and a cone drilled across, cut by
// a frustum of the same cone whose rim crosses the hole, had the hole's
// curves run 1.4e-3 on to the points its rim's crossings merged into, on
// both surfaces but off the rim's plane (the cut 9.9e-6 low). None as well
// where curve_with_ends cannot, and where the brought curve leaves the
// `surfaces`: at one of seven inner samples it stands off them farther
// than the old curve there and its new ends do, by more than
// kMovedEndShare of tol or a millionth of the distance between its new
// ends. Where the ends stay on a ruled surface but on different lines of
// it, a segment between them cuts through the surface: a cone's rulings
// brought to a merged vertex near the apex that lies on another ruling,
// or a pin's seam lines brought along its rim to the seams of a turned
// pin it stands on.
[[nodiscard]] std::optional<geometry::Curve> curve_to_ends(const geometry::Curve& curve, const core::Point3& front,
                                                           const core::Point3& back,
                                                           std::span<const geometry::Surface* const> surfaces,
                                                           double tol);

// Whether `taken`, the point a vertex standing at `own` is given by a
// merge, stands off the `surfaces` of the faces using the vertex (the
// farthest counting) farther than `own` does, by more than a thousandth of
// tol: where it does, those faces' boundaries no longer run on them. A
// point that moved no farther than that share cannot, and is not measured.
[[nodiscard]] bool point_leaves_its_surfaces(const core::Point3& taken, const core::Point3& own,
                                             std::span<const geometry::Surface* const> surfaces, double tol);

// The shell with its points nearer than tol merged (each to the first kept
// point; where the points merged into one lie apart, it stands at the one
// of them lying nearest the surfaces of all the faces using any of them,
// the first kept on a tie), edges dropped whose ends merged and whose 17 samples lie within tol
// of that point, and edges merged into the first kept edge between the same
// points whose samples lie within 10 tol of each other's curve both ways (the
// curve between two samples taken to bow out from their chord as far as its
// bend there implies; a reversed match flips the wire's use), unless the
// kept one is used at least twice already (with the edges merged into it)
// and no face uses both: it then has both its sides, and the other bounds
// a wedge of the shell thinner than the reach beside it (with its own
// sides, or with a twin still to come), not one edge given twice. The
// merged edge takes a later edge's curve where that one lies on the
// surfaces of all the faces using them (within 1e-3 tol) and the kept one
// does not. A wire's edge walked back at once after the merge is a spike
// the wire passes over; a face whose wires are spikes alone is a sliver
// narrower than tol and is left out where the faces beside it use each of
// its merged edges once each way, and where each point its corners merged
// into (if any did) lies on the surfaces of all the faces left using it
// (within 1e-3 tol). A face whose wire walks a merged edge both ways, apart
// (a neck narrower than tol), falls into the faces its loops bound, their
// turns measured in its plane or in its surface's parameters. Where the
// faces about a merged point fall into fans of one shell that met only
// along edges the merge dropped (a hole narrower than tol shrunk to the
// point), each fan gets a vertex of its own there. A closed
// shell comes back unchanged unless `force` is set. None when the sewn
// form is not a valid shell, a face of spikes alone cannot be left out, or
// a pinched face's loops cannot be told apart (a hole in no loop, loops
// that run round an angle of the surface other than a band's two rims).
[[nodiscard]] std::optional<std::vector<topology::Face>> sew_shell(std::vector<topology::Face> shell, bool force,
                                                                   double tol);

}  // namespace lv::boolean
