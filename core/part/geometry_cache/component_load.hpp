#pragma once
// Loading the part of an assembly component: from its geometry cache when
// the cache is still valid, else by regenerating it; then its bodies and the
// problems worth telling, and the refusal of a component without bodies.
// The assembly loader extends the records here with its own members.

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/part/document.hpp"
#include "core/part/part_file.hpp"
#include "core/part/regen/body_styles.hpp"
#include "core/part/regen/regen_state.hpp"
#include "kernel/api/bounding_box.hpp"
#include "kernel/api/mesh_buffers.hpp"
#include "kernel/interface/kernel_interface.hpp"

namespace lv::part {

// Feature-result caches kept by the caller between component loads.
inline constexpr std::size_t kRecentRegenCaches = 8;

struct LoadedComponentPart {
  PartDocument document;  // validated
  SharedRegenOutcome outcome;
  bool from_cache = false;
};

struct ComponentLoadCounters {
  std::atomic<std::uint64_t> from_cache{0};
  std::atomic<std::uint64_t> regenerated{0};
};

// The most recently used feature-result caches, oldest first.
class RecentRegenCaches {
 public:
  // Moves `cache` to the end (adding it when new) and keeps the last eight.
  void remember(const SharedRegenCache& cache);
  std::vector<SharedRegenCache> list() const;

 private:
  mutable std::mutex mutex_;
  std::vector<SharedRegenCache> caches_;
};

// The part of a component: validated, then restored from `cache` or, when
// that is refused (one line on standard error), regenerated with the
// reusable caches. Feature, parameter and body problems stay in the outcome.
std::expected<LoadedComponentPart, std::string> load_component_with_cache(
    const interface::Kernel& kernel, PartDocument document, const RegenEnv& env,
    std::span<const SharedRegenCache> reusable, RecentRegenCaches& recent,
    const std::optional<GeometryCacheEntry>& cache, ComponentLoadCounters& counters);

struct ComponentBody {
  std::optional<double> volume;
  std::string id;
  std::string name;
  api::BodyHandle handle;
  std::shared_ptr<const std::vector<std::uint8_t>> mesh_bytes;  // KDM1
  api::MeshBuffers mesh;  // decoded; empty when the bytes do not decode
  api::BoundingBox bbox = api::BoundingBox::empty();
  bool exact = true;
  std::optional<ResolvedBodyStyle> style;
};

struct RegenSummary {
  std::vector<ComponentBody> bodies;
  std::vector<std::string> problems;  // features, then parameters, then bodies
};

RegenSummary summarize_regen_errors(const RegenOutcome& outcome);

struct LoadedComponentBodies {
  std::vector<ComponentBody> bodies;
  std::vector<std::string> warnings;
  double load_ms = 0.0;
};

// The loaded component, or "'{label}' has no bodies" with the problems in
// parentheses when there are any.
std::expected<LoadedComponentBodies, std::string> component_bodies_message(std::string_view label, double load_ms,
                                                                           std::vector<ComponentBody> bodies,
                                                                           std::vector<std::string> problems);

}  // namespace lv::part
