// The STEP reader's geometry on the generated benchmark file:
// - conversion: every face's surface and every edge of its loops converted
//   (vertices, curves and surfaces resolved from the tables on the way), in
//   faces per second on one core;
// - searches: the parameters of surface points of every kind, without a hint
//   (presearch and closed forms) and with one near the answer;
// - edge polylines in the faces' (u, v), in points per second.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <vector>

#include "kernel/io/bench/step_bench_file.hpp"
#include "kernel/io/step_load.hpp"
#include "kernel/io/step_surface_eval.hpp"
#include "kernel/io/step_surface_search.hpp"
#include "kernel/io/step_uv_polyline.hpp"
#include "kernel/io/tests/step_face_walk.hpp"

namespace {

namespace io = lv::io;
namespace sg = lv::io::step_geometry;
using lv::core::Matrix4;
using lv::core::Point3;

constexpr std::size_t kFileBytes = std::size_t{16} << 20;

const io::StepModel& model() {
  static const io::StepModel m = [] {
    auto loaded = io::load_step(io::bench::generate_step_file(kFileBytes));
    if (!loaded) std::abort();
    return std::move(*loaded);
  }();
  return m;
}

void BM_StepFaceConversion(benchmark::State& state) {
  const io::StepModel& m = model();
  std::size_t faces = 0;
  for (auto _ : state) {
    const auto counts = io::test::walk_faces(m);
    if (counts.surfaces != counts.faces || counts.edge_curves != counts.edges) {
      state.SkipWithError("a face or an edge of the generated file did not convert");
      break;
    }
    faces += counts.faces;
  }
  state.counters["faces/s"] = benchmark::Counter(static_cast<double>(faces), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StepFaceConversion)->Unit(benchmark::kMillisecond)->UseRealTime();

// A surface of every searched kind with sample points and their parameters.
struct SearchCase {
  sg::Surface surface;
  std::vector<Point3> points;
  std::vector<io::SurfaceParameter> parameters;
};

Matrix4 placed(double x, double y, double z) {
  Matrix4 m = Matrix4::identity();
  m.col(3) = {x, y, z, 1.0};
  return m;
}

std::vector<SearchCase> search_cases() {
  std::vector<sg::Surface> surfaces;
  surfaces.push_back(sg::ElementarySurface{sg::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}});
  surfaces.push_back(sg::ElementarySurface{sg::SphericalSurface{lv::geometry::Sphere{{0, 0, 0}, 2.0}, placed(1, 2, 3), true}});
  sg::CylindricalSurface cylinder;
  cylinder.entity = {{2, 0, 0}, {2, 0, 1}, {0, 0, 0}, {0, 0, 1}};
  cylinder.orientation = false;
  surfaces.push_back(sg::ElementarySurface{cylinder});
  sg::ConicalSurface cone;
  cone.entity = {{1, 0, 0}, {1.5, 0, 1}, {0, 0, 0}, {0, 0, 1}};
  cone.orientation = false;
  surfaces.push_back(sg::ElementarySurface{cone});
  surfaces.push_back(sg::ElementarySurface{sg::ToroidalSurface{lv::geometry::Torus{{0, 0, 0}, 3.0, 1.0}, placed(0, 0, 1), true}});
  surfaces.push_back(sg::BsplineSurface{{lv::geometry::KnotVec{{0, 0, 0, 1, 1, 1}}, lv::geometry::KnotVec{{0, 0, 1, 2, 2}}},
                                        {{{0, 0, 0}, {0, 1, 1}, {0, 2, 0}},
                                         {{1, 0, 1}, {1, 1, 2}, {1, 2, 1}},
                                         {{2, 0, 0}, {2, 1, 0.5}, {2, 2, 0}}}});
  surfaces.push_back(sg::NurbsSurface{{lv::geometry::KnotVec{{0, 0, 0, 1, 1, 1}}, lv::geometry::KnotVec{{0, 0, 1, 1}}},
                                      {{{0, 0, 0, 1}, {0, 2, 0, 1}},
                                       {{0.7, 0, 0.7, 0.7}, {0.7, 1.4, 0.7, 0.7}},
                                       {{1, 0, 0, 1}, {1, 2, 0, 1}}}});
  std::vector<SearchCase> out;
  for (auto& s : surfaces) {
    SearchCase c{std::move(s), {}, {}};
    const auto [ur, vr] = io::surface_parameter_range(c.surface);
    const auto finite = [](lv::geometry::ParameterBound b, double fallback) {
      return b.kind == lv::geometry::ParameterBound::Kind::Unbounded ? fallback : b.value;
    };
    const double u0 = finite(ur.first, -1.0), u1 = finite(ur.second, 1.0);
    const double v0 = finite(vr.first, -1.0), v1 = finite(vr.second, 1.0);
    for (int i = 1; i < 8; ++i) {
      for (int j = 1; j < 8; ++j) {
        const double u = u0 + (u1 - u0) * i / 8.0;
        const double v = v0 + (v1 - v0) * j / 8.0;
        c.points.push_back(io::step_surface_subs(c.surface, u, v));
        c.parameters.push_back({u, v});
      }
    }
    out.push_back(std::move(c));
  }
  return out;
}

void BM_StepSurfaceSearch(benchmark::State& state) {
  const bool hinted = state.range(0) != 0;
  const auto cases = search_cases();
  std::size_t searches = 0;
  for (auto _ : state) {
    for (const auto& c : cases) {
      for (std::size_t k = 0; k < c.points.size(); ++k) {
        // The hint is read by kind; near the answer either way for the
        // kinds where the order matters little to the cost.
        const io::SurfaceHint hint =
            hinted ? io::SurfaceHint{io::SurfaceParameter{c.parameters[k].first + 1e-3, c.parameters[k].second}}
                   : io::SurfaceHint{};
        benchmark::DoNotOptimize(io::step_surface_find_parameter(c.surface, c.points[k], hint, 100));
        ++searches;
      }
    }
  }
  state.counters["searches/s"] = benchmark::Counter(static_cast<double>(searches), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StepSurfaceSearch)->ArgName("hint")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_CurveUvPolyline(benchmark::State& state) {
  std::vector<io::test::EdgeOnFace> edges;
  {
    // A share of the file is enough for a steady rate.
    const auto m = io::load_step(io::bench::generate_step_file(std::size_t{2} << 20));
    if (!m) std::abort();
    (void)io::test::walk_faces(*m, {.collected = &edges});
  }
  std::size_t points = 0;
  for (auto _ : state) {
    for (const auto& e : edges) {
      const auto uv = io::curve_uv_polyline(e.curve, e.surface, 1e-3);
      if (!uv) {
        state.SkipWithError("an edge of the generated file has no polyline");
        return;
      }
      points += uv->size();
    }
  }
  state.counters["points/s"] = benchmark::Counter(static_cast<double>(points), benchmark::Counter::kIsRate);
  state.counters["edges"] = static_cast<double>(edges.size());
}
BENCHMARK(BM_CurveUvPolyline)->Unit(benchmark::kMillisecond);

}  // namespace
