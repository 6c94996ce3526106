// The arguments of a new drawing come from the page and AI clients: any
// name, sheet and title block patch and view list, for any kind of source,
// must build a valid first document or fail with a message, never crash.
// A document built writes and reads back equal.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/drawing/document.hpp"
#include "core/drawing/new_document.hpp"
#include "core/drawing/validation.hpp"
#include "kernel/json/text_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lv::drawing;
  if (size < 1) return 0;
  // The first byte picks the source kind and the flags; the rest is an
  // object of the request's members.
  const std::uint8_t pick = data[0];
  auto value = lv::json::read_raw_json_value(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  if (!value || !value->is_object()) return 0;
  NewDrawingRequest request{.source = "m1"};
  if (const auto* name = value->find("name"); name != nullptr && name->as_string() != nullptr) {
    request.name = *name->as_string();
  }
  if (const auto* sheet = value->find("sheet")) request.sheet = *sheet;
  if (const auto* views = value->find("views")) request.views = *views;
  if (const auto* block = value->find("titleBlock")) request.title_block = *block;
  request.bom_table = (pick & 4) != 0;
  const NewDrawingSource source{.name = "Bracket", .reference = "/w/bracket.lvcad",
                                .kind = static_cast<SourceKind>(pick % 3)};
  auto built = build_new_drawing(request, source, "2026-12-18");
  if (!built) {
    if (built.error().empty()) __builtin_trap();
    return 0;
  }
  if (!validate_drawing(built->document)) __builtin_trap();
  auto text = serialize_drawing_file(built->document);
  if (!text) return 0;  // a point that is not finite: refused by the writer, by design
  auto back = parse_drawing_document(*text);
  if (!back || !(*back == built->document)) __builtin_trap();
  return 0;
}
