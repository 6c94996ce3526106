#include "core/drawing/dims/view_dimensions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "kernel/core/math_constants.hpp"

namespace lv::drawing::dims {
namespace {

using core::Point2;
using core::Vector3;
using sheet::EdgeShape;
using sheet::ViewCircle;
using sheet::ViewEdge;
using sheet::ViewGeometry;

ViewEdge line(std::string id, Point2 a, Point2 b, bool visible = true, double depth = 0) {
  return {.id = std::move(id), .shape = EdgeShape::Line, .a = a, .b = b, .visible = visible, .drawn = true,
          .depth = depth};
}
ViewEdge arc(std::string id, Point2 c, double r) {
  return {.id = std::move(id), .shape = EdgeShape::Arc, .a = {c.x + r, c.y}, .b = {c.x, c.y + r}, .center = c,
          .radius = r, .visible = true, .drawn = true};
}
ViewCircle hole(std::string edge, Point2 c, double r, bool thru, double depth = 0) {
  return {.axis_along_view = true, .center = c, .radius = r, .hole = true, .thru = thru, .depth = depth,
          .edge = std::move(edge), .full = true};
}

// A w x h rectangle from the origin: e1 bottom, e2 right, e3 top, e4 left.
ViewGeometry plate(double w, double h) {
  ViewGeometry g;
  g.min = {0, 0};
  g.max = {w, h};
  g.edges = {line("b0:e1", {0, 0}, {w, 0}), line("b0:e2", {w, 0}, {w, h}), line("b0:e3", {w, h}, {0, h}),
             line("b0:e4", {0, h}, {0, 0})};
  return g;
}

void add_holes(ViewGeometry& g, const std::vector<Point2>& centres, double r, bool thru, double depth, int first_id) {
  int id = first_id;
  for (const Point2 c : centres) {
    const std::string edge = "b0:e" + std::to_string(id++);
    g.edges.push_back({.id = edge, .shape = EdgeShape::Circle, .a = {c.x + r, c.y}, .b = {c.x + r, c.y}, .center = c,
                       .radius = r, .visible = true, .drawn = true});
    g.circles.push_back(hole(edge, c, r, thru, depth));
  }
}

View view(std::string id, std::optional<ViewOrientation> o) { return View{.id = std::move(id), .orientation = o}; }

struct Expected {
  DimensionKind kind;
  std::vector<std::string> refs;
  std::optional<std::string> text;
};

void expect_proposals(const std::vector<Dimension>& got, const std::vector<Expected>& want,
                      const std::string& view_id = "v1") {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "proposal " << i);
    EXPECT_EQ(got[i].id, "d" + std::to_string(i + 1));
    EXPECT_EQ(got[i].view, view_id);
    EXPECT_EQ(got[i].kind, want[i].kind);
    EXPECT_EQ(got[i].refs, want[i].refs);
    EXPECT_EQ(got[i].text, want[i].text);
    EXPECT_FALSE(got[i].value || got[i].position || got[i].decimals || got[i].axis || got[i].tolerance);
  }
}

std::vector<Dimension> propose_with(const DrawingDocument& doc, const std::vector<ViewGeometry>& geometries,
                                    DimensionNaming& naming, const SourceFeatures& features) {
  std::vector<ViewToDimension> pairs;
  for (std::size_t i = 0; i < geometries.size(); ++i) pairs.push_back({&doc.views.at(i), &geometries[i]});
  return compute_view_dimensions(doc, pairs, naming, features);
}
std::vector<Dimension> propose(const DrawingDocument& doc, const std::vector<ViewGeometry>& geometries,
                               DimensionNaming& naming) {
  return propose_with(doc, geometries, naming, {});
}

TEST(ViewDimensions, PlateWithOneThroughHole) {
  DrawingDocument doc;
  doc.views = {view("v1", ViewOrientation::Front)};
  ViewGeometry g = plate(100, 50);
  add_holes(g, {{30, 20}}, 5, true, 0, 5);
  DimensionNaming naming;
  expect_proposals(propose(doc, {g}, naming),
                   {{DimensionKind::Horizontal, {"b0:e1.start", "b0:e1.end"}, std::nullopt},
                    {DimensionKind::Vertical, {"b0:e1.start", "b0:e3.end"}, std::nullopt},
                    {DimensionKind::Diameter, {"b0:e5"}, "<> THRU"},
                    {DimensionKind::Horizontal, {"b0:e1.start", "b0:e5.center"}, std::nullopt},
                    {DimensionKind::Vertical, {"b0:e1.start", "b0:e5.center"}, std::nullopt}});
  EXPECT_EQ(naming.counter, 5u);
}

TEST(ViewDimensions, HoleGroupsCountAndLocateUpToFourMembers) {
  DrawingDocument doc;
  doc.views = {view("v1", ViewOrientation::Front)};
  {
    SCOPED_TRACE("four blind holes");
    ViewGeometry g = plate(100, 50);
    add_holes(g, {{20, 15}, {80, 15}, {20, 35}, {80, 35}}, 3, false, 12.5, 5);
    g.circles.push_back(g.circles.front());  // the same circle twice is one member
    DimensionNaming naming;
    const auto got = propose(doc, {g}, naming);
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(got[2].text, "4X <> DEPTH 12.5");
    EXPECT_EQ(got[2].refs, std::vector<std::string>{"b0:e5"});
    // Equal positions are located once: x 20 and 80, y 15 and 35.
    const std::vector<std::vector<std::string>> locations{{"b0:e1.start", "b0:e5.center"},
                                                          {"b0:e1.start", "b0:e5.center"},
                                                          {"b0:e1.start", "b0:e6.center"},
                                                          {"b0:e1.start", "b0:e7.center"}};
    const std::vector<DimensionKind> kinds{DimensionKind::Horizontal, DimensionKind::Vertical,
                                           DimensionKind::Horizontal, DimensionKind::Vertical};
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(got[3 + i].refs, locations[i]) << i;
      EXPECT_EQ(got[3 + i].kind, kinds[i]) << i;
    }
  }
  {
    SCOPED_TRACE("five holes");
    ViewGeometry g = plate(100, 50);
    add_holes(g, {{10, 10}, {30, 10}, {50, 10}, {70, 10}, {90, 10}}, 2, true, 0, 5);
    DimensionNaming naming;
    const auto got = propose(doc, {g}, naming);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[2].kind, DimensionKind::Diameter);
    EXPECT_EQ(got[2].text, "5X <> THRU");
  }
}

// Holes evenly spaced on a circle round a bore are called out on that circle
// and located by the bore; any other group is located by x and y as before.
TEST(ViewDimensions, HolesOnABoltCircle) {
  DrawingDocument doc;
  doc.views = {view("v1", ViewOrientation::Front)};
  const auto on_circle = [](std::size_t n, double r, double first, Point2 c) {
    std::vector<Point2> out;
    for (std::size_t i = 0; i < n; ++i) {
      const double a = first + core::kTwoPi * static_cast<double>(i) / static_cast<double>(n);
      out.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    return out;
  };
  struct Case {
    std::string name;
    std::vector<Point2> holes;
    bool bore;                        // a Ø20 bore at (50, 50)
    std::optional<std::string> text;  // the small holes' callout
    std::size_t located;              // location dimensions of the small holes
  };
  std::vector<Point2> uneven = on_circle(6, 30, 0.0, {50, 50});
  uneven[1] = {50 + 30 * std::cos(1.2), 50 + 30 * std::sin(1.2)};
  const Case cases[] = {
      {"six round a bore", on_circle(6, 30, 0.0, {50, 50}), true, "6X <> THRU EQ SP ON Ø60 BC", 0},
      {"three turned off the axes", on_circle(3, 25.5, 0.3, {50, 50}), true, "3X <> THRU EQ SP ON Ø51 BC", 0},
      {"six with no bore to locate their circle", on_circle(6, 30, 0.0, {50, 50}), false, "6X <> THRU", 0},
      {"four round a bore, unevenly", {{20, 50}, {80, 50}, {50, 20}, {60, 80}}, true, "4X <> THRU", 7},
      {"six unevenly", uneven, true, "6X <> THRU", 0},
      {"four on a rectangle round a bore", {{20, 35}, {80, 35}, {20, 65}, {80, 65}}, true, "4X <> THRU", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ViewGeometry g = plate(100, 100);
    add_holes(g, c.holes, 3.3, true, 0, 5);
    if (c.bore) add_holes(g, {{50, 50}}, 10, true, 0, 50);
    DimensionNaming naming;
    const auto got = propose(doc, {g}, naming);
    const auto callout = std::find_if(got.begin(), got.end(), [](const Dimension& d) {
      return d.kind == DimensionKind::Diameter && d.refs == std::vector<std::string>{"b0:e5"};
    });
    ASSERT_NE(callout, got.end());
    EXPECT_EQ(callout->text, c.text);
    const auto small_centres = std::count_if(got.begin(), got.end(), [](const Dimension& d) {
      return d.refs.size() == 2 && d.refs[1].ends_with(".center") && d.refs[1] != "b0:e50.center";
    });
    EXPECT_EQ(static_cast<std::size_t>(small_centres), c.located);
  }
}

TEST(ViewDimensions, CoveredAxesAndSizesAreNotRepeated) {
  DrawingDocument doc;
  doc.views = {view("v1", ViewOrientation::Front), view("v2", ViewOrientation::Back),
               view("v3", ViewOrientation::Top), view("v4", ViewOrientation::Right)};
  ViewGeometry front = plate(100, 50);
  add_holes(front, {{0.0 + 30, 20}}, 5, true, 0, 5);
  // The back view shows the same hole size along the same axis; the top
  // view shows it along z.
  const ViewGeometry back = front;
  const ViewGeometry top = front;
  const ViewGeometry right = plate(40, 50);
  DimensionNaming naming;
  const auto got = propose(doc, {front, back, top, right}, naming);
  std::vector<std::pair<std::string, DimensionKind>> seen;
  for (const auto& d : got) seen.emplace_back(d.view, d.kind);
  // The back view repeats the front's sizes and hole; the top view's
  // vertical shows model Y, which then covers the right view's width.
  const std::vector<std::pair<std::string, DimensionKind>> want{
      {"v1", DimensionKind::Horizontal}, {"v1", DimensionKind::Vertical},   {"v1", DimensionKind::Diameter},
      {"v1", DimensionKind::Horizontal}, {"v1", DimensionKind::Vertical},   {"v3", DimensionKind::Vertical},
      {"v3", DimensionKind::Diameter},   {"v3", DimensionKind::Horizontal}, {"v3", DimensionKind::Vertical}};
  EXPECT_EQ(seen, want);

  // An existing horizontal dimension of the front covers model X: the top
  // view gets no overall width, the right view still does.
  doc.dimensions = {Dimension{.id = "d7", .view = "v1", .kind = DimensionKind::Horizontal}};
  const auto kinds_of = [&](const View& v, const ViewGeometry& geometry) {
    DimensionNaming naming{.taken = {"d7"}};
    const ViewToDimension pair{&v, &geometry};
    std::vector<DimensionKind> kinds;
    for (const auto& d : compute_view_dimensions(doc, {&pair, 1}, naming)) kinds.push_back(d.kind);
    return kinds;
  };
  EXPECT_EQ(kinds_of(doc.views[2], plate(100, 60)), std::vector<DimensionKind>{DimensionKind::Vertical});
  EXPECT_EQ(kinds_of(doc.views[3], plate(40, 50)),
            (std::vector<DimensionKind>{DimensionKind::Horizontal, DimensionKind::Vertical}));
  // A dimension of a view that does not exist covers nothing.
  doc.dimensions[0].view = "v9";
  EXPECT_EQ(kinds_of(doc.views[2], plate(100, 60)),
            (std::vector<DimensionKind>{DimensionKind::Horizontal, DimensionKind::Vertical}));
}

TEST(ViewDimensions, ViewsThatGetNoProposals) {
  DrawingDocument doc;
  doc.views = {view("v1", ViewOrientation::Iso), view("v2", std::nullopt), view("v3", ViewOrientation::Front)};
  // The right extreme is a silhouette and the top one a curve: no overall
  // width or height from line ends.
  ViewGeometry g;
  g.min = {0, 0};
  g.max = {100, 50};
  g.edges = {line("b0:e1", {0, 0}, {90, 0}), line("b0:s1", {100, 0}, {100, 50}), line("b0:e4", {0, 40}, {0, 0}),
             {.id = "b0:e9", .shape = EdgeShape::Curve, .a = {0, 50}, .b = {100, 50}, .visible = true,
              .drawn = true}};
  DimensionNaming naming;
  EXPECT_TRUE(propose(doc, {plate(100, 50), plate(100, 50), g}, naming).empty());
  EXPECT_EQ(naming.counter, 0u);
}

TEST(ViewDimensions, RadiiOfArcsGroupedBySize) {
  DrawingDocument doc;
  doc.views = {view("v1", ViewOrientation::Front), view("v2", ViewOrientation::Top)};
  ViewGeometry g = plate(100, 50);
  g.edges.push_back(arc("b0:e10", {97, 3}, 3));
  g.edges.push_back(arc("b0:e11", {3, 3}, 3));
  g.edges.push_back(arc("b0:e12", {95, 45}, 5));
  // An arc of a circle seen along its axis is the hole's, not a radius.
  g.edges.push_back(arc("b0:e13", {50, 25}, 4));
  g.circles.push_back({.axis_along_view = true, .center = {50, 25}, .radius = 4, .full = true});
  ViewGeometry later = plate(100, 60);
  later.edges.push_back(arc("b0:e20", {3, 3}, 3));
  DimensionNaming naming{.taken = {"d1", "d2", "d3"}};
  const auto got = propose(doc, {g, later}, naming);
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0].id, "d4");
  EXPECT_EQ(got[2].kind, DimensionKind::Radius);
  EXPECT_EQ(got[2].refs, std::vector<std::string>{"b0:e10"});
  EXPECT_EQ(got[2].text, "2X <>");
  EXPECT_EQ(got[3].refs, std::vector<std::string>{"b0:e12"});
  EXPECT_EQ(got[3].text, std::nullopt);
  EXPECT_EQ(got[4].view, "v2");
  EXPECT_EQ(got[4].kind, DimensionKind::Vertical);
  EXPECT_EQ(got[4].id, "d8");
}

TEST(ViewDimensions, ArcsOfOneCircleCountOnce) {
  // A chamfered hole's rim the kernel splits into four quarter arcs, fitted
  // with centres and radii a few 1e-4 mm off: one circle. A second rim of
  // the same size elsewhere makes two; a plain arc of another radius stays
  // apart, and so does an arc on a full circle seen along its axis.
  DrawingDocument doc;
  doc.views = {view("v1", ViewOrientation::Top)};
  ViewGeometry g = plate(100, 50);
  const Point2 offsets[] = {{3e-4, 3e-4}, {-3e-4, 3e-4}, {-3e-4, -3e-4}, {3e-4, -3e-4}};
  int id = 10;
  for (const Point2 c : {Point2{20, 10}, Point2{80, 10}}) {
    for (const Point2 o : offsets) {
      g.edges.push_back(arc("b0:e" + std::to_string(id++), {c.x + o.x, c.y + o.y}, 4.3 - o.x));
    }
  }
  g.edges.push_back(arc("b0:e30", {50, 40}, 2));
  g.edges.push_back(arc("b0:e31", {50, 25}, 4.3));
  g.circles.push_back({.axis_along_view = true, .center = {50, 25.0003}, .radius = 4.2998, .full = true});
  DimensionNaming naming;
  const auto got = propose(doc, {g}, naming);
  expect_proposals(got, {{DimensionKind::Horizontal, {"b0:e1.start", "b0:e1.end"}, std::nullopt},
                         {DimensionKind::Vertical, {"b0:e1.start", "b0:e3.end"}, std::nullopt},
                         {DimensionKind::Radius, {"b0:e10"}, "2X <>"},
                         {DimensionKind::Radius, {"b0:e30"}, std::nullopt}});
}

TEST(ViewDimensions, ChamferCallouts) {
  // A top view with two chamfered hole rims (rings of radius 4.3, each four
  // quarter arcs), a chamfered corner (an arc that is a chamfer's rim), a
  // straight chamfer seen along its strip (its section a 45 degree line) and
  // a ring round an axis across the view.
  DrawingDocument doc;
  doc.views = {view("v1", ViewOrientation::Top)};
  ViewGeometry g = plate(100, 50);
  int id = 10;
  for (const Point2 c : {Point2{20, 25}, Point2{80, 25}}) {
    for (int k = 0; k < 4; ++k) g.edges.push_back(arc("b0:e" + std::to_string(id++), c, 4.3));
  }
  g.edges.push_back(arc("b0:e30", {96, 46}, 4));  // the corner's rim
  g.edges.push_back(arc("b0:e31", {95, 45}, 5));  // a round beside it: a radius
  g.edges.push_back(line("b0:e40", {96, 0}, {100, 4}));
  g.edges.push_back(arc("b0:e50", {50, 10}, 2));  // a rim of a ring round x
  const auto ring = [](Point2 c, Vector3 axis) {
    return ChamferRing{.centre = {c.x, c.y, 10}, .axis = axis, .radius = 4.3};
  };
  SourceFeatures features;
  features.chamfers = {
      {.rims = {"b0:e10", "b0:e11", "b0:e12", "b0:e13"}, .distance = 1, .angle = 45, .ring = ring({20, 25}, {0, 0, 1})},
      {.rims = {"b0:e14", "b0:e15", "b0:e16", "b0:e17"}, .distance = 1, .angle = 45, .ring = ring({80, 25}, {0, 0, 1})},
      {.rims = {"b0:e30"}, .distance = 1, .angle = 45},
      {.rims = {"b0:e41"}, .bevels = {"b0:e40"}, .distance = 4, .angle = 45},
      {.rims = {"b0:e50"}, .distance = 0.5, .angle = 30, .ring = ring({50, 10}, {1, 0, 0})},
  };
  DimensionNaming naming;
  const std::vector<ViewToDimension> pairs{{&doc.views[0], &g}};
  const auto got = compute_view_dimensions(doc, pairs, naming, features);
  expect_proposals(got, {{DimensionKind::Horizontal, {"b0:e1.start", "b0:e1.end"}, std::nullopt},
                         {DimensionKind::Vertical, {"b0:e1.start", "b0:e3.end"}, std::nullopt},
                         {DimensionKind::Radius, {"b0:e31"}, std::nullopt},
                         {DimensionKind::Radius, {"b0:e10"}, "2X 1 × 45°"},
                         {DimensionKind::Radius, {"b0:e30"}, "1 × 45°"},
                         {DimensionKind::Horizontal, {"b0:e40"}, "<> × 45°"}});
  EXPECT_EQ(chamfer_callout_text(1, "0.5", 29.97), "0.5 × 30°");
}

TEST(ViewDimensions, PocketSizePositionAndDepth) {
  // A 40 x 20 pocket 3 deep, 30 from the left and 15 from the bottom of a
  // 100 x 50 x 10 plate: its outline in the top view, its floor a hidden
  // line in the front view (its rim lies along the plate's top there).
  DrawingDocument doc;
  doc.views = {view("v1", ViewOrientation::Front), view("v2", ViewOrientation::Top)};
  ViewGeometry front = plate(100, 10);
  front.edges.push_back(line("b0:e60", {30, 7}, {70, 7}, false));
  ViewGeometry top = plate(100, 50);
  top.edges.push_back(line("b0:e50", {30, 15}, {70, 15}));
  top.edges.push_back(line("b0:e51", {70, 15}, {70, 35}));
  top.edges.push_back(line("b0:e52", {70, 35}, {30, 35}));
  top.edges.push_back(line("b0:e53", {30, 35}, {30, 15}));
  SourceFeatures features;
  features.pockets = {{.kind = PocketKind::Pocket, .normal = {0, 0, 1}, .rim_offset = 10, .depth = 3,
                       .rims = {"b0:e50", "b0:e51", "b0:e52", "b0:e53"},
                       .floors = {"b0:e60", "b0:e61", "b0:e62", "b0:e63"}}};
  DimensionNaming naming;
  const auto got = propose_with(doc, {front, top}, naming, features);
  ASSERT_EQ(got.size(), 8u);
  const auto pocket = std::vector<Dimension>(got.begin() + 3, got.end());
  const std::vector<std::tuple<std::string, DimensionKind, std::vector<std::string>>> want{
      {"v2", DimensionKind::Horizontal, {"b0:e50.start", "b0:e50.end"}},
      {"v2", DimensionKind::Vertical, {"b0:e50.start", "b0:e52.end"}},
      {"v2", DimensionKind::Horizontal, {"b0:e1.start", "b0:e50.start"}},
      {"v2", DimensionKind::Vertical, {"b0:e1.start", "b0:e50.start"}},
      {"v1", DimensionKind::Vertical, {"b0:e2.end", "b0:e60.start"}},
  };
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pocket[i].view, std::get<0>(want[i]));
    EXPECT_EQ(pocket[i].kind, std::get<1>(want[i]));
    EXPECT_EQ(pocket[i].refs, std::get<2>(want[i]));
    EXPECT_FALSE(pocket[i].text.has_value());
  }

  // Without a view across it the depth goes with the width; a cut-out
  // (through) gets none; a slot's round ends are dimensioned centre to
  // centre.
  DrawingDocument only_top;
  only_top.views = {view("v1", ViewOrientation::Top)};
  DimensionNaming again;
  const auto alone = propose_with(only_top, {top}, again, features);
  ASSERT_EQ(alone.size(), 6u);
  EXPECT_EQ(alone[2].text, "<> DEPTH 3");
  features.pockets[0].kind = PocketKind::Cutout;
  DimensionNaming through;
  const auto cut = propose_with(doc, {front, top}, through, features);
  EXPECT_EQ(cut.size(), 7u);
  ViewGeometry slot = plate(100, 50);
  slot.edges.push_back(line("b0:e70", {30, 20}, {60, 20}));
  slot.edges.push_back({.id = "b0:e71", .shape = EdgeShape::Arc, .a = {60, 20}, .b = {60, 30}, .center = Point2{60, 25},
                        .radius = 5.0, .visible = true, .drawn = true});
  slot.edges.push_back(line("b0:e72", {60, 30}, {30, 30}));
  slot.edges.push_back({.id = "b0:e73", .shape = EdgeShape::Arc, .a = {30, 30}, .b = {30, 20}, .center = Point2{30, 25},
                        .radius = 5.0, .visible = true, .drawn = true});
  SourceFeatures slotted;
  slotted.pockets = {{.kind = PocketKind::Cutout, .normal = {0, 0, 1}, .rim_offset = 10, .depth = 10,
                      .rims = {"b0:e70", "b0:e71", "b0:e72", "b0:e73"}}};
  DimensionNaming slot_naming;
  const auto slot_dims = propose_with(only_top, {slot}, slot_naming, slotted);
  ASSERT_EQ(slot_dims.size(), 7u);  // overall 2, the round ends' radius, size 2, position 2
  EXPECT_EQ(slot_dims[3].refs, (std::vector<std::string>{"b0:e73.center", "b0:e71.center"}));
  EXPECT_EQ(slot_dims[4].refs, (std::vector<std::string>{"b0:e70.start", "b0:e72.end"}));
  EXPECT_EQ(slot_dims[5].refs, (std::vector<std::string>{"b0:e1.start", "b0:e73.center"}));
}

TEST(ViewDimensions, PickExtremePointRef) {
  const std::vector<CandidatePoint> c{{"a", 0, 5}, {"b", 0.0000001, 1}, {"c", 0, 1}, {"d", 10, 0}};
  EXPECT_EQ(pick_extreme_point_ref(c, Coordinate::X, 0, 10), "b");
  EXPECT_EQ(pick_extreme_point_ref(c, Coordinate::Y, 1, 10), "c");  // the smaller x
  EXPECT_EQ(pick_extreme_point_ref(c, Coordinate::X, 5, 10), std::nullopt);
  // The tolerance grows with the extent: 1e-6 of 1000.
  EXPECT_EQ(pick_extreme_point_ref(c, Coordinate::X, 10.0005, 1000), "d");
  EXPECT_EQ(pick_extreme_point_ref(c, Coordinate::X, 10.0005, 10), std::nullopt);
}

}  // namespace
}  // namespace lv::drawing::dims
