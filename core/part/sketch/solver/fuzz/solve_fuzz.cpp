// Sketch JSON in, solved: with and without a drag of the first entity and of
// its first named point. Nothing may crash; a result must keep one entity
// per input entity and a finite dof count.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/part/sketch/sketch_json.hpp"
#include "core/part/sketch/solver/sketch_solve.hpp"
#include "kernel/json/text_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lv::part;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = lv::json::read_raw_json_value(text);
  if (!value) return 0;
  auto sketch = read_sketch(*value);
  if (!sketch) return 0;
  // Keep each run short: the solve is dense per coupled group.
  if (sketch->entities.size() > 64 || sketch->constraints.size() + sketch->dimensions.size() > 128) return 0;
  ParameterScope scope;
  scope.values["a"] = 3;
  const auto check = [&](const auto& r) {
    if (!r) return;
    if (r->entities.size() != sketch->entities.size()) __builtin_trap();
    if (r->report.dof > 64 * 40) __builtin_trap();
  };
  check(solver::solve_sketch_in_solver(*sketch, scope));
  if (sketch->entities.empty()) return 0;
  const std::string id = entity_id(sketch->entities.front());
  for (const auto& handle : std::vector<std::string>{id, id + ".start", id + ".startTangent", "origin"}) {
    check(solver::solve_sketch_in_solver(*sketch, scope, solver::DragSpec{handle, {1.5, -2.0}, std::nullopt}));
  }
  check(solver::solve_sketch_in_solver(*sketch, scope, solver::DragSpec{id, {0.0, 0.0}, Vec2{1e300, -1e300}}));
  return 0;
}
