#pragma once
// Rebuilding one feature of a part against the running regeneration state:
// the dispatch over the feature kinds and the conventions they share (step
// notes, failure texts). Every failure is a text in the outcome; only a
// cancellation leaves by unwinding.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/part/document.hpp"
#include "core/part/regen/regen_state.hpp"

namespace lv::part {

struct FeatureDone {
  std::optional<std::string> note;  // the report message, when present
};
struct FeatureFailed {
  std::string text;
};
using FeatureOutcome = std::variant<FeatureDone, FeatureFailed>;

inline FeatureOutcome feature_failed(std::string text) { return FeatureFailed{std::move(text)}; }

// The note of a step from its remarks: a remark equal to the one right
// before it is dropped, `count_text` (when given) goes in front, all joined
// with "; "; nothing when no text is left.
std::optional<std::string> join_step_notes(std::vector<std::string> notes,
                                           std::optional<std::string> count_text = std::nullopt);

inline constexpr std::string_view kNoFaceEditing = "this geometry kernel cannot edit faces directly";

// Rebuilds `feature` into `state` (bodies, reports, tables, records). The
// state's changes before a failure stay; the driver undoes what it must.
FeatureOutcome regen_feature(RegenState& state, const Feature& feature);

}  // namespace lv::part
