#pragma once
// The rule engine of the design check: runs the rule families the process
// and the limits switch on over every body's check model, in a fixed order,
// and gathers the findings, the holes, the whole-part statistics and the
// heatmap data. Sorting, capping, numbering and grouping of the findings are
// the run's work, not the engine's.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/check/check_model.hpp"
#include "core/check/check_params.hpp"
#include "core/check/check_report.hpp"
#include "kernel/core/vector.hpp"

namespace lv::check {

struct CheckRulesResult {
  std::optional<double> thinnest_wall;
  std::optional<core::Point3> thinnest_wall_at;
  std::optional<double> thickest_section;
  std::optional<double> overhang_area;
  // The sheet thickness of the last body that had one.
  std::optional<double> sheet_thickness;
  std::uint64_t body_count = 0;
  // The part's size along x, y and z, then its extent in the build frame.
  std::array<double, 6> build_volume{};
  // The limit the heatmap's scale marks (none without one).
  std::optional<double> heatmap_limit;
  std::vector<HeatmapBody> heatmap_bodies;  // one per body when a heatmap was asked for
  std::string heatmap_unit;                  // "mm" or "deg"; empty without a heatmap
  double heatmap_min = 0.0;
  double heatmap_max = 0.0;
  HeatmapKind heatmap_kind = HeatmapKind::None;
  std::vector<CheckIssue> issues;  // in the order the rules produced them
  std::vector<ReportedHole> holes;
  std::vector<std::string> notes;
  friend bool operator==(const CheckRulesResult&, const CheckRulesResult&) = default;
};

// How the engine spreads the wall sampling: `workers` chunks per range
// (0: the machine's hardware threads, at most 16).
struct RuleEngineOptions {
  std::size_t workers = 0;
};

// Every finding of the bodies, grouped by body in the order given. Throws
// only what a fault inside a rule throws; the run contains it.
[[nodiscard]] CheckRulesResult evaluate_check_rules(std::span<const CheckModel> models, Process process,
                                                    const CheckLimits& limits, const core::Vector3& build_direction,
                                                    std::span<const core::Vector3> setups, HeatmapKind heatmap,
                                                    const RuleEngineOptions& options = {});

// The centre of the body's box, or the origin when the box is empty.
[[nodiscard]] core::Point3 body_box_centre(const CheckModel& model) noexcept;

// The marker size of a finding on a whole face: the diagonal of the face's
// box, at least 4 mm.
[[nodiscard]] double face_marker_size(const CheckFace& face) noexcept;

// Two unit vectors across the direction d, the frame of the rules' fans of
// rays: u from (1, 0, 0) (or (0, 1, 0) when d is near the x axis) with its
// part along d removed, (0, 0, 1) when that has no usable length; v = d x u.
[[nodiscard]] std::pair<core::Vector3, core::Vector3> in_plane_axes(const core::Vector3& d) noexcept;

// Whether the face (an index into the model's faces) belongs to a hole.
[[nodiscard]] bool face_in_hole(const CheckModel& model, std::size_t face) noexcept;

}  // namespace lv::check
