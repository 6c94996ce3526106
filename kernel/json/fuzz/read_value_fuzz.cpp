// Fuzzes the text reader: any input either fails with a positioned message
// or gives a value whose compact and pretty texts read back to the same value
// and render byte-identically; skipping and record reading agree with it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kernel/json/numeric_records.hpp"
#include "kernel/json/record.hpp"
#include "kernel/json/text_reader.hpp"
#include "kernel/json/writer.hpp"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = lv::json::read_raw_json_value(text);

  lv::json::TextReader skipper(text);
  auto skipped = skipper.skip_value();
  const bool skip_ok = skipped && skipper.finish().has_value();
  check(skip_ok == value.has_value());

  if (!value) {
    // The numeric record reader must fail cleanly on anything.
    lv::json::TextReader mr(text);
    (void)lv::json::read_matrix4(mr);
    check(value.error().line >= 1);
    (void)lv::json::describe_json_error(value.error());
    return 0;
  }
  for (const auto layout : {lv::json::Layout::Compact, lv::json::Layout::Pretty}) {
    const std::string written = lv::json::write_json(*value, layout);
    auto back = lv::json::read_raw_json_value(written);
    check(back.has_value());
    check(*back == *value);
    check(lv::json::write_json(*back, layout) == written);
  }

  // Record reading from the value and from the text must not crash.
  static const lv::json::RecordSpec spec{.name = "Rec", .members = {{"a"}, {"b", false}, {"c", false}}};
  lv::json::RecordReader r(*value, spec);
  (void)r.field<double>("a");
  (void)r.optional<std::vector<std::uint32_t>>("b");
  (void)r.optional<std::string>("c");
  (void)r.finish();

  lv::json::TextReader tr(text);
  (void)lv::json::read_text_record(tr, spec, [&](std::size_t) { return tr.skip_value(); });
  lv::json::TextReader mr(text);
  (void)lv::json::read_matrix4(mr);
  return 0;
}
