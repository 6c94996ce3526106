// Reading speed of DXF files: a generated drawing of about 100 MB written as
// an R2000 program writes it (handles, owners, subclass markers, a mix of
// lines, arcs, circles, light polylines and texts), in the ASCII and the
// binary form, reported as bytes per second on one core; and nested arrayed
// blocks that expand to 200,000 shapes.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "core/dxf/reader.hpp"
#include "core/dxf/tests/dxf_fixture.hpp"

namespace {

using lv::dxf::testing::FixtureWriter;

void entity_head(FixtureWriter& w, const char* kind, std::uint64_t handle, const char* subclass) {
  w.group(0, kind);
  w.group(5, fmt::format("{:X}", handle));
  w.group(330, "1F");
  w.group(100, "AcDbEntity");
  w.group(8, handle % 7 == 0 ? "Hidden" : "Outline");
  w.group(100, subclass);
}

// Per ten records: three lines, a circle, an arc, a closed light polyline
// with a bulge, a control-point spline of 40 points, a hatch (skipped, as
// the reader does not draw hatches) with a boundary of many points, a text
// and a two-line multi-line text: about 7 kB for 12 shapes in the ASCII
// form, so that 100 MB stay within the drawing's 200,000 shapes. The binary
// form is denser; its hatches take more points to fill the same size.
std::string generated_drawing(bool binary, std::size_t target_bytes) {
  FixtureWriter w(binary, "\r\n");
  w.group(0, "SECTION");
  w.group(2, "HEADER");
  w.group(9, "$ACADVER");
  w.group(1, "AC1015");
  w.group(9, "$INSUNITS");
  w.integer(70, 4);
  w.group(0, "ENDSEC");
  w.group(0, "SECTION");
  w.group(2, "ENTITIES");
  std::uint64_t h = 0x100;
  double x = 0.0;
  while (w.size() < target_bytes) {
    for (int k = 0; k < 10; ++k, ++h) {
      const double y = static_cast<double>(h % 1000) * 0.731;
      x += 0.137;
      if (k < 3) {
        entity_head(w, "LINE", h, "AcDbLine");
        w.real(10, x);
        w.real(20, y);
        w.real(30, 0.0);
        w.real(11, x + 12.5);
        w.real(21, y + 3.0625);
        w.real(31, 0.0);
      } else if (k < 5) {
        entity_head(w, k == 3 ? "CIRCLE" : "ARC", h, "AcDbCircle");
        w.real(10, x);
        w.real(20, y);
        w.real(30, 0.0);
        w.real(40, 2.75);
        if (k == 4) {
          w.group(100, "AcDbArc");
          w.real(50, 15.0);
          w.real(51, 195.5);
        }
      } else if (k == 5) {
        entity_head(w, "LWPOLYLINE", h, "AcDbPolyline");
        w.integer(90, 4);
        w.integer(70, 1);
        w.real(43, 0.0);
        for (int v = 0; v < 4; ++v) {
          w.real(10, x + (v == 1 || v == 2 ? 8.0 : 0.0));
          w.real(20, y + (v >= 2 ? 5.5 : 0.0));
          if (v == 1) w.real(42, 0.4142135623730951);
        }
      } else if (k == 6) {
        constexpr int kPoints = 40;
        entity_head(w, "SPLINE", h, "AcDbSpline");
        w.real(210, 0.0);
        w.real(220, 0.0);
        w.real(230, 1.0);
        w.integer(70, 8);
        w.integer(71, 3);
        w.integer(72, kPoints + 4);
        w.integer(73, kPoints);
        w.integer(74, 0);
        w.real(42, 1e-10);
        w.real(43, 1e-10);
        for (int i = 0; i < kPoints + 4; ++i) w.real(40, std::clamp(i - 3, 0, kPoints - 3));
        for (int i = 0; i < kPoints; ++i) {
          w.real(10, x + 0.5 * i);
          w.real(20, y + (i % 2 == 0 ? 0.25 : -0.25));
          w.real(30, 0.0);
        }
      } else if (k == 7) {
        entity_head(w, "HATCH", h, "AcDbHatch");
        w.real(10, 0.0);
        w.real(20, 0.0);
        w.real(30, 0.0);
        w.group(2, "ANSI31");
        w.integer(70, 0);
        w.integer(71, 0);
        w.integer(91, 1);
        w.integer(92, 2);
        w.integer(72, 0);
        w.integer(73, 1);
        const int boundary = binary ? 320 : 64;
        w.integer(93, boundary);
        for (int i = 0; i < boundary; ++i) {
          w.real(10, x + std::cos(i * 0.0982) * 4.0);
          w.real(20, y + std::sin(i * 0.0982) * 4.0);
        }
        w.integer(97, 0);
        w.integer(75, 0);
        w.integer(76, 1);
        w.real(52, 45.0);
        w.real(41, 1.0);
      } else if (k == 8) {
        entity_head(w, "TEXT", h, "AcDbText");
        w.real(10, x);
        w.real(20, y);
        w.real(30, 0.0);
        w.real(40, 3.5);
        w.group(1, fmt::format("PART-{} %%c10", h));
        w.group(100, "AcDbText");
      } else {
        entity_head(w, "MTEXT", h, "AcDbMText");
        w.real(10, x);
        w.real(20, y);
        w.real(30, 0.0);
        w.real(40, 2.5);
        w.real(41, 60.0);
        w.integer(71, 1);
        w.integer(72, 5);
        w.group(1, "{\\fArial|b0|i0|c0|p34;Note:}\\PDeburr all edges 0.5 x 45%%d");
      }
    }
  }
  w.group(0, "ENDSEC");
  w.group(0, "EOF");
  return std::move(w.text());
}

void read_file(benchmark::State& state, const std::string& bytes) {
  std::size_t shapes = 0;
  for (auto _ : state) {
    auto d = lv::dxf::read_dxf(bytes);
    if (!d) {
      state.SkipWithError(d.error().c_str());
      return;
    }
    shapes = d->shapes.size();
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  state.counters["shapes"] = static_cast<double>(shapes);
  state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
}

void BM_ReadAscii100MB(benchmark::State& state) {
  static const std::string bytes = generated_drawing(false, 100'000'000);
  read_file(state, bytes);
}
BENCHMARK(BM_ReadAscii100MB)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReadBinary100MB(benchmark::State& state) {
  static const std::string bytes = generated_drawing(true, 100'000'000);
  read_file(state, bytes);
}
BENCHMARK(BM_ReadBinary100MB)->Unit(benchmark::kMillisecond)->Iterations(3);

// Three levels of arrayed blocks: 20 x 10 copies of 10 x 10 copies of a
// block of 10 shapes, 200,000 shapes in all.
void BM_NestedArrayedBlocks(benchmark::State& state) {
  using lv::dxf::testing::G;
  using lv::dxf::testing::Groups;
  Groups leaf{{0, "BLOCK"}, {2, "LEAF"}, {10, "0"}, {20, "0"}};
  for (int i = 0; i < 5; ++i) {
    leaf = leaf + lv::dxf::testing::line(i, 0, i, 1) + lv::dxf::testing::circle(i, 2, 0.5);
  }
  leaf.push_back({0, "ENDBLK"});
  const Groups mid{{0, "BLOCK"}, {2, "MID"}, {0, "INSERT"}, {2, "LEAF"}, {70, "10"}, {71, "10"}, {44, "6"}, {45, "4"},
                   {0, "ENDBLK"}};
  const Groups file = lv::dxf::testing::entities_file(
      {{0, "INSERT"}, {2, "MID"}, {70, "20"}, {71, "10"}, {44, "70"}, {45, "50"}, {50, "15"}},
      lv::dxf::testing::section("BLOCKS", leaf + mid));
  const std::string bytes = lv::dxf::testing::ascii_dxf(file);
  std::size_t shapes = 0;
  for (auto _ : state) {
    auto d = lv::dxf::read_dxf(bytes);
    if (!d) {
      state.SkipWithError(d.error().c_str());
      return;
    }
    shapes = d->shapes.size();
    benchmark::DoNotOptimize(d);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * shapes));
  state.counters["shapes"] = static_cast<double>(shapes);
}
BENCHMARK(BM_NestedArrayedBlocks)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The group stream alone, to tell reading from conversion.
void BM_GroupStreamAscii100MB(benchmark::State& state) {
  static const std::string bytes = generated_drawing(false, 100'000'000);
  for (auto _ : state) {
    auto g = lv::dxf::read_dxf_groups(bytes);
    benchmark::DoNotOptimize(g);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_GroupStreamAscii100MB)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
