#pragma once
// Drawing operation batches applied as one change: every operation on a
// copy of the drawing in list order, the copy validated and regenerated
// (which measures every dimension), and only then committed as one new
// revision with one undo entry. Any failure leaves the drawing as it was.
// Undo and redo move whole documents between the two stacks.

#include <expected>
#include <span>
#include <string_view>

#include "core/document/lumovessa_state.hpp"
#include "core/document/values/command_error.hpp"
#include "core/drawing/sheet/drawing_state.hpp"
#include "kernel/json/value.hpp"

namespace lv::document {

inline constexpr std::string_view kFixThisOpHint = "nothing was applied; fix this op and resend the whole batch";
inline constexpr std::string_view kFixTheBatchHint = "nothing was applied; fix the batch and resend it";
inline constexpr std::string_view kEdgeIdHint =
    "nothing was applied; use edge ids from get_drawing's views[].edges (e.g. \"b0:e12\", \"b0:e12.start\", "
    "\"b0:e3.center\")";
// Sheet mm between a placed view and its partner.
inline constexpr double kViewGap = 28.0;

// Applies the batch to the open drawing `model_id`; a dry run computes the
// result without committing it.
std::expected<drawing::sheet::DrawingOpResult, CommandError> apply_drawing_transaction(
    LumovessaState& state, std::string_view model_id, std::span<const json::JsonValue> ops, bool dry_run);

// Undo and redo of a drawing: the document moved between the stacks under
// the drawing's edit lock, then the state regenerated under it. A failing
// regeneration is returned, but the undo or redo has happened.
std::expected<drawing::sheet::DrawingState, CommandError> drawing_undo(LumovessaState& state,
                                                                      std::string_view model_id);
std::expected<drawing::sheet::DrawingState, CommandError> drawing_redo(LumovessaState& state,
                                                                      std::string_view model_id);

}  // namespace lv::document
