/*
 * Gives the analysis enums their fixed words for reports and messages, and lines up the criteria's
 * numbers with their names.
 */
#include "core/surface_analysis/surface_report.hpp"

namespace lv::surface_analysis {

std::string_view continuity_word(ContinuityLevel level) noexcept {
  const auto i = static_cast<std::size_t>(level);
  // A value past the table, such as 4, reads "none" instead of indexing out of bounds.
  return i < kContinuityWords.size() ? kContinuityWords[i] : kContinuityWords[0];
}

std::string_view continuity_message_word(ContinuityLevel level) noexcept {
  return level == ContinuityLevel::None ? "none (gap)" : continuity_word(level);
}

std::string_view issue_kind_word(SurfaceIssueKind kind) noexcept {
  switch (kind) {
    case SurfaceIssueKind::Continuity: return "continuity";
    case SurfaceIssueKind::Sliver: return "sliver";
    case SurfaceIssueKind::Ripple: return "ripple";
    case SurfaceIssueKind::Singularity: return "singularity";
    case SurfaceIssueKind::Evaluation: break;
  }
  // Evaluation breaks out to here, sharing the return with values outside the enum.
  return "evaluation";
}

std::array<double, 7> spec_numbers(const AcceptanceSpec& spec) noexcept {
  // Position i belongs to kSpecNumberNames[i], so both lists must change together.
  return {spec.g0_gap_mm,           spec.g1_angle_deg,         spec.g2_curvature_rel,   spec.g2_curvature_abs,
          spec.sliver_min_width_mm, spec.ripple_curvature_tol, spec.near_miss_angle_deg};
}

}  // namespace lv::surface_analysis
