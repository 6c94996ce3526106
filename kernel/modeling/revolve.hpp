#pragma once
// Revolution: a planar profile face turned about an axis into a closed solid.
// A partial turn sweeps the face in at most four equal steps between a start
// and an end cap; a full turn sweeps every boundary wire into a closed ring of
// side faces (one shell per wire); a profile with an edge on the axis is
// revolved a full turn without that edge, its remaining wire closing onto the
// axis at two poles. Every construction ends in the same finishing steps:
// solid assembly, flat revolution faces made planar, assembly again, and the
// faces turned outward.

#include <cstddef>
#include <expected>
#include <optional>
#include <unordered_map>
#include <vector>

#include "kernel/api/body_handle.hpp"
#include "kernel/api/kernel_error.hpp"
#include "kernel/core/matrix.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::modeling {

// An angle of at least this magnitude (degrees) is one full turn.
inline constexpr double kFullTurnDegrees = 359.999999999;
// The arc angle of a quarter turn, as a double.
inline constexpr double kQuarterTurn = 1.5707963267948966;

// The solid of the profile face (a face body) turned about the axis through
// `axis_point` along `axis_direction` (any non-zero length) by
// `angle_degrees`, right-handed. Refusals before the build: face_of's,
// "revolve axis direction must be non-zero", "revolve angle must be
// non-zero"; in the build: "profile is not planar", "revolve axis is
// perpendicular to the profile plane", "revolve profile crosses the axis"
// (with a hint), "a profile touching the axis can only be revolved 360°",
// "a profile touching the axis cannot have holes", "on-axis edge not found",
// and solid assembly's messages under the label "revolve".
[[nodiscard]] std::expected<api::BodyHandle, api::KernelError> revolve(const api::BodyHandle& profile,
                                                                     core::Point3 axis_point,
                                                                     core::Vector3 axis_direction,
                                                                     double angle_degrees);

// The arc edge leaving each vertex of the face being turned in one turning
// step, by vertex identity: the two side faces that meet at a vertex share
// it. Looked up only, never iterated.
using ArcMap = std::unordered_map<const void*, topology::Edge>;

// The rotation by the angle (cos, sin given) about the unit axis a through o,
// as T(o) R T(-o).
[[nodiscard]] core::Matrix4 rotation_about_axis(core::Point3 o, core::Vector3 a, double angle);

// The side face swept by edge0 (an edge of the face being turned, with the
// flag the boundary walk gives it) onto edge1 (its image, same walk
// position) by the angle theta about the unit axis a through o: the edge,
// the arcs at its two vertices (made on first visit, kept in `arcs`), the
// turned edge, on a surface of revolution of a copy of edge0's curve; its
// orientation flag is edge0's.
[[nodiscard]] topology::Face rotational_side_face(const topology::Edge& edge0, const topology::Edge& edge1,
                                                  ArcMap& arcs, core::Point3 o, core::Vector3 a, double theta);

// The wire's image under m: new vertices keeping their ids, new edges
// without ids over mapped curves, entries keeping their flags; one scope for
// the wire.
[[nodiscard]] topology::Wire rotated_wire_copy(const topology::Wire& wire, const core::Matrix4& m);

// The open wire of the k - 1 edges after edge i of a closed wire of k edges,
// in wire order, shared, not copied.
[[nodiscard]] topology::Wire wire_after_edge(const topology::Wire& wire, std::size_t i);

// The side faces of four quarter turns of the wire about (o, d) by the
// matrix q, sector by sector, each sector one face per wire edge; the fourth
// sector closes onto the wire itself.
[[nodiscard]] std::vector<topology::Face> full_revolution(const topology::Wire& wire, const core::Matrix4& q,
                                                          core::Point3 o, core::Vector3 d, double arc_angle);
[[nodiscard]] std::vector<topology::Face> quarter_turn_revolution(const topology::Wire& wire, core::Point3 o,
                                                                  core::Vector3 d);

// The solid with every flat face on a surface of revolution (its boundary
// samples in one plane square to the unit axis a) moved onto an equivalent
// Plane facing the same way; other faces pass through unchanged. The result
// has the same shells in the same order, a fresh id allocator and no
// attributes. It does not check the shells.
[[nodiscard]] topology::Solid planarize_revolution_faces(topology::Solid solid, core::Vector3 a);

// The normal the planar-face step reads for a flat face's surface (taken as
// the face uses it): at the parameters nearest to g, else to p0, found by
// the nearest-point search without a start (100 trials).
[[nodiscard]] std::optional<core::Vector3> searched_flat_face_normal(const geometry::Surface& surface, core::Point3 g,
                                                                     core::Point3 p0);
// The same side in closed form for a surface of revolution of a straight
// profile that stays on one side of the axis and runs mostly across it (a
// flat ring or disc, or a cone flatter than 45 degrees): the normal at the
// profile's middle, at angle 0. Nothing for any other surface.
[[nodiscard]] std::optional<core::Vector3> straight_profile_normal(const geometry::Surface& surface);

}  // namespace lv::modeling
