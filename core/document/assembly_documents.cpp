/*
 * Opens, solves, undoes, redoes and refreshes assembly documents, and checks in the background the
 * components that were opened from a geometry cache. The usual path copies the document under a
 * shared `state_mutex`, regenerates with that mutex free, and stores the result under an exclusive
 * lock with a higher revision. Undo, redo and refresh also hold `edit_lock` from copy to store and
 * take `state_mutex` inside it, an order that must stay the same everywhere. A check that finds
 * different geometry updates the cache, marks the old model stale and refreshes the assemblies
 * that use it.
 */
#include "core/document/assembly_documents.hpp"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "core/assembly/mate_resolution.hpp"
#include "core/assembly/solver/mate_equations.hpp"
#include "core/assembly/validation.hpp"
#include "core/document/open_assembly.hpp"
#include "core/document/summaries.hpp"
#include "core/operations/operation_context.hpp"
#include "core/part/regen/outcome_match.hpp"
#include "core/part/regen/regen_driver.hpp"
#include "kernel/core/ascii.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/json/error.hpp"

namespace lv::document {
namespace {

using assembly::AssemblyDocument;
using assembly::SharedAssemblyRegenState;

// The checker thread's name, cut to what the platform keeps (15 bytes).
constexpr const char* kCheckerThreadName = "lvcad-component";

// Trial values for mate_options_core. Only the existence of equations for a pair matters there, so
// these numbers never reach the caller.
constexpr double kOptionDistance = 10.0;
constexpr double kOptionAngle = 45.0;

// Freezes a state as shared and const, so that documents, undo snapshots and running queries can
// hold the same one without copying it.
std::shared_ptr<const assembly::AssemblyRegenState> share(assembly::AssemblyRegenState state) {
  return std::make_shared<const assembly::AssemblyRegenState>(std::move(state));
}

// Document, revision and report are read under one lock, so they belong to the same version.
// Without a regeneration the report carries just the revision.
AssemblyView view_of(const OpenAssembly& open) {
  const std::shared_lock lock(open.state_mutex);
  AssemblyView view{assembly::clone_assembly_document(open.state.document), {}};
  if (open.state.regen) {
    view.report = assembly::assembly_state_value(open.model_id, open.state.revision, *open.state.regen);
  } else {
    view.report.revision = open.state.revision;
  }
  return view;
}

// Whether the state uses an outdated model, at any depth.
bool uses_outdated_model(const assembly::AssemblyRegenState& state) {
  return std::ranges::any_of(state.components, [](const assembly::ComponentResult& c) {
    return c.model && c.model->outdated();
  });
}

std::string component_path_text(const assembly::SharedComponentModel& model) {
  return model && model->source_path ? model->source_path->string() : std::string();
}

// A null `models` leaves the member out, while an empty list writes []. A check that matched the
// cache passes null; one that differed passes its list even when no assembly was refreshed.
json::JsonValue check_result(const std::string& component, bool same, const std::vector<std::string>* models) {
  json::JsonObject o;
  o.insert("component", component);
  o.insert("sameAsCache", same);
  if (models) {
    json::JsonArray ids;
    for (const std::string& id : *models) ids.emplace_back(id);
    o.insert("models", std::move(ids));
  }
  return o;
}

// One queued check, from its operation's start to its finish; the model
// ids that changed, for the listener.
std::vector<std::string> check_component(LumovessaState& state, assembly::BackgroundCheckJob& job) {
  auto begun = operations::begin_operation(state.operations, "background_regen");
  auto* guard = std::get_if<operations::OperationGuard>(&begun);
  // Without an operation the check cannot run, so the cache entry is dropped instead of staying
  // there unchecked. The empty list means nobody is notified.
  if (guard == nullptr) {
    state.component_cache.forget(job.model);
    return {};
  }
  const std::string path = component_path_text(job.model);
  const std::string label = job.model ? job.model->label : std::string();
  // The previous context must be put back by leave_operation at the end. The branches below
  // therefore set `outcome` and fall through to it instead of returning early.
  std::optional<cancel::CancelToken> previous = operations::enter_operation_context(guard->operation());
  operations::report_stage(fmt::format("checking component {} in the background (opened from its geometry cache)",
                                       label));
  const auto started = std::chrono::steady_clock::now();
  // A placeholder: each branch below replaces it before the operation finishes.
  operations::OperationOutcome outcome = operations::OperationOutcome::failed("");
  std::vector<std::string> models;
  if (!state.kernel->offers_modeler()) {
    state.component_cache.forget(job.model);
    outcome = operations::OperationOutcome::failed("the kernel does not support parametric modeling");
  } else {
    std::optional<part::RegenOutcome> fresh;
    std::exception_ptr caught;
    try {
      part::RegenEnv env;
      env.import_cache = state.import_cache;
      // This points into the job, which must stay alive until the regeneration returns.
      env.import.embedded = &job.embedded;
      env.import.folder = job.folder;
      fresh = part::regen_part_threaded(state.kernel->modeler(), job.document, {}, env);
    } catch (...) {
      // The exception is kept and sorted out after the handler, where cancellation and crash are
      // told apart together with the cancel flag.
      caught = std::current_exception();
    }
    const bool cancelled_now = operations::operation_cancel_requested();
    const operations::CaughtUnwinding how =
        caught ? operations::classify_unwinding(caught) : operations::CaughtUnwinding{};
    // A cancel request wins even when the regeneration returned an outcome; that outcome is then
    // discarded and the entry forgotten.
    if (cancelled_now || (caught && how.cancelled)) {
      state.component_cache.forget(job.model);
      outcome = operations::OperationOutcome::cancelled(
          fmt::format("background check of component {} cancelled; it regenerates when loaded again", path));
    } else if (caught) {
      state.component_cache.forget(job.model);
      outcome = operations::OperationOutcome::failed(
          fmt::format("kernel crashed during regeneration of {}: {}", path, how.crash_text));
    } else {
      // Nothing was thrown on this path, so `fresh` holds a value from here on.
      if (fresh->cache) state.regen_caches.remember(fresh->cache);
      // A job without a cached outcome has nothing to match and is handled as a difference.
      if (job.cached && part::regen_outcome_matches(*job.cached, *fresh)) {
        outcome = operations::OperationOutcome::no_change(std::nullopt, check_result(path, true, nullptr));
      } else {
        std::cerr << fmt::format(
                         "[lumovessa] component {}: regeneration differs from the geometry cache; showing the "
                         "regenerated model\n",
                         path);
        std::string id = state.component_cache.next_model_id();
        const double load_ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        // The order of steps counts. The cache gets the new model, or loses the entry if the
        // rebuild fails, before the old model is marked stale; the mark is set before
        // regen_assembly_run, which looks for outdated models and loads components again. Run
        // earlier, it would skip the assemblies or pick up the old geometry.
        if (job.model) {
          auto rebuilt = assembly::rebuilt_component_model(*job.model, std::move(id), *fresh, load_ms);
          if (rebuilt) {
            state.component_cache.replace(job.model, std::move(*rebuilt));
          } else {
            state.component_cache.forget(job.model);
          }
          job.model->stale.store(true);
        }
        models = regen_assembly_run(state);
        outcome = operations::OperationOutcome::committed(std::nullopt, check_result(path, false, &models));
      }
    }
  }
  // The caller's context is restored first, then the operation is closed with its outcome.
  operations::leave_operation(std::move(previous));
  guard->finish(std::move(outcome));
  return models;
}

// Flattens the primitive variant into one record for replies. Fields a shape lacks keep their
// defaults: a plane sets no radius and a point sets no direction. The last branch takes whatever
// is left, at present the circle, so a new primitive type needs its own branch before it.
ReferenceGeometry reference_geometry(const assembly::MateGeometry& world) {
  ReferenceGeometry g;
  g.surface = world.label;
  std::visit(
      [&](const auto& p) {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, measure::MatePlane>) {
          g.kind = "plane";
          g.origin = p.origin;
          g.direction = p.normal;
        } else if constexpr (std::is_same_v<P, measure::MateAxis>) {
          g.kind = "axis";
          g.origin = p.origin;
          g.direction = p.direction;
          g.radius = p.radius;
        } else if constexpr (std::is_same_v<P, measure::MatePoint>) {
          g.kind = "point";
          g.origin = p.position;
          g.radius = p.radius;
        } else {
          g.kind = "circle";
          g.origin = p.centre;
          g.direction = p.normal;
          g.radius = p.radius;
        }
      },
      world.primitive);
  return g;
}

// The same reference in two forms, both in assembly coordinates: one for the reply, one for the
// solver's equations.
struct ResolvedOption {
  ReferenceGeometry geometry;
  measure::MatePrimitive world;
};

std::expected<ResolvedOption, CommandError> resolve_option_ref(const interface::Kernel& kernel,
                                                               const assembly::AssemblyRegenState& regen,
                                                               const assembly::MateRef& ref) {
  const assembly::ComponentResult* c = assembly::find_component_result(regen.components, ref.component);
  // An unknown component and one that has no model are reported apart, since only the first is a
  // wrong id.
  if (c == nullptr) return std::unexpected(bad_request(fmt::format("no component '{}'", ref.component)));
  if (!c->model) return std::unexpected(bad_request(fmt::format("component '{}' is not loaded", ref.component)));
  // The assembly's parameter values and errors go into the scope, so the reference is resolved
  // with the same parameters as the last regeneration.
  part::ParameterScope scope;
  scope.values.insert(regen.parameter_values.begin(), regen.parameter_values.end());
  scope.errors = regen.parameter_errors;
  auto resolved = assembly::resolve_mate_ref(kernel, *c->model, ref, scope);
  if (!resolved) return std::unexpected(bad_request(fmt::format("{}: {}", ref.component, resolved.error())));
  // The reference is resolved in the component's own coordinates and then moved by its placement.
  // For a component shifted by 100 along x, a point at (5, 0, 0) becomes (105, 0, 0). Without this
  // step two components could not be compared.
  assembly::MateGeometry world{assembly::solver::transform_primitive(c->placement, resolved->primitive),
                               resolved->label};
  return ResolvedOption{reference_geometry(world), world.primitive};
}

}  // namespace

assembly::ComponentLoadingContext assembly_loading_context(LumovessaState& state) {
  assembly::ComponentLoadingContext c = component_loading_context(state);
  // The hook holds the state weakly, so a loading context does not prolong its life. While the
  // hook runs, the locked pointer keeps the state in place.
  c.start_checks = [weak = state.weak_from_this(), raw = &state] {
    if (auto strong = weak.lock()) {
      start_component_checks(*strong);
    } else {
      start_component_checks(*raw);
    }
  };
  return c;
}

// Cancellation and crashes keep their own error kinds, so callers can tell them from a faulty
// request; the other failures become bad requests with the message unchanged.
CommandError regen_command_error(const assembly::RegenError& error) {
  switch (error.kind) {
    case assembly::RegenFailure::Cancelled: return command_error(ErrorKind::Cancelled, error.message);
    case assembly::RegenFailure::Crashed: return command_error(ErrorKind::Panic, error.message);
    default: return bad_request(error.message);
  }
}

// Takes no document lock. Callers pass a copy, or a document not yet registered, and keep
// `state_mutex` free while this runs, since a regeneration can take long.
std::expected<SharedAssemblyRegenState, CommandError> regenerate_assembly(
    LumovessaState& state, const AssemblyDocument& document, const std::optional<std::filesystem::path>& base,
    const std::optional<assembly::DragSpec>& drag) {
  auto regen = assembly::run_assembly_regeneration(*state.kernel, assembly_loading_context(state), document, base,
                                                   drag);
  if (!regen) return std::unexpected(regen_command_error(regen.error()));
  return share(std::move(*regen));
}

// An assembly without a file has no base folder. A path such as parts/top gives parts, whereas a
// bare file name gives an empty path, which is still a value.
std::optional<std::filesystem::path> assembly_base_folder(const std::optional<std::filesystem::path>& path) {
  if (!path) return std::nullopt;
  return path->parent_path();
}

std::expected<std::string, CommandError> open_assembly_document(LumovessaState& state, AssemblyDocument document,
                                                                std::optional<std::filesystem::path> source_path,
                                                                bool dirty) {
  // Validation and the first regeneration come before registration, so a document that fails
  // either never appears in the registry.
  if (auto valid = assembly::validate_assembly_document(document); !valid) {
    return std::unexpected(bad_request(std::move(valid.error())));
  }
  auto regen = regenerate_assembly(state, document, assembly_base_folder(source_path));
  if (!regen) return std::unexpected(std::move(regen.error()));
  AssemblyState initial;
  initial.document = std::move(document);
  initial.regen = *regen;
  initial.source_path = std::move(source_path);
  initial.revision = 1;
  // A document is clean while its saved revision equals its revision. One opened dirty has no
  // saved revision at all.
  if (!dirty) initial.saved_revision = 1;
  std::string id = state.registry.next_model_id();
  auto open = std::make_shared<OpenAssembly>(id, std::move(initial));
  // Registration must come before the test for outdated models: regen_assembly_run walks the
  // registry, so a check that finished earlier could not have refreshed this assembly.
  state.registry.add(open);
  // A check may have finished while the first regeneration ran on models
  // it took from the cache: pick up the checked geometry.
  bool outdated = false;
  {
    // The lock ends with this block because regen_assembly_run takes the same mutex exclusively
    // and would otherwise wait for this thread forever.
    const std::shared_lock lock(open->state_mutex);
    outdated = open->state.regen && uses_outdated_model(*open->state.regen);
  }
  if (outdated) regen_assembly_run(state);
  return id;
}

std::expected<part::ModelSummary, CommandError> open_assembly_file(LumovessaState& state,
                                                                   const std::filesystem::path& path,
                                                                   const part::SharedBytes& bytes) {
  auto document = assembly::read_assembly_document(*bytes);
  if (!document) {
    // Unreadable bytes give a parse error that names the file; a document that parses but fails
    // validation gives a bad request further on.
    return std::unexpected(command_error(ErrorKind::Parse,
                                         assembly::invalid_assembly_message(path.string(), document.error())));
  }
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  // If the path cannot be made absolute, the one given is used, and opening goes on.
  if (ec) absolute = path;
  auto id = open_assembly_document(state, std::move(*document), absolute, false);
  if (!id) return std::unexpected(std::move(id.error()));
  // The summary is read from the registered document, so it includes a refresh that may have
  // followed the first regeneration.
  auto open = assembly_document_by_id(state.registry, *id);
  if (!open) return std::unexpected(std::move(open.error()));
  const std::shared_lock lock((*open)->state_mutex);
  return assembly_summary((*open)->model_id, (*open)->state);
}

std::expected<AssemblyView, CommandError> get_assembly_core(const DocumentRegistry& registry,
                                                            std::string_view model_id) {
  auto open = assembly_document_by_id(registry, model_id);
  if (!open) return std::unexpected(std::move(open.error()));
  return view_of(**open);
}

std::expected<NewAssembly, CommandError> read_assembly_value(LumovessaState& state,
                                                             const std::optional<std::string>& name,
                                                             const json::JsonValue* document) {
  AssemblyDocument doc;
  doc.name = std::string(kFreshAssemblyName);
  // A missing document and a JSON null both mean a fresh, empty assembly.
  if (document != nullptr && !document->is_null()) {
    auto read = assembly::assembly_document_from_value(*document);
    if (!read) return std::unexpected(bad_request(fmt::format("invalid assembly document: {}", read.error().message)));
    doc = std::move(*read);
  }
  // A blank name is ignored and the document keeps its own. Any other name is taken as given, with
  // its outer spaces.
  if (name && name->find_first_not_of(core::kAsciiSpace) != std::string::npos) doc.name = *name;
  auto id = open_assembly_document(state, std::move(doc), std::nullopt, false);
  if (!id) return std::unexpected(std::move(id.error()));
  auto view = get_assembly_core(state.registry, *id);
  if (!view) return std::unexpected(std::move(view.error()));
  return NewAssembly{std::move(*id), std::move(*view)};
}

// A trial solve: it works on a copy and returns placements, while the open document, its revision
// and its history stay as they were.
std::expected<SolveAssemblyResult, CommandError> solve_assembly_core(LumovessaState& state, std::string_view model_id,
                                                                     const std::optional<assembly::DragSpec>& drag) {
  auto open = assembly_document_by_id(state.registry, model_id);
  if (!open) return std::unexpected(std::move(open.error()));
  AssemblyDocument copy;
  SharedAssemblyRegenState previous;
  std::optional<std::filesystem::path> base;
  {
    const std::shared_lock lock((*open)->state_mutex);
    // Copy, previous state and folder are taken under one lock, so the comparison below starts
    // from a single version of the assembly.
    copy = assembly::clone_assembly_document((*open)->state.document);
    previous = (*open)->state.regen;
    base = assembly_base_folder((*open)->state.source_path);
  }
  if (drag) {
    // Infinite or NaN coordinates are refused before they can reach the solver.
    if (!core::all_finite(drag->grab) || !core::all_finite(drag->target)) {
      return std::unexpected(bad_request("drag points must be finite numbers"));
    }
    // The dragged component is looked up in the last regeneration; without one, each drag is
    // answered as an unknown component.
    const assembly::ComponentResult* c =
        previous ? assembly::find_component_result(previous->components, drag->component) : nullptr;
    if (c == nullptr) return std::unexpected(bad_request(fmt::format("no component '{}'", drag->component)));
    if (c->fixed) {
      return std::unexpected(
          bad_request(fmt::format("component '{}' is fixed and cannot be dragged", drag->component)));
    }
  }
  auto regen = regenerate_assembly(state, copy, base, drag);
  if (!regen) return std::unexpected(std::move(regen.error()));
  const assembly::AssemblyRegenState& now = **regen;
  SolveAssemblyResult out;
  out.solve = now.solve;
  // The two states are compared position by position, so the shorter list sets the limit. Without
  // a previous state nothing is listed, neither as a transform nor as moved.
  const std::size_t n = previous ? std::min(previous->components.size(), now.components.size()) : 0;
  const double s = now.scale;
  for (std::size_t i = 0; i < n; ++i) {
    const assembly::ComponentResult& c = now.components[i];
    if (!c.model) continue;
    out.transforms.push_back({c.id, c.transform, assembly::placement_matrix(c.placement)});
    const assembly::solver::RigidTransform& before = previous->components[i].placement;
    double d_rot = 0.0;
    // The largest change among the nine rotation entries has no unit, so it is multiplied by the
    // assembly's scale to compare with a distance. At scale 200 an entry that changes by 0.001
    // counts as a move of 0.2. The tolerance is a share of the scale too, which makes the test
    // independent of size.
    for (std::size_t k = 0; k < 9; ++k) d_rot = std::max(d_rot, std::abs(c.placement.m[k] - before.m[k]));
    const double d_move = core::magnitude(c.placement.translation() - before.translation());
    if (std::max(d_rot * s, d_move) > kTrialMoveTolerance * s) out.moved.push_back(c.id);
  }
  return out;
}

std::expected<MateOptions, CommandError> mate_options_core(LumovessaState& state, std::string_view model_id,
                                                           const assembly::MateRef& a, const assembly::MateRef& b) {
  auto open = assembly_document_by_id(state.registry, model_id);
  if (!open) return std::unexpected(std::move(open.error()));
  SharedAssemblyRegenState regen;
  {
    const std::shared_lock lock((*open)->state_mutex);
    regen = (*open)->state.regen;
  }
  // With no regeneration there are no components to look in, so the first reference is reported as
  // missing.
  if (!regen) return std::unexpected(bad_request(fmt::format("no component '{}'", a.component)));
  auto ra = resolve_option_ref(*state.kernel, *regen, a);
  if (!ra) return std::unexpected(std::move(ra.error()));
  auto rb = resolve_option_ref(*state.kernel, *regen, b);
  if (!rb) return std::unexpected(std::move(rb.error()));
  MateOptions out{std::move(ra->geometry), std::move(rb->geometry), {}};
  // Two references on one component still get their geometry back, but with no mate types, as a
  // mate joins different components.
  if (a.component == b.component) return out;
  const auto rotational = [](const ReferenceGeometry& g) { return g.kind == "axis" || g.kind == "circle"; };
  const bool pair_rotational = rotational(out.a) && rotational(out.b);
  using assembly::MateKind;
  for (const MateKind kind : {MateKind::Coincident, MateKind::Concentric, MateKind::Tangent, MateKind::Distance,
                              MateKind::Parallel, MateKind::Perpendicular, MateKind::Angle}) {
    // For two axes or circles the coincident choice is left out, and concentric is tried instead.
    if (kind == MateKind::Coincident && pair_rotational) continue;
    const double value = kind == MateKind::Distance ? kOptionDistance : kind == MateKind::Angle ? kOptionAngle : 0.0;
    // Only whether residuals exist is used: a kind that has no equations for this pair of shapes
    // is not offered, and the numbers are discarded.
    if (assembly::solver::pair_residuals(kind, ra->world, rb->world, false, value, regen->scale)) {
      out.types.push_back(kind);
    }
  }
  // Gear is not put through the trial above; two rotational references are enough to offer it.
  if (pair_rotational) out.types.push_back(MateKind::Gear);
  return out;
}

std::expected<AssemblyView, CommandError> undo_redo_assembly(LumovessaState& state, std::string_view model_id,
                                                             bool undo) {
  auto found = assembly_document_by_id(state.registry, model_id);
  if (!found) return std::unexpected(std::move(found.error()));
  OpenAssembly& open = **found;
  // Held to the end, so no undo, redo or refresh of this assembly can step in while `state_mutex`
  // is released for the regeneration.
  const std::lock_guard edit(open.edit_lock);
  const auto empty_error = [&] { return bad_request(undo ? "nothing to undo" : "nothing to redo"); };
  std::optional<AssemblyDocument> stale_copy;
  std::optional<std::filesystem::path> base;
  {
    const std::shared_lock lock(open.state_mutex);
    const std::vector<AssemblyUndoSnapshot>& from = undo ? open.state.undo_history : open.state.redo_history;
    if (from.empty()) return std::unexpected(empty_error());
    // A snapshot may still hold a model replaced since it was taken. Its document is then copied
    // and regenerated, so that undo does not bring old geometry back.
    if (from.back().regen && uses_outdated_model(*from.back().regen)) {
      stale_copy = assembly::clone_assembly_document(from.back().document);
      base = assembly_base_folder(open.state.source_path);
    }
  }
  SharedAssemblyRegenState fresh;
  if (stale_copy) {
    auto regen = regenerate_assembly(state, *stale_copy, base);
    // Nothing has been popped yet, so a failed regeneration leaves both histories and the document
    // untouched.
    if (!regen) return std::unexpected(std::move(regen.error()));
    fresh = std::move(*regen);
  }
  const std::unique_lock lock(open.state_mutex);
  AssemblyState& s = open.state;
  std::vector<AssemblyUndoSnapshot>& from = undo ? s.undo_history : s.redo_history;
  std::vector<AssemblyUndoSnapshot>& to = undo ? s.redo_history : s.undo_history;
  // The state lock was free in between, so the history is tested again before its last entry is
  // taken.
  if (from.empty()) return std::unexpected(empty_error());
  AssemblyUndoSnapshot restored = std::move(from.back());
  from.pop_back();
  if (fresh) restored.regen = std::move(fresh);
  // The current version moves to the other history before it is overwritten. With document C, undo
  // [A, B] and redo [], one undo gives document B, undo [A] and redo [C].
  to.push_back({std::move(s.document), std::move(s.regen)});
  // The revision rises for undo as well: from 7 it goes to 8, not back to 6, so a number never
  // stands for two versions.
  s.revision += 1;
  s.document = std::move(restored.document);
  s.regen = std::move(restored.regen);
  // The view is built here because view_of would lock `state_mutex` again, which this thread
  // already holds.
  AssemblyView view{assembly::clone_assembly_document(s.document), {}};
  if (s.regen) view.report = assembly::assembly_state_value(open.model_id, s.revision, *s.regen);
  return view;
}

// Rebuilds the open assemblies that use an outdated model and returns the ids of those refreshed.
// It takes the locks of each assembly in turn, so it must be called with none of them held.
std::vector<std::string> regen_assembly_run(LumovessaState& state) {
  // The list is collected first, so the walk over the registry ends before the slow work begins.
  // The shared pointers keep an assembly alive even if it is closed meanwhile.
  std::vector<std::shared_ptr<OpenAssembly>> assemblies;
  state.registry.for_each([&](const OpenDocument& entry) {
    if (const auto* a = std::get_if<std::shared_ptr<OpenAssembly>>(&entry); a && *a) assemblies.push_back(*a);
  });
  std::vector<std::string> refreshed;
  for (const std::shared_ptr<OpenAssembly>& open : assemblies) {
    const std::lock_guard edit(open->edit_lock);
    AssemblyDocument working;
    SharedAssemblyRegenState current;
    std::optional<std::filesystem::path> base;
    {
      const std::shared_lock lock(open->state_mutex);
      working = assembly::clone_assembly_document(open->state.document);
      current = open->state.regen;
      base = assembly_base_folder(open->state.source_path);
    }
    if (!current || !uses_outdated_model(*current)) continue;
    auto regen = regenerate_assembly(state, working, base);
    // A failure concerns this assembly alone: it keeps its last state, is left out of the returned
    // ids, and the loop goes on.
    if (!regen) {
      std::cerr << fmt::format("[lumovessa] {}: could not reload a changed component: {}\n", open->model_id,
                               regen.error().message);
      continue;
    }
    // The solved placements go into a second copy, so that comparing it with `working` tells
    // whether the refresh altered the document itself.
    AssemblyDocument next = working;
    assembly::write_back_transforms(next, **regen);
    {
      const std::unique_lock lock(open->state_mutex);
      // The comparison has to come before `next` is moved into the state.
      const bool same = next == working;
      const std::uint64_t before = open->state.revision;
      const bool was_clean = open->state.saved_revision && *open->state.saved_revision == before;
      open->state.revision = before + 1;
      open->state.regen = *regen;
      open->state.document = std::move(next);
      // A clean assembly stays clean only if its document did not change. Revision 4 saved at 4
      // becomes 5 saved at 5; if placements changed, the saved revision stays 4 and the document
      // counts as unsaved.
      if (was_clean && same) open->state.saved_revision = open->state.revision;
    }
    refreshed.push_back(open->model_id);
  }
  return refreshed;
}

// Searches from the newest place to the oldest: the current state, the undo and redo histories
// from their latest entries back, then the component cache. A mesh from an earlier version can
// thus still be served. Null means that the assembly, model or body was not found.
part::SharedBytes assembly_body_mesh(const LumovessaState& state, std::string_view model_id,
                                     std::string_view model_key, std::string_view body_id) {
  const auto in_model = [&](const assembly::ComponentModel& model) -> part::SharedBytes {
    for (const assembly::ModelBody& body : model.bodies) {
      if (body.id == body_id) return body.mesh_bytes;
    }
    return nullptr;
  };
  const auto in_state = [&](const SharedAssemblyRegenState& regen) -> part::SharedBytes {
    if (!regen) return nullptr;
    for (const assembly::ComponentResult& c : regen->components) {
      // Components with the same key share a model, so the first match answers for all of them.
      if (c.model && c.model->key == model_key) return in_model(*c.model);
    }
    return nullptr;
  };
  auto open = assembly_document_by_id(state.registry, model_id);
  if (!open) return nullptr;
  {
    const std::shared_lock lock((*open)->state_mutex);
    const AssemblyState& s = (*open)->state;
    if (auto mesh = in_state(s.regen)) return mesh;
    for (const auto* history : {&s.undo_history, &s.redo_history}) {
      for (auto it = history->rbegin(); it != history->rend(); ++it) {
        if (auto mesh = in_state(it->regen)) return mesh;
      }
    }
  }
  // The cache is asked last, after the document's lock is released.
  if (auto cached = state.component_cache.peek(std::string(model_key))) return in_model(*cached);
  return nullptr;
}

void start_component_checks(LumovessaState& state) {
  std::shared_ptr<LumovessaState> strong = state.weak_from_this().lock();
  // A checker thread needs shared ownership to keep the state alive, so without an owner none is
  // started. The queued jobs are taken out, their cache entries forgotten and their models marked
  // stale, so that unchecked geometry is not taken for current.
  if (!strong) {
    for (assembly::BackgroundCheckJob& job : state.component_checks.take()) {
      state.component_cache.forget(job.model);
      if (job.model) job.model->stale.store(true);
    }
    return;
  }
  // A refused claim starts no second thread; queued jobs are left to the checker that holds the
  // claim.
  if (!state.component_checks.claim_checker()) return;
  try {
    // The captured pointer keeps the state alive for as long as the detached thread runs, since
    // nobody joins it.
    std::thread checker([strong] {
      pthread_setname_np(pthread_self(), kCheckerThreadName);
      background_component_check(strong);
    });
    checker.detach();
  } catch (...) {
    // Starting a thread can throw. The claim must then be given back, or no later call could start
    // a checker.
    state.component_checks.release_checker();
  }
}

void background_component_check(const std::shared_ptr<LumovessaState>& state) {
  // Jobs run one after another on this thread until next_or_stop hands out no more.
  while (std::optional<assembly::BackgroundCheckJob> job = state->component_checks.next_or_stop()) {
    const std::vector<std::string> models = check_component(*state, *job);
    if (models.empty()) continue;
    // The notifier is read anew for each job and may be empty. It is called after the refresh has
    // returned and released its locks, so a listener can query the assembly at once.
    if (const ModelChangedNotifier notify = state->notifier()) {
      for (const std::string& id : models) notify(id);
    }
  }
}

}  // namespace lv::document
