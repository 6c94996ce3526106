// Assembly files and nested sub-assembly files are outside input: any bytes
// must give a document or an error, never a crash. A document that reads
// must write, read back to the same document and write again identically;
// the value readers must take any parsed value the same way.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/assembly/assembly_file.hpp"
#include "core/assembly/document.hpp"
#include "core/assembly/validation.hpp"
#include "kernel/json/text_reader.hpp"

namespace {

using namespace lv::assembly;

// The document as it reads back after writing: a transform that leaves the
// model in place is left out of the file, so it reads back as no transform.
AssemblyDocument as_written(AssemblyDocument doc) {
  for (Component& c : doc.components) {
    if (is_identity_transform(c.transform)) c.transform = Transform{};
  }
  return doc;
}

void round_trip(const AssemblyDocument& doc) {
  auto text = serialize_assembly_file(doc, std::nullopt);
  // Numbers read from text are finite, so nothing is refused.
  if (!text) __builtin_trap();
  auto back = read_assembly_document(std::string_view(*text));
  if (!back || !(*back == as_written(doc))) __builtin_trap();
  auto again = serialize_assembly_file(*back, std::nullopt);
  if (!again || *again != *text) __builtin_trap();
  AssemblyDocument checked = doc;
  (void)validate_assembly_document(checked);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto doc = read_assembly_document(text)) {
    round_trip(*doc);
    (void)invalid_assembly_message("f.lvasm", lv::json::JsonError{});
  } else {
    (void)invalid_assembly_message("f.lvasm", doc.error());
  }
  auto value = lv::json::read_raw_json_value(text);
  if (!value) return 0;
  if (auto doc = assembly_document_from_value(*value)) round_trip(*doc);
  (void)component_from_value(*value);
  (void)mate_from_value(*value);
  (void)mate_ref_from_value(*value);
  (void)exploded_view_from_value(*value);
  if (auto c = component_from_value(*value)) (void)placement_from_transform(c->transform);
  return 0;
}
