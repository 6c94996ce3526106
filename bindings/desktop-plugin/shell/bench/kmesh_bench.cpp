// The kmesh scheme: looking a revision's mesh up among 100 open parts of 16
// kept revisions each (goal: under 5 µs per request), on one thread and on
// all at once; and serving one 64 MiB mesh to its last byte (one copy).

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bindings/desktop-plugin/shell/kmesh.hpp"
#include "core/document/open_part.hpp"
#include "core/part/document.hpp"
#include "core/part/regen/regen_state.hpp"

namespace lv::shell {
namespace {

constexpr int kParts = 100;
constexpr int kRevisions = 16;
constexpr std::size_t kSmallMesh = 4096;
constexpr std::size_t kLargeMesh = std::size_t{64} << 20;

std::shared_ptr<document::LumovessaState> hundred_parts() {
  auto state = document::make_lumovessa_state(nullptr);
  auto mesh = std::make_shared<const std::vector<std::uint8_t>>(kSmallMesh, std::uint8_t{7});
  for (int p = 0; p < kParts; ++p) {
    auto first = std::make_shared<part::RegenOutcome>();
    first->bodies.push_back({.id = "f1", .mesh = mesh});
    auto st = document::new_part_state(part::empty_part_document("P"), first, 1);
    st.revisions.clear();
    for (int r = 1; r <= kRevisions; ++r) {
      auto outcome = std::make_shared<part::RegenOutcome>();
      for (int b = 1; b <= 3; ++b) outcome->bodies.push_back({.id = fmt::format("f{}", b), .mesh = mesh});
      st.revisions.push_back({static_cast<std::uint64_t>(r), outcome});
    }
    st.revision = kRevisions;
    state->registry.add(std::make_shared<document::OpenPart>(state->registry.next_model_id(), std::move(st)));
  }
  return state;
}

void BM_KmeshLookup(benchmark::State& bench) {
  static const auto state = hundred_parts();
  // The last part, its oldest kept revision and its last body: the longest
  // walk.
  const std::string path = fmt::format("mesh/m{}/r1/f3", kParts);
  for (auto _ : bench) {
    KmeshResponse response = serve_kmesh_blocking(*state, path);
    if (response.status != 200) bench.SkipWithError("not found");
    benchmark::DoNotOptimize(response.body.data());
  }
  bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_KmeshLookup)->Threads(1)->Threads(static_cast<int>(std::max(1U, std::thread::hardware_concurrency())))
    ->UseRealTime();

void BM_KmeshServeLargeMesh(benchmark::State& bench) {
  static const auto state = [] {
    auto s = document::make_lumovessa_state(nullptr);
    part::ModelSummary imported;
    imported.model_id = s->registry.next_model_id();
    imported.kind = part::ModelKind::Imported;
    imported.bodies.push_back({.body_id = "b0"});
    s->registry.add(document::ImportedModel{
        imported, {std::make_shared<const std::vector<std::uint8_t>>(kLargeMesh, std::uint8_t{3})}});
    return s;
  }();
  const std::string path = decode_kmesh_path("kmesh://localhost/mesh%2Fm1%2Fb0");
  for (auto _ : bench) {
    KmeshResponse response = serve_kmesh_blocking(*state, path);
    benchmark::DoNotOptimize(response.body.back());
  }
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * kLargeMesh));
}
BENCHMARK(BM_KmeshServeLargeMesh)->Unit(benchmark::kMillisecond);

// The floor of the above: one fresh 64 MiB copy and nothing else (on this
// machine bounded by the page faults of the new buffer).
void BM_CopyFloor(benchmark::State& bench) {
  const std::vector<std::uint8_t> source(kLargeMesh, std::uint8_t{3});
  for (auto _ : bench) {
    std::vector<std::uint8_t> copy(source.begin(), source.end());
    benchmark::DoNotOptimize(copy.back());
  }
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * kLargeMesh));
}
BENCHMARK(BM_CopyFloor)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lv::shell
