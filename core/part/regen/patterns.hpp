#pragma once
// Linear patterns, circular patterns and mirrors: the plan of one pattern
// feature (its seed ids and one transform per copy), and the expansion of
// (possibly nested) seeds into the plain features to rebuild with their
// placements.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/part/document.hpp"
#include "core/part/regen/instance_transforms.hpp"
#include "core/part/regen/regen_state.hpp"

namespace lv::part {

// Most copies one pattern feature may ask for.
inline constexpr double kMaxPatternCount = 1000.0;
// Nested patterns deeper than this, or making more placements than this in
// all, are refused: part files are outside input.
inline constexpr std::size_t kMaxPatternNesting = 64;
inline constexpr std::size_t kMaxPatternPlacements = 100000;

// The copies of one pattern feature: its seed ids and one transform per
// copy (the seed itself is not listed).
struct PatternPlan {
  std::vector<std::string> features;
  std::vector<InstanceTransform> transforms;
};

// The plan of a linear pattern, circular pattern or mirror; nothing for a
// feature of another kind; or the first failure's text.
std::expected<std::optional<PatternPlan>, std::string> pattern_transforms(const RegenState& state,
                                                                          const Feature& feature);
inline std::expected<std::optional<PatternPlan>, std::string> regen_pattern_feature(const RegenState& state,
                                                                                    const Feature& feature) {
  return pattern_transforms(state, feature);
}

// One plain feature to rebuild and where: its index in the document and its
// placements (the identity first for a direct seed).
struct SeedInstances {
  std::uint64_t feature_index = 0;
  std::vector<InstanceTransform> placements;
};

// The tag word of a feature's kind ("extrude", "fillet", ...).
std::string_view feature_kind_label(const Feature& feature);

// Appends the plain features that seed `seed_id` stands for, with their
// placements, to `result`, and notes for suppressed seeds to `notes`.
// `pattern_id` is the id of the pattern being regenerated (the state's
// current feature). Entries appended before a failure stay.
std::expected<void, std::string> expand_pattern_seed(const RegenState& state, std::string_view seed_id,
                                                     std::string_view pattern_id, std::vector<std::string>& notes,
                                                     std::vector<SeedInstances>& result);

// The copies a pattern feature makes: every seed expanded, the entries in
// feature-index order (stable), each placement moved by each of the
// pattern's own transforms (copy-major), so that every listed placement is
// one new copy to rebuild (the originals already exist). The notes of
// skipped seeds go to `notes`. Nothing for a feature that is no pattern.
std::expected<std::vector<SeedInstances>, std::string> collect_pattern_sources(const RegenState& state,
                                                                                const Feature& pattern,
                                                                                std::vector<std::string>& notes);

}  // namespace lv::part
