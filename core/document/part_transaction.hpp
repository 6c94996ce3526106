#pragma once
// The part transaction: every change of a part's features, parameters,
// references, materials or looks is a batch of operation records applied in
// order to a copy of the document, with the STEP files of new import
// features stored in the part, checked, regenerated once and then committed
// as the next revision with one undo step, kept as a preview (dry run), or
// dropped with the operation and feature to blame.
//
// The part's edit gate is held from the start until the call returns, so
// that transactions, rebuilds, undo and redo of one part run one at a time
// and wait for the part's background check.

#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "core/document/lumovessa_state.hpp"
#include "core/document/replies.hpp"
#include "core/document/values/command_error.hpp"
#include "core/part/document.hpp"
#include "core/part/regen/part_state.hpp"
#include "kernel/json/value.hpp"

namespace lv::document {

inline constexpr std::string_view kRegeneratingStage = "regenerating the part";

struct PartTransactionResult {
  part::PartDocument document;       // the working copy (for a commit: the new current document)
  part::PartStateSnapshot report;    // the part's state after the batch
  std::vector<OpError> op_errors;    // skipped operations; empty under strict
  std::uint64_t applied = 0;         // operations that applied without error
  bool committed = false;
  bool dry_run = false;
};

// Runs the batch on the open part `model_id`. With `strict`, the first
// failing operation, and any parameter error, feature failure or appearance
// warning the part did not have before, fail the whole batch; without it a
// failing operation is skipped and listed. A batch that leaves the document
// as it was neither regenerates nor commits.
std::expected<PartTransactionResult, CommandError> apply_part_transaction(LumovessaState& state,
                                                                          std::string_view model_id,
                                                                          std::vector<json::JsonValue> ops,
                                                                          bool dry_run, bool strict);

// The checks of a whole document before it is regenerated: materials and
// looks of the part and of its bodies, the references, and the combinations
// of feature members that no regeneration can build. The message of the
// first problem, and the id of the feature or reference it concerns.
struct DocumentProblem {
  std::string message;
  std::optional<std::string> id;
};
std::optional<DocumentProblem> check_transaction_document(const part::PartDocument& document);

}  // namespace lv::document
