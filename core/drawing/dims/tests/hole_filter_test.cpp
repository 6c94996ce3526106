#include "core/drawing/dims/hole_filter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lv::drawing::dims {
namespace {

using core::Point2;
using sheet::EdgeShape;
using sheet::ViewEdge;

ViewEdge circle(std::string id, Point2 c, double r) {
  return {.id = std::move(id), .shape = EdgeShape::Circle, .a = {c.x + r, c.y}, .b = {c.x + r, c.y}, .center = c,
          .radius = r, .visible = true, .drawn = true};
}

// A modelled hole along the front view's direction whose origin shows at
// `at` in the front view (view x = model x, view y = model z).
part::CachedHole front_hole(std::string feature, Point2 at, double diameter) {
  return {.feature = std::move(feature), .kind = "simple", .origin = {at.x, 0, at.y}, .axis = {0, 1, 0},
          .diameter = diameter, .through = true, .callout = {"<> THRU"}, .wizard = true};
}

struct Fixture {
  DrawingDocument doc;
  sheet::ViewGeometry front;
  std::vector<part::CachedHole> holes;
  HoleFilter filter;

  Fixture() {
    doc.views = {View{.id = "v1", .orientation = ViewOrientation::Front},
                 View{.id = "v2", .type = ViewKind::Detail, .parent = "v1", .center = Point2{30, 20}, .radius = 15}};
    front.id = "v1";
    front.edges = {ViewEdge{.id = "b0:e1", .a = {0, 0}, .b = {100, 0}, .visible = true, .drawn = true},
                   circle("b0:e5", {30, 20}, 5),   // h1, a counterbored hole
                   circle("b0:e6", {30, 20}, 9),   // its counterbore
                   circle("b0:e7", {30, 40}, 3),   // h2, equal x
                   circle("b0:e8", {70, 20}, 6)};  // a boss: no modelled hole
    holes = {front_hole("h1", {30, 20}, 10), front_hole("h2", {30, 40}, 6)};
    holes[0].kind = "counterbore";
    holes[0].counterbore = std::array<double, 2>{18, 4};
    holes[0].callout = {"<> THRU", "<cbore> 18 <depth> 4"};
    filter.doc = &doc;
    filter.geometries.emplace("v1", &front);
    filter.holes = holes;
  }
};

Dimension proposal(DimensionKind kind, std::vector<std::string> refs, std::string view = "v1") {
  return Dimension{.id = "d1", .view = std::move(view), .kind = kind, .refs = std::move(refs)};
}

TEST(HoleFilter, ResolvesReferencesToModelledHoles) {
  Fixture f;
  const auto h1 = resolve_hole_ref(f.filter, "v1", "b0:e5.center");
  ASSERT_TRUE(h1.has_value());
  EXPECT_EQ(*h1, (HoleResolution{"v1", "h1", {"<> THRU", "<cbore> 18 <depth> 4"}}));
  EXPECT_EQ(resolve_hole_ref(f.filter, "v1", "b0:e6"), h1);      // the counterbore circle
  EXPECT_EQ(resolve_hole_ref(f.filter, "v2", "b0:e5")->view, "v2");  // a detail shows its parent's edges
  EXPECT_EQ(resolve_hole_ref(f.filter, "v1", "b0:e8"), std::nullopt);   // a boss
  EXPECT_EQ(resolve_hole_ref(f.filter, "v1", "b0:e1.start"), std::nullopt);  // no centre
  EXPECT_EQ(resolve_hole_ref(f.filter, "v1", "b0:e99"), std::nullopt);
  EXPECT_EQ(resolve_hole_ref(f.filter, "v9", "b0:e5"), std::nullopt);
}

TEST(HoleFilter, DiametersOfModelledHolesBecomeOneCalloutRequest) {
  Fixture f;
  EXPECT_FALSE(keep_auto_dimension(f.filter, proposal(DimensionKind::Diameter, {"b0:e5"})));
  EXPECT_FALSE(keep_auto_dimension(f.filter, proposal(DimensionKind::Diameter, {"b0:e6"})));
  ASSERT_EQ(f.filter.requests.size(), 1u);
  EXPECT_EQ(f.filter.requests[0].hole.feature, "h1");
  EXPECT_EQ(f.filter.requests[0].ref, "b0:e5");
  // A radius of a hole is dropped without a request; a boss keeps its diameter.
  EXPECT_FALSE(keep_auto_dimension(f.filter, proposal(DimensionKind::Radius, {"b0:e7"})));
  EXPECT_TRUE(keep_auto_dimension(f.filter, proposal(DimensionKind::Diameter, {"b0:e8"})));
  EXPECT_EQ(f.filter.requests.size(), 1u);

  // A hole that already has a callout in that view gets no request.
  Fixture g;
  g.filter.existing.push_back(*resolve_hole_ref(g.filter, "v1", "b0:e7"));
  EXPECT_FALSE(keep_auto_dimension(g.filter, proposal(DimensionKind::Diameter, {"b0:e7"})));
  EXPECT_TRUE(g.filter.requests.empty());
}

TEST(HoleFilter, RepeatedHoleLocationsAreDropped) {
  Fixture f;
  struct Case {
    DimensionKind kind;
    std::vector<std::string> refs;
    bool kept;
  };
  const Case cases[] = {
      {DimensionKind::Horizontal, {"b0:e1.start", "b0:e5.center"}, true},
      {DimensionKind::Horizontal, {"b0:e1.start", "b0:e7.center"}, false},  // equal x, other hole
      {DimensionKind::Vertical, {"b0:e1.start", "b0:e7.center"}, true},
      {DimensionKind::Horizontal, {"b0:e1.end", "b0:e7.center"}, true},     // another datum
      {DimensionKind::Horizontal, {"b0:e1.start", "b0:e8.center"}, true},   // no modelled hole
      {DimensionKind::Horizontal, {"b0:e1.start", "b0:e1.end"}, true},      // an overall size
      {DimensionKind::Horizontal, {"b0:e1.start", "b0:e1.end"}, true},
      {DimensionKind::Linear, {"b0:e1.start", "b0:e5.center"}, true},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(keep_auto_dimension(f.filter, proposal(cases[i].kind, cases[i].refs)), cases[i].kept);
  }
  EXPECT_EQ(f.filter.locations.size(), 3u);
  EXPECT_TRUE(f.filter.requests.empty());
}

}  // namespace
}  // namespace lv::drawing::dims
