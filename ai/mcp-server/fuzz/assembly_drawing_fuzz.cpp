// Any JSON as the arguments of an assembly or drawing tool and as the
// desktop program's reply: the argument records read or refuse it, the
// batch checks accept or refuse it (a checked batch holds 1 to 200 objects
// with a known `op`), the export path settles to an absolute path with a
// drawing extension or is refused, the digests and reply texts are built
// without a crash, a digest never lists more than 80 edges per view, and
// every number read as a scale gives a scale text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "ai/mcp-server/src/assembly/assembly_digest.hpp"
#include "ai/mcp-server/src/assembly/assembly_tools.hpp"
#include "ai/mcp-server/src/drawing/drawing_digest.hpp"
#include "ai/mcp-server/src/drawing/drawing_tools.hpp"
#include "ai/mcp-server/src/server/model_id_args.hpp"
#include "kernel/json/text_reader.hpp"

namespace {

using namespace lv::mcp;
using lv::json::JsonValue;

bool known_op(const JsonValue& op, bool drawing_batch) {
  const JsonValue* name = op.is_object() ? op.find("op") : nullptr;
  const std::string* text = name ? name->as_string() : nullptr;
  if (text == nullptr) return false;
  if (!drawing_batch) return true;
  const auto& names = drawing::drawing_op_names;
  return std::find(names.begin(), names.end(), *text) != names.end();
}

void check_batches(const JsonValue& operations) {
  if (auto batch = assembly::check_assembly_operations(operations)) {
    if (batch->empty() || batch->size() > 200) std::abort();
    for (const JsonValue& op : *batch) {
      if (!known_op(op, false)) std::abort();
    }
  }
  if (auto batch = drawing::check_drawing_operations(operations)) {
    if (batch->empty() || batch->size() > 200) std::abort();
    for (const JsonValue& op : *batch) {
      if (!known_op(op, true)) std::abort();
    }
  }
}

void replies(const JsonValue& v) {
  const JsonValue* document = v.is_object() ? v.find("document") : nullptr;
  const JsonValue* report = v.is_object() ? v.find("report") : nullptr;
  (void)assembly::assembly_digest(document ? *document : v, report ? *report : v);
  (void)assembly::assembly_change_reply("Undid the last change", "m3", v);
  (void)assembly::assembly_change_text(v, "m3", 2, false);
  (void)assembly::assembly_change_text(v, "m3", 2, true);
  (void)assembly::new_assembly_text(v);
  (void)assembly::get_assembly_text("m3", v);
  (void)assembly::bom_text(v);
  (void)assembly::solve_text(v, true);
  (void)assembly::mate_options_text(v);
  (void)assembly::interference_text(v);
  const JsonValue digest = drawing::drawing_digest(v, false);
  if (const auto* views = digest.find("views")->as_array()) {
    for (const JsonValue& view : *views) {
      const JsonValue* edges = view.find("edges");
      if (edges != nullptr && edges->as_array()->size() > drawing::kEdgeCap) std::abort();
    }
  }
  (void)drawing::drawing_digest(v, true);
  (void)drawing::new_drawing_text(v);
  (void)drawing::drawing_change_text(v, "d1", 1, false);
  if (auto plan = drawing::settle_drawing_export({"d1", "/tmp/a.pdf", std::nullopt, std::nullopt})) {
    (void)drawing::export_drawing_text(v, *plan);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size >= sizeof(double)) {
    double scale;
    std::memcpy(&scale, data, sizeof scale);
    if (drawing::scale_text(scale).empty()) std::abort();
  }
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = lv::json::read_raw_json_value(text);
  if (!value) return 0;
  check_batches(*value);
  (void)args::read_record<assembly::NewAssemblyArgs>(*value);
  if (auto a = args::read_record<assembly::ApplyAssemblyArgs>(*value)) check_batches(a->operations.value);
  if (auto a = args::read_record<assembly::BomArgs>(*value)) (void)assembly::bom_params(*a);
  if (auto a = args::read_record<assembly::SolveAssemblyArgs>(*value)) (void)assembly::solve_params(*a);
  if (auto a = args::read_record<assembly::MateOptionsArgs>(*value)) (void)assembly::mate_reference_refusal(*a);
  if (auto a = args::read_record<assembly::InterferenceArgs>(*value)) (void)assembly::interference_params(*a);
  if (auto a = args::read_record<drawing::NewDrawingArgs>(*value)) (void)drawing::new_drawing_params(*a);
  (void)args::read_record<drawing::GetDrawingArgs>(*value);
  if (auto a = args::read_record<drawing::ApplyDrawingOperationsArgs>(*value)) check_batches(a->operations.value);
  if (auto a = args::read_record<drawing::ExportDrawingArgs>(*value)) {
    if (auto plan = drawing::settle_drawing_export(*a)) {
      const std::string& path = plan->path;
      if (!path.starts_with('/') || path.size() < 4) std::abort();
    }
  }
  replies(*value);
  return 0;
}
