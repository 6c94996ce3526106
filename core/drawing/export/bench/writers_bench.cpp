// The sheet writers on a sheet of 100,000 items of every kind; the rate is
// bytes of output per second.

#include <benchmark/benchmark.h>

#include <cmath>

#include "core/drawing/export/dxf_writer.hpp"
#include "core/drawing/export/pdf_writer.hpp"
#include "core/drawing/export/svg_writer.hpp"

namespace {

using namespace lv::drawing::sheet;

constexpr std::size_t kItems = 100000;

// A plain function, not a lambda: a lambda is implicitly constexpr, and the
// compiler then tries to evaluate the whole static initializer (100,000
// items) at compile time before giving up, which takes many minutes.
SheetLayout make_big_sheet() {
  SheetLayout s{.id = "s1", .width = 841, .height = 594};
  s.items.reserve(kItems);
  for (std::size_t i = 0; i < kItems; ++i) {
    const double x = 10.0 + std::fmod(static_cast<double>(i) * 0.7311, 800.0);
    const double y = 10.0 + std::fmod(static_cast<double>(i) * 0.3917, 570.0);
    const auto layer = static_cast<SheetLayer>(i % kSheetLayerCount);
    SheetShape shape;
    switch (i % 6) {
      case 0: shape = SheetLine{{x, y}, {x + 12.345, y + 6.789}}; break;
      case 1: shape = SheetPolyline{{{x, y}, {x + 1.5, y}, {x + 1.5, y + 2.25}, {x, y + 2.25}}, true}; break;
      case 2: shape = SheetArc{{x, y}, 4.125, 30.0, 120.0}; break;
      case 3: shape = SheetCircle{{x, y}, 2.5}; break;
      case 4: shape = SheetText{{x, y}, 3.5, "Ø12.5 ±0.1", TextAnchor::Middle, 0.0, false}; break;
      default: shape = SheetFill{{{x, y}, {x - 3, y + 0.5}, {x - 3, y - 0.5}}}; break;
    }
    s.items.push_back({.shape = std::move(shape), .layer = layer});
  }
  return s;
}

const SheetLayout& big_sheet() {
  static const SheetLayout sheet = make_big_sheet();
  return sheet;
}

// The PDF writer takes the sheets of a drawing: one of them here.
const std::vector<SheetLayout>& big_sheets() {
  static const std::vector<SheetLayout> sheets{big_sheet()};
  return sheets;
}

using Writer = std::string (*)();

void BM_WriteSheet(benchmark::State& state, Writer write) {
  write();  // the sheets are built outside the timing
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto out = write();
    bytes += out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK_CAPTURE(BM_WriteSheet, Pdf, +[] { return lv::drawing::exporting::write_drawing_pdf(big_sheets(), "Bench"); })
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WriteSheet, Dxf, +[] { return lv::drawing::exporting::write_drawing_dxf(big_sheet()); })
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WriteSheet, Svg, +[] { return lv::drawing::exporting::write_drawing_svg(big_sheet(), "Bench"); })
    ->Unit(benchmark::kMillisecond);

}  // namespace
