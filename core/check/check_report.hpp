#pragma once
// What a design check answers: the findings as a flat list and as groups,
// the holes found, which checks ran and which did not and why, statistics,
// an optional heatmap, notes and the limits the check used; and the report's
// JSON form.
//
// The front-end command writes the report as compact text with members in
// the order below; the control method hands it on as a JSON value whose
// objects keep their members in ascending byte order of their names. Both
// forms have the same members, values and omissions: an optional member
// that is absent is left out (or written null where the table allows
// null), a number that is not finite is written null, and heatmap values
// are written at single precision.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/check/check_params.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/json/value.hpp"

namespace lv::check {

// Sorted in this order.
enum class Severity : std::uint8_t { Error = 0, Warning = 1, Info = 2 };

// "error", "warning", "info".
[[nodiscard]] std::string_view severity_word(Severity severity) noexcept;

struct IssueLocation {
  std::string body_id;
  core::Point3 point;  // where to look
  std::optional<std::uint32_t> face_id;
  std::optional<std::uint32_t> edge_id;
  std::vector<std::uint32_t> face_ids;  // further faces involved
  std::optional<double> size;           // a size the rule attaches to the place
  friend bool operator==(const IssueLocation&, const IssueLocation&) = default;
};

// One finding. The rules leave `id` empty; the run numbers the issues.
struct CheckIssue {
  std::string id;
  Severity severity = Severity::Warning;
  std::string rule;
  std::string message;
  std::optional<std::string> suggestion;
  IssueLocation location;
  std::optional<std::string> feature;  // the feature that made the offending face
  std::optional<double> value;         // the measured quantity
  std::optional<double> limit;         // the limit it was held against
  friend bool operator==(const CheckIssue&, const CheckIssue&) = default;
};

// The issues of one rule, severity and limit.
struct CheckGroup {
  std::string rule;
  Severity severity = Severity::Warning;
  std::uint64_t count = 0;
  std::string message;
  std::optional<std::string> suggestion;
  std::optional<double> limit;
  std::optional<double> value_min;
  std::optional<double> value_max;
  std::vector<std::string> body_ids;
  std::vector<std::string> features;
  std::vector<std::string> issue_ids;
  friend bool operator==(const CheckGroup&, const CheckGroup&) = default;
};

struct PerformedCheck {
  std::string rule;
  std::string what;
  std::uint64_t findings = 0;
  friend bool operator==(const PerformedCheck&, const PerformedCheck&) = default;
};

struct SkippedCheck {
  std::string rule;
  std::string reason;
  friend bool operator==(const SkippedCheck&, const SkippedCheck&) = default;
};

// A hole the hole rules found.
struct ReportedHole {
  std::string body_id;
  std::vector<std::uint32_t> face_ids;
  double diameter = 0.0;
  double depth = 0.0;
  bool through = false;
  core::Vector3 axis;
  core::Point3 center;  // a point on the axis
  std::optional<std::string> feature;
  std::optional<std::string> standard;
  std::vector<std::string> standard_candidates;
  std::string identity;
  friend bool operator==(const ReportedHole&, const ReportedHole&) = default;
};

struct CheckStats {
  std::uint64_t bodies = 0;
  std::optional<double> min_wall;
  std::optional<core::Point3> min_wall_at;
  std::optional<double> max_wall;
  std::optional<double> overhang_area;
  std::optional<double> sheet_thickness;
  std::array<double, 3> size{};
  std::array<double, 3> build_extent{};
  friend bool operator==(const CheckStats&, const CheckStats&) = default;
};

struct HeatmapBody {
  std::string body_id;
  std::string mesh_path;
  // One per mesh vertex; NaN where the vertex has no value.
  std::vector<double> values;
  friend bool operator==(const HeatmapBody&, const HeatmapBody&) = default;
};

struct Heatmap {
  HeatmapKind kind = HeatmapKind::None;
  std::string unit;
  double min = 0.0;
  double max = 0.0;
  std::optional<double> limit;  // marked on the front end's colour scale
  std::vector<HeatmapBody> bodies;
  friend bool operator==(const Heatmap&, const Heatmap&) = default;
};

struct CheckSummary {
  std::uint64_t errors = 0;
  std::uint64_t warnings = 0;
  std::uint64_t infos = 0;
  friend bool operator==(const CheckSummary&, const CheckSummary&) = default;
};

struct DesignCheckReport {
  std::string model_id;
  std::optional<std::uint64_t> revision;  // absent for imported models
  Process process = Process::General;     // its label is written beside it
  core::Vector3 build_direction = core::Vector3::unit_z();
  CheckLimits limits;
  CheckSummary summary;
  std::vector<CheckIssue> issues;
  // Rule id to the number of its issues the per-rule cap left out.
  std::map<std::string, std::uint64_t, std::less<>> omitted;
  std::vector<CheckGroup> groups;
  std::vector<PerformedCheck> performed;
  std::vector<SkippedCheck> not_performed;
  std::vector<ReportedHole> holes;
  CheckStats stats;
  std::optional<Heatmap> heatmap;
  bool exact = false;  // every body had the kernel's exact face measurements
  std::vector<std::string> notes;
  double ms = 0.0;  // elapsed time of the run, one decimal
  friend bool operator==(const DesignCheckReport&, const DesignCheckReport&) = default;
};

// The report as compact JSON text, members in the order above.
[[nodiscard]] std::string write_check_report(const DesignCheckReport& report);

// The report as a JSON value (members in byte order of their names).
[[nodiscard]] json::JsonValue check_report_value(const DesignCheckReport& report);

}  // namespace lv::check
