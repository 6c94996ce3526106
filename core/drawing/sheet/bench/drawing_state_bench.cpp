// The drawing state reply of a sheet with 100,000 items of every kind and
// views with 20,000 projected edges; the rate is bytes of output per second.

#include <benchmark/benchmark.h>

#include <cmath>

#include <fmt/format.h>

#include "core/drawing/sheet/drawing_state.hpp"

namespace {

using namespace lv::drawing::sheet;

constexpr std::size_t kItems = 100000;
constexpr std::size_t kViews = 4;
constexpr std::size_t kEdgesPerView = 5000;

// A plain function, not a lambda: a lambda is implicitly constexpr, and the
// compiler then tries to evaluate a large static initializer at compile time.
DrawingState make_big_state() {
  // The document, source and bill of materials keep their defaults, so the reply carries no "bom",
  // "sourceModelId" or "sourceRevision" and nearly all its bytes come from items and edges.
  DrawingState state{.model_id = "m7", .revision = 12, .dirty = true};
  SheetLayout sheet{.id = "s1", .width = 841, .height = 594};
  sheet.items.reserve(kItems);
  for (std::size_t i = 0; i < kItems; ++i) {
    // The remainders keep x in [10, 810) and y in [10, 580), so even the longest line, 12.345 by
    // 6.789, ends inside the 841 by 594 sheet. For i = 2000, 1462.2 wraps to 662.2 and x is 672.2.
    const double x = 10.0 + std::fmod(static_cast<double>(i) * 0.7311, 800.0);
    const double y = 10.0 + std::fmod(static_cast<double>(i) * 0.3917, 570.0);
    // Layers repeat every 9 items and shapes every 6, so a given pairing of the two comes back
    // after 18 items.
    SheetItem item{.layer = static_cast<SheetLayer>(i % kSheetLayerCount)};
    switch (i % 6) {
      case 0:
        item.shape = SheetLine{{x, y}, {x + 12.345, y + 6.789}};
        item.view = "v1";
        item.ref = fmt::format("b0:e{}", i % 977);
        break;
      case 1: item.shape = SheetPolyline{{{x, y}, {x + 1.5, y}, {x + 1.5, y + 2.25}, {x, y + 2.25}}, true}; break;
      case 2: item.shape = SheetArc{{x, y}, 4.125, 30.0, 120.0}; break;
      case 3: item.shape = SheetCircle{{x, y}, 2.5}; break;
      case 4: item.shape = SheetText{{x, y}, 3.5, "Ø12.5 ±0.1", TextAnchor::Middle, 0.0, false}; break;
      default: item.shape = SheetFill{{{x, y}, {x - 3, y + 0.5}, {x - 3, y - 0.5}}}; break;
    }
    sheet.items.push_back(std::move(item));
  }
  state.sheets.push_back(std::move(sheet));
  for (std::size_t v = 0; v < kViews; ++v) {
    ViewGeometry view{.id = fmt::format("v{}", v + 1), .min = {-120, -80}, .max = {120, 80}};
    for (std::size_t e = 0; e < kEdgesPerView; ++e) {
      // The edges are short chords along an ellipse with half axes 100 and 60, inside the view's
      // box; 5000 steps of 0.0137 go round it almost eleven times.
      const double t = static_cast<double>(e) * 0.0137;
      ViewEdge edge{.id = fmt::format("b0:e{}", e),
                    .a = {100 * std::cos(t), 60 * std::sin(t)},
                    .b = {100 * std::cos(t + 0.01), 60 * std::sin(t + 0.01)},
                    .visible = e % 3 != 0,
                    .drawn = true,
                    .depth = 12.5 + t};
      // One edge in ten fills the optional centre, radius and hole, so both the short and the long
      // form of an edge are written.
      if (e % 10 == 0) {
        edge.shape = EdgeShape::Circle;
        edge.center = edge.a;
        edge.radius = 3.0;
        edge.hole = HoleInfo{6.0, true, 20.0};
      }
      view.edges.push_back(std::move(edge));
    }
    state.views.push_back(std::move(view));
  }
  return state;
}

void BM_DrawingChangeValue(benchmark::State& bench) {
  // Built ahead of the loop, so making the state is not timed.
  const DrawingState state = make_big_state();
  std::size_t bytes = 0;
  for (auto _ : bench) {
    auto text = drawing_change_value(state);
    // Summed over the iterations, because SetBytesProcessed expects the total of the run and not
    // the size of one reply.
    bytes += text.size();
    benchmark::DoNotOptimize(text);
  }
  bench.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_DrawingChangeValue)->Unit(benchmark::kMillisecond);

}  // namespace
