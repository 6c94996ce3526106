// Drawing files and recovery snapshots are outside input, and so are the
// values drawing operations read records from: any bytes must give a
// document, a record or an error, never a crash. A document that reads must
// write, read back to the same document and write again identically.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/drawing/document.hpp"
#include "core/drawing/edits.hpp"
#include "kernel/json/text_reader.hpp"

namespace {

using namespace lv::drawing;

void round_trip(const DrawingDocument& doc) {
  (void)check_drawing_schema(doc);
  (void)required_drawing_schema(doc);
  // Numbers read from text are finite, so nothing is refused.
  auto text = serialize_drawing_file(doc);
  if (!text) __builtin_trap();
  auto back = parse_drawing_document(*text);
  if (!back || !(*back == doc)) __builtin_trap();
  auto again = serialize_drawing_file(*back);
  if (!again || *again != *text) __builtin_trap();
}

// A value read as every record, and as a patch of one.
void decode_all(const lv::json::JsonValue& v) {
  if (auto view = decode_drawing_value(v, "view")) {
    if (!(*view_from_value(encode_view_value(*view)) == *view)) __builtin_trap();
  }
  if (auto d = decode_dimension_value(v)) {
    if (!(*dimension_from_value(encode_dimension_value(*d)) == *d)) __builtin_trap();
    (void)check_tolerance(d->tolerance.value_or(Tolerance{}));
  }
  if (auto a = decode_annotation_value(v)) {
    if (!(*annotation_from_value(encode_annotation_value(*a)) == *a)) __builtin_trap();
  }
  (void)decode_sheet_value(v);
  (void)decode_sheet_def_value(v);
  (void)decode_title_block_value(v);
  lv::json::JsonValue form = encode_view_value(View{.id = "v1", .orientation = ViewOrientation::Front});
  if (merge_record_patch(form, v, "v1")) (void)decode_drawing_value(form, "view");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto doc = parse_drawing_document(text)) {
    round_trip(*doc);
  } else {
    (void)invalid_drawing_message("f.lvdrw", doc.error());
  }
  if (auto value = lv::json::read_raw_json_value(text)) decode_all(*value);
  return 0;
}
