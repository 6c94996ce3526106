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

// A single evaluation of an intersection edge at least this slow (in
// microseconds) sends it to the parallel division first.
inline constexpr double kSlowEdgeMicroseconds = 40.0;

// Per edge whose division succeeded: its curve cell identity and its points
// (in the curve's direction). Kernel curves take the kernel's division; an
// intersection edge is probed by one evaluation at its jittered middle: a
// fast one takes the adaptive division (depth 100, 65,536 splits), a slow
// one the parallel division first (6 forked levels), falling back to the
// adaptive one. Internal faults: "Parameter range is unbounded.", "tolerance
// must be no less than 1e-6". Results come in edge order.
[[nodiscard]] std::vector<std::pair<const void*, std::vector<core::Point3>>> divide_edge_curves(
    std::span<const GeometricEdge> edges, double tol, const std::optional<cancel::CancelToken>& token);

// The same, keyed for face division (a later pair for a cell replaces an
// earlier one).
[[nodiscard]] EdgePolylineMap edge_polyline_map(std::span<const GeometricEdge> edges, double tol,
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
