/*
 * Runs auto_layout_views on small documents and checks the positions and the scale it writes back
 * into them. The scenes are plain boxes handed out by a lookup that returns the address of a local
 * scene, so that scene has to outlive the call. Views enter without a position unless the test is
 * about placed ones, and the helper at() reads the result by index. Expected coordinates are sheet
 * millimetres written as sums (area corner, half the leftover, half the view), so a failing number
 * can be traced term by term.
 */
#include "core/drawing/layout/auto_layout.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lv::drawing::layout {
namespace {

using core::Point2;

// A scene that is only a box: all the layout measures.
project::ProjectionScene box_scene(double x, double y, double z) {
  project::ProjectionScene s;
  s.min = {0, 0, 0};
  s.max = {x, y, z};
  return s;
}

View standard(std::string id, ViewOrientation o) {
  return View{.id = std::move(id), .type = ViewKind::Standard, .orientation = o};
}

// The order front, top, right, iso is what the indices 0 to 3 passed to at() rely on.
DrawingDocument four_views(ProjectionMethod method) {
  DrawingDocument doc;
  doc.sheet.projection = method;
  doc.views = {standard("v1", ViewOrientation::Front), standard("v2", ViewOrientation::Top),
               standard("v3", ViewOrientation::Right), standard("v4", ViewOrientation::Iso)};
  return doc;
}

// A view without a position is recorded as a failure and read as the origin, so the test goes on
// and reports its other checks too. An index past the end throws from views.at.
Point2 at(const DrawingDocument& doc, std::size_t i) {
  EXPECT_TRUE(doc.views.at(i).position.has_value()) << doc.views.at(i).id;
  return doc.views.at(i).position.value_or(Point2{});
}

TEST(AutoLayout, ProjectionGridFollowsTheProjectionMethod) {
  const auto scene = box_scene(100, 60, 40);
  const SceneLookup lookup = [&](const View&) { return &scene; };
  for (const bool first : {true, false}) {
    SCOPED_TRACE(first ? "first angle" : "third angle");
    DrawingDocument doc = four_views(first ? ProjectionMethod::FirstAngle : ProjectionMethod::ThirdAngle);
    auto_layout_views(doc, lookup, 0);
    const Point2 front = at(doc, 0), top = at(doc, 1), right = at(doc, 2), iso = at(doc, 3);
    // Compared exactly, without a tolerance: views in one column share the same x and views in one
    // row the same y.
    EXPECT_EQ(top.x, front.x);
    EXPECT_EQ(right.y, front.y);
    EXPECT_EQ(iso.x, right.x);
    EXPECT_EQ(iso.y, top.y);
    if (first) {
      EXPECT_LT(top.y, front.y);    // top below
      EXPECT_LT(right.x, front.x);  // right to the left
    } else {
      EXPECT_GT(top.y, front.y);
      EXPECT_GT(right.x, front.x);
    }
    // The largest standard scale at which the grid fits landscape A3.
    ASSERT_TRUE(doc.sheet.scale.has_value());
    EXPECT_EQ(*doc.sheet.scale, 1.0);
  }
}

TEST(AutoLayout, OneFrontViewOnLandscapeA4) {
  // Area 233 x 106, fit = min(233 / 150, 106 / 50) = 1.553: scale 1, the
  // view centred in the area.
  const auto scene = box_scene(150, 20, 50);
  const SceneLookup lookup = [&](const View&) { return &scene; };
  DrawingDocument doc;
  doc.sheet.size = PaperSize::A4;
  doc.views = {standard("v1", ViewOrientation::Front)};
  auto_layout_views(doc, lookup, 0);
  EXPECT_EQ(doc.sheet.scale, 1.0);
  // The view measures 150 x 50, so the leftover is 233 - 150 = 83 and 106 - 50 = 56. Half of it
  // plus half the view gives the centre (148.5, 125).
  EXPECT_EQ(at(doc, 0), (Point2{32 + 41.5 + 75, 72 + 28 + 25}));

  // A set scale stays even when the view overflows; the leftover counts as 0.
  DrawingDocument big;
  big.sheet.size = PaperSize::A4;
  big.sheet.scale = 2.0;
  big.views = {standard("v1", ViewOrientation::Front)};
  auto_layout_views(big, lookup, 0);
  EXPECT_EQ(big.sheet.scale, 2.0);
  // At scale 2 the view is 300 x 100. The width exceeds 233, so no offset is added and x = 32 +
  // 150 = 182; the height still leaves 6, hence the 3 in y.
  EXPECT_EQ(at(big, 0), (Point2{32 + 150, 72 + 3 + 50}));

  // A sheet entry's own scale counts too, and is not copied to the drawing.
  DrawingDocument entry;
  entry.sheet.size = PaperSize::A4;
  entry.sheets = {Sheet{.id = "s1", .scale = 0.5}};
  entry.views = {standard("v1", ViewOrientation::Front)};
  auto_layout_views(entry, lookup, 0);
  EXPECT_FALSE(entry.sheet.scale.has_value());
  // At 0.5 the view is 75 x 25, which gives (148.5, 125) again: a lone view that fits lands on the
  // centre of the area whatever its scale.
  EXPECT_EQ(at(entry, 0), (Point2{32 + (233 - 75) / 2.0 + 37.5, 72 + (106 - 25) / 2.0 + 12.5}));
}

TEST(AutoLayout, FrontAndBackLeaveNoRoomForTheEmptyColumn) {
  const auto scene = box_scene(100, 20, 40);
  const SceneLookup lookup = [&](const View&) { return &scene; };
  DrawingDocument doc;
  doc.views = {standard("v1", ViewOrientation::Front), standard("v2", ViewOrientation::Back)};
  auto_layout_views(doc, lookup, 0);
  EXPECT_EQ(doc.sheet.scale, 1.0);
  // Half of one view, one gap and half of the other. A column kept for the absent right view would
  // add a second gap here.
  EXPECT_EQ(at(doc, 1).x - at(doc, 0).x, 100 + kGridGap);
  EXPECT_EQ(at(doc, 1).y, at(doc, 0).y);
  // Centred: 420 - 64 = 356 wide area, grid 228 wide.
  EXPECT_EQ(at(doc, 0).x, 32 + (356 - 228) / 2.0 + 50);
}

TEST(AutoLayout, ViewsOutsideTheGrid) {
  const auto scene = box_scene(60, 20, 30);
  const SceneLookup lookup = [&](const View&) { return &scene; };

  // A second front view is placed where there is room, clear of the first.
  DrawingDocument two;
  two.views = {standard("v1", ViewOrientation::Front), standard("v2", ViewOrientation::Front)};
  auto_layout_views(two, lookup, 0);
  EXPECT_NE(at(two, 0), at(two, 1));

  // Every view placed already: nothing changes, no scale chosen.
  DrawingDocument placed;
  placed.views = {standard("v1", ViewOrientation::Front)};
  placed.views[0].position = Point2{10, 20};
  // Copied after the position is set, so the comparison covers the whole document, the unset scale
  // included.
  const DrawingDocument before = placed;
  auto_layout_views(placed, lookup, 0);
  EXPECT_EQ(placed, before);

  // Only a view without orientation: the grid is empty, the fit unbounded.
  DrawingDocument free;
  free.views = {View{.id = "v1"}};
  auto_layout_views(free, lookup, 0);
  // With nothing to limit the fit, the choice ends at the top of the scale list, 10.
  EXPECT_EQ(free.sheet.scale, 10.0);
  EXPECT_TRUE(free.views[0].position.has_value());

  // Views of a second sheet stay unplaced.
  DrawingDocument sheets;
  sheets.sheets = {Sheet{.id = "s1"}, Sheet{.id = "s2"}};
  sheets.views = {standard("v1", ViewOrientation::Front)};
  // The layout works on the first sheet, s1. With no view to place there it leaves the scale unset
  // as well.
  sheets.views[0].sheet = "s2";
  auto_layout_views(sheets, lookup, 0);
  EXPECT_FALSE(sheets.views[0].position.has_value());
  EXPECT_FALSE(sheets.sheet.scale.has_value());
}

TEST(AutoLayout, IsoViewsFillTheFreeCornersThenOverlap) {
  const auto scene = box_scene(20, 20, 20);
  const SceneLookup lookup = [&](const View&) { return &scene; };
  DrawingDocument doc;
  for (int i = 1; i <= 9; ++i) doc.views.push_back(standard("v" + std::to_string(i), ViewOrientation::Iso));
  auto_layout_views(doc, lookup, 0);
  std::vector<Point2> spots;
  for (std::size_t i = 0; i < doc.views.size(); ++i) spots.push_back(at(doc, i));
  for (std::size_t i = 0; i < 7; ++i) {
    for (std::size_t j = i + 1; j < 7; ++j) EXPECT_NE(spots[i], spots[j]) << i << " " << j;
  }
  // The first seven spots differ pairwise. The eighth and ninth views find no free spot and share
  // one fallback, which is not the seventh's spot.
  EXPECT_EQ(spots[7], spots[8]);
  EXPECT_NE(spots[7], spots[6]);
}

TEST(AutoLayout, ReserveNarrowsTheAreaAndShiftsTheGridLeft) {
  const auto scene = box_scene(100, 20, 40);
  const SceneLookup lookup = [&](const View&) { return &scene; };
  DrawingDocument doc;
  doc.views = {standard("v1", ViewOrientation::Front)};
  DrawingDocument reserved = doc;
  auto_layout_views(doc, lookup, 0);
  auto_layout_views(reserved, lookup, 60);
  EXPECT_EQ(at(doc, 0).x, 32 + (356 - 100) / 2.0 + 50);
  // A reserve of 60 moves the centre by half of it, from 210 to 180. The view's width cancels out
  // of both sums.
  EXPECT_EQ(at(reserved, 0).x, 32 + (296 - 100) / 2.0 + 50);
  DrawingDocument negative = reserved;
  // The copy was laid out already, so its position has to be cleared or the call would leave it
  // alone. A negative reserve then counts as 0.
  negative.views[0].position.reset();
  auto_layout_views(negative, lookup, -5);
  EXPECT_EQ(at(negative, 0).x, at(doc, 0).x);
}

}  // namespace
}  // namespace lv::drawing::layout
