#pragma once
// Guides of a boundary surface: per guide a column that runs along the guide
// between the sections (refined until a cubic through its samples follows
// the guide), and the corrections that pull the surface onto it: the
// difference between the guide column and the column of the guide's vertex,
// spread over the loop by length between neighbouring guides and within each
// segment by its Greville abscissae.

#include <expected>
#include <span>
#include <vector>

#include "kernel/api/kernel_error.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/nurbs_curve.hpp"
#include "kernel/modeling/sections/boundary_sections.hpp"

namespace lv::modeling {

// Sub-steps per section span of the first refinement pass, and the last.
inline constexpr std::size_t kGuideFirstSteps = 4;
inline constexpr std::size_t kGuideLastSteps = 512;

using CorrectionRow = std::vector<core::Vector4>;

// The cubic column of guide `index` (weights 1, knots [s0 x4, interior
// samples x3, s_last x4]), or "guide {} cannot be matched smoothly to the
// sections (its spacing between sections is too uneven)", "guide {} could
// not be followed within tolerance ({:.2} mm)", "guide curve: {}". Each pass
// is a cancellation check point; `passes`, when given, receives the number
// of sub-steps of the pass that was kept.
[[nodiscard]] std::expected<geometry::NurbsCurve, api::KernelError> fit_guide_column(
    const sections::BoundarySkin& prepared, std::size_t index, const sections::BoundaryGuide& guide, double tolerance,
    std::size_t* steps = nullptr);

// Per guide, its column minus the column of its vertex, point by point.
[[nodiscard]] std::vector<CorrectionRow> guide_corrections(std::span<const geometry::NurbsCurve> guide_columns,
                                                           std::span<const geometry::NurbsCurve> vertex_columns,
                                                           std::span<const sections::BoundaryGuide> guides);

// Guide indices sorted stably by their vertex.
[[nodiscard]] std::vector<std::size_t> sort_guides_by_vertex(std::span<const sections::BoundaryGuide> guides);

// (1 - t) a + t b, element by element.
[[nodiscard]] CorrectionRow blend_corrections(const CorrectionRow& a, const CorrectionRow& b, double t);

// The clamped, normalised Greville abscissae of a curve's control points.
[[nodiscard]] std::vector<double> normalised_greville(const geometry::KnotVec& knots, std::size_t degree,
                                                      std::size_t count);

// The correction row of every vertex of the first loop (zero rows without
// guides), blended between the previous and next guide by loop length.
[[nodiscard]] std::vector<CorrectionRow> vertex_corrections(const sections::SectionLoop& first_loop,
                                                            std::span<const sections::BoundaryGuide> guides,
                                                            const std::vector<CorrectionRow>& guide_rows,
                                                            std::size_t points);

// The column plus the row, element by element.
[[nodiscard]] std::vector<core::Vector4> add_rows(const std::vector<core::Vector4>& column, const CorrectionRow& row);

}  // namespace lv::modeling
