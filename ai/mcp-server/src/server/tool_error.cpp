/*
 * Turns a failed control call into the text an AI client reads. tool_error picks the opening line
 * by error kind, then looks for one hint: kind_hint serves failures on the client side, while a
 * desktop error uses the hint in its reply or else remote_code_hint, which searches a fixed table
 * by code. The caller's note comes last, and the joined text goes back as an error result.
 * bad_request_error takes the same path, so arguments refused through it are logged too.
 */
#include "ai/mcp-server/src/server/tool_error.hpp"

#include <fmt/format.h>

#include <array>

#include "ai/mcp-server/src/log/log.hpp"
#include "kernel/core/white_space.hpp"

namespace lv::mcp {

namespace {

using control::ControlErrorKind;

// Shared by kind_hint and the "timeout" row of the table, so a time-out seen by the client and one
// reported by the desktop program give the same advice.
constexpr std::string_view kTimeoutHint =
    "The app took too long (large model or busy UI). Wait a moment and retry once; for render_views try fewer views "
    "or a smaller size. After a time-out of open_step_file do not open the file again: it may still be opening (see "
    "lumovessa_status busy / operation_status); opening twice only loads a second copy.";

// One table row. The views point at string literals, so a hint returned from the table stays valid
// for the life of the program. A row given only two strings leaves the second wording empty.
struct CodeHint {
  std::string_view code;
  std::string_view general;
  // Empty: the same as the general text.
  std::string_view modeling{};
};

// The array size must match the number of rows: one row too many fails to compile, while one too
// few leaves an empty row that would match an empty code and give an empty hint. Keep the codes
// unique, since the search stops at the first match.
constexpr std::array<CodeHint, 16> kCodeHints = {{
    {"io", "The file could not be read or written. Check the path and file permissions."},
    {"busy",
     "Another change to this model is still running; nothing was applied. Wait with operation_status, then retry."},
    {"parse",
     "The file is not valid STEP (ISO 10303-21) or a valid Lumovessa part (.lvcad), or it uses unsupported entities. "
     "Tell the user; do not retry the same file."},
    {"panic", "Lumovessa hit an internal error but kept running. Retry once; if it repeats, report it to the user."},
    {"timeout", kTimeoutHint},
    {"geometry", "The geometry kernel could not process this model. Report the message to the user.",
     "A feature could not be built. Common causes: fillet/chamfer larger than the faces next to the edge allow; an "
     "edge selector that matches no edges; a cut, hole or pattern that misses the body; an open or self-intersecting "
     "sketch profile; a parameter value that makes a size zero or negative. Change that feature (smaller radius, "
     "different selector or position), or send it in a smaller batch to isolate it."},
    {"internal", "Unexpected internal error in Lumovessa. Retry once, then report it to the user."},
    {"not_found",
     "Check the path or id. For files use an absolute path that exists; for models call list_models to get valid "
     "model ids.",
     "No such model, feature or body. Call list_models for model ids and get_part for feature and body ids; never "
     "guess ids."},
    {"cancelled", "The operation was cancelled before it committed; nothing was changed. Ask the user before retrying."},
    {"bad_request", "Check the tool arguments against the tool's input schema and retry.",
     "An operation is malformed or refers to something that does not exist (feature id, sketch id, body id, parameter "
     "name) or has an invalid expression. Call get_part for the current ids and parameter names and "
     "modeling_reference for the exact fields."},
    {"unsupported",
     "Lumovessa opens STEP (.step/.stp) files, Lumovessa parts (.lvcad), assemblies (.lvasm) and drawings (.lvdrw); "
     "DXF files are imported with import_dxf. Parametric editing works on parts only (create one with new_part, or "
     "convert_to_part for a STEP model).",
     "This model is not an editable part (e.g. an imported STEP file), or the feature is not supported. Create a part "
     "with new_part, or check modeling_reference."},
    {"unauthorized", "Retry once; if it keeps failing ask the user to restart Lumovessa."},
    {"still_running",
     "The change is still running in Lumovessa (not rolled back). Do not resend it; call operation_status with its "
     "operation id to wait for the outcome."},
    {"unknown_method", "This Lumovessa version does not support that operation. Ask the user to update Lumovessa.",
     "This Lumovessa version has no parametric modeling support. Ask the user to update Lumovessa."},
    {"ui_unavailable",
     "The Lumovessa window is not ready (still starting, or the window is closed). Wait a few seconds and retry, or "
     "ask the user to bring the Lumovessa window to the front."},
    {"version_blocked",
     "This Lumovessa version is no longer supported for editing; saving and exporting still work. Ask the user to "
     "update Lumovessa (the app shows how)."},
}};

bool blank(std::string_view s) { return core::trim_unicode_white_space(s).empty(); }

}  // namespace

// The switch has no default label, so a compiler that warns about unhandled enumerators can point
// out a kind added later. The three kinds without a hint have their own branches in tool_error,
// where a Remote error gets its hint by code instead.
std::optional<std::string_view> kind_hint(ControlErrorKind kind) {
  switch (kind) {
    case ControlErrorKind::BadControlFile:
      return "Ask the user to restart Lumovessa (it rewrites the control file on start). If LUMOVESSA_CONTROL_FILE "
             "is set in the MCP server config, check that it points to the right file.";
    case ControlErrorKind::IncompatibleVersion:
      return "The lumovessa-mcp binary and the Lumovessa app are different versions. Ask the user to update "
             "Lumovessa and point the MCP config at the lumovessa-mcp shipped inside it.";
    case ControlErrorKind::Unauthorized:
      return "The control token is stale, usually because Lumovessa was restarted. Try the call once more; if it "
             "keeps failing, ask the user to restart Lumovessa.";
    case ControlErrorKind::Timeout: return kTimeoutHint;
    case ControlErrorKind::ConnectionLost:
    case ControlErrorKind::SendFailed:
      return "Lumovessa may have quit, crashed or restarted. Call lumovessa_status to check; if it is not running, "
             "ask the user to reopen it.";
    case ControlErrorKind::ProtocolError:
      return "This is likely a version mismatch between lumovessa-mcp and Lumovessa. Retry once; if it persists, "
             "report it to the user.";
    case ControlErrorKind::Io: return "Make sure Lumovessa runs as the same OS user as the AI client, then retry.";
    case ControlErrorKind::AppNotRunning:
    case ControlErrorKind::Remote:
    case ControlErrorKind::BadRequest: return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string_view> remote_code_hint(std::string_view code, bool modeling) {
  for (const CodeHint& h : kCodeHints) {
    // && binds tighter than ?:, so the second wording needs both the flag and a text of its own.
    // With modeling true, "geometry" gives its second wording, while "busy" falls back to the
    // general one.
    if (h.code == code) return modeling && !h.modeling.empty() ? h.modeling : h.general;
  }
  // An unknown code is no failure: tool_error then leaves out the hint line and still shows the
  // code and message.
  return std::nullopt;
}

protocol::ToolResult tool_error(const control::ControlCallError& error, bool modeling,
                                std::optional<std::string_view> note) {
  log::info(log::Target::Server, fmt::format("tool error: {}", error.message()),
            {log::Field::text("code", error.code())});
  std::string text;
  // A view, not a copy: a hint from the reply refers to text held by error, so it must be appended
  // before this function returns.
  std::optional<std::string_view> hint;
  switch (error.kind) {
    case ControlErrorKind::AppNotRunning: text = error.message(); break;
    case ControlErrorKind::BadRequest: text = fmt::format("Invalid arguments [bad_request]: {}", error.detail); break;
    case ControlErrorKind::Remote: {
      const error::RemoteError& r = error.remote;
      const std::string_view message = core::trim_unicode_white_space(r.message);
      text = fmt::format("Lumovessa error [{}]: {}", r.code, message.empty() ? "(no message)" : message);
      // Presence is tested, not the value, so index 0 is reported as well. Index 2 with feature f5
      // gives: Failed at: operations[2], feature "f5". With only one of them set, the comma is
      // left out.
      if (r.op_index || r.feature_id) {
        text += "\nFailed at: ";
        if (r.op_index) text += fmt::format("operations[{}]", *r.op_index);
        if (r.op_index && r.feature_id) text += ", ";
        if (r.feature_id) text += fmt::format("feature \"{}\"", *r.feature_id);
      }
      // A hint in the reply takes precedence over the table. One of white space only counts as
      // absent, so the table is still consulted; any other is shown untrimmed.
      if (r.hint && !blank(*r.hint)) {
        hint = *r.hint;
      } else {
        hint = remote_code_hint(r.code, modeling);
      }
      break;
    }
    // Takes the kinds without a branch above. A kind added later also lands here, and shows a hint
    // only once kind_hint has one for it. The modeling flag has no effect on these.
    default:
      text = fmt::format("Error [{}]: {}", error.code(), error.message());
      hint = kind_hint(error.kind);
      break;
  }
  if (hint) {
    text += "\nHint: ";
    text += *hint;
  }
  // Independent of the hint, so a note can follow the message directly.
  if (note && !note->empty()) {
    text += '\n';
    text += *note;
  }
  return protocol::ToolResult::error_text(std::move(text));
}

protocol::ToolResult bad_request_error(std::string text) {
  return tool_error(control::ControlCallError::with(control::ControlErrorKind::BadRequest, std::move(text)));
}

}  // namespace lv::mcp
