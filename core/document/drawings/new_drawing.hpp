#pragma once
// A new drawing from one source model (an open part, assembly or STEP
// model, or a file): the first state built from the caller's options, the
// views laid out on the smallest paper that fits them at full size, sized
// automatically, with a bill of materials and item balloons for an
// assembly; registered as a new open drawing only when complete.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/document/lumovessa_state.hpp"
#include "core/document/values/command_error.hpp"
#include "core/drawing/sheet/drawing_state.hpp"
#include "core/drawing/new_document.hpp"

namespace lv::document {

using NewDrawingRequest = drawing::NewDrawingRequest;

// Builds, registers and regenerates the new drawing; its state as
// get_drawing would answer it. A regeneration failing after registration is
// returned and the drawing stays open.
std::expected<drawing::sheet::DrawingState, CommandError> new_drawing_document(LumovessaState& state,
                                                                              const NewDrawingRequest& request);

// The file of the open assembly `model_id`; none when there is no such
// assembly or it has no file.
std::optional<std::string> open_assembly_path(const LumovessaState& state, std::string_view model_id);

// Today's date in UTC as "YYYY-MM-DD" ("1970-01-01" before 1970).
std::string today_utc_date();

}  // namespace lv::document
