#pragma once
// Projection of edge curves into a surface's (u, v) parameter domain, as
// polylines ordered along the curve. Exact answers first (known parameter
// curves, exact parameter curves of lines, B-spline and NURBS edges, boundary
// curves of control nets), then sampling: each sample projected with the
// previous sample's (u, v) as the hint, and an unhinted pass when that chain
// breaks. Absent means the curve cannot be placed in the domain.
//
// KN_MODELING_DEBUG_PROJECTION (read once per process): every sampled
// projection writes one "[proj-chain] ..." line to standard error.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kernel/core/vector.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/geometry/surface_search.hpp"

namespace lv::geometry {

inline constexpr const char* kProjectionDebugSwitch = "KN_MODELING_DEBUG_PROJECTION";

// Bounded ranges and angular periods of a surface's parameters.
struct ProjectionDomain {
  std::optional<std::pair<double, double>> u_range;
  std::optional<std::pair<double, double>> v_range;
  std::optional<double> u_period;
  std::optional<double> v_period;
};

// Per-thread diagnostic counters of the point projections, in trace order.
struct ProjectionCounters {
  std::uint64_t a0 = 0;
  std::uint64_t a1 = 0;
  std::uint64_t a2 = 0;
  std::uint64_t a3 = 0;
  std::uint64_t rejected = 0;
  std::uint64_t fallback = 0;
  std::uint64_t none = 0;
  std::uint64_t solves = 0;
  std::uint64_t nonfinite = 0;
};

// The calling thread's counters.
[[nodiscard]] ProjectionCounters& projection_counters();

[[nodiscard]] ProjectionDomain projection_domain(const Surface& surface);

// Up to four searches (nearest with the hint, on-surface with the hint, then
// both without it); the first result inside the domain (periodic
// coordinates wrapped for the test only, 1e-6 slack) is returned unchanged,
// else the first rejected one.
[[nodiscard]] std::optional<SurfaceParameter> project_point_into_domain(const Surface& surface, core::Point3 point,
                                                                        const SurfaceHint& hint,
                                                                        const ProjectionDomain& domain);

// Same kind and either equal content digests or, with fully bounded ranges,
// equal points (1e-6 per coordinate) at the four corners and the centre.
[[nodiscard]] bool same_surface(const Surface& a, const Surface& b);

// The boundary lifted through the surface reproduces the curve at the
// fractions 0, 0.5 and 1 of both ranges.
[[nodiscard]] bool boundary_matches_curve(const Curve& curve, const Curve2D& boundary, const Surface& surface);

// The polyline of the parameter curve's 2D curve within the tolerance.
[[nodiscard]] std::vector<core::Point2> parameter_curve_polyline(const ParameterCurve& curve, double tolerance);

// The projection of the curve into the surface's domain, in the curve's own
// direction; the tolerance is a chord tolerance of at least 1e-6. An open
// NURBS arc about the axis of a surface of revolution, a sphere or a torus,
// or along a torus's tube, is the straight segment of its circle in closed
// form (two points).
[[nodiscard]] std::optional<std::vector<core::Point2>> project_curve_into_domain(const Curve& curve,
                                                                                 const Surface& surface,
                                                                                 double tolerance);

// The same projection, marked where its points run on continuously from the
// front to the back as the curve does: the closed form of an arc about an
// axis (its angle carried on over the arc's samples) and a curve given in
// the surface's own parameters (the polyline of that parameter curve). Its
// back then stands at the image of the period the curve reaches; the other
// ways find the ends on their own, where a closed direction may give either
// end of its period.
struct DomainPolyline {
  std::vector<core::Point2> points;
  bool continuous = false;
};
[[nodiscard]] std::optional<DomainPolyline> curve_domain_polyline(const Curve& curve, const Surface& surface,
                                                                  double tolerance);

// That closed form alone: the parameters of the front and the back of an
// open NURBS arc about the axis of a surface of revolution, a sphere or a
// torus, or along a torus's tube (the angle continuous from one to the
// other, the segment between them straight), in the curve's own direction;
// none for any other curve or surface, and where the arc is not such.
[[nodiscard]] std::optional<std::array<core::Point2, 2>> coaxial_arc_parameters(const Curve& curve,
                                                                               const Surface& surface);

// The same rule asked of points of such an arc, front first (the division
// points of its edge), which may also run once round the whole circle: each
// point's parameters, every one within 1e-6 of the arc's circle, the angle
// continuous from point to point; none where the rule does not hold.
[[nodiscard]] std::optional<std::vector<core::Point2>> coaxial_arc_point_parameters(
    const Curve& curve, const Surface& surface, std::span<const core::Point3> points);

// The diagnostic line of one sampled projection (without its newline).
[[nodiscard]] std::string projection_chain_line(std::size_t samples,
                                                const std::optional<std::vector<core::Point2>>& result,
                                                const Surface& surface, const ProjectionDomain& domain);

// Writes that line to standard error when the switch is on.
void trace_projection_chain(std::size_t samples, const std::optional<std::vector<core::Point2>>& result,
                            const Surface& surface, const ProjectionDomain& domain);

}  // namespace lv::geometry
