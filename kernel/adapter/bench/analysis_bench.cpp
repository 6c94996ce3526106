// The analysis queries on a body of 1,000 faces (a plate with 994 round
// holes), beside the display tessellation of the same body that they must
// beat, and the grouping of 256 cylinders (the tools that drill a plate),
// each on one thread (argument 1) and on all cores (argument 0). Rates are
// faces, edges or bodies per second over wall time.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "kernel/adapter/bench/bench_bodies.hpp"
#include "kernel/adapter/body_grouping.hpp"
#include "kernel/adapter/listings.hpp"
#include "kernel/adapter/measurements.hpp"
#include "kernel/meshing/tessellate.hpp"
#include "kernel/topology/face_copy.hpp"

namespace lv::adapter::bench {
namespace {

const api::BodyHandle& thousand_face_plate() {
  static const api::BodyHandle body =
      meshing::testing::solid_body({meshing::testing::perforated_plate_shell(710, 140, 10, 71, 14, 3)});
  return body;
}

template <typename Query>
void run_query(benchmark::State& state, Query query) {
  const auto limit = thread_limit(state);
  std::int64_t items = 0;
  for (auto _ : state) {
    auto result = query(thousand_face_plate());
    if (!result) {
      state.SkipWithError(result.error().message.c_str());
      return;
    }
    items += static_cast<std::int64_t>(result->size());
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(items);
}

void BM_ListFaces(benchmark::State& state) { run_query(state, [](const auto& b) { return list_faces(b); }); }
BENCHMARK(BM_ListFaces)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ListEdges(benchmark::State& state) { run_query(state, [](const auto& b) { return list_edges(b); }); }
BENCHMARK(BM_ListEdges)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

// The yardstick: the display mesh of the same body at 0.01 mm.
void BM_TessellateThousandFaces(benchmark::State& state) {
  run_query(state, [](const auto& b) {
    auto mesh = meshing::tessellate_body(b, 0.01);
    return mesh ? std::expected<std::vector<std::uint32_t>, api::KernelError>(mesh->face_ids)
                : std::unexpected(mesh.error());
  });
}
BENCHMARK(BM_TessellateThousandFaces)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_BodyMeasurements(benchmark::State& state) {
  run_query(state, [](const auto& b) {
    auto m = body_measurements(b);
    return m ? std::expected<std::vector<FaceMeasurement>, api::KernelError>(std::move(m->faces))
             : std::unexpected(m.error());
  });
}
BENCHMARK(BM_BodyMeasurements)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

// 16 x 16 cylinders of radius 2 and height 20 at a pitch of 10 mm.
std::vector<api::BodyHandle> plate_tools() {
  std::vector<api::BodyHandle> tools;
  const topology::Shell cylinder = meshing::testing::cylinder_shell(2, 20);
  for (int i = 0; i < 16; ++i) {
    for (int j = 0; j < 16; ++j) {
      core::Matrix4 m = core::Matrix4::identity();
      m.w = {10.0 * i, 10.0 * j, -5.0, 1.0};
      topology::ElementCopy copy(m);
      topology::Shell moved;
      for (const topology::Face& face : cylinder.faces) moved.faces.push_back(copy.face(face));
      tools.push_back(meshing::testing::solid_body({std::move(moved)}));
    }
  }
  return tools;
}

void BM_Batch256Cylinders(benchmark::State& state) {
  const auto limit = thread_limit(state);
  const std::vector<api::BodyHandle> tools = plate_tools();
  for (auto _ : state) {
    auto groups = batch(tools);
    if (groups.size() != 1) {
      state.SkipWithError("the tools should form one group");
      return;
    }
    benchmark::DoNotOptimize(groups);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(tools.size()));
}
BENCHMARK(BM_Batch256Cylinders)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lv::adapter::bench
