#pragma once
// The small constructions profiles, primitives and swept solids are made of:
// line and circular-arc edges between given vertices, arcs placed by a frame,
// a full circle as four quarter arcs, a cubic Bézier chain as one NURBS curve,
// the sample points of a wire, and planar faces from closed wires.
//
// Every edge built here is new, has forward orientation and owns its curve;
// its vertices are the caller's. Curves are Lines for line edges and
// NurbsCurves for everything else.

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "kernel/core/matrix.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/modeling/modeling_error.hpp"
#include "kernel/modeling/sections/profile.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::modeling {

// The plane a profile is drawn in (the record is shared with the section
// preparation of lofts and sweeps).
using sections::PlaneFrame;

// The arc of the unit circle in the xy plane from theta0 to theta1 (radians),
// mapped by `frame` (columns x, y, z, origin); run backwards when `forward`
// is false.
struct FramedArc {
  double theta0 = 0.0;
  double theta1 = 0.0;
  core::Matrix4 frame = core::Matrix4::identity();
  bool forward = true;
};

// The line edge from the front vertex's point to the back vertex's point.
// The vertices must be different vertex objects (an internal fault otherwise).
[[nodiscard]] topology::Edge new_edge_checked(const topology::Vertex& front, const topology::Vertex& back);

// The circular-arc edge from the front vertex's point through `through` to the
// back vertex's point, turning counter-clockwise about the unit vector along
// (E - T) x (S - T). DegenerateArcTangent when two of the three points
// coincide (relative to their spread) or a point is not finite;
// ArcTangentParallelToChord when the three are collinear. Distinct vertices
// as for new_edge_checked.
[[nodiscard]] std::expected<topology::Edge, ModelingError> new_arc_edge(const topology::Vertex& front,
                                                                      const topology::Vertex& back,
                                                                      core::Point3 through);

// The framed arc as a rational quadratic curve (nurbs_circle_arc mapped).
[[nodiscard]] geometry::NurbsCurve framed_arc_curve(const FramedArc& arc);

// The arc centre + cos(phi) x + sin(phi) y for phi from 0 to theta: the
// framed arc with columns (x, y, axis, centre). A zero x gives an arc that
// stays at its centre.
[[nodiscard]] geometry::NurbsCurve arc_in_frame(double theta, core::Vector3 x, core::Vector3 y, core::Vector3 axis,
                                                core::Point3 center);

// The closed wire of four quarter-circle edges counter-clockwise about
// `axis` (a unit vector), starting at `point`; the centre is moved along the
// axis to the point's level.
[[nodiscard]] topology::Wire circle_wire(core::Point3 point, core::Point3 center, core::Vector3 axis);

// The degree-3 curve of a chain of k >= 1 cubic Bézier control polygons
// (3k + 1 frame coordinates): knots spaced by the handle-length ratios at
// the joints, normalised to [0, 1], then simplified by knot removal. Fewer
// than four points, or a count that is not 3k + 1, is an internal fault.
[[nodiscard]] geometry::NurbsCurve cubic_chain_curve(const PlaneFrame& frame, std::span<const core::Point2> points);

// Removes knot r when that changes the curve's homogeneous control points by
// at most 1e-6; whether it did.
bool remove_knot(geometry::NurbsCurve& curve, std::size_t r);

// Two points per edge in wire order: the edge's first vertex, then its
// curve's point at the middle of the curve's parameter range.
[[nodiscard]] std::vector<core::Point3> wire_sample_points(const topology::Wire& wire);

// The planar face bounded by the wires (the first one outer), on the plane
// through their sample points, with forward orientation. The face keeps its
// own copy of the wire list; edges, vertices and curves stay shared. Fails
// with "This wire is empty.", "This wire is not closed.", "This wire is not
// simple." (also for a vertex shared by two wires) or WireNotPlanar.
[[nodiscard]] std::expected<topology::Face, ModelingError> attach_plane(std::vector<topology::Wire> wires);

// The unit normal of a face on a Plane, oriented by the face's flag; nothing
// for any other surface.
[[nodiscard]] std::optional<core::Vector3> face_plane_normal(const topology::Face& face);

}  // namespace lv::modeling
