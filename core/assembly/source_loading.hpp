#pragma once
// The distinct sources of an assembly and their loading: every source gets
// a key (the source as a one-member JSON object), components sharing a key
// share one load, and the distinct sources load several at a time on the
// worker pool inside the caller's operation. Outcomes come back in source
// order whatever order the loads finish in.

#include <expected>
#include <functional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/assembly/component.hpp"
#include "core/assembly/component_model.hpp"

namespace lv::assembly {

// {"path":"parts/bracket.lvcad"}, {"part":<the document as compact JSON>},
// {"step":"..."}, {"model":"..."}: equal byte for byte exactly when two
// components share a load.
std::expected<std::string, std::string> source_key(const ComponentSource& source);

struct DistinctSources {
  std::vector<std::string> keys;
  std::vector<ComponentSource> sources;  // of the first component with each key
};
// In component order, suppressed components left out; a component whose key
// cannot be formed is left out too (it is loaded by itself).
DistinctSources distinct_sources(std::span<const Component> components);

using SourceOutcome = std::expected<SharedComponentModel, std::string>;
using SourceLoader = std::function<SourceOutcome(const ComponentSource&)>;
using LoadingTable = std::unordered_map<std::string, SourceOutcome>;

// Loads every source once through `loader` (one source, or one processor:
// on the calling thread), pairing the i-th key with the i-th outcome.
LoadingTable parallel_components(std::span<const std::string> keys, std::span<const ComponentSource> sources,
                                 const SourceLoader& loader);

}  // namespace lv::assembly
