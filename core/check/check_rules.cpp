/*
 * Runs the rule families over one body after another and gathers their output in one accumulator
 * that the helpers fill by reference. Each body passes through the general checks, wall sampling,
 * hole rules, the checks tied to the process, undercuts and overhangs, and then yields its heatmap
 * values. The floor level and worker count are settled before the first body, and the build
 * extents are taken after the last. Statistics stay unrounded while bodies are compared and are
 * rounded at the very end; issues leave in the order the rules appended them.
 */
#include "core/check/check_rules.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

#include "core/check/check_numbers.hpp"
#include "core/check/corner_rules.hpp"
#include "core/check/hole_rules.hpp"
#include "core/check/integrity_rules.hpp"
#include "core/check/overhang_rules.hpp"
#include "core/check/part_rules.hpp"
#include "core/check/pocket_rules.hpp"
#include "core/check/sheet_rules.hpp"
#include "core/check/triangle_ops.hpp"
#include "core/check/undercut_rules.hpp"
#include "core/check/wall_rules.hpp"

namespace lv::check {

namespace {

// The smallest marker of a finding on a face.
constexpr double kMinFaceMarker = 4.0;

// A count given in the options is used as it stands, without the cap. The standard library may
// answer 0 when the number of threads is unknown, and one worker is used then.
std::size_t wall_workers(const RuleEngineOptions& options) {
  if (options.workers != 0) return options.workers;
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware == 0 ? 1 : std::min<std::size_t>(hardware, kMaxWallWorkers);
}

// Whether anything needs the body's wall samples.
bool walls_needed(const CheckLimits& limits, HeatmapKind heatmap) {
  // The limits are tested for presence, not for size, so a limit of 0 still asks for samples.
  return heatmap == HeatmapKind::Thickness || limits.min_wall || limits.max_wall || limits.sheet_tolerance;
}

// The heat bounds start at opposite infinities so that the first value replaces both. Bounds that
// are still infinite after the last body mean that no vertex had a value.
struct PartState {
  CheckRulesResult result;
  double heat_low = std::numeric_limits<double>::infinity();
  double heat_high = -std::numeric_limits<double>::infinity();
};

void add_heat(PartState& state, double value) {
  state.heat_low = std::min(state.heat_low, value);
  state.heat_high = std::max(state.heat_high, value);
}

// Called once per sampled body on the same state, so the extremes span the whole part and not just
// one body.
void gather_wall_stats(PartState& state, const std::vector<ThicknessSample>& hits) {
  CheckRulesResult& r = state.result;
  for (const ThicknessSample& s : hits) {
    // Strict comparisons: among equal samples the first one found stays.
    if (!r.thinnest_wall || s.thickness < *r.thinnest_wall) {
      r.thinnest_wall = s.thickness;
      r.thinnest_wall_at = s.point;
    }
    // A sample without positive weight can still set the thinnest wall above, but is kept out of
    // the thickest section.
    if (s.weight > 0 && (!r.thickest_section || s.section > *r.thickest_section)) r.thickest_section = s.section;
  }
}

// A heatmap value as the front end receives it: three decimals, single
// precision.
double heat_value(double x) {
  // For example, 1.23456 scales to 1234.56, rounds to 1235 and comes back as 1.235, then takes the
  // nearest single-precision value.
  const double scaled = x * 1e3;
  const double r = std::isfinite(scaled) ? std::round(scaled) / 1e3 : x;
  return static_cast<double>(static_cast<float>(r));
}

// Holds references and a span into the caller's arguments, so it must not outlive the call that
// builds it.
struct EngineInput {
  Process process;
  const CheckLimits& limits;
  const core::Vector3& build_direction;
  std::span<const core::Vector3> setups;
  HeatmapKind heatmap;
  std::size_t workers;
  double floor;
};

void check_body(PartState& state, const CheckModel& model, const EngineInput& in) {
  const CheckLimits& limits = in.limits;
  const Process process = in.process;
  std::vector<CheckIssue>& issues = state.result.issues;
  check_body_validity(model, issues);
  check_body_pieces(model, issues);
  check_tiny_features(model, limits.min_feature, issues);

  // Both stay empty when nothing needs samples. The sheet thickness found in this block is handed
  // to the hole rules, so the block has to come before them.
  std::optional<BodyWallSamples> walls;
  std::optional<double> sheet;
  if (walls_needed(limits, in.heatmap)) {
    walls = sample_body_walls(model, in.workers);
    gather_wall_stats(state, walls->hits);
    if (limits.min_wall) check_min_wall(model, walls->hits, process, *limits.min_wall, issues);
    if (limits.max_wall) check_max_wall(model, walls->hits, *limits.max_wall, issues);
    if (process == Process::SheetMetal) {
      sheet = check_sheet_metal(model, walls->hits, limits, issues);
      if (sheet) state.result.sheet_thickness = *sheet;
    }
  }

  check_hole_rules(model, process, limits, in.setups, sheet, issues, state.result.holes);

  if (process == Process::Cnc) {
    check_cnc_corners(model, in.setups, limits.tool_radius, issues);
    if (limits.max_pocket_depth_ratio && !in.setups.empty()) {
      check_pockets(model, in.setups, limits.tool_radius, *limits.max_pocket_depth_ratio, issues);
    }
  } else if (process == Process::Injection) {
    if (limits.min_draft) check_draft(model, in.build_direction, *limits.min_draft, limits.min_feature, issues);
    check_moulded_corners(model, limits.min_wall, issues);
  }

  if (limits.undercuts) {
    check_undercuts(model, in.setups, in.build_direction, process, limits.min_feature, issues);
  }
  if (limits.overhang_angle) {
    check_overhangs(model, in.build_direction, in.floor, process, *limits.overhang_angle, limits.max_bridge, issues,
                    state.result.overhang_area);
  }

  std::vector<std::optional<double>> heat;
  if (in.heatmap == HeatmapKind::Thickness && walls) {
    // A thickness heatmap makes walls_needed answer true, so the samples exist here. The list is
    // moved out, and nothing may read it from the samples afterwards.
    heat = std::move(walls->vertex_thickness);
  } else if (in.heatmap == HeatmapKind::Overhang) {
    heat = overhang_heat_values(model, in.build_direction, in.floor);
  } else {
    return;
  }
  HeatmapBody body{model.body_id, model.mesh_path, {}};
  body.values.reserve(heat.size());
  for (const std::optional<double>& value : heat) {
    // The range is taken from the unrounded value, while the stored one is rounded. A vertex
    // without a value still gets an entry, so that positions keep matching the mesh's vertices.
    if (value && !std::isnan(*value)) add_heat(state, *value);
    body.values.push_back(value ? heat_value(*value) : std::numeric_limits<double>::quiet_NaN());
  }
  state.result.heatmap_bodies.push_back(std::move(body));
}

std::optional<double> rounded(const std::optional<double>& x) {
  if (!x) return x;
  return round_six_decimals(*x);
}

}  // namespace

core::Point3 body_box_centre(const CheckModel& model) noexcept {
  // Only x is compared, so an empty box has to be marked by inverted x bounds.
  if (model.box_min.x > model.box_max.x) return core::Point3{0, 0, 0};
  return core::Point3{(model.box_min.x + model.box_max.x) / 2, (model.box_min.y + model.box_max.y) / 2,
                      (model.box_min.z + model.box_max.z) / 2};
}

double face_marker_size(const CheckFace& face) noexcept {
  const core::Vector3 diagonal{face.box_max.x - face.box_min.x, face.box_max.y - face.box_min.y,
                               face.box_max.z - face.box_min.z};
  // A face box of 3 by 4 by 0 gives 5; one of 1 by 1 by 1 has a diagonal of about 1.73 and is
  // raised to 4.
  return std::max(std::sqrt(core::dot(diagonal, diagonal)), kMinFaceMarker);
}

// The direction must have unit length, or the subtraction would not remove exactly its own part.
// For d = (0, 0, 1), u is (1, 0, 0) and v is (0, 1, 0).
std::pair<core::Vector3, core::Vector3> in_plane_axes(const core::Vector3& d) noexcept {
  const core::Vector3 e = std::abs(d.x) < 0.9 ? core::Vector3{1, 0, 0} : core::Vector3{0, 1, 0};
  const core::Vector3 u = unit_vector(e - d * core::dot(d, e)).value_or(core::Vector3::unit_z());
  return {u, core::cross(d, u)};
}

bool face_in_hole(const CheckModel& model, std::size_t face) noexcept {
  // An index past the end of the list answers false instead of reading beyond it.
  return face < model.face_hole.size() && model.face_hole[face].has_value();
}

CheckRulesResult evaluate_check_rules(std::span<const CheckModel> models, Process process, const CheckLimits& limits,
                                      const core::Vector3& build_direction, std::span<const core::Vector3> setups,
                                      HeatmapKind heatmap, const RuleEngineOptions& options) {
  PartState state;
  CheckRulesResult& r = state.result;
  r.body_count = models.size();
  r.heatmap_kind = heatmap;
  if (heatmap == HeatmapKind::Thickness) {
    r.heatmap_unit = "mm";
    r.heatmap_limit = limits.min_wall;
  } else if (heatmap == HeatmapKind::Overhang) {
    r.heatmap_unit = "deg";
    // An overhang heatmap can be asked for while the overhang check is off; its scale then marks
    // 45 degrees.
    r.heatmap_limit = limits.overhang_angle.value_or(45.0);
  }
  const EngineInput in{process, limits, build_direction, setups, heatmap, wall_workers(options),
                       floor_level(models, build_direction)};
  // The bodies share one state and run one after another, which keeps the issues grouped by body.
  for (const CheckModel& model : models) check_body(state, model, in);
  r.build_volume = part_build_extents(models, build_direction);
  if (limits.build_volume) check_build_volume(models, r.build_volume, process, *limits.build_volume, r.issues);

  // A range that never received a value becomes 0 to 0, so no infinity reaches the result.
  r.heatmap_min = std::isfinite(state.heat_low) ? round_six_decimals(state.heat_low) : 0.0;
  r.heatmap_max = std::isfinite(state.heat_high) ? round_six_decimals(state.heat_high) : 0.0;
  r.thinnest_wall = rounded(r.thinnest_wall);
  if (r.thinnest_wall_at) r.thinnest_wall_at = round_six_decimals(*r.thinnest_wall_at);
  r.thickest_section = rounded(r.thickest_section);
  r.overhang_area = rounded(r.overhang_area);
  r.sheet_thickness = rounded(r.sheet_thickness);
  return r;
}

}  // namespace lv::check
