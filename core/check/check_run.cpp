/*
 * Turns a check request into a finished report. The limits are resolved first, and a failure there
 * is the one error returned; then the setups and body models are built and the rule engine runs
 * over them. Its raw issues are sorted, capped per rule, numbered, rounded and grouped, and each
 * of these steps relies on the one before. A table built from the process and the limits tells
 * which checks count as performed and which do not. Statistics, holes, heatmap, notes and elapsed
 * time complete the report.
 */
#include "core/check/check_run.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include <fmt/core.h>

#include "core/check/check_numbers.hpp"
#include "core/check/issue_order.hpp"
#include "kernel/core/number_format.hpp"

namespace lv::check {

namespace {

// One entry of the check table: the rule ids it covers (the first names
// it), what it checks and when it runs.
struct CheckEntry {
  std::vector<std::string_view> rules;
  std::string_view what;
  bool runs = false;
  // Also selects the wording for an entry that does not run: with a parameter the report names the
  // limit to set, without one it says that the check does not apply to the process.
  std::string_view parameter;  // empty for entries without one
};

// The table only describes the checks and does not switch them on. The engine tests the process
// and the limits by itself, so a condition changed there has to be changed here too, or the report
// would list the check wrongly. The order of the entries is the order of the report's lists.
std::vector<CheckEntry> check_table(Process process, const CheckLimits& l) {
  const bool cnc = process == Process::Cnc;
  const bool sheet = process == Process::SheetMetal;
  return {
      {{"invalid_solid"}, "kernel validity of the solid", true, ""},
      {{"disconnected_pieces"}, "a body made of several disconnected pieces", true, ""},
      {{"tiny_face", "tiny_edge"}, "faces and edges smaller than minFeature", true, ""},
      {{"min_wall"}, "minimum wall thickness", l.min_wall.has_value(), "minWall"},
      {{"max_wall"}, "maximum section thickness", l.max_wall.has_value(), "maxWall"},
      {{"small_hole"}, "minimum hole diameter", l.min_hole_diameter.has_value(), "minHoleDiameter"},
      {{"hole_depth_ratio"}, "hole depth to diameter ratio", l.max_hole_depth_ratio.has_value(), "maxHoleDepthRatio"},
      {{"hole_edge_distance"}, "hole edge distance (generic plate-edge rule, not boss/insert specific)",
       l.min_edge_distance_ratio.has_value(), "minEdgeDistanceRatio"},
      {{"hole_spacing"}, "hole to hole spacing", l.min_hole_spacing_ratio.has_value(), "minHoleSpacingRatio"},
      {{"hole_standard_size"}, "holes against ISO clearance, tap-drill and counterbore sizes", l.standard_holes,
       "standardHoles"},
      {{"hole_setup"}, "hole access in the setups", cnc, ""},
      {{"sharp_internal_corner", "internal_corner_radius"}, "inside corner radius against the tool",
       cnc && l.tool_radius.has_value(), "toolRadius"},
      {{"narrow_pocket", "deep_pocket"}, "pocket depth to width ratio", cnc && l.max_pocket_depth_ratio.has_value(),
       "maxPocketDepthRatio"},
      {{"undercut"}, "undercuts along the setup directions", l.undercuts, "undercuts"},
      {{"overhang", "bridge"}, "overhangs and bridges against the build direction", l.overhang_angle.has_value(),
       "overhangAngle"},
      {{"draft"}, "draft angle along the pull direction", process == Process::Injection && l.min_draft.has_value(),
       "minDraft"},
      {{"sheet_thickness"}, "uniform sheet thickness", sheet && l.sheet_tolerance.has_value(), "sheetTolerance"},
      {{"bend_radius"}, "bend radius against the sheet thickness", sheet && l.min_bend_radius_ratio.has_value(),
       "minBendRadiusRatio"},
      {{"build_volume"}, "fit in the build volume", l.build_volume.has_value(), "buildVolume"},
  };
}

struct FixedSkip {
  std::string_view rule;
  std::string_view reason;
};

// Appended to the skipped checks of every report, whatever the process and limits, after the
// entries that come from the table.
constexpr FixedSkip kNeverRun[] = {
    {"material_profile",
     "no material, nozzle or layer-height profile: limits are generic per process (set params to match your "
     "machine)"},
    {"boss_and_insert_rules",
     "insert and boss walls are only covered by the generic hole edge-distance rule, not manufacturer "
     "recommendations"},
    {"strength", "no structural, fatigue or warpage analysis"},
    {"assembly_fit", "no fit or tolerance analysis between parts (use check_interference on assemblies)"},
    {"build_orientation_search", "only the given build direction is evaluated; no orientation optimisation"},
};

// Values of a group differ when they are this far apart.
constexpr double kGroupRangeSlack = 1e-9;

std::optional<double> rounded_value(const std::optional<double>& x) {
  return x ? std::optional<double>(round_six_decimals(*x)) : std::nullopt;
}

// Expects issues that are already numbered and rounded, because it copies their ids and compares
// limits exactly. Two absent limits count as equal. Groups stand in the order of their first
// issue, which also supplies the message and suggestion. Three issues of one rule, severity and
// limit with values 0.5, 0.7 and 0.6 become one group with count 3 and a range from 0.5 to 0.7.
void group_issues(const std::vector<CheckIssue>& issues, std::vector<CheckGroup>& groups) {
  for (const CheckIssue& issue : issues) {
    auto group = std::find_if(groups.begin(), groups.end(), [&](const CheckGroup& g) {
      return g.rule == issue.rule && g.severity == issue.severity && g.limit == issue.limit;
    });
    if (group == groups.end()) {
      CheckGroup fresh;
      fresh.rule = issue.rule;
      fresh.severity = issue.severity;
      fresh.limit = issue.limit;
      fresh.message = issue.message;
      fresh.suggestion = issue.suggestion;
      groups.push_back(std::move(fresh));
      // The push may move the vector's storage and invalidate iterators, so the iterator is taken
      // afresh.
      group = std::prev(groups.end());
    }
    ++group->count;
    // An issue without a value is still counted but leaves the range alone, so the range may rest
    // on fewer issues than the count says.
    if (issue.value) {
      group->value_min = group->value_min ? std::min(*group->value_min, *issue.value) : *issue.value;
      group->value_max = group->value_max ? std::max(*group->value_max, *issue.value) : *issue.value;
    }
    // Keeps the order of first appearance, which a sorted set would lose. Issue ids need no such
    // test, as each issue has its own.
    const auto add_once = [](std::vector<std::string>& list, const std::string& x) {
      if (std::find(list.begin(), list.end(), x) == list.end()) list.push_back(x);
    };
    add_once(group->body_ids, issue.location.body_id);
    if (issue.feature) add_once(group->features, *issue.feature);
    group->issue_ids.push_back(issue.id);
  }
  // The messages are rewritten only now because the count and range are not final until the last
  // issue is in. A group of one keeps its issue's message unchanged, and equal values add no range
  // to the text.
  for (CheckGroup& g : groups) {
    if (g.count < 2) continue;
    std::string range;
    if (g.value_min && g.value_max && std::abs(*g.value_max - *g.value_min) > kGroupRangeSlack) {
      range = fmt::format(" (values {} to {})", core::format_display(round_six_decimals(*g.value_min)),
                          core::format_display(round_six_decimals(*g.value_max)));
    }
    g.message = fmt::format("{} occurrences: {}{}", g.count, g.message, range);
  }
}

}  // namespace

// Setups given in the request replace the default pair entirely. An empty list stays empty, which
// also keeps the engine from checking pockets, and a direction that does not parse is dropped
// without a message.
std::vector<core::Vector3> check_setups(const CheckRequest& request, const CheckLimits& limits) {
  std::vector<core::Vector3> setups;
  if (request.params && request.params->setups) {
    for (const DirectionArg& arg : *request.params->setups) {
      if (const auto d = parse_direction_arg(arg)) setups.push_back(*d);
    }
    return setups;
  }
  // Adding +0 keeps the opposite direction free of -0 components, so that
  // texts read [0, 0, -1].
  return {limits.build_direction, -limits.build_direction + core::Vector3{0.0, 0.0, 0.0}};
}

// Takes the issues by value and uses them up. It fills the summary, the issues, the omitted
// counts, the groups and both lists of checks, and leaves the rest of the report to the caller.
void finish_check_issues(std::vector<CheckIssue> issues, Process process, const CheckLimits& limits,
                         DesignCheckReport& report) {
  // Sorting has to come first: the cap is counted along this order, so it decides which issues of
  // a crowded rule are kept and which numbers they get.
  sort_issues(issues);
  RuleCounts counts;
  RuleCounts omitted;
  std::vector<CheckIssue> kept;
  // A first guess that avoids reserving room for issues the cap will drop; the list can still grow
  // past 64.
  kept.reserve(std::min<std::size_t>(issues.size(), 64));
  for (CheckIssue& issue : issues) {
    if (cap_issue_count(counts, omitted, issue.rule)) kept.push_back(std::move(issue));
  }
  CheckSummary summary;
  for (std::size_t n = 0; n < kept.size(); ++n) {
    CheckIssue& issue = kept[n];
    // Numbers are given after the cap, so the ids run i1, i2, i3 without gaps.
    issue.id = fmt::format("i{}", n + 1);
    switch (issue.severity) {
      case Severity::Error: ++summary.errors; break;
      case Severity::Warning: ++summary.warnings; break;
      case Severity::Info: ++summary.infos; break;
    }
    // Rounding comes before grouping so that limits differing only beyond the sixth decimal fall
    // into the same group.
    issue.location.point = round_six_decimals(issue.location.point);
    issue.value = rounded_value(issue.value);
    issue.limit = rounded_value(issue.limit);
    issue.location.size = rounded_value(issue.location.size);
  }
  std::vector<CheckGroup> groups;
  group_issues(kept, groups);

  for (const CheckEntry& entry : check_table(process, limits)) {
    if (entry.runs) {
      // Findings include the issues the cap left out, unlike the summary. With 3 kept and 2
      // omitted, the check reports 5 findings while the summary counts 3. An entry with several
      // rule ids adds them all up under its first one.
      std::uint64_t findings = 0;
      for (const std::string_view rule : entry.rules) {
        findings += static_cast<std::uint64_t>(
            std::count_if(kept.begin(), kept.end(), [&](const CheckIssue& i) { return i.rule == rule; }));
        if (const auto it = omitted.find(rule); it != omitted.end()) findings += it->second;
      }
      report.performed.push_back({std::string(entry.rules.front()), std::string(entry.what), findings});
    } else if (!entry.parameter.empty()) {
      report.not_performed.push_back(
          {std::string(entry.rules.front()), fmt::format("not enabled for {} (limit params.{} unset or not applicable)",
                                                         process_label(process), entry.parameter)});
    } else {
      report.not_performed.push_back(
          {std::string(entry.rules.front()), fmt::format("does not apply to {}", process_label(process))});
    }
  }
  for (const FixedSkip& skip : kNeverRun) report.not_performed.push_back({std::string(skip.rule), std::string(skip.reason)});

  report.summary = summary;
  // The kept issues and omitted counts are moved only here because the loop over the table still
  // reads both.
  report.issues = std::move(kept);
  report.omitted = std::move(omitted);
  report.groups = std::move(groups);
}

std::expected<DesignCheckReport, std::string> run_check_rules(std::string_view model_id,
                                                              std::optional<std::uint64_t> revision,
                                                              std::span<const CheckBodyInput> bodies,
                                                              const CheckRequest& request,
                                                              const RuleEngineOptions& options) {
  // The clock starts before the limits are resolved, so the reported time also covers that step
  // and the building of the models.
  const auto start = std::chrono::steady_clock::now();
  auto resolved = resolve_check_params(request);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  // Refers into the resolved result, which lives until the function returns.
  const CheckLimits& limits = *resolved;
  const Process process = request.process.value_or(kDefaultProcess);
  const HeatmapKind heatmap = request.heatmap.value_or(HeatmapKind::None);
  const std::vector<core::Vector3> setups = check_setups(request, limits);

  std::vector<CheckModel> models;
  models.reserve(bodies.size());
  // Models keep the order of the bodies, and the engine's findings follow that order until they
  // are sorted.
  for (const CheckBodyInput& body : bodies) models.push_back(build_check_model(body));
  CheckRulesResult result =
      evaluate_check_rules(models, process, limits, limits.build_direction, setups, heatmap, options);

  DesignCheckReport report;
  report.model_id = std::string(model_id);
  report.revision = revision;
  report.process = process;
  report.build_direction = limits.build_direction;
  report.limits = limits;
  finish_check_issues(std::move(result.issues), process, limits, report);
  report.holes = std::move(result.holes);
  report.stats.bodies = result.body_count;
  report.stats.min_wall = result.thinnest_wall;
  report.stats.min_wall_at = result.thinnest_wall_at;
  report.stats.max_wall = result.thickest_section;
  report.stats.overhang_area = result.overhang_area;
  report.stats.sheet_thickness = result.sheet_thickness;
  std::copy_n(result.build_volume.begin(), 3, report.stats.size.begin());
  std::copy_n(result.build_volume.begin() + 3, 3, report.stats.build_extent.begin());
  // Without a requested heatmap the optional stays empty, so the report has none rather than one
  // with no bodies.
  if (heatmap != HeatmapKind::None) {
    report.heatmap = Heatmap{heatmap,           std::move(result.heatmap_unit), result.heatmap_min,
                             result.heatmap_max, result.heatmap_limit,          std::move(result.heatmap_bodies)};
  }
  // One body without measurements makes the whole report inexact and adds the note below. With no
  // bodies at all the test holds, and the report counts as exact.
  const bool exact = std::all_of(models.begin(), models.end(), [](const CheckModel& m) { return m.measured; });
  report.exact = exact;
  report.notes = std::move(result.notes);
  if (!exact) report.notes.emplace_back(kImportedModelNote);
  // Added to every report, even when no walls were sampled.
  report.notes.emplace_back(kWallThicknessNote);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // For example, 12.34 becomes 123.4, rounds to 123 and is reported as 12.3.
  report.ms = ms > 0 ? std::round(ms * 10) / 10 : 0.0;
  return report;
}

}  // namespace lv::check
