#include "core/part/regen/hole_regen.hpp"

#include <array>
#include <cmath>
#include <numbers>
#include <string>

#include <gtest/gtest.h>

#include "core/part/regen/tests/solid_fixture.hpp"
#include "core/part/regen/thread_records.hpp"
#include "kernel/core/math_constants.hpp"

namespace lv::part {
namespace {

using testing::SolidFixture;

using lv::core::kPi;

Hole hole(std::string_view members) {
  return testing::read_record<Hole>(read_hole, "{" + std::string(members) + "}");
}

// Drills the hole into the fixture's first body and applies its tools.
std::expected<void, std::string> drill(SolidFixture& f, std::string_view members,
                                       const InstanceTransform& transform = kIdentityTransform) {
  auto tools = regen_hole_feature(f.state, "h1", hole(members), transform);
  if (!tools) return std::unexpected(tools.error());
  return apply_tool_bodies(f.state, std::move(*tools));
}

TEST(HoleFeature, PlateVolumesAndRecords) {
  struct Case {
    const char* name;
    const char* members;
    double volume;
    std::vector<std::string> callout;
  };
  const Case cases[] = {
      {"counterbored M6 through", R"("plane":{"base":"XY","offset":10},"points":[[10,10]],"size":"M6","through":true,"counterbore":{})",
       12000 - kPi * 3.3 * 3.3 * 10 - kPi * (5.5 * 5.5 - 3.3 * 3.3) * 6.5, {"Ø6.6 THRU", "⌴Ø11 ↧6.5"}},
      {"blind with a drill point", R"("plane":{"base":"XY","offset":10},"points":[[10,10]],"diameter":5,"depth":6,"drillPoint":118)",
       12000 - kPi * 6.25 * 6 - kPi * 6.25 * (2.5 / std::tan(59.0 * kPi / 180.0)) / 3, {"Ø5 ↧6"}},
      {"plain counterbored hole", R"("plane":{"base":"XY","offset":10},"points":[[10,10],[30,20]],"diameter":5,"through":true,"counterbore":{"diameter":8,"depth":2})",
       12000 - 2 * (kPi * 6.25 * 8 + kPi * 16 * 2), {"Ø5 THRU", "⌴Ø8 ↧2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SolidFixture f;
    f.add_box({0, 0, 0}, {40, 30, 10});
    const auto done = drill(f, c.members);
    ASSERT_TRUE(done.has_value()) << done.error();
    EXPECT_NEAR(f.volume(), c.volume, c.volume * 1e-9);
    f.expect_valid();
    const auto holes = f.state.cached_holes.snapshot();
    ASSERT_FALSE(holes.empty());
    EXPECT_EQ(holes[0].callout, c.callout);
    EXPECT_EQ(holes[0].feature, "h1");
    EXPECT_EQ(holes[0].body, "b0");
    EXPECT_NEAR(holes[0].axis.z, -1.0, 1e-12);
    EXPECT_NEAR(holes[0].origin.z, 10.0, 1e-12);
    EXPECT_TRUE(f.state.feature_notes.snapshot().empty());
  }
}

// Through holes far smaller than the plate, each cut with the hole's own
// volume and the plate's box. The Ø0.02 hole once left the plate whole: its
// Boolean ran at a tolerance made for the plate, lost the hole's rim and
// returned the uncut plate as a success after 27 s.
TEST(HoleFeature, SmallThroughHolesCutAtTheirOwnSize) {
  for (const double diameter : {0.02, 0.05, 0.1, 0.2, 0.5, 2.0}) {
    SCOPED_TRACE(::testing::Message() << "diameter " << diameter);
    SolidFixture f;
    f.add_box({0, 0, 0}, {100, 80, 10});
    const auto done = drill(f, R"("plane":{"base":"XY","offset":10},"points":[[50,40]],"through":true,"diameter":)" +
                                   std::to_string(diameter));
    ASSERT_TRUE(done.has_value()) << done.error();
    f.expect_valid();
    // The rim's points hold to the kernel's precision on the model's size,
    // a few millionths of a millimetre here: a thousandth of the smallest
    // hole's volume.
    const double removed = kPi * diameter * diameter / 4 * 10;
    EXPECT_NEAR(80000 - f.volume(), removed, 1e-3 * kPi * 0.02 * 0.02 / 4 * 10);
    const auto box = f.kernel.bounding_box(f.state.bodies[0].handle);
    ASSERT_TRUE(box.has_value());
    const std::array<double, 3> plate{100, 80, 10};
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_NEAR(box->min[k], 0.0, 1e-9);
      EXPECT_NEAR(box->max[k], plate[k], 1e-9);
    }
  }
}

TEST(HoleFeature, DrillPointToolAndRecordFields) {
  SolidFixture f;
  f.add_box({0, 0, 0}, {40, 30, 10});
  auto tools = regen_hole_feature(
      f.state, "h1", hole(R"("plane":{"base":"XY","offset":10},"points":[[10,10]],"diameter":5,"depth":6,"drillPoint":118)"),
      kIdentityTransform);
  ASSERT_TRUE(tools.has_value()) << tools.error();
  // One tool, the bore with its point, cut at once; its batch holds the
  // bore and the point for a cut that fails.
  ASSERT_EQ(tools->size(), 1u);
  const double tip = 2.5 / std::tan(59 * kPi / 180);
  EXPECT_NEAR(tip, 1.5022, 1e-4);
  const double bore_volume = kPi * 6.25 * 6;
  const double point_volume = kPi * 6.25 * tip / 3;
  EXPECT_NEAR(f.kernel.body_mass_properties((*tools)[0].body)->volume, bore_volume + point_volume,
              (bore_volume + point_volume) * 1e-9);
  const auto batches = f.state.combined_tools.snapshot();
  ASSERT_EQ(batches.size(), 1u);
  const CutBatch& batch = batches.begin()->second;
  EXPECT_TRUE(batch.merged.same_body((*tools)[0].body));
  ASSERT_EQ(batch.tools.size(), 2u);
  EXPECT_NEAR(f.kernel.body_mass_properties(batch.tools[0])->volume, bore_volume, bore_volume * 1e-9);
  // The cone's tip lies 2.5 / tan 59° below the bore's bottom.
  for (const api::BodyHandle& body : {(*tools)[0].body, batch.tools[1]}) {
    const auto box = f.kernel.bounding_box(body);
    ASSERT_TRUE(box.has_value());
    EXPECT_NEAR(box->min.z, 4 - tip, 1e-6);
  }
  const auto held = f.state.drill_point_tools.snapshot();
  ASSERT_EQ(held.size(), 1u);
  EXPECT_TRUE(held[0].same_body(batch.tools[1]));
  const CachedHole h = f.state.cached_holes.snapshot().at(0);
  EXPECT_EQ(h.kind, "simple");
  EXPECT_FALSE(h.standard || h.size || h.fit);
  EXPECT_EQ(h.depth, 6.0);
  EXPECT_EQ(h.drill_point, 118.0);
  EXPECT_FALSE(h.through);
  EXPECT_TRUE(h.wizard);
}

TEST(HoleFeature, FreeSpaceNote) {
  struct Case {
    const char* members;
    const char* note;
  };
  const Case cases[] = {
      {R"("plane":{"base":"XY","offset":10.2},"points":[[10,10]],"diameter":5,"depth":10)",
       "hole plane is 0.2 mm above the body (free space): the cut starts at the plane and is limited to the target; "
       "blind depth counts from the plane, so 9.8 mm reach the material"},
      {R"("plane":{"base":"XY","offset":10.2},"points":[[10,10]],"diameter":5,"through":true)",
       "hole plane is 0.2 mm above the body (free space): the cut starts at the plane and is limited to the target"},
      {R"("plane":{"base":"XY","offset":10},"points":[[10,10]],"diameter":5,"depth":4)", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.members);
    SolidFixture f;
    f.add_box({0, 0, 0}, {40, 30, 10});
    auto tools = regen_hole_feature(f.state, "h1", hole(c.members), kIdentityTransform);
    ASSERT_TRUE(tools.has_value()) << tools.error();
    const auto notes = f.state.feature_notes.snapshot();
    if (c.note == nullptr) {
      EXPECT_TRUE(notes.empty());
    } else {
      ASSERT_EQ(notes.size(), 1u);
      EXPECT_EQ(notes[0], c.note);
    }
  }
}

// Repeated points, and points within the smallest model length of one
// another, make one hole each: one tool and one record per location, and a
// note that says how many were merged. A free-space note still comes
// once per location.
TEST(HoleFeature, RepeatedPointsAreMerged) {
  struct Case {
    const char* points;
    std::size_t locations;
    std::vector<std::string> notes;
    bool cut = true;
  };
  const Case cases[] = {
      {"[[10,10],[30,20]]", 2, {}},
      {"[[10,10],[10,10]]", 1, {"1 repeated hole point was merged: one hole is made at each location"}},
      {"[[10,10],[30,20],[10,10.0000000001],[30,20],[10,10]]", 2,
       {"2 repeated hole points were merged: one hole is made at each location",
        "1 hole point was merged with another within 0.000001 mm: one hole is made at each location"}},
      // Within the smallest model length of a point, along either axis or
      // both (1e-9 apart once took 45 s and then failed the cut).
      {"[[10,10],[10.000000001,10],[10,9.9999995],[10.0000007,10.0000007]]", 1,
       {"3 hole points were merged with another within 0.000001 mm: one hole is made at each location"}},
      // Farther apart than that, though within it along each axis: a
      // second location (not cut: the sliver between the two would fail).
      {"[[10,10],[10.0000008,10.0000008]]", 2, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.points);
    SolidFixture f;
    f.add_box({0, 0, 0}, {40, 30, 10});
    auto tools = regen_hole_feature(
        f.state, "h1", hole(std::string(R"("plane":{"base":"XY","offset":10},"diameter":5,"through":true,"points":)") + c.points),
        kIdentityTransform);
    ASSERT_TRUE(tools.has_value()) << tools.error();
    EXPECT_EQ(tools->size(), c.locations);
    EXPECT_EQ(f.state.cached_holes.snapshot().size(), c.locations);
    EXPECT_EQ(f.state.feature_notes.snapshot(), c.notes);
    if (!c.cut) continue;
    ASSERT_TRUE(apply_tool_bodies(f.state, std::move(*tools)).has_value());
    EXPECT_NEAR(f.volume(), 12000 - c.locations * kPi * 6.25 * 10, 1e-6);
  }
}

TEST(HoleFeature, Refusals) {
  struct Case {
    const char* members;
    const char* error;
  };
  const Case cases[] = {
      {R"("plane":{"base":"XY","offset":10},"points":[],"diameter":5,"depth":4)", "hole needs at least one point"},
      {R"("plane":{"base":"XY","offset":10},"points":[[0,"q"]],"diameter":5,"depth":4)",
       "points[0][1]: in expression \"q\": unknown name 'q'"},
      {R"("plane":{"base":"XY","offset":10},"points":[[10,10]],"diameter":5,"endCondition":"up_to_face","upTo":{"plane":"max_z"})",
       "upTo: the face is not below the start plane at points[0]"},
      {R"("plane":{"base":"XY","offset":10},"points":[[10,10]],"diameter":5,"endCondition":"up_to_face","upTo":{"plane":"max_x"})",
       "upTo: the face is parallel to the hole axis"},
      {R"("plane":{"base":"XY","offset":10},"points":[[10,10]],"depth":4)", "hole needs a diameter (or a size)"},
      {R"("plane":{"base":"XY","offset":10},"points":[[10,10]],"diameter":1e300,"through":true)", "diameter 1e300 mm is outside the modelling range (lengths from 0.000001 to 1000000 mm)"},
      {R"("plane":{"base":"XY","offset":10},"points":[[10,10]],"diameter":1e-300,"depth":4)", "diameter 1e-300 mm is outside the modelling range (lengths from 0.000001 to 1000000 mm)"},
      {R"("plane":{"base":"XY","offset":10},"points":[[10,10],[1e300,0]],"diameter":5,"through":true)", "points[1] 1e300 mm is outside the modelling range (coordinates from -1000000 to 1000000 mm)"},
      {R"("plane":{"base":"XY","offset":1e300},"points":[[10,10]],"diameter":5,"through":true)", "plane offset 1e300 mm is outside the modelling range (coordinates from -1000000 to 1000000 mm)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.members);
    SolidFixture f;
    f.add_box({0, 0, 0}, {40, 30, 10});
    auto tools = regen_hole_feature(f.state, "h1", hole(c.members), kIdentityTransform);
    ASSERT_FALSE(tools.has_value());
    EXPECT_EQ(tools.error(), c.error);
  }
}

TEST(HoleFeature, UpToFaceDepthIsMeasuredAtTheUnmovedPoint) {
  SolidFixture f;
  f.add_box({0, 0, 0}, {40, 30, 10});
  // A step: the up-to face is the top of a lower block at z = 4.
  InstanceTransform lift = kIdentityTransform;
  lift[11] = 1.0;  // the copy is moved 1 up
  auto tools = regen_hole_feature(
      f.state, "h1",
      hole(R"("plane":{"base":"XY","offset":10},"points":[[10,10]],"diameter":5,"endCondition":"up_to_face","upTo":{"plane":"min_z"})"),
      lift);
  ASSERT_TRUE(tools.has_value()) << tools.error();
  const CachedHole h = f.state.cached_holes.snapshot().at(0);
  EXPECT_NEAR(*h.depth, 10.0, 1e-9);
  EXPECT_NEAR(h.origin.z, 11.0, 1e-9);
}

TEST(HoleFeature, TappedThroughThreadIsMeasuredAfterTheCut) {
  SolidFixture f;
  f.add_box({0, 0, 0}, {40, 30, 12});
  const auto done = drill(f, R"("plane":{"base":"XY","offset":12},"points":[[10,10]],"size":"M8","kind":"tapped","through":true)");
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_NEAR(f.volume(), 14400 - kPi * 3.4 * 3.4 * 12, 14400 * 1e-9);
  auto threads = f.state.cached_threads.snapshot();
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads[0].wall, 3.4);
  EXPECT_TRUE(threads[0].through);
  measure_through_threads(f.state, 0);
  threads = f.state.cached_threads.snapshot();
  EXPECT_FALSE(threads[0].through);
  EXPECT_NEAR(threads[0].length, 12.0, 1e-9);
  EXPECT_EQ(f.state.cached_holes.snapshot().at(0).callout, std::vector<std::string>{"M8x1.25 - 6H THRU"});
  EXPECT_EQ(f.state.cached_holes.snapshot().at(0).thread, "M8x1.25 - 6H");
}

TEST(HoleFeature, ModeledTappedThroughHoleAddsItsGroove) {
  SolidFixture f;
  f.add_box({0, 0, 0}, {40, 30, 12});
  auto tools = regen_hole_feature(
      f.state, "h1",
      hole(R"("plane":{"base":"XY","offset":12},"points":[[10,10],[30,20]],"size":"M8","kind":"tapped","through":true,"thread":"modeled")"),
      kIdentityTransform);
  ASSERT_TRUE(tools.has_value()) << tools.error();
  // Per point the bore, then the groove: it runs one pitch past the far face.
  ASSERT_EQ(tools->size(), 4u);
  const auto groove = f.kernel.bounding_box((*tools)[1].body);
  ASSERT_TRUE(groove.has_value());
  EXPECT_NEAR(groove->min.z, -1.25, 0.6);
  EXPECT_LT(groove->min.z, -1.25 + 0.1);
  EXPECT_NEAR(groove->max.x, 14.0, 0.1);
  const auto threads = f.state.cached_threads.snapshot();
  ASSERT_EQ(threads.size(), 2u);
  EXPECT_TRUE(threads[0].modeled);
  EXPECT_NEAR(threads[0].length, 12.0, 1e-9);
}

}  // namespace
}  // namespace lv::part
