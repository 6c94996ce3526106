#pragma once
// Hole rules: what each hole found on a body is (a hole-wizard feature's
// hole, or a plain bore read against the ISO metric clearance, tap-drill and
// counterbore sizes), and the manufacturing rules on holes: too small, not a
// standard size, too deep, too near the part edge, off every CNC setup, too
// near another hole.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/check/check_model.hpp"
#include "core/check/check_params.hpp"
#include "core/check/check_report.hpp"

namespace lv::check {

// One entry of the standard hole size list.
struct StandardSize {
  std::string label;  // "M6 clearance (fine)", "M3 heat-set insert", ...
  double diameter = 0.0;
  friend bool operator==(const StandardSize&, const StandardSize&) = default;
};

// The 45 ISO metric sizes of M2 to M12 (and, for printing, the M3 heat-set
// insert), by diameter, equal diameters by label.
[[nodiscard]] std::vector<StandardSize> standard_hole_sizes(bool printing);

// Per hole the smallest diameter among the holes on its axis (itself
// included).
[[nodiscard]] std::vector<double> smallest_coaxial_diameters(const CheckModel& model);

// What a hole is.
struct HoleIdentity {
  const part::CachedHole* match = nullptr;  // the hole-wizard record it was cut by
  std::optional<std::string> label;         // the matched record's standard label
  std::vector<std::string> candidates;      // standard sizes the diameter coincides with
  bool through = false;
};

// The identity of hole `hole` of the model; `coaxial` from
// smallest_coaxial_diameters.
[[nodiscard]] HoleIdentity identify_hole(const CheckModel& model, std::size_t hole, Process process,
                                         std::span<const double> coaxial);

// The report entry of a hole.
[[nodiscard]] ReportedHole report_hole(const CheckModel& model, std::size_t hole, const HoleIdentity& identity);

// Every hole of the body in model order: its report entry, then its
// findings ("small_hole", "hole_standard_size", "hole_depth_ratio",
// "hole_edge_distance", "hole_setup", then "hole_spacing" with later holes).
// `sheet_thickness` is the body's sheet thickness when the sheet-metal rules
// found one.
void check_hole_rules(const CheckModel& model, Process process, const CheckLimits& limits,
                      std::span<const core::Vector3> setups, std::optional<double> sheet_thickness,
                      std::vector<CheckIssue>& issues, std::vector<ReportedHole>& holes);

}  // namespace lv::check
