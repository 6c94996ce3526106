#pragma once
// Crash-recovery snapshots of open documents: storing one (the document's
// file text without its geometry cache, then its entry), and reopening one
// that an earlier run left as a new open model that counts as never saved.
// The folder layout, ids and entries are those of document/values/recovery.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/document/lumovessa_state.hpp"
#include "core/document/values/command_error.hpp"
#include "core/document/values/recovery.hpp"

namespace lv::shell {

// Stores a snapshot of the model when it has unsaved changes and gives its
// entry; with none, removes any snapshot of it in this run's folder and
// gives nothing. Errors: the registry's unknown model, `bad_request` "model
// '{}' is an imported file; it has nothing to recover", `unsupported`
// "crash recovery is not available (...)", `bad_request` "invalid model id
// '{}'", `io` "cannot create {}: {}" and the write's `io` error. The
// document's read lock and the recovery lock are never held together.
std::expected<std::optional<document::RecoveryEntry>, document::CommandError> recovery_store(
    const document::LumovessaState& state, document::RecoveryState& recovery, std::string_view model_id);

// A snapshot read back for reopening.
struct SnapshotToReopen {
  std::string recovery_id;
  document::RecoveryEntry entry;
  std::string document_text;
  // A drawing's source model: the model reopened in this run for its
  // unsaved source.
  std::optional<std::string> source_model_id;
};

// Reads the entry and document file of a snapshot (under the recovery
// lock, then the reopened map's lock for a drawing's source). Errors, in
// the order they are checked: `unsupported` (...), `bad_request` "invalid
// recovery id '{}'", `not_found` "no recovery snapshot '{}'", `parse` "bad
// recovery metadata: {}", `not_found` "the drawing '{}' was made from a
// model that was never saved" with its hint.
std::expected<SnapshotToReopen, document::CommandError> read_snapshot_to_reopen(document::RecoveryState& recovery,
                                                                                std::string_view recovery_id);

// The blocking part: opens the document as a new open model that counts as
// never saved, regenerated in full, and gives its summary as compact JSON.
// A part whose text does not read fails with `parse` "the recovery snapshot
// is not a valid Lumovessa part: {}".
struct ReopenedModel {
  std::string model_id;
  std::string summary_json;
};
std::expected<ReopenedModel, document::CommandError> reopen_snapshot_document(document::LumovessaState& state,
                                                                              const SnapshotToReopen& snapshot);

// After a successful reopening: remembers the new model under the
// snapshot's id (for drawings reopened later) and discards the snapshot.
void finish_reopening(document::RecoveryState& recovery, const SnapshotToReopen& snapshot,
                      std::string_view new_model_id);

}  // namespace lv::shell
