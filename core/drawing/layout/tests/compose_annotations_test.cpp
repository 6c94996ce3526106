// Sheet composition, annotation stage: notes, hole callouts, centre lines
// and marks, datum symbols, feature control frames, surface finish
// symbols, BOM tables and balloons, with their placement and warnings.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/drawing/layout/anchors.hpp"
#include "core/drawing/layout/balloons.hpp"
#include "core/drawing/layout/tests/support.hpp"

namespace lv::drawing::layout {
namespace {

using namespace testing_support;

// A circle edge that also carries hole data. Kind 0 stands for a blind hole and 1 for a through
// hole in these tests; the diameter follows from the radius, 6.6 for 3.3.
ProjectedEdge hole_edge(std::string id, Point2 c, double r, std::uint8_t kind, double depth) {
  ProjectedEdge e = circle_edge(std::move(id), c, r);
  e.hole_kind = kind;
  e.hole_diameter = 2 * r;
  e.hole_depth = depth;
  return e;
}

// v1 at (100, 150), scale 1: the 40 x 20 plate (b0:e1..e4, circle b0:e5 r5
// at (20, 10)), four holes of radius 3.3 (h1 blind 10 deep, h2 through) with
// their centre marks, and a circle c1 of radius 1.
struct Fixture {
  // Tests may change doc and context between construction and compose_with, for instance to add
  // sheets, dimensions, hole features or a bill of materials.
  std::vector<ViewPlacement> views;
  DrawingDocument doc;
  SheetContext context;
  explicit Fixture(std::string view_id = "v1") {
    ViewProjection p = plate_projection();
    for (auto e : {hole_edge("h1", {5, 5}, 3.3, 0, 10), hole_edge("h2", {35, 5}, 3.3, 1, 20), circle_edge("c1", {5, 15}, 1)}) {
      p.edges.push_back(e);
    }
    // Only two hole edges are added above, so the count 4X that the callouts expect comes from
    // these four marks of equal radius.
    for (const Point2 c : {Point2{5, 5}, Point2{35, 5}, Point2{5, 15.5}, Point2{35, 15.5}}) {
      p.axes.push_back({.center = c, .radius = 3.3, .is_mark = 1, .hole = 1, .full = 1});
    }
    // Four edges on top of b0:e2, told apart by the component prefix before the slash. The balloon
    // test uses them to get four balloons with one common anchor.
    for (const char* id : {"s1/b0:e2", "s2/b0:e2", "s3/b0:e2", "s4/b0:e2"}) p.edges.push_back(line_edge(id, {40, 0}, {40, 20}));
    views.push_back(placement(front_view(view_id), p, {100, 150}));
    // The drawing is derived from the placements, so the view has to be in the list first.
    doc = drawing_with(views);
  }
  // Replaces the annotations of an earlier call and keeps the rest of the document and the
  // context, so one fixture can be composed several times.
  SheetLayout compose_with(std::vector<Annotation> annotations) {
    doc.annotations = std::move(annotations);
    return compose(doc, views, context);
  }
};

// Annotations belong to v1 by default. Passing nullopt gives one without a view, which is normal
// for a sheet note and an error for kinds that point at an edge.
Annotation ann(std::string id, AnnotationKind kind, std::vector<std::string> refs = {}, std::optional<std::string> view = "v1") {
  return {.id = std::move(id), .type = kind, .view = std::move(view), .refs = std::move(refs)};
}

TEST(SheetAnnotations, NotesLineByLine) {
  Fixture f;
  Annotation placed = ann("n1", AnnotationKind::Note, {}, std::nullopt);
  // The blank line draws nothing but still takes its height: "Third" is two steps of 1.6 x 5 below
  // the first line, at y = 60 - 16 = 44.
  placed.text = "First\n\nThird";
  placed.position = Point2{50, 60};
  placed.height = 5;
  Annotation plain = ann("n2", AnnotationKind::Note);
  // Covers Windows line ends and a trailing newline: two lines come out, the first without its
  // carriage return, and no empty third one.
  plain.text = "a\r\nb\n";
  const SheetLayout s = f.compose_with({placed, plain, ann("n3", AnnotationKind::Note)});
  const auto first = shapes_of<sheet::SheetText>(items_of_ann(s, "n1"));
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0]->p, (Point2{50, 60}));
  EXPECT_EQ(first[1]->text, "Third");
  EXPECT_EQ(first[1]->p, (Point2{50, 60 - 3.2 * 5}));
  const auto second = items_of_ann(s, "n2");
  ASSERT_EQ(second.size(), 2u);
  // Without a position the note falls back to (20, 20) on the sheet, although it names a view
  // placed at (100, 150).
  EXPECT_EQ(std::get<sheet::SheetText>(second[0]->shape).p, (Point2{20, 20}));
  EXPECT_EQ(std::get<sheet::SheetText>(second[0]->shape).text, "a");
  EXPECT_EQ(second[0]->view, "v1");
  // A note without text is skipped silently, as the empty warning list below confirms.
  EXPECT_TRUE(items_of_ann(s, "n3").empty());
  EXPECT_TRUE(s.warnings.empty());
}

TEST(SheetAnnotations, HoleCalloutsAndTheirFailures) {
  Fixture f;
  Annotation typ = ann("n3", AnnotationKind::HoleCallout, {"h1"});
  // The marker <> is replaced by the generated callout, and the text around it is kept.
  typ.text = "<> TYP";
  const SheetLayout s = f.compose_with({ann("n1", AnnotationKind::HoleCallout, {"h1"}),
                                        ann("n2", AnnotationKind::HoleCallout, {"h2"}), typ,
                                        ann("n4", AnnotationKind::HoleCallout, {"b0:e3"}),
                                        ann("n5", AnnotationKind::HoleCallout, {"h1"}, std::nullopt),
                                        ann("n6", AnnotationKind::HoleCallout, {}),
                                        ann("n7", AnnotationKind::HoleCallout, {"b0:e99"})});
  EXPECT_EQ(texts_of(items_of_ann(s, "n1")), std::vector<std::string>{"4X Ø6.6 DEPTH 10"});
  // The through hole reads THRU; its depth of 20 is not written out.
  EXPECT_EQ(texts_of(items_of_ann(s, "n2")), std::vector<std::string>{"4X Ø6.6 THRU"});
  EXPECT_EQ(texts_of(items_of_ann(s, "n3")), std::vector<std::string>{"4X Ø6.6 DEPTH 10 TYP"});
  // One warning per failed callout, in document order, and the good callouts are drawn all the
  // same. The four cases are a straight edge, no view, no reference and an unknown edge.
  EXPECT_EQ(s.warnings, (std::vector<std::string>{"annotation n4: 'b0:e3' is not a circle in this view",
                                                  "annotation n5: hole callouts need a view",
                                                  "annotation n6: hole callouts need refs: [a circle edge]",
                                                  "annotation n7: no projected edge 'b0:e99' in this view"}));
  // Leaders start on the circle, knees keep 8 mm apart.
  const auto l1 = shapes_of<sheet::SheetLine>(items_of_ann(s, "n1"));
  // The hole's centre (5, 5) sits at (105, 155) on the sheet, because the view's origin is placed
  // at (100, 150) at scale 1.
  EXPECT_NEAR(core::distance(l1[0]->a, {105, 155}), 3.3, 1e-9);
  const auto l3 = shapes_of<sheet::SheetLine>(items_of_ann(s, "n3"));
  // Both callouts point at h1, so without the spacing rule their leaders would end in the same
  // spot.
  EXPECT_GT(core::distance(l1[0]->b, l3[0]->b), 8);
}

TEST(SheetAnnotations, HoleCalloutsOfHoleFeatures) {
  Fixture f;
  const std::vector<std::string> callout{"Ø6.6 THRU", "\u2334 Ø11 \u21A7 6.8"};
  for (const Point2 c : {Point2{5, 0}, Point2{35, 0}}) {
    // The axis runs along y, the viewing direction of the front view, so origins (5, 20, 5) and
    // (35, 20, 5) project onto h1 and h2. That match is what links the picked circle to the
    // feature and its callout lines.
    f.context.holes.push_back({.feature = "hole1", .origin = {c.x, 20, 5}, .axis = {0, 1, 0}, .diameter = 6.6,
                               .counterbore = std::array{11.0, 6.8}, .callout = callout, .wizard = true});
  }
  const SheetLayout s = f.compose_with({ann("n1", AnnotationKind::HoleCallout, {"h1"})});
  const auto items = items_of_ann(s, "n1");
  const auto texts = texts_of(items);
  ASSERT_EQ(texts.size(), 3u);
  // The count is now that of the feature's two holes, not of the four equal marks that gave 4X in
  // the test above.
  EXPECT_EQ(texts[0], "2X Ø6.6 THRU");
  // The second callout line is cut at its two symbols, which leaves the pieces " Ø11 " and " 6.8"
  // with their spaces. Together with the first line that makes three texts.
  EXPECT_EQ(texts[1], " Ø11 ");
  EXPECT_EQ(texts[2], " 6.8");
  // The counterbore and depth symbols are drawn: one polyline and three.
  EXPECT_EQ(shapes_of<sheet::SheetPolyline>(items).size(), 4u);
  const auto leader = shapes_of<sheet::SheetLine>(items);
  const auto* first = shapes_of<sheet::SheetText>(items)[0];
  EXPECT_EQ(first->p.y, leader[0]->b.y - 1.75);
}

TEST(SheetAnnotations, CentreLinesMarksAndDatums) {
  Fixture f;
  // The spaces around the letter are trimmed. The datum without a text, n4, gets the letter A.
  Annotation datum2 = ann("n5", AnnotationKind::Datum, {"b0:e1"});
  datum2.text = " B ";
  // The last three fail on purpose: a centre line with one reference instead of two, a centre mark
  // on a straight edge and a datum without a view.
  const SheetLayout s = f.compose_with({ann("n1", AnnotationKind::Centerline, {"b0:e5", "b0:e1.start"}),
                                        ann("n2", AnnotationKind::CenterMark, {"c1"}),
                                        ann("n3", AnnotationKind::CenterMark, {"b0:e5"}),
                                        ann("n4", AnnotationKind::Datum, {"b0:e1"}), datum2,
                                        ann("n6", AnnotationKind::Centerline, {"b0:e5"}),
                                        ann("n7", AnnotationKind::CenterMark, {"b0:e1"}),
                                        ann("n8", AnnotationKind::Datum, {"b0:e1"}, std::nullopt)});
  const auto centre = shapes_of<sheet::SheetLine>(items_of_ann(s, "n1"));
  ASSERT_EQ(centre.size(), 1u);
  // From the circle's centre to a corner of the plate is 20 by 10, about 22.36; the line is drawn
  // 6 longer than that so that it passes its end points.
  EXPECT_NEAR(core::distance(centre[0]->a, centre[0]->b), std::hypot(20.0, 10.0) + 6, 1e-9);
  const auto small = shapes_of<sheet::SheetLine>(items_of_ann(s, "n2"));
  // The circle of radius 1 gets a line of 3, while radius 5 below gets 16 = 2 x (5 + 3). With the
  // same overhang the small one would be 8, so small circles follow a shorter rule.
  EXPECT_EQ(core::distance(small[0]->a, small[0]->b), 3);
  const auto large = shapes_of<sheet::SheetLine>(items_of_ann(s, "n3"));
  EXPECT_EQ(core::distance(large[0]->a, large[0]->b), 16);
  EXPECT_EQ(texts_of(items_of_ann(s, "n4")), std::vector<std::string>{"A"});
  EXPECT_EQ(texts_of(items_of_ann(s, "n5")), std::vector<std::string>{"B"});
  // Two datums on one edge: the second avoids the first.
  const auto box_of = [&](std::string_view id) { return shapes_of<sheet::SheetPolyline>(items_of_ann(s, id))[0]->pts; };
  const auto a = box_of("n4");
  const auto b = box_of("n5");
  // Points 0 and 2 are opposite corners of the frame, lower left and upper right, which is the
  // order in which the overlap test takes its box.
  EXPECT_FALSE(boxes_overlap({a[0].x, a[0].y, a[2].x, a[2].y}, {b[0].x, b[0].y, b[2].x, b[2].y}));
  EXPECT_LT(a[2].y, 150);  // below the bottom edge, outside the view
  EXPECT_EQ(s.warnings,
            (std::vector<std::string>{"annotation n6: centerlines need refs: [point or circle, point or circle]",
                                      "annotation n7: 'b0:e1' is not a circle in this view",
                                      "annotation n8: datum symbols need a view"}));
}

TEST(SheetAnnotations, FeatureControlFramesOnDimensionsAndEdges) {
  Fixture f;
  // Composition here draws the first sheet, so v2 and its dimension d2 on s2 take no part in it.
  f.doc.sheets = {Sheet{.id = "s1"}, Sheet{.id = "s2"}};
  View elsewhere = front_view("v2");
  elsewhere.sheet = "s2";
  f.doc.views.push_back(elsewhere);
  f.doc.dimensions = {{.id = "d1", .view = "v1", .kind = DimensionKind::Horizontal, .refs = {"b0:e1"}},
                      {.id = "d9", .view = "v1", .kind = DimensionKind::Horizontal, .refs = {"nothing"}},
                      {.id = "d2", .view = "v2", .kind = DimensionKind::Horizontal, .refs = {"b0:e1"}}};
  // The same frame content for each case, so only the attachment differs: a dimension that is
  // drawn, one that failed, one on another sheet, or an edge.
  const auto frame = [](std::string id, std::optional<std::string> dimension, std::vector<std::string> refs) {
    Annotation a = ann(std::move(id), AnnotationKind::FeatureControlFrame, std::move(refs));
    a.dimension = std::move(dimension);
    a.characteristic = GdtCharacteristic::Position;
    a.tolerance = 0.1;
    a.diameter = true;
    a.datums = {"A", "B(M)"};
    return a;
  };
  const SheetLayout s = f.compose_with({frame("n1", "d1", {}), frame("n2", "d9", {}), frame("n3", "d2", {}),
                                        frame("n4", std::nullopt, {"b0:e2"})});
  // A frame on a failed dimension is reported, but one whose dimension lies on another sheet is
  // not: n3 is left out without a warning.
  EXPECT_EQ(s.warnings, std::vector<std::string>{"annotation n2: dimension 'd9' is not drawn"});
  EXPECT_TRUE(items_of_ann(s, "n3").empty());  // its dimension lies on another sheet
  const auto under = items_of_ann(s, "n1");
  ASSERT_FALSE(under.empty());
  // Items of a frame that hangs on a dimension carry that dimension's id as well as the
  // annotation's.
  for (const auto* i : under) EXPECT_EQ(i->dim, "d1");
  EXPECT_NE(std::find(texts_of(under).begin(), texts_of(under).end(), "Ø0.1"), texts_of(under).end());
  // Hanging 1.5 mm below the dimension's label, centred on it.
  const auto label = shapes_of<sheet::SheetText>(items_of_dim(s, "d1"));
  const auto outline = shapes_of<sheet::SheetPolyline>(under)[0]->pts;
  // Point 2 is the upper right corner of the frame, so its y is the frame's top edge, measured
  // from the baseline of the label.
  EXPECT_NEAR(outline[2].y, label.front()->p.y - 1.5, 1e-9);
  // On an edge: a leader with an arrowhead at the attach point (0.75 of b0:e2).
  const auto fills = shapes_of<sheet::SheetFill>(items_of_ann(s, "n4"));
  bool arrow = false;
  // The edge b0:e2 runs from (140, 150) to (140, 170), and 0.75 of it is y = 165. The arrowhead's
  // tip is its first point; the loop looks through the fills of the whole frame, so it doesn't
  // depend on their order.
  for (const auto* fl : fills) arrow |= fl->pts[0] == Point2{140, 165};
  EXPECT_TRUE(arrow);
}

TEST(SheetAnnotations, SurfaceFinishOnTopAndSideEdges) {
  Fixture f;
  Annotation side = ann("n2", AnnotationKind::SurfaceFinish, {"b0:e2"});
  side.text = "Ra 1.6";
  side.process = SurfaceFinishProcess::Removal;
  const SheetLayout s = f.compose_with({ann("n1", AnnotationKind::SurfaceFinish, {"b0:e3"}), side});
  const auto top = shapes_of<sheet::SheetLine>(items_of_ann(s, "n1"));
  ASSERT_EQ(top.size(), 2u);  // the two legs, standing on the edge
  // The middle of the top edge: (20, 20) in the view, (120, 170) on the sheet. The symbol stands
  // right there, without a leader.
  EXPECT_EQ(top[0]->a, (Point2{120, 170}));
  const auto aside = items_of_ann(s, "n2");
  // On a vertical edge the symbol is set aside and joined by a leader from the edge's middle. The
  // indices rely on the drawing order, leader first and arrowhead second; std::get throws if the
  // shape is of another type.
  EXPECT_EQ(std::get<sheet::SheetLine>(aside[0]->shape).a, (Point2{140, 160}));  // the leader from the edge
  EXPECT_EQ(std::get<sheet::SheetFill>(aside[1]->shape).pts[0], (Point2{140, 160}));
  EXPECT_EQ(texts_of(aside), std::vector<std::string>{"Ra 1.6"});
}

TEST(SheetAnnotations, BomTablesNeedAnAssembly) {
  Fixture f;
  Annotation table = ann("n1", AnnotationKind::BomTable, {}, std::nullopt);
  SheetLayout s = f.compose_with({table});
  EXPECT_EQ(s.warnings, std::vector<std::string>{
                            "annotation n1: BOM tables need an assembly drawing (the source has no bill of materials)"});
  EXPECT_TRUE(items_of_ann(s, "n1").empty());

  // An engaged bill of materials, even an empty one, is what marks the source as an assembly; the
  // rows are added afterwards.
  f.context.bom = BillOfMaterials{};
  for (int i = 1; i <= 4; ++i) {
    f.context.bom->top.push_back({.number = std::to_string(i), .name = "Part", .quantity = 1});
  }
  // The same annotation is composed again, so the changed context alone turns the warning into a
  // table.
  s = f.compose_with({table});
  EXPECT_TRUE(s.warnings.empty());
  const auto outline = shapes_of<sheet::SheetPolyline>(items_of_ann(s, "n1"))[0]->pts;
  // The sheet is 420 wide with its inner frame 10 from the edge, hence 410. Four parts make the
  // table 30 high, from 50 to 80.
  EXPECT_EQ(outline[2], (Point2{410, 80}));  // right on the inner frame, standing on the title block
  EXPECT_EQ(outline[0].y, 50);
}

TEST(SheetAnnotations, BalloonsNumberedPlacedAndReported) {
  Fixture f;
  f.context.bom = BillOfMaterials{};
  // The item numbers are out of order on purpose, and each one belongs to a single component: s1
  // is 10, s2 is 2, s3 is 1.2 and s4 is 1.
  f.context.bom->top = {{.number = "10", .components = {"s1"}}, {.number = "2", .components = {"s2"}},
                        {.number = "1.2", .components = {"s3"}}, {.number = "1", .components = {"s4"}}};
  std::vector<Annotation> balloons;
  for (const char* ref : {"s1/b0:e2", "s2/b0:e2", "s3/b0:e2", "s4/b0:e2"}) {
    // The digit of the component becomes the annotation's digit, so n1 points at s1 and gets item
    // number 10.
    balloons.push_back(ann(std::string("n") + ref[1], AnnotationKind::Balloon, {ref}));
  }
  Annotation placed = ann("n9", AnnotationKind::Balloon, {"b0:e1"});
  placed.text = "7";
  // Relative to the view's origin at (100, 150), so the balloon ends up centred at (120, 120). Its
  // own text "7" makes a look-up of the item number unnecessary.
  placed.position = Point2{20, -30};
  balloons.push_back(placed);
  Annotation lost = placed;
  lost.id = "n8";
  // A view id that does not exist is reported in the same words as an absent view.
  lost.view = "gone";
  balloons.push_back(lost);
  // This edge has no component prefix, so no item number can be found for it and the text would
  // have to be given.
  Annotation part = ann("n7", AnnotationKind::Balloon, {"b0:e1"});
  balloons.push_back(part);
  const SheetLayout s = f.compose_with(balloons);
  // Warnings keep document order, n8 before n7, although the balloons themselves are placed by
  // item number.
  EXPECT_EQ(s.warnings,
            (std::vector<std::string>{"annotation n8: balloons need a view",
                                      "annotation n7: balloons on part drawings need 'text' (the item number)"}));
  // Placed in item-number order (1, 1.2, 2, 10), not in document order:
  // the same centres as placing them in that order by hand, among the same
  // obstacles (the view, the margins, the title block, the positioned balloon).
  const Point2 anchor{140, 160};
  std::vector<BalloonRequest> requests;
  // Item numbers compare as numbers, part by part; sorted as plain text, 10 would come before 2.
  // The radius depends on the text, so it's taken from the real number.
  for (const char* text : {"1", "1.2", "2", "10"}) requests.push_back({anchor, balloon_radius(text)});
  // The huge values make strips without an outer end: everything within 11 of a sheet edge is
  // closed, the inner frame at 10 plus 1. The title block reaches up to 52, and the last box is
  // the balloon at (120, 120) with radius 4.5 plus 0.5 on each side.
  const std::vector<SheetRect> obstacles{{100, 150, 140, 170},     {-100000, -100000, 11, 100000},
                                         {409, -100000, 100000, 100000}, {-100000, -100000, 100000, 11},
                                         {-100000, 286, 100000, 100000}, {228, 10, 410, 52},
                                         {115, 115, 125, 125}};
  const auto want = place_balloons(requests, {100, 150, 140, 170}, obstacles, {});
  // The annotation ids in the order of their item numbers 1, 1.2, 2 and 10, to line up with the
  // requests.
  const char* ids_in_order[] = {"n4", "n3", "n2", "n1"};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto items = items_of_ann(s, ids_in_order[i]);
    // All four share one anchor, so placing them in another order would hand the same spots to
    // different ids. Exact equality works because both sides come from the same calculation.
    EXPECT_EQ(shapes_of<sheet::SheetCircle>(items)[0]->c, want[i]) << ids_in_order[i];
  }
  const auto* seven = shapes_of<sheet::SheetCircle>(items_of_ann(s, "n9"))[0];
  EXPECT_EQ(seven->c, (Point2{120, 120}));
  EXPECT_EQ(seven->r, 4.5);
  for (const char* id : {"n1", "n2", "n3", "n4"}) {
    const auto* c = shapes_of<sheet::SheetCircle>(items_of_ann(s, id))[0];
    // Circles may touch but not overlap: the distance of the centres is at least the sum of the
    // radii.
    EXPECT_GE(core::distance(c->c, seven->c), c->r + seven->r);
  }
}

}  // namespace
}  // namespace lv::drawing::layout
