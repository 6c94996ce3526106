#pragma once
// Where chamfers meet at a corner: the lines and circles along which they
// leave their faces, the cone of an arc's chamfer, the conic in which a
// chamfer plane crosses such a cone, and the point where three chamfer
// surfaces meet. A straight record's chamfer is the plane through its two
// spring lines; an arc record's is its section's segment turned about the
// arc's axis.

#include <cstddef>
#include <optional>
#include <span>

#include "kernel/core/vector.hpp"
#include "kernel/fillet/blend_edge_record.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::fillet {

// Where a chamfer meets one of its faces: a line along a straight record, a
// circle about an arc record's axis.
struct SpringPath {
  core::Point3 point;
  core::Vector3 direction;             // along the line; the circle's axis
  std::optional<core::Point3> centre;  // the circle's centre in its plane
  double radius = 0.0;
};
[[nodiscard]] SpringPath spring_path(const BlendEdgeRecord& record, std::size_t face);

// The distance of x from the path.
[[nodiscard]] double off_path(const SpringPath& path, core::Point3 x);

// Where the line through o along u meets the path (within 10 tol): of a
// circle's two crossings in its plane, the one nearer `near`.
[[nodiscard]] std::optional<core::Point3> line_meets_path(core::Point3 o, core::Vector3 u, const SpringPath& path,
                                                          core::Point3 near, double tol);

// Where two paths on one face meet (two lines, or a line and a circle),
// nearest `near`; nothing for two circles or paths that do not meet.
[[nodiscard]] std::optional<core::Point3> paths_meet(const SpringPath& a, const SpringPath& b, core::Point3 near,
                                                     double tol);

// The outward unit normal of a straight record's chamfer plane.
[[nodiscard]] core::Vector3 chamfer_plane_normal(const BlendEdgeRecord& record);

// A signed measure of x's side of the record's chamfer, zero on it: its
// distance across the plane of a straight record's (one not along a cone's
// ruling), the level of an arc record's cone.
[[nodiscard]] double chamfer_level(const BlendEdgeRecord& record, core::Point3 x);

// The chamfer's end where it meets a plane (unit normal n) from the spring
// vertex on the record's face 0 to the one on its face 1: a line for a
// straight record, the conic for an arc's cone. Nothing when the conic cannot
// be placed on both surfaces.
[[nodiscard]] std::optional<topology::Edge> chamfer_meets_plane(const BlendEdgeRecord& record,
                                                                const topology::Vertex& on0,
                                                                const topology::Vertex& on1, core::Vector3 n,
                                                                double tol);

// Where a plane (unit normal n) crosses a cone face's cone (a record's cone
// frame) from p0 to p2, both on each: the conic, or nothing when it cannot
// be placed on both surfaces.
[[nodiscard]] std::optional<geometry::Curve> plane_meets_cone(const BlendEdgeRecord::ConeRuling& cone,
                                                              core::Point3 p0, core::Point3 p2, core::Vector3 n,
                                                              double tol);

// Where the line through o along the unit u meets the cone (a record's cone
// frame), found by Newton's steps from o's own place on the line: nothing
// when the steps do not settle.
[[nodiscard]] std::optional<core::Point3> line_meets_cone(const BlendEdgeRecord::ConeRuling& cone, core::Point3 o,
                                                          core::Vector3 u, double tol);

// The point nearest `near` on all three records' chamfers (at least two of
// them straight); nothing when they do not meet there.
[[nodiscard]] std::optional<core::Point3> three_chamfers_meet(std::span<const BlendEdgeRecord* const> records,
                                                              core::Point3 near, double tol);

}  // namespace lv::fillet
