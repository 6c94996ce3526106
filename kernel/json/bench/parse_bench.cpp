// Parse rates of the JSON text reader on a large numeric document: the shape
// of a body text (arrays of point records with full-precision doubles).

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <random>
#include <string>

#include "kernel/json/record.hpp"
#include "kernel/json/text_reader.hpp"
#include "kernel/json/writer.hpp"

namespace {

using lv::json::JsonError;
using lv::json::TextReader;

constexpr std::size_t kPoints = 400000;  // about 25 MB of text

// The allocator keeps freed memory, so that the value-tree runs measure the
// reader and not the page faults of a heap returned to the system after
// every run (on this virtual machine those faults cost more than parsing).
// The first run of each benchmark still pays them.
const bool kWarmHeap = [] {
  // The flag's value carries nothing; it gives the two allocator calls an initializer to run in,
  // ahead of the benchmarks. 1 << 30 is one gibibyte, far above the size of the text.
  constexpr int kKeepBytes = 1 << 30;
  mallopt(M_TRIM_THRESHOLD, kKeepBytes);
  mallopt(M_MMAP_THRESHOLD, kKeepBytes);
  return true;
}();

// Built on the first call and kept for the whole process, so the benchmarks that share it measure
// the same bytes. Callers fetch the reference before their timed loop, which keeps generation out
// of the figures.
const std::string& numeric_document() {
  static const std::string text = [] {
    // The fixed seed makes runs comparable: the same library produces the same coordinates each
    // time.
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> coord(-1000.0, 1000.0);
    std::string out;
    lv::json::JsonWriter w(out);
    w.begin_object().key("points").begin_array();
    for (std::size_t i = 0; i < kPoints; ++i) {
      w.begin_object();
      w.key("x").float_number(coord(rng));
      w.key("y").float_number(coord(rng));
      w.key("z").float_number(coord(rng));
      w.end_object();
    }
    w.end_array().key("ids").begin_array();
    // Ids run from 0 to 399999, so the document also exercises integer reading beside the doubles.
    for (std::size_t i = 0; i < kPoints; ++i) w.unsigned_integer(i);
    w.end_array().end_object();
    return out;
  }();
  return text;
}

// Plain numeric arrays (knot vectors and control points): [[x, y, z, w], ...].
const std::string& numeric_arrays() {
  static const std::string text = [] {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> coord(-1000.0, 1000.0);
    std::string out;
    lv::json::JsonWriter w(out);
    w.begin_array();
    // 400000 rows of four make 1.6 million doubles, with no member names between them.
    for (std::size_t i = 0; i < kPoints; ++i) {
      w.begin_array();
      for (int k = 0; k < 4; ++k) w.float_number(coord(rng));
      w.end_array();
    }
    w.end_array();
    return out;
  }();
  return text;
}

// Reading a whole text into a value tree, as documents are read.
void read_tree(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    // The tree lives for one iteration, so the time includes freeing it as well as building it.
    auto v = lv::json::read_raw_json_value(text);
    if (!v) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  // An item is one point or row, not one number. It stands for four doubles in the plain arrays,
  // and for three doubles plus one id in the document, so item rates of the two texts are not
  // directly comparable.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPoints));
}

void BM_ReadValueTreeNumericArrays(benchmark::State& state) { read_tree(state, numeric_arrays()); }
BENCHMARK(BM_ReadValueTreeNumericArrays)->Unit(benchmark::kMillisecond);

// Reads the same text as the value-tree run above but builds no tree, so the difference between
// the two shows what the tree costs.
void BM_PullReadNumericArrays(benchmark::State& state) {
  const std::string& text = numeric_arrays();
  for (auto _ : state) {
    TextReader r(text);
    double sum = 0;
    // The outer call walks the rows and the inner one the four numbers of a row. Both callbacks
    // work on the same reader `r`, so each must consume its own value before returning.
    auto done = lv::json::read_text_sequence(r, [&](std::size_t) {
      return lv::json::read_text_tuple(r, 4, "an array of length 4", [&](std::size_t) -> std::expected<void, JsonError> {
        auto x = r.read_f64();
        if (!x) return std::unexpected(x.error());
        // Summing gives every number a use; together with DoNotOptimize below it stops the
        // compiler from dropping the reads.
        sum += *x;
        return {};
      });
    });
    // finish() runs only after a successful read, because || stops at the first failure.
    if (!done || !r.finish()) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPoints));
}
BENCHMARK(BM_PullReadNumericArrays)->Unit(benchmark::kMillisecond);

void BM_ReadValueTree(benchmark::State& state) { read_tree(state, numeric_document()); }
BENCHMARK(BM_ReadValueTree)->Unit(benchmark::kMillisecond);

void BM_PullReadRecords(benchmark::State& state) {
  const std::string& text = numeric_document();
  // The specs are static, so building their member lists happens once, before the loop, and is not
  // timed.
  static const lv::json::RecordSpec point{
      .name = "Point3", .members = {{"x"}, {"y"}, {"z"}}, .unknown = lv::json::UnknownMembers::Skip};
  static const lv::json::RecordSpec doc{
      .name = "Doc", .members = {{"points"}, {"ids"}}, .unknown = lv::json::UnknownMembers::Skip};
  for (auto _ : state) {
    TextReader r(text);
    double sum = 0;
    std::uint64_t id_sum = 0;
    // Spells out the pull protocol by hand: open the array, ask for the next element until the
    // answer is false, then close it. An error at any step is returned at once and ends the whole
    // record read.
    auto read_points = [&]() -> std::expected<void, JsonError> {
      if (auto b = r.begin_array("a sequence"); !b) return b;
      for (;;) {
        auto more = r.next_element();
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        // The member index is ignored because x, y and z are all added to the same sum.
        auto p = lv::json::read_text_record(r, point, [&](std::size_t) -> std::expected<void, JsonError> {
          auto x = r.read_f64();
          if (!x) return std::unexpected(x.error());
          sum += *x;
          return {};
        });
        if (!p) return p;
      }
      return r.end_array();
    };
    auto read_ids = [&]() -> std::expected<void, JsonError> {
      if (auto b = r.begin_array("a sequence"); !b) return b;
      for (;;) {
        auto more = r.next_element();
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        auto n = r.read_unsigned("usize");
        if (!n) return std::unexpected(n.error());
        id_sum += *n;
      }
      return r.end_array();
    };
    // The index is the member's place in `doc`: 0 is "points", 1 is "ids". Reordering the spec's
    // members without changing this test would send each array to the wrong reader.
    auto done = lv::json::read_text_record(r, doc, [&](std::size_t i) { return i == 0 ? read_points() : read_ids(); });
    if (!done || !r.finish()) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(id_sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPoints));
}
BENCHMARK(BM_PullReadRecords)->Unit(benchmark::kMillisecond);

// Passes over the whole document without handing out any value, as a comparison for the two
// benchmarks that read it.
void BM_SkipValue(benchmark::State& state) {
  const std::string& text = numeric_document();
  for (auto _ : state) {
    TextReader r(text);
    if (!r.skip_value() || !r.finish()) state.SkipWithError("skip failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPoints));
}
BENCHMARK(BM_SkipValue)->Unit(benchmark::kMillisecond);

void BM_WriteCompact(benchmark::State& state) {
  // Static because the library may call this function several times while it settles the iteration
  // count; the parse then happens once and stays outside the timed loop.
  static const lv::json::JsonValue value = *lv::json::read_raw_json_value(numeric_document());
  for (auto _ : state) {
    std::string out = lv::json::to_compact_text(value);
    benchmark::DoNotOptimize(out);
  }
  // The rate is based on the size of the source document, not on the length of `out`.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * numeric_document().size()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPoints));
}
BENCHMARK(BM_WriteCompact)->Unit(benchmark::kMillisecond);

}  // namespace
