#pragma once
// The curve where a planar face's plane crosses a cylinder face's side at a
// slant, in closed form: an ellipse, each of whose points lies over one
// angle about the axis, cut where it crosses either face's boundary and
// kept where it lies inside both. A cylinder and its copy turned a hair
// about a chord of its cap have caps that cut the other's side in long
// flat ellipses running along the copy's own rims, well within the
// tolerance of them: the meshes' crossing there, the rim's chords against
// the side's, broke into hundreds of pieces, many of no length, and the
// run failed at every rung.

#include <optional>
#include <span>
#include <vector>

#include "kernel/boolean/boolean_topology.hpp"
#include "kernel/boolean/plane_sphere_arcs.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/circular_extrusion.hpp"
#include "kernel/geometry/geometry_kinds.hpp"

namespace lv::boolean {

// The plane's normal must lean on the axis at least by this cosine: the
// ellipse then lies over the whole circle about the axis, and the plane
// crosses the side at 30 degrees or more.
inline constexpr double kEllipseLeastCosine = 0.5;

// The ellipse of a plane and a cylinder side: its point at angle theta is
// centre + u r cos theta + v r sin theta + axis (rise_u cos theta + rise_v
// sin theta), u and v unit and across the unit axis (v = axis x u). Its
// centre and semi-major axis are the plane's section of the cylinder
// (geometry::plane_cylinder_section); the frame u v, from the side's arc,
// is its own.
struct PlaneCylinderEllipse {
  geometry::CylinderSide side;
  core::Point3 centre;
  core::Vector3 axis;
  core::Vector3 u;
  core::Vector3 v;
  double radius = 0.0;
  double major = 0.0;  // the semi-major axis: the farthest it reaches from the centre
  double rise_u = 0.0;
  double rise_v = 0.0;
  double arc_angle = 0.0;      // the side's arc turns from u through this
  core::Vector3 plane_normal;  // unit
  bool plane_first = true;     // the first surface is the plane

  [[nodiscard]] core::Point3 at(double theta) const;
};

// The pair as a plane and a cylinder side (in either order) whose plane's
// normal leans on the axis by kEllipseLeastCosine or more, short of square
// to it (the sine of its lean within geometry::kPlaneCylinderAngle); none
// otherwise.
[[nodiscard]] std::optional<PlaneCylinderEllipse> plane_cylinder_ellipse(const geometry::Surface& a,
                                                                         const geometry::Surface& b);

// The pair as a plane square to a cylinder side's axis, which crosses the
// side in a circle (an ellipse of no rise), where a rim of the planar face
// is the circle of a cylinder parallel to the side that crosses the side at
// a grazing angle on that rim (crossed_rims): a bore's cap inside a larger
// bore, poking out past its side. The meshes' crossing there, the rim's
// chords against the side's, strays along the circle by the tolerance over
// the sine, far from where the two sides' pair ends its lines in closed
// form. So also where a rim of the planar face lies about the side's own
// axis a few tolerances off the circle (a bore's cap about a rod a hair
// narrower): the meshes' crossing there, the cap's fine rim against the
// side's chords, took seconds a pair. None where a segment of the cylinder
// face's boundary runs along the circle (a cap on the side's own end
// plane), or for other pairs. `origin`: the model's origin in the run's
// coordinates, where crossed_rims tells parallel axes.
[[nodiscard]] std::optional<PlaneCylinderEllipse> grazing_rim_circle(const geometry::Surface& a,
                                                                     const geometry::Surface& b,
                                                                     std::span<const GeometricWire> plane_edges,
                                                                     const BoundaryIndex& cylinder, double tau,
                                                                     core::Point3 origin = {});

// Whether some segment of either face's boundary has both ends within tau
// of the plane and of the cylinder: the ellipse runs along it, and the
// meshes' crossing there is no better than their chords.
[[nodiscard]] bool ellipse_along_boundary(const PlaneCylinderEllipse& e, const BoundaryIndex& plane,
                                          const BoundaryIndex& cylinder, double tau);

// The arcs of the ellipse inside both faces, as coarse polylines (their
// chords within tau of the ellipse; a whole turn of 16 to 4096 chords,
// closed, an arc of its share and 2 at least), each from one crossing of a
// boundary to the next; none where it lies outside a face. The planar
// face's boundary is crossed seen along the axis, where the ellipse is the
// side's circle; the cylinder face's chords as the side's points over
// them. Each arc between crossings is inside a face where its middle is:
// inside the planar face's boundary seen along the plane's normal (its
// chords themselves: beside a long rim the face's mesh is slivers that a
// ray passes through), out from the axis on the cylinder face.
// Where the ellipse runs along a boundary edge of the planar face, it leaves
// the face where that edge's own curve crosses the cylinder: the vertices
// of the edge's polyline, rounded onto the weld grid, stand off the side by
// as much as the edge does there, and only the edge's curve, met with
// `side` (the cylinder face's surface), places the crossing. `plane_edges`
// are the planar face's boundary edges. That crossing is placed no better
// than the rounding of the edge's height off the side over the slope at
// which it grows: a crossing of the cylinder face's boundary within that
// reach is the same point and stands for it; otherwise the arc's end is
// listed in `unsure` with its reach, for another pair's end to stand for it
// (the crossing of the edge's other face with the side, say). `origin` as
// for grazing_rim_circle.
// An end of an arc that the surfaces place no better than `reach`.
struct UnsureArcEnd {
  core::Point3 point;
  double reach = 0.0;
};

struct PlaneCylinderArcs {
  std::vector<std::vector<core::Point3>> polylines;
  std::vector<UnsureArcEnd> unsure;
};

[[nodiscard]] PlaneCylinderArcs plane_cylinder_arcs(const PlaneCylinderEllipse& e,
                                                                         CircleFace plane, CircleFace cylinder,
                                                                         std::span<const GeometricWire> plane_edges,
                                                                         const geometry::Surface& side, double tau,
                                                                         core::Point3 origin = {});

}  // namespace lv::boolean
