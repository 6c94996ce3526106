// Assembly text → read → check → regeneration, on fixed in-memory models:
// every component's source is replaced by one of three parts loaded once,
// so each input exercises transforms, names, mate preparation and the solve
// with whatever numbers and references it carries. Properties: no crash, no
// escape of an exception, one result per component and mate, and the same
// result twice.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/assembly/component_loading.hpp"
#include "core/assembly/document.hpp"
#include "core/assembly/regen/guarded_regen.hpp"
#include "core/assembly/validation.hpp"
#include "core/part/document.hpp"
#include "kernel/interface/kernel_interface.hpp"
#include "kernel/json/json.hpp"

namespace {

using namespace lv;

struct World {
  interface::KernelObject kernel;
  assembly::ComponentCache cache;
  assembly::BackgroundCheckQueue checks;
  part::RecentRegenCaches recent;
  part::ComponentLoadCounters counters;
  std::vector<assembly::ComponentSource> sources;

  assembly::ComponentLoadingContext context() {
    assembly::ComponentLoadingContext c;
    c.kernel = &kernel;
    c.cache = &cache;
    c.checks = &checks;
    c.recent_caches = &recent;
    c.counters = &counters;
    c.geometry_cache_enabled = [] { return false; };
    c.alive = [] { return true; };
    return c;
  }

  World() {
    for (const char* feature : {R"({"id": "f1", "type": "box", "size": [10, 20, 30], "corner": [0, 0, 0]})",
                                R"({"id": "f1", "type": "cylinder", "radius": 5, "height": 20})",
                                R"({"id": "f1", "type": "sphere", "radius": 4})"}) {
      const std::string text = std::string(R"({"schema": "lumovessa.part/1", "name": "p", "units": "mm",
                                              "parameters": [], "features": [)") + feature + "]}";
      auto doc = part::read_part_document(*json::read_raw_json_value(text));
      if (!doc || part::validate_part_document(*doc)) std::abort();
      assembly::ComponentSource source = assembly::PartSource{std::move(*doc)};
      // Loaded once here; every later load is a cache hit.
      if (!assembly::load_component_source(context(), std::nullopt, source)) std::abort();
      sources.push_back(std::move(source));
    }
  }
};

World& world() {
  static World w;
  return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  World& w = world();
  auto doc = assembly::read_assembly_document(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!doc) return 0;
  if (!assembly::validate_assembly_document(*doc)) return 0;
  for (std::size_t i = 0; i < doc->components.size(); ++i) {
    doc->components[i].source = w.sources[i % w.sources.size()];
  }
  const auto first = assembly::run_assembly_regeneration(w.kernel, w.context(), *doc, std::nullopt);
  const auto second = assembly::run_assembly_regeneration(w.kernel, w.context(), *doc, std::nullopt);
  if (first.has_value() != second.has_value()) std::abort();
  if (!first) {
    if (first.error() != second.error()) std::abort();
    return 0;
  }
  if (first->components.size() != doc->components.size() || first->mates.size() != doc->mates.size()) std::abort();
  for (std::size_t i = 0; i < first->components.size(); ++i) {
    if (!(first->components[i].transform == second->components[i].transform)) std::abort();
    if (first->components[i].status != second->components[i].status) std::abort();
  }
  for (std::size_t i = 0; i < first->mates.size(); ++i) {
    if (first->mates[i].status != second->mates[i].status || first->mates[i].message != second->mates[i].message) {
      std::abort();
    }
  }
  return 0;
}
