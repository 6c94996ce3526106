/*
 * Reduces an assembly's components to their distinct sources and loads those together.
 * distinct_sources keeps the first component for each source_key, and its two parallel vectors go
 * to parallel_components, which builds the table from key to outcome.
 */
#include "core/assembly/source_loading.hpp"

#include <algorithm>

#include "core/operations/operation_context.hpp"
#include "core/part/document_json.hpp"
#include "core/part/regen/finish_body.hpp"
#include "kernel/json/writer.hpp"

#include <fmt/format.h>

namespace lv::assembly {

std::expected<std::string, std::string> source_key(const ComponentSource& source) {
  std::string out = "{";
  // The variant's index picks the word, so kSourceKindWords must list the kinds in the order of
  // the variant's alternatives.
  json::append_json_string(out, kSourceKindWords[source.index()]);
  out += ':';
  if (const auto* part = std::get_if<PartSource>(&source)) {
    part::write_part_json(*part->document, out);
  } else if (const auto* path = std::get_if<PathSource>(&source)) {
    json::append_json_string(out, path->path);
  } else if (const auto* step = std::get_if<StepSource>(&source)) {
    json::append_json_string(out, step->path);
  } else {
    json::append_json_string(out, std::get<ModelSource>(source).model_id);
  }
  out += '}';
  return out;
}

DistinctSources distinct_sources(std::span<const Component> components) {
  DistinctSources out;
  for (const Component& c : components) {
    if (c.suppressed) continue;
    auto key = source_key(c.source);
    if (!key) continue;
    if (std::find(out.keys.begin(), out.keys.end(), *key) != out.keys.end()) continue;
    out.keys.push_back(std::move(*key));
    out.sources.push_back(c.source);
  }
  return out;
}

LoadingTable parallel_components(std::span<const std::string> keys, std::span<const ComponentSource> sources,
                                 const SourceLoader& loader) {
  // Keys and sources pair up by index; the surplus of a longer span is ignored.
  const std::size_t n = std::min(keys.size(), sources.size());
  std::vector<SourceOutcome> outcomes = part::profiled(fmt::format("assembly: load {} sources", n), [&] {
    return operations::run_operation_step(n, [&](std::size_t i) { return loader(sources[i]); });
  });
  LoadingTable table;
  // emplace leaves an existing entry alone, so if a key came twice the first outcome would stay.
  for (std::size_t i = 0; i < n; ++i) table.emplace(keys[i], std::move(outcomes[i]));
  return table;
}

}  // namespace lv::assembly
