#pragma once
// The pool steps around face division: every edge curve that takes part in
// division divided into a polyline at the pipeline's tolerance (slow
// intersection curves by the cancellable parallel division), and the two
// operands divided side by side. Both carry the caller's cancel token into
// the workers.

#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kernel/boolean/face_division.hpp"
#include "kernel/cancel/cancel_token.hpp"

namespace lv::boolean {

// Whether an intersection curve's points are slow to evaluate: neither of
// its surfaces is a plane, so every point needs two iterative point
// searches before the Newton on both surfaces. Decided by the geometry
// alone, never by a clock, so the path an edge takes does not depend on
// the machine's load (both paths give the same points; the choice only
// spreads the slow curves' evaluations over the pool).
[[nodiscard]] bool slow_intersection_curve(const IntersectionCurve& curve) noexcept;

// Per edge whose division succeeded: its curve cell identity and its points
// (in the curve's direction). Kernel curves take the kernel's division; an
// intersection edge whose points are slow (above) takes the parallel
// division (6 forked levels), and fails where that needs more than its
// 65,536 splits; any other takes the adaptive division (depth 100, 65,536
// splits). Internal faults: "Parameter range is unbounded.", "tolerance
// must be no less than 1e-6". Results come in edge order.
[[nodiscard]] std::vector<std::pair<const void*, std::vector<core::Point3>>> divide_edge_curves(
    std::span<const GeometricEdge> edges, double tol, const std::optional<cancel::CancelToken>& token);

// The same, keyed for face division (a later pair for a cell replaces an
// earlier one); none where an edge's division failed (face division would
// divide it again).
[[nodiscard]] std::optional<EdgePolylineMap> edge_polyline_map(std::span<const GeometricEdge> edges, double tol,
                                                               const std::optional<cancel::CancelToken>& token);

// The two operands' divisions, the second offered to another worker: the
// pair in operand order.
struct DivisionInput {
  std::span<const BooleanFace> faces;
  const GeometricStore* loops = nullptr;
  const EdgePolylineMap* polylines = nullptr;
  double tol = 0.0;
};
[[nodiscard]] std::pair<std::optional<FacesClassification>, std::optional<FacesClassification>>
divide_operands_in_parallel(const DivisionInput& first, const DivisionInput& second,
                            const std::optional<cancel::CancelToken>& token);

}  // namespace lv::boolean
