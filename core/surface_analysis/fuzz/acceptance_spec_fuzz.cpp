// Fuzzes the acceptance-spec reader on any bytes: it either refuses the text
// with a message or gives a spec; a spec whose numbers are finite is written
// into a report and read back from the report's value unchanged.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/surface_analysis/report_json.hpp"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lv::surface_analysis;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto spec = read_acceptance_spec_text(text);
  if (!spec) {
    check(!spec.error().message.empty());
    return 0;
  }
  for (const double x : spec_numbers(*spec)) {
    if (!std::isfinite(x)) return 0;
  }
  SurfaceAnalysisReport report;
  report.spec = *spec;
  const lv::json::JsonValue value = report_value(report);
  const lv::json::JsonValue* written = value.find("spec");
  check(written != nullptr);
  const auto back = read_acceptance_spec(*written);
  check(back.has_value() && *back == *spec);
  return 0;
}
