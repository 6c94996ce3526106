#pragma once
// The drawing commands: create a drawing of an open model or a file, read
// one, edit one in a transaction, walk its history, and write its sheets as
// PDF, DXF or SVG. Each reads its arguments, runs one drawing core
// operation as a job and answers with the core's value; a change is
// announced with the drawing-changed event before the reply.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bindings/desktop-plugin/args.hpp"
#include "bindings/desktop-plugin/command.hpp"
#include "core/document/drawings/new_drawing.hpp"
#include "core/document/values/command_error.hpp"
#include "kernel/json/value.hpp"

namespace lv::desktop_plugin {

// new_drawing's request; "autoDimension" absent or null is false here,
// "bomTable" and "balloons" stay absent for the core to decide.
std::expected<document::NewDrawingRequest, std::string> read_new_drawing_args(const Args& args);

struct DrawingOpsArgs {
  std::string model_id;
  std::vector<json::JsonValue> ops;
  bool dry_run = false;
};
std::expected<DrawingOpsArgs, std::string> read_drawing_ops_args(const Args& args);

struct ExportDrawingArgs {
  std::string model_id;
  std::optional<std::string> path;
  std::string format;
  std::optional<std::string> sheet;
};
std::expected<ExportDrawingArgs, std::string> read_export_drawing_args(const Args& args);

// "unknown drawing format '{}' (use "pdf", "dxf" or "svg")", the format
// text as received.
document::CommandError unknown_drawing_format_error(std::string_view text);

void new_drawing_command(const std::shared_ptr<App>& app, CommandRequest& request);
void get_drawing_command(const std::shared_ptr<App>& app, CommandRequest& request);
void apply_drawing_operations_command(const std::shared_ptr<App>& app, CommandRequest& request);
void drawing_undo_command(const std::shared_ptr<App>& app, CommandRequest& request);
void drawing_redo_command(const std::shared_ptr<App>& app, CommandRequest& request);
void export_drawing_command(const std::shared_ptr<App>& app, CommandRequest& request);

}  // namespace lv::desktop_plugin
