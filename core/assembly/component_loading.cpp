/*
 * Turns a component's source into a built model that callers share. load_component_source resolves
 * the source to a key, asks the cache for that key, and on a miss regenerates a part, imports a
 * STEP file or hands a sub-assembly to a callback. The result is then interned, so two loads of
 * one key that overlap still end with the same model. A part file answered from cached geometry
 * also leaves a job in the queue, which a single checker at a time can claim and drain. The cache
 * and the queue each guard their state with their own mutex, and no lock is held during a load.
 */
#include "core/assembly/component_loading.hpp"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "core/assembly/sources.hpp"
#include "core/operations/operation_context.hpp"
#include "core/part/part_file.hpp"
#include "core/part/regen/finish_body.hpp"
#include "core/part/regen/regen_values.hpp"
#include "kernel/api/kdm.hpp"
#include "kernel/api/mesh_check.hpp"
#include "kernel/core/utf8.hpp"

namespace lv::assembly {

namespace {

using Fail = std::unexpected<std::string>;
using Clock = std::chrono::steady_clock;

// Fractional milliseconds, so 1500 microseconds give 1.5; a negative difference counts as 0.
double ms_since(Clock::time_point start) {
  const auto elapsed = Clock::now() - start;
  return elapsed.count() < 0 ? 0.0 : std::chrono::duration<double, std::milli>(elapsed).count();
}

// What a kind-specific load gives before the model is built.
struct Loaded {
  std::string name;
  std::vector<ModelBody> bodies;
  std::vector<std::string> messages;
  // Stays empty for a part embedded in the assembly, which has no file.
  std::optional<std::filesystem::path> source_path;
  ModelKind kind = ModelKind::Part;
  double load_ms = 0.0;
  // Set only for a part file whose result came from cached geometry. Its model is null here, since
  // the shared model exists only after load_component_source has built it.
  std::optional<BackgroundCheckJob> job;
};

// Regenerates the part and turns the outcome into bodies and messages. The timer starts after the
// file has been read and parsed by the caller, so load_ms leaves that time out.
std::expected<Loaded, std::string> load_part(const ComponentLoadingContext& context, part::PartDocument document,
                                             part::EmbeddedFiles embedded,
                                             std::optional<part::GeometryCacheEntry> cache,
                                             const std::optional<std::filesystem::path>& file) {
  const std::vector<part::SharedRegenCache> reusable = shared_regen_caches(context);
  const auto start = Clock::now();
  part::RegenEnv env;
  // Without an import cache in the context this load gets a new one of its own.
  env.import_cache = context.import_cache ? context.import_cache : std::make_shared<part::ImportCache>();
  // The environment points at the local parameter, so `embedded` may be moved away only after the
  // regeneration has returned.
  env.import.embedded = &embedded;
  if (file) env.import.folder = file->parent_path();
  // Moves the document out, so this may run once only; afterwards the document is read from the
  // result.
  const auto regenerate = [&] {
    return part::load_component_with_cache(*context.kernel, std::move(document), env, reusable,
                                           *context.recent_caches, cache, *context.counters);
  };
  auto loaded = file ? part::profiled(fmt::format("assembly: regenerate {}", file->string()), regenerate)
                     : regenerate();
  if (!loaded) return Fail(std::move(loaded.error()));
  part::RegenSummary summary = part::summarize_regen_errors(*loaded->outcome);
  auto bodies = part::component_bodies_message(loaded->document.name, ms_since(start), std::move(summary.bodies),
                                               std::move(summary.problems));
  if (!bodies) return Fail(std::move(bodies.error()));
  Loaded out;
  // Copied, not moved, because the whole document may still go into the job below.
  out.name = loaded->document.name;
  out.bodies = model_bodies(std::move(bodies->bodies));
  out.messages = std::move(bodies->warnings);
  out.source_path = file;
  out.kind = ModelKind::Part;
  out.load_ms = bodies->load_ms;
  // A part regenerated afresh has no cached result to check, and an embedded part has no folder to
  // give the job.
  if (loaded->from_cache && file) {
    out.job = BackgroundCheckJob{std::move(loaded->document), std::move(embedded), file->parent_path(),
                                 std::move(loaded->outcome), nullptr};
  }
  return out;
}

// Reads and parses a part file, then decides whether the geometry stored in it may be used.
std::expected<Loaded, std::string> load_part_file_target(const ComponentLoadingContext& context,
                                                         const std::filesystem::path& path) {
  auto bytes = part::read_file_limited(path);
  if (!bytes) return Fail(fmt::format("cannot read {}: {}", path.string(), bytes.error()));
  const std::string_view text(reinterpret_cast<const char*>((*bytes)->data()), (*bytes)->size());
  auto file = part::load_part_file(text);
  if (!file) return Fail(fmt::format("{} is not a valid Lumovessa part: {}", path.string(), file.error()));
  // Both callbacks must be set and both must return true. If `alive` is missing, for example, the
  // stored geometry is dropped even when the cache is enabled, and load_part gets none.
  const bool use_cache = context.geometry_cache_enabled && context.geometry_cache_enabled() && context.alive &&
                         context.alive();
  if (!use_cache) file->geometry_cache.reset();
  return load_part(context, std::move(file->document), std::move(file->embedded), std::move(file->geometry_cache),
                   path);
}

// Imports a STEP file and keeps the bodies whose mesh is valid. Each failure comes back as text,
// except a cancellation, which passes through as an exception.
std::expected<Loaded, std::string> load_step_target(const ComponentLoadingContext& context,
                                                    const std::filesystem::path& path) {
  auto bytes = part::read_file_limited(path);
  if (!bytes) return Fail(fmt::format("cannot read {}: {}", path.string(), bytes.error()));
  const auto start = Clock::now();
  const std::string_view text(reinterpret_cast<const char*>((*bytes)->data()), (*bytes)->size());
  // Starts as an error only so that the variable can be declared outside the try block; the import
  // overwrites it.
  std::expected<adapter::ImportedModel, api::KernelError> imported = std::unexpected(api::KernelError{});
  try {
    imported = context.kernel->import_model(text, kStepComponentTolerance);
  } catch (...) {
    const operations::CaughtUnwinding how = operations::classify_unwinding(std::current_exception());
    // A cancelled operation has to unwind to whoever started it; turned into text here, it would
    // look like a failed import.
    if (how.cancelled) throw;
    return Fail(fmt::format("kernel crashed while importing: {}", how.crash_text));
  }
  if (!imported) return Fail(part::kernel_error_text(imported.error()));

  Loaded out;
  out.name = step_component_name(path);
  out.source_path = path;
  out.kind = ModelKind::Step;
  std::vector<api::ImportNotice> notices = imported->report.notices;
  for (std::size_t number = 0; number < imported->bodies.size(); ++number) {
    adapter::ModelDisplayBody& body = imported->bodies[number];
    // The number stays taken by a skipped body, so that the others keep
    // the ids the opened file gives them.
    if (auto valid = api::validate_mesh(body.mesh); !valid) {
      notices.push_back({.code = "mesh_invalid",
                         .message = fmt::format("body {} skipped: invalid mesh ({})", number, valid.error()),
                         .subject = body.name,
                         .warning = true});
      continue;
    }
    ModelBody b;
    // Left unset when the import reports no volume, which keeps "unknown" apart from a volume of
    // 0.
    if (body.has_volume) b.volume = body.volume;
    // With bodies 0, 1 and 2 and an invalid mesh in 1, the ids are b0 and b2.
    b.id = fmt::format("b{}", number);
    b.name = body.name;
    // The encoding and the box both read the mesh, so they must come before it is moved into the
    // model body.
    b.mesh_bytes = std::make_shared<const std::vector<std::uint8_t>>(api::encode_kdm_mesh(body.mesh));
    b.bbox = api::finite_mesh_box(body.mesh);
    b.mesh = std::move(body.mesh);
    b.exact = false;
    out.bodies.push_back(std::move(b));
  }
  // Runs after the loop so that the notices about skipped bodies are among the messages.
  out.messages = api::import_warning_texts(notices);
  out.load_ms = ms_since(start);
  // Also reached when every body was skipped. The warnings then go into the error, joined by "; "
  // in brackets, to tell why nothing is left.
  if (out.bodies.empty()) {
    const std::string detail =
        out.messages.empty() ? std::string() : fmt::format(" ({})", fmt::join(out.messages, "; "));
    return Fail(fmt::format("'{}' has no bodies{}", out.name, detail));
  }
  return out;
}

}  // namespace

// A hit moves the key to the back of order_, which runs from least to most recently used. An
// outdated model is dropped and reported as a miss, so the caller loads it again.
SharedComponentModel ComponentCache::lookup(const std::string& key) {
  const std::lock_guard lock(mutex_);
  const auto it = models_.find(key);
  if (it == models_.end()) return nullptr;
  SharedComponentModel model = it->second;
  // Needed on both paths: a current model gets its key back at the end, an outdated one must leave
  // no key behind.
  std::erase(order_, key);
  if (model->outdated()) {
    models_.erase(it);
    return nullptr;
  }
  order_.push_back(key);
  return model;
}

// With the counter at 4 the next id is "d5". An id is taken before the load, so a failed load
// leaves a gap in the numbers.
std::string ComponentCache::next_model_id() {
  const std::lock_guard lock(mutex_);
  ++counter_;
  return fmt::format("d{}", counter_);
}

// The first model stored under a key wins; a later caller gets that one back and its own is not
// stored. Callers must go on with the returned model, not with the one they passed in.
SharedComponentModel ComponentCache::intern(SharedComponentModel model) {
  const std::lock_guard lock(mutex_);
  const auto it = models_.find(model->key);
  if (it != models_.end()) return it->second;
  order_.push_back(model->key);
  models_.emplace(model->key, model);
  // models_ and order_ hold the same keys, so both lose the oldest one together. The new key is at
  // the back and goes last. An evicted model lives on for as long as someone holds it.
  while (order_.size() > kComponentCacheCapacity) {
    models_.erase(order_.front());
    order_.pop_front();
  }
  return model;
}

// Unlike lookup, this neither changes the order of use nor tests whether the model is outdated.
SharedComponentModel ComponentCache::peek(const std::string& key) const {
  const std::lock_guard lock(mutex_);
  const auto it = models_.find(key);
  return it == models_.end() ? nullptr : it->second;
}

// Swaps only while the cache still holds exactly `old`, compared by pointer; false means it was
// evicted or replaced meanwhile. The order is left alone, so `fresh` must carry the same key.
bool ComponentCache::replace(const SharedComponentModel& old, SharedComponentModel fresh) {
  const std::lock_guard lock(mutex_);
  const auto it = models_.find(old->key);
  if (it == models_.end() || it->second != old) return false;
  it->second = std::move(fresh);
  return true;
}

void ComponentCache::forget(const SharedComponentModel& model) {
  if (!model) return;
  const std::lock_guard lock(mutex_);
  const auto it = models_.find(model->key);
  // A newer model under the same key stays, since only the very object passed in may be removed.
  if (it == models_.end() || it->second != model) return;
  models_.erase(it);
  std::erase(order_, model->key);
}

std::size_t ComponentCache::size() const {
  const std::lock_guard lock(mutex_);
  return models_.size();
}

void BackgroundCheckQueue::push(BackgroundCheckJob job) {
  const std::lock_guard lock(mutex_);
  jobs_.push_back(std::move(job));
}

// Empties the queue in one step and leaves the running mark as it is.
std::vector<BackgroundCheckJob> BackgroundCheckQueue::take() {
  const std::lock_guard lock(mutex_);
  std::vector<BackgroundCheckJob> out(std::make_move_iterator(jobs_.begin()), std::make_move_iterator(jobs_.end()));
  jobs_.clear();
  return out;
}

// Test and mark happen under one lock, so two threads cannot both become the checker. With an
// empty queue nobody is marked.
bool BackgroundCheckQueue::claim_checker() {
  const std::lock_guard lock(mutex_);
  if (jobs_.empty() || checker_running_) return false;
  checker_running_ = true;
  return true;
}

// Finding the queue empty and clearing the mark are one locked step. Were they apart, a job pushed
// in between would meet a checker still marked as running but about to stop, and would lie there
// until another claim.
std::optional<BackgroundCheckJob> BackgroundCheckQueue::next_or_stop() {
  const std::lock_guard lock(mutex_);
  if (jobs_.empty()) {
    checker_running_ = false;
    return std::nullopt;
  }
  BackgroundCheckJob job = std::move(jobs_.front());
  jobs_.pop_front();
  return job;
}

// Clears the mark without looking at the jobs; those still queued can be claimed again.
void BackgroundCheckQueue::release_checker() {
  const std::lock_guard lock(mutex_);
  checker_running_ = false;
}

bool BackgroundCheckQueue::checker_running() const {
  const std::lock_guard lock(mutex_);
  return checker_running_;
}

std::size_t BackgroundCheckQueue::size() const {
  const std::lock_guard lock(mutex_);
  return jobs_.size();
}

// Caches of open parts come first, then the recent ones. Either source may be absent, and the list
// may be empty.
std::vector<part::SharedRegenCache> shared_regen_caches(const ComponentLoadingContext& context) {
  std::vector<part::SharedRegenCache> out;
  if (context.open_part_caches) out = context.open_part_caches();
  if (context.recent_caches) {
    for (part::SharedRegenCache& c : context.recent_caches->list()) out.push_back(std::move(c));
  }
  return out;
}

// Takes bodies, messages and time from the fresh outcome and the rest of its identity from `old`,
// apart from the new id. Keeping the key is what lets ComponentCache::replace put the result in
// the old model's place.
std::expected<SharedComponentModel, std::string> rebuilt_component_model(const ComponentModel& old, std::string id,
                                                                        const part::RegenOutcome& fresh,
                                                                        double load_ms) {
  part::RegenSummary summary = part::summarize_regen_errors(fresh);
  auto bodies =
      part::component_bodies_message(old.name, load_ms, std::move(summary.bodies), std::move(summary.problems));
  if (!bodies) return Fail(std::move(bodies.error()));
  auto model = std::make_shared<ComponentModel>();
  model->id = std::move(id);
  model->key = old.key;
  model->label = old.label;
  model->name = old.name;
  model->bodies = model_bodies(std::move(bodies->bodies));
  model->messages = std::move(bodies->warnings);
  model->source_path = old.source_path;
  model->load_ms = bodies->load_ms;
  model->kind = old.kind;
  return model;
}

// "parts/gear.v2.step" gives "gear.v2", as only the last extension goes. A path ending in a
// separator, or a stem that is not valid UTF-8, gives "STEP".
std::string step_component_name(const std::filesystem::path& path) {
  if (!path.has_filename()) return "STEP";
  const std::string stem = path.stem().string();
  if (stem.empty() || !core::valid_utf8(stem)) return "STEP";
  return stem;
}

std::expected<SharedComponentModel, std::string> load_component_source(
    const ComponentLoadingContext& context, const std::optional<std::filesystem::path>& base,
    const ComponentSource& source) {
  // These four are dereferenced without a further test below; the other members of the context may
  // be absent.
  if (!context.kernel || !context.cache || !context.recent_caches || !context.counters) {
    return Fail(std::string("the component loader has no kernel or cache"));
  }
  std::vector<std::filesystem::path> ancestors;
  auto resolved = resolve_component_source(source, base, ancestors);
  if (!resolved) return Fail(std::move(resolved.error().message));
  if (SharedComponentModel hit = context.cache->lookup(resolved->key)) return hit;
  std::string id = context.cache->next_model_id();

  std::expected<Loaded, std::string> loaded = Fail(std::string());
  if (const auto* file = std::get_if<PartFileTarget>(&resolved->target)) {
    loaded = load_part_file_target(context, file->path);
  } else if (const auto* step = std::get_if<StepFileTarget>(&resolved->target)) {
    loaded = load_step_target(context, step->path);
  } else if (auto* embedded = std::get_if<EmbeddedPartTarget>(&resolved->target)) {
    // No embedded files, stored geometry or path are passed, so this load yields neither a source
    // path nor a check job.
    loaded = load_part(context, std::move(embedded->document), {}, std::nullopt, std::nullopt);
  } else {
    auto& sub = std::get<SubAssemblyTarget>(resolved->target);
    if (!context.sub_assemblies) {
      return Fail(fmt::format("{}: sub-assemblies are loaded by the assembly regeneration", sub.path.string()));
    }
    const auto started = std::chrono::steady_clock::now();
    auto flat = context.sub_assemblies(context, sub.path, std::move(sub.document));
    if (!flat) return Fail(std::move(flat.error()));
    auto model = std::make_shared<ComponentModel>();
    model->id = std::move(id);
    model->key = resolved->key;
    model->label = resolved->label;
    model->name = std::move(flat->name);
    model->bodies = std::move(flat->bodies);
    model->messages = std::move(flat->messages);
    model->components = std::move(flat->components);
    model->source_path = sub.path;
    model->load_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    model->kind = ModelKind::Assembly;
    // Returns here because a sub-assembly has no check job to queue.
    return context.cache->intern(std::move(model));
  }
  if (!loaded) return Fail(std::move(loaded.error()));

  auto model = std::make_shared<ComponentModel>();
  model->id = std::move(id);
  model->key = resolved->key;
  model->label = resolved->label;
  model->name = std::move(loaded->name);
  model->bodies = std::move(loaded->bodies);
  model->messages = std::move(loaded->messages);
  model->source_path = std::move(loaded->source_path);
  model->load_ms = loaded->load_ms;
  model->kind = loaded->kind;
  SharedComponentModel built = model;
  SharedComponentModel kept = context.cache->intern(built);
  // If another load stored its model first, `kept` differs from `built` and the job is dropped, as
  // its model is not the one in use. The model is set before the push, because a checker may take
  // the job at once.
  if (loaded->job && kept == built && context.checks) {
    loaded->job->model = kept;
    context.checks->push(std::move(*loaded->job));
  }
  return kept;
}

}  // namespace lv::assembly
