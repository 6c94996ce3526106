#include "core/check/check_rules.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

#include "core/check/check_numbers.hpp"
#include "core/check/integrity_rules.hpp"
#include "core/check/part_rules.hpp"
#include "core/check/sheet_rules.hpp"
#include "core/check/wall_rules.hpp"

namespace lv::check {

namespace {

std::size_t wall_workers(const RuleEngineOptions& options) {
  if (options.workers != 0) return options.workers;
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware == 0 ? 1 : std::min<std::size_t>(hardware, kMaxWallWorkers);
}

// Whether anything needs the body's wall samples.
bool walls_needed(const CheckLimits& limits, HeatmapKind heatmap) {
  return heatmap == HeatmapKind::Thickness || limits.min_wall || limits.max_wall || limits.sheet_tolerance;
}

struct PartState {
  CheckRulesResult result;
  double heat_low = std::numeric_limits<double>::infinity();
  double heat_high = -std::numeric_limits<double>::infinity();
};

void add_heat(PartState& state, double value) {
  state.heat_low = std::min(state.heat_low, value);
  state.heat_high = std::max(state.heat_high, value);
}

void gather_wall_stats(PartState& state, const std::vector<ThicknessSample>& hits) {
  CheckRulesResult& r = state.result;
  for (const ThicknessSample& s : hits) {
    // Strict comparisons: among equal samples the first one found stays.
    if (!r.thinnest_wall || s.thickness < *r.thinnest_wall) {
      r.thinnest_wall = s.thickness;
      r.thinnest_wall_at = s.point;
    }
    if (s.weight > 0 && (!r.thickest_section || s.section > *r.thickest_section)) r.thickest_section = s.section;
  }
}

void check_body(PartState& state, const CheckModel& model, Process process, const CheckLimits& limits,
                const core::Vector3& build_direction, HeatmapKind heatmap, std::size_t workers) {
  std::vector<CheckIssue>& issues = state.result.issues;
  check_body_validity(model, issues);
  check_body_pieces(model, issues);
  check_tiny_features(model, limits.min_feature, issues);

  std::optional<BodyWallSamples> walls;
  if (walls_needed(limits, heatmap)) {
    walls = sample_body_walls(model, workers);
    gather_wall_stats(state, walls->hits);
    if (limits.min_wall) check_min_wall(model, walls->hits, process, *limits.min_wall, issues);
    if (limits.max_wall) check_max_wall(model, walls->hits, *limits.max_wall, issues);
    if (process == Process::SheetMetal) {
      if (const auto sheet = check_sheet_metal(model, walls->hits, limits, issues)) {
        state.result.sheet_thickness = *sheet;
      }
    }
  }

  if (process == Process::Injection && limits.min_draft) {
    check_draft(model, build_direction, *limits.min_draft, limits.min_feature, issues);
  }

  if (heatmap == HeatmapKind::Thickness && walls) {
    HeatmapBody body{model.body_id, model.mesh_path, {}};
    body.values.reserve(walls->vertex_thickness.size());
    for (const std::optional<double>& t : walls->vertex_thickness) {
      if (t) add_heat(state, *t);
      body.values.push_back(t.value_or(std::numeric_limits<double>::quiet_NaN()));
    }
    state.result.heatmap_bodies.push_back(std::move(body));
  }
}

std::optional<double> rounded(const std::optional<double>& x) {
  if (!x) return x;
  return round_six_decimals(*x);
}

}  // namespace

core::Point3 body_box_centre(const CheckModel& model) noexcept {
  if (model.box_min.x > model.box_max.x) return core::Point3{0, 0, 0};
  return core::Point3{(model.box_min.x + model.box_max.x) / 2, (model.box_min.y + model.box_max.y) / 2,
                      (model.box_min.z + model.box_max.z) / 2};
}

CheckRulesResult evaluate_check_rules(std::span<const CheckModel> models, Process process, const CheckLimits& limits,
                                      const core::Vector3& build_direction, std::span<const core::Vector3> setups,
                                      HeatmapKind heatmap, const RuleEngineOptions& options) {
  (void)setups;
  PartState state;
  CheckRulesResult& r = state.result;
  r.body_count = models.size();
  r.heatmap_kind = heatmap;
  if (heatmap == HeatmapKind::Thickness) {
    r.heatmap_unit = "mm";
    r.heatmap_limit = limits.min_wall;
  } else if (heatmap == HeatmapKind::Overhang) {
    r.heatmap_unit = "deg";
    r.heatmap_limit = limits.overhang_angle.value_or(45.0);
  }
  const std::size_t workers = wall_workers(options);
  for (const CheckModel& model : models) {
    check_body(state, model, process, limits, build_direction, heatmap, workers);
  }
  r.build_volume = part_build_extents(models, build_direction);
  if (limits.build_volume) check_build_volume(models, r.build_volume, process, *limits.build_volume, r.issues);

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
