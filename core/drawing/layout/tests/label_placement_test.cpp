// Labels placed where nothing else is: the sheet's occupancy (text boxes,
// strokes, views' line work) and the placement of dimension labels, radius
// leaders and hole callouts that keeps clear of it, with a warning where no
// place is free.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/drawing/layout/anchors.hpp"
#include "core/drawing/layout/dimension_labels.hpp"
#include "core/drawing/layout/occupancy.hpp"
#include "core/drawing/layout/tests/support.hpp"

namespace lv::drawing::layout {
namespace {

using namespace testing_support;

sheet::SheetItem view_item(sheet::SheetShape shape, std::string view) {
  return {.view = std::move(view), .shape = std::move(shape)};
}

TEST(Occupancy, TextBoxesAndStrokes) {
  struct BoxCase {
    sheet::TextAnchor anchor;
    double rotation;
    SheetRect box;
  };
  // "10" at cap height 3.5 is 2 x 556 / 1000 x 3.5 / 0.718 wide.
  const double w = 2 * 0.556 * 3.5 / 0.718;
  const BoxCase boxes[] = {
      {sheet::TextAnchor::Start, 0, {10, 20, 10 + w, 23.5}},
      {sheet::TextAnchor::Middle, 0, {10 - w / 2, 20, 10 + w / 2, 23.5}},
      {sheet::TextAnchor::End, 0, {10 - w, 20, 10, 23.5}},
      {sheet::TextAnchor::Middle, 90, {6.5, 20 - w / 2, 10, 20 + w / 2}},
  };
  for (const auto& c : boxes) {
    const SheetRect got = text_box({.p = {10, 20}, .h = 3.5, .text = "10", .anchor = c.anchor, .rot = c.rotation});
    EXPECT_NEAR(got.x0, c.box.x0, 1e-9);
    EXPECT_NEAR(got.y0, c.box.y0, 1e-9);
    EXPECT_NEAR(got.x1, c.box.x1, 1e-9);
    EXPECT_NEAR(got.y1, c.box.y1, 1e-9);
  }
  const SheetRect r{0, 0, 10, 5};
  EXPECT_TRUE(segment_meets_box({-5, 2}, {15, 2}, r));   // through
  EXPECT_TRUE(segment_meets_box({2, 2}, {3, 3}, r));     // inside
  EXPECT_TRUE(segment_meets_box({-1, 6}, {1, 4}, r));    // over a corner
  EXPECT_FALSE(segment_meets_box({-1, 7}, {2, 6}, r));   // beside the corner
  EXPECT_FALSE(segment_meets_box({11, 0}, {11, 5}, r));  // alongside
  EXPECT_TRUE(segments_cross({0, 0}, {10, 10}, {0, 10}, {10, 0}));
  EXPECT_TRUE(segments_cross({0, 0}, {10, 0}, {5, 0}, {5, 5}));  // touching
  EXPECT_FALSE(segments_cross({0, 0}, {10, 0}, {0, 1}, {10, 1}));

  Occupancy o(420, 297);
  const OwnerId dim = o.owner("dim", "d1");
  const OwnerId other = o.owner("dim", "d2");
  const OwnerId v1 = o.owner("view", "v1");
  const OwnerId v2 = o.owner("view", "v2");
  EXPECT_EQ(o.owner("dim", "d1"), dim);
  o.add_box({100, 100, 110, 104}, dim);
  o.add_segment({0, 50}, {420, 50}, other);
  // A view's line work: a 40 mm square and a circle inside it.
  const std::vector<sheet::SheetItem> square{
      view_item(sheet::SheetPolyline{{{200, 200}, {240, 200}, {240, 240}, {200, 240}}, true}, "v1"),
      view_item(sheet::SheetCircle{{220, 220}, 5}, "v1")};
  o.add_view_items(square, 0, square.size(), v1);
  EXPECT_FALSE(o.box_free({105, 102, 115, 106}, other));  // over d1's label
  EXPECT_TRUE(o.box_free({105, 102, 115, 106}, dim));     // its own
  EXPECT_TRUE(o.box_free({111, 100, 120, 104}, other));   // beside it
  EXPECT_FALSE(o.box_free({111, 100, 120, 104}, other, 2.0));  // not with 2 mm of air
  EXPECT_FALSE(o.box_free({10, 48, 20, 52}, dim));        // across d2's line
  EXPECT_FALSE(o.box_free({238, 210, 245, 214}, dim));    // across the square's side
  EXPECT_FALSE(o.box_free({222, 218, 230, 222}, dim));    // across the circle
  EXPECT_TRUE(o.box_free({203, 203, 212, 207}, dim));     // in the square, clear of both
  EXPECT_TRUE(o.box_free({-30, -30, -20, -25}, dim));     // off the paper, nothing there
  o.add_box({-30, -30, -20, -25}, other);
  EXPECT_FALSE(o.box_free({-28, -29, -25, -26}, dim));  // but found when something is
  // A line may cross its own view's strokes, never another view's; no line
  // may pass through a label.
  EXPECT_TRUE(o.segment_free({190, 220}, {250, 220}, dim, v1));
  EXPECT_FALSE(o.segment_free({190, 220}, {250, 220}, dim, v2));
  EXPECT_FALSE(o.segment_free({105, 90}, {105, 120}, other));
  EXPECT_TRUE(o.segment_free({105, 90}, {105, 120}, dim));
}

// A 100 x 20 strip with six holes of radius 2 along it, 12 mm apart.
ViewProjection strip_with_holes() {
  std::vector<ProjectedEdge> edges{line_edge("b0:e1", {0, 0}, {100, 0}), line_edge("b0:e2", {100, 0}, {100, 20}),
                                   line_edge("b0:e3", {100, 20}, {0, 20}), line_edge("b0:e4", {0, 20}, {0, 0})};
  for (int i = 0; i < 6; ++i) edges.push_back(circle_edge("b0:h" + std::to_string(i), {20.0 + 12 * i, 10}, 2));
  return projection_of(std::move(edges));
}

struct Label {
  std::string owner;
  SheetRect box;
};

std::string owner_of(const SheetItem& i) {
  if (i.dim) return "d:" + *i.dim;
  if (i.ann) return "a:" + *i.ann;
  return "";
}

// The labels of the dimensions and annotations, each one box.
std::vector<Label> labels_of(const SheetLayout& s) {
  std::vector<Label> out;
  for (const auto& i : s.items) {
    const auto* t = std::get_if<sheet::SheetText>(&i.shape);
    const std::string owner = owner_of(i);
    if (t == nullptr || owner.empty()) continue;
    const SheetRect b = text_box(*t);
    auto it = std::find_if(out.begin(), out.end(), [&](const Label& l) { return l.owner == owner; });
    if (it == out.end()) {
      out.push_back({owner, b});
    } else {
      it->box = {std::min(it->box.x0, b.x0), std::min(it->box.y0, b.y0), std::max(it->box.x1, b.x1),
                 std::max(it->box.y1, b.y1)};
    }
  }
  return out;
}

void expect_clear(const SheetLayout& s) {
  const auto labels = labels_of(s);
  for (std::size_t i = 0; i < labels.size(); ++i) {
    for (std::size_t j = i + 1; j < labels.size(); ++j) {
      EXPECT_FALSE(boxes_overlap(labels[i].box, labels[j].box)) << labels[i].owner << " " << labels[j].owner;
    }
  }
  for (const auto& item : s.items) {
    if (std::holds_alternative<sheet::SheetText>(item.shape)) continue;
    const std::string owner = owner_of(item);
    item_strokes(item.shape, [&](Point2 a, Point2 b) {
      for (const Label& l : labels) {
        if (l.owner == owner) continue;
        EXPECT_FALSE(segment_meets_box(a, b, {l.box.x0 + 0.05, l.box.y0 + 0.05, l.box.x1 - 0.05, l.box.y1 - 0.05}))
            << (owner.empty() ? "a view" : owner) << " crosses " << l.owner;
      }
    });
  }
}

TEST(LabelPlacement, CrowdedHolesGetClearLabels) {
  // Six small holes 12 mm apart, each with a radius and a diameter leader,
  // a hole callout and a location from the left edge: the first places
  // the rules give collide; every label finds its own free place.
  std::vector<ViewPlacement> views{placement(front_view("v1"), strip_with_holes(), {200, 150})};
  DrawingDocument doc = drawing_with(views);
  for (int i = 0; i < 6; ++i) {
    const std::string h = "b0:h" + std::to_string(i);
    doc.dimensions.push_back({.id = "r" + std::to_string(i), .view = "v1", .kind = DimensionKind::Radius, .refs = {h}});
    doc.dimensions.push_back({.id = "x" + std::to_string(i), .view = "v1", .kind = DimensionKind::Horizontal,
                              .refs = {"b0:e1.start", h + ".center"}});
    doc.annotations.push_back({.id = "n" + std::to_string(i), .type = AnnotationKind::HoleCallout, .view = "v1",
                               .refs = {h}});
  }
  const SheetLayout s = compose(doc, views);
  EXPECT_TRUE(s.warnings.empty()) << s.warnings.front();
  expect_clear(s);
  EXPECT_EQ(labels_of(s).size(), 18u);
}

TEST(LabelPlacement, AShortDimensionsTextStandsOnItsLine) {
  // A 6 mm vertical: its label does not fit between the arrows and goes
  // past the upper end, where the dimension line runs on under it.
  std::vector<ViewPlacement> views{
      placement(front_view("v1"),
                projection_of({line_edge("b0:e1", {0, 0}, {0, 6}), line_edge("b0:e2", {0, 6}, {30, 6})}), {200, 150})};
  DrawingDocument doc = drawing_with(views);
  doc.dimensions.push_back({.id = "d1", .view = "v1", .kind = DimensionKind::Vertical, .refs = {"b0:e1"}});
  const SheetLayout s = compose(doc, views);
  const auto items = items_of_dim(s, "d1");
  const auto texts = shapes_of<sheet::SheetText>(items);
  ASSERT_EQ(texts.size(), 1u);
  const SheetRect label = text_box(*texts[0]);
  // Rotated 90 degrees: the text runs upwards, 1 mm left of its line.
  bool under = false;
  for (const auto* l : shapes_of<sheet::SheetLine>(items)) {
    const double x = l->a.x;
    if (std::fabs(l->b.x - x) > 1e-9) continue;
    const double lo = std::min(l->a.y, l->b.y);
    const double hi = std::max(l->a.y, l->b.y);
    if (std::fabs(label.x1 + 1.0 - x) < 1e-6 && lo <= label.y0 + 1e-6 && hi >= label.y1 - 1e-6) under = true;
  }
  EXPECT_TRUE(under);
}

TEST(LabelPlacement, NoFreePlaceKeepsTheRulesPlaceAndWarns) {
  // A view whose line work fills the paper, 1 mm apart: a radius leader's
  // label has nowhere to go; it is drawn where the rules put it, and the
  // sheet says so.
  std::vector<ProjectedEdge> edges;
  for (int i = 0; i <= 400; ++i) {
    edges.push_back(line_edge("b0:e" + std::to_string(i), {static_cast<double>(i), 0}, {static_cast<double>(i), 280}));
  }
  edges.push_back(circle_edge("b0:c", {200, 140}, 5));
  std::vector<ViewPlacement> views{placement(front_view("v1"), projection_of(std::move(edges)), {210, 148.5},
                                             {200, 140})};
  DrawingDocument doc = drawing_with(views);
  doc.dimensions.push_back({.id = "d1", .view = "v1", .kind = DimensionKind::Radius, .refs = {"b0:c"}});
  const SheetLayout s = compose(doc, views);
  ASSERT_EQ(s.warnings.size(), 1u);
  EXPECT_EQ(s.warnings[0], "dimension d1: label 'R5' overlaps other items; no free place was found");
  std::vector<Point2> placed;
  const SheetRect box{s.views[0].min.x, s.views[0].min.y, s.views[0].max.x, s.views[0].max.y};
  const Point2 knee = place_leader_knee({210, 148.5}, 5, box, placed);
  const auto lines = shapes_of<sheet::SheetLine>(items_of_dim(s, "d1"));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0]->b, knee);
}

TEST(LabelPlacement, ARuleBoundLabelOnSomethingIsReported) {
  // An angle's label stands where its rule puts it; when another view's
  // line work lies there, the sheet says so.
  std::vector<ProjectedEdge> hatch;
  for (int i = 0; i <= 100; ++i) {
    hatch.push_back(line_edge("b1:e" + std::to_string(i), {static_cast<double>(i), 0}, {static_cast<double>(i), 100}));
  }
  std::vector<ViewPlacement> views{
      placement(front_view("v1"),
                projection_of({line_edge("b0:e1", {0, 0}, {10, 0}), line_edge("b0:e2", {0, 0}, {0, 10})}), {200, 150}),
      placement(front_view("v2"), projection_of(std::move(hatch)), {190, 140})};
  DrawingDocument doc = drawing_with(views);
  doc.dimensions.push_back({.id = "a1", .view = "v1", .kind = DimensionKind::Angle, .refs = {"b0:e1", "b0:e2"}});
  const SheetLayout s = compose(doc, views);
  ASSERT_EQ(s.warnings.size(), 1u);
  EXPECT_EQ(s.warnings[0], "dimension a1: label '90°' overlaps other items; no free place was found");
  // Placed where the rule puts it, clear of everything: no warning.
  views.pop_back();
  doc = drawing_with(views);
  doc.dimensions.push_back({.id = "a1", .view = "v1", .kind = DimensionKind::Angle, .refs = {"b0:e1", "b0:e2"}});
  EXPECT_TRUE(compose(doc, views).warnings.empty());
}

}  // namespace
}  // namespace lv::drawing::layout
