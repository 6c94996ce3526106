// The sketch argument of the sketch commands is outside input: any JSON must
// read as a sketch (a feature record or a bare sketch) or give a message, and
// a sketch read must solve, nest and lay out its text without a crash.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/document/sketch_session.hpp"
#include "core/part/sketch/solver/sketch_solve.hpp"
#include "kernel/json/text_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = lv::json::read_raw_json_value(text);
  if (!value) return 0;
  auto resolved = lv::document::resolve_sketch_arg(*value);
  if (!resolved) {
    if (resolved.error().message.empty()) __builtin_trap();
    return 0;
  }
  // Small sketches only: the solver's own time is not what is fuzzed here.
  if (resolved->sketch.entities.size() > 16) return 0;
  auto solved = lv::part::solver::solve_sketch_in_solver(resolved->sketch, lv::part::ParameterScope{});
  if (solved) (void)lv::document::collect_text_outlines(solved->entities);
  return 0;
}
