// Assembly operations come from the page and from AI clients: any bytes
// that read as JSON (one operation or a list of them) must give an
// operation or a refusal, never a crash, and applying them in turn to a
// small document must either change it or leave it exactly as it was.
// Every `model` source resolves to a saved part or an embedded one.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/assembly/assembly_file.hpp"
#include "core/assembly/ops/apply_asm_op.hpp"
#include "kernel/json/text_reader.hpp"

namespace {

using namespace lv::assembly;

const AssemblyDocument& base_document() {
  static const AssemblyDocument doc = *read_assembly_document(std::string_view(R"({
    "schema": "lumovessa.assembly/1", "name": "Fuzz",
    "parameters": [{"name": "w", "value": 10}, {"name": "h", "value": "w/2"}],
    "components": [
      {"id": "c1", "source": {"path": "a.lvcad"}, "fixed": true},
      {"id": "c2", "source": {"step": "b.step"}, "transform": {"position": [1, 2, 3], "quaternion": [0, 0, 0, 1]}}],
    "mates": [
      {"id": "m1", "type": "distance", "value": "w", "a": {"component": "c1", "plane": "XY"},
       "b": {"component": "c2", "plane": "XY"}}]})"));
  return doc;
}

std::expected<ComponentSource, std::string> lookup(std::string_view id) {
  if (id == "m1") return PathSource{"/saved.lvcad"};
  if (id == "m2") return PartSource{};
  return std::unexpected(std::string("no open model with id '") + std::string(id) + "'");
}

std::string text_of(const AssemblyDocument& doc) {
  std::string out;
  write_assembly_document_compact(doc, out);
  return out;
}

void apply_one(AssemblyDocument& doc, lv::json::JsonValue value) {
  auto op = read_asm_op(std::move(value));
  if (!op) {
    if (op.error().message.empty()) __builtin_trap();
    return;
  }
  const std::string before = text_of(doc);
  auto applied = apply_asm_op(doc, std::move(*op), lookup);
  // A refusal leaves the document as it was.
  if (!applied && text_of(doc) != before) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto value = lv::json::read_raw_json_value(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!value) return 0;
  AssemblyDocument doc = base_document();
  if (const auto* list = value->as_array(); list != nullptr && !list->empty() && (*list)[0].is_array()) {
    for (const auto& element : *list) apply_one(doc, element);
  } else {
    apply_one(doc, std::move(*value));
  }
  return 0;
}
