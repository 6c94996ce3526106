/*
 * Writes an export result as one JSON object straight to the writer, in a fixed member order.
 */
#include "core/document/values/export_result.hpp"

namespace lv::document {

void write_export_result(json::JsonWriter& w, const ExportResult& result) {
  w.begin_object();
  w.key("path").string(result.path);
  w.key("bytes").unsigned_integer(result.bytes);
  // An absent list means there were none; readers must not expect an empty array.
  if (!result.warnings.empty()) {
    w.key("warnings").begin_array();
    for (const std::string& s : result.warnings) w.string(s);
    w.end_array();
  }
  if (!result.files.empty()) {
    w.key("files").begin_array();
    for (const std::string& s : result.files) w.string(s);
    w.end_array();
  }
  w.end_object();
}

}  // namespace lv::document
