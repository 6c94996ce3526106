/*
 * Turns a batch of JSON operation records into a new revision of an open part, a preview of it, or
 * an error. The base document is copied under the read lock and the operations run on a second
 * copy. STEP embedding, the document check, pick naming and regeneration follow in that order,
 * with the state lock taken again for short writes. PartBatch remembers which operation touched
 * which element, so a problem found after regeneration can still be traced to an operation. The
 * commit compares the revision read at the start with the current one, since the work in between
 * runs without the state lock.
 */
#include "core/document/part_transaction.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <utility>

#include "core/document/part_edit.hpp"
#include "core/document/step_probe.hpp"
#include "core/operations/operation_context.hpp"
#include "core/part/feature_selectors.hpp"
#include "core/part/import_source.hpp"
#include "core/part/ops/apply_part_op.hpp"
#include "core/part/ops/part_op.hpp"
#include "core/part/values/appearance.hpp"
#include "core/part/values/document_rules.hpp"
#include "core/part/values/text_util.hpp"

namespace lv::document {
namespace {

// These hints can say that nothing was applied because the errors that carry them return before
// the commit, while the document changes exist just in the working copy.
constexpr std::string_view kPartFixOpHint = "nothing was applied; fix this op and resend the whole transaction";
constexpr std::string_view kFixFeatureHint = "nothing was applied; fix the feature and resend the whole transaction";
constexpr std::string_view kFixParameterHint = "nothing was applied; fix the parameter expression";
constexpr std::string_view kFeatureFailedHint =
    "nothing was applied; change the feature's values or references, or use strict: false to keep the error";
constexpr std::string_view kAppearanceWarningHint =
    "nothing was applied; use a body id from the report, a known material (list_materials) and a face selector "
    "that picks faces of that body";

// Gives the last operation that touched the id, because run_operations overwrites the entry when a
// later one touches it again. Empty means that no operation of the batch reported this id; callers
// then leave the index unset or pick a fallback.
std::optional<std::uint64_t> touched_index(const TouchedIds& touched, std::string_view id) {
  if (const auto it = touched.find(id); it != touched.end()) return it->second;
  return std::nullopt;
}

// A custom material is checked by its values, a material id just for being blank after trimming,
// so an unknown id passes here. std::get throws if the value holds neither a custom material nor a
// string.
std::optional<std::string> check_material(const part::MaterialSpec& spec) {
  if (const auto* custom = std::get_if<part::Material>(&spec.value)) return part::check_custom_material(*custom);
  if (part::trim_unicode(std::get<std::string>(spec.value)).empty()) return std::string("empty material id");
  return std::nullopt;
}

// Reports the first problem, looking at a body's material, then its appearance, then its faces.
// The body ids are not compared with real bodies, as the document has not been regenerated at this
// point.
std::optional<std::string> check_body_styles(const part::BodyStyles& styles) {
  for (const auto& [body, style] : styles) {
    std::optional<std::string> problem;
    if (style.material) problem = check_material(*style.material);
    if (!problem && style.appearance) problem = part::check_appearance(*style.appearance);
    // The test of `problem` in the loop condition matters: without it a later face that passes
    // would overwrite the problem found on an earlier one with an empty result.
    for (std::size_t i = 0; !problem && i < style.faces.size(); ++i) {
      problem = part::check_appearance(style.faces[i].appearance);
    }
    if (problem) return fmt::format("bodyStyles.{}: {}", body, *problem);
  }
  return std::nullopt;
}

// The member combinations of one feature that no regeneration builds.
std::optional<std::string> check_feature(const part::Feature& feature) {
  if (const auto* e = std::get_if<part::Extrude>(&feature.kind)) {
    // An absent `through` counts as false, so a draft angle alone passes; the pair is refused when
    // `through` is present and true.
    if (e->through.value_or(false) && e->draft_angle) return std::string("draftAngle cannot be combined with \"through\"");
  } else if (const auto* l = std::get_if<part::Loft>(&feature.kind)) {
    if (l->sections.size() < 2) {
      return fmt::format("a loft needs at least 2 section sketches (got {})", l->sections.size());
    }
    // The views point into the section strings, which stay unchanged while the set lives. With
    // sections A, B, A the third insert fails and A is reported.
    std::set<std::string_view> seen;
    for (const std::string& s : l->sections) {
      if (!seen.insert(s).second) return fmt::format("section sketch '{}' is listed twice", s);
    }
  } else if (const auto* s = std::get_if<part::Sweep>(&feature.kind)) {
    // Equal flags mean that both members are present or both are absent, so this one comparison
    // refuses the two wrong cases and lets exactly one through.
    if (s->path.segments.has_value() == s->path.helix.has_value()) {
      return std::string("path needs exactly one of segments or helix");
    }
  } else if (const auto* b = std::get_if<part::Boundary>(&feature.kind)) {
    if (b->sections.size() < 2) {
      return fmt::format("a boundary needs at least 2 section sketches (got {})", b->sections.size());
    }
    std::set<std::string_view> seen;
    // One set serves both lists, so a sketch used as a section and again as a guide is refused as
    // well. With sections A, B and guide B, the guide is the duplicate.
    for (const auto* list : {&b->sections, &b->guides}) {
      for (const std::string& name : *list) {
        if (!seen.insert(name).second) return fmt::format("sketch '{}' is listed twice", name);
      }
    }
  }
  return std::nullopt;
}

// The working state of one transaction.
struct PartBatch {
  // Element id to the index of the operation that last touched it. Operations on f1, f2 and f1
  // leave f1 at 2 and f2 at 1.
  TouchedIds touched;
  // The last parameter and material operations serve as the ones to blame when a problem cannot be
  // tied to an element id: a changed parameter can break a feature that no operation touched.
  std::optional<std::uint64_t> last_parameter_op;
  std::optional<std::uint64_t> last_material_op;
  std::uint64_t applied = 0;
  std::vector<OpError> op_errors;
  // Must be set before strict_problem runs, since last_op() falls back to index 0 while it is 0.
  std::uint64_t size = 0;

  // The batch size minus one, 0 for an empty batch.
  std::uint64_t last_op() const { return size == 0 ? 0 : size - 1; }
};

// Runs the operations on the working copy. Under strict the first failure
// ends the call.
std::optional<CommandError> run_operations(part::PartDocument& working, std::vector<json::JsonValue>& ops,
                                           bool strict, PartBatch& batch) {
  for (std::size_t i = 0; i < ops.size(); ++i) {
    // Read before the record is moved into the decoder below, so that an operation that fails to
    // decode can still name its element in the error.
    const std::optional<std::string> id = op_element_id(ops[i]);
    std::string message;
    auto op = part::decode_part_op(std::move(ops[i]));
    if (!op) {
      message = fmt::format("invalid op: {}", op.error().message);
    } else {
      // Noted before the operation is applied. Under strict a failing operation ends the batch, so
      // the index strict_problem later reads belongs to one that applied.
      if (std::holds_alternative<part::SetParameter>(*op) || std::holds_alternative<part::DeleteParameter>(*op)) {
        batch.last_parameter_op = i;
      }
      if (std::holds_alternative<part::SetMaterial>(*op) || std::holds_alternative<part::SetAppearance>(*op)) {
        batch.last_material_op = i;
      }
      auto applied = part::apply_part_op(working, std::move(*op));
      // The result may hold no id; such an operation counts as applied but leaves no entry in
      // `touched`.
      if (applied) {
        batch.applied += 1;
        if (*applied) batch.touched[std::move(**applied)] = i;
        continue;
      }
      message = std::move(applied.error());
    }
    // Without strict the failure is listed and the loop goes on. If operation 1 of 4 fails,
    // `applied` ends at 3 and op_errors holds one entry with index 1; the function still returns
    // no error.
    if (strict) {
      CommandError error = bad_request(fmt::format("op {}: {}", i, message), std::string(kPartFixOpHint));
      error.feature_id = id;
      error.op_index = i;
      return error;
    }
    batch.op_errors.push_back({.op_index = i, .feature_id = id, .message = std::move(message)});
  }
  return std::nullopt;
}

// A file that the caller has yet to store in the open part, under the id computed from its
// content.
struct EmbeddedStep {
  std::string id;
  part::EmbeddedFile file;
};

// Stores the STEP files of unlinked import features with a path in the part
// and fills the probe flags of new linked ones.
std::expected<std::vector<EmbeddedStep>, CommandError> embed_import_sources(
    const LumovessaState& state, part::PartDocument& working, const part::PartDocument& base,
    const std::optional<std::filesystem::path>& folder, part::EmbeddedFiles& embedded, const TouchedIds& touched) {
  std::vector<EmbeddedStep> stored;
  // The context points at the caller's map instead of copying it, so files added by the loop below
  // are visible through it.
  part::ImportContext context{.folder = folder, .embedded = &embedded};
  // Flags are only raised here, and one that is already set is left alone. A probe that finds
  // nothing leaves both as they were.
  const auto probe_into = [&](part::ImportFeature& f, std::span<const std::uint8_t> bytes) {
    const StepProbe probe = step_file_hides_bodies(state, bytes);
    if (!f.skip_hidden && probe.hides_bodies) f.skip_hidden = true;
    if (!f.placed && probe.placed) f.placed = true;
  };
  for (part::Feature& feature : working.features) {
    auto* import = std::get_if<part::ImportFeature>(&feature.kind);
    // An import that already has an embedded id is skipped even if it also has a path.
    if (import == nullptr || !import->source.path || import->source.embedded) continue;
    if (import->source.link.value_or(false)) {
      // New is judged by id against the base. Probing an older linked import could raise a flag on
      // it, and a batch that changed nothing would then differ from the base and be regenerated
      // and committed.
      const bool is_new = std::none_of(base.features.begin(), base.features.end(),
                                       [&](const part::Feature& f) { return f.id == feature.id; });
      if ((import->skip_hidden && import->placed) || !is_new) continue;
      auto resolved = part::resolve_source_path(context, *import->source.path);
      // A linked file that cannot be resolved or read is no error at this step: the feature keeps
      // its path and its flags stay unfilled.
      if (!resolved) continue;
      auto bytes = part::read_file_limited(*resolved);
      if (!bytes) continue;
      probe_into(*import, **bytes);
      continue;
    }
    // An unlinked import must be readable now, because its path is dropped once the file is
    // embedded. A failure ends the whole call, with or without strict.
    auto resolved = part::resolve_source_path(context, *import->source.path);
    if (!resolved) return std::unexpected(import_source_error(feature.id, touched, resolved.error()));
    auto bytes = part::read_file_limited(*resolved);
    if (!bytes) {
      return std::unexpected(unreadable_import_error(feature.id, touched, resolved->string(), bytes.error()));
    }
    // The id and the probe both need the bytes, so they come before the bytes are moved into the
    // file entry.
    std::string id = part::step_content_id(**bytes);
    if (!import->skip_hidden || !import->placed) probe_into(*import, **bytes);
    // A given name wins; otherwise it comes from the resolved path, which has to happen before the
    // source is replaced and its path cleared.
    std::string name = import->source.name ? *import->source.name : part::step_source_file_name(resolved->string());
    import->source = part::ImportSource{.embedded = id, .path = std::nullopt, .name = name, .link = std::nullopt};
    part::EmbeddedFile file{.name = std::move(name), .bytes = std::move(*bytes)};
    // The file goes to two places: this map serves the regeneration of this call, and the returned
    // list is what the caller puts into the open part.
    embedded[id] = file;
    stored.push_back({std::move(id), std::move(file)});
  }
  return stored;
}

// The first new problem of the regeneration under strict, compared with the
// part's state before the batch.
std::optional<CommandError> strict_problem(const part::RegenOutcome& before, const part::RegenOutcome& after,
                                           const part::PartDocument& working, const PartBatch& batch) {
  // Parameters are looked at first, then features, then appearance warnings, and the first new
  // problem is returned. An error counts as old only if the same parameter had the same message
  // before, so a changed message is reported as new.
  for (const auto& [name, message] : after.parameters.errors) {
    const auto old = before.parameters.errors.find(name);
    if (old != before.parameters.errors.end() && old->second == message) continue;
    CommandError error = bad_request(fmt::format("parameter '{}': {}", name, message), std::string(kFixParameterHint));
    error.op_index = batch.last_parameter_op;
    return error;
  }
  for (const part::FeatureReport& report : after.features) {
    if (report.status != part::FeatureStatus::Error) continue;
    // Old means the same feature failed with the same message. A feature that already failed but
    // now fails for another reason ends the batch.
    const bool known = std::any_of(before.features.begin(), before.features.end(), [&](const part::FeatureReport& r) {
      return r.status == part::FeatureStatus::Error && r.id == report.id && r.message == report.message;
    });
    if (known) continue;
    // The name only fills the message; a feature without one shows as empty parentheses.
    std::string name;
    for (const part::Feature& f : working.features) {
      if (f.id == report.id) {
        name = f.name.value_or("");
        break;
      }
    }
    CommandError error = command_error(
        ErrorKind::Geometry,
        fmt::format("feature '{}' ({}) failed: {}", report.id, name, report.message.value_or("error")),
        std::string(kFeatureFailedHint));
    error.feature_id = report.id;
    error.op_index = touched_index(batch.touched, report.id);
    // A feature that no operation touched can fail through a parameter or a feature before it. The
    // last parameter operation is blamed, else the last of the batch: if three operations touch
    // just f1 and f2 fails, the index is 2.
    if (!error.op_index) error.op_index = batch.last_parameter_op ? *batch.last_parameter_op : batch.last_op();
    return error;
  }
  for (const std::string& warning : after.appearance_warnings) {
    // Warnings carry no id here, so they are compared by their whole text, and one that appeared
    // before is passed over wherever it stands in the list.
    if (std::find(before.appearance_warnings.begin(), before.appearance_warnings.end(), warning) !=
        before.appearance_warnings.end()) {
      continue;
    }
    CommandError error = bad_request(warning, std::string(kAppearanceWarningHint));
    error.op_index = batch.last_material_op ? *batch.last_material_op : batch.last_op();
    return error;
  }
  return std::nullopt;
}

// Whether a feature is in the base document as it is now.
bool unchanged_in(const part::PartDocument& base, const part::Feature& feature) {
  // Compares whole features and ignores their place in the list, so a feature that was merely
  // moved still counts as unchanged.
  return std::any_of(base.features.begin(), base.features.end(), [&](const part::Feature& f) { return f == feature; });
}

// `near` and `names` run in parallel, and a pick is unnamed if `names` is absent, too short or
// empty at its index. With three points and two names, the third point makes this true.
bool has_unnamed_pick(const part::Feature& feature) {
  bool found = false;
  const auto check = [&](const auto& s) {
    if (!s.near) return;
    for (std::size_t i = 0; i < s.near->size(); ++i) {
      found = found || !s.names || i >= s.names->size() || !(*s.names)[i];
    }
  };
  part::for_each_selector(
      feature, [&](const part::FaceSelector& s) { check(s); }, [&](const part::EdgeSelector& s) { check(s); });
  // Sketches also refer to picked geometry through their projected entities. An entity without
  // such a reference, or with an empty one, does not count.
  if (const auto* sketch = std::get_if<part::Sketch>(&feature.kind)) {
    for (const part::SketchEntity& entity : sketch->entities) {
      const auto* ref = part::projected_ref(entity);
      found = found || (ref != nullptr && *ref && !(*ref)->name);
    }
  }
  return found;
}

// Before the batch is regenerated: a pick whose point the batch moved loses
// the name it had, and the picks of the features the batch left as they
// were (those of a file written before picks were named, or given as points
// alone) are named for what they picked before the batch, on the geometry
// they were picked on, so that the batch's change (a longer box, a feature
// added before them) does not move them. The base outcome knows what they
// picked unless it came from the file's geometry cache; then the base is
// regenerated for it.
std::expected<void, CommandError> name_kept_picks(const interface::Modeler& modeler, part::PartDocument& working,
                                                  const part::PartDocument& base,
                                                  const part::SharedRegenOutcome& base_outcome,
                                                  std::span<const part::SharedRegenCache> caches,
                                                  const PartRegenInputs& inputs) {
  // Runs before the comparison with the base and also when the function returns early below, so
  // moved picks lose their old names in either case.
  part::drop_moved_pick_names(working, base);
  const auto kept = [&](const part::Feature& f) { return unchanged_in(base, f); };
  const bool wanted = std::any_of(working.features.begin(), working.features.end(),
                                  [&](const part::Feature& f) { return kept(f) && has_unnamed_pick(f); });
  // Stops here when no unchanged feature lacks a name, which avoids a possible second
  // regeneration, the one of the base.
  if (!wanted) return {};
  part::SharedRegenOutcome known = base_outcome;
  // The regenerated base outcome stays local to this call. If that regeneration fails or is
  // cancelled, the transaction ends before the working copy is built.
  if (!known || !known->picks_known) {
    auto again = regen_with_cancel(modeler, base, caches, inputs.env);
    if (!again) return std::unexpected(std::move(again.error()));
    known = std::make_shared<const part::RegenOutcome>(std::move(*again));
  }
  // The `kept` filter limits the naming to unchanged features; new and changed ones get theirs
  // after the working copy is regenerated.
  part::fill_pick_names(working, known->pick_records, kept);
  return {};
}

}  // namespace

// Stops at the first problem. Those of the part's material, its appearance and its body styles
// carry no id; those of references and features do, which lets the caller look up the operation to
// blame.
std::optional<DocumentProblem> check_transaction_document(const part::PartDocument& document) {
  if (document.material) {
    if (auto problem = check_material(*document.material)) return DocumentProblem{std::move(*problem), {}};
  }
  if (document.appearance) {
    if (auto problem = part::check_appearance(*document.appearance)) return DocumentProblem{std::move(*problem), {}};
  }
  if (auto problem = check_body_styles(document.body_styles)) return DocumentProblem{std::move(*problem), {}};
  // The views point into the ids of the document, which is const here and outlives the set.
  std::set<std::string_view> reference_ids;
  for (const part::Reference& r : document.references) {
    if (auto problem = part::validate_reference(r)) return DocumentProblem{std::move(*problem), r.id};
    if (!reference_ids.insert(r.id).second) {
      return DocumentProblem{fmt::format("duplicate reference id '{}'", r.id), r.id};
    }
  }
  for (const part::Feature& f : document.features) {
    if (auto problem = check_feature(f)) return DocumentProblem{fmt::format("feature '{}': {}", f.id, *problem), f.id};
  }
  return std::nullopt;
}

std::expected<PartTransactionResult, CommandError> apply_part_transaction(LumovessaState& state,
                                                                          std::string_view model_id,
                                                                          std::vector<json::JsonValue> ops,
                                                                          bool dry_run, bool strict) {
  // Checked before the part is looked up, since the regenerations below need the modeler.
  if (!state.kernel->offers_modeler()) return std::unexpected(no_modeler_error(*state.kernel));
  const interface::Modeler& modeler = state.kernel->modeler();
  auto found = part_document_by_id(state.registry, model_id);
  if (!found) return std::unexpected(std::move(found.error()));
  OpenPart& open = **found;
  // The gate is a local, so it is held until the function returns on any path, errors included.
  auto gate = wait_for_background_regen(open);
  if (!gate) return std::unexpected(std::move(gate.error()));

  // The base copy, taken under the read lock.
  part::PartDocument base;
  part::SharedRegenOutcome base_outcome;
  std::vector<part::SharedRegenOutcome> preview_outcomes;
  std::uint64_t revision = 0;
  PartRegenInputs inputs;
  {
    // Document, outcome, previews and revision are read under one lock, so they belong to the same
    // state. The revision is compared again at commit.
    const std::shared_lock lock(open.state_mutex);
    base = open.state.document;
    base_outcome = open.state.outcome;
    for (const NumberedOutcome& p : open.state.previews) preview_outcomes.push_back(p.outcome);
    revision = open.state.revision;
    fill_regen_inputs(inputs, open.state, state.import_cache);
  }
  // The base stays untouched for the comparisons below and becomes the undo entry on commit.
  part::PartDocument working = base;

  PartBatch batch;
  batch.size = ops.size();
  if (auto failure = run_operations(working, ops, strict, batch)) return std::unexpected(std::move(*failure));

  auto embedded = embed_import_sources(state, working, base, inputs.env.import.folder, inputs.embedded, batch.touched);
  if (!embedded) return std::unexpected(std::move(embedded.error()));
  if (!embedded->empty()) {
    // Stored at once, whatever the outcome: the same content always gets the
    // same id, so a later batch finds it there.
    const std::unique_lock lock(open.state_mutex);
    // try_emplace leaves an existing entry alone, so a file that is already stored, or imported
    // twice in the batch, is kept once.
    for (EmbeddedStep& step : *embedded) open.state.embedded.try_emplace(step.id, step.file);
  }

  // Judges the document as the whole batch left it, not the states between the operations.
  if (auto problem = check_transaction_document(working)) {
    CommandError error = bad_request(std::move(problem->message), std::string(kFixFeatureHint));
    if (problem->id) {
      // The index is looked up before the id is moved into the error.
      error.op_index = touched_index(batch.touched, *problem->id);
      error.feature_id = std::move(problem->id);
    }
    return std::unexpected(std::move(error));
  }

  PartTransactionResult result;
  result.op_errors = std::move(batch.op_errors);
  result.applied = batch.applied;
  result.dry_run = dry_run;
  // An empty batch ends here, as does one that sets values to what they already were. The report
  // shows the base outcome at the old revision, listed operation errors are still returned, and a
  // dry run adds no preview.
  if (working == base) {
    result.report = refresh_part_state(open.model_id, revision, base_outcome);
    result.document = std::move(working);
    return result;
  }

  operations::report_stage(std::string(kRegeneratingStage));
  // Earlier results, including those of recent previews, are offered for reuse, so committing a
  // batch after its dry run can draw on what the preview built.
  const std::vector<part::SharedRegenCache> caches = reuse_sources(base_outcome, preview_outcomes);
  // Must come before the working copy is regenerated, because it changes the picks that the
  // regeneration reads.
  if (auto named = name_kept_picks(modeler, working, base, base_outcome, caches, inputs); !named) {
    return std::unexpected(std::move(named.error()));
  }
  auto regenerated = regen_with_cancel(modeler, working, caches, inputs.env);
  // Covers a regeneration that did not finish. A single feature that failed is recorded in the
  // outcome instead and stops the batch just under strict.
  if (!regenerated) return std::unexpected(std::move(regenerated.error()));
  auto outcome = std::make_shared<const part::RegenOutcome>(std::move(*regenerated));
  // The new and changed picks are named for what they picked now.
  part::fill_pick_names(working, outcome->pick_records, {});

  if (strict) {
    // Without a base outcome there is nothing to compare with, so the empty one makes every
    // problem count as new.
    static const part::RegenOutcome kNoOutcome{};
    if (auto problem = strict_problem(base_outcome ? *base_outcome : kNoOutcome, *outcome, working, batch)) {
      return std::unexpected(std::move(*problem));
    }
  }

  if (dry_run) {
    std::uint64_t number = 0;
    {
      const std::unique_lock lock(open.state_mutex);
      // Raised under the exclusive lock, so two dry runs do not get the same number.
      number = ++open.state.preview_counter;
      push_preview(open.state.previews, number, outcome);
      while (open.state.previews.size() > kPreviewsKept) open.state.previews.pop_front();
    }
    // Reports the base revision, as a preview creates none.
    result.report = refresh_part_state(open.model_id, revision, outcome);
    for (part::BodySummary& body : result.report.bodies) {
      // Points the mesh paths at the preview instead of the committed part: model m, preview 4 and
      // body b1 give mesh/m/preview4/b1.
      body.mesh_path = fmt::format("mesh/{}/preview{}/{}", open.model_id, number, body.body_id);
    }
    result.document = std::move(working);
    return result;
  }

  {
    // Held over both the revision check and the commit, so the revision cannot change between
    // them.
    const std::unique_lock lock(open.state_mutex);
    PartState& s = open.state;
    // Last point at which the batch can be dropped. If the part moved on from the revision that
    // was copied, committing would overwrite that change, so it ends like a cancelled call.
    if (operations::operation_cancel_requested() || s.revision != revision) {
      return std::unexpected(cancelled_before_commit());
    }
    // Base and outcome are moved into the entry, so nothing below may read them.
    s.undo_history.push_back({std::move(base), std::move(base_outcome)});
    // A single removal is enough, because a commit adds one entry.
    if (s.undo_history.size() > kUndoEntriesKept) (void)remove_oldest_undo_entry(s.undo_history);
    // The redo entries continue from the state before this batch and no longer fit the new
    // document.
    s.redo_history.clear();
    commit_part_revision(s, working, outcome);
    // Built after the commit and under the same lock, so it carries the revision that the commit
    // left.
    result.report = refresh_part_state(open.model_id, s.revision, outcome);
  }
  result.document = std::move(working);
  result.committed = true;
  return result;
}

}  // namespace lv::document
