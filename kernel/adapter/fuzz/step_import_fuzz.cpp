// Arbitrary bytes through the whole STEP import: the first byte picks the
// entry and flags (bit 2 the model import with its display meshes, else the
// STEP import with bit 0 include hidden bodies, bit 1 leave unplaced), the
// rest is the file. The import answers with bodies or an error value; internal faults
// end up in its guards. Memory and time go to the sanitizers and the fuzzer's
// limits (run with -rss_limit_mb and -malloc_limit_mb).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kernel/adapter/model_import.hpp"
#include "kernel/adapter/step_import.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool include_hidden = (data[0] & 1) != 0;
  const bool unplaced = (data[0] & 2) != 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  if ((data[0] & 4) != 0) {
    const auto model = lv::adapter::import_model(bytes, 0.05);
    if (model && model->bodies.empty()) __builtin_trap();
    return 0;
  }
  const auto imported = lv::adapter::import_step_with_options(bytes, include_hidden, unplaced);
  if (imported) {
    for (const auto& body : imported->bodies) {
      if (body.name.empty()) __builtin_trap();
    }
  }
  return 0;
}
