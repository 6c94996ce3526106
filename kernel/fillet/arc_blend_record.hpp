#pragma once
// The blend of a circular selected edge between a flat face across the
// circle's axis and a face turned about that axis (a cylinder, a cone or a
// ball centred on it): every cross-section of the rolling ball (or of the
// chamfer) is the same profile turned about the axis, so the blend is a
// torus segment (a cone segment) and its long boundaries are circles about
// the axis. A round's ball touches each face's tangent plane across the edge
// and a chamfer's springs lie the size along each face from the edge; where
// that leaves a ball, the round is the section of the ball of the size
// touching both faces, and the chamfer springs where that ball touches them. The straight-edge builder takes such an edge where
// it runs on tangentially into selected straight edges (the arc of a rounded
// corner within a chain of straight edges), so that the chain's corners are
// blended with the rest of it.

#include <optional>

#include "kernel/core/vector.hpp"
#include "kernel/fillet/blend_edge_record.hpp"
#include "kernel/fillet/straight_blend_context.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::fillet {

// The cross-section of a blend at one point of its edge: the ball centre,
// where the ball meets face 0 and face 1, and the section arc's frame (the
// fields of BlendEdgeRecord of the same names).
struct BlendSection {
  core::Point3 center;
  std::array<core::Point3, 2> spring_points;
  core::Vector3 start_dir;
  core::Vector3 sweep_dir;
  double sweep_angle = 0.0;
};

// The record of a circular edge (its frame at the front vertex) and its
// axis, or "a selected edge is not straight" for any edge outside what the
// torus or cone blend covers: not a circle, not between a plane across its
// axis and a face turned about it, or a curvature-continuous blend.
[[nodiscard]] BlendResult<BlendEdgeRecord> arc_blend_record(const StraightBlendContext& context,
                                                            const topology::Edge& edge);

// The record's cross-section at one of its end vertices: a straight record's
// frame moved along its line, an arc record's turned about its axis.
[[nodiscard]] BlendSection blend_section_at(const BlendEdgeRecord& record, const topology::Vertex& end);

// The record's cross-section whose ball centre lies nearest x: a straight
// record's frame moved along its line to x's foot, an arc record's turned
// about its axis to x's angle (the signed angle from the front, so that a
// centre just before the front turns back), a cone ruling's ball centred in
// x's section across the cone's axis (its arc across the centres'
// hyperbola).
[[nodiscard]] BlendSection blend_section_through(const BlendEdgeRecord& record, core::Point3 x);

// Where the line through o along u meets the circle about the axis (through
// centre along axis) of the given radius: the one crossing of the circle's
// plane, or of two in that plane the one nearer `near`; nothing when they do
// not meet within 10 tol.
[[nodiscard]] std::optional<core::Point3> line_meets_circle(core::Point3 o, core::Vector3 u, core::Point3 centre,
                                                            core::Vector3 axis, double radius, core::Point3 near,
                                                            double tol);

// The circle about the arc record's axis from a to b, running the way the
// edge runs from front to back. Nothing when b does not lie ahead of a by
// more than `least` along the circle, or lies ahead by an angle over `most`.
[[nodiscard]] std::optional<topology::Edge> arc_spring_edge(const BlendEdgeRecord& record, const topology::Vertex& a,
                                                            const topology::Vertex& b, double least, double most);

// The surface of the arc record's blend, with a point inside the blend face
// and the blend's outward normal there (for orienting the face): the torus
// of a round, the cone of a chamfer.
struct ArcBlendSurface {
  geometry::Surface surface;
  core::Point3 reference;
  core::Vector3 normal;
};
[[nodiscard]] BlendResult<ArcBlendSurface> arc_blend_surface(const BlendEdgeRecord& record, double size,
                                                           bool chamfer);

}  // namespace lv::fillet
