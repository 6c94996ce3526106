/*
 * Checks that the page may use a DXF file's path and only then starts a job that works on it.
 * Inspection needs just the path, units and scale and never receives the document state, so it
 * ends in a reply alone. Import is given the state and, on success, emits the change event and
 * then builds its reply from the whole outcome.
 */
#include "bindings/desktop-plugin/dxf_commands.hpp"

#include <utility>

#include "bindings/desktop-plugin/model_changed.hpp"
#include "bindings/desktop-plugin/request_args.hpp"
#include "bindings/desktop-plugin/runtime.hpp"
#include "core/document/replies.hpp"
#include "core/dxf/inspect.hpp"
#include "kernel/json/writer.hpp"

namespace lv::desktop_plugin {

using document::CommandError;
using document::LumovessaState;

// Optional arguments come back in two layers: the outer one holds a read error, the inner one says
// whether a value was given. The tests here look at the outer layer only, so an absent "units" or
// "scale" is stored as an empty optional and is not an error.
std::expected<InspectDxfArgs, std::string> read_inspect_dxf_args(const Args& args) {
  InspectDxfArgs out;
  auto path = args.text("path");
  if (!path) return std::unexpected(std::move(path.error()));
  out.path = std::move(*path);
  auto units = args.optional_text("units");
  if (!units) return std::unexpected(std::move(units.error()));
  out.units = std::move(*units);
  auto scale = args.optional_number("scale");
  if (!scale) return std::unexpected(std::move(scale.error()));
  out.scale = *scale;
  return out;
}

std::expected<ImportDxfArgs, std::string> read_import_dxf_args(const Args& args) {
  ImportDxfArgs out;
  auto path = args.text("path");
  if (!path) return std::unexpected(std::move(path.error()));
  out.path = std::move(*path);
  // Absent options are no options; any present value goes to the import,
  // which refuses what is not an object.
  auto options = args.value("options");
  out.options = options ? std::move(*options) : json::JsonValue(json::JsonObject{});
  return out;
}

// Each call to key must be followed by exactly one written value, which the three nested writers
// supply. Moving a key away from its writer, or writing another member between them, would break
// the object.
std::string dxf_import_text(const document::DxfImportOutcome& outcome) {
  std::string out;
  json::JsonWriter w(out);
  w.begin_object();
  w.member("modelId", outcome.model_id);
  w.member("sketchId", outcome.sketch_id);
  w.member("newPart", outcome.new_part);
  document::write_part_document(w.key("document"), outcome.transaction.document);
  document::write_part_report(w.key("report"), outcome.transaction.report);
  dxf::write_dxf_import_report(w.key("import"), outcome.summary);
  w.end_object();
  return out;
}

void inspect_dxf_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  auto args = read_request_args<InspectDxfArgs>(request, read_inspect_dxf_args);
  if (!args) return;
  // The check runs before the job is queued, so a refused path never reaches the inspection.
  if (auto granted = check_path_access(*app->paths, app->state->registry, args->path); !granted) {
    return request.reply.reject(std::move(granted.error()));
  }
  app->runtime->run_blocking<dxf::DxfInspection>(
      [args = std::move(*args)] {
        // The view refers to the string owned by the closure's args and stays valid for the whole
        // call. When no units were given, the core receives nullopt and not an empty text.
        const auto units = args.units ? std::optional<std::string_view>(*args.units) : std::nullopt;
        return dxf::inspect_dxf_core(std::filesystem::path(args.path), units, args.scale);
      },
      [request](std::expected<dxf::DxfInspection, CommandError> result) {
        if (!result) return request.reply.reject(std::move(result.error()));
        request.reply.resolve(dxf::dxf_inspection_json(*result));
      });
}

void import_dxf_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  auto args = read_request_args<ImportDxfArgs>(request, read_import_dxf_args);
  if (!args) return;
  // The grant is settled before the import gets the state, so a refused path cannot lead to a
  // change in a part.
  if (auto granted = check_path_access(*app->paths, app->state->registry, args->path); !granted) {
    return request.reply.reject(std::move(granted.error()));
  }
  std::shared_ptr<LumovessaState> state = app->state;
  app->runtime->run_blocking<document::DxfImportOutcome>(
      [state, args = std::move(*args)] { return document::import_dxf_into_part(*state, args.path, args.options); },
      [app, request](std::expected<document::DxfImportOutcome, CommandError> result) {
        if (!result) return request.reply.reject(std::move(result.error()));
        // The id is taken from the outcome because the import may have created a new part, whose
        // id the request could not have known. A failed import has already returned and emits
        // nothing.
        emit_model_changed(*app, result->model_id);
        request.reply.resolve(dxf_import_text(*result));
      });
}

}  // namespace lv::desktop_plugin
