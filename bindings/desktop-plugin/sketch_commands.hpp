#pragma once
// The sketch commands of the page: solve the sketch in the editor (also on
// every drag step), apply sketch tools to it and solve the result, both
// without changing the open part, and write a stored sketch out as DXF.
// Nothing is committed and no event is emitted.

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "bindings/desktop-plugin/args.hpp"
#include "bindings/desktop-plugin/command.hpp"
#include "core/document/sketch_session.hpp"
#include "kernel/json/writer.hpp"

namespace lv::desktop_plugin {

struct SolveSketchArgs {
  std::string model_id;
  json::JsonValue sketch;
  std::optional<part::solver::DragSpec> dragged;
};
struct EditSketchArgs {
  std::string model_id;
  json::JsonValue sketch;
  json::JsonValue edits;
};
struct ExportSketchDxfArgs {
  std::string model_id;
  std::string sketch_id;
  std::string path;
};
std::expected<SolveSketchArgs, std::string> read_solve_sketch_args(const Args& args);
std::expected<EditSketchArgs, std::string> read_edit_sketch_args(const Args& args);
std::expected<ExportSketchDxfArgs, std::string> read_export_sketch_dxf_args(const Args& args);

// The members of a solve, into an object the caller has opened: "entities",
// the verdict, "regions", then "profileError", "openSegments", "frame",
// "frameError" and "outlines" when present or not empty.
void write_sketch_solve_members(json::JsonWriter& w, const document::PartSketchSolve& solve);
// The replies: the solve's members; "constraints", "dimensions", "created",
// "notes" (when not empty) and then the solve's members.
std::string sketch_solve_text(const document::PartSketchSolve& solve);
std::string sketch_edit_text(const document::PartSketchEdit& edit);

void solve_sketch_command(const std::shared_ptr<App>& app, CommandRequest& request);
void edit_sketch_command(const std::shared_ptr<App>& app, CommandRequest& request);
void export_sketch_dxf_command(const std::shared_ptr<App>& app, CommandRequest& request);

}  // namespace lv::desktop_plugin
