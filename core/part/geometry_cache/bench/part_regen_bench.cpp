// Whole-part regeneration of a generated 100-feature part that holds every
// feature kind, cold (no earlier results; goal: under 1 s on one core) and
// warm (its own previous run's feature-result cache), on one core and on
// all; each feature of the block with what it needs, cold; and the geometry
// cache written and read back.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <fmt/format.h>

#include "core/part/geometry_cache/cache_bodies.hpp"
#include "core/part/geometry_cache/cache_container.hpp"
#include "core/part/geometry_cache/cache_reader.hpp"
#include "core/part/part_file.hpp"
#include "core/part/regen/regen_driver.hpp"
#include "kernel/json/text_reader.hpp"
// Cold runs forget the kernel's face memos between runs.
#include "kernel/meshing/face_mesh_memo.hpp"
#include "kernel/pool/bench/threads.hpp"

namespace lv::part {
namespace {

// A block has 31 features, so 100 means three whole blocks (93) and the first seven features of a
// fourth, which ends at its shaft.
constexpr std::size_t kFeatures = 100;
// Blocks stand this far apart along x.
constexpr double kBlockPitch = 1000.0;

// One kernel object, built at the first call and shared by the benchmarks and by the export of the
// embedded file.
const interface::KernelObject& kernel() {
  static const interface::KernelObject object;
  return object;
}

using pool::bench::thread_limit;

// A fixed w x h rectangle with its corner at (u, v) on a base plane.
Feature rectangle_sketch(std::string id, BasePlane base, double u, double v, double w, double h, double offset = 0) {
  Sketch s;
  s.plane.base = base;
  // Without an offset the member stays absent instead of holding a zero expression.
  if (offset != 0) s.plane.offset = Expr{offset};
  // Corners in order around the rectangle. The plate sketch of block 0 gives (0,0), (40,0),
  // (40,30), (0,30).
  const Vec2 c[] = {{u, v}, {u + w, v}, {u + w, v + h}, {u, v + h}};
  for (int i = 0; i < 4; ++i) {
    const std::string e = "l" + std::to_string(i);
    // The modulo closes the outline: line l3 runs from corner 3 back to corner 0.
    s.entities.push_back(LineEntity{e, c[i], c[(i + 1) % 4]});
    // Each line is fixed by its own constraint, which refers to it by the id just given.
    s.constraints.push_back(SketchConstraint{std::nullopt, ConstraintKind::Fix, {e}});
  }
  return Feature{.id = std::move(id), .kind = std::move(s)};
}

// Places the box by its corner, so callers can work out points on its faces. The cup at x = dx +
// 600 with size 10 has its top face centred on (dx + 605, 5, 10), the point its shell uses to pick
// the open face.
Feature new_box(std::string id, core::Point3 corner, core::Point3 size) {
  return Feature{.id = std::move(id),
                 .kind = BoxFeature{.size = {size.x, size.y, size.z},
                                    .corner = ExprPoint3{corner.x, corner.y, corner.z},
                                    .operation = SolidOperation::New}};
}

// The embedded STEP file of the imports: one 10 x 20 x 30 box.
const EmbeddedFiles& embedded_files() {
  // The lambda runs once, at the first call. The files then live until the program ends, which
  // fresh_env relies on when it stores their address.
  static const EmbeddedFiles files = [] {
    const interface::Modeler& m = kernel().modeler();
    const std::vector<api::BodyHandle> bodies{m.make_box({0, 0, 0}, {10, 20, 30}).value()};
    const std::string text = m.export_step(bodies, "model").value();
    EmbeddedFiles out;
    // The key must match the `embedded` name in the import feature of block(); all blocks share
    // this one file.
    out["e1"] = EmbeddedFile{"model.step",
                             std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end())};
    return out;
  }();
  return files;
}

// Each call gives an environment of its own, so a cold run that takes a new one inherits no import
// results from the run before. The embedded files are the one thing shared.
RegenEnv fresh_env() {
  RegenEnv env;
  env.import.embedded = &embedded_files();
  return env;
}

// One block of features at x offset dx that reaches all 24 kinds: each
// solid a new body, each edit working on the body just made.
std::vector<Feature> block(int b) {
  // Block 2 starts at x = 2000. The features of a block stay well within 1000 of its start, the
  // farthest being the import near dx + 700, so blocks do not touch.
  const double dx = kBlockPitch * b;
  // Appends the block number, as in "plate0" and "plate1". References between features go through
  // the same lambda, so each block refers to its own features.
  const auto id = [&](const char* name) { return fmt::format("{}{}", name, b); };
  Hole hole;
  hole.plane.base = BasePlane::XY;
  // The offset equals the plate's extrude distance of 10.
  hole.plane.offset = Expr{10.0};
  // The middle of the 40 x 30 plate, whose corner is at (dx, 0).
  hole.points = {ExprPoint2{dx + 20.0, 15.0}};
  hole.kind = HoleKind::Counterbore;
  hole.size = "M6";
  hole.through = true;
  Plane mirror_plane{.base = BasePlane::XZ};
  // The ball is centred on y = 0, so a mirror plane 20 away puts the image 40 away from it, clear
  // of the patterned copy at y = 20.
  mirror_plane.offset = Expr{-20.0};
  // Positions in this list are the block indices that kNeeds and BM_RegenColdFeature use, from 0
  // (plate sketch) to 30 (fill). Adding, removing or moving an entry means updating both. The
  // order also matters to edits that name no target, such as the bevel after the round, since they
  // work on the body made before them.
  return {
      rectangle_sketch(id("plate-sketch"), BasePlane::XY, dx, 0, 40, 30),
      Feature{.id = id("plate"), .kind = Extrude{.sketch = id("plate-sketch"), .distance = Expr{10.0},
                                                 .operation = SolidOperation::New}},
      Feature{.id = id("bore"), .kind = hole},
      new_box(id("block"), {dx + 60, 0, 0}, {10, 10, 10}),
      Feature{.id = id("round"), .kind = Fillet{.edges = EdgeSelector{.near = std::vector{ExprPoint3{dx + 70, 10.0, 5.0}}},
                                                .radius = Expr{2.0}}},
      Feature{.id = id("bevel"), .kind = Chamfer{.edges = EdgeSelector{.near = std::vector{ExprPoint3{dx + 60, 0.0, 5.0}}},
                                                 .distance = Expr{1.0}}},
      Feature{.id = id("shaft"), .kind = Cylinder{.radius = 4.0, .height = 20.0, .base = ExprPoint3{dx + 100, 0.0, 0.0},
                                                  .operation = SolidOperation::New}},
      Feature{.id = id("thread"), .kind = Thread{.faces = FaceSelector{.surface = SurfaceKind::Cylinder}}},
      Feature{.id = id("ball"), .kind = Sphere{.radius = 5.0, .center = ExprPoint3{dx + 150, 0.0, 0.0},
                                               .operation = SolidOperation::New}},
      Feature{.id = id("balls"), .kind = LinearPattern{.features = {id("ball")}, .direction = {0.0, 1.0, 0.0},
                                                       .count = Expr{2.0}, .spacing = Expr{20.0}}},
      Feature{.id = id("turned"), .kind = CircularPattern{.features = {id("ball")},
                                                         .axis = {{dx + 170, 0.0, 0.0}, {0.0, 0.0, 1.0}},
                                                         .count = Expr{2.0}}},
      Feature{.id = id("mirrored"), .kind = Mirror{.features = {id("ball")}, .plane = mirror_plane}},
      rectangle_sketch(id("ring-sketch"), BasePlane::XZ, dx + 220, 0, 5, 10),
      Feature{.id = id("ring"), .kind = Revolve{.sketch = id("ring-sketch"),
                                                .axis = Axis2{{dx + 200, 0.0}, {0.0, 1.0}},
                                                .angle = Expr{360.0},
                                                .operation = SolidOperation::New}},
      rectangle_sketch(id("low"), BasePlane::XY, dx + 400, 0, 20, 10),
      rectangle_sketch(id("high"), BasePlane::XY, dx + 400, 0, 20, 10, 30),
      Feature{.id = id("tower"), .kind = Loft{.sections = {id("low"), id("high")}, .operation = SolidOperation::New}},
      Feature{.id = id("skin"), .kind = Boundary{.sections = {id("low"), id("high")}, .operation = SolidOperation::New}},
      rectangle_sketch(id("bar-section"), BasePlane::XZ, dx + 499, -1, 2, 2),
      Feature{.id = id("bar"), .kind = Sweep{.sketch = id("bar-section"),
                                             .path = SweepPath{.plane = Plane{.base = BasePlane::XY},
                                                               .start = ExprPoint2{dx + 500, 0.0},
                                                               .segments = std::vector<ProfileSegment>{
                                                                   ProfileLine{{dx + 500, 10.0}}}},
                                             .operation = SolidOperation::New}},
      new_box(id("cup"), {dx + 600, 0, 0}, {10, 10, 10}),
      Feature{.id = id("cup-shell"),
              .kind = Shell{.thickness = 1.0,
                            .open_faces = FaceSelector{.near = std::vector{ExprPoint3{dx + 605, 5.0, 10.0}}}}},
      new_box(id("wedge"), {dx + 650, 0, 0}, {10, 10, 10}),
      Feature{.id = id("wedge-draft"),
              .kind = Draft{.faces = FaceSelector{.near = std::vector{ExprPoint3{dx + 660, 5.0, 5.0}}},
                            .angle = 5.0,
                            .pull = SignedAxis::PlusZ,
                            .neutral = Expr{0.0}}},
      Feature{.id = id("datum"), .kind = PlaneFeature{.base = BasePlane::XY, .offset = Expr{50.0 + b}}},
      Feature{.id = id("imported"), .kind = ImportFeature{.source = {.embedded = "e1"},
                                                          .transform = ImportTransform{.translate = ExprPoint3{dx + 700, 0.0, 0.0}},
                                                          .operation = SolidOperation::New}},
      Feature{.id = id("raise"), .kind = OffsetFace{.faces = FaceSelector{.plane = BoundsSide::MaxZ}, .distance = 5.0}},
      Feature{.id = id("push"), .kind = MoveFace{.faces = FaceSelector{.plane = BoundsSide::MaxX}, .distance = 2.0}},
      Feature{.id = id("bored"), .kind = Cylinder{.radius = 3.0, .height = 40.0, .base = ExprPoint3{dx + 706, 10.0, -1.0},
                                                  .operation = SolidOperation::Cut}},
      Feature{.id = id("widen"), .kind = ResizeHole{.faces = FaceSelector{.surface = SurfaceKind::Cylinder},
                                                    .diameter = 8.0}},
      Feature{.id = id("fill"), .kind = DeleteFace{.faces = FaceSelector{.surface = SurfaceKind::Cylinder}}},
  };
}

// What each feature of a block needs before it (block indices).
const std::map<std::size_t, std::vector<std::size_t>> kNeeds{
    {1, {0}},       {2, {0, 1}},  {4, {3}},      {5, {3, 4}},   {7, {6}},          {9, {8}},
    {10, {8}},      {11, {8}},    {13, {12}},    {16, {14, 15}}, {17, {14, 15}},   {19, {18}},
    {21, {20}},     {23, {22}},   {26, {25}},    {27, {25, 26}}, {28, {25, 26, 27}}, {29, {25, 26, 27, 28}},
    {30, {25, 26, 27, 28, 29}},
};

// Whole blocks until the part holds kFeatures features.
PartDocument generated_part() {
  PartDocument doc = empty_part_document("bench");
  for (int b = 0; doc.features.size() < kFeatures; ++b) {
    for (Feature& f : block(b)) {
      // Leaves the inner loop only; the outer condition then stops the count at exactly kFeatures.
      // Cutting a block short is harmless because its features refer back to earlier ones, never
      // forward.
      if (doc.features.size() == kFeatures) break;
      doc.features.push_back(std::move(f));
    }
  }
  return doc;
}

// The feature at a block index with what it needs, from three blocks.
PartDocument feature_part(std::size_t index) {
  // A set keeps the indices ascending, so needed features come before the one that uses them.
  // Index 5, the bevel, gives {3, 4, 5}: the box, its fillet, then the chamfer.
  std::set<std::size_t> take{index};
  if (const auto it = kNeeds.find(index); it != kNeeds.end()) take.insert(it->second.begin(), it->second.end());
  PartDocument doc = empty_part_document("bench");
  for (int b = 0; b < 3; ++b) {
    const std::vector<Feature> features = block(b);
    // The indices are taken from every block, so index 5 gives a part of nine features.
    for (const std::size_t i : take) doc.features.push_back(features.at(i));
  }
  return doc;
}

// Stops at the first feature that is not Ok and marks the benchmark as failed with that feature's
// id and message. SkipWithError does not leave the timing loop by itself, so callers must return
// when this gives false.
bool all_ok(const RegenOutcome& o, benchmark::State& state) {
  for (const auto& r : o.features) {
    if (r.status != FeatureStatus::Ok) {
      state.SkipWithError(fmt::format("{}: {}", r.id, r.message.value_or("")).c_str());
      return false;
    }
  }
  return true;
}

void BM_RegenCold(benchmark::State& state) {
  const PartDocument doc = generated_part();
  const auto limit = thread_limit(state);
  for (auto _ : state) {
    // A new import cache each run and the kernel's face memos forgotten:
    // nothing is carried over.
    state.PauseTiming();
    // The face memos are global to the kernel and would outlive a run. Clearing them is kept out
    // of the measured time.
    meshing::forget_face_meshes();
    state.ResumeTiming();
    // The empty argument passes no earlier results, unlike the warm benchmark below.
    const RegenOutcome o = regen_part_threaded(kernel(), doc, {}, fresh_env());
    if (!all_ok(o, state)) return;
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(doc.features.size()));
}
// Real time is needed because the work is spread over threads, where the CPU time of the calling
// thread would say little. The iteration count is fixed at three.
BENCHMARK(BM_RegenCold)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RegenWarm(benchmark::State& state) {
  const PartDocument doc = generated_part();
  const auto limit = thread_limit(state);
  const RegenEnv env = fresh_env();
  // Runs before the timing loop to fill the caches. Its outcome is checked here, once, and not
  // again in the loop.
  const RegenOutcome first = regen_part_threaded(kernel(), doc, {}, env);
  if (!all_ok(first, state)) return;
  // The first run's feature results, offered to every timed run together with the same document
  // and environment.
  const SharedRegenCache caches[] = {first.cache};
  for (auto _ : state) {
    const RegenOutcome o = regen_part_threaded(kernel(), doc, caches, env);
    // Keeps the compiler from treating the otherwise unused result as dead.
    benchmark::DoNotOptimize(o.bodies.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(doc.features.size()));
}
BENCHMARK(BM_RegenWarm)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

// One feature of the block (with what it needs) from three blocks, cold.
void BM_RegenColdFeature(benchmark::State& state) {
  // The argument is a block index here, not a thread count, so no thread limit is taken from it.
  const auto index = static_cast<std::size_t>(state.range(0));
  const PartDocument doc = feature_part(index);
  // Labels the row with the kind word, as the index alone says little in the report.
  state.SetLabel(std::string(feature_kind_word(block(0).at(index).kind)));
  for (auto _ : state) {
    state.PauseTiming();
    meshing::forget_face_meshes();
    state.ResumeTiming();
    const RegenOutcome o = regen_part_threaded(kernel(), doc, {}, fresh_env());
    if (!all_ok(o, state)) return;
  }
  // Counts one feature per block, three in all. The features it needs are regenerated and timed
  // too but not counted, so rates of kinds with different needs do not compare directly.
  state.SetItemsProcessed(state.iterations() * 3);
}
// DenseRange includes both ends, giving one run for each of the 31 block entries.
BENCHMARK(BM_RegenColdFeature)->DenseRange(0, 30)->UseRealTime()->Unit(benchmark::kMillisecond);

// The parameters slider's preview: a 40 x 30 x 20 box with one M6
// clearance hole through its top and one 2 mm fillet on a vertical edge,
// regenerated cold as a dry run regenerates it (features and finishing).
PartDocument filleted_box_part() {
  PartDocument doc = empty_part_document("bench");
  // The box takes its x size from this parameter, so the run also covers evaluating an expression.
  doc.parameters = {{.name = "w", .value = Expr{40.0}}};
  const char* texts[] = {
      R"({"type":"box","id":"b1","size":["w",30,20],"corner":[0,0,0]})",
      R"({"type":"hole","id":"h1","plane":{"face":{"plane":"max_z"}},"points":[[15,15]],"standard":"iso",)"
      R"("kind":"clearance","size":"M6","through":true})",
      R"({"type":"fillet","id":"f1","edges":{"near":[[0,0,10]]},"radius":2})",
  };
  // These texts carry an id beside the kind, hence the header reader. They must stay valid JSON,
  // since the parse result is dereferenced directly.
  for (const char* text : texts) doc.features.push_back(read_feature_header(*json::read_raw_json_value(text)).value());
  return doc;
}

void BM_RegenFilletedBox(benchmark::State& state) {
  const PartDocument doc = filleted_box_part();
  const auto limit = thread_limit(state);
  for (auto _ : state) {
    state.PauseTiming();
    meshing::forget_face_meshes();
    state.ResumeTiming();
    const RegenOutcome o = regen_part_threaded(kernel(), doc, {}, fresh_env());
    if (!all_ok(o, state)) return;
    benchmark::DoNotOptimize(o.bodies.data());
  }
  // One item is one whole preview, not one feature.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RegenFilletedBox)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

// The input of both cache benchmarks. Members are initialised in declaration order and later ones
// use earlier ones: outcome needs doc and env, and key needs doc and env.import, so the order must
// stay.
struct Saved {
  PartDocument doc = generated_part();
  RegenEnv env = fresh_env();
  RegenOutcome outcome = regen_part_threaded(kernel(), doc, {}, env);
  std::string key = geometry_cache_key(kernel().kernel_name(), doc, env.import);
};

// The regeneration runs once, at the first call, which both benchmarks make before their timing
// loops.
const Saved& saved() {
  static const Saved s;
  return s;
}

void BM_CacheWrite(benchmark::State& state) {
  const Saved& s = saved();
  for (auto _ : state) {
    auto built = build_geometry_cache(kernel(), s.key, s.outcome);
    if (!built) {
      state.SkipWithError(built.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(built->bytes->data());
  }
  // Items are bodies here, not features.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(s.outcome.bodies.size()));
}
BENCHMARK(BM_CacheWrite)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_CacheRead(benchmark::State& state) {
  const Saved& s = saved();
  // Built once outside the loop, so reading alone is timed.
  const auto built = build_geometry_cache(kernel(), s.key, s.outcome);
  if (!built) {
    state.SkipWithError(built.error().c_str());
    return;
  }
  // Pairs the bytes with the key they were built under; the read is given the same document and
  // import environment that key came from.
  const GeometryCacheEntry entry{s.key, *built->bytes};
  for (auto _ : state) {
    auto back = inflate_geometry_cache(kernel(), kernel().kernel_name(), s.doc, s.env.import, entry);
    if (!back) {
      state.SkipWithError(back.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(back->bodies.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(s.outcome.bodies.size()));
}
BENCHMARK(BM_CacheRead)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lv::part
