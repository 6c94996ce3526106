#pragma once
// The drawing methods of the control socket and the design check there:
// their parameters checked and prepared before anything is registered or
// started, and the prepared call run as one core operation whose result is
// the value the page's command answers (read back, so that both roads give
// one shape). undo and redo come here when their model is an open drawing.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bindings/desktop-plugin/control/control_params.hpp"
#include "bindings/desktop-plugin/control/executor.hpp"
#include "core/check/check_params.hpp"
#include "core/document/drawings/new_drawing.hpp"
#include "core/document/lumovessa_state.hpp"
#include "core/drawing/lookups.hpp"
#include "kernel/json/value.hpp"

namespace lv::desktop_plugin::control {

// One prepared drawing call; which members a method fills follows its
// parameters.
struct DrawingCall {
  std::string method;
  std::string model_id;                  // every method but new_drawing
  document::NewDrawingRequest new_drawing;  // new_drawing
  std::vector<json::JsonValue> ops;      // apply_drawing_operations
  bool dry_run = false;
  std::string path;                      // export_drawing: absolute
  drawing::DrawingExportFormat format = drawing::DrawingExportFormat::Pdf;
  std::optional<std::string> sheet;      // export_drawing
};

// The parameters of new_drawing, get_drawing, apply_drawing_operations,
// export_drawing, and undo and redo of a drawing; the first refusal, a
// bad_request without hint.
std::expected<DrawingCall, ControlError> read_drawing_call(std::string_view method, const json::JsonValue& params);

// Runs the call; `changed_model` names the drawing a committed change made
// or touched (new_drawing, undo, redo, a committed transaction).
std::expected<ExecOutput, ControlError> run_drawing_call(document::LumovessaState& state, const DrawingCall& call);

// Whether `params.modelId` names an open drawing: undo and redo take the
// drawing road then.
bool names_open_drawing(const document::LumovessaState& state, const json::JsonValue& params);

// The design check of a request read by decode_check_args; the report as a
// value, nothing changed.
std::expected<ExecOutput, ControlError> run_check_design(document::LumovessaState& state,
                                                         const check::CheckRequest& request);

}  // namespace lv::desktop_plugin::control
