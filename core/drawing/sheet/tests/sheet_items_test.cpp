/*
 * Pins the building blocks of a sheet and their JSON form. The first tests cover what the push
 * functions and the builder add to an item list: arrowhead corners within a small tolerance, then
 * text items and the tags stamped on them. The others compare label texts and the JSON of items
 * and whole layouts as exact strings, so member order and the rules for leaving members out are
 * fixed here too.
 */
#include "core/drawing/sheet/sheet_items.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace lv::drawing::sheet {
namespace {

std::string item_json(const SheetItem& item) {
  std::string out;
  json::JsonWriter w(out);
  write_sheet_item(w, item);
  return out;
}

TEST(SheetItems, ArrowheadPolygon) {
  struct Case { Point2 tip; Point2 dir; std::vector<Point2> pts; };
  // The direction's length must not matter: tip (10,10) with direction (0,2) puts the base 3
  // behind the tip at y = 7, with corners 0.5 to either side, at x = 9.5 and 10.5. After the tip
  // comes the corner to the left of the direction. A zero direction has no angle and gives the
  // same triangle as one pointing along +x.
  const Case cases[] = {
      {{10, 10}, {0, 2}, {{10, 10}, {9.5, 7}, {10.5, 7}}},
      {{0, 0}, {0, 0}, {{0, 0}, {-3, 0.5}, {-3, -0.5}}},
      {{0, 0}, {1e-13, 0}, {{0, 0}, {-3, 0.5}, {-3, -0.5}}},
      {{5, 5}, {-4, 0}, {{5, 5}, {8, 4.5}, {8, 5.5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dir.x << "," << c.dir.y);
    std::vector<LayoutItem> out;
    push_layout_tick(out, c.tip, c.dir, kArrowLength, kArrowWidth);
    // An ASSERT leaves the test on failure, which the reads of out[0] below depend on; the size
    // check on the points guards the loop in the same way.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].layer, SheetLayer::Dim);
    const auto& fill = std::get<SheetFill>(out[0].shape);
    ASSERT_EQ(fill.pts.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_NEAR(fill.pts[i].x, c.pts[i].x, 1e-12);
      EXPECT_NEAR(fill.pts[i].y, c.pts[i].y, 1e-12);
    }
  }
}

TEST(SheetItems, LayoutTextAndBuilderTags) {
  std::vector<LayoutItem> group;
  // Empty text adds no item, so the group still has size 0 and the next push must bring it to
  // exactly 1.
  push_layout_text(group, {1, 2}, "", TextAnchor::Middle, false, 3.5);
  EXPECT_TRUE(group.empty());
  push_layout_text(group, {1, 2}, "A", TextAnchor::Middle, true, 3.5);
  ASSERT_EQ(group.size(), 1u);
  EXPECT_EQ(group[0], (LayoutItem{SheetText{{1, 2}, 3.5, "A", TextAnchor::Middle, 0.0, true}, SheetLayer::Text}));

  // View and dim are state of the builder, stamped on items pushed after they are set. The border
  // line goes in first and must stay untagged, so set the tags before pushing the items they
  // belong to.
  LayoutBuilder b;
  b.push_item(SheetLine{{0, 0}, {1, 1}}, SheetLayer::Border);
  b.view = "v1";
  b.dim = "d1";
  b.push_item(group[0]);
  // The ref is passed with the call, unlike view and dim, which come from the builder.
  b.push_item(SheetCircle{{0, 0}, 1}, SheetLayer::Visible, "e7");
  ASSERT_EQ(b.items.size(), 3u);
  EXPECT_FALSE(b.items[0].view || b.items[0].ref || b.items[0].dim || b.items[0].ann);
  EXPECT_EQ(b.items[1].view, "v1");
  EXPECT_EQ(b.items[1].dim, "d1");
  EXPECT_FALSE(b.items[1].ref);
  EXPECT_EQ(b.items[2].ref, "e7");
  EXPECT_FALSE(b.items[2].ann);
}

TEST(SheetItems, DimensionLabelText) {
  struct Case { DimensionLabel label; const char* text; };
  // The space before a stacked tolerance belongs to the join: it appears after "12.5" but not when
  // the pair stands alone. The before, tolerance and after parts bring their own spaces, as in "2×
  // " and " ±0.1".
  const Case cases[] = {
      {{.before = "Ø", .value = "12.5"}, "Ø12.5"},
      {{.value = "12.5", .basic = true}, "[12.5]"},
      {{.value = "12.5", .stacked = std::pair{"+0.1", "-0.2"}}, "12.5 +0.1/-0.2"},
      {{.stacked = std::pair{"+0.1", "-0.2"}}, "+0.1/-0.2"},
      {{.before = "2× ", .value = "5", .tolerance = " ±0.1", .after = " TYP"}, "2× 5 ±0.1 TYP"},
  };
  for (const auto& c : cases) EXPECT_EQ(dimension_label_text(c.label), c.text);
}

TEST(SheetItems, ItemJsonMembers) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case { SheetItem item; const char* json; };
  // Shape members come first, then the layer, then the tags in the order view, ref, dim, ann.
  // Defaults are left out: closed and bold appear when true, rot when it is not zero. A rotation
  // of -0.0 equals zero and is dropped, but NaN is unequal to zero and is written as null. An
  // empty polyline keeps its "pts":[].
  const Case cases[] = {
      {{.shape = SheetLine{{0, 1.5}, {2, 3}}, .layer = SheetLayer::Border},
       R"({"k":"line","a":[0.0,1.5],"b":[2.0,3.0],"layer":"border"})"},
      {{.view = "v", .ref = "e1", .dim = "d", .ann = "a", .shape = SheetPolyline{{{0, 0}, {1, 0}}, false},
        .layer = SheetLayer::Hidden},
       R"({"k":"polyline","pts":[[0.0,0.0],[1.0,0.0]],"layer":"hidden","view":"v","ref":"e1","dim":"d","ann":"a"})"},
      {{.shape = SheetPolyline{{}, true}, .layer = SheetLayer::Hatch}, R"({"k":"polyline","pts":[],"closed":true,"layer":"hatch"})"},
      {{.shape = SheetArc{{1, 2}, 3, -90, 90}, .layer = SheetLayer::Center},
       R"({"k":"arc","c":[1.0,2.0],"r":3.0,"start":-90.0,"sweep":90.0,"layer":"center"})"},
      {{.ann = "n1", .shape = SheetCircle{{0, 0}, 0.5}, .layer = SheetLayer::Tangent},
       R"({"k":"circle","c":[0.0,0.0],"r":0.5,"layer":"tangent","ann":"n1"})"},
      {{.shape = SheetText{{1, 1}, 3.5, "Ø\"", TextAnchor::Start, -0.0, false}, .layer = SheetLayer::Text},
       R"({"k":"text","p":[1.0,1.0],"h":3.5,"text":"Ø\"","anchor":"start","layer":"text"})"},
      {{.shape = SheetText{{1, 1}, 2.5, "x", TextAnchor::End, nan, true}, .layer = SheetLayer::Text},
       R"({"k":"text","p":[1.0,1.0],"h":2.5,"text":"x","anchor":"end","rot":null,"bold":true,"layer":"text"})"},
      {{.shape = SheetText{{1, 1}, 2.5, "x", TextAnchor::Middle, 90, false}, .layer = SheetLayer::Title},
       R"({"k":"text","p":[1.0,1.0],"h":2.5,"text":"x","anchor":"middle","rot":90.0,"layer":"title"})"},
      {{.dim = "d2", .shape = SheetFill{{{0, 0}, {1, 0}, {0, 1}}}, .layer = SheetLayer::Dim},
       R"({"k":"fill","pts":[[0.0,0.0],[1.0,0.0],[0.0,1.0]],"layer":"dim","dim":"d2"})"},
      {{.shape = SheetLine{{nan, 0}, {1, 1}}, .layer = SheetLayer::Visible},
       R"({"k":"line","a":[null,0.0],"b":[1.0,1.0],"layer":"visible"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(item_json(c.item), c.json);
}

TEST(SheetItems, SheetLayoutJson) {
  SheetLayout sheet{.id = "s1", .index = 0, .width = 420, .height = 297};
  sheet.items.push_back({.shape = SheetLine{{0, 0}, {1, 0}}, .layer = SheetLayer::Visible});
  sheet.views.push_back({.id = "v1", .min = {1, 2}, .max = {3, 4}, .position = {2, 3}, .anchor = {0, 0}, .scale = 0.5});
  sheet.views.push_back({.id = "v2", .label = "A-A", .scale = 2});
  sheet.dimensions.push_back({.id = "d1", .value = 12.5, .text = "Ø12.5"});
  // Has no value, so that key is missing, while the empty text is still written; the error key
  // appears because it is set.
  sheet.dimensions.push_back({.id = "d2", .text = "", .error = "edge not found"});
  sheet.warnings.push_back("view v9: parent view not found");
  std::string out;
  json::JsonWriter w(out);
  // The second sheet has a name and no contents. It shows that name is written when given, between
  // id and index, and that empty lists come out as [] instead of being dropped. A view's label
  // differs from both: unset, it is written as null.
  write_sheet_layouts(w, {sheet, SheetLayout{.id = "s2", .name = "Details", .index = 1, .width = 297, .height = 210}});
  EXPECT_EQ(out,
            R"([{"id":"s1","index":0,"width":420.0,"height":297.0,)"
            R"("items":[{"k":"line","a":[0.0,0.0],"b":[1.0,0.0],"layer":"visible"}],)"
            R"("views":[{"id":"v1","min":[1.0,2.0],"max":[3.0,4.0],"position":[2.0,3.0],"anchor":[0.0,0.0],"scale":0.5,"label":null},)"
            R"({"id":"v2","min":[0.0,0.0],"max":[0.0,0.0],"position":[0.0,0.0],"anchor":[0.0,0.0],"scale":2.0,"label":"A-A"}],)"
            R"("dimensions":[{"id":"d1","value":12.5,"text":"Ø12.5"},{"id":"d2","text":"","error":"edge not found"}],)"
            R"("warnings":["view v9: parent view not found"]},)"
            R"({"id":"s2","name":"Details","index":1,"width":297.0,"height":210.0,"items":[],"views":[],"dimensions":[],"warnings":[]}])");
}

}  // namespace
}  // namespace lv::drawing::sheet
