/*
 * Turns the answers of core operations into JSON values for control replies. Where a value builder
 * exists its value is used directly or inserted into an object; where there is only text,
 * value_of_text parses it back, and written_value first lends a streaming writer the string to
 * fill. add_part_state gives the part replies their two common members. These functions report no
 * errors: a text that does not read turns into JSON null in the reply.
 */
#include "bindings/desktop-plugin/control/control_results.hpp"

#include <utility>

#include "bindings/desktop-plugin/sketch_commands.hpp"
#include "core/document/replies.hpp"
#include "core/dxf/sketch_import.hpp"
#include "core/part/document_json.hpp"
#include "core/part/recognize/recognition_json.hpp"
#include "core/part/regen/part_state.hpp"
#include "kernel/json/text_reader.hpp"
#include "kernel/json/writer.hpp"

namespace lv::desktop_plugin::control {
namespace {

void add_part_state(json::JsonObject& o, const part::PartDocument& document, const part::PartStateSnapshot& report) {
  o.insert("document", part::part_document_value(document));
  o.insert("report", part::part_state_value(report));
}

// The value of what `write(JsonWriter&)` writes.
template <class Write>
json::JsonValue written_value(Write&& write) {
  // The writer fills this string, so it is declared before the writer and read only once write has
  // returned.
  std::string text;
  json::JsonWriter w(text);
  write(w);
  return value_of_text(text);
}

}  // namespace

json::JsonValue value_of_text(std::string_view text) {
  auto value = json::read_raw_json_value(text);
  // The parsed value is moved out, since a whole document can be large.
  return value ? std::move(*value) : json::JsonValue();
}

json::JsonValue part_state_result(const document::PartStateReply& state) {
  json::JsonObject o;
  add_part_state(o, state.document, state.report);
  return o;
}

json::JsonValue new_part_result(std::string_view model_id, const document::PartStateReply& state) {
  json::JsonObject o;
  o.insert("modelId", model_id);
  add_part_state(o, state.document, state.report);
  return o;
}

json::JsonValue transaction_result(const document::PartTransactionResult& result) {
  json::JsonObject o;
  add_part_state(o, result.document, result.report);
  // These members come on top of the part state, so a client sees the resulting part even for a
  // dry run or when some operations had errors.
  o.insert("applied", result.applied);
  o.insert("opErrors", document::op_errors_value(result.op_errors));
  o.insert("committed", result.committed);
  o.insert("dryRun", result.dry_run);
  return o;
}

json::JsonValue saved_file_result(const document::SavedFile& file) { return document::saved_file_value(file); }

json::JsonValue export_result(const document::ExportResult& result) {
  return written_value([&](json::JsonWriter& w) { document::write_export_result(w, result); });
}

json::JsonValue dxf_import_result(const document::DxfImportOutcome& outcome) {
  json::JsonObject o;
  o.insert("modelId", outcome.model_id);
  o.insert("sketchId", outcome.sketch_id);
  o.insert("newPart", outcome.new_part);
  add_part_state(o, outcome.transaction.document, outcome.transaction.report);
  // The import summary gets a key of its own beside the part state. Of the transaction only its
  // document and report are passed on.
  o.insert("import", written_value([&](json::JsonWriter& w) { dxf::write_dxf_import_report(w, outcome.summary); }));
  return o;
}

json::JsonValue dxf_inspection_result(const dxf::DxfInspection& inspection) {
  return value_of_text(dxf::dxf_inspection_json(inspection));
}

json::JsonValue sketch_solve_result(const document::PartSketchSolve& solve) {
  return value_of_text(sketch_solve_text(solve));
}

json::JsonValue sketch_edit_result(const document::PartSketchEdit& edit) {
  return value_of_text(sketch_edit_text(edit));
}

json::JsonValue mass_properties_result(const measure::MassPropertiesReport& report) {
  return measure::mass_properties_value(report);
}

json::JsonValue recognition_result(const part::recognize::RecognitionResult& result) {
  return part::recognize::recognition_value(result);
}

}  // namespace lv::desktop_plugin::control
