/*
 * Turns an assembly component's document into bodies ready to use, in steps the caller chains:
 * obtain an outcome, flatten it into bodies and problems, then accept or refuse the result. A
 * refused cache only costs a regeneration; the errors a load returns come from a kernel without a
 * modeler or a document that fails validation. Regenerated results feed a bounded list behind a
 * mutex, which a caller can copy and offer again as reusable caches.
 */
#include "core/part/geometry_cache/component_load.hpp"

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "core/part/geometry_cache/cache_reader.hpp"
#include "core/part/regen/model_summary.hpp"
#include "core/part/regen/regen_driver.hpp"
#include "kernel/api/kdm.hpp"

namespace lv::part {

void RecentRegenCaches::remember(const SharedRegenCache& cache) {
  const std::lock_guard lock(mutex_);
  // Erasing first keeps a cache from being listed twice: with eight held, remembering the third
  // again leaves eight with it last, while a ninth pushes out the oldest.
  std::erase(caches_, cache);
  caches_.push_back(cache);
  while (caches_.size() > kRecentRegenCaches) caches_.erase(caches_.begin());
}

// The copy is made under the lock, so a caller can walk its own vector while other threads go on
// remembering.
std::vector<SharedRegenCache> RecentRegenCaches::list() const {
  const std::lock_guard lock(mutex_);
  return caches_;
}

std::expected<LoadedComponentPart, std::string> load_component_with_cache(
    const interface::Kernel& kernel, PartDocument document, const RegenEnv& env,
    std::span<const SharedRegenCache> reusable, RecentRegenCaches& recent,
    const std::optional<GeometryCacheEntry>& cache, ComponentLoadCounters& counters) {
  if (!kernel.offers_modeler()) {
    return std::unexpected(fmt::format("kernel '{}' does not support parametric parts", kernel.kernel_name()));
  }
  const interface::Modeler& modeler = kernel.modeler();
  // This has to come before the cache is tried, since restoring expects a validated document.
  if (auto problem = validate_part_document(document)) return std::unexpected(std::move(*problem));
  if (cache) {
    auto restored = inflate_geometry_cache(modeler, kernel.kernel_name(), document, env.import, *cache);
    if (restored) {
      counters.from_cache.fetch_add(1);
      auto outcome = std::make_shared<const RegenOutcome>(std::move(*restored));
      return LoadedComponentPart{std::move(document), std::move(outcome), true};
    }
    const std::string line =
        fmt::format("[lumovessa] component geometry cache not used ({}); regenerating\n", restored.error());
    std::fputs(line.c_str(), stderr);
  }
  auto outcome = std::make_shared<const RegenOutcome>(regen_part_threaded(modeler, document, reusable, env));
  counters.regenerated.fetch_add(1);
  // Only a regenerated outcome is remembered: one restored from a geometry cache carries an empty
  // feature-result cache, with nothing to reuse.
  if (outcome->cache) recent.remember(outcome->cache);
  return LoadedComponentPart{std::move(document), std::move(outcome), false};
}

RegenSummary summarize_regen_errors(const RegenOutcome& outcome) {
  RegenSummary summary;
  summary.problems = regen_problems(outcome);
  for (const FinishedBody& body : outcome.bodies) {
    ComponentBody c;
    if (body.mesh) {
      // A mesh that does not decode is no error here; the body stays in the list with its raw
      // bytes.
      if (auto mesh = api::decode_kdm_mesh(*body.mesh)) c.mesh = std::move(*mesh);
    }
    c.volume = body.volume;
    c.id = body.id;
    c.name = body.name;
    c.handle = body.handle;
    c.mesh_bytes = body.mesh;
    c.bbox = body.bbox;
    c.exact = body.exact;
    const auto style = std::find_if(outcome.body_styles.begin(), outcome.body_styles.end(),
                                    [&](const ResolvedBodyStyle& s) { return s.body_id == body.id; });
    if (style != outcome.body_styles.end()) c.style = *style;
    summary.bodies.push_back(std::move(c));
  }
  return summary;
}

std::expected<LoadedComponentBodies, std::string> component_bodies_message(std::string_view label, double load_ms,
                                                                           std::vector<ComponentBody> bodies,
                                                                           std::vector<std::string> problems) {
  if (bodies.empty()) {
    // Problems a and b for the label Lid give "'Lid' has no bodies (a; b)". With at least one
    // body, the same problems travel on as warnings instead.
    const std::string detail = problems.empty() ? std::string() : fmt::format(" ({})", fmt::join(problems, "; "));
    return std::unexpected(fmt::format("'{}' has no bodies{}", label, detail));
  }
  return LoadedComponentBodies{std::move(bodies), std::move(problems), load_ms};
}

}  // namespace lv::part
