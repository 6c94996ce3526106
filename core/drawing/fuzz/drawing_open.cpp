// Opening a drawing file or a recovery snapshot reads outside bytes: the
// document is read, its schema checked and the whole drawing validated
// before anything else happens. Any bytes must pass or fail these checks
// with a message, never crash; a drawing that passes them writes, reads
// back equal and passes them again.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/drawing/document.hpp"
#include "core/drawing/validation.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lv::drawing;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto doc = parse_drawing_document(text);
  if (!doc) {
    if (invalid_drawing_message("the recovery snapshot", doc.error()).empty()) __builtin_trap();
    return 0;
  }
  if (auto schema = check_drawing_schema(*doc); !schema) {
    if (schema.error().message.empty() || schema.error().hint.empty()) __builtin_trap();
    return 0;
  }
  auto valid = validate_drawing(*doc);
  if (!valid) {
    if (valid.error().empty()) __builtin_trap();
    return 0;
  }
  const std::string id = next_annotation_id(doc->annotations);
  for (const auto& a : doc->annotations) {
    if (a.id == id) __builtin_trap();
  }
  auto written = serialize_drawing_file(*doc);
  if (!written) return 0;  // a point that is not finite: refused by the writer, by design
  auto back = parse_drawing_document(*written);
  if (!back || !(*back == *doc) || !validate_drawing(*back)) __builtin_trap();
  return 0;
}
