// Drawing operations arrive from the page and AI clients in batches: any
// sequence of operation values applied to a small drawing must change it or
// fail with a message, never crash. After each operation the drawing is
// validated; one that is valid writes and reads back equal.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/drawing/document.hpp"
#include "core/drawing/drawing_edit.hpp"
#include "core/drawing/drawing_op.hpp"
#include "core/drawing/validation.hpp"
#include "kernel/json/text_reader.hpp"

namespace {

using namespace lv::drawing;

// Front and top views, a dimension, a note and a frame on it, two sheets.
DrawingDocument small_drawing() {
  static const char* const kText = R"({"schema": "lumovessa.drawing/2", "name": "Plate drawing",
    "sheet": {"size": "A3", "orientation": "landscape", "projection": "first-angle"},
    "titleBlock": {"title": "PLATE", "partNumber": "", "material": "", "author": "", "date": "", "revision": "A"},
    "source": {"model": "plate.lvcad"},
    "views": [{"id": "v1", "type": "standard", "orientation": "front", "position": [150, 200]},
              {"id": "v2", "type": "standard", "orientation": "top", "position": [150, 100], "sheet": "s2"},
              {"id": "v3", "type": "detail", "parent": "v1", "center": [10, 5], "radius": 8}],
    "dimensions": [{"id": "d1", "view": "v1", "kind": "horizontal", "refs": ["b0:e1.start", "b0:e1.end"]}],
    "annotations": [{"id": "n1", "type": "note", "text": "DEBURR", "position": [40, 40]},
                    {"id": "n2", "type": "feature_control_frame", "dimension": "d1", "characteristic": "flatness",
                     "tolerance": 0.1, "refs": ["b0:e1"]}],
    "sheets": [{"id": "s1"}, {"id": "s2", "size": "A4"}]})";
  auto doc = parse_drawing_document(kText);
  if (!doc || !validate_drawing(*doc)) __builtin_trap();
  return *doc;
}

void check(const DrawingDocument& doc) {
  if (!validate_drawing(doc)) return;
  auto text = serialize_drawing_file(doc);
  if (!text) return;  // a point that is not finite: refused by the writer, by design
  auto back = parse_drawing_document(*text);
  if (!back || !(*back == doc)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto value = lv::json::read_raw_json_value(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!value) return 0;
  const lv::json::JsonArray* ops = value->as_array();
  if (ops == nullptr) return 0;
  static const DrawingDocument start = small_drawing();
  DrawingDocument doc = start;
  for (const auto& v : *ops) {
    auto op = decode_drawing_op(v);
    if (!op) {
      if (op.error().message.empty()) __builtin_trap();
      continue;
    }
    DrawingDocument work = doc;
    auto edited = apply_drawing_edit(work, *op);
    if (!edited) {
      if (edited.error().empty()) __builtin_trap();
      continue;  // a failed edit is discarded, as the transaction does
    }
    doc = std::move(work);
    check(doc);
  }
  return 0;
}
