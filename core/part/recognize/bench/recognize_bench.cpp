// Feature recognition on a 1000 x 600 x 10 plate: the core's phases on
// prepared records (1,000 holes of two half-cylinder walls each, 200 fillet
// strips and 100 chamfer strips), and the whole call on a part plate with a
// grid of drilled holes beside the kernel's four queries of that body.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <optional>

#include "core/document/open_part.hpp"
#include "core/part/document.hpp"
#include "core/part/recognize/recognize_features.hpp"
#include "core/part/recognize/recognized_features.hpp"
#include "core/part/regen/finish_body.hpp"
#include "core/part/regen/regen_state.hpp"
#include "kernel/api/kdm.hpp"
#include "kernel/boolean/boolean_driver.hpp"
#include "kernel/interface/kernel_interface.hpp"
#include "kernel/pool/bench/threads.hpp"

namespace lv::part::recognize {
namespace {

using adapter::Convexity;
using adapter::EdgeClass;
using adapter::EdgeDescription;
using adapter::FaceClass;
using adapter::FaceKind;
using adapter::FaceOutline;

// The caller must keep the result in a named local for the whole run: a TBB global_control applies
// only while the object lives, so a discarded temporary would limit nothing.
std::optional<tbb::global_control> thread_limit(const benchmark::State& state) {
  return pool::bench::one_thread_if_asked(state);
}

// Ids double as indexes: cls.faces[k].face is k, and edge id n stands at position n in both
// cls.edges and `edges`. The two add lambdas below keep this true, and the fillet loop relies on
// it.
struct Records {
  adapter::FaceClassification cls;
  std::vector<FaceOutline> outlines;
  std::vector<EdgeDescription> edges;
};

// Face 0 is the plate's top, face 1 its bottom, face 2 its front side.
Records prepared_plate() {
  Records r;
  const auto add_face = [&](FaceClass f) {
    f.face = static_cast<std::uint32_t>(r.cls.faces.size());
    r.cls.faces.push_back(std::move(f));
    return r.cls.faces.back().face;
  };
  // Adds to both edge lists at once, so that the classified edge and its description share one id.
  // Passing {} as description leaves the geometry at its defaults.
  const auto add_edge = [&](std::vector<std::uint32_t> faces, bool smooth, Convexity c, EdgeDescription d) {
    const auto id = static_cast<std::uint32_t>(r.cls.edges.size());
    r.cls.edges.push_back({std::move(faces), id, smooth, c});
    d.edge_id = id;
    r.edges.push_back(std::move(d));
    return id;
  };
  FaceClass top;
  top.kind = FaceKind::Plane;
  top.normal = core::Vector3{0, 0, 1};
  top.area = 600000;
  add_face(top);
  FaceClass bottom = top;
  bottom.normal = core::Vector3{0, 0, -1};
  add_face(bottom);
  FaceClass front = top;
  front.normal = core::Vector3{0, -1, 0};
  front.area = 10000;
  add_face(front);

  // 1,000 holes of radius 3 on a 40 x 25 grid, each wall two half cylinders.
  for (int i = 0; i < 1000; ++i) {
    // The column is i % 40 and the row i / 40: hole 41 lies in column 1, row 1, at (30, 36). The
    // last centre is (790, 588), still inside the plate.
    const core::Point3 c{10.0 + 20.0 * (i % 40), 12.0 + 24.0 * (i / 40), 0};
    std::uint32_t halves[2];
    for (int h = 0; h < 2; ++h) {
      FaceClass wall;
      wall.kind = FaceKind::Cylinder;
      wall.axis = core::Vector3{0, 0, 1};
      wall.origin = c;
      wall.radius = 3.0;
      wall.inward = true;
      // A sample point at mid-height, one radian into the half. Each half covers the angles from h
      // * pi to h * pi + pi, so the point lies well clear of both seams.
      wall.point = {c.x + 3 * std::cos(h * std::numbers::pi + 1), c.y + 3 * std::sin(h * std::numbers::pi + 1), 5};
      halves[h] = add_face(wall);
      FaceOutline o;
      o.face_id = halves[h];
      o.loops.emplace_back();
      for (const double z : {0.0, 10.0}) {
        // Seventeen points in steps of pi / 16 include both ends of the arc, so neighbouring
        // halves share their seam points. The bottom and top arcs go into one loop of 34 points.
        for (int k = 0; k <= 16; ++k) {
          const double a = h * std::numbers::pi + k * std::numbers::pi / 16;
          o.loops[0].push_back({c.x + 3 * std::cos(a), c.y + 3 * std::sin(a), z});
        }
      }
      r.outlines.push_back(std::move(o));
    }
    // The two seams are smooth edges between the same pair of halves, which marks them as one
    // wall; the rims to faces 0 and 1 that follow are sharp.
    add_edge({halves[0], halves[1]}, true, Convexity::Undefined, {});
    add_edge({halves[1], halves[0]}, true, Convexity::Undefined, {});
    for (const std::uint32_t h : halves) {
      add_edge({h, 0}, false, Convexity::Convex, {});
      add_edge({h, 1}, false, Convexity::Convex, {});
    }
  }
  // 200 fillet strips along the front edge, each r 2 and 5 long, chained end
  // to end in runs of ten.
  for (int i = 0; i < 200; ++i) {
    FaceClass strip;
    strip.kind = FaceKind::Cylinder;
    // The radius changes with each run: strips 0 to 9 have 2.0, strips 10 to 19 have 2.5, and so
    // on. That makes 20 runs, the number of fillets BM_CorePhases expects.
    strip.radius = (i / 10) % 2 == 0 ? 2.0 : 2.5;
    strip.axis = core::Vector3{1, 0, 0};
    strip.origin = core::Point3{0, 2, 8};
    strip.point = {5.0 * i + 2.5, 0.6, 9.4};
    add_face(strip);
  }
  for (int i = 0; i < 200; ++i) {
    // A second pass over the 200 faces just added. It adds edges but no faces, so the offset from
    // the end and the reference stay valid throughout.
    FaceClass& strip = r.cls.faces[r.cls.faces.size() - 200 + i];
    const std::uint32_t self = strip.face;
    const std::uint32_t rail_top = add_edge({self, 0}, true, Convexity::Undefined, {});
    const std::uint32_t rail_side = add_edge({self, 2}, true, Convexity::Undefined, {});
    // The last strip of a run has no successor, so its end edge names the strip itself twice and
    // the chain stops there.
    const std::uint32_t next = i % 10 == 9 ? self : self + 1;
    const std::uint32_t end = add_edge({self, next}, false, Convexity::Undefined, {});
    // Within a run a strip starts with the edge its predecessor ended with, read from position 1
    // of that strip's loop. This needs the strips in ascending order and `end` kept second in the
    // loop assigned below.
    const std::uint32_t start = i % 10 == 0 ? add_edge({self}, false, Convexity::Undefined, {})
                                            : r.cls.faces[self - 1].loops[0][1];
    r.cls.faces[self].loops = {{rail_top, end, rail_side, start}};
  }
  // 100 chamfer strips at 45 degrees on the plate's back edge, 8 long,
  // leg 1, between the top and a back side face.
  FaceClass back = top;
  back.normal = core::Vector3{0, 1, 0};
  const std::uint32_t back_id = add_face(back);
  const double s = std::sqrt(0.5);
  for (int i = 0; i < 100; ++i) {
    FaceClass strip = top;
    // A unit normal halfway between the top's and the back's. The strip is sqrt(2) wide, from y
    // 599, z 10 to y 600, z 9, which is where its area of 8 * sqrt(2) comes from.
    strip.normal = core::Vector3{0, s, s};
    strip.area = 8 * std::sqrt(2.0);
    const std::uint32_t self = add_face(strip);
    // Strips begin every 10 and are 8 long, so gaps of 2 separate them and each counts as a
    // chamfer of its own.
    const double x0 = 10.0 * i;
    EdgeDescription a;
    a.direction = core::Vector3{1, 0, 0};
    a.start = {x0, 599, 10};
    a.points = {{x0, 599, 10}, {x0 + 4, 599, 10}, {x0 + 8, 599, 10}};
    a.length = 8;
    EdgeDescription b = a;
    b.start = {x0, 600, 9};
    b.points = {{x0, 600, 9}, {x0 + 4, 600, 9}, {x0 + 8, 600, 9}};
    const std::uint32_t ea = add_edge({self, 0}, false, Convexity::Convex, a);
    const std::uint32_t e1 = add_edge({self}, false, Convexity::Convex, {});
    const std::uint32_t eb = add_edge({self, back_id}, false, Convexity::Convex, b);
    const std::uint32_t e3 = add_edge({self}, false, Convexity::Convex, {});
    // The loop alternates long edges with end edges: top side, end, back side, end. The end edges
    // name only the strip, so no neighbour is attached there.
    r.cls.faces[self].loops = {{ea, e1, eb, e3}};
  }
  return r;
}

void BM_CorePhases(benchmark::State& state) {
  const auto limit = thread_limit(state);
  const Records r = prepared_plate();
  for (auto _ : state) {
    BodyFeatures f = classify_recognized_faces("b0", r.cls, r.outlines, r.edges, 1166.2);
    // Wrong counts stop the run with an error instead of reporting a time for different work.
    // 1,000 holes from 2,000 walls also shows that the halves were joined.
    if (f.holes.size() != 1000 || f.fillets.size() != 20 || f.chamfers.size() != 100) {
      state.SkipWithError("wrong features");
      return;
    }
    benchmark::DoNotOptimize(f);
  }
  // Counts faces, so the reported rate is faces per second: 3 + 2,000 + 200 + 1 + 100 = 2,304 for
  // each iteration.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * r.cls.faces.size()));
}
// Wall time is measured because the main thread's CPU time would leave out work done on other
// threads.
BENCHMARK(BM_CorePhases)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

// A 200 x 120 x 10 plate with a 10 x 6 grid of drilled 6 mm holes, as a part.
struct PartPlate {
  std::shared_ptr<document::LumovessaState> state;
  api::BodyHandle body;
};

// Built once on first use and shared by both benchmarks below, as the 60 boolean cuts are costly
// and a benchmark function may be entered several times. Both call it before their timed loop.
const PartPlate& part_plate() {
  static const PartPlate plate = [] {
    auto state = document::make_lumovessa_state(std::make_shared<interface::KernelObject>());
    const interface::Modeler& m = state->kernel->modeler();
    api::BodyHandle b = m.make_box({0, 0, 0}, {200, 120, 10}).value();
    for (int i = 0; i < 60; ++i) {
      // The drill starts at z -1 and is 12 long, so it passes both plate faces by 1 and no cap
      // coincides with one of them. Hole 23 is centred at (70, 50).
      const auto drill = m.make_cylinder({10.0 + 20.0 * (i % 10), 10.0 + 20.0 * (i / 10), -1}, {0, 0, 1}, 3, 12).value();
      b = m.boolean(b, drill, boolean::BooleanOp::Cut).value();
    }
    auto outcome = std::make_shared<RegenOutcome>();
    FinishedBody f;
    f.id = "b0";
    f.name = "b0";
    f.handle = b;
    outcome->bodies.push_back(f);
    // "m1" is the id BM_WholeCall looks up. The body is placed in the outcome by hand beside an
    // empty PartDocument, so no feature in the document describes the holes.
    state->registry.add(std::make_shared<document::OpenPart>(
        "m1", document::new_part_state(PartDocument{}, std::move(outcome), 1)));
    return PartPlate{state, b};
  }();
  return plate;
}

void BM_WholeCall(benchmark::State& state) {
  const auto limit = thread_limit(state);
  const PartPlate& p = part_plate();
  for (auto _ : state) {
    auto r = recognize_features_in_analysis(*p.state, "m1", std::nullopt);
    if (!r || r->bodies.size() != 1 || r->bodies[0].holes.size() != 60) {
      state.SkipWithError("recognition failed");
      return;
    }
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_WholeCall)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

// Runs on the same body as BM_WholeCall, so the two times can be compared to see how much of the
// call goes to the kernel.
void BM_KernelQueries(benchmark::State& state) {
  const auto limit = thread_limit(state);
  const PartPlate& p = part_plate();
  const interface::Modeler& m = p.state->kernel->modeler();
  for (auto _ : state) {
    auto c = m.extensions().check_thickness(p.body);
    auto f = m.list_faces(p.body);
    auto e = m.list_edges(p.body);
    auto b = m.bounding_box(p.body);
    benchmark::DoNotOptimize(c);
    benchmark::DoNotOptimize(f);
    benchmark::DoNotOptimize(e);
    benchmark::DoNotOptimize(b);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_KernelQueries)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lv::part::recognize
