// Arbitrary bytes through the pick reader: whatever reads must read the same
// again from the text written back in array form.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/measure/measure_report.hpp"
#include "kernel/json/writer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto pick = lv::measure::parse_entity_ref(text);
  if (!pick) {
    (void)lv::json::to_string(pick.error());
    return 0;
  }
  // The array form, written from what was read, reads back the same. A
  // number too large for a double reads as infinite and would be written as
  // null: such picks are left there.
  if (pick->point && !lv::core::all_finite(*pick->point)) return 0;
  std::string again;
  lv::json::JsonWriter w(again);
  w.begin_array().string(lv::measure::entity_kind_word(pick->kind));
  pick->model_id ? w.string(*pick->model_id) : w.null();
  pick->body_id ? w.string(*pick->body_id) : w.null();
  pick->id ? w.unsigned_integer(*pick->id) : w.null();
  if (pick->point) {
    w.begin_array().float_number(pick->point->x).float_number(pick->point->y).float_number(pick->point->z).end_array();
  } else {
    w.null();
  }
  w.end_array();
  const auto reread = lv::measure::parse_entity_ref(again);
  if (!reread || *reread != *pick) std::abort();
  return 0;
}
