// Reads arbitrary bytes as a body text; a readable text is written again and
// must read back to the same text, unless a number read from the text does
// not survive writing (a float attribute beyond the float range is written
// as null, which the reader refuses by design).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kernel/topology/body_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto body = lv::topology::deserialize_body(text);
  if (!body) return 0;
  auto written = lv::topology::serialize_body(*body);
  if (!written) std::abort();
  auto again = lv::topology::deserialize_body(*written);
  if (!again) {
    if (again.error().message.find("invalid type: null, expected f64") == std::string::npos) std::abort();
    return 0;
  }
  auto rewritten = lv::topology::serialize_body(*again);
  if (!rewritten || *rewritten != *written) std::abort();
  return 0;
}
