#pragma once
// Loading the model behind a component source: a part file (from its
// geometry cache when allowed, else regenerated), a part embedded in the
// assembly, or a STEP file. Loaded models are shared through the component
// cache, keyed by the source's cache key, so that a source that has not
// changed is loaded once for every component, every open assembly and
// every regeneration. The loader reaches the program's state only through
// the loading context below; the document registry binds one to its state,
// tests bind an in-memory one.

#include <atomic>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/assembly/component.hpp"
#include "core/assembly/component_model.hpp"
#include "core/assembly/document.hpp"
#include "core/part/geometry_cache/component_load.hpp"
#include "core/part/regen/import_cache.hpp"
#include "kernel/interface/kernel_interface.hpp"

namespace lv::assembly {

// Models the component cache keeps; the least recently used leaves first.
inline constexpr std::size_t kComponentCacheCapacity = 64;
// The tessellation tolerance of STEP components, mm.
inline constexpr double kStepComponentTolerance = 0.05;

class ComponentCache {
 public:
  // The model of the key, moved to the most recently used end; an outdated
  // model (stale, or stale below) leaves the cache and gives nothing.
  SharedComponentModel lookup(const std::string& key);
  // The model kept under the key, outdated or not, without touching the
  // order of use.
  SharedComponentModel peek(const std::string& key) const;
  // "d" followed by the next model number.
  std::string next_model_id();
  // The model the cache keeps for the model's key: one inserted earlier
  // wins, else this one goes in (evicting beyond the capacity).
  SharedComponentModel intern(SharedComponentModel model);
  // Puts `fresh` in the place of `old` when the cache still keeps `old`
  // under its key; false (and nothing changed) otherwise.
  bool replace(const SharedComponentModel& old, SharedComponentModel fresh);
  // Drops the model when the cache keeps exactly it under its key, so that
  // the next lookup loads afresh.
  void forget(const SharedComponentModel& model);
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::string> order_;
  std::map<std::string, SharedComponentModel> models_;
  std::uint64_t counter_ = 0;
};

// A component part opened from its geometry cache, to be regenerated in
// full later and compared with what the cache gave.
struct BackgroundCheckJob {
  part::PartDocument document;
  part::EmbeddedFiles embedded;
  std::optional<std::filesystem::path> folder;
  part::SharedRegenOutcome cached;
  SharedComponentModel model;
};

// The queued checks and the flag of the one checker that works through
// them; both change under one lock, so that a job queued while a checker
// runs is either taken by it or starts a new one.
class BackgroundCheckQueue {
 public:
  void push(BackgroundCheckJob job);
  // Every queued job, oldest first; the queue is left empty.
  std::vector<BackgroundCheckJob> take();
  std::size_t size() const;
  // Marks a checker running when jobs wait and none runs; true when the
  // caller is to start it.
  bool claim_checker();
  // The oldest job; with none, the checker is marked stopped.
  std::optional<BackgroundCheckJob> next_or_stop();
  // Marks the checker stopped (its thread could not start).
  void release_checker();
  bool checker_running() const;

 private:
  mutable std::mutex mutex_;
  std::deque<BackgroundCheckJob> jobs_;
  bool checker_running_ = false;
};

struct ComponentLoadingContext;

// A sub-assembly regenerated and flattened: its components' bodies placed in
// its coordinates (ids "{component}.{body}"), its problems and its nested
// components.
struct LoadedSubAssembly {
  std::string name;
  std::vector<ModelBody> bodies;
  std::vector<std::string> messages;
  std::vector<NestedComponent> components;
};
using SubAssemblyLoader = std::function<std::expected<LoadedSubAssembly, std::string>(
    const ComponentLoadingContext& context, const std::filesystem::path& file, AssemblyDocument document)>;

struct ComponentLoadingContext {
  const interface::Kernel* kernel = nullptr;
  ComponentCache* cache = nullptr;
  BackgroundCheckQueue* checks = nullptr;
  part::RecentRegenCaches* recent_caches = nullptr;
  part::ComponentLoadCounters* counters = nullptr;
  std::shared_ptr<part::ImportCache> import_cache;
  // The feature-result caches of the open parts, in registry order.
  std::function<std::vector<part::SharedRegenCache>()> open_part_caches;
  // Whether a part file's stored geometry cache may be used.
  std::function<bool()> geometry_cache_enabled;
  // Whether background work can still reach the program's state.
  std::function<bool()> alive;
  // Regenerates a sub-assembly (the assembly regeneration binds it); without
  // one a sub-assembly source fails to load.
  SubAssemblyLoader sub_assemblies;
  // Starts the checks of queued component parts; called after every
  // assembly regeneration, whatever its outcome.
  std::function<void()> start_checks;
};

// The open parts' caches, then the recent ones, oldest first.
std::vector<part::SharedRegenCache> shared_regen_caches(const ComponentLoadingContext& context);

// The shared model of the source, loaded unless the cache holds it, or the
// text of the failure (nothing is cached then). `base` is the folder of the
// assembly file that lists the component.
std::expected<SharedComponentModel, std::string> load_component_source(
    const ComponentLoadingContext& context, const std::optional<std::filesystem::path>& base,
    const ComponentSource& source);

// A part component's model rebuilt from a fresh regeneration of its
// document, with the old model's key, label, name, path and kind and the
// new id; the loader's failure text when the outcome makes no component.
std::expected<SharedComponentModel, std::string> rebuilt_component_model(const ComponentModel& old, std::string id,
                                                                        const part::RegenOutcome& fresh,
                                                                        double load_ms);

// The name of a STEP component: the file's stem, or "STEP" when the path has
// no last component or its stem is not UTF-8.
std::string step_component_name(const std::filesystem::path& path);

}  // namespace lv::assembly
