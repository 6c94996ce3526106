// The layout operations: view frames, clipping and placement, view sizes,
// anchors and leaders, hole callout placement, dimension labels, balloons,
// tables and the geometric tolerancing symbols.

#include <gtest/gtest.h>

#include <cmath>

#include "core/drawing/layout/anchors.hpp"
#include "core/drawing/layout/balloons.hpp"
#include "core/drawing/layout/dimension_labels.hpp"
#include "core/drawing/layout/hole_callout.hpp"
#include "core/drawing/layout/symbols.hpp"
#include "core/drawing/layout/title_cells.hpp"
#include "core/drawing/layout/view_size.hpp"
#include "core/drawing/layout/tests/support.hpp"
#include "core/drawing/sheet/text_metrics.hpp"

namespace lv::drawing::layout {
namespace {

using namespace testing_support;

// Compares within 1e-12 per component, because a direction holding 1 / sqrt(2) need not match bit
// for bit.
void expect_vec(core::Vector3 got, core::Vector3 want) {
  EXPECT_NEAR(got.x, want.x, 1e-12);
  EXPECT_NEAR(got.y, want.y, 1e-12);
  EXPECT_NEAR(got.z, want.z, 1e-12);
}

// Checks how a view gets its directions: from its orientation, from the parent of a detail, or
// from the cutting plane of a section. The assertions address the views by their position in the
// list, so a view inserted in the middle shifts the meaning of every index after it.
TEST(ViewFrames, StandardDetailAndSectionViews) {
  std::vector<View> views{
      front_view("f"),
      View{.id = "t", .orientation = ViewOrientation::Top},
      View{.id = "d1", .type = ViewKind::Detail, .parent = "f"},
      View{.id = "d2", .type = ViewKind::Detail, .parent = "d1"},
      View{.id = "lost", .type = ViewKind::Detail, .parent = "gone"},
      View{.id = "c1", .type = ViewKind::Detail, .parent = "c2"},
      View{.id = "c2", .type = ViewKind::Detail, .parent = "c1"},
      View{.id = "s", .type = ViewKind::Section, .parent = "t",
           .plane = SectionPlane{{3, 4}, SectionDirection::Horizontal, false}},
      View{.id = "sf", .type = ViewKind::Section, .parent = "t",
           .plane = SectionPlane{{3, 4}, SectionDirection::Horizontal, true}},
      View{.id = "i", .orientation = ViewOrientation::Iso},
  };
  // The whole list goes in beside the view, since details and sections name their parent by id and
  // the parent has to be found there. The result may be empty, which is what the lost and the
  // circular parents below rely on.
  const auto frame = [&](std::size_t i) { return view_frame(views, views[i]); };
  expect_vec(frame(0)->right, {1, 0, 0});
  expect_vec(frame(0)->up, {0, 0, 1});
  expect_vec(frame(1)->up, {0, 1, 0});
  expect_vec(frame(3)->dir, {0, 1, 0});  // detail of a detail of the front view
  EXPECT_FALSE(frame(4));                // parent deleted
  EXPECT_FALSE(frame(5));                // details naming each other
  // The two sections differ in the last value of their plane alone, and that value turns the
  // viewing direction round: -y without it, +y with it.
  expect_vec(frame(7)->dir, {0, -1, 0});
  expect_vec(frame(8)->dir, {0, 1, 0});
  const double h = 1.0 / std::sqrt(2.0);
  expect_vec(frame(9)->right, {h, h, 0});
  EXPECT_GT(frame(9)->up.z, 0.0);
  // The plane's position (3, 4) is given in the parent's coordinates. The parent is a top view,
  // with right along x and up along y, so the model point has x = 3 and y = 4. Its z is left
  // unchecked.
  const auto cut = section_plane_point(views, views[7]);
  ASSERT_TRUE(cut);
  EXPECT_NEAR(cut->x, 3, 1e-12);
  EXPECT_NEAR(cut->y, 4, 1e-12);
  EXPECT_FALSE(section_plane_point(views, views[0]));
}

TEST(ViewCurves, ClippedToTheDetailCircle) {
  const ClipCircle circle{{0, 0}, 10};
  // The line runs along the x axis through the circle's centre, so both ends are trimmed from 20
  // to the radius, 10.
  auto shapes = clip_curve_to_circle(project::LineCurve{-20, 0, 20, 0}, circle);
  ASSERT_EQ(shapes.size(), 1u);
  EXPECT_EQ(std::get<sheet::SheetLine>(shapes[0]), (sheet::SheetLine{{-10, 0}, {10, 0}}));

  shapes = clip_curve_to_circle(project::PolylineCurve{{{-5, 0}, {0, 20}, {5, 0}}}, circle);
  EXPECT_EQ(shapes.size(), 2u);  // leaves and re-enters
  // A tangent: the line through (-10, 5) and (10, 20) is exactly 10 from the centre and touches
  // the circle at (-6, 8). Both ends are outside, and the single touching point must not produce a
  // shape.
  shapes = clip_curve_to_circle(project::PolylineCurve{{{-10, 5}, {10, 20}}}, circle);
  EXPECT_TRUE(shapes.empty());

  // The radius comes first here: radius 3 about (1, 1). Its farthest point is about 1.41 + 3 =
  // 4.41 from the clip centre, well inside 10, so it stays a true circle.
  shapes = clip_curve_to_circle(project::CircleCurve{3, 1, 1}, circle);
  ASSERT_EQ(shapes.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<sheet::SheetCircle>(shapes[0]));
  // Samples inside, whole circle not: a polyline, not an arc.
  shapes = clip_curve_to_circle(project::ArcCurve{12, 170, 20, 10, 0}, circle);
  ASSERT_EQ(shapes.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<sheet::SheetPolyline>(shapes[0]));
  // Radius 10 about (10, 0) meets the clip circle at x = 5, so part of it must go. The number of
  // pieces is left open; what matters is that no whole circle comes back.
  shapes = clip_curve_to_circle(project::CircleCurve{10, 10, 0}, circle);
  ASSERT_FALSE(shapes.empty());
  for (const auto& s : shapes) EXPECT_FALSE(std::holds_alternative<sheet::SheetCircle>(s));

  ViewPlacement half{.placement = {100, 100}, .origin = {10, 10}, .scale = 0.5};
  // Subtract the origin, scale, then add the placement: (30, 10) becomes (20, 0), then (10, 0),
  // then (110, 100). The radius is halved to 10, while the two angles pass through unchanged.
  const auto arc = std::get<sheet::SheetArc>(view_to_sheet(sheet::SheetArc{{30, 10}, 20, 45, 90}, half));
  EXPECT_EQ(arc, (sheet::SheetArc{{110, 100}, 10, 45, 90}));
}

TEST(ViewSize, FromTheSceneBoxOrTheDetailCircle) {
  DrawingDocument doc;
  doc.views = {front_view("f"), View{.id = "d", .type = ViewKind::Detail, .parent = "f", .radius = 15.0},
               View{.id = "d0", .type = ViewKind::Detail, .parent = "f"},
               View{.id = "s", .type = ViewKind::Section, .parent = "gone",
                    .plane = SectionPlane{{0, 0}, SectionDirection::Vertical, false}}};
  project::ProjectionScene block;
  block.min = {0, 0, 0};
  block.max = {100, 50, 20};
  project::ProjectionScene empty;
  // Minimum above maximum marks a box that nothing has been added to. Subtracting them would give
  // a size of minus infinity, so the sizing has to catch this state before it computes a width.
  empty.min = {INFINITY, INFINITY, INFINITY};
  empty.max = {-INFINITY, -INFINITY, -INFINITY};
  const SceneLookup of_block = [&](const View&) { return &block; };
  const SceneLookup of_empty = [&](const View&) { return &empty; };
  // The view is a position in the document's list. The scene is held by pointer, so the lookups
  // above must outlive the table.
  struct Case {
    std::size_t view;
    const SceneLookup* scene;
    ViewSize want;
  };
  // In order: the front view sees the block's x and z extents, 100 by 20, and not its depth of 50;
  // a detail of radius 15 is 30 by 30 whatever the scene holds; a detail without a radius comes
  // out at 20 by 20. An empty scene gives 10 by 10, and so does a section whose parent is gone,
  // even though its lookup returns the block.
  const Case cases[] = {{0, &of_block, {100, 20}}, {1, &of_block, {30, 30}}, {2, &of_empty, {20, 20}},
                        {0, &of_empty, {10, 10}},  {3, &of_block, {10, 10}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.view);
    const ViewSize got = view_size_on_sheet(doc, doc.views[c.view], *c.scene);
    EXPECT_DOUBLE_EQ(got.width, c.want.width);
    EXPECT_DOUBLE_EQ(got.height, c.want.height);
  }
  EXPECT_DOUBLE_EQ(view_size_fn(doc, of_block)(doc.views[0]).width, 100.0);
}

TEST(Anchors, ReferencesResolveToPointsLinesAndCircles) {
  // One edge of each kind: a line, a quarter arc about the origin from (5, 0) to (0, 5), and an
  // edge shrunk to a point, whose plain reference must resolve to that point and not to a segment
  // of no length.
  const std::vector<ProjectedEdge> edges{
      line_edge("b0:e7", {0, 0}, {10, 0}),
      {.center = Point2{0, 0}, .radius = 5.0, .id = "b0:e8", .start = {5, 0}, .end = {0, 5}, .shape = project::kEntryArc},
      {.id = "b0:e9", .start = {3, 3}, .end = {3, 3}, .shape = project::kEntryDegenerate}};
  EXPECT_EQ(std::get<AnchorSegment>(*resolve_edge_anchor(edges, "b0:e7")), (AnchorSegment{{0, 0}, {10, 0}}));
  // Blanks around a reference are ignored, and the suffix picks a point where the bare id gives
  // the whole segment.
  EXPECT_EQ(std::get<AnchorPoint>(*resolve_edge_anchor(edges, "  b0:e7.start ")).p, (Point2{0, 0}));
  EXPECT_EQ(std::get<AnchorPoint>(*resolve_edge_anchor(edges, "b0:e7.mid")).p, (Point2{5, 0}));
  EXPECT_EQ(std::get<AnchorCircle>(*resolve_edge_anchor(edges, "b0:e8")), (AnchorCircle{{0, 0}, 5, false}));
  // The middle is taken along the arc, at 45 degrees and 5 from the centre, about (3.54, 3.54).
  // The middle of the chord would be (2.5, 2.5).
  const Point2 mid = std::get<AnchorPoint>(*resolve_edge_anchor(edges, "b0:e8.mid")).p;
  EXPECT_NEAR(mid.x, 5 * std::sqrt(0.5), 1e-12);
  EXPECT_NEAR(mid.y, 5 * std::sqrt(0.5), 1e-12);
  EXPECT_EQ(std::get<AnchorPoint>(*resolve_edge_anchor(edges, "b0:e9")).p, (Point2{3, 3}));
  // An unknown suffix is not split off, so the message quotes the full reference. In the next case
  // the suffix is understood but does not suit a line, and the message names the edge without it.
  EXPECT_EQ(resolve_edge_anchor(edges, "b0:e7.foo").error(), "no projected edge 'b0:e7.foo' in this view");
  EXPECT_EQ(resolve_edge_anchor(edges, "b0:e7.centre").error(),
            "'b0:e7' is not a circle or arc in this view, so it has no centre");

  const LaidOutView view{edges, {100, 100}, {0, 0}, 2.0};
  // The fraction runs from the edge's start: a quarter of 10 is 2.5, doubled by the view's scale
  // and added to the placement, which gives 105. The direction stays a unit vector and is not
  // scaled.
  const auto on_line = anchor_on_sheet(view, "b0:e7", 0.25);
  EXPECT_EQ(on_line->point, (Point2{105, 100}));
  EXPECT_EQ(on_line->direction, (Vector2{1, 0}));
  const auto on_circle = anchor_on_sheet(view, "b0:e8", 0.5);
  EXPECT_NEAR(on_circle->point.x, 100 + 10 * 0.7071067811865476, 1e-12);
  EXPECT_EQ(anchor_on_sheet(view, "b0:e1", 0.5).error(), "no projected edge 'b0:e1' in this view");
  EXPECT_EQ(farther_point({0, 0}, {2, 0}, {1, 0}), (Point2{2, 0}));
}

TEST(Anchors, LeaderLabelsLeaveTheViewAndAvoidEachOther) {
  const SheetRect box{0, 0, 100, 50};
  std::vector<SheetRect> occupied;
  // Anchor on the top edge: the normal points up, out of the box grown by 2.
  const Point2 first = place_leader_label(box, occupied, {50, 50}, {1, 0}, 1, 4, 4);
  EXPECT_EQ(first, (Point2{50, 53}));
  const Point2 second = place_leader_label(box, occupied, {50, 50}, {1, 0}, 1, 4, 4);
  // The labels reach 4 to each side of their centres, so they are clear when the centres are at
  // least 8 apart along one axis. With the first at (50, 53), a second at (50, 61) gives 0 and
  // passes, while (54, 57) gives -4 and fails.
  EXPECT_GE(std::max(std::fabs(second.x - first.x) - 8, std::fabs(second.y - first.y) - 8), 0.0);
  // Each call adds its own label to the list, which is how the second one knew where the first
  // stood. Callers must pass the same list for all the labels that have to avoid each other.
  EXPECT_EQ(occupied.size(), 2u);

  std::vector<sheet::LayoutItem> items;
  draw_box_leader(items, {0, 5}, {0, 0, 10, 10});
  EXPECT_EQ(items.size(), 1u);  // the anchor is the attachment point: no arrowhead
  items.clear();
  draw_box_leader(items, {-10, 5}, {0, 0, 10, 10});
  ASSERT_EQ(items.size(), 2u);
  // The line is drawn from the box towards the anchor, so its first point is the attachment in the
  // middle of the left side.
  EXPECT_EQ(std::get<sheet::SheetLine>(items[0].shape).a, (Point2{0, 5}));
}

TEST(HoleCallouts, HoleRecordsAndPlacement) {
  const project::ViewFrame top{{0, 0, -1}, {1, 0, 0}, {0, 1, 0}};
  // The first two holes share a centre and an axis, so the radius and the wizard flag have to tell
  // them apart.
  std::vector<part::CachedHole> holes(4);
  holes[0] = {.origin = {5, 5, 0}, .axis = {0, 0, 1}, .diameter = 6.6, .wizard = false};
  holes[1] = {.feature = "h1", .origin = {5, 5, 0}, .axis = {0, 0, 1}, .diameter = 0.4, .wizard = true};
  holes[2] = {.feature = "h2", .origin = {20, 5, 0}, .axis = {0, 0, 1}, .diameter = 6.6,
              .counterbore = std::array{11.0, 6.8}, .wizard = true};
  // A tilt of 0.1 degrees is a sine of about 0.0017 but a cosine just 1.5e-6 short of 1. An axis
  // check on the cosine has to be tighter than that to refuse this hole.
  holes[3] = {.feature = "h3", .origin = {40, 5, 0}, .axis = {0, std::sin(0.1 * M_PI / 180), std::cos(0.1 * M_PI / 180)},
              .diameter = 6.6, .wizard = true};
  // The circle's radius is matched against half the hole's diameter, 0.4 / 2. A centre 0.0005 off
  // is still accepted, one 0.002 off is not. The result points into the list of holes, so it is
  // valid only as long as the list is not changed.
  EXPECT_EQ(find_hole_for_circle(holes, top, {5.0005, 5}, 0.2), &holes[1]);
  EXPECT_EQ(find_hole_for_circle(holes, top, {5.002, 5}, 0.2), nullptr);
  EXPECT_EQ(find_hole_for_circle(holes, top, {5, 5}, 3.3), nullptr);  // made without a hole feature
  // Either circle of a counterbored hole finds it: 11 / 2 = 5.5 for the counterbore, and 6.6 / 2 =
  // 3.3 for the bore on the next line.
  EXPECT_EQ(find_hole_for_circle(holes, top, {20, 5}, 5.5), &holes[2]);
  EXPECT_EQ(find_hole_for_circle(holes, top, {20, 5}, 3.3), &holes[2]);
  EXPECT_EQ(find_hole_for_circle(holes, top, {40, 5}, 3.3), nullptr);  // tilted 0.1 degrees

  // A view box over everything leaves no free spot: each callout falls back
  // along the first diagonal, 6 mm further per point placed before it.
  const SheetRect everywhere{-1000, -1000, 1000, 1000};
  std::vector<Point2> placed;
  const std::vector<std::string> lines{"Ø6.6"};
  for (int call = 0; call < 3; ++call) {
    const Point2 e = place_callout_label(everywhere, lines, placed, {10, 10}, 2);
    // Start from the circle's radius 2 plus 8, then 6 mm for each point already recorded. Since
    // one call records 21 points for this label, the three distances are 10, 136 and 262.
    const double want = 2 + 8 + 6 * 21 * call;
    EXPECT_NEAR(core::distance(e, {10, 10}), want, 1e-9) << call;
  }
  EXPECT_EQ(placed.size(), 63u);
  // Emptied so that the 63 points recorded above cannot influence which diagonal is chosen next.
  placed.clear();
  // Lower left of the view centre: tried down-left first.
  const Point2 e = place_callout_label({0, 0, 100, 100}, lines, placed, {5, 5}, 2);
  EXPECT_LT(e.x, 5);
  EXPECT_LT(e.y, 5);
}

TEST(DimensionLabels, StacksFramesAndLeaders) {
  const double w25 = sheet::text_width("25", 3.5);
  sheet::LayoutBuilder b;
  // The frame is pushed before its text. It starts at the label's origin and the text moves in by
  // 0.8, so a framed label is 1.6 wider than its text. Vertically it leaves 1 mm below the
  // baseline and 1 mm above the cap height: -1 to 4.5 for a height of 3.5.
  push_dimension_label(b, {0, 0}, 0, sheet::TextAnchor::Start, {.value = "25", .basic = true});
  ASSERT_EQ(b.items.size(), 2u);
  const auto& frame = std::get<sheet::SheetPolyline>(b.items[0].shape);
  EXPECT_TRUE(frame.closed);
  EXPECT_EQ(frame.pts[0], (Point2{0, -1}));
  EXPECT_NEAR(frame.pts[2].x, w25 + 1.6, 1e-12);
  EXPECT_EQ(frame.pts[2].y, 4.5);
  EXPECT_EQ(std::get<sheet::SheetText>(b.items[1].shape).p, (Point2{0.8, 0}));

  b.items.clear();
  // The first of the pair is the upper deviation. Both are set at 2.5 instead of 3.5 and start 0.8
  // after the value. The lower one spans -0.7 to 1.8 and the upper one starts at 1.9, so they do
  // not touch.
  const sheet::DimensionLabel tol{.value = "10", .stacked = std::pair<std::string, std::string>{"+0.1", "-0.05"}};
  push_dimension_label(b, {0, 0}, 0, sheet::TextAnchor::Start, tol);
  ASSERT_EQ(b.items.size(), 3u);
  const double w10 = sheet::text_width("10", 3.5);
  const auto& upper = std::get<sheet::SheetText>(b.items[1].shape);
  const auto& lower = std::get<sheet::SheetText>(b.items[2].shape);
  EXPECT_NEAR(upper.p.x, w10 + 0.8, 1e-12);
  EXPECT_EQ(upper.p.y, 1.9);
  EXPECT_EQ(lower.p.y, -0.7);
  EXPECT_EQ(upper.h, 2.5);
  // The wider of the two deviations counts, here the lower one. Placement depends on this width
  // agreeing with what is drawn.
  EXPECT_NEAR(dimension_label_width(tol), w10 + 0.8 + sheet::text_width("-0.05", 2.5), 1e-12);

  // Centred at rotation 90: the text starts half its width below the origin.
  b.items.clear();
  push_dimension_label(b, {50, 50}, 90, sheet::TextAnchor::Middle, {.value = "25"});
  const auto& rotated = std::get<sheet::SheetText>(b.items[0].shape);
  EXPECT_NEAR(rotated.p.x, 50, 1e-12);
  EXPECT_NEAR(rotated.p.y, 50 - w25 / 2, 1e-12);
  EXPECT_EQ(rotated.rot, 90);

  // A knee left of the circle: landing and label on the left, end-aligned.
  b.items.clear();
  // The landing runs 2 mm outward from the knee at -20, and the label ends 0.8 beyond it, at
  // -22.8. Text is stored by its start, so the full width comes off that. The baseline is half the
  // text height below the knee, 10 - 1.75 = 8.25. What is returned is the label's centre, not its
  // start.
  const Point2 centre = push_leader_label(b, {-20, 10}, {0, 0}, 5, {.value = "R5"});
  const auto& landing = std::get<sheet::SheetLine>(b.items[2].shape);
  EXPECT_EQ(landing.b, (Point2{-22, 10}));
  const auto& text = std::get<sheet::SheetText>(b.items[3].shape);
  EXPECT_NEAR(text.p.x, -22.8 - sheet::text_width("R5", 3.5), 1e-12);
  EXPECT_EQ(text.p.y, 8.25);
  EXPECT_NEAR(centre.x, -22.8 - sheet::text_width("R5", 3.5) / 2, 1e-12);

  // No free diagonal: 6 mm further out per placed point.
  std::vector<Point2> placed;
  const SheetRect huge{-1000, -1000, 1000, 1000};
  const Point2 k1 = place_leader_knee({0, 0}, 2, huge, placed);
  const Point2 k2 = place_leader_knee({0, 0}, 2, huge, placed);
  EXPECT_NEAR(core::distance(k1, {0, 0}), 10, 1e-9);
  EXPECT_NEAR(core::distance(k2, {0, 0}), 10, 1e-9);  // another diagonal's start point is free
  EXPECT_NE(k1, k2);
  // Called for their effect on the list alone: with these two, four knees are recorded before the
  // fifth is asked for, hence the 6 * 4 in its distance. Unlike a hole callout, a knee adds a
  // single point per call.
  place_leader_knee({0, 0}, 2, huge, placed);
  place_leader_knee({0, 0}, 2, huge, placed);
  const Point2 k5 = place_leader_knee({0, 0}, 2, huge, placed);
  EXPECT_NEAR(core::distance(k5, {0, 0}), 2 + 8 + 6 * 4, 1e-9);
}

TEST(Balloons, ItemNumbersFromTheBillOfMaterials) {
  BillOfMaterials bom;
  bom.top = {{.number = "1", .components = {"s1"}}, {.number = "2", .components = {"x/y"}}};
  // Three rows hold the same component, so the lookup has to choose: level 1 beats the level 0 of
  // row 3, and of the two rows at level 1 the later wins.
  bom.indented = {{.number = "1", .components = {"s1"}},
                  {.number = "1.1", .level = 1, .components = {"s1/pin1"}},
                  {.number = "1.2", .level = 1, .components = {"s1/pin1"}},
                  {.number = "3", .components = {"s1/pin1"}}};
  const auto text = [&](std::optional<std::string> own, std::string ref, BomStructure s, const BillOfMaterials* b) {
    return balloon_text(b, s, Annotation{.type = AnnotationKind::Balloon, .refs = {std::move(ref)}, .text = own});
  };
  // A text of blanks counts as none, so the number comes from the table. A text with content is
  // used exactly as written, trailing blank included.
  EXPECT_EQ(*text("  ", "s1/b0:e4", BomStructure::Top, &bom), "1");
  EXPECT_EQ(*text("7 ", "s1/b0:e4", BomStructure::Top, &bom), "7 ");
  EXPECT_EQ(*text(std::nullopt, "x/y/z.b0:e1", BomStructure::Top, &bom), "2");  // falls back to x/y
  EXPECT_EQ(*text(std::nullopt, "s1/pin1.b0:e1", BomStructure::Indented, &bom), "1.2");  // deepest, then last
  EXPECT_EQ(text(std::nullopt, "b0:e4", BomStructure::Top, &bom).error(),
            "balloons on part drawings need 'text' (the item number)");
  EXPECT_EQ(text(std::nullopt, "s1/b0:e4", BomStructure::Top, nullptr).error(),
            "the drawing's source has no bill of materials");
  EXPECT_EQ(text(std::nullopt, "q/b0:e4", BomStructure::Top, &bom).error(), "component 'q' is not in the BOM");
  EXPECT_EQ(balloon_text(&bom, BomStructure::Top, Annotation{.type = AnnotationKind::Balloon}).error(),
            "balloons need refs: [an edge]");
  // The last part, the edge, is dropped, and the dots between components are turned into slashes
  // to match the paths in the bill of materials.
  EXPECT_EQ(component_path_of_ref("a/b.c.b0:e1"), "a/b/c");

  EXPECT_EQ(balloon_radius("1"), 4.5);
  std::vector<sheet::LayoutItem> items;
  draw_balloon(items, {0, 0}, "1", {4.9, 0});
  EXPECT_EQ(items.size(), 2u);  // anchor within r + 0.5: no leader, no dot
  items.clear();
  draw_balloon(items, {0, 0}, "1", {20, 0});
  ASSERT_EQ(items.size(), 5u);
  // The leader starts on the balloon's circle, 4.5 from its centre, so it does not run through the
  // number. The dot at the anchor is a filled polygon of eight points.
  EXPECT_EQ(std::get<sheet::SheetLine>(items[2].shape).a, (Point2{4.5, 0}));
  EXPECT_EQ(std::get<sheet::SheetFill>(items[4].shape).pts.size(), 8u);
}

TEST(Balloons, PlacedOnTheRingAroundTheView) {
  const SheetRect box{0, 0, 100, 60};
  const BalloonOptions around{.spacing = 2, .margin = 12};
  // One balloon: where the ray from the centre through the anchor meets the
  // ring (grown by 12 + 4.5); an anchor at the centre: middle of the right side.
  auto one = place_balloons(std::vector<BalloonRequest>{{{100, 30}, 4.5}}, box, {}, around);
  EXPECT_EQ(one[0], (Point2{116.5, 30}));
  one = place_balloons(std::vector<BalloonRequest>{{{50, 30}, 4.5}}, box, {}, around);
  EXPECT_EQ(one[0], (Point2{116.5, 30}));
  // The view is 60 high, and the ring lies 12 + 4.5 = 16.5 outside it, so its top side is at 76.5.
  // The ray goes straight up from the centre (50, 30) and keeps x at 50.
  one = place_balloons(std::vector<BalloonRequest>{{{50, 60}, 4.5}}, box, {}, around);
  EXPECT_EQ(one[0], (Point2{50, 76.5}));

  // Same anchor twice: pushed apart along the ring to the clear distance.
  const std::vector<BalloonRequest> twins{{{100, 30}, 4.5}, {{100, 30}, 4.5}};
  const auto apart = place_balloons(twins, box, {}, around);
  // Clear distance is both radii plus the spacing, 11 mm between centres. The small allowance
  // covers rounding in the pushing.
  EXPECT_GE(core::distance(apart[0], apart[1]), 4.5 + 4.5 + 2 - 1e-6);
  EXPECT_LT(apart[0].y, apart[1].y);  // the first backward, the second forward

  // Top side only: clamped at the corner even when crowded.
  std::vector<BalloonRequest> crowd;
  // More than the side can hold: 30 balloons at 11 mm need 319 mm between the first and the last,
  // while the ring's top side is 133 mm long.
  for (int i = 0; i < 30; ++i) crowd.push_back({{100, 60}, 4.5});
  // None goes round a corner down a side (a spot moved outward keeps the
  // ring position; at the left corner itself outward is to the left).
  for (const Point2 p : place_balloons(crowd, box, {}, {.spacing = 2, .margin = 12, .side = BalloonSide::Top})) {
    EXPECT_GE(p.y, 76.5);
    EXPECT_LE(p.x, 116.5);
  }

  // Two balloons on the right side, pushed by an obstacle so that their
  // leaders would cross: equal balloons exchange places, unequal ones keep them.
  const auto crossing = [](Point2 a, Point2 b, Point2 c, Point2 d) {
    const auto side = [](Point2 p, Point2 q, Point2 r) { return core::cross(q - p, r - p); };
    return side(a, b, c) * side(a, b, d) < 0 && side(c, d, a) * side(c, d, b) < 0;
  };
  // The ring's right side is at x = 116.5, so a balloon of radius 4.5 centred there reaches 121
  // and runs into this block, although the centre itself lies left of it.
  const std::vector<SheetRect> block{{119.452, 42.458, 149.118, 73.863}};
  const BalloonOptions right{.spacing = 2, .margin = 12, .side = BalloonSide::Right};
  const Point2 a1{53.416, 34.242};
  const Point2 a2{3.337, 46.540};
  const auto equal = place_balloons(std::vector<BalloonRequest>{{a1, 4.5}, {a2, 4.5}}, box, block, right);
  EXPECT_FALSE(crossing(a1, equal[0], a2, equal[1]));
  // Exchanging these would put a balloon of radius 7.5 on a spot found for 4.5, where it need not
  // fit. The crossing is therefore expected to remain.
  const auto unequal = place_balloons(std::vector<BalloonRequest>{{a1, 4.5}, {a2, 7.5}}, box, block, right);
  EXPECT_TRUE(crossing(a1, unequal[0], a2, unequal[1]));

  // A spot in an obstacle: first 3 mm outward.
  const std::vector<SheetRect> wall{{114, 28, 125, 32}};
  one = place_balloons(std::vector<BalloonRequest>{{{100, 30}, 4.5}}, box, wall, around);
  // The tested box is 0.5 larger than the balloon on each side. Moving straight outward, the
  // centre has to go from 116.5 to at least 130 to clear the wall's far side at 125.
  EXPECT_FALSE(boxes_overlap({one[0].x - 5, one[0].y - 5, one[0].x + 5, one[0].y + 5}, wall[0]));
}

TEST(Tables, ScaleTextsBomCellsWidthsAndRules) {
  // Scales below 1 are written as 1 to the inverse, the others as the factor to 1, with at most
  // three decimals and no trailing zeros: 1 / 0.3 becomes 3.333.
  EXPECT_EQ(scale_label(0.5), "1:2");
  EXPECT_EQ(scale_label(0.25), "1:4");
  EXPECT_EQ(scale_label(1.5), "1.5:1");
  EXPECT_EQ(scale_label(0.3), "1:3.333");
  EXPECT_EQ(trimmed_number_text(0.125), "0.125");
  EXPECT_EQ(trimmed_number_text(-0.0001), "-0");

  BillOfMaterials bom;
  bom.indented = {{.number = "1", .name = "Frame", .quantity = 1, .volume = 2000.0},
                  {.number = "1.1", .level = 2, .name = "Pin with a long name", .quantity = 12},
                  {.number = "2", .name = "Cover", .quantity = 2, .mass = 3.25}};
  const SheetTable plain = build_bom_table(bom, BomStructure::Indented, Annotation{.type = AnnotationKind::BomTable});
  EXPECT_EQ(plain.headers, (std::vector<std::string>{"ITEM", "NAME", "QTY"}));
  EXPECT_EQ(plain.rows[1].cells, (std::vector<std::string>{"1.1", "Pin with a long name", "12"}));
  const SheetTable dense = build_bom_table(
      bom, BomStructure::Indented,
      Annotation{.type = AnnotationKind::BomTable, .columns = {BomColumn::Volume, BomColumn::Mass}, .density = 7.85});
  EXPECT_EQ(dense.headers, (std::vector<std::string>{"VOLUME mm³", "MASS g"}));
  // The volume is in cubic millimetres and the density in grams per cubic centimetre: 2000 / 1000
  // x 7.85 = 15.7 g.
  EXPECT_EQ(dense.rows[0].cells, (std::vector<std::string>{"2000", "15.7"}));
  // Once a density is given, the mass is worked out from the volume alone. This row has a mass of
  // 3.25 of its own, but it is not used and the cell stays empty.
  EXPECT_EQ(dense.rows[2].cells, (std::vector<std::string>{"", ""}));  // density without a volume
  const SheetTable own = build_bom_table(bom, BomStructure::Indented,
                                         Annotation{.type = AnnotationKind::BomTable, .columns = {BomColumn::Mass}});
  EXPECT_EQ(own.rows[2].cells[0], "3.2");  // the row's own mass: 3.25 at one decimal, ties to even

  const auto widths = table_column_widths(plain.headers, plain.rows);
  // Names are indented by level, 6 mm for level 2, and 2 mm is kept free on either side of the
  // text. A width that left out the indentation would let nested names run into the next column.
  EXPECT_NEAR(widths[1], 6 + sheet::text_width("Pin with a long name", 3) + 4, 1e-12);
  EXPECT_EQ(table_column_widths(std::vector<std::string>{"I"}, {}), std::vector<double>{10});  // at least 10 mm

  std::vector<sheet::LayoutItem> items;
  const std::vector<TableRow> rows{{{"12", "1,234.5", "-5"}, 0, false}, {{"", "x", ""}, 2, false}};
  const std::vector<double> w{20, 20, 20};
  const SheetRect r = draw_sheet_table(items, std::vector<std::string>{"A", "B", "C"}, rows, w, 100, 50);
  // The point given is the table's upper right corner, and the table grows left and down from it:
  // three columns of 20 reach back to x = 40, and a header and two rows of 6 mm reach down to 32.
  EXPECT_EQ(r, (SheetRect{40, 32, 100, 50}));
  std::vector<const sheet::SheetText*> texts;
  for (const auto& i : items) {
    if (const auto* t = std::get_if<sheet::SheetText>(&i.shape)) texts.push_back(t);
  }
  // Three headers, three cells of the first row and one of the second: empty cells add no text,
  // which the indexes below depend on.
  ASSERT_EQ(texts.size(), 7u);
  EXPECT_EQ(texts[0]->p, (Point2{42, 45.8}));
  EXPECT_TRUE(texts[0]->bold);
  EXPECT_EQ(texts[3]->anchor, sheet::TextAnchor::End);  // "12"
  EXPECT_EQ(texts[3]->p, (Point2{58, 39.8}));
  EXPECT_EQ(texts[4]->anchor, sheet::TextAnchor::End);  // "1,234.5"
  // Digits with a thousands comma and a decimal point are set to the right like a number, but a
  // leading minus makes the cell ordinary text.
  EXPECT_EQ(texts[5]->anchor, sheet::TextAnchor::Start);  // "-5"
  // The second column starts at 60; 2 mm of margin and 6 mm of indentation give 68. The
  // indentation applies to this column even though the first cell is empty.
  EXPECT_EQ(texts[6]->p, (Point2{68, 33.8}));  // level 2 in the second column: 6 mm in

  std::vector<sheet::LayoutItem> empty;
  EXPECT_EQ(draw_sheet_table(empty, std::vector<std::string>{"ITEM"}, {}, std::vector<double>{10}, 10, 6),
            (SheetRect{0, 0, 10, 6}));

  std::vector<std::string> numbers{"10", "2", "1.2", "1", "A", "1.10"};
  std::stable_sort(numbers.begin(), numbers.end(),
                   [](const std::string& a, const std::string& b) { return compare_item_numbers(a, b) < 0; });
  // Parts between dots compare as numbers, so 1.2 comes before 1.10 and 2 before 10. An item
  // precedes its own sub-items, and letters follow the numbers.
  EXPECT_EQ(numbers, (std::vector<std::string>{"1", "1.2", "1.10", "2", "10", "A"}));
}

TEST(Symbols, FeatureControlFramesAndDatumReferences) {
  struct Case {
    const char* text;
    std::optional<DatumRef> want;
    const char* error;
  };
  const Case cases[] = {
      {"A", DatumRef{"A", std::nullopt}, ""},
      {" A-B ", DatumRef{"A-B", std::nullopt}, ""},
      {"A(M)", DatumRef{"A", MaterialModifier::M}, ""},
      {"B(L))", DatumRef{"B", MaterialModifier::L}, ""},
      {"(A)", std::nullopt, "unknown datum modifier 'A' (M or L)"},
      {"ABCD", std::nullopt, "datum reference 'ABCD' must be letters like \"A\" or \"A-B\""},
      {"a", std::nullopt, "datum reference 'a' must be letters like \"A\" or \"A-B\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = parse_datum_ref(c.text);
    // A case either expects a value or an error text; the error is left empty where a value is
    // expected and is not looked at.
    if (c.want) {
      EXPECT_EQ(*got, *c.want);
    } else {
      EXPECT_EQ(got.error(), c.error);
    }
  }
  // Without a tolerance the cell keeps a width of 10, so an unfinished annotation can still be
  // measured.
  EXPECT_EQ(tolerance_cell_width(Annotation{.type = AnnotationKind::FeatureControlFrame}), 10);
  const Annotation tight{.type = AnnotationKind::FeatureControlFrame, .tolerance = 0.05, .diameter = true,
                         .modifier = MaterialModifier::M, .datums = {"(A)"}};
  EXPECT_NEAR(tolerance_cell_width(tight), sheet::text_width("Ø0.05", 3.5) + 8.34, 1e-12);
  std::vector<sheet::LayoutItem> items;
  draw_feature_control_frame(items, tight, {0, 0});
  bool literal = false;
  for (const auto& i : items) {
    if (const auto* t = std::get_if<sheet::SheetText>(&i.shape)) literal |= t->text == "(A)";
  }
  EXPECT_TRUE(literal);  // an unparsable datum is drawn as written
  // The outline starts at x = 0, so its second point gives the total width: 7 for the first cell,
  // then the tolerance cell and the datum cell. The datum cell is measured from the same raw text
  // that is drawn.
  EXPECT_NEAR(std::get<sheet::SheetPolyline>(items[0].shape).pts[1].x,
              7 + tolerance_cell_width(tight) + datum_cell_width("(A)"), 1e-12);
}

TEST(Symbols, DatumTrianglePointsTowardsItsLabel) {
  // The edge direction is the same in both rounds, so it is the label's position, above or below
  // the anchor, that decides which way the triangle points.
  for (const double label_y : {20.0, -20.0}) {
    std::vector<sheet::LayoutItem> items;
    draw_datum_symbol(items, "A", {0, label_y}, {0, 0}, {1, 0});
    const auto& fill = std::get<sheet::SheetFill>(items[2].shape);
    EXPECT_EQ(fill.pts[2].y, label_y > 0 ? 2.9 : -2.9);
    // The box is centred on the label's x of 0, so a width of 7 puts its right side at 3.5.
    EXPECT_NEAR(std::get<sheet::SheetPolyline>(items[0].shape).pts[1].x, 3.5, 1e-12);  // the 7 mm minimum
  }
  std::vector<sheet::LayoutItem> plain;
  draw_surface_symbol(plain, {0, 0}, SurfaceFinishProcess::Any, "");
  EXPECT_EQ(plain.size(), 2u);
  std::vector<sheet::LayoutItem> removal;
  draw_surface_symbol(removal, {0, 0}, SurfaceFinishProcess::Removal, "Ra 1.6");
  // Only the number of items is fixed here: the removal process and the text together add three to
  // the two of the bare symbol.
  EXPECT_EQ(removal.size(), 5u);
}

}  // namespace
}  // namespace lv::drawing::layout
