#include "core/drawing/placement.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <map>

#include "kernel/core/fault.hpp"

namespace lv::drawing {
namespace {

// Sizes by view id; 10 x 10 for the others, as an unmeasured view counts.
ViewSizeFn sizes(std::map<std::string, ViewSize> table) {
  return [table = std::move(table)](const View& v) {
    const auto it = table.find(v.id);
    return it != table.end() ? it->second : ViewSize{10, 10};
  };
}

TEST(ViewPlacement, ScanFromTheTopLeft) {
  DrawingDocument doc;  // A3 landscape: 420 x 297
  doc.views = {View{.id = "a"}, View{.id = "b"}};
  const ViewSizeFn size_of = sizes({{"a", {100, 50}}, {"b", {100, 50}}});
  const core::Point2 first = place_view(doc, 0, size_of);
  EXPECT_EQ(first, (core::Point2{82, 240}));
  doc.views[0].position = first;
  EXPECT_EQ(place_view(doc, 1, size_of), (core::Point2{202, 240}));
  // The view's own earlier position does not block it.
  EXPECT_EQ(place_view(doc, 0, size_of), (core::Point2{82, 240}));
  // A view scaled by its sheet.
  doc.sheet.scale = 0.5;
  doc.views[0].position.reset();
  EXPECT_EQ(place_view(doc, 0, size_of), (core::Point2{57, 252.5}));
  EXPECT_EQ(effective_view_scale(doc, doc.views[0]), 0.5);
  doc.views[0].scale = 2.0;
  EXPECT_EQ(effective_view_scale(doc, doc.views[0]), 2.0);
  doc.views[0].scale = -1.0;
  EXPECT_EQ(effective_view_scale(doc, doc.views[0]), 0.5);
}

TEST(ViewPlacement, TooLargeGoesToTheCentre) {
  DrawingDocument doc{.views = {View{.id = "wide"}, View{.id = "tall"}}};
  EXPECT_EQ(place_view(doc, 0, sizes({{"wide", {420 - 41, 10}}})), (core::Point2{210, 148.5}));
  EXPECT_EQ(place_view(doc, 1, sizes({{"tall", {10, 297 - 41}}})), (core::Point2{210, 148.5}));
  EXPECT_EQ(place_view(doc, 0, sizes({{"wide", {std::numeric_limits<double>::quiet_NaN(), 10}}})),
            (core::Point2{210, 148.5}));
}

TEST(ViewPlacement, TitleBlockMarginsAndOtherSheets) {
  DrawingDocument doc{.views = {View{.id = "v"}}};
  const ViewSizeFn size_of = sizes({});
  const double w = 420.0;
  // Clear of the zone at x = W - 195 or y = 55; 0.01 mm closer it is refused.
  EXPECT_TRUE(view_fits(doc, 0, {w - 215, 20, w - 195, 40}, size_of));
  EXPECT_FALSE(view_fits(doc, 0, {w - 214.99, 20, w - 194.99, 40}, size_of));
  EXPECT_TRUE(view_fits(doc, 0, {w - 100, 55, w - 80, 75}, size_of));
  EXPECT_FALSE(view_fits(doc, 0, {w - 100, 54.99, w - 80, 74.99}, size_of));
  // Margins.
  EXPECT_TRUE(view_fits(doc, 0, {10, 100, 20, 110}, size_of));
  EXPECT_FALSE(view_fits(doc, 0, {9.99, 100, 20, 110}, size_of));
  EXPECT_FALSE(view_fits(doc, 0, {100, 100, 110, 287.01}, size_of));
  EXPECT_FALSE(view_fits(doc, 0, {std::numeric_limits<double>::quiet_NaN(), 100, 110, 110}, size_of));

  // Views on another sheet and views without a position never block.
  DrawingDocument sheets{.views = {View{.id = "a", .position = core::Point2{82, 240}, .sheet = "s2"},
                                   View{.id = "b"}, View{.id = "c"}},
                         .sheets = {Sheet{.id = "s1"}, Sheet{.id = "s2"}}};
  const ViewSizeFn same = sizes({{"a", {100, 50}}, {"b", {100, 50}}, {"c", {100, 50}}});
  EXPECT_EQ(place_view(sheets, 1, same), (core::Point2{82, 240}));
  EXPECT_TRUE(other_view_rects(sheets, 1, same).empty());
  sheets.views[0].sheet.reset();
  EXPECT_EQ(other_view_rects(sheets, 1, same), (std::vector<SheetRect>{{32, 215, 132, 265}}));
  // 16.8 mm apart is enough, a hair closer is not.
  EXPECT_TRUE(view_fits(sheets, 1, {148.8, 215, 248.8, 265}, same));
  EXPECT_FALSE(view_fits(sheets, 1, {148.79, 215, 248.79, 265}, same));
  EXPECT_THROW((void)place_view(sheets, 3, same), core::KernelFault);
}

}  // namespace
}  // namespace lv::drawing
