/*
 * Works out where each copy made by a linear, circular or mirror pattern goes. A pattern's
 * expressions become a plan, which is a list of seed ids plus one transform per copy. Each seed is
 * then expanded: a plain feature stands for itself at the identity, while a seed that is itself a
 * pattern is replaced by its own seeds, placed at their originals and at its copies. Collecting
 * the sources runs the plan first, then the expansion, then multiplies the result by the pattern's
 * own transforms. Failures travel back as text, and the regeneration state is only read.
 */
#include "core/part/regen/patterns.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/part/features/feature_kind.hpp"
#include "core/part/regen/plane_resolution.hpp"
#include "core/part/regen/regen_values.hpp"
#include "kernel/core/model_range.hpp"

namespace lv::part {
namespace {

constexpr double kWholeNumberSlack = 1e-9;
constexpr double kMinPatternDirectionLength = 1e-12;
constexpr double kFullTurnSlack = 1e-9;

std::expected<std::size_t, std::string> pattern_count(const RegenState& state, const Expr& count) {
  auto value = eval_named_expr(state.parameters, count, "count");
  if (!value) return std::unexpected(std::move(value.error()));
  const double n = std::round(*value);  // half away from zero
  // The test is written as a negated range so that NaN, which fails every comparison, is refused
  // too. A computed 3.0000000001 lies within the slack of 3 and passes as 3, while 2.5 rounds to 3
  // but is 0.5 away and is refused.
  if (!(n >= 1.0 && n <= kMaxPatternCount && std::fabs(*value - n) <= kWholeNumberSlack)) {
    return std::unexpected(
        fmt::format("count must be a whole number from 1 to 1000 (got {})", got_number(*value)));
  }
  return static_cast<std::size_t>(n);
}

std::expected<core::Vector3, std::string> unit_direction(const RegenState& state, const ExprPoint3& d,
                                                         std::string_view name) {
  auto v = eval_point3(state.parameters, d, name);
  if (!v) return std::unexpected(std::move(v.error()));
  const core::Vector3 dir{v->x, v->y, v->z};
  const double length = core::magnitude(dir);
  // The finite test refuses a length that overflowed or is NaN, and the lower bound keeps the
  // division below from blowing up a near-zero vector. Since the result has length 1, a direction
  // of (0, 0, 5) with spacing 10 still steps by 10, not 50.
  if (!(std::isfinite(length) && length > kMinPatternDirectionLength)) {
    return std::unexpected(fmt::format("{} must be non-zero", name));
  }
  return dir / length;
}

std::expected<PatternPlan, std::string> linear_plan(const RegenState& state, const LinearPattern& p) {
  auto n = pattern_count(state, p.count);
  if (!n) return std::unexpected(std::move(n.error()));
  auto u = unit_direction(state, p.direction, "direction");
  if (!u) return std::unexpected(std::move(u.error()));
  auto spacing = eval_named_expr(state.parameters, p.spacing, "spacing");
  if (!spacing) return std::unexpected(std::move(spacing.error()));
  if (auto error = core::coordinate_range_error("spacing", *spacing)) return std::unexpected(std::move(*error));
  return PatternPlan{p.features, translation_series(*u, *spacing, *n)};
}

std::expected<PatternPlan, std::string> circular_plan(const RegenState& state, const CircularPattern& p) {
  auto n = pattern_count(state, p.count);
  if (!n) return std::unexpected(std::move(n.error()));
  auto origin = eval_point3_in_range(state.parameters, p.axis.origin, "axis.origin");
  if (!origin) return std::unexpected(std::move(origin.error()));
  auto a = unit_direction(state, p.axis.direction, "axis.direction");
  if (!a) return std::unexpected(std::move(a.error()));
  double total = 360.0;
  if (p.angle) {
    auto angle = eval_named_expr(state.parameters, *p.angle, "angle");
    if (!angle) return std::unexpected(std::move(angle.error()));
    total = *angle;
  }
  // A full turn shares the circle evenly; a partial one lands its last copy
  // on the given angle.
  const bool full_turn = std::fabs(std::fabs(total) - 360.0) < kFullTurnSlack;
  // With a count of 4, a full turn steps 360 / 4 = 90 degrees, because a further step would land
  // on the seed again, whereas an angle of 90 steps 90 / 3 = 30. A count of 1 divides by 1, which
  // avoids dividing by zero. An angle of -360 also counts as a full turn and keeps its sign,
  // giving steps of -90.
  const double divisions = (*n == 1 || full_turn) ? static_cast<double>(*n) : static_cast<double>(*n - 1);
  return PatternPlan{p.features, rotation_series(*origin, *a, total / divisions, *n)};
}

std::expected<PatternPlan, std::string> mirror_plan(const RegenState& state, const Mirror& p) {
  auto frame = regen_plane_feature(state, p.plane);
  if (!frame) return std::unexpected(std::move(frame.error()));
  const core::Vector3 m = frame->normal;
  // Signed distance of the plane from the world origin along its normal. This and the matrix below
  // hold for a normal of length 1.
  const double om = frame->origin.x * m.x + frame->origin.y * m.y + frame->origin.z * m.z;
  const double mv[3] = {m.x, m.y, m.z};
  InstanceTransform t = kIdentityTransform;
  for (std::size_t r = 0; r < 3; ++r) {
    // Each row holds the reflection I - 2mm^T in its first three cells and the shift 2(o.m)m in
    // its fourth. For the normal (0, 0, 1) and a plane at z = 5, the last row is 0, 0, -1, 10, so
    // a point at z = 2 goes to -2 + 10 = 8, as far above the plane as it was below.
    for (std::size_t c = 0; c < 3; ++c) t[4 * r + c] = (r == c ? 1.0 : 0.0) - 2.0 * mv[r] * mv[c];
    t[4 * r + 3] = 2.0 * om * mv[r];
  }
  return PatternPlan{p.features, {t}};
}

// The plain kinds a pattern may repeat. Patterns and mirrors are not listed because the expansion
// recognises them by their plan before asking here; another kind stays refused until it is added.
bool is_patternable(const FeatureKind& kind) {
  return std::holds_alternative<Extrude>(kind) || std::holds_alternative<Revolve>(kind) ||
         std::holds_alternative<BoxFeature>(kind) || std::holds_alternative<Cylinder>(kind) ||
         std::holds_alternative<Sphere>(kind) || std::holds_alternative<Hole>(kind) ||
         std::holds_alternative<Loft>(kind) || std::holds_alternative<Sweep>(kind);
}

// One walk through nested seeds. It borrows the state, the id and the notes list, so it must not
// outlive the call that created it.
struct Expansion {
  const RegenState& state;
  std::string_view pattern_id;
  std::vector<std::string>& notes;
  std::vector<std::string> path;  // seeds being expanded, outermost first

  std::expected<void, std::string> expand(std::string_view seed_id, std::vector<SeedInstances>& result) {
    // Also catches an indirect loop back to the pattern being rebuilt, since the same id is
    // compared at every depth. Loops among the other patterns are caught by the path check further
    // down.
    if (seed_id == pattern_id) return std::unexpected(std::string("a pattern cannot reference itself"));
    const auto& features = state.document.features;
    const auto it = std::find_if(features.begin(), features.end(), [&](const Feature& f) { return f.id == seed_id; });
    if (it == features.end()) return std::unexpected(fmt::format("unknown feature id '{}'", seed_id));
    const auto index = static_cast<std::uint64_t>(it - features.begin());
    if (index > state.feature_index) {
      return std::unexpected(fmt::format("feature '{}' comes after this pattern; move it earlier", seed_id));
    }
    // Tested before the plan is made, so a suppressed pattern with a bad expression is skipped
    // with a note and does not fail the whole expansion.
    if (it->suppressed) {
      notes.push_back(fmt::format("'{}' is suppressed and was skipped", seed_id));
      return {};
    }
    auto plan = pattern_transforms(state, *it);
    if (!plan) return std::unexpected(std::move(plan.error()));
    // The outer result holds success or failure, the inner optional says whether the seed is a
    // pattern at all. An empty plan is therefore the plain-feature case, not an error.
    if (!*plan) {
      if (!is_patternable(it->kind)) {
        return std::unexpected(fmt::format(
            "feature '{}' ({}) cannot be patterned; use extrude, revolve, loft, sweep, hole, primitives, or another "
            "pattern/mirror",
            seed_id, feature_kind_label(*it)));
      }
      result.push_back(SeedInstances{index, {kIdentityTransform}});
      return {};
    }
    // Only seeds still being expanded are on the path, so the same feature may be reached twice
    // through separate branches, giving separate entries, but not from within itself.
    if (std::find(path.begin(), path.end(), seed_id) != path.end()) {
      return std::unexpected(fmt::format("pattern '{}' repeats itself through its seeds", seed_id));
    }
    if (path.size() >= kMaxPatternNesting) {
      return std::unexpected(fmt::format("patterns are nested more than {} deep", kMaxPatternNesting));
    }
    // The identity stands for the nested pattern's originals, which have to be repeated along with
    // its copies. A nested mirror has one transform, so a plain seed under it gets two placements.
    std::vector<InstanceTransform> outer{kIdentityTransform};
    outer.insert(outer.end(), (*plan)->transforms.begin(), (*plan)->transforms.end());
    path.emplace_back(seed_id);
    for (const auto& inner_seed : (*plan)->features) {
      std::vector<SeedInstances> inner;
      auto r = expand(inner_seed, inner);
      if (!r) {
        // Each exit after the push has to pop, or the path would name a seed that is no longer
        // being expanded and a later sibling could be taken for a loop.
        path.pop_back();
        return r;
      }
      for (auto& entry : inner) {
        if (entry.placements.empty()) {
          result.push_back(SeedInstances{entry.feature_index, {}});
          continue;
        }
        // Checked before reserving, so the limit bounds the memory as well. It applies to each
        // entry separately, not to the sum over all entries.
        if (entry.placements.size() * outer.size() > kMaxPatternPlacements) {
          path.pop_back();
          return std::unexpected(
              fmt::format("the nested patterns make more than {} copies of feature '{}'", kMaxPatternPlacements,
                          features.at(entry.feature_index).id));
        }
        SeedInstances product{entry.feature_index, {}};
        product.placements.reserve(entry.placements.size() * outer.size());
        // The outer transform is the left factor and varies slowest: outer {I, A} with placements
        // {P, Q} gives IP, IQ, AP, AQ. This keeps the identity first at every depth.
        for (const auto& o : outer) {
          for (const auto& i : entry.placements) product.placements.push_back(multiply_transforms(o, i));
        }
        result.push_back(std::move(product));
      }
    }
    path.pop_back();
    return {};
  }
};

}  // namespace

std::expected<std::optional<PatternPlan>, std::string> pattern_transforms(const RegenState& state,
                                                                          const Feature& feature) {
  std::expected<PatternPlan, std::string> plan;
  if (const auto* linear = std::get_if<LinearPattern>(&feature.kind)) {
    plan = linear_plan(state, *linear);
  } else if (const auto* circular = std::get_if<CircularPattern>(&feature.kind)) {
    plan = circular_plan(state, *circular);
  } else if (const auto* mirror = std::get_if<Mirror>(&feature.kind)) {
    plan = mirror_plan(state, *mirror);
  } else {
    return std::optional<PatternPlan>();
  }
  if (!plan) return std::unexpected(std::move(plan.error()));
  return std::optional<PatternPlan>(std::move(*plan));
}

std::string_view feature_kind_label(const Feature& feature) { return feature_kind_word(feature.kind); }

std::expected<void, std::string> expand_pattern_seed(const RegenState& state, std::string_view seed_id,
                                                     std::string_view pattern_id, std::vector<std::string>& notes,
                                                     std::vector<SeedInstances>& result) {
  Expansion expansion{state, pattern_id, notes, {}};
  return expansion.expand(seed_id, result);
}

std::expected<std::vector<SeedInstances>, std::string> collect_pattern_sources(const RegenState& state,
                                                                                const Feature& pattern,
                                                                                std::vector<std::string>& notes) {
  auto plan = pattern_transforms(state, pattern);
  if (!plan) return std::unexpected(std::move(plan.error()));
  std::vector<SeedInstances> entries;
  if (!*plan) return entries;
  for (const auto& seed : (*plan)->features) {
    auto r = expand_pattern_seed(state, seed, pattern.id, notes, entries);
    if (!r) return std::unexpected(std::move(r.error()));
  }
  // Entries for the same feature are not merged. The stable sort leaves them in the order in which
  // the seeds were expanded.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const SeedInstances& a, const SeedInstances& b) { return a.feature_index < b.feature_index; });
  // The copies only: every placement moved by each of the pattern's own
  // transforms, copy-major.
  const auto& own = (*plan)->transforms;
  for (auto& entry : entries) {
    // Taking at least 1 as the factor keeps the limit on the entry's own placements even when the
    // pattern has no transforms. In that case the entry stays in the list with no placements.
    if (entry.placements.size() * std::max<std::size_t>(own.size(), 1) > kMaxPatternPlacements) {
      return std::unexpected(fmt::format("the nested patterns make more than {} copies of feature '{}'",
                                         kMaxPatternPlacements, state.document.features.at(entry.feature_index).id));
    }
    std::vector<InstanceTransform> copies;
    copies.reserve(entry.placements.size() * own.size());
    // No identity is added here, unlike in the expansion. A seed that is a mirror has two
    // placements, so three own transforms make 3 * 2 = 6 new copies.
    for (const auto& t : own) {
      for (const auto& p : entry.placements) copies.push_back(multiply_transforms(t, p));
    }
    entry.placements = std::move(copies);
  }
  return entries;
}

}  // namespace lv::part
