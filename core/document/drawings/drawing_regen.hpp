#pragma once
// An open drawing's state: its document as edited together with everything
// computed from the source (composed sheets, projected views, bill of
// materials, warnings), rebuilt for every request from the source snapshot
// and the projections it caches.

#include <cstdint>
#include <expected>
#include <string_view>

#include "core/document/drawings/drawing_views.hpp"
#include "core/document/lumovessa_state.hpp"
#include "core/drawing/sheet/drawing_state.hpp"

namespace lv::document {

// Balloon placement of a regeneration: the defaults an automatic balloon
// request's own settings replace.
inline constexpr double kBalloonSpacing = 2.0;
inline constexpr double kBalloonMargin = 12.0;

// The state of `document` (a copy of the drawing's, consumed) at `revision`:
// the source read (or reused), the views projected, the sheets composed,
// every dimension's value replaced by the measured one (absent when no
// sheet measured it), warnings: the source's, the dimensions', the sheets'.
std::expected<drawing::sheet::DrawingState, CommandError> regenerate_drawing(LumovessaState& state,
                                                                            OpenDrawing& drawing,
                                                                            drawing::DrawingDocument document,
                                                                            std::uint64_t revision, bool dirty,
                                                                            const Projector& projector = {});

// The current state of the open drawing `model_id`.
std::expected<drawing::sheet::DrawingState, CommandError> get_drawing_state(LumovessaState& state,
                                                                           std::string_view model_id);

}  // namespace lv::document
