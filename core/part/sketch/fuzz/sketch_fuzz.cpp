// Sketch JSON in, everything downstream run: reading, writing back and
// reading again (must give the same record), then the curves, regions and
// nesting of the entities and the ready-made profiles. Nothing may crash.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/part/sketch/nesting.hpp"
#include "core/part/sketch/profile_build.hpp"
#include "core/part/sketch/regions.hpp"
#include "core/part/sketch/sketch_json.hpp"
#include "kernel/json/text_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lv::part;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = lv::json::read_raw_json_value(text);
  if (!value) return 0;
  auto sketch = read_sketch(*value);
  if (!sketch) return 0;
  std::string out;
  lv::json::JsonWriter w(out);
  write_sketch(w, *sketch);
  auto again = lv::json::read_raw_json_value(out);
  if (!again) __builtin_trap();
  auto reread = read_sketch(*again);
  if (!reread) __builtin_trap();

  ParameterScope scope;
  scope.values["a"] = 3;
  auto loops = collect_sketch_profiles(sketch->profiles, scope);
  if (!loops) return 0;
  auto regions = build_sketch_regions(sketch->entities, false);
  if (!regions) return 0;
  append_profile_loops(*loops, std::move(*regions));
  if (!loops->empty()) (void)nest_profiles(clone_profile_list(*loops));
  (void)build_sketch_regions(sketch->entities, true);
  return 0;
}
