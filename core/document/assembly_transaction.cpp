/*
 * Applies a batch of operations to an open assembly as one step: all of it is committed or nothing
 * is. The operations run on a working copy, which is then validated, regenerated and, in strict
 * mode, compared with the previous regeneration for new problems. Only after that are the
 * document, its regeneration and one undo entry stored together under the state lock; a dry run
 * stops just before. It also turns an open model into a component source for the operations that
 * insert one.
 */
#include "core/document/assembly_transaction.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "core/assembly/ops/apply_asm_op.hpp"
#include "core/assembly/paths.hpp"
#include "core/assembly/regen/guarded_regen.hpp"
#include "core/assembly/regen/regen_assembly.hpp"
#include "core/assembly/source_files.hpp"
#include "core/assembly/validation.hpp"
#include "core/document/assembly_documents.hpp"
#include "core/document/assembly_replies.hpp"
#include "core/document/open_assembly.hpp"
#include "core/document/part_edit.hpp"
#include "core/operations/operation_context.hpp"

namespace lv::document {
namespace {

namespace fs = std::filesystem;
using assembly::AssemblyDocument;
using assembly::AssemblyRegenState;

// The hints tell the caller that the whole batch was dropped, so that it resends every operation
// and not just the corrected one.
constexpr std::string_view kFixOpHint = "nothing was applied; fix this op and resend the whole transaction";
constexpr std::string_view kFixDocumentHint = "nothing was applied; fix the operation and resend the whole transaction";
constexpr std::string_view kLoadHint = "nothing was applied; check the component's source path or document";
constexpr std::string_view kMateHint =
    "nothing was applied; change the mate's references, type or value, or use strict: false to keep it";

// What the operations left behind for the later checks. The touched ids map a component or mate
// back to the operation that changed it, so that a fault found after the batch can still name an
// operation.
struct Batch {
  TouchedIds touched;
  std::uint64_t applied = 0;
  std::vector<OpError> op_errors;
  std::uint64_t size = 0;
  bool reload = false;

  // Empty when no operation of the batch touched the id, as with a component that was already
  // there.
  std::optional<std::uint64_t> index_of(std::string_view id) const {
    if (const auto it = touched.find(id); it != touched.end()) return it->second;
    return std::nullopt;
  }
};

// Runs the operations in order on the working document, each seeing the result of those before it.
// Strict mode stops at the first failure and returns it; otherwise the failure is recorded and the
// next operation runs.
std::optional<CommandError> run_operations(const LumovessaState& state, AssemblyDocument& working,
                                           std::vector<json::JsonValue>& ops, bool strict, Batch& batch) {
  const assembly::ModelSourceLookup lookup = [&](std::string_view id) {
    return resolve_model_source(state.registry, id);
  };
  for (std::size_t i = 0; i < ops.size(); ++i) {
    // Read before the operation is moved into the parser, because the error paths below still need
    // the id.
    const std::optional<std::string> id = op_element_id(ops[i]);
    std::string message;
    auto op = assembly::read_asm_op(std::move(ops[i]));
    if (!op) {
      message = fmt::format("invalid op: {}", op.error().message);
    } else {
      auto applied = assembly::apply_asm_op(working, std::move(*op), lookup);
      if (applied) {
        batch.applied += 1;
        // A later operation on the same id replaces the earlier index: if operations 0 and 3 both
        // touch one mate, a fault in it is reported against 3.
        if (applied->touched) batch.touched[std::move(*applied->touched)] = i;
        // Sticky: one operation asking for a forced regeneration is enough for the whole batch.
        batch.reload = batch.reload || applied->force_regeneration;
        continue;
      }
      message = std::move(applied.error());
    }
    if (strict) {
      CommandError error = bad_request(fmt::format("op {}: {}", i, message), std::string(kFixOpHint));
      error.feature_id = id;
      error.op_index = i;
      return error;
    }
    batch.op_errors.push_back({.op_index = i, .feature_id = id, .message = std::move(message)});
  }
  return std::nullopt;
}

// A component whose file is the assembly's own file.
std::optional<CommandError> contains_itself(const AssemblyDocument& working, const fs::path& own_path,
                                            const std::optional<fs::path>& base, const Batch& batch) {
  std::error_code ec;
  // Both sides are resolved before comparing, so different spellings of one file match. With the
  // assembly at "/w/top.lvasm" and the base "/w", a component path "sub/../top.lvasm" resolves to
  // the same file and is refused.
  const fs::path own = fs::weakly_canonical(own_path, ec);
  for (const assembly::Component& c : working.components) {
    const auto* file = std::get_if<assembly::PathSource>(&c.source);
    if (file == nullptr) continue;
    fs::path path(file->path);
    if (path.is_relative() && base) path = *base / path;
    const fs::path resolved = fs::weakly_canonical(path, ec);
    // If resolving fails, the joined but unresolved path is compared instead.
    if (!assembly::same_source_path(ec ? path : resolved, own)) continue;
    CommandError error = bad_request(fmt::format("component '{}': an assembly cannot contain itself", c.id));
    error.feature_id = c.id;
    error.op_index = batch.index_of(c.id);
    return error;
  }
  return std::nullopt;
}

// The full validation decides; the item validation runs only after a failure, to find an id. Its
// id is used only when both messages agree, since otherwise it may have met a different fault than
// the one being reported.
std::optional<CommandError> check_document(AssemblyDocument& working, const Batch& batch) {
  auto valid = assembly::validate_assembly_document(working);
  if (valid) return std::nullopt;
  CommandError error = bad_request(valid.error(), std::string(kFixDocumentHint));
  // The item checks name the component or mate at fault.
  if (auto items = assembly::validate_assembly_items(working); !items && items.error().message == valid.error()) {
    error.op_index = batch.index_of(items.error().id);
    error.feature_id = items.error().id;
  }
  return error;
}

bool failed_to_load(const assembly::ComponentResult& c) { return c.status == assembly::ComponentStatus::Error; }
bool is_problem(const assembly::MateResult& m) {
  return m.status == assembly::MateStatus::Conflicting || m.status == assembly::MateStatus::Error;
}

// The first new component load failure, then the first new conflicting or
// failed mate; a problem the assembly had before with the same text passes.
std::optional<CommandError> strict_problem(const AssemblyRegenState* before, const AssemblyRegenState& after,
                                           const Batch& batch) {
  // A failure counts as known only with the same id and the same message. A component that failed
  // before and now fails for another reason is therefore reported, and with no earlier
  // regeneration every failure is new.
  for (const assembly::ComponentResult& c : after.components) {
    if (!failed_to_load(c)) continue;
    const bool known = before != nullptr && std::any_of(before->components.begin(), before->components.end(),
                                                        [&](const assembly::ComponentResult& b) {
                                                          return failed_to_load(b) && b.id == c.id &&
                                                                 b.message == c.message;
                                                        });
    if (known) continue;
    CommandError error = bad_request(
        fmt::format("component '{}' could not be loaded: {}", c.id, c.message.value_or("error")), std::string(kLoadHint));
    error.feature_id = c.id;
    error.op_index = batch.index_of(c.id);
    return error;
  }
  for (const assembly::MateResult& m : after.mates) {
    if (!is_problem(m)) continue;
    const bool known = before != nullptr &&
                       std::any_of(before->mates.begin(), before->mates.end(), [&](const assembly::MateResult& b) {
                         // The status is compared as well, so a mate that goes from failed to
                         // conflicting counts as a new problem.
                         return is_problem(b) && b.id == m.id && b.status == m.status && b.message == m.message;
                       });
    if (known) continue;
    const std::string_view what =
        m.status == assembly::MateStatus::Conflicting ? "conflicts with the other mates" : "failed";
    CommandError error = command_error(ErrorKind::Geometry,
                                       fmt::format("mate '{}' {}: {}", m.id, what, m.message.value_or("error")),
                                       std::string(kMateHint));
    error.feature_id = m.id;
    error.op_index = batch.index_of(m.id);
    // A mate can start to conflict without being touched itself, for instance after a component
    // changed. The last operation is then named: index 2 for a batch of three. The zero case keeps
    // the unsigned subtraction from wrapping.
    if (!error.op_index) error.op_index = batch.size == 0 ? 0 : batch.size - 1;
    return error;
  }
  return std::nullopt;
}

}  // namespace

// Chooses how an open model is referred to by a component: by file where the file matches what is
// open, or by an embedded copy for a part. The entry's kind selects the branch at compile time.
// Takes the model's state lock in shared mode, so the calling thread must not already hold that
// lock.
std::expected<assembly::ComponentSource, std::string> resolve_model_source(const DocumentRegistry& registry,
                                                                           std::string_view model_id) {
  using Result = std::expected<assembly::ComponentSource, std::string>;
  auto found = registry.with_entry(model_id, [](const OpenDocument& entry) -> Result {
    return std::visit(
        [](const auto& doc) -> Result {
          using T = std::decay_t<decltype(doc)>;
          if constexpr (std::is_same_v<T, ImportedModel>) {
            return assembly::StepSource{doc.summary.source_path};
          } else if constexpr (std::is_same_v<T, std::shared_ptr<OpenPart>>) {
            const std::shared_lock lock(doc->state_mutex);
            // A part with a file and no unsaved changes is referenced by path. A new or edited
            // part is embedded with its current document, so the component shows what is open and
            // not an older file.
            if (doc->state.source_path && !part_is_dirty(doc->state)) {
              return assembly::PathSource{doc->state.source_path->string()};
            }
            return assembly::PartSource{doc->state.document};
          } else if constexpr (std::is_same_v<T, std::shared_ptr<OpenDrawing>>) {
            return std::unexpected(std::string("a drawing cannot be an assembly component; use its part"));
          } else {
            const std::shared_lock lock(doc->state_mutex);
            // Sub-assemblies have no embedded form here, so a missing file or unsaved changes are
            // errors where a part would be copied.
            if (!doc->state.source_path) {
              return std::unexpected(
                  std::string("save the sub-assembly (.lvasm) first: sub-assemblies are inserted by file"));
            }
            if (assembly_is_dirty(doc->state)) {
              return std::unexpected(fmt::format(
                  "the assembly '{}' has unsaved changes; save it first so the sub-assembly matches",
                  doc->state.document.name));
            }
            return assembly::PathSource{doc->state.source_path->string()};
          }
        },
        entry);
  });
  // An empty outer result means that the id is unknown; refusals from the visitor, such as the one
  // for a drawing, are passed on through the inner result.
  if (!found) return std::unexpected(fmt::format("no open model with id '{}'", model_id));
  return std::move(*found);
}

std::expected<AssemblyTransactionResult, CommandError> apply_assembly_transaction(LumovessaState& state,
                                                                                  std::string_view model_id,
                                                                                  std::vector<json::JsonValue> ops,
                                                                                  bool dry_run, bool strict) {
  auto found = assembly_document_by_id(state.registry, model_id);
  if (!found) return std::unexpected(std::move(found.error()));
  OpenAssembly& open = **found;
  // Held to the end, so that edits taking this lock run one after another and the state copied
  // below is still the current one at the commit.
  const std::lock_guard edit(open.edit_lock);

  AssemblyDocument before;
  assembly::SharedAssemblyRegenState previous;
  std::uint64_t revision = 0;
  std::optional<fs::path> source_path;
  {
    // The state lock covers only the copying. It must be released before the operations run,
    // because resolve_model_source locks the same mutex if an operation names this very assembly;
    // it also leaves readers free during the regeneration.
    const std::shared_lock lock(open.state_mutex);
    before = assembly::clone_assembly_document(open.state.document);
    previous = open.state.regen;
    revision = open.state.revision;
    source_path = open.state.source_path;
  }
  const std::optional<fs::path> base = assembly_base_folder(source_path);
  AssemblyDocument working = assembly::clone_assembly_document(before);

  Batch batch;
  batch.size = ops.size();
  if (auto failure = run_operations(state, working, ops, strict, batch)) return std::unexpected(std::move(*failure));
  // An assembly that has no file yet cannot be named by a component path, so the check is skipped.
  if (source_path) {
    if (auto failure = contains_itself(working, *source_path, base, batch)) return std::unexpected(std::move(*failure));
  }
  if (auto failure = check_document(working, batch)) return std::unexpected(std::move(*failure));

  AssemblyTransactionResult result;
  // Only the error list is moved out of the batch; strict_problem still reads the touched ids and
  // the size further down.
  result.op_errors = std::move(batch.op_errors);
  result.applied = batch.applied;
  result.dry_run = dry_run;
  // Operations may succeed and still leave the document equal, such as one setting a value it
  // already has. Nothing is regenerated then, the revision stays and no undo entry is made. A
  // requested reload goes on regardless, since the component files may have changed while the
  // document did not.
  if (working == before && !batch.reload) {
    if (previous) result.report = assembly::assembly_state_value(open.model_id, revision, *previous);
    result.document = std::move(before);
    return result;
  }

  // A rebuild reads every component file again, also those whose size and
  // time did not change.
  if (batch.reload) assembly::clear_source_fingerprints();
  auto regenerated = regenerate_assembly(state, working, base);
  if (!regenerated) return std::unexpected(std::move(regenerated.error()));
  // Checked again after the regeneration, the long step, so that a cancelled request leaves the
  // open assembly as it was.
  if (operations::operation_cancel_requested()) return std::unexpected(cancelled_before_commit());
  const assembly::SharedAssemblyRegenState next = std::move(*regenerated);

  if (strict) {
    // Must come before the commit, both because a refusal has to leave the assembly unchanged and
    // because previous is moved into the undo entry there.
    if (auto problem = strict_problem(previous.get(), *next, batch)) return std::unexpected(std::move(*problem));
  }
  // Copies the regenerated placements into the working document before the dry-run branch, so that
  // a dry run replies with the same document a commit would store.
  assembly::write_back_transforms(working, *next);

  if (dry_run) {
    // Reported with the unchanged revision, since a dry run stores nothing.
    result.report = assembly::assembly_state_value(open.model_id, revision, *next);
    result.document = std::move(working);
    return result;
  }
  // The last point at which the request can be cancelled; the block below runs through once it has
  // the lock.
  if (operations::operation_cancel_requested()) return std::unexpected(cancelled_before_commit());
  {
    const std::unique_lock lock(open.state_mutex);
    AssemblyState& s = open.state;
    // The old document and its regeneration are kept as a pair, so they stay matched in the
    // history. One entry covers the whole batch, however many operations it had.
    s.undo_history.push_back({std::move(before), std::move(previous)});
    // Once the limit is exceeded the oldest entry is dropped. The redo history is cleared because
    // its entries followed from the state that this commit replaces.
    if (s.undo_history.size() > kAssemblyUndoEntriesKept) s.undo_history.erase(s.undo_history.begin());
    s.redo_history.clear();
    s.revision += 1;
    // The open assembly gets its own clone, as the working document is moved into the reply after
    // the lock is released.
    s.document = assembly::clone_assembly_document(working);
    s.regen = next;
    result.report = assembly::assembly_state_value(open.model_id, s.revision, *next);
  }
  result.document = std::move(working);
  result.committed = true;
  return result;
}

// Gives the document and report first, as the other assembly replies do, then the outcome of the
// batch. The operation errors are those collected in non-strict mode; a strict failure returns an
// error and never produces this reply.
std::string assembly_transaction_reply(const AssemblyTransactionResult& result) {
  std::string out;
  json::JsonWriter w(out);
  w.begin_object();
  write_assembly_document_value(w, result.document);
  write_assembly_report(w, result.report);
  w.key("applied").unsigned_integer(result.applied);
  write_op_errors(w, result.op_errors);
  w.member("committed", result.committed);
  w.member("dryRun", result.dry_run);
  w.end_object();
  return out;
}

}  // namespace lv::document
