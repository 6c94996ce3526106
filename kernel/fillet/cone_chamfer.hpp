#pragma once
// The chamfer and the round of a straight edge where a plane through a
// cone's axis meets the cone along a ruling: their spring curves, the
// chamfer's ruled face between them (each ruling in a section across the
// axis), the round's face (through the arcs of the balls whose centres run
// on a hyperbola) and its curve in a section across the axis, and their ends
// on the planes across the axis where the edge stops and the cone runs on.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

#include "kernel/fillet/blend_edge_record.hpp"
#include "kernel/fillet/straight_blend_context.hpp"
#include "kernel/fillet/two_face_end.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::fillet {

// Curves fitted to `count` point paths, at(s, points) writing their points
// at s in [0, 1] (false where there are none): cubic spans of Hermite form on
// one knot vector, their ends on the paths and their tangents the paths'
// central differences, halving the spans until every curve comes within 0.01
// tol of its path at the spans' quarters; nothing when a point is missing or
// the spans run out (past 256).
using PathPoints = std::function<bool(double, std::span<core::Point3>)>;
[[nodiscard]] std::optional<std::vector<geometry::BsplineCurve<core::Point3>>> fitted_paths(std::size_t count,
                                                                                          const PathPoints& at,
                                                                                          double tol);

// The surface ruled between two curves of one knot vector, joining their
// points at the same parameter (v from a at 0 to b at 1).
[[nodiscard]] geometry::BsplineSurface<core::Point3> ruled_between(const geometry::BsplineCurve<core::Point3>& a,
                                                                   const geometry::BsplineCurve<core::Point3>& b);

// The record's two springs (in its face order) from the section at u0 to
// the one at u1, both over the parameter 0 to 1 at which the section's axial
// coordinate is u0 + (u1 - u0) s, and each within a hundredth of tol of the
// exact spring there; nothing when a section between holds no ball or the
// fit needs more than 256 spans.
[[nodiscard]] std::optional<std::array<geometry::BsplineCurve<core::Point3>, 2>> cone_spring_curves(
    const BlendEdgeRecord& record, double d, double u0, double u1, double tol);

// The surface between the record's two springs (its rulings join them at
// the same parameter: a section across the axis), a point of it amid the
// springs and a way out of the material.
struct ConeChamferFace {
  geometry::Surface surface;
  core::Point3 reference;
  core::Vector3 normal;
};
[[nodiscard]] ConeChamferFace cone_chamfer_face(const BlendEdgeRecord& record,
                                                const std::array<geometry::BsplineCurve<core::Point3>, 2>& springs);

// The round along the record's ruling in the section across the axis at
// axial coordinate u: the point a fraction tau of the way round the arc of
// the ball that holds it (the ball of radius d touching the wall and the
// cone, on the material's side of both for a convex edge and outside both
// for a concave one), from that ball's foot on the wall (tau 0, the wall's
// spring at u) to its foot on the cone (tau 1, the cone's spring at u), with
// the ball's centre. The balls' arcs lie across their hyperbola, not across
// the axis, so each point of the section has a ball of its own. Nothing
// where a ball is missing.
struct ConeRoundPoint {
  core::Point3 point;
  core::Point3 centre;
};
[[nodiscard]] std::optional<ConeRoundPoint> cone_round_point(const BlendEdgeRecord& record, double d, double u,
                                                             double tau);

// The round's curve in the section at u, from the wall's spring to the
// cone's, within a hundredth of tol of it; nothing as fitted_paths.
[[nodiscard]] std::optional<geometry::BsplineCurve<core::Point3>> cone_round_section(const BlendEdgeRecord& record,
                                                                                    double d, double u, double tol);

// The round's face over the balls centred in the sections from u0 to u1:
// the surface through their arcs (each from its foot on face 0 to its foot
// on face 1), within a hundredth of tol of the balls' envelope between
// them; with a point of it and the way out of the material there. Nothing
// where a section holds no ball or more than 1025 arcs would be needed.
[[nodiscard]] std::optional<ConeChamferFace> cone_round_face(const BlendEdgeRecord& record, double d, double u0,
                                                             double u1, double tol);

// The end of the record's chamfer or round at `vertex`, a vertex of four
// faces: the wall and the cone, the plane across the axis that the wall ends
// on and the cone's next face along the ruling. The chamfer ends in that
// plane's section (a ruling of its face), the round in its curve there; the
// plane takes the triangle it leaves, closed by that end and by the arc of
// the section's circle from the vertex to the spring on the cone, which the
// cone face takes too. Nothing for any other vertex.
[[nodiscard]] std::optional<TwoFaceEnd> cone_ruling_end(const StraightBlendContext& context,
                                                        const BlendEdgeRecord& record, const topology::Vertex& vertex,
                                                        const std::unordered_set<const void*>& selected);

// The end of a straight record's chamfer or round of a concave edge between
// two planes at `vertex`, where it runs out onto a cone: four edges at the
// vertex, the record's, each plane's edge to the cone (a circle about the
// axis where the plane lies across it, a ruling where it holds it) and the
// seam between the two cone faces they reach. The blend's springs run on
// in their planes to the cone, and its surface meets the cone between them
// (a chamfer's plane in a conic, a round's cylinder in the curve fitted to
// its section's points moved along the edge onto the cone); the blend adds
// the cap of the cone between that curve and the two planes' edges, which
// the cone faces take from the vertex to the springs. Nothing for any other
// vertex (curvature-continuous rounds included).
[[nodiscard]] std::optional<TwoFaceEnd> cone_run_out_end(const StraightBlendContext& context,
                                                         const BlendEdgeRecord& record, const topology::Vertex& vertex,
                                                         const std::unordered_set<const void*>& selected);

}  // namespace lv::fillet
