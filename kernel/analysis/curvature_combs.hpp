#pragma once
// Curvature combs along edges, for the comb display: at evenly spaced
// parameters of each edge's curve the point, the unit principal normal and
// the curvature. Its curve evaluator, with finite-difference fallbacks where
// the analytic derivatives fail, also serves the edge continuity sampling.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "kernel/api/body_handle.hpp"
#include "kernel/api/kernel_error.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/geometry_kinds.hpp"

namespace lv::analysis {

inline constexpr std::string_view kCurvatureCombsLabel = "curvature combs";
// Fewest samples of a comb: its two ends.
inline constexpr std::size_t kMinCombSamples = 2;
// A curvature at or below this has no principal normal.
inline constexpr double kFlatCurvature = 1e-12;
// The finite-difference step as a fraction of the parameter range.
inline constexpr double kDifferenceStepFraction = 1e-5;

struct CurvatureComb {
  // The samples that could be evaluated, in the curve's parameter direction.
  std::vector<core::Point3> points;
  // Unit principal normals; (0, 0, 0) where the curve is straight.
  std::vector<core::Vector3> normals;
  // Curvatures in 1/mm; a value that is not finite is stored as 0.
  std::vector<double> curvatures;
  std::uint32_t edge_id = 0;

  friend bool operator==(const CurvatureComb&, const CurvatureComb&) = default;
};

struct CurvePointDerivatives {
  core::Point3 point;
  core::Vector3 first;
  core::Vector3 second;
};

// The point and first two derivatives of the curve at t, within [lo, hi]:
// a first derivative that is not finite or vanishes is replaced by the
// difference quotient over 1e-5 of the range, a second derivative that is not
// finite by the central second difference (zero when the range is too short
// for one); a line's second derivative is zero. None when the first
// derivative still is not finite and positive, or the point is not finite.
[[nodiscard]] std::optional<CurvePointDerivatives> curve_point_derivatives(const geometry::Curve& curve, double t,
                                                                         double lo, double hi);

// The comb of one curve over its own parameter range with `samples` samples
// (at least two, the range's ends included).
[[nodiscard]] CurvatureComb curvature_comb(const geometry::Curve& curve, std::uint32_t edge_id, std::size_t samples);

// One comb per edge id, in the order of the ids (repeats repeated), each
// running in its curve's own direction. The body's refusal from solid_of;
// "no edge {id}" (not found) for the first id beyond the body's edges.
// Guarded as "curvature combs".
[[nodiscard]] std::expected<std::vector<CurvatureComb>, api::KernelError> edge_curvature_combs(
    const api::BodyHandle& body, std::span<const std::uint32_t> edge_ids, std::size_t samples);

}  // namespace lv::analysis
