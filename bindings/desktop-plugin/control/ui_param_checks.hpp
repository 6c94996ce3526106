#pragma once
// Parameter checks of the control methods the control server carries out
// itself rather than through the executor: the export format of
// export_drawing, the render scope of render_views (which bodies an
// offscreen render shows) and the items of set_selection. They only read;
// the first refusal is the request's answer and nothing reaches the web
// view. The drawing methods' texts and flags use optional_string_param and
// optional_flag_param (control_params.hpp).

#include <cstddef>
#include <expected>
#include <string_view>

#include "bindings/desktop-plugin/control/control_params.hpp"
#include "core/drawing/lookups.hpp"
#include "kernel/json/value.hpp"

namespace lv::desktop_plugin::control {

// A selection holds at most this many items.
inline constexpr std::size_t kMaxSelectionItems = 500;

// "parameter 'format' must be "pdf", "dxf" or "svg" (got "{text}")", the
// text as the request gave it.
ControlError bad_export_format_error(std::string_view text);

// `format` of export_drawing: an optional string (absent is the empty
// text) read by drawing::drawing_export_format; there is no default.
std::expected<drawing::DrawingExportFormat, ControlError> export_drawing_format_param(const json::JsonValue& params);

// render_views' modelId (a string), scene (a boolean; true excludes
// modelId, isolate and hide), isolate ({bodies: non-empty array of
// non-empty strings}) and hide (array of non-empty strings, may be empty).
// A `params` that is no object passes; other members are not looked at.
std::expected<void, ControlError> check_render_scope(const json::JsonValue& params);

// set_selection's `items`: an array of at most 500 objects, each with a
// string modelId, a kind of "body", "face", "edge" or "vertex", a string
// bodyId and, for all but bodies, a non-negative JSON integer id. An empty
// array clears the selection. The first bad item is reported by position.
std::expected<void, ControlError> check_selection_items(const json::JsonValue& params);

}  // namespace lv::desktop_plugin::control
