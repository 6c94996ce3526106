// Scales and fit classes come from users and AI clients as text: any text
// must give a value or a message.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/drawing/dimension_records.hpp"
#include "core/drawing/fits.hpp"
#include "core/drawing/sheet_records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < sizeof(double)) return 0;
  double nominal = 0.0;
  std::memcpy(&nominal, data, sizeof nominal);
  const std::string_view text(reinterpret_cast<const char*>(data) + sizeof nominal, size - sizeof nominal);
  (void)lv::drawing::iso286_deviation(text, nominal);
  (void)lv::drawing::iso286_deviation(text, 10.0);
  (void)lv::drawing::parse_scale(lv::json::JsonValue(std::string(text)));
  (void)lv::drawing::check_tolerance(
      lv::drawing::Tolerance{.type = lv::drawing::ToleranceType::Fit, .fit = std::string(text)});
  return 0;
}
