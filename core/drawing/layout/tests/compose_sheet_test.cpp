// Sheet composition: the frame, zones and title block, and the views with
// their labels, hatching, centre lines, decorations and threads.

#include <gtest/gtest.h>

#include <cmath>

#include "core/drawing/layout/tests/support.hpp"
#include "core/drawing/sheet/text_metrics.hpp"

namespace lv::drawing::layout {
namespace {

using namespace testing_support;

// Composes small documents and reads the results back from the layout's items, where layer, view
// tag and edge ref tell what an item belongs to. The frame tests pass no placements, so their
// findings come from the sheet settings and the title block; the view tests place views and filter
// the items by tag and layer. The lookup helpers return pointers into those items, so the layout
// must outlive them. Several checks also depend on the order in which items are emitted, so
// reordering the drawing steps can break them even if the picture stays the same.
std::vector<const sheet::SheetText*> untagged_texts(const SheetLayout& s) {
  std::vector<const sheet::SheetText*> out;
  for (const auto& i : s.items) {
    if (i.view) continue;
    if (const auto* t = std::get_if<sheet::SheetText>(&i.shape)) out.push_back(t);
  }
  return out;
}

// Null means either that the label is absent or that the item after it is not a text. Callers that
// expect a value dereference the result directly.
const sheet::SheetText* cell_value(const SheetLayout& s, std::string_view label) {
  // A cell's value follows its label.
  for (std::size_t i = 0; i + 1 < s.items.size(); ++i) {
    // Comparing i + 1 with the size keeps the look-ahead in range and also copes with an empty
    // list, where size() - 1 would wrap round.
    const auto* t = std::get_if<sheet::SheetText>(&s.items[i].shape);
    // The height 1.8 is what marks a label, so a value with the same wording in another size is
    // not mistaken for one.
    if (t != nullptr && t->text == label && t->h == 1.8) return std::get_if<sheet::SheetText>(&s.items[i + 1].shape);
  }
  return nullptr;
}

TEST(SheetFrame, ZonesOfA3LandscapeAndA4Portrait) {
  // The defaults are enough here: they give a single unnamed A3 landscape sheet with the id s1.
  DrawingDocument doc;
  const SheetLayout a3 = compose(doc, {});
  EXPECT_EQ(a3.id, "s1");
  EXPECT_EQ(a3.index, 0u);
  EXPECT_FALSE(a3.name);
  EXPECT_EQ(a3.width, 420);
  EXPECT_EQ(a3.height, 297);
  EXPECT_TRUE(a3.views.empty());
  std::vector<double> column_x;
  std::vector<std::pair<std::string, double>> rows;
  for (const auto* t : untagged_texts(a3)) {
    // Zone marks are found by their height and position: y 6.2 is in the bottom strip, and x 7.5
    // is the middle of the left strip between the frames at 5 and 10. The coordinates are compared
    // exactly, so a small shift in the layout would leave these lists empty.
    if (t->h != 2.5) continue;
    if (t->p.y == 6.2) column_x.push_back(t->p.x);
    if (t->p.x == 7.5) rows.emplace_back(t->text, t->p.y);
  }
  ASSERT_EQ(column_x.size(), 8u);
  // The inner frame runs from 10 to 410, so each of the eight columns is 50 wide; the centres run
  // from 10 + 25 = 35 to 10 + 350 + 25 = 385.
  EXPECT_EQ(column_x[0], 35);
  EXPECT_EQ(column_x[7], 385);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0].first, "F");  // the bottom row
  // Half a row up from the frame, less half the letter height to centre it: 10 + 23.083 - 1.25 =
  // 31.833.
  EXPECT_NEAR(rows[0].second, 10 + 277.0 / 6 / 2 - 1.25, 1e-12);
  EXPECT_EQ(rows[5].first, "A");
  // Inner frame, outer frame; the title block outline from x 230 to 410.
  EXPECT_EQ(std::get<sheet::SheetPolyline>(a3.items[0].shape).pts[2], (Point2{410, 287}));
  EXPECT_EQ(a3.items[0].layer, SheetLayer::Border);
  EXPECT_EQ(std::get<sheet::SheetPolyline>(a3.items[1].shape).pts[0], (Point2{5, 5}));
  bool outline = false;
  for (const auto& i : a3.items) {
    const auto* p = std::get_if<sheet::SheetPolyline>(&i.shape);
    // The title block is recognised by its first corner. With the opposite corner at (410, 50) it
    // is 180 by 40 mm and fills the lower right corner of the inner frame.
    if (p != nullptr && i.layer == SheetLayer::Border && p->pts[0] == Point2{230, 10}) {
      outline = p->pts[2] == Point2{410, 50};
    }
  }
  EXPECT_TRUE(outline);

  doc.sheet = {.size = PaperSize::A4, .orientation = SheetOrientation::Portrait};
  const SheetLayout a4 = compose(doc, {});
  std::size_t columns = 0;
  std::size_t row_letters = 0;
  for (const auto* t : untagged_texts(a4)) {
    // Each comparison adds 1 or 0, so the sums count the marks.
    columns += t->h == 2.5 && t->p.y == 6.2;
    row_letters += t->h == 2.5 && t->p.x == 7.5;
  }
  EXPECT_EQ(columns, 4u);
  EXPECT_EQ(row_letters, 6u);
}

TEST(SheetFrame, TitleBlockCellsNoteAndProjectionSymbol) {
  struct Case {
    std::optional<double> scale;
    const char* text;
  };
  // A missing or negative scale falls back to 1:1. Below 1 the reciprocal goes on the right: 1 /
  // 0.3 prints as 3.333.
  for (const Case& c : {Case{0.5, "1:2"}, Case{2.0, "2:1"}, Case{std::nullopt, "1:1"}, Case{0.3, "1:3.333"},
                        Case{-1.0, "1:1"}}) {
    DrawingDocument doc;
    doc.sheet.scale = c.scale;
    // The pointer leads into a temporary layout that lives only until the end of the full
    // expression, so it may be read here but not stored.
    EXPECT_EQ(cell_value(compose(doc, {}), "SCALE")->text, c.text);
  }
  DrawingDocument doc;
  doc.name = "Bracket";
  SheetLayout s = compose(doc, {});
  EXPECT_EQ(cell_value(s, "SHEET")->text, "1 / 1");
  // No title is set yet, so the document's name fills the cell.
  EXPECT_EQ(cell_value(s, "TITLE")->text, "Bracket");
  EXPECT_EQ(cell_value(s, "SIZE")->text, "A3");
  EXPECT_EQ(cell_value(s, "DRAWN"), nullptr);  // no value: the next item is another cell's box
  ASSERT_NE(find_text(s, "UNITS: mm   DO NOT SCALE DRAWING"), nullptr);
  ASSERT_NE(find_text(s, "FIRST ANGLE"), nullptr);

  // A general tolerance replaces the words about not scaling the drawing in the note.
  doc.title_block.tolerance = "ISO 2768-mK";
  doc.title_block.title = std::string(60, 'W');
  doc.sheet.projection = ProjectionMethod::ThirdAngle;
  s = compose(doc, {});
  EXPECT_NE(find_text(s, "UNITS: mm   GENERAL TOLERANCES: ISO 2768-mK"), nullptr);
  const auto* title = cell_value(s, "TITLE");
  // Shrunk from 7 in 0.25 steps until it fits 128 mm or is no longer above 1.8.
  EXPECT_EQ(std::fmod(7.0 - title->h, 0.25), 0.0);
  EXPECT_TRUE(sheet::text_width(title->text, title->h, true) <= 128 || title->h <= 1.8);
  // One step larger must still be too wide, which shows that the shrinking did not go further than
  // needed.
  EXPECT_GT(sheet::text_width(title->text, title->h + 0.25, true), 128);
  EXPECT_TRUE(title->bold);

  // First angle: the cone's side view left of its end view; third angle the other way.
  for (const auto method : {ProjectionMethod::FirstAngle, ProjectionMethod::ThirdAngle}) {
    doc.sheet.projection = method;
    s = compose(doc, {});
    double side_x = 0;
    double end_x = 0;
    for (const auto& i : s.items) {
      // The symbol's parts are found by shape: a four-point polyline starting at y 12.7 for the
      // side view and a circle of radius 2.6 for the end view. Changing either size in the drawing
      // code means changing it here.
      if (const auto* p = std::get_if<sheet::SheetPolyline>(&i.shape); p && p->pts.size() == 4 && p->pts[0].y == 12.7) {
        side_x = p->pts[0].x;
      }
      if (const auto* c = std::get_if<sheet::SheetCircle>(&i.shape); c && c->r == 2.6) end_x = c->c.x;
    }
    EXPECT_EQ(side_x < end_x, method == ProjectionMethod::FirstAngle);
  }
}

TEST(SheetFrame, SheetEntriesOverrideOnlyWhatTheySet) {
  DrawingDocument doc;
  doc.sheet = {.size = PaperSize::A3, .orientation = SheetOrientation::Landscape, .scale = 0.5};
  // Sheet b takes size A3 and scale 0.5 from doc.sheet; its own orientation turns 420 x 297 into
  // 297 x 420.
  doc.sheets = {Sheet{.id = "a"}, Sheet{.id = "b", .name = "Details", .orientation = SheetOrientation::Portrait}};
  // The last argument is the zero-based sheet index, so 1 appears in the title block as sheet 2 of
  // 2.
  const SheetLayout b = compose(doc, {}, {}, {}, 1);
  EXPECT_EQ(b.id, "b");
  EXPECT_EQ(b.name, "Details");
  EXPECT_EQ(b.width, 297);
  EXPECT_EQ(b.height, 420);
  EXPECT_EQ(cell_value(b, "SCALE")->text, "1:2");
  EXPECT_EQ(cell_value(b, "SHEET")->text, "2 / 2");
}

TEST(SheetViews, Labels) {
  struct Case {
    View view;
    std::optional<std::string> label;
  };
  const auto standard = [](std::optional<std::string> label, std::optional<double> scale, std::optional<double> explode) {
    View v = front_view();
    v.label = std::move(label);
    v.scale = scale;
    v.explode = explode;
    return v;
  };
  // A label given on the view wins over the generated one and keeps its spaces, while a blank one
  // suppresses the label altogether, even for an exploded view. Without one, the exploded note and
  // the view's own scale are joined by two spaces, and a view with neither gets no label.
  const Case cases[] = {
      {standard(std::nullopt, std::nullopt, std::nullopt), std::nullopt},
      {standard(std::nullopt, 2.0, std::nullopt), "SCALE 2:1"},
      {standard(std::nullopt, 2.0, 1.0), "EXPLODED VIEW  SCALE 2:1"},
      {standard(std::nullopt, std::nullopt, 1.0), "EXPLODED VIEW"},
      {standard(" \t", std::nullopt, 1.0), std::nullopt},
      {standard(" Front ", std::nullopt, std::nullopt), " Front "},
      {standard("Front", std::nullopt, 1.0), "Front"},
      {View{.id = "v1", .type = ViewKind::Detail, .scale = 2.0, .parent = "p"}, "DETAIL A (2:1)"},
      {View{.id = "v1", .type = ViewKind::Section, .parent = "p"}, "SECTION B-B"},
  };
  const ViewLetters letters{{"v1", "A"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label.value_or("<none>"));
    std::vector<ViewPlacement> views{placement(c.view, plate_projection(), {100, 100})};
    const DrawingDocument doc = drawing_with(views);
    // The cases share the id v1, so the letter map is chosen per case: B for the section, A for
    // the others. Standard views do not show the letter.
    const ViewLetters l = c.view.type == ViewKind::Section ? ViewLetters{{"v1", "B"}} : letters;
    const SheetLayout s = compose(doc, views, {}, l);
    ASSERT_EQ(s.views.size(), 1u);
    EXPECT_EQ(s.views[0].label, c.label);
    if (c.label) {
      const auto* t = find_text(s, *c.label);
      ASSERT_NE(t, nullptr);
      // The label is centred on the view's extent and placed 7 mm below it.
      EXPECT_EQ(t->p, (Point2{(s.views[0].min.x + s.views[0].max.x) / 2, s.views[0].min.y - 7}));
    }
  }
}

TEST(SheetViews, HiddenAndTangentLinesFollowTheViewSwitches) {
  ViewProjection p = plate_projection();
  // The projection gains one hidden and one tangent curve, and each case uses this same
  // projection, so differences in the result come from the view's settings.
  p.curves.push_back(line_curve("b0:e20", {0, 5}, {40, 5}, false));
  p.curves.push_back({.geometry = project::LineCurve{0, 15, 40, 15}, .id = "b0:s1", .visible = 1,
                      .cls = project::CurveClass::Tangent});
  struct Case {
    View view;
    bool hidden;
    bool tangent;
  };
  View iso{.id = "v1", .orientation = ViewOrientation::Iso};
  View off = front_view();
  off.show_hidden = false;
  View iso_on = iso;
  iso_on.show_hidden = true;
  iso_on.show_tangent = true;
  View section{.id = "v1", .type = ViewKind::Section};
  // Unset switches depend on the view: front and section views show hidden lines, the iso view
  // does not, and none of them shows tangent lines. An explicit switch overrides this in both
  // directions, as off and iso_on show.
  for (const auto& c : {Case{front_view(), true, false}, Case{off, false, false}, Case{iso, false, false},
                        Case{iso_on, true, true}, Case{section, true, false}}) {
    std::vector<ViewPlacement> views{placement(c.view, p, {100, 100})};
    const SheetLayout s = compose(drawing_with(views), views);
    bool hidden = false;
    bool tangent = false;
    for (const auto& i : s.items) {
      hidden |= i.layer == SheetLayer::Hidden;
      tangent |= i.layer == SheetLayer::Tangent;
      if (i.ref && *i.ref == "b0:e1") { EXPECT_EQ(i.view, "v1"); }
    }
    EXPECT_EQ(hidden, c.hidden);
    EXPECT_EQ(tangent, c.tangent);
  }
}

TEST(SheetViews, SectionLoopsAreOutlinedAndHatched) {
  ViewProjection p;
  p.bounds = {0, 0, 10, 10};
  // One closed 10 x 10 loop; the last point is not repeated.
  p.section_loops = std::vector<project::Polyline2>{{{0, 0}, {10, 0}, {10, 10}, {0, 10}}};
  View v{.id = "v1", .type = ViewKind::Section};
  std::vector<ViewPlacement> views{placement(v, p, {0, 0})};
  const SheetLayout s = compose(drawing_with(views), views);
  std::vector<sheet::SheetLine> hatch;
  for (const auto& i : s.items) {
    if (i.layer == SheetLayer::Hatch) hatch.push_back(std::get<sheet::SheetLine>(i.shape));
  }
  // Sigma is the distance of a 45 degree line from the origin. The square's far corners lie at 10
  // / sqrt(2) = 7.07 on either side, so with a spacing of 2.5 the lines at -5 to 5 hit it and
  // those at 7.5 miss.
  ASSERT_EQ(hatch.size(), 5u);  // sigma = -5, -2.5, 0, 2.5, 5
  EXPECT_NEAR(hatch[2].a.x, 0, 1e-12);
  EXPECT_NEAR(hatch[2].a.y, 0, 1e-12);
  EXPECT_NEAR(hatch[2].b.x, 10, 1e-12);
  EXPECT_NEAR(hatch[2].b.y, 10, 1e-12);
  // y - x stays constant along a line at 45 degrees, so equal differences at both ends prove the
  // direction.
  for (const auto& h : hatch) EXPECT_NEAR((h.b.y - h.b.x) - (h.a.y - h.a.x), 0, 1e-12);
  EXPECT_EQ(s.views[0].min, (Point2{0, 0}));
  EXPECT_EQ(s.views[0].max, (Point2{10, 10}));
}

TEST(SheetViews, CentreMarksAndCentreLines) {
  ViewProjection p = plate_projection();
  // The second mark nearly shares its centre with the first and is dropped as a duplicate, and the
  // fourth is skipped because it is not a full circle. The last two entries lie on one line and
  // overlap between x 8 and 10, so they merge into 0 to 20.
  p.axes = {{.center = {20, 10}, .radius = 0.5, .is_mark = 1, .full = 1},
            {.center = {20, 10.0000001}, .radius = 0.4, .is_mark = 1, .full = 1},
            {.center = {5, 5}, .radius = 10, .is_mark = 1, .full = 1},
            {.center = {30, 5}, .radius = 3, .is_mark = 1, .full = 0},
            {.start = {0, 10}, .end = {10, 10}, .full = 1},
            {.start = {8, 10}, .end = {20, 10}, .full = 1}};
  std::vector<ViewPlacement> views{placement(front_view(), p, {0, 0})};
  const SheetLayout s = compose(drawing_with(views), views);
  std::vector<sheet::SheetLine> lines;
  for (const auto& i : s.items) {
    // Requiring a view tag leaves out centre-layer items that belong to the sheet itself.
    if (i.layer == SheetLayer::Center && i.view) lines.push_back(std::get<sheet::SheetLine>(i.shape));
  }
  ASSERT_EQ(lines.size(), 5u);  // two marks of two lines, one merged centre line
  EXPECT_EQ(lines[0], (sheet::SheetLine{{18.5, 10}, {21.5, 10}}));  // sheet radius 0.5: half-length 1.5
  EXPECT_EQ(lines[2], (sheet::SheetLine{{-8, 5}, {18, 5}}));        // radius 10: half-length 13
  EXPECT_EQ(lines[4], (sheet::SheetLine{{-3, 10}, {23, 10}}));      // 3 mm past both ends

  View hide = front_view();
  hide.show_centerlines = false;
  views = {placement(hide, p, {0, 0})};
  // The loop binds to a member of the temporary layout, which keeps the whole layout alive until
  // the loop ends.
  for (const auto& i : compose(drawing_with(views), views).items) EXPECT_FALSE(i.view && i.layer == SheetLayer::Center);
}

TEST(SheetViews, DecorationsOnParentsAcrossSheets) {
  DrawingDocument doc;
  doc.sheets = {Sheet{.id = "a"}, Sheet{.id = "b"}};
  View parent = front_view("v1");
  // The section is placed on sheet b while its parent is on a, so the cutting line and the section
  // itself end up on different sheets.
  View section{.id = "v2", .type = ViewKind::Section, .parent = "v1",
               .plane = SectionPlane{{20, 0}, SectionDirection::Vertical, false}, .sheet = "b"};
  View orphan{.id = "v5", .type = ViewKind::Section, .parent = "gone",
              .plane = SectionPlane{{0, 0}, SectionDirection::Vertical, false}, .sheet = "b"};
  View detail{.id = "v3", .type = ViewKind::Detail, .parent = "v1"};
  std::vector<ViewPlacement> views{placement(parent, plate_projection(), {100, 100}),
                                   placement(section, plate_projection(), {100, 100}),
                                   placement(orphan, plate_projection(), {200, 100}),
                                   placement(detail, plate_projection(), {300, 100}, {20, 10}, 2.0)};
  // The clip circle is given in view coordinates, around the same point (20, 10) that is passed to
  // the detail's placement.
  views[3].clip = ClipCircle{{20, 10}, 6};
  doc.views = {parent, section, orphan, detail};
  const ViewLetters letters{{"v2", "X"}, {"v3", "Y"}, {"v5", "Z"}};
  // Both calls receive all placements; the sheet index decides which views are drawn.
  const SheetLayout a = compose(doc, views, {}, letters, 0);
  const SheetLayout b = compose(doc, views, {}, letters, 1);
  EXPECT_TRUE(a.warnings.empty());
  // The warning appears on the sheet that holds the orphan, and the orphan is still laid out
  // there.
  EXPECT_EQ(b.warnings, std::vector<std::string>{"view v5: parent view not found"});
  // The cutting line of v2 and the detail circle of v3 are drawn on v1's sheet, tagged v1.
  std::size_t cutting = 0;
  bool circle = false;
  for (const auto& i : a.items) {
    if (i.layer == SheetLayer::Center && i.view == "v1") ++cutting;
    if (const auto* c = std::get_if<sheet::SheetCircle>(&i.shape); c && i.layer == SheetLayer::Dim) {
      // The parent stands at (100, 100) with scale 1, so (20, 10) becomes (120, 110) and the
      // radius stays 6. The detail's own scale of 2 does not apply here.
      circle = i.view == "v1" && c->c == Point2{120, 110} && c->r == 6;
    }
  }
  EXPECT_EQ(cutting, 1u);
  EXPECT_TRUE(circle);
  const auto* letter = find_text(a, "X");
  ASSERT_NE(letter, nullptr);
  EXPECT_EQ(letter->h, 5);
  EXPECT_TRUE(letter->bold);
  for (const auto& i : b.items) EXPECT_NE(i.view, "v1");
  EXPECT_EQ(b.views.size(), 2u);  // v2 and v5 themselves
  // The detail view draws only what lies in its circle, scaled by 2.
  for (const auto& i : a.items) {
    if (i.view != "v3" || i.layer != SheetLayer::Visible) continue;
    const auto* c = std::get_if<sheet::SheetCircle>(&i.shape);
    ASSERT_NE(c, nullptr);
    // Radius 10 is a circle of radius 5 at scale 2.
    EXPECT_EQ(c->r, 10);
  }
}

TEST(SheetViews, CosmeticThreads) {
  SheetContext ctx;
  // The front view looks along y and shows x and z. The first thread is centred on x 5 with a
  // minor diameter of 8.5, so its minor lines lie at 5 ± 4.25, one of them at 9.25. The third has
  // the second's size but the opposite axis, and it draws nothing in this view.
  ctx.threads = {
      {.internal = false, .major = 10, .minor = 8.5, .origin = {5, 0, 0}, .axis = {0, 0, 1}, .length = 20},   // side-on
      {.internal = true, .major = 6, .minor = 5, .origin = {20, 0, 5}, .axis = {0, 1, 0}, .length = 10},      // end-on
      {.internal = true, .major = 6, .minor = 5, .origin = {30, 0, 5}, .axis = {0, -1, 0}, .length = 10},     // against D
      {.internal = true, .major = 6, .minor = 5, .origin = {35, 0, 5}, .axis = {1, 0, 0}, .length = 10},      // internal side
  };
  View front = front_view();
  std::vector<ViewPlacement> views{placement(front, plate_projection(), {0, 0})};
  SheetLayout s = compose(drawing_with(views), views, ctx);
  std::vector<const SheetItem*> thread_items;
  for (const auto& i : s.items) {
    // Edges from the projection carry a ref, so demanding none leaves the thread lines.
    if (i.view == "v1" && !i.ref && (i.layer == SheetLayer::Tangent || i.layer == SheetLayer::Hidden ||
                                     i.layer == SheetLayer::Visible)) {
      // These pointers lead into s.items and become invalid when s is assigned again below.
      thread_items.push_back(&i);
    }
  }
  ASSERT_EQ(thread_items.size(), 7u);  // 3 external, 1 arc, 3 internal hidden
  EXPECT_EQ(std::get<sheet::SheetLine>(thread_items[0]->shape), (sheet::SheetLine{{9.25, 0}, {9.25, 20}}));
  EXPECT_EQ(thread_items[2]->layer, SheetLayer::Visible);
  EXPECT_EQ(std::get<sheet::SheetLine>(thread_items[2]->shape), (sheet::SheetLine{{10, 20}, {0, 20}}));
  // The end-on thread is drawn at the major radius, 6 / 2 = 3, as an open arc and not as a full
  // circle.
  EXPECT_EQ(std::get<sheet::SheetArc>(thread_items[3]->shape), (sheet::SheetArc{{20, 5}, 3, 90, 270}));
  EXPECT_EQ(thread_items[4]->layer, SheetLayer::Hidden);

  // Switching hidden lines off must also remove the lines of the internal thread seen from the
  // side, since they lie on the hidden layer.
  front.show_hidden = false;
  views = {placement(front, plate_projection(), {0, 0})};
  s = compose(drawing_with(views), views, ctx);
  std::size_t hidden = 0;
  for (const auto& i : s.items) hidden += i.layer == SheetLayer::Hidden;
  EXPECT_EQ(hidden, 0u);
}

}  // namespace
}  // namespace lv::drawing::layout
