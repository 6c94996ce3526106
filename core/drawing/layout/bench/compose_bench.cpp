// Composing the A3 sheet of the 1,000-face plate: four views (front, top,
// right, iso) projected once outside the timing, 50 dimensions and 50
// annotations. Goal: under 50 ms on one core. All cores: as many sheets at
// once on the worker pool as it has workers.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/drawing/layout/compose.hpp"
#include "core/drawing/project/bench/plate.hpp"
#include "core/drawing/project/projection.hpp"
#include "kernel/pool/worker_pool.hpp"

namespace lv::drawing::layout {
namespace {

// One set of inputs for both benchmarks. The views keep their projections alive through shared
// pointers, so pointers to their edges stay valid while the Sheet exists.
struct Sheet {
  DrawingDocument doc;
  std::vector<ViewPlacement> views;
  SheetContext context;
  std::size_t curves = 0;
};

// Circles of the view (whole circles seen along their axes), in edge order.
std::vector<const project::ProjectedEdge*> circles(const project::ViewProjection& p) {
  std::vector<const project::ProjectedEdge*> out;
  for (const auto& e : p.edges) {
    // The results point into p.edges, so the projection has to outlive them.
    if ((e.shape == project::kEntryCircle || e.shape == project::kEntryArc) && e.radius && e.drawn) out.push_back(&e);
  }
  return out;
}
// Straight edges longer than 1 mm that run along x.
std::vector<const project::ProjectedEdge*> lines(const project::ViewProjection& p) {
  std::vector<const project::ProjectedEdge*> out;
  for (const auto& e : p.edges) {
    if (e.shape == project::kEntryLine && e.drawn && std::fabs(e.end.x - e.start.x) > 1.0) out.push_back(&e);
  }
  return out;
}

// Built on the first call and kept in a function-local static. Both benchmarks call it before
// their timed loop, so building the plate and projecting its views is not measured, and the worker
// threads later share it read-only.
const Sheet& the_sheet() {
  static const Sheet sheet = [] {
    const auto& plate = project::bench::the_plate();
    Sheet s;
    s.doc.name = "Plate";
    s.doc.sheet = {.size = PaperSize::A3, .orientation = SheetOrientation::Landscape, .scale = 0.5};
    const std::pair<ViewOrientation, core::Point2> specs[] = {{ViewOrientation::Front, {140, 230}},
                                                              {ViewOrientation::Top, {140, 140}},
                                                              {ViewOrientation::Right, {290, 230}},
                                                              {ViewOrientation::Iso, {320, 130}}};
    const char* ids[] = {"front", "top", "right", "iso"};
    for (int i = 0; i < 4; ++i) {
      View v{.id = ids[i], .orientation = specs[i].first, .position = specs[i].second};
      s.doc.views.push_back(v);
    }
    // A second loop, because view_frame is given the whole view list along with the view, so every
    // view has to be in the document first.
    for (const View& v : s.doc.views) {
      auto p = project::project_model_edges(*plate.scene, *view_frame(s.doc.views, v), std::nullopt);
      s.curves += p.curves.size();
      // The origin is the middle of the projected bounds. It is read, like the curve count, before
      // p is moved into the shared pointer below.
      const core::Point2 origin{(p.bounds[0] + p.bounds[2]) / 2, (p.bounds[1] + p.bounds[3]) / 2};
      s.views.push_back({.view = v, .projection = std::make_shared<const project::ViewProjection>(std::move(p)),
                         .placement = *v.position, .origin = origin, .scale = 0.5});
    }
    // Index 1 is the top view and index 0 the front view, in the order of specs.
    const auto top_circles = circles(*s.views[1].projection);
    const auto top_lines = lines(*s.views[1].projection);
    const auto front_lines = lines(*s.views[0].projection);
    // Five kinds in turn, ten dimensions of each. The modulo lets a short edge list serve all
    // fifty, but it needs at least one circle in the top view.
    for (int i = 0; i < 50; ++i) {
      Dimension d{.id = "d" + std::to_string(i + 1), .view = "top"};
      const auto* c = top_circles.at(static_cast<std::size_t>(i) % top_circles.size());
      const auto* c2 = top_circles.at(static_cast<std::size_t>(i * 7 + 3) % top_circles.size());
      switch (i % 5) {
        case 0: d.kind = DimensionKind::Diameter; d.refs = {c->id}; break;
        case 1: d.kind = DimensionKind::Horizontal; d.refs = {c->id + ".center", c2->id + ".center"}; break;
        case 2: d.kind = DimensionKind::Vertical; d.refs = {c->id + ".center", top_lines.at(0)->id}; break;
        case 3: d.kind = DimensionKind::Radius; d.refs = {c->id}; d.tolerance = Tolerance{.type = ToleranceType::Fit, .fit = "H7", .show = ToleranceShow::Deviations}; break;
        default:
          d.view = "front";
          d.kind = DimensionKind::Horizontal;
          d.refs = {front_lines.at(static_cast<std::size_t>(i) % front_lines.size())->id};
          break;
      }
      s.doc.dimensions.push_back(d);
    }
    // The same five-way rotation, ten annotations of each kind.
    for (int i = 0; i < 50; ++i) {
      Annotation a{.id = "n" + std::to_string(i + 1), .view = "top"};
      const auto* c = top_circles.at(static_cast<std::size_t>(i * 5 + 1) % top_circles.size());
      switch (i % 5) {
        // Notes carry no view, and their position is in sheet mm: i = 0 sits at y = 280 and i = 45
        // at y = 235.
        case 0: a.type = AnnotationKind::Note; a.view.reset(); a.text = "NOTE " + std::to_string(i) + "\nSECOND LINE"; a.position = core::Point2{20, 280.0 - i}; break;
        case 1: a.type = AnnotationKind::HoleCallout; a.refs = {c->id}; break;
        case 2: a.type = AnnotationKind::CenterMark; a.refs = {c->id}; break;
        case 3: a.type = AnnotationKind::Datum; a.refs = {top_lines.at(static_cast<std::size_t>(i) % top_lines.size())->id}; a.text = "A"; break;
        // The frame hangs on a dimension: i = 4 gives d1 and i = 9 gives d6. Those come from i = 0
        // and i = 5 above, so each frame belongs to a diameter.
        default: a.type = AnnotationKind::FeatureControlFrame; a.dimension = "d" + std::to_string(i - 3); a.characteristic = GdtCharacteristic::Position; a.tolerance = 0.1; a.datums = {"A", "B"}; break;
      }
      s.doc.annotations.push_back(a);
    }
    return s;
  }();
  return sheet;
}

void BM_ComposeSheet(benchmark::State& state) {
  const Sheet& s = the_sheet();
  // Declared outside the loop so that the counters below can read the last composed sheet.
  sheet::SheetLayout layout;
  for (auto _ : state) {
    layout = compose_sheet(s.doc, s.views, {}, 0, "s1", 1, s.context);
    benchmark::DoNotOptimize(layout);
  }
  // Counting the dimensions that got a value, next to the warnings, shows whether the timing
  // covers drawn content or content that was left out.
  std::size_t drawn = 0;
  for (const auto& d : layout.dimensions) drawn += d.value.has_value();
  state.counters["curves"] = static_cast<double>(s.curves);
  state.counters["items"] = static_cast<double>(layout.items.size());
  state.counters["dims_drawn"] = static_cast<double>(drawn);
  state.counters["warnings"] = static_cast<double>(layout.warnings.size());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ComposeSheet)->Unit(benchmark::kMillisecond);

// One sheet per worker at once: the rate per sheet against the one above.
void BM_ComposeSheetsParallel(benchmark::State& state) {
  const Sheet& s = the_sheet();
  // Only the length matters: one job per worker. The values are ignored by the lambda.
  const std::vector<int> copies(pool::worker_count(), 0);
  for (auto _ : state) {
    // Each call builds its own Composer and returns its own layout, so the jobs have only constant
    // inputs in common.
    auto out = pool::parallel_map(copies, [&](int) { return compose_sheet(s.doc, s.views, {}, 0, "s1", 1, s.context); });
    benchmark::DoNotOptimize(out);
  }
  state.counters["workers"] = static_cast<double>(copies.size());
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(copies.size()));
}
// Wall-clock time, since the work runs on pool threads and the CPU time of the calling thread
// would not show it.
BENCHMARK(BM_ComposeSheetsParallel)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace lv::drawing::layout
