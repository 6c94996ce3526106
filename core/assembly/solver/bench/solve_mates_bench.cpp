/*
 * Times solve_mates on one long chain of mated blocks. The problem is built once, outside the
 * timed loop, and each iteration solves it again from the same start, so the iterations do equal
 * work. The generator has a fixed seed, which keeps runs comparable.
 */
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "core/assembly/solver/mate_solve.hpp"

namespace {

using namespace lv::assembly::solver;
using lv::assembly::MateKind;
using lv::core::Point3;
using lv::core::Vector3;

// A fixed base and fifty blocks stacked in a chain, each seated on the one
// below (coincident faces) and pinned to it (concentric axes): 100 mates
// on 51 components, started from seeded perturbed placements.
SolveProblem chain_problem() {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  SolveProblem p;
  p.scale = 500.0;
  p.components.push_back({"c1", RigidTransform::identity(), {0, 0, 5}, true});
  // Components[0] is the base, so block i has index i and sits on index i - 1. Mates 2i - 1 and 2i
  // belong to block i.
  for (int i = 1; i <= 50; ++i) {
    RigidTransform start = rotation_of_vector({0.05 * u(rng), 0.05 * u(rng), 0.5 * u(rng)});
    start.m[9] = 3.0 * u(rng);
    start.m[10] = 3.0 * u(rng);
    // Blocks are 10 high, so the solved height is 10i; the start is off by at most 2.
    start.m[11] = 10.0 * i + 2.0 * u(rng);
    p.components.push_back({"c" + std::to_string(i + 1), start, {0, 0, 5}, false});
    const std::size_t below = static_cast<std::size_t>(i - 1);
    const std::size_t self = static_cast<std::size_t>(i);
    p.mates.push_back({"m" + std::to_string(2 * i - 1),
                       PairConstraint{below, self, MateKind::Coincident, false, 0.0, MatePlane{{0, 0, 10}, {0, 0, 1}},
                                      MatePlane{{0, 0, 0}, {0, 0, -1}}}});
    p.mates.push_back({"m" + std::to_string(2 * i),
                       PairConstraint{below, self, MateKind::Concentric, false, 0.0,
                                      MateAxis{2.0, {0, 0, 0}, {0, 0, 1}}, MateAxis{2.0, {0, 0, 0}, {0, 0, 1}}}});
  }
  return p;
}

void BM_SolveMatesChain(benchmark::State& state) {
  const SolveProblem problem = chain_problem();
  for (auto _ : state) {
    SolveResult result = solve_mates(problem, std::nullopt);
    // Each of the 50 blocks can still turn about the shared axis, hence 50 freedoms. A solve that
    // stops early would otherwise look fast.
    if (!result.report.solved || result.report.dof != 50) state.SkipWithError("the chain did not solve");
    benchmark::DoNotOptimize(result);
  }
  // Reports throughput in mates, not in whole solves.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(problem.mates.size()));
}
BENCHMARK(BM_SolveMatesChain)->Unit(benchmark::kMillisecond);

}  // namespace
