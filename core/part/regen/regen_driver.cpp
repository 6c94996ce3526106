/*
 * Rebuilds a part by walking its feature list in order, carrying one RegenState from feature to
 * feature. An active feature either takes its state from an earlier run's cache or is rebuilt
 * through the hooks, and the state after it is stored under a fingerprint. The first failure
 * undoes that feature's bodies and skips the rest. The remaining bodies are then finished, the
 * references resolved and the results moved into the outcome, in that order, because the last step
 * empties the state the others read.
 */
#include "core/part/regen/regen_driver.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <memory>

#include <fmt/format.h>

#include "core/operations/operation_context.hpp"
#include "core/part/regen/element_naming.hpp"
#include "core/part/regen/fingerprint.hpp"
#include "core/part/regen/finish_body.hpp"
#include "core/part/regen/outcome_styles.hpp"
#include "core/part/regen/plane_resolution.hpp"
#include "core/part/regen/regen_cache.hpp"
#include "core/part/regen/sketch_regen.hpp"
#include "core/part/values/document_rules.hpp"
#include "core/part/values/parameters.hpp"
#include "kernel/api/crash_guard.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/cancel/release_on_cancel.hpp"
#include "kernel/core/number_format.hpp"

namespace lv::part {

namespace {

using Clock = std::chrono::steady_clock;

// Bounds the walk through patterns of patterns, so patterns that name each other still come to an
// end.
constexpr int kMaxPatternDepth = 3;

double elapsed_ms(Clock::time_point start) {
  const auto d = Clock::now() - start;
  return d.count() < 0 ? 0.0 : std::chrono::duration<double, std::milli>(d).count();
}

// Three answers are possible: null for a kind with no operation, a pointer to an empty optional
// when the operation was left unset, and a pointer to a set one.
const std::optional<SolidOperation>* solid_operation(const FeatureKind& kind) {
  return std::visit(
      [](const auto& k) -> const std::optional<SolidOperation>* {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, Extrude> || std::is_same_v<K, Revolve> || std::is_same_v<K, BoxFeature> ||
                      std::is_same_v<K, Cylinder> || std::is_same_v<K, Sphere> || std::is_same_v<K, Loft> ||
                      std::is_same_v<K, Sweep> || std::is_same_v<K, Boundary>) {
          return &k.operation;
        } else {
          return nullptr;
        }
      },
      kind);
}

const std::vector<std::string>* pattern_sources(const FeatureKind& kind) {
  if (const auto* p = std::get_if<LinearPattern>(&kind)) return &p->features;
  if (const auto* p = std::get_if<CircularPattern>(&kind)) return &p->features;
  if (const auto* p = std::get_if<Mirror>(&kind)) return &p->features;
  return nullptr;
}

// The warnings of the disconnected-piece check for the bodies a feature
// changed; `kept` is the body list before it.
std::vector<std::string> piece_warnings(const interface::Modeler& modeler, const std::vector<RegenBody>& bodies,
                                        const std::vector<RegenBody>& kept) {
  std::vector<std::string> warnings;
  for (const RegenBody& body : bodies) {
    const auto before = std::find_if(kept.begin(), kept.end(), [&](const RegenBody& k) { return k.id == body.id; });
    // Bodies the feature made are passed over, as are those whose handle is still the same object;
    // only bodies that existed before and changed are checked.
    if (before == kept.end() || before->handle.same_body(body.handle)) continue;
    const auto now = body_pieces(modeler, body.handle);
    if (!now || now->size() < 2) continue;
    const std::size_t k = now->size();
    // Warns only when the count grew: 2 pieces before and 2 after is silent, 1 before and 3 after
    // reports 3 pieces with 2 detached. If the earlier body cannot be counted, the warning is
    // still given.
    if (const auto was = body_pieces(modeler, before->handle); was && std::max<std::size_t>(was->size(), 1) >= k) {
      continue;
    }
    const auto description = describe_body_pieces(*now);
    if (!description) continue;
    warnings.push_back(fmt::format(
        "warning: body {} now has {} disconnected pieces ({} detached from the main piece; {}); anchor them "
        "(overlap the pieces, add a connecting feature) or this is probably unintended",
        body.id, k, k - 1, description->second));
  }
  return warnings;
}

// Every face of the bodies the feature changed or made gets its name: the
// faces it made are named for it, and the pieces of a split face are
// numbered (element_naming.hpp). A kernel failure here is the feature's.
std::optional<std::string> settle_changed_bodies(RegenState& state, const Feature& feature,
                                                 const std::vector<RegenBody>& kept) {
  for (RegenBody& body : state.bodies) {
    const auto before = std::find_if(kept.begin(), kept.end(), [&](const RegenBody& k) { return k.id == body.id; });
    if (before != kept.end() && before->handle.same_body(body.handle)) continue;
    auto settled = settle_body_names(state.modeler, body.handle, feature.id, state.blended_edges);
    // Bodies settled before the failing one already hold new handles; regen_part_with puts the old
    // list back.
    if (!settled) return std::move(settled.error());
    body.handle = std::move(*settled);
  }
  return std::nullopt;
}

FeatureReport report(const Feature& feature, FeatureStatus status, std::optional<std::string> message, double ms) {
  return FeatureReport{feature.id, status, std::move(message), ms};
}

}  // namespace

// Rethrows to sort the exception by type: thrown text is used as it is, null or empty text becomes
// "unknown panic", and everything else goes to crash_text.
std::string unwinding_text(const std::exception_ptr& caught) {
  try {
    std::rethrow_exception(caught);
  } catch (const char* text) {
    return text != nullptr && *text != '\0' ? std::string(text) : std::string("unknown panic");
  } catch (const std::string& text) {
    return text.empty() ? std::string("unknown panic") : text;
  } catch (...) {
    return api::crash_text(caught);
  }
}

// Decides whether the piece check applies. An unset operation counts as adding only if there were
// bodies before, and a pattern adds if at least one of its sources does. A source id that names no
// feature is ignored.
bool operation_adds_to_bodies(const Feature& feature, std::span<const Feature> features, bool earlier_bodies,
                              int depth) {
  if (const auto* operation = solid_operation(feature.kind)) {
    if (!*operation) return earlier_bodies;
    return **operation == SolidOperation::Add;
  }
  if (const auto* import = std::get_if<ImportFeature>(&feature.kind)) {
    return import->operation == SolidOperation::Add;
  }
  if (const auto* sources = pattern_sources(feature.kind)) {
    if (depth >= kMaxPatternDepth) return false;
    for (const std::string& id : *sources) {
      const auto source = std::find_if(features.begin(), features.end(), [&](const Feature& f) { return f.id == id; });
      if (source == features.end()) continue;
      if (operation_adds_to_bodies(*source, features, earlier_bodies, depth + 1)) return true;
    }
  }
  return false;
}

RegenOutcome regen_part_threaded(const interface::Modeler& modeler, const PartDocument& document,
                                 std::span<const SharedRegenCache> caches, const RegenEnv& env) {
  return regen_part_with(modeler, document, caches, env,
                         RegenHooks{regen_feature, [](RegenState& state, const Plane& plane) {
                                      return regen_plane_feature(state, plane);
                                    }});
}

RegenOutcome regen_part_with(const interface::Modeler& modeler, const PartDocument& document,
                             std::span<const SharedRegenCache> caches, const RegenEnv& env, const RegenHooks& hooks) {
  const auto started = Clock::now();
  ParameterEvaluation parameters = evaluate_parameters(document.parameters);
  // A cancelled run's state (its bodies, tools and feature results) is freed
  // in the background: taking apart a part of thousands of faces would hold
  // up the answer to the cancel. Nothing the state frees refers to what it
  // was made from (its references to the modeler, document and environment
  // are only read while it works).
  auto owned_state = std::make_unique<RegenState>(modeler, document, env, parameters);
  RegenState& state = *owned_state;
  auto cache = std::make_shared<RegenCache>();
  // Declared after the state and the cache, so it is destroyed before them, while both pointers
  // still exist.
  const cancel::ReleaseOnCancel release(owned_state, cache);
  const std::size_t n = document.features.size();
  const std::size_t r = rollback_index(document.rollback, document.features);

  std::vector<FeatureReport> reports;
  reports.reserve(n);
  std::uint64_t previous = 0;
  bool failed = false;
  for (std::size_t i = 0; i < n; ++i) {
    const Feature& feature = document.features[i];
    cancel::check_cancelled();
    state.feature_index = i;
    if (i >= r) {
      reports.push_back(report(feature, FeatureStatus::Skipped, "rolled back", 0));
      continue;
    }
    operations::report_stage(fmt::format("regenerating feature {}/{} ({})", i + 1, r, feature.id));
    if (failed) {
      reports.push_back(report(feature, FeatureStatus::Skipped, std::nullopt, 0));
      continue;
    }
    // The key takes in the previous key, so an edit to the third feature changes the keys from
    // there on and leaves the first two usable. It is advanced before the suppressed test, so a
    // suppressed feature still enters the keys of those after it.
    previous = feature_fingerprint(previous, feature, state.parameters);
    if (feature.suppressed) {
      reports.push_back(report(feature, FeatureStatus::Suppressed, std::nullopt, 0));
      continue;
    }
    if (const RegenCacheEntry* hit = find_cache_entry(caches, previous)) {
      // A stored failure is replayed too, with its message, and stops the run just as a fresh one
      // would. The entry is copied into this run's cache so that the next run can find it without
      // the older caches.
      restore_cache_entry(state, *hit);
      reports.push_back(report(feature, hit->failed ? FeatureStatus::Error : FeatureStatus::Ok, hit->message, 0));
      store_cache_entry(*cache, previous, *hit);
      failed = hit->failed;
      continue;
    }

    const auto t0 = Clock::now();
    // Bodies can be replaced in place, so their list is copied whole. For holes, threads and pick
    // records the length is enough, because a failure cuts them back to it; this relies on a
    // rebuild only appending to them.
    std::vector<RegenBody> kept_bodies = state.bodies;
    const std::uint64_t kept_counter = state.body_counter;
    const std::size_t kept_holes = state.cached_holes.snapshot().size();
    const std::size_t kept_threads = state.cached_threads.snapshot().size();
    const std::size_t kept_records = state.pick_records.snapshot().size();
    FeatureOutcome outcome = FeatureFailed{};
    // These per-feature lists start empty, so edges or warnings of an earlier feature cannot be
    // taken for this one's.
    state.blended_edges.clear();
    state.pick_warnings.replace({});
    profiled(fmt::format("feature {}", feature.id), [&] {
      // Caught inside the profiled call, so a throwing rebuild becomes this feature's failure. A
      // cancellation that throws is caught here as well; the check after the timing still ends the
      // run.
      try {
        outcome = hooks.rebuild(state, feature);
        if (std::holds_alternative<FeatureDone>(outcome)) {
          if (auto failure = settle_changed_bodies(state, feature, kept_bodies)) outcome = FeatureFailed{*failure};
        }
      } catch (...) {
        outcome = FeatureFailed{fmt::format("internal crash: {}", unwinding_text(std::current_exception()))};
      }
      return 0;
    });
    const double ms = elapsed_ms(t0);
    // A cancelled run returns no outcome: the feature's failure, its piece
    // warnings and its cache entry would only be thrown away.
    cancel::check_cancelled();

    std::optional<std::string> message;
    if (auto* failure = std::get_if<FeatureFailed>(&outcome)) {
      state.bodies = std::move(kept_bodies);
      state.body_counter = kept_counter;
      auto holes = state.cached_holes.take();
      // With 4 holes before and 6 now, the last 2 go. The min keeps resize from padding an already
      // shorter list with default records.
      holes.resize(std::min(holes.size(), kept_holes));
      state.cached_holes.replace(std::move(holes));
      auto threads = state.cached_threads.take();
      threads.resize(std::min(threads.size(), kept_threads));
      state.cached_threads.replace(std::move(threads));
      auto records = state.pick_records.take();
      records.resize(std::min(records.size(), kept_records));
      state.pick_records.replace(std::move(records));
      state.pick_warnings.replace({});
      message = std::move(failure->text);
      reports.push_back(report(feature, FeatureStatus::Error, message, ms));
      failed = true;
    } else {
      message = std::get<FeatureDone>(outcome).note;
      // A pick that no longer found what it picked says so in the feature's
      // message and among the part's warnings.
      for (std::string& warning : state.pick_warnings.take()) {
        // Joins onto what is there: a note "a" with warnings "b" and "c" gives "a; b; c". The text
        // must be used here, before the next line moves it away.
        message = message && !message->empty() ? fmt::format("{}; {}", *message, warning) : warning;
        state.pick_warning_log.push_back({feature.id, std::move(warning)});
      }
      if (operation_adds_to_bodies(feature, document.features, !kept_bodies.empty())) {
        const auto warnings = piece_warnings(modeler, state.bodies, kept_bodies);
        if (!warnings.empty()) {
          const std::string joined = fmt::format("{}", fmt::join(warnings, "; "));
          message = message && !message->empty() ? fmt::format("{}; {}", *message, joined) : joined;
        }
      }
      reports.push_back(report(feature, FeatureStatus::Ok, message, ms));
    }
    // Failures are stored too, after the rollback, so the entry pairs the bodies from before the
    // feature with its error text.
    store_cache_entry(*cache, previous, capture_cache_entry(state, failed, message));
  }
  cancel::check_cancelled();

  // Finishing: each body on a worker inside the caller's operation; the
  // results come back in body-list order.
  const ModelerFinishKernel finish_kernel(modeler);
  const FinishContext finish_context{finish_kernel, cached_mesh_tables(caches)};
  // Runs after a failed feature as well, so the bodies built before it still reach the outcome.
  std::vector<FinishedBody> finished = operations::run_operation_step(state.bodies.size(), [&](std::size_t i) {
    const RegenBody& body = state.bodies[i];
    return finish_body(finish_context, BodyToFinish{body.id, body.name, body.handle});
  });
  // A cancellation that finishing turned into body warnings still ends the
  // run without an outcome.
  cancel::check_cancelled();

  // One past the last feature, so references are resolved from the end of the list.
  state.feature_index = n;
  std::vector<ReferenceReport> references;
  references.reserve(document.references.size());
  for (const Reference& reference : document.references) {
    ReferenceReport rr{reference.id, std::nullopt, std::nullopt};
    if (hooks.reference_plane) {
      auto frame = hooks.reference_plane(state, reference.plane);
      if (frame) {
        rr.frame = frame_report(*frame);
      } else {
        rr.error = std::move(frame.error());
      }
    } else {
      rr.error = "reference planes cannot be resolved by this build";
    }
    references.push_back(std::move(rr));
  }

  // From here the state's lists are emptied by moves, so later steps must work from the finished
  // bodies, the document and the parameters instead.
  RegenOutcome outcome;
  outcome.features = std::move(reports);
  outcome.sketches = std::move(state.sketch_reports);
  outcome.planes = std::move(state.plane_reports);
  outcome.holes = state.cached_holes.take();
  outcome.threads = state.cached_threads.take();
  outcome.pick_records = state.pick_records.take();
  outcome.pick_warnings = std::move(state.pick_warning_log);
  outcome.references = std::move(references);

  // Copies the records before they are moved into the outcome, so the next run can find these
  // bodies' meshes.
  fill_mesh_table(*cache, finished);
  auto styles = style_finished_bodies(modeler, document, finished, parameters);
  cancel::check_cancelled();
  outcome.body_styles = std::move(styles.styles);
  outcome.appearance_warnings = std::move(styles.warnings);
  outcome.bodies = std::move(finished);
  outcome.parameters = std::move(parameters);
  outcome.cache = std::move(cache);
  outcome.regen_ms = elapsed_ms(started);
  return outcome;
}

}  // namespace lv::part
