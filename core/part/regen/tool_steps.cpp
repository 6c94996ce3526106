#include "core/part/regen/tool_steps.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/part/regen/thread_records.hpp"
#include "kernel/cancel/cancel_token.hpp"

namespace lv::part {

namespace {

std::optional<std::string> count_text(std::size_t n, std::string_view what) {
  if (n <= 1) return std::nullopt;
  return fmt::format("{} {}", n, what);
}

}  // namespace

FeatureOutcome regen_tool_body_step(RegenState& state, const Feature& feature, const SolidToolBuilder& build) {
  state.feature_notes.replace({});
  auto tools = build(state, feature, kIdentityTransform);
  if (!tools) return feature_failed(std::move(tools.error()));
  const std::size_t n = tools->size();
  if (auto applied = apply_tool_bodies(state, std::move(*tools)); !applied) {
    return feature_failed(std::move(applied.error()));
  }
  return FeatureDone{join_step_notes(state.feature_notes.take(), count_text(n, "tool bodies"))};
}

FeatureOutcome regen_hole_step(RegenState& state, const Feature& feature, const SolidToolBuilder& build) {
  const std::size_t threads_before = state.cached_threads.snapshot().size();
  state.feature_notes.replace({});
  auto tools = build(state, feature, kIdentityTransform);
  if (!tools) return feature_failed(std::move(tools.error()));
  const auto holes = state.cached_holes.snapshot();
  const auto n = static_cast<std::size_t>(
      std::count_if(holes.begin(), holes.end(), [&](const CachedHole& h) { return h.feature == feature.id; }));
  if (auto applied = apply_tool_bodies(state, std::move(*tools)); !applied) {
    return feature_failed(std::move(applied.error()));
  }
  measure_through_threads(state, threads_before);
  return FeatureDone{join_step_notes(state.feature_notes.take(), count_text(n, "holes"))};
}

FeatureOutcome regen_pattern_instances(RegenState& state, const Feature& pattern, const PatternPlan& plan,
                                       const SolidToolBuilder& build) {
  if (plan.features.empty()) return feature_failed("features list is empty");
  std::vector<std::string> notes;
  std::vector<SeedInstances> records;
  for (const std::string& source : plan.features) {
    if (auto expanded = expand_pattern_seed(state, source, pattern.id, notes, records); !expanded) {
      return feature_failed(std::move(expanded.error()));
    }
  }
  std::stable_sort(records.begin(), records.end(), [](const SeedInstances& a, const SeedInstances& b) {
    return a.feature_index < b.feature_index;
  });
  const std::size_t threads_before = state.cached_threads.snapshot().size();
  std::size_t m = 0;
  for (const auto& r : records) m = std::max(m, r.placements.size());

  for (const InstanceTransform& t : plan.transforms) {
    for (const SeedInstances& record : records) {
      const Feature& source = state.document.features.at(record.feature_index);
      for (const InstanceTransform& p : record.placements) {
        cancel::check_cancelled();
        const InstanceTransform placed = multiply_transforms(t, p);
        auto tools = build(state, source, placed);
        if (!tools) return feature_failed(fmt::format("instance of '{}': {}", source.id, tools.error()));
        if (auto applied = apply_tool_bodies(state, std::move(*tools)); !applied) {
          return feature_failed(fmt::format("instance of '{}': {}", source.id, applied.error()));
        }
      }
    }
  }
  const std::size_t k = records.empty() ? plan.transforms.size() : plan.transforms.size() * m;
  measure_through_threads(state, threads_before);
  notes.insert(notes.begin(), fmt::format("{} instance{} added", k, k == 1 ? "" : "s"));
  return FeatureDone{fmt::format("{}", fmt::join(notes, "; "))};
}

}  // namespace lv::part
