#include "core/part/regen/feature_lookups.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "core/part/regen/tests/regen_fixture.hpp"

namespace lv::part {
namespace {

using testing::RegenFixture;

using testing::feature;

TEST(FeatureLookups, SketchResults) {
  const interface::KernelObject kernel;
  std::vector<Feature> features = {
      feature("s0", Sketch{}),       feature("s1", Sketch{}), feature("s2", Sketch{}, true),
      feature("b3", BoxFeature{}),   feature("cur", Extrude{}), feature("s5", Sketch{}, true),
  };
  RegenFixture f(kernel, {}, features);
  f.state->feature_index = 4;
  f.state->sketch_profiles["s0"] = testing::sketch_profiles({testing::rect_region(0, 0, 1, 1)});
  f.state->sketch_profiles["s1"] = testing::sketch_profiles({});
  EXPECT_EQ(find_sketch_result(*f.state, "s0").value()->regions.size(), 1u);
  struct Case {
    const char* id;
    const char* error;
  };
  const Case cases[] = {
      {"s1", "sketch 's1' has no closed profile"},
      {"zz", "unknown sketch id 'zz'"},
      {"b3", "feature 'b3' is a box, not a sketch"},
      {"s2", "sketch 's2' is suppressed"},
      {"s5", "sketch 's5' comes after this feature; move it earlier"},
  };
  for (const auto& c : cases) EXPECT_EQ(find_sketch_result(*f.state, c.id).error(), c.error);
  f.document.features.insert(f.document.features.begin() + 4, feature("s4", Sketch{}));
  f.state->feature_index = 5;
  EXPECT_EQ(find_sketch_result(*f.state, "s4").error(), "sketch 's4' is not available");
}

TEST(FeatureLookups, ThroughAllReach) {
  const interface::KernelObject kernel;
  RegenFixture f(kernel);
  const core::Vector3 down{0, 0, -1};
  EXPECT_EQ(through_all_reach(*f.state, std::nullopt, "\"through\"", {0, 0, 0}, down).error(),
            "\"through\" needs an existing body; create one first (operation \"new\")");
  f.add_body(kernel.make_box({0, 0, 0}, {10, 10, 20}).value());
  // The farthest corner along the direction, plus 0.05 of the diagonal,
  // plus 1: the same from every point of one plane across the direction.
  struct Case {
    core::Point3 point;
    core::Vector3 direction;
    double farthest;
  };
  const double diagonal = std::sqrt(600.0);
  const double s = std::sqrt(0.5);
  const Case cases[] = {
      {{5, 5, 30}, down, 30.0},
      {{-40, 70, 30}, down, 30.0},
      {{5, 5, 10}, {0, 0, 1}, 10.0},
      {{0, 0, 0}, {s, s, 0}, 20.0 * s},
      {{5, 5, 30}, {1, 0, 0}, 5.0},
  };
  for (const Case& c : cases) {
    const auto reach = through_all_reach(*f.state, std::nullopt, "\"through\"", c.point, c.direction);
    ASSERT_TRUE(reach.has_value());
    EXPECT_NEAR(*reach, c.farthest + 0.05 * diagonal + 1.0, 1e-9);
  }
  EXPECT_EQ(through_all_reach(*f.state, "b4", "\"through\"", {0, 0, 0}, down).error(),
            "unknown target body 'b4' (bodies: b0)");
}

// A blind hole of radius 2 down the z axis from z = 10 to z = 0: its wall
// (face 1) meets the top face (face 0, normal +Z) along edge 10 at z = 10
// and the floor (face 2, normal +Z, pointing back into the hole) along edge
// 11 at z = 0.
ThreadEndQuery blind_hole() {
  ThreadEndQuery q;
  q.thread_faces = {1};
  q.thread_loops = {{10}, {11}, {12}};
  const auto ring = [](double z) {
    std::vector<core::Point3> pts;
    for (int i = 0; i < 8; ++i) pts.push_back({2 * std::cos(i * 0.785), 2 * std::sin(i * 0.785), z});
    return pts;
  };
  q.edges = {adapter::EdgeDescription{.points = ring(10), .edge_id = 10},
             adapter::EdgeDescription{.points = ring(0), .edge_id = 11},
             adapter::EdgeDescription{.points = {{2, 0, 0}, {2, 0, 10}}, .edge_id = 12}};
  q.edge_faces = {{10, {1, 0}}, {11, {1, 2}}, {12, {1, 1}}};
  q.faces = {ThreadEndFace{0, true, core::Vector3{0, 0, 1}, {5, 5, 10}},
             ThreadEndFace{1, false, std::nullopt, {2, 0, 5}},
             ThreadEndFace{2, true, core::Vector3{0, 0, 1}, {0, 0, 0}}};
  q.axis_origin = {0, 0, 0};
  q.axis_direction = {0, 0, 1};
  q.tolerance = 1e-9;
  q.internal = true;
  q.radius = 2.0;
  return q;
}

TEST(FeatureLookups, ThreadEnds) {
  const ThreadEndQuery q = blind_hole();
  EXPECT_TRUE(thread_end_is_open(q, {0, 0, 1}, 10.0));   // the mouth
  EXPECT_FALSE(thread_end_is_open(q, {0, 0, -1}, 0.0));  // the floor faces back in
  EXPECT_FALSE(thread_end_is_open(q, {0, 0, 1}, 5.0));   // no edge there
  // A curved neighbour decides by its distance from the axis: a countersink
  // cone widening out of an internal thread opens it.
  ThreadEndQuery cone = q;
  cone.faces[0] = ThreadEndFace{0, false, std::nullopt, {3, 0, 10.5}};
  EXPECT_TRUE(thread_end_is_open(cone, {0, 0, 1}, 10.0));
  cone.internal = false;
  EXPECT_FALSE(thread_end_is_open(cone, {0, 0, 1}, 10.0));
}

}  // namespace
}  // namespace lv::part
