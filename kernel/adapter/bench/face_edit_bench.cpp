// Direct face edits of a prism over a regular 98-gon (circumradius 50,
// height 20, 100 faces) on one core: every side face offset by 1, and the
// top moved up by 5. Rates are edits per second.

#include <benchmark/benchmark.h>

#include <vector>

#include "kernel/adapter/bench/bench_bodies.hpp"
#include "kernel/adapter/face_edits.hpp"
#include "kernel/adapter/tests/edit_fixtures.hpp"

namespace lv::adapter::bench {
namespace {

const api::BodyHandle& prism() {
  static const api::BodyHandle body = testing::polygon_prism(98, 50, 20);
  return body;
}

void BM_OffsetPrismSides(benchmark::State& state) {
  const auto limit = thread_limit(state);
  // Faces: bottom (0), the 98 sides, top (99).
  std::vector<FaceOffset> offsets;
  for (std::uint32_t f = 1; f <= 98; ++f) offsets.push_back({f, 1.0});
  for (auto _ : state) {
    auto edited = offset_faces(prism(), offsets);
    if (!edited) {
      state.SkipWithError(edited.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(edited);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OffsetPrismSides)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_MovePrismTop(benchmark::State& state) {
  const auto limit = thread_limit(state);
  const std::vector<std::uint32_t> top{99};
  const auto up = testing::translation_rows(0, 0, 5);
  for (auto _ : state) {
    auto edited = move_faces(prism(), top, up);
    if (!edited) {
      state.SkipWithError(edited.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(edited);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MovePrismTop)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lv::adapter::bench
