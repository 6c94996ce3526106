/*
 * Turns a check request into one set of limits, or into the message of the first fault it meets.
 * Resolution starts from the process's defaults, lays the request's overrides on top and tests the
 * combined result, so an override can clash with a default. The scalar limits run through one
 * table that ties a JSON name to a member of the request and a member of the result; the build
 * volume, the smallest feature, the two switches and the directions are handled one by one. The
 * tables are constant and a failed call returns no partial limits.
 */
#include "core/check/check_params.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "kernel/core/ascii.hpp"

namespace lv::check {
namespace {

struct ProcessName {
  Process process;
  std::string_view word;
  std::string_view label;
};

// The rows must stand in the order of the enum's values, because process_word and process_label
// use the value as an index.
constexpr std::array<ProcessName, 6> kProcesses = {{
    {Process::Cnc, "cnc", "CNC machining"},
    {Process::PrintFdm, "print_fdm", "3D printing (FDM)"},
    {Process::PrintSla, "print_sla", "3D printing (SLA/resin)"},
    {Process::Injection, "injection", "Injection molding"},
    {Process::SheetMetal, "sheet_metal", "Sheet metal"},
    {Process::General, "general", "General"},
}};

// Indexed by the value of HeatmapKind; heatmap_from_word turns the index back into the kind, so
// words and enumerators must keep the same order.
constexpr std::array<std::string_view, 3> kHeatmapWords = {"thickness", "overhang", "none"};

// An angle limit must stay below these (degrees).
constexpr double kMaxOverhangAngle = 90.0;
constexpr double kMaxDraftAngle = 45.0;
// A direction vector must be longer than this.
constexpr double kMinDirectionLength = 1e-300;

// The thirteen limit members with their names, in declaration order.
struct LimitMember {
  std::string_view name;
  // Pointers to members let one loop read an override and write its limit. Both pointers of a row
  // must mean the same limit: a mixed-up pair has the same types and would still compile.
  LimitOverride CheckParams::*param;
  std::optional<double> CheckLimits::*limit;
};

// The order decides which fault is reported when several overrides are bad: with minWall and
// toolRadius both 0, the message names minWall. A scalar limit without a row here would have its
// override ignored.
constexpr std::array<LimitMember, 13> kLimitMembers = {{
    {"minWall", &CheckParams::min_wall, &CheckLimits::min_wall},
    {"maxWall", &CheckParams::max_wall, &CheckLimits::max_wall},
    {"minHoleDiameter", &CheckParams::min_hole_diameter, &CheckLimits::min_hole_diameter},
    {"maxHoleDepthRatio", &CheckParams::max_hole_depth_ratio, &CheckLimits::max_hole_depth_ratio},
    {"minEdgeDistanceRatio", &CheckParams::min_edge_distance_ratio, &CheckLimits::min_edge_distance_ratio},
    {"minHoleSpacingRatio", &CheckParams::min_hole_spacing_ratio, &CheckLimits::min_hole_spacing_ratio},
    {"toolRadius", &CheckParams::tool_radius, &CheckLimits::tool_radius},
    {"maxPocketDepthRatio", &CheckParams::max_pocket_depth_ratio, &CheckLimits::max_pocket_depth_ratio},
    {"overhangAngle", &CheckParams::overhang_angle, &CheckLimits::overhang_angle},
    {"maxBridge", &CheckParams::max_bridge, &CheckLimits::max_bridge},
    {"minDraft", &CheckParams::min_draft, &CheckLimits::min_draft},
    {"sheetTolerance", &CheckParams::sheet_tolerance, &CheckLimits::sheet_tolerance},
    {"minBendRadiusRatio", &CheckParams::min_bend_radius_ratio, &CheckLimits::min_bend_radius_ratio},
}};

// Refuses zero, negative numbers, infinity and NaN; NaN fails because its comparison with 0 is
// false.
bool positive_finite(double x) noexcept { return x > 0.0 && std::isfinite(x); }

std::string trimmed_upper(std::string_view text) {
  return core::ascii_upper(core::trim_ascii_space(text));
}

// Just a lone letter, or a sign followed by one letter, sets `letter`; at any other length it
// stays 0 and ends in the default branch. "-x" becomes "-X", gives sign -1 and letter X, and
// returns (-1, 0, 0), which needs no normalising.
std::expected<core::Vector3, std::string> parse_direction_text(const std::string& text) {
  const std::string t = trimmed_upper(text);
  double sign = 1.0;
  char letter = 0;
  if (t.size() == 1) {
    letter = t[0];
  } else if (t.size() == 2 && (t[0] == '+' || t[0] == '-')) {
    sign = t[0] == '-' ? -1.0 : 1.0;
    letter = t[1];
  }
  switch (letter) {
    case 'X':
      return core::Vector3{sign, 0.0, 0.0};
    case 'Y':
      return core::Vector3{0.0, sign, 0.0};
    case 'Z':
      return core::Vector3{0.0, 0.0, sign};
    default:
      // The message quotes the text as the caller gave it, not the trimmed upper-case form.
      return std::unexpected(fmt::format("unknown direction '{}' (use \"+Z\", \"-X\", ... or [x, y, z])", text));
  }
}

std::expected<core::Vector3, std::string> parse_direction_vector(const std::array<double, 3>& v) {
  // Must come before the length is taken: after this test an infinite length can only mean
  // overflow, which scaling cures, while an infinite component divided by itself would give NaN.
  if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) {
    return std::unexpected(std::string("direction components must be finite numbers"));
  }
  core::Vector3 d{v[0], v[1], v[2]};
  double length = core::magnitude(d);
  if (!std::isfinite(length)) {
    // Finite components whose squares overflow: scale by the largest first,
    // so that a long vector still gives its direction.
    d = d / std::max({std::abs(d.x), std::abs(d.y), std::abs(d.z)});
    // For (3e200, 4e200, 0) the scaled vector is (0.75, 1, 0) with length 1.25, so the result is
    // (0.6, 0.8, 0).
    length = core::magnitude(d);
  }
  if (!(length > kMinDirectionLength)) return std::unexpected(std::string("direction must not be the zero vector"));
  return d / length;
}

}  // namespace

// The remainder keeps the index inside the table even for a value cast from outside the enum; for
// the six enumerators it changes nothing.
std::string_view process_word(Process process) noexcept {
  return kProcesses[static_cast<std::size_t>(process) % kProcesses.size()].word;
}

std::string_view process_label(Process process) noexcept {
  return kProcesses[static_cast<std::size_t>(process) % kProcesses.size()].label;
}

// The match is exact, with no trimming or change of case: "CNC" finds nothing.
std::optional<Process> process_from_word(std::string_view word) noexcept {
  for (const ProcessName& p : kProcesses) {
    if (p.word == word) return p.process;
  }
  return std::nullopt;
}

std::string_view heatmap_word(HeatmapKind kind) noexcept {
  return kHeatmapWords[static_cast<std::size_t>(kind) % kHeatmapWords.size()];
}

std::optional<HeatmapKind> heatmap_from_word(std::string_view word) noexcept {
  for (std::size_t i = 0; i < kHeatmapWords.size(); ++i) {
    if (kHeatmapWords[i] == word) return static_cast<HeatmapKind>(i);
  }
  return std::nullopt;
}

// A limit that a process's branch does not set stays absent, so its rule is off until a request
// supplies a value: sheet metal has no minWall, and injection has no build volume. The two
// assignments before the switch hold for every process.
CheckLimits default_limits(Process process) noexcept {
  CheckLimits l;
  l.min_edge_distance_ratio = 1.5;
  l.min_feature = 0.1;
  switch (process) {
    case Process::Cnc:
      l.min_wall = 0.8;
      l.min_hole_diameter = 1.0;
      l.max_hole_depth_ratio = 4.0;
      l.min_hole_spacing_ratio = 2.0;
      l.tool_radius = 1.0;
      l.max_pocket_depth_ratio = 4.0;
      l.build_volume = {500, 400, 300};
      l.undercuts = true;
      l.standard_holes = true;
      break;
    case Process::PrintFdm:
      l.min_wall = 0.8;
      l.min_hole_diameter = 2.0;
      l.overhang_angle = 45;
      l.max_bridge = 10;
      l.build_volume = {250, 210, 210};
      l.standard_holes = true;
      break;
    case Process::PrintSla:
      l.min_wall = 0.6;
      l.min_hole_diameter = 0.5;
      l.overhang_angle = 45;
      l.build_volume = {145, 145, 175};
      l.standard_holes = true;
      break;
    case Process::Injection:
      l.min_wall = 1.2;
      l.max_wall = 3.5;
      l.min_hole_spacing_ratio = 2.0;
      l.min_draft = 1.0;
      l.undercuts = true;
      break;
    case Process::SheetMetal:
      l.sheet_tolerance = 0.05;
      l.min_bend_radius_ratio = 1.0;
      l.build_volume = {3000, 1500, 500};
      l.standard_holes = true;
      break;
    case Process::General:
      l.min_wall = 0.5;
      l.max_hole_depth_ratio = 10.0;
      l.min_hole_spacing_ratio = 2.0;
      l.standard_holes = true;
      break;
  }
  return l;
}

std::expected<core::Vector3, std::string> parse_direction_arg(const DirectionArg& arg) {
  if (const auto* text = std::get_if<std::string>(&arg)) return parse_direction_text(*text);
  return parse_direction_vector(std::get<std::array<double, 3>>(arg));
}

// Each failing test returns at once, so the order of the blocks is also the order in which faults
// are reported.
std::expected<CheckLimits, std::string> resolve_check_params(const CheckRequest& request) {
  CheckLimits limits = default_limits(request.process.value_or(kDefaultProcess));
  const CheckParams params = request.params.value_or(CheckParams{});

  for (const LimitMember& m : kLimitMembers) {
    // An absent override matches neither branch below and leaves the process's default in place.
    const LimitOverride& given = params.*m.param;
    if (given.state == LimitOverride::State::Null) {
      limits.*m.limit = std::nullopt;
    } else if (given.state == LimitOverride::State::Value) {
      if (!positive_finite(given.value)) {
        return std::unexpected(fmt::format("params.{} must be a positive number (or null to disable)", m.name));
      }
      limits.*m.limit = given.value;
    }
  }
  // Tests the resolved limit, after the loop has already refused values that are not positive.
  // 89.9 passes and 90 is refused; a limit switched off by null skips the test.
  if (limits.overhang_angle && *limits.overhang_angle >= kMaxOverhangAngle) {
    return std::unexpected(std::string("params.overhangAngle must be below 90 degrees"));
  }
  if (limits.min_draft && *limits.min_draft >= kMaxDraftAngle) {
    return std::unexpected(std::string("params.minDraft must be below 45 degrees"));
  }
  if (params.build_volume.state == ParamOverride<std::array<double, 3>>::State::Null) {
    limits.build_volume = std::nullopt;
  } else if (params.build_volume.state == ParamOverride<std::array<double, 3>>::State::Value) {
    const auto& v = params.build_volume.value;
    if (!std::all_of(v.begin(), v.end(), positive_finite)) {
      return std::unexpected(std::string("params.buildVolume must be three positive numbers [x, y, z] (mm)"));
    }
    limits.build_volume = v;
  }
  // Unlike the other limits, 0 is accepted here. The negated comparison also refuses NaN, for
  // which `>= 0.0` is false.
  if (params.min_feature) {
    if (!(*params.min_feature >= 0.0) || !std::isfinite(*params.min_feature)) {
      return std::unexpected(std::string("params.minFeature must be a number ≥ 0"));
    }
    limits.min_feature = *params.min_feature;
  }
  if (params.undercuts) limits.undercuts = *params.undercuts;
  if (params.standard_holes) limits.standard_holes = *params.standard_holes;
  // Has to follow the overrides, since one side may be a default: for injection, minWall 4 alone
  // fails against the default maxWall of 3.5. Equal values fail too, and the test is skipped when
  // either limit is off.
  if (limits.min_wall && limits.max_wall && !(*limits.min_wall < *limits.max_wall)) {
    return std::unexpected(std::string("params.minWall must be smaller than maxWall"));
  }
  if (request.build_direction) {
    const auto direction = parse_direction_arg(*request.build_direction);
    if (!direction) return std::unexpected(fmt::format("buildDirection: {}", direction.error()));
    limits.build_direction = *direction;
  }
  if (params.setups) {
    if (params.setups->empty()) return std::unexpected(std::string("params.setups must list at least one direction"));
    // The parsed directions are dropped; the loop exists so that a bad entry refuses the whole
    // request.
    for (const DirectionArg& setup : *params.setups) {
      const auto direction = parse_direction_arg(setup);
      if (!direction) return std::unexpected(fmt::format("params.setups: {}", direction.error()));
    }
  }
  return limits;
}

}  // namespace lv::check
