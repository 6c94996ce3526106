#pragma once
// One drawing operation applied to a drawing held in memory: views,
// dimensions, annotations and sheets added, patched, moved and removed, the
// title block and sheet settings patched, the drawing renamed. An edit
// checks only what its own operation decides; whether the whole drawing is
// consistent afterwards is validate_drawing's question.

#include <expected>
#include <optional>
#include <string>

#include "core/drawing/document.hpp"
#include "core/drawing/drawing_op.hpp"

namespace lv::drawing {

inline constexpr std::string_view kAppliedByDocumentMessage = "internal: this op is applied by the document";

// The id of the element added, changed, moved or removed (none for the
// title block, the drawing's sheet settings and a rename), or the error
// text. A failed edit may have changed the document (a move to another
// sheet before its position is refused, a sheet list made explicit before
// its patch is refused); callers discard it.
std::expected<std::optional<std::string>, std::string> apply_drawing_edit(DrawingDocument& doc, const DrawingOp& op);

}  // namespace lv::drawing
