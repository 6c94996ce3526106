/*
 * Tests the comparison that decides whether a fresh regeneration outcome equals a cached one. One
 * sample outcome serves as the cached side; each case applies a single change to a second sample
 * and states whether the two should still match. Timings, triangle counts and warnings may differ,
 * while geometry numbers get a tolerance.
 */
#include "core/part/regen/outcome_match.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lv::part {
namespace {

RegenOutcome sample() {
  RegenOutcome o;
  o.features = {{.id = "f1", .status = FeatureStatus::Ok, .message = std::nullopt, .ms = 3.0},
                {.id = "f2", .status = FeatureStatus::Error, .message = "bad", .ms = 1.0}};
  FinishedBody body;
  body.id = "b0";
  body.name = "Body 1";
  body.mesh = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3});
  body.bbox = {{0, 0, 0}, {100, 10, 10}};
  body.face_count = 6;
  body.edge_count = 12;
  body.triangle_count = 12;
  // Must be set, because the volume cases change the number through the optional without checking
  // it.
  body.volume = 10000.0;
  o.bodies.push_back(body);
  return o;
}

TEST(RegenOutcomeMatches, ComparesReportsAndBodiesWithinTolerance) {
  // The change edits only the fresh outcome, and the label is what a failure prints.
  struct Case {
    std::string label;
    std::function<void(RegenOutcome&)> change;
    bool matches;
  };
  // The numeric cases sit on both sides of the limits. For a volume of 10000, 1e-6 relative is
  // 0.01, so 0.009 passes and 0.02 fails. For a box 100 long, a corner shift of 9e-5 passes and
  // 2e-4 fails.
  const Case cases[] = {
      {"unchanged", [](RegenOutcome&) {}, true},
      {"feature times differ", [](RegenOutcome& o) { o.features[0].ms = 99; }, true},
      {"triangle counts and warnings are not compared",
       [](RegenOutcome& o) {
         o.bodies[0].triangle_count = 1;
         o.appearance_warnings.push_back("w");
       },
       true},
      {"equal bytes in another buffer",
       [](RegenOutcome& o) {
         // Same bytes at a different address: a comparison of pointers alone would wrongly report
         // a mismatch.
         o.bodies[0].mesh = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3});
       },
       true},
      {"volume within 1e-6 relative", [](RegenOutcome& o) { *o.bodies[0].volume += 0.009; }, true},
      {"box within the extent's tolerance", [](RegenOutcome& o) { o.bodies[0].bbox.max.x += 9e-5; }, true},
      {"feature message", [](RegenOutcome& o) { o.features[1].message = "worse"; }, false},
      {"message absent on one side", [](RegenOutcome& o) { o.features[1].message.reset(); }, false},
      {"feature status", [](RegenOutcome& o) { o.features[1].status = FeatureStatus::Ok; }, false},
      {"one feature less", [](RegenOutcome& o) { o.features.pop_back(); }, false},
      {"body name", [](RegenOutcome& o) { o.bodies[0].name = "Body 2"; }, false},
      {"exact flag", [](RegenOutcome& o) { o.bodies[0].exact = false; }, false},
      {"mesh bytes",
       [](RegenOutcome& o) {
         o.bodies[0].mesh = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2});
       },
       false},
      {"face count", [](RegenOutcome& o) { o.bodies[0].face_count = 7; }, false},
      {"volume past the tolerance", [](RegenOutcome& o) { *o.bodies[0].volume += 0.02; }, false},
      {"volume absent", [](RegenOutcome& o) { o.bodies[0].volume.reset(); }, false},
      {"box past the tolerance", [](RegenOutcome& o) { o.bodies[0].bbox.max.x += 2e-4; }, false},
      {"box empty on one side", [](RegenOutcome& o) { o.bodies[0].bbox = api::BoundingBox::empty(); }, false},
      {"no bodies", [](RegenOutcome& o) { o.bodies.clear(); }, false},
  };
  const RegenOutcome cached = sample();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RegenOutcome fresh = sample();
    // Each sample() call allocates its own mesh, so the buffer is shared here first. Only the
    // cases that replace the mesh then compare two different buffers. The change must run after
    // this line, or it would be overwritten.
    fresh.bodies[0].mesh = cached.bodies[0].mesh;
    c.change(fresh);
    EXPECT_EQ(regen_outcome_matches(cached, fresh), c.matches);
  }
}

}  // namespace
}  // namespace lv::part
