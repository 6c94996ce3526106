#pragma once
// The core state of the desktop program: one object for the life of the
// process, shared by every command, the control server and background work.
// It holds the kernel, the open documents, the long operations, the caches
// that regenerations share and the model-changed notifier. The shell
// registers a handle to it as `LumovessaState`.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/document/registry.hpp"
#include "core/document/values/command_error.hpp"

// The state only holds these; a source that uses one includes its header.
namespace lv::interface {
class Kernel;
}  // namespace lv::interface
namespace lv::operations {
struct OperationRegistry;
}  // namespace lv::operations
namespace lv::adapter {
struct ImportResult;
}  // namespace lv::adapter
namespace lv::part {
template <class Result>
class ImportCacheOf;
using ImportCache = ImportCacheOf<adapter::ImportResult>;
class RecentRegenCaches;
struct ComponentLoadCounters;
}  // namespace lv::part
namespace lv::assembly {
class ComponentCache;
class BackgroundCheckQueue;
struct ComponentLoadingContext;
}  // namespace lv::assembly
namespace lv::drawing::source {
class MeasurementCache;
}  // namespace lv::drawing::source

namespace lv::document {

// Told the id of a model that changed outside a command (a background
// regeneration that found the model differs from its geometry cache).
using ModelChangedNotifier = std::function<void(const std::string& model_id)>;

class LumovessaState : public std::enable_shared_from_this<LumovessaState> {
 public:
  // Made only through make_lumovessa_state, so that work started later can
  // hold the state weakly (weak_from_this).
  struct Key {
   private:
    Key() = default;
    friend std::shared_ptr<LumovessaState> make_lumovessa_state(std::shared_ptr<const interface::Kernel>);
  };
  LumovessaState(Key, std::shared_ptr<const interface::Kernel> kernel);
  LumovessaState(const LumovessaState&) = delete;
  LumovessaState& operator=(const LumovessaState&) = delete;
  ~LumovessaState();

  // The program's one kernel; it holds no state of its own.
  const std::shared_ptr<const interface::Kernel> kernel;
  DocumentRegistry registry;
  const std::shared_ptr<operations::OperationRegistry> operations;
  // STEP imports shared by regenerations, model opening and conversions.
  const std::shared_ptr<part::ImportCache> import_cache;

 private:
  // Owns the five caches below, which the references name: this header
  // needs only their names. Declared here so that the caches are made after
  // and destroyed before the members above.
  struct Caches;
  const std::unique_ptr<Caches> caches_;

 public:
  // Feature-result caches of recent regenerations, reused across parts.
  part::RecentRegenCaches& regen_caches;
  part::ComponentLoadCounters& component_counters;
  // Component models shared by every assembly, and the component parts
  // opened from their geometry cache that wait for a full comparison.
  assembly::ComponentCache& component_cache;
  assembly::BackgroundCheckQueue& component_checks;
  // The kernel measurements of the last few bodies, shared by drawings,
  // measuring and the design check (measure_body_with_kernel).
  drawing::source::MeasurementCache& measurement_cache;
  // While on, a part file's stored geometry cache is used at opening.
  std::atomic<bool> geometry_cache_enabled{true};
  // Parts opened from their geometry cache, and parts regenerated in full
  // while opening.
  std::atomic<std::uint64_t> parts_opened_from_cache{0};
  std::atomic<std::uint64_t> parts_regenerated_on_open{0};

  // Puts the notifier in its slot, dropping any that was there.
  void install_notifier(ModelChangedNotifier notifier);
  // A copy of the installed notifier; empty until one is installed.
  ModelChangedNotifier notifier() const;

 private:
  mutable std::mutex notifier_mutex_;
  ModelChangedNotifier notifier_;
};

std::shared_ptr<LumovessaState> make_lumovessa_state(std::shared_ptr<const interface::Kernel> kernel);

// The component loader's view of the state: its kernel, component cache,
// check queue, regeneration caches and counters, the open parts' caches,
// the geometry-cache switch, and whether the state is still alive (held
// weakly, so that a loader never keeps it).
assembly::ComponentLoadingContext component_loading_context(LumovessaState& state);

// Closes a model: a part's background regeneration is asked to cancel (its
// answer ignored, nothing waited for), then every entry with the id leaves
// the registry. `not_found` "no open model with id '{}'" when none had it.
std::expected<void, CommandError> close_document(LumovessaState& state, std::string_view model_id);

}  // namespace lv::document
