// Reading and writing a large drawing file: 500 views, 10,000 dimensions
// and 10,000 annotations. Rates are bytes of file text.

#include <benchmark/benchmark.h>

#include <string>

#include "core/drawing/document.hpp"

namespace {

using namespace lv::drawing;

// Names, kinds and positions depend only on the loop counters, so each run measures the same
// document.
DrawingDocument large_drawing() {
  DrawingDocument doc{.schema = "lumovessa.drawing/2", .name = "Large"};
  doc.source = Source{.model = "gearbox.lvasm", .kind = SourceKind::Assembly};
  doc.sheets = {Sheet{.id = "s1", .name = "Main"}, Sheet{.id = "s2", .size = PaperSize::A2, .scale = 0.5}};
  constexpr int kViews = 500;
  constexpr int kDimensions = 10000;
  constexpr int kAnnotations = 10000;
  for (int i = 0; i < kViews; ++i) {
    View v{.id = "v" + std::to_string(i + 1), .orientation = static_cast<ViewOrientation>(i % 7)};
    // Ten views to a row: the last, i = 499, lands at x = 50 + 9 * 35.5 = 369.5 and y = 40 + 49 *
    // 4.25 = 248.25.
    v.position = lv::core::Point2{50.0 + (i % 10) * 35.5, 40.0 + (i / 10) * 4.25};
    v.scale = 0.5;
    // One view in five, 100 in all, is a detail of v1. Testing for remainder 1 leaves i = 0, which
    // is v1 itself, an ordinary view, so no detail has a detail as its parent.
    if (i % 5 == 1) {
      v.type = ViewKind::Detail;
      v.orientation.reset();
      v.parent = "v1";
      v.center = lv::core::Point2{12.5, -3.25};
      v.radius = 8.0;
    }
    if (i % 2 == 0) v.sheet = "s2";
    doc.views.push_back(std::move(v));
  }
  for (int i = 0; i < kDimensions; ++i) {
    // The remainder by kViews gives each view 20 dimensions: i = 500 wraps round to v1 again. The
    // kinds run from linear to angle; ordinate, the seventh, does not occur.
    Dimension d{.id = "d" + std::to_string(i + 1),
                .view = "v" + std::to_string(i % kViews + 1),
                .kind = static_cast<DimensionKind>(i % 6),
                .refs = {"b0:e" + std::to_string(i) + ".start", "b0:e" + std::to_string(i + 1) + ".end"}};
    d.position = lv::core::Point2{i * 0.125, 17.5};
    // Tolerances and texts go on only some records, so the file has dimensions both with and
    // without these optional members.
    if (i % 3 == 0) d.tolerance = Tolerance{.type = ToleranceType::Deviation, .upper = 0.1, .lower = -0.05};
    if (i % 7 == 0) d.text = "<> TYP";
    doc.dimensions.push_back(std::move(d));
  }
  for (int i = 0; i < kAnnotations; ++i) {
    Annotation a{.id = "n" + std::to_string(i + 1), .type = static_cast<AnnotationKind>(i % 9)};
    if (a.type != AnnotationKind::Note && a.type != AnnotationKind::BomTable) {
      a.view = "v" + std::to_string(i % kViews + 1);
      a.refs = {"b0:e" + std::to_string(i)};
    }
    a.text = "Ra 1.6";
    a.position = lv::core::Point2{100.25, i * 0.5};
    if (a.type == AnnotationKind::FeatureControlFrame) {
      a.characteristic = GdtCharacteristic::Position;
      a.tolerance = 0.05;
      a.datums = {"A", "B"};
    }
    doc.annotations.push_back(std::move(a));
  }
  return doc;
}

// Built on the first call and then shared by both benchmarks, hence const.
const DrawingDocument& sample() {
  static const DrawingDocument doc = large_drawing();
  return doc;
}

const std::string& sample_text() {
  static const std::string text = *serialize_drawing_file(sample());
  return text;
}

void BM_ParseDrawingDocument(benchmark::State& state) {
  // Fetched ahead of the loop, so that building and serializing the sample is not timed.
  const std::string& text = sample_text();
  for (auto _ : state) {
    auto doc = parse_drawing_document(text);
    if (!doc) state.SkipWithError("the sample did not read");
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseDrawingDocument)->Unit(benchmark::kMillisecond);

void BM_SerializeDrawingFile(benchmark::State& state) {
  const DrawingDocument& doc = sample();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = serialize_drawing_file(doc);
    bytes = text->size();
    benchmark::DoNotOptimize(text->data());
  }
  // Each pass writes the same document, so the size of the last text holds for all iterations.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_SerializeDrawingFile)->Unit(benchmark::kMillisecond);

}  // namespace
