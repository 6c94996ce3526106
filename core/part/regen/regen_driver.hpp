#pragma once
// Part regeneration: a document becomes finished bodies and reports. The
// features are walked in order up to the rollback position; an unchanged
// prefix is copied back from earlier runs' feature-result caches by
// fingerprint, the rest is rebuilt kind by kind; the bodies are finished in
// parallel, the reference planes resolved and the body styles applied.
//
// Cancellation and crashes outside a feature's rebuild leave the call as an
// unwinding (the Cancelled marker or the crash), which every caller catches:
// then there is no outcome.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/part/document.hpp"
#include "core/part/regen/body_pieces.hpp"
#include "core/part/regen/regen_feature.hpp"
#include "core/part/regen/regen_state.hpp"
#include "kernel/adapter/piece_count.hpp"
#include "kernel/interface/kernel_interface.hpp"

namespace lv::part {

// Rebuilds one feature; regen_feature in production.
using FeatureRebuild = std::function<FeatureOutcome(RegenState&, const Feature&)>;
// Resolves a reference's plane against the final state; nothing resolves
// references when absent.
using ReferencePlaneResolver = std::function<std::expected<PlaneFrame, std::string>(RegenState&, const Plane&)>;

struct RegenHooks {
  FeatureRebuild rebuild;
  ReferencePlaneResolver reference_plane;
};

// The outcome of the document's regeneration; `caches` are earlier runs'
// feature-result caches, searched in order.
RegenOutcome regen_part_threaded(const interface::Modeler& modeler, const PartDocument& document,
                                 std::span<const SharedRegenCache> caches, const RegenEnv& env);

// The same with the per-feature rebuild and the reference resolution given
// by the caller.
RegenOutcome regen_part_with(const interface::Modeler& modeler, const PartDocument& document,
                             std::span<const SharedRegenCache> caches, const RegenEnv& env, const RegenHooks& hooks);

// Whether the feature may add material to an existing body (and so may leave
// it in several pieces). Patterns ask their sources, at most three deep.
bool operation_adds_to_bodies(const Feature& feature, std::span<const Feature> features, bool earlier_bodies,
                              int depth = 0);


// The text of a caught unwinding: a thrown text or an exception's message,
// else "unknown panic".
std::string unwinding_text(const std::exception_ptr& caught);

}  // namespace lv::part
