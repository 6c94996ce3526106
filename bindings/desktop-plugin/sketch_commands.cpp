/*
 * Runs the page's sketch commands in two stages: the arguments are read, and refused if need be,
 * in the command function, then the core works in a blocking job on the runtime and the reply is
 * written from its result. The readers stop at the first bad argument, so the error names the
 * earliest one in reading order. Jobs own their arguments and share the document state, because
 * the command function may return before they end. The writers append JSON directly to a string,
 * so the order of the calls is the order of the members.
 */
#include "bindings/desktop-plugin/sketch_commands.hpp"

#include <utility>

#include "bindings/desktop-plugin/request_args.hpp"
#include "bindings/desktop-plugin/runtime.hpp"
#include "core/document/model_export.hpp"
#include "core/part/part_file.hpp"
#include "core/part/sketch/sketch_json.hpp"

namespace lv::desktop_plugin {
namespace {

using document::CommandError;
using document::LumovessaState;

void write_texts(json::JsonWriter& w, std::string_view name, const std::vector<std::string>& texts) {
  w.key(name).begin_array();
  for (const std::string& t : texts) w.string(t);
  w.end_array();
}

void write_point(json::JsonWriter& w, part::Vec2 p) { w.begin_array().float_number(p.x).float_number(p.y).end_array(); }

// The nesting is outline, loop, point: a triangular loop gives "loops":[[[x,y],[x,y],[x,y]]]. An
// outline without loops is still written, with an empty list.
void write_outlines(json::JsonWriter& w, const std::vector<document::SketchTextOutline>& outlines) {
  w.key("outlines").begin_array();
  for (const document::SketchTextOutline& outline : outlines) {
    w.begin_object();
    w.member("id", outline.id);
    w.key("loops").begin_array();
    for (const auto& loop : outline.loops) {
      w.begin_array();
      for (part::Vec2 p : loop) write_point(w, p);
      w.end_array();
    }
    w.end_array();
    w.end_object();
  }
  w.end_array();
}

// A sketch job's end: the reply written from the core's result, or its
// error.
template <class T>
std::function<void(std::expected<T, CommandError>)> answer_with(const CommandRequest& request,
                                                                std::string (*text)(const T&)) {
  // The request is copied into the callback, because the command's reference may be gone when the
  // job ends.
  return [request, text](std::expected<T, CommandError> result) {
    // Returning here keeps a failed job to one answer and keeps `text` from reading a result that
    // is not there.
    if (!result) return request.reply.reject(std::move(result.error()));
    request.reply.resolve(text(*result));
  };
}

}  // namespace

std::expected<SolveSketchArgs, std::string> read_solve_sketch_args(const Args& args) {
  SolveSketchArgs out;
  auto model_id = args.text("modelId");
  if (!model_id) return std::unexpected(std::move(model_id.error()));
  out.model_id = std::move(*model_id);
  auto sketch = args.value("sketch");
  if (!sketch) return std::unexpected(std::move(sketch.error()));
  out.sketch = std::move(*sketch);
  // There are two layers here: the outer one tells whether the argument could be read, the inner
  // one whether it was given. Without a drag, `out.dragged` stays empty.
  auto dragged = args.optional_value("dragged");
  if (!dragged) return std::unexpected(std::move(dragged.error()));
  if (*dragged) {
    auto drag = document::read_drag_spec(**dragged);
    // The drag reader sees just the value, so the argument's name is added to its message here.
    if (!drag) return std::unexpected(args.invalid("dragged", drag.error()));
    out.dragged = std::move(*drag);
  }
  return out;
}

// `sketch` and `edits` are passed on as raw JSON; what they contain is left to the core, so an
// error about it comes from the job and not from this reader.
std::expected<EditSketchArgs, std::string> read_edit_sketch_args(const Args& args) {
  EditSketchArgs out;
  auto model_id = args.text("modelId");
  if (!model_id) return std::unexpected(std::move(model_id.error()));
  out.model_id = std::move(*model_id);
  auto sketch = args.value("sketch");
  if (!sketch) return std::unexpected(std::move(sketch.error()));
  out.sketch = std::move(*sketch);
  auto edits = args.value("edits");
  if (!edits) return std::unexpected(std::move(edits.error()));
  out.edits = std::move(*edits);
  return out;
}

std::expected<ExportSketchDxfArgs, std::string> read_export_sketch_dxf_args(const Args& args) {
  ExportSketchDxfArgs out;
  // The pairs point into `out`. The order counts: with `sketchId` and `path` both missing, the
  // error names `sketchId`.
  for (auto [key, field] : {std::pair{"modelId", &out.model_id}, std::pair{"sketchId", &out.sketch_id},
                            std::pair{"path", &out.path}}) {
    auto text = args.text(key);
    if (!text) return std::unexpected(std::move(text.error()));
    *field = std::move(*text);
  }
  return out;
}

// No braces are written here, which lets the edit reply put its own members before these in one
// flat object.
void write_sketch_solve_members(json::JsonWriter& w, const document::PartSketchSolve& solve) {
  part::write_sketch_entities(w.key("entities"), solve.entities);
  part::write_sketch_solve_members(w, solve.verdict);
  w.key("regions").unsigned_integer(solve.regions);
  if (solve.profile_error) w.member("profileError", *solve.profile_error);
  if (!solve.open_segments.empty()) write_texts(w, "openSegments", solve.open_segments);
  if (solve.frame) part::write_frame_report(w.key("frame"), *solve.frame);
  if (solve.frame_error) w.member("frameError", *solve.frame_error);
  if (!solve.outlines.empty()) write_outlines(w, solve.outlines);
}

std::string sketch_solve_text(const document::PartSketchSolve& solve) {
  std::string out;
  json::JsonWriter w(out);
  w.begin_object();
  write_sketch_solve_members(w, solve);
  w.end_object();
  return out;
}

std::string sketch_edit_text(const document::PartSketchEdit& edit) {
  std::string out;
  json::JsonWriter w(out);
  w.begin_object();
  part::write_sketch_constraints(w.key("constraints"), edit.constraints);
  part::write_sketch_dimensions(w.key("dimensions"), edit.dimensions);
  // Written even when empty, unlike the notes: an edit that creates nothing answers "created":[].
  write_texts(w, "created", edit.created);
  if (!edit.notes.empty()) write_texts(w, "notes", edit.notes);
  write_sketch_solve_members(w, edit.solve);
  w.end_object();
  return out;
}

void solve_sketch_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  auto args = read_request_args<SolveSketchArgs>(request, read_solve_sketch_args);
  if (!args) return;
  // The job holds the state itself, so the documents outlive an App that goes away during the
  // solve.
  std::shared_ptr<LumovessaState> state = app->state;
  app->runtime->run_blocking<document::PartSketchSolve>(
      [state, args = std::move(*args)] {
        return document::solve_sketch_core(*state, args.model_id, args.sketch, args.dragged);
      },
      answer_with<document::PartSketchSolve>(request, sketch_solve_text));
}

void edit_sketch_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  auto args = read_request_args<EditSketchArgs>(request, read_edit_sketch_args);
  if (!args) return;
  std::shared_ptr<LumovessaState> state = app->state;
  app->runtime->run_blocking<document::PartSketchEdit>(
      [state, args = std::move(*args)] {
        return document::edit_sketch_core(*state, args.model_id, args.sketch, args.edits);
      },
      answer_with<document::PartSketchEdit>(request, sketch_edit_text));
}

void export_sketch_dxf_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  auto args = read_request_args<ExportSketchDxfArgs>(request, read_export_sketch_dxf_args);
  if (!args) return;
  // The grant is asked of the file that will be written.
  const std::string target = part::with_default_extension(args->path, "dxf").string();
  // `target` must name the same file as the export, which is handed the path as the page sent it.
  // A refusal ends the command before any job is started.
  if (auto granted = check_path_access(*app->paths, app->state->registry, target); !granted) {
    return request.reply.reject(std::move(granted.error()));
  }
  std::shared_ptr<LumovessaState> state = app->state;
  // The plus sign below makes the captureless lambda a plain function pointer, the type that
  // answer_with keeps.
  app->runtime->run_blocking<document::ExportResult>(
      [state, args = std::move(*args)] {
        return document::export_sketch_dxf_file(*state, args.model_id, args.sketch_id, args.path);
      },
      answer_with<document::ExportResult>(request, +[](const document::ExportResult& result) {
        std::string out;
        json::JsonWriter w(out);
        document::write_export_result(w, result);
        return out;
      }));
}

}  // namespace lv::desktop_plugin
