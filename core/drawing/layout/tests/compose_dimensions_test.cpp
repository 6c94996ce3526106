// Sheet composition, dimension stage: measurement, texts, tolerances and
// fits, stacking, drawing and the failure messages.

#include <gtest/gtest.h>

#include <cmath>

#include "core/drawing/layout/tests/support.hpp"

namespace lv::drawing::layout {
namespace {

using namespace testing_support;

// Checks the dimension stage of compose() through its results: the dimension records with their
// text, value or error, and the drawn items that carry a dimension's id. Three tests start from
// DimensionFixture, which builds placed views and a matching document, swaps in the dimensions and
// composes the sheet. The ordinate test builds its own view from zero-length edges that act as
// bare points. Expected coordinates are sheet millimetres, so a point is its position in the view
// plus the view's placement, and moving a placement or an edge shifts the expected numbers.
ProjectedEdge point_edge(std::string id, Point2 p) {
  return {.id = std::move(id), .start = p, .end = p, .visible = 1, .drawn = 1, .shape = project::kEntryDegenerate};
}

// v1 at (100, 150), scale 1: edges a (0,0)-(12.5,0), b (0,0)-(0,10), c
// (0,20)-(40,20), m at 60 degrees, s (50,0)-(55,0), circle h r5 at (30,10).
// v2 at (300, 150): circles big (r 12.5) and huge (r 300).
struct DimensionFixture {
  // Passed to compose() beside doc. The document keeps its own view list, so a test can add a view
  // there that has no placement and hence no projection.
  std::vector<ViewPlacement> views;
  DrawingDocument doc;
  DimensionFixture() {
    views.push_back(placement(
        front_view("v1"),
        projection_of({line_edge("a", {0, 0}, {12.5, 0}), line_edge("b", {0, 0}, {0, 10}),
                       line_edge("c", {0, 20}, {40, 20}), line_edge("m", {0, 0}, {5, 8.660254037844386}),
                       line_edge("s", {50, 0}, {55, 0}), circle_edge("h", {30, 10}, 5)}),
        {100, 150}));
    views.push_back(placement(front_view("v2"),
                              projection_of({circle_edge("big", {0, 0}, 12.5), circle_edge("huge", {0, 0}, 300)}),
                              {300, 150}));
    doc = drawing_with(views);
  }
  // Replaces the document's dimensions and leaves the rest of doc alone, so views and sheets
  // changed before the call take part in the composition.
  SheetLayout compose_with(std::vector<Dimension> dims) {
    doc.dimensions = std::move(dims);
    return compose(doc, views);
  }
};

// Sets only id, view, kind and refs; text, tolerance, position and axis keep their defaults until
// a test fills them. The view defaults to v1, so dimensions on the circles big and huge must name
// v2.
Dimension dim(std::string id, DimensionKind kind, std::vector<std::string> refs, std::string view = "v1") {
  return {.id = std::move(id), .view = std::move(view), .kind = kind, .refs = std::move(refs)};
}

TEST(SheetDimensions, ValueTextsTolerancesAndFits) {
  struct Case {
    Dimension d;
    std::string text;
    double value;
  };
  // Takes the dimension by value, lets f edit that copy and returns it, so a case with extra
  // fields still fits into one table entry.
  const auto with = [](Dimension d, auto&& f) {
    f(d);
    return d;
  };
  // The text can change while the value stays as measured: BASIC still reports 12.5. A <> is
  // replaced by the formatted value, text without it replaces the value, and blank text counts as
  // none. A zero deviation prints as 0 without a sign. Limits are added to the size: 10 with +0.02
  // and -0.01 gives 10.02/9.99. For a and m, 60 degrees apart, the position picks the sector:
  // (8.66, 5) lies at 30 degrees and gives 60, (-5, 8.66) lies at 120 degrees and gives the
  // supplement, 120.
  const Case cases[] = {
      {dim("d1", DimensionKind::Diameter, {"h"}), "Ø10", 10},
      {dim("d2", DimensionKind::Radius, {"h"}), "R5", 5},
      {dim("d3", DimensionKind::Horizontal, {"a"}), "12.5", 12.5},
      {with(dim("d4", DimensionKind::Horizontal, {"a"}), [](Dimension& d) { d.text = "<> TYP"; }), "12.5 TYP", 12.5},
      {with(dim("d5", DimensionKind::Horizontal, {"a"}), [](Dimension& d) { d.text = "2X <>"; }), "2X 12.5", 12.5},
      {with(dim("d6", DimensionKind::Horizontal, {"a"}), [](Dimension& d) { d.text = "BASIC"; }), "BASIC", 12.5},
      {with(dim("d7", DimensionKind::Horizontal, {"a"}), [](Dimension& d) { d.text = "   "; }), "12.5", 12.5},
      {with(dim("d8", DimensionKind::Horizontal, {"a"}),
            [](Dimension& d) { d.tolerance = Tolerance{.type = ToleranceType::Deviation, .upper = 0.1, .lower = -0.05}; }),
       "12.5 +0.1/-0.05", 12.5},
      {with(dim("d9", DimensionKind::Horizontal, {"a"}),
            [](Dimension& d) { d.tolerance = Tolerance{.type = ToleranceType::Deviation, .upper = 0.0, .lower = -0.05}; }),
       "12.5 0/-0.05", 12.5},
      {with(dim("d10", DimensionKind::Diameter, {"h"}),
            [](Dimension& d) { d.tolerance = Tolerance{.type = ToleranceType::Limits, .upper = 0.02, .lower = -0.01}; }),
       "Ø10.02/9.99", 10},
      {with(dim("d11", DimensionKind::Diameter, {"big"}, "v2"),
            [](Dimension& d) {
              // The size is twice the radius 12.5, so H7 is taken for 25 mm, which gives +0.021
              // and 0.
              d.tolerance = Tolerance{.type = ToleranceType::Fit, .fit = "H7", .show = ToleranceShow::Deviations};
            }),
       "Ø25 H7 (+0.021/0)", 25},
      {with(dim("d12", DimensionKind::Diameter, {"big"}, "v2"),
            [](Dimension& d) {
              // A pair of hole and shaft classes prints as the pair alone; no figures follow it
              // even though deviations are requested.
              d.tolerance = Tolerance{.type = ToleranceType::Fit, .fit = "H7/g6", .show = ToleranceShow::Deviations};
            }),
       "Ø25 H7/g6", 25},
      {with(dim("d13", DimensionKind::Diameter, {"big"}, "v2"),
            [](Dimension& d) {
              // The same fit as limits: 25 + 0.021 and 25 + 0, the larger size first.
              d.tolerance = Tolerance{.type = ToleranceType::Fit, .fit = "H7", .show = ToleranceShow::Limits};
            }),
       "Ø25 H7 (25.021/25)", 25},
      {with(dim("d14", DimensionKind::Horizontal, {"a"}),
            [](Dimension& d) { d.tolerance = Tolerance{.type = ToleranceType::Basic}; }),
       "[12.5]", 12.5},
      {with(dim("d15", DimensionKind::Horizontal, {"a"}),
            [](Dimension& d) { d.tolerance = Tolerance{.type = ToleranceType::Reference}; }),
       "(12.5)", 12.5},
      {with(dim("d16", DimensionKind::Horizontal, {"a"}),
            [](Dimension& d) { d.tolerance = Tolerance{.type = ToleranceType::Symmetric, .value = 0.1}; }),
       "12.5 ±0.1", 12.5},
      {with(dim("d17", DimensionKind::Linear, {"a", "c"}), [](Dimension&) {}), "20", 20},
      {with(dim("d18", DimensionKind::Horizontal, {"a", "c"}), [](Dimension&) {}), "12.5", 12.5},
      {with(dim("d19", DimensionKind::Angle, {"a", "b"}), [](Dimension&) {}), "90°", 90},
      {with(dim("d20", DimensionKind::Angle, {"a", "m"}), [](Dimension& d) { d.position = Point2{8.66, 5}; }), "60°",
       60},
      {with(dim("d21", DimensionKind::Angle, {"a", "m"}), [](Dimension& d) { d.position = Point2{-5, 8.66}; }), "120°",
       120},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.d.id);
    // A new fixture for each case keeps the dimension alone on its sheet, so no other dimension
    // can affect its entry or items.
    DimensionFixture f;
    const SheetLayout s = f.compose_with({c.d});
    ASSERT_EQ(s.dimensions.size(), 1u);
    EXPECT_EQ(s.dimensions[0].error, std::nullopt);
    EXPECT_EQ(s.dimensions[0].text, c.text);
    // The value is optional and must exist before it is dereferenced below; ASSERT leaves the test
    // where EXPECT would carry on.
    ASSERT_TRUE(s.dimensions[0].value);
    EXPECT_NEAR(*s.dimensions[0].value, c.value, 1e-9);
    const auto items = items_of_dim(s, c.d.id);
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(items.empty());
    for (const auto* i : items) EXPECT_EQ(i->view, c.d.view);
  }
}

// Eighteen dimensions go in and sixteen entries come out. The fourteen failures come first in
// input order, then ok and ok2, although ok was passed in first. x1 and x2 leave no entry at all,
// because their views are absent from the document or belong to the other sheet.
TEST(SheetDimensions, FailuresAreReportedFirstWithTheirMessages) {
  DimensionFixture f;
  f.doc.views.push_back(front_view("v9"));  // on this sheet, never projected
  f.doc.sheets = {Sheet{.id = "s1"}, Sheet{.id = "s2"}};
  View other = front_view("v8");
  other.sheet = "s2";
  f.doc.views.push_back(other);
  // Radius 300 makes the size 600, beyond the 500 mm end of the table, so a valid class still
  // fails.
  Dimension fit_huge = dim("e11", DimensionKind::Diameter, {"huge"}, "v2");
  fit_huge.tolerance = Tolerance{.type = ToleranceType::Fit, .fit = "H7"};
  Dimension fit_empty = dim("e12", DimensionKind::Diameter, {"big"}, "v2");
  // No class is set, so this one fails on the class itself although its size, 25, is within the
  // table.
  fit_empty.tolerance = Tolerance{.type = ToleranceType::Fit};
  const SheetLayout s = f.compose_with({
      dim("ok", DimensionKind::Horizontal, {"a"}),
      dim("e1", DimensionKind::Horizontal, {"a"}, "v9"),
      dim("e2", DimensionKind::Horizontal, {"zz"}),
      dim("e3", DimensionKind::Linear, {"a", "b", "c"}),
      dim("e4", DimensionKind::Horizontal, {"h"}),
      dim("e5", DimensionKind::Horizontal, {"b"}),
      dim("e6", DimensionKind::Radius, {"h", "h"}),
      dim("e7", DimensionKind::Diameter, {"a"}),
      dim("e8", DimensionKind::Angle, {"a", "h"}),
      dim("e9", DimensionKind::Angle, {"a", "c"}),
      dim("e10", DimensionKind::Ordinate, {"a"}),
      fit_huge,
      fit_empty,
      dim("x1", DimensionKind::Horizontal, {"a"}, "gone"),
      dim("x2", DimensionKind::Horizontal, {"a"}, "v8"),
      dim("ok2", DimensionKind::Vertical, {"b"}),
      dim("e13", DimensionKind::Horizontal, {"b.start", "b.end"}),
      dim("e14", DimensionKind::Linear, {"h.center"}),
  });
  // e5 and e13 reach the same error by two routes: b is vertical, so both its ends have x 0,
  // whether it is given as one edge or as b.start and b.end.
  const std::vector<std::pair<std::string, std::string>> want{
      {"e1", "view 'v9' has no projection"},
      {"e2", "no projected edge 'zz' in this view"},
      {"e3", "a linear dimension takes 1 or 2 refs (got 3)"},
      {"e4", "a horizontal dimension needs two points or one straight edge (got a circle)"},
      {"e5", "the two points coincide along the measuring direction"},
      {"e6", "radius dimensions take exactly one ref"},
      {"e7", "diameter dimensions need a circle or arc seen along its axis (got a line)"},
      {"e8", "angle dimensions need two straight edges"},
      {"e9", "the two edges are parallel"},
      {"e10", "ordinate dimensions take refs [origin, point]"},
      {"e11", "ISO 286 fits are tabulated up to 500 mm (size 600)"},
      {"e12", "'' is not a tolerance class like H7 or g6"},
      {"e13", "the two points coincide along the measuring direction"},
      {"e14", "a linear dimension needs two points or one straight edge (got a point)"},
  };
  // Must be an ASSERT, since the checks below index up to want.size() + 1.
  ASSERT_EQ(s.dimensions.size(), want.size() + 2);
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(s.dimensions[i].id, want[i].first);
    EXPECT_EQ(s.dimensions[i].error, want[i].second);
    EXPECT_FALSE(s.dimensions[i].value);
    EXPECT_TRUE(items_of_dim(s, want[i].first).empty());
  }
  EXPECT_EQ(s.dimensions[want.size()].id, "ok");
  EXPECT_EQ(s.dimensions[want.size() + 1].id, "ok2");
}

// The main dimension line of a horizontal dimension: its longest "dim" line
// whose ends share their y.
sheet::SheetLine main_line(const SheetLayout& s, std::string_view id) {
  // A dimension without a horizontal line returns this default. The comparison below is strict, so
  // the first of several equally long lines is kept.
  sheet::SheetLine best{};
  for (const auto* i : items_of_dim(s, id)) {
    const auto* l = std::get_if<sheet::SheetLine>(&i->shape);
    if (l != nullptr && l->a.y == l->b.y && std::fabs(l->b.x - l->a.x) > std::fabs(best.b.x - best.a.x)) best = *l;
  }
  return best;
}

TEST(SheetDimensions, StackedBelowTheViewAndArrowsOutsideShortLines) {
  DimensionFixture f;
  const SheetLayout s = f.compose_with({dim("long", DimensionKind::Horizontal, {"a"}),
                                        dim("short", DimensionKind::Horizontal, {"s"})});
  // The lower edge of the view on the sheet: placement y 150 plus the lowest edge at y 0.
  const double ymin = s.views[0].min.y;
  EXPECT_EQ(ymin, 150);
  EXPECT_EQ(main_line(s, "short").a.y, ymin - 10);  // the shorter span nearer the view
  // The next row lies 7 mm further out. The spans 100 to 112.5 and 150 to 155 do not overlap, yet
  // each gets a row of its own.
  EXPECT_EQ(main_line(s, "long").a.y, ymin - 17);
  // 5 mm between the arrow tips: the line runs 6 mm beyond each, the arrows outside.
  const auto short_line = main_line(s, "short");
  EXPECT_EQ(short_line.a.x, 150 - 6);
  EXPECT_EQ(short_line.b.x, 155 + 6);
  const auto fills = shapes_of<sheet::SheetFill>(items_of_dim(s, "short"));
  ASSERT_EQ(fills.size(), 2u);
  // The first point is the tip: s starts at 100 + 50, and its dimension line lies at 150 - 10.
  EXPECT_EQ(fills[0]->pts[0], (Point2{150, 140}));
  EXPECT_LT(fills[0]->pts[1].x, 150);  // body outside, pointing inwards
  // Extension lines: 1 mm from the feature, 2 mm past the dimension line.
  const auto lines = shapes_of<sheet::SheetLine>(items_of_dim(s, "long"));
  // The dimension line is at 150 - 17 = 133, so 2 mm past it is 131. The check relies on this
  // extension line being emitted first.
  EXPECT_EQ(*lines[0], (sheet::SheetLine{{100, 149}, {100, 131}}));
  // The label of the 12.5 line does not fit between its arrows: it starts 7 mm past the end.
  const auto texts = shapes_of<sheet::SheetText>(items_of_dim(s, "long"));
  ASSERT_EQ(texts.size(), 1u);
  // The text point lies 1 mm above the dimension line at 133.
  EXPECT_EQ(texts[0]->p, (Point2{112.5 + 7, 134}));
}

// Labels are kept 4.5 mm apart, counted from the origin at x 100. q1 at 102 moves to 104.5 and q2
// at 103 moves to 109, each with a jog of three lines. q3 at 120 is already beyond 113.5 and keeps
// one straight line.
TEST(SheetDimensions, OrdinateChainsJogCrowdedLabels) {
  std::vector<ViewPlacement> views{placement(
      front_view("v1"),
      projection_of({point_edge("o", {0, 0}), point_edge("q0", {0, 0}), point_edge("q1", {2, 0}),
                     point_edge("q2", {3, 0}), point_edge("q3", {20, 0})}),
      {100, 150})};
  DrawingDocument doc = drawing_with(views);
  // q0 coincides with the origin and comes last; the entries keep this order, so its text 0 is
  // read at index 3.
  for (const char* q : {"q1", "q2", "q3", "q0"}) {
    Dimension d = dim(std::string("o") + q, DimensionKind::Ordinate, {"o", q});
    d.axis = DimensionAxis::X;
    doc.dimensions.push_back(d);
  }
  const SheetLayout s = compose(doc, views);
  ASSERT_EQ(s.dimensions.size(), 4u);
  EXPECT_EQ(s.dimensions[3].text, "0");
  EXPECT_EQ(items_of_dim(s, "oq0").size(), 0u);  // the member at the origin is not drawn twice
  EXPECT_EQ(shapes_of<sheet::SheetLine>(items_of_dim(s, "oq1")).size(), 3u);  // jogged
  EXPECT_EQ(shapes_of<sheet::SheetLine>(items_of_dim(s, "oq2")).size(), 3u);
  EXPECT_EQ(shapes_of<sheet::SheetLine>(items_of_dim(s, "oq3")).size(), 1u);
  const auto q2 = shapes_of<sheet::SheetLine>(items_of_dim(s, "oq2"));
  EXPECT_EQ(q2[0]->a, (Point2{103, 149}));
  EXPECT_EQ(q2[2]->b, (Point2{109, 140}));  // 4.5 mm past the label before it (104.5)
  const auto text = shapes_of<sheet::SheetText>(items_of_dim(s, "oq2"));
  ASSERT_EQ(text.size(), 1u);
  // The text stands 1.75 mm to the right of the line's end at 109. Turned by 90 degrees and
  // anchored at its end, it finishes 1 mm below that line and extends downwards from there.
  EXPECT_EQ(text[0]->p, (Point2{110.75, 139}));
  EXPECT_EQ(text[0]->rot, 90);
  EXPECT_EQ(text[0]->anchor, sheet::TextAnchor::End);
  // The origin's "0" carries the view but no dimension.
  bool origin = false;
  for (const auto& i : s.items) {
    const auto* t = std::get_if<sheet::SheetText>(&i.shape);
    // The missing dimension tag is part of the check: the origin's label belongs to the whole
    // chain, not to one member.
    origin |= t != nullptr && t->text == "0" && i.view == "v1" && !i.dim;
  }
  EXPECT_TRUE(origin);
}

}  // namespace
}  // namespace lv::drawing::layout
