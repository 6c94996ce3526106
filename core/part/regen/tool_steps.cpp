#include "core/part/regen/tool_steps.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <ranges>
#include <utility>

#include <fmt/format.h>

#include "core/part/regen/thread_records.hpp"
#include "kernel/cancel/cancel_token.hpp"

namespace lv::part {

namespace {

std::optional<std::string> count_text(std::size_t n, std::string_view what) {
  if (n <= 1) return std::nullopt;
  return fmt::format("{} {}", n, what);
}


// Placements are the same copy when every element agrees this closely:
// products of one transform series repeat to a few units of rounding, while
// distinct copies of a part lie far more than this apart.
constexpr double kSameCopyTolerance = 1e-9;

bool same_placement(const InstanceTransform& a, const InstanceTransform& b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!(std::fabs(a[i] - b[i]) <= kSameCopyTolerance)) return false;
  }
  return true;
}

// The placements of each feature that exist or are made, ordered by their
// translation's x so that a repeat is looked for among near neighbours only.
class CopyPlacements {
 public:
  // False when the feature already has this placement; otherwise it is kept.
  bool add(std::uint64_t feature, const InstanceTransform& placement) {
    auto& kept = by_feature_[feature];
    const auto near = std::ranges::subrange(kept.lower_bound(placement[3] - kSameCopyTolerance),
                                            kept.upper_bound(placement[3] + kSameCopyTolerance));
    if (std::ranges::any_of(near, [&](const auto& entry) { return same_placement(entry.second, placement); })) {
      return false;
    }
    kept.emplace(placement[3], placement);
    return true;
  }

 private:
  std::map<std::uint64_t, std::multimap<double, InstanceTransform>> by_feature_;
};

// The copies of a pattern whose tools all cut, gathered so that a run of
// them is one subtraction of all their tools (the merged multi-tool cut)
// instead of one per copy. Building a cut copy does not need the copies
// before it applied: they only take material away. A copy with any other
// tool is applied on its own, after the run before it. When the gathered
// run fails, the part's bodies are put back as they were before it and the
// copies are applied one by one, so that the failure names its copy as
// before.
class PatternCuts {
 public:
  explicit PatternCuts(RegenState& state) : state_(state) {}

  std::expected<void, std::string> add(const std::string& source, std::vector<ToolBody> tools) {
    const bool all_cut = std::ranges::all_of(tools, [](const ToolBody& t) { return t.operation == SolidOperation::Cut; });
    if (!all_cut) {
      // The run before it is applied first; the drill points and merged
      // tools this copy's build listed stay listed for its own application.
      const HeldBodies drill_points = state_.drill_point_tools.snapshot();
      const CutBatches batches = state_.combined_tools.snapshot();
      if (auto flushed = flush(); !flushed) return flushed;
      state_.drill_point_tools.replace(drill_points);
      state_.combined_tools.replace(batches);
      return apply_copy(source, std::move(tools));
    }
    copies_.push_back(Copy{source, std::move(tools)});
    return {};
  }

  std::expected<void, std::string> flush() {
    std::vector<Copy> copies = std::exchange(copies_, {});
    if (copies.size() == 1) return apply_copy(copies.front().source, std::move(copies.front().tools));
    if (copies.empty()) return {};
    const std::vector<RegenBody> bodies = state_.bodies;
    const std::vector<std::string> notes = state_.feature_notes.snapshot();
    const HeldBodies drill_points = state_.drill_point_tools.snapshot();
    const CutBatches batches = state_.combined_tools.snapshot();
    std::vector<ToolBody> all;
    for (const Copy& copy : copies) all.insert(all.end(), copy.tools.begin(), copy.tools.end());
    if (apply_tool_bodies(state_, std::move(all))) return {};
    state_.bodies = bodies;
    state_.feature_notes.replace(notes);
    for (Copy& copy : copies) {
      cancel::check_cancelled();
      state_.drill_point_tools.replace(drill_points);
      state_.combined_tools.replace(batches);
      if (auto applied = apply_copy(copy.source, std::move(copy.tools)); !applied) return applied;
    }
    return {};
  }

 private:
  struct Copy {
    std::string source;
    std::vector<ToolBody> tools;
  };

  std::expected<void, std::string> apply_copy(const std::string& source, std::vector<ToolBody> tools) {
    if (auto applied = apply_tool_bodies(state_, std::move(tools)); !applied) {
      return std::unexpected(fmt::format("instance of '{}': {}", source, applied.error()));
    }
    return {};
  }

  RegenState& state_;
  std::vector<Copy> copies_;
};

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

  // Every copy once: a placement that repeats one the part already has (the
  // seeds' own placements) or one made before in this pattern is skipped.
  CopyPlacements placed_copies;
  for (const SeedInstances& record : records) {
    for (const InstanceTransform& p : record.placements) placed_copies.add(record.feature_index, p);
  }
  std::size_t repeated = 0;
  PatternCuts cuts(state);
  for (std::size_t ti = 0; ti < plan.transforms.size(); ++ti) {
    const InstanceTransform& t = plan.transforms[ti];
    for (const SeedInstances& record : records) {
      const Feature& source = state.document.features.at(record.feature_index);
      for (std::size_t pi = 0; pi < record.placements.size(); ++pi) {
        const InstanceTransform& p = record.placements[pi];
        cancel::check_cancelled();
        const InstanceTransform placed = multiply_transforms(t, p);
        if (!placed_copies.add(record.feature_index, placed)) {
          ++repeated;
          continue;
        }
        // The copy's faces are named by the copy: the pattern and the
        // copy's place in it (the transform, then the seed's placement).
        state.instance_tag = fmt::format("@{}.{}.{}", pattern.id, ti, pi);
        auto tools = build(state, source, placed);
        state.instance_tag.clear();
        if (!tools) {
          if (auto applied = cuts.flush(); !applied) return feature_failed(std::move(applied.error()));
          return feature_failed(fmt::format("instance of '{}': {}", source.id, tools.error()));
        }
        if (auto applied = cuts.add(source.id, std::move(*tools)); !applied) {
          return feature_failed(std::move(applied.error()));
        }
      }
    }
  }
  if (auto applied = cuts.flush(); !applied) return feature_failed(std::move(applied.error()));
  const std::size_t k = records.empty() ? plan.transforms.size() : plan.transforms.size() * m;
  measure_through_threads(state, threads_before);
  notes.insert(notes.begin(), fmt::format("{} instance{} added", k, k == 1 ? "" : "s"));
  if (repeated > 0) {
    notes.push_back(fmt::format("{} repeated cop{} skipped: one copy is made at each placement", repeated,
                                repeated == 1 ? "y was" : "ies were"));
  }
  return FeatureDone{fmt::format("{}", fmt::join(notes, "; "))};
}

}  // namespace lv::part
