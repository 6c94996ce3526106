// Rates of the expression language and the parameter evaluation: every
// numeric field of a part goes through expr_to_number at each regeneration.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/part/values/expr_lang.hpp"
#include "core/part/values/parameters.hpp"

namespace {

using namespace lv::part;

// The scope and the expression are built before the loop, so the rate covers expr_to_number alone.
void BM_ExprToNumber(benchmark::State& state) {
  ParameterScope scope;
  scope.values["width"] = 40;
  scope.values["margin"] = 2.5;
  scope.values["angle"] = 30;
  const Expr expr("width/2 + margin*cos(angle) - max(1, margin, 3)^2");
  for (auto _ : state) benchmark::DoNotOptimize(expr_to_number(scope, expr));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ExprToNumber);

void BM_EvaluateParameterChain(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<Parameter> list;
  // Each parameter refers to the next one in the list, the reverse of the order in which values
  // become known. With n = 3, p2 is 1, p1 is 2.01 and p0 is 3.0301.
  for (int i = 0; i < n - 1; ++i) {
    list.push_back({"p" + std::to_string(i), "p" + std::to_string(i + 1) + " * 1.01 + 1", {}, {}, {}, {}});
  }
  list.push_back({"p" + std::to_string(n - 1), 1.0, {}, {}, {}, {}});
  for (auto _ : state) benchmark::DoNotOptimize(evaluate_parameters(list));
  // Counts parameters rather than whole lists, so the rates for 50 and 900 can be compared.
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_EvaluateParameterChain)->Arg(50)->Arg(900);

}  // namespace
