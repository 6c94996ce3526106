/*
 * Checks the loop that rebuilds a part feature by feature: rollback, suppression, failures, reuse
 * from caches, progress texts, warnings and cancellation. Regen calls regen_part_with and supplies
 * Script as the hook that builds a feature, so the driver's bookkeeping is tested with plain boxes
 * and failures on cue. TessellationCountingModeler shows whether finishing did its work anew or
 * took it from a cache. Counters and the rebuilt list add up over the runs of one Regen, so a test
 * clears the list or notes a count before the run it wants to measure.
 */
#include "core/part/regen/regen_driver.hpp"

#include <atomic>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/operations/operation_context.hpp"
#include "core/operations/operation_registry.hpp"
#include "core/part/regen/regen_cache.hpp"
#include "core/part/regen/regen_values.hpp"
#include "core/part/regen/tests/forwarding_modeler.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/fault.hpp"

namespace lv::part {
namespace {

// Counts the kernel work that finishing does.
class TessellationCountingModeler : public testing::ForwardingModeler {
 public:
  // Atomic, so the count holds even if bodies are tessellated on several threads.
  mutable std::atomic<int> tessellations = 0;
  // Runs inside finishing, which lets a test cancel after the features have been built. May stay
  // empty.
  std::function<void()> on_tessellate;
  std::expected<api::MeshBuffers, api::KernelError> tessellate_body(const api::BodyHandle& body,
                                                                    double tolerance) const override {
    ++tessellations;
    if (on_tessellate) on_tessellate();
    return ForwardingModeler::tessellate_body(body, tolerance);
  }
};

// A stand-in for the feature kinds: boxes from `corner` and `size` (new, or
// united with the last body), failures and crashes on cue.
struct Script {
  const interface::Modeler& modeler;
  // Ids in the order in which the driver called for a rebuild. Features taken from a cache,
  // skipped or suppressed do not appear.
  std::vector<std::string> rebuilt;
  std::function<void(const Feature&)> before;

  FeatureOutcome operator()(RegenState& state, const Feature& feature) {
    // Noted before anything can fail or throw, so a crashing feature is listed too.
    rebuilt.push_back(feature.id);
    if (before) before(feature);
    // Two kinds serve as crash triggers: Sphere throws a standard exception with a text, Cylinder
    // a bare int that has none.
    if (std::holds_alternative<Sphere>(feature.kind)) throw std::runtime_error("boom");
    if (std::holds_alternative<Cylinder>(feature.kind)) throw 42;
    const auto& box = std::get<BoxFeature>(feature.kind);
    auto size = eval_point3(state.parameters, box.size, "size");
    if (!size) return feature_failed(size.error());
    const core::Point3 corner = box.corner ? *eval_point3(state.parameters, *box.corner, "corner") : core::Point3{};
    auto body = modeler.make_box(corner, {corner.x + size->x, corner.y + size->y, corner.z + size->z});
    if (!body) return feature_failed(kernel_error_text(body.error()));
    // Without an operation a box adds when a body exists and starts a new one otherwise. An
    // explicit Add with no body also ends up in the branch for a new body.
    const bool add = box.operation ? *box.operation == SolidOperation::Add : !state.bodies.empty();
    if (add && !state.bodies.empty()) {
      auto joined = modeler.boolean(state.bodies.back().handle, *body, boolean::BooleanOp::Union);
      if (!joined) return feature_failed(kernel_error_text(joined.error()));
      state.bodies.back().handle = *joined;
    } else {
      // Ids count from 0 and names from 1, so the first body is b0, "Body 1".
      const auto n = state.body_counter++;
      state.bodies.push_back({fmt::format("b{}", n), fmt::format("Body {}", n + 1), *body});
    }
    // Fails late on purpose: the body is already in the state and a hole is recorded, so the
    // driver has something to undo.
    if (feature.id.starts_with("fail")) {
      state.cached_holes.borrow()->push_back(CachedHole{.feature = feature.id});
      return feature_failed("bad profile");
    }
    return FeatureDone{feature.name};
  }
};

// The corner is always set, by default to the origin. Leaving out the operation selects the rule
// in Script that depends on the existing bodies.
Feature box(std::string id, std::array<Expr, 3> size, core::Point3 corner = {},
            std::optional<SolidOperation> operation = std::nullopt) {
  BoxFeature b;
  b.size = ExprPoint3{size[0], size[1], size[2]};
  b.corner = ExprPoint3{corner.x, corner.y, corner.z};
  b.operation = operation;
  return Feature{.id = std::move(id), .kind = std::move(b)};
}

struct Regen {
  // Has to be declared before script, which keeps a reference to it.
  TessellationCountingModeler modeler;
  RegenEnv env;
  Script script{modeler};

  // The hook captures this and passes on to script, so a test can change script.before between
  // runs. The second hook is left empty.
  RegenOutcome operator()(const PartDocument& doc, std::span<const SharedRegenCache> caches = {}) {
    return regen_part_with(modeler, doc, caches, env,
                           RegenHooks{[this](RegenState& s, const Feature& f) { return script(s, f); }, {}});
  }
};

std::vector<FeatureStatus> statuses(const RegenOutcome& o) {
  std::vector<FeatureStatus> out;
  for (const auto& r : o.features) out.push_back(r.status);
  return out;
}

// Boxes 2 wide start at x = 0, 3, 6, 9 and 12, so gaps of 1 keep them apart, and New makes each a
// body of its own. The third box alone uses w for its y size.
PartDocument five_boxes() {
  PartDocument doc = empty_part_document("five");
  doc.parameters.push_back(Parameter{.name = "w", .value = 4.0});
  for (int i = 0; i < 5; ++i) {
    doc.features.push_back(box(fmt::format("f{}", i + 1), {Expr{2.0}, i == 2 ? Expr{"w"} : Expr{2.0}, Expr{2.0}},
                               {double(3 * i), 0, 0}, SolidOperation::New));
  }
  return doc;
}

TEST(RegenDriver, RollbackToStartBuildsNothing) {
  Regen run;
  PartDocument doc = five_boxes();
  doc.rollback = "@start";
  const RegenOutcome o = run(doc);
  ASSERT_EQ(o.features.size(), 5u);
  for (const auto& r : o.features) {
    EXPECT_EQ(r.status, FeatureStatus::Skipped);
    EXPECT_EQ(r.message, "rolled back");
  }
  EXPECT_TRUE(o.bodies.empty());
  EXPECT_TRUE(run.script.rebuilt.empty());
  // Features that are rolled back leave nothing in the new cache.
  EXPECT_TRUE(o.cache->entries.empty());

  doc.rollback = "f2";
  const RegenOutcome two = run(doc);
  // A rollback to a feature includes it: f1 and f2 are built, f3 is the first one left out.
  EXPECT_EQ(two.bodies.size(), 2u);
  EXPECT_EQ(two.features[2].message, "rolled back");
}

TEST(RegenDriver, FailureUndoesTheFeatureAndSkipsTheRest) {
  Regen run;
  PartDocument doc = empty_part_document("p");
  doc.features = {box("f1", {10, 10, 10}, {}, SolidOperation::New), box("fail2", {1, 1, 1}, {20, 0, 0}, SolidOperation::New),
                  box("f3", {1, 1, 1}, {40, 0, 0}, SolidOperation::New)};
  const RegenOutcome o = run(doc);
  EXPECT_EQ(statuses(o), (std::vector{FeatureStatus::Ok, FeatureStatus::Error, FeatureStatus::Skipped}));
  EXPECT_EQ(o.features[1].message, "bad profile");
  // A feature skipped after a failure has no message, unlike one that was rolled back.
  EXPECT_EQ(o.features[2].message, std::nullopt);
  ASSERT_EQ(o.bodies.size(), 1u);
  // The failing feature had already added a second body and a hole. Only the body of f1 is left
  // and the holes are empty, so the state from before the feature was put back.
  EXPECT_EQ(o.bodies[0].id, "b0");
  EXPECT_TRUE(o.holes.empty());
  EXPECT_EQ(run.script.rebuilt, (std::vector<std::string>{"f1", "fail2"}));
  EXPECT_TRUE(o.bodies[0].mesh && !o.bodies[0].mesh->empty());
  EXPECT_NEAR(*o.bodies[0].volume, 1000, 1e-6);
}

TEST(RegenDriver, CrashesInARebuildBecomeItsFailure) {
  Regen run;
  PartDocument doc = empty_part_document("p");
  doc.features = {Feature{.id = "s", .kind = Sphere{}}};
  EXPECT_EQ(run(doc).features[0].message, "internal crash: boom");
  doc.features = {Feature{.id = "c", .kind = Cylinder{}}};
  EXPECT_EQ(run(doc).features[0].message, "internal crash: unknown panic");
  // Thrown before Script looks at the kind, so the Cylinder's own throw is not reached. A thrown C
  // string keeps its text.
  run.script.before = [](const Feature&) { throw "text"; };
  EXPECT_EQ(run(doc).features[0].message, "internal crash: text");
}

TEST(RegenDriver, StageTextsNameTheFeatureOfTheRolledForwardCount) {
  Regen run;
  PartDocument doc = five_boxes();
  const auto registry = std::make_shared<operations::OperationRegistry>();
  auto begun = operations::begin_operation(registry, "regen");
  auto& guard = std::get<operations::OperationGuard>(begun);
  // The driver is not handed the operation. The scope is what connects its stage texts to this
  // one.
  const operations::OperationScope scope(guard.operation());
  std::vector<std::string> stages;
  // Reads the stage from inside the rebuild, while the text for that feature is in place.
  run.script.before = [&](const Feature&) {
    stages.push_back(operations::snapshot_operation(*guard.operation()).stage.value_or(""));
  };
  run(doc);
  ASSERT_EQ(stages.size(), 5u);
  EXPECT_EQ(stages[1], "regenerating feature 2/5 (f2)");
  doc.rollback = "f3";
  stages.clear();
  run(doc);
  // The total counts the features up to the rollback, so it reads 3/3 and not 3/5.
  EXPECT_EQ(stages.back(), "regenerating feature 3/3 (f3)");
  guard.finish(operations::OperationOutcome::failed("done"));
}

TEST(RegenDriver, SuppressedFeaturesStillAdvanceTheFingerprints) {
  Regen run;
  PartDocument doc = five_boxes();
  doc.features[0].suppressed = true;
  const RegenOutcome first = run(doc);
  EXPECT_EQ(first.features[0].status, FeatureStatus::Suppressed);
  // f1 yields no body while suppressed, but the other four are built as usual.
  EXPECT_EQ(first.bodies.size(), 4u);
  const SharedRegenCache caches[] = {first.cache};
  doc.features[0].suppressed = false;
  run.script.rebuilt.clear();
  run(doc, caches);
  // f2 to f5 are unchanged and were stored by the first run, yet they miss: their fingerprints
  // build on that of f1, which changed with its suppressed flag.
  EXPECT_EQ(run.script.rebuilt, (std::vector<std::string>{"f1", "f2", "f3", "f4", "f5"}));
}

TEST(RegenDriver, UnchangedPrefixComesFromTheCache) {
  Regen run;
  PartDocument doc = five_boxes();
  const RegenOutcome first = run(doc);
  const int tessellated = run.modeler.tessellations;
  // One tessellation for each of the five bodies.
  EXPECT_EQ(tessellated, 5);

  const SharedRegenCache caches[] = {first.cache};
  run.script.rebuilt.clear();
  const RegenOutcome again = run(doc, caches);
  EXPECT_TRUE(run.script.rebuilt.empty());
  // No feature was rebuilt and no body tessellated again, so both parts of the cache were used. A
  // time of exactly 0 marks a feature that came from the cache.
  EXPECT_EQ(run.modeler.tessellations, tessellated);
  for (const auto& r : again.features) EXPECT_EQ(r.ms, 0.0);
  ASSERT_EQ(again.bodies.size(), first.bodies.size());
  for (std::size_t i = 0; i < again.bodies.size(); ++i) EXPECT_EQ(again.bodies[i].mesh, first.bodies[i].mesh);

  // A parameter only the third feature names.
  doc.parameters[0].value = 6.0;
  run.script.rebuilt.clear();
  // Still given the cache of the first run, in which w was 4. f1 and f2 match. f3 names w, and f4
  // and f5 follow it in the chain. The third box is now 2 x 6 x 2 = 24.
  const RegenOutcome changed = run(doc, caches);
  EXPECT_EQ(run.script.rebuilt, (std::vector<std::string>{"f3", "f4", "f5"}));
  EXPECT_EQ(changed.features[0].ms, 0.0);
  EXPECT_NEAR(*changed.bodies[2].volume, 24, 1e-9);
}

TEST(RegenDriver, AddingADetachedPieceWarns) {
  Regen run;
  PartDocument doc = empty_part_document("p");
  // No operation is given, so the second box is united with the first. It starts at x = 30 while
  // the first ends at 20, which leaves one body in two pieces of 2000 and 1000 mm3.
  doc.features = {box("f1", {20, 10, 10}), box("f2", {10, 10, 10}, {30, 0, 0})};
  const RegenOutcome o = run(doc);
  EXPECT_EQ(o.features[1].message,
            "warning: body b0 now has 2 disconnected pieces (1 detached from the main piece; main piece 6 faces, "
            "volume 2000 mm3; detached: piece 2 has 6 faces, volume 1000 mm3, bbox [30, 0, 0]..[40, 10, 10]); "
            "anchor them (overlap the pieces, add a connecting feature) or this is probably unintended");
  EXPECT_EQ(o.features[0].message, std::nullopt);

  doc.features[1] = box("f2", {10, 10, 10}, {30, 0, 0}, SolidOperation::New);
  // The same geometry as a body of its own is not a detached piece, so there is no warning.
  const RegenOutcome separate = run(doc);
  EXPECT_EQ(separate.features[1].message, std::nullopt);
  EXPECT_EQ(separate.bodies.size(), 2u);

  // A body already in two pieces that stays in two gets no warning.
  doc.features = {box("f1", {20, 10, 10}), box("f2", {10, 10, 10}, {30, 0, 0}), box("f3", {5, 5, 5}, {5, 0, 0})};
  // f3 covers x 5 to 10 and lies inside the f1 box, so the union still has two pieces.
  EXPECT_EQ(run(doc).features[2].message, std::nullopt);
}

TEST(RegenDriver, PieceDescriptions) {
  std::vector<BodyPiece> pieces;
  EXPECT_FALSE(describe_body_pieces(pieces));
  pieces.push_back({{0, 0, 0}, {1, 2, 3}, 6, 1234.5});
  // A single piece gives no description, just like an empty list.
  EXPECT_FALSE(describe_body_pieces(pieces));
  // The values sit on rounding edges. Coordinates round halves away from zero and drop trailing
  // zeros: 0.125 gives 0.13, -0.005 gives -0.01 and 0.5 stays 0.5. The large volume 1234.5 is
  // shown without decimals as 1234, the small ones with two.
  for (int i = 1; i < 7; ++i) pieces.push_back({{0.125 * i, -0.005, 1.0 / 3}, {2, 2, 2}, 6, 99.995 / i});
  const auto d = describe_body_pieces(pieces);
  ASSERT_TRUE(d);
  // The count includes the main piece: 1 + 6 = 7. The text lists four detached pieces and sums up
  // the rest, 7 - 1 - 4 = 2, as "2 more".
  EXPECT_EQ(d->first, 7u);
  EXPECT_EQ(d->second,
            "main piece 6 faces, volume 1234 mm3; detached: "
            "piece 2 has 6 faces, volume 100.00 mm3, bbox [0.13, -0.01, 0.33]..[2, 2, 2]; "
            "piece 3 has 6 faces, volume 50.00 mm3, bbox [0.25, -0.01, 0.33]..[2, 2, 2]; "
            "piece 4 has 6 faces, volume 33.33 mm3, bbox [0.38, -0.01, 0.33]..[2, 2, 2]; "
            "piece 5 has 6 faces, volume 25.00 mm3, bbox [0.5, -0.01, 0.33]..[2, 2, 2]; 2 more");
}

TEST(RegenDriver, WhichFeaturesAddToBodies) {
  // The patterns build on each other: p1 reaches "add" directly, p2 through p1, p3 through p2 and
  // p4 through p3. p1 also names an unknown id and a feature that does not add.
  const std::vector<Feature> features = {
      box("add", {1, 1, 1}, {}, SolidOperation::Add), box("new", {1, 1, 1}, {}, SolidOperation::New),
      box("cut", {1, 1, 1}, {}, SolidOperation::Cut), box("plain", {1, 1, 1}),
      Feature{.id = "imp", .kind = ImportFeature{}},
      Feature{.id = "impadd", .kind = ImportFeature{.operation = SolidOperation::Add}},
      Feature{.id = "p1", .kind = LinearPattern{.features = {"missing", "new", "add"}}},
      Feature{.id = "p2", .kind = CircularPattern{.features = {"p1"}}},
      Feature{.id = "p3", .kind = Mirror{.features = {"p2"}}},
      Feature{.id = "p4", .kind = Mirror{.features = {"p3"}}},
      Feature{.id = "pplain", .kind = Mirror{.features = {"plain"}}},
      Feature{.id = "fillet", .kind = Fillet{}},
  };
  struct Case {
    std::size_t index;
    bool earlier;
    bool adds;
  };
  // An explicit Add counts even with no earlier body, while a plain box depends on the flag, also
  // when seen through a mirror. An import without an operation does not add. One adding source is
  // enough for a pattern. The search through sources is limited in depth: p3 still finds "add",
  // p4, one step further, does not.
  const Case cases[] = {{0, false, true},  {1, true, false},  {2, true, false}, {3, false, false},
                        {3, true, true},   {4, true, false},  {5, false, true}, {6, false, true},
                        {7, false, true},  {8, false, true},  {9, false, false}, {10, true, true},
                        {10, false, false}, {11, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(features[c.index].id + (c.earlier ? " after bodies" : ""));
    EXPECT_EQ(operation_adds_to_bodies(features[c.index], features, c.earlier), c.adds);
  }
}

TEST(RegenDriver, CancellationUnwindsWithoutOutcome) {
  // Cancels once while features are being rebuilt and once while bodies are being finished, as
  // both phases have to stop.
  for (const bool in_finishing : {false, true}) {
    SCOPED_TRACE(in_finishing);
    Regen run;
    cancel::CancelToken token;
    const cancel::ScopedCancelToken scope(token);
    if (in_finishing) {
      run.modeler.on_tessellate = [&] { token.cancel(); };
    } else {
      // The hook sets the token and returns normally. The stop comes from a later check of the
      // token, before f4 is begun.
      run.script.before = [&](const Feature& f) {
        if (f.id == "f3") token.cancel();
      };
    }
    // Tells a run that returned from one that unwound. Without it a run that ignored the token
    // would skip the catch block and pass in the finishing case.
    bool returned = false;
    try {
      (void)run(five_boxes());
      returned = true;
    } catch (...) {
      // The catch takes any type, and classify_unwinding decides whether it was a cancellation and
      // not some other error.
      EXPECT_TRUE(operations::classify_unwinding(std::current_exception()).cancelled);
    }
    EXPECT_FALSE(returned);
    if (!in_finishing) { EXPECT_EQ(run.script.rebuilt.back(), "f3"); }
  }
}

}  // namespace
}  // namespace lv::part
