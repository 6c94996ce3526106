/*
 * Runs sketches through the DXF exporter at three levels and compares the results. Lists of
 * entities go through sketch_dxf_text and are checked against literal group codes. Profile loops
 * go through sketch_profile_entities, which turns them into entities. Whole part documents go
 * through export_sketch_dxf and end up as files in a temporary folder. The last test closes the
 * loop by feeding exported text to the importer and measuring how far the geometry moved.
 */
#include "core/dxf/sketch_export.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <unistd.h>

#include "core/dxf/reader.hpp"
#include "core/dxf/sketch_import.hpp"
#include "core/part/sketch/curve_query.hpp"
#include "core/part/sketch/entity_curve.hpp"
#include "core/part/sketch/extent.hpp"
#include "kernel/core/math_constants.hpp"

namespace lv::dxf {
namespace {

using part::Vec2;

using lv::core::kPi;

// Counts matches that do not overlap, since the search resumes after the whole record. The record
// must not be empty, because the search would then never advance. Shorter names also match inside
// longer ones: "LINE\n" is found in "POLYLINE\n" too.
int count_of(const std::string& text, std::string_view record) {
  int n = 0;
  for (std::size_t at = 0; (at = text.find(record, at)) != std::string::npos; at += record.size()) ++n;
  return n;
}

// Cuts out what lies between the ENTITIES heading and the last ENDSEC, so that tests can compare
// entity records without the header and tables. A failed export is recorded as a test failure and
// gives an empty string.
std::string body(const std::vector<part::SketchEntity>& entities) {
  auto text = sketch_dxf_text(entities);
  EXPECT_TRUE(text.has_value()) << (text ? "" : text.error().message);
  if (!text) return {};
  // The 9 is the length of "ENTITIES\n", so begin lands on the first record. With no records,
  // begin equals end and the result is empty.
  const auto begin = text->find("ENTITIES\n") + 9;
  const auto end = text->rfind("  0\nENDSEC\n");
  return text->substr(begin, end - begin);
}

TEST(DxfExport, NumberTexts) {
  struct Case {
    double value;
    std::string text;
  };
  // Values are rounded to six decimals and trailing zeros are dropped. A value that rounds to zero
  // loses its sign, so -0.0000004 gives "0", while a half in the sixth place rounds away from zero
  // on both sides: 0.0000005 gives "0.000001". Very large values must match format_display.
  const Case cases[] = {{-0.0000004, "0"},   {12.3456785, "12.345679"}, {1.0 / 3.0, "0.333333"}, {0.1 + 0.2, "0.3"},
                        {100.0, "100"},      {0.5, "0.5"},              {-2.25, "-2.25"},        {-0.0, "0"},
                        {0.0000005, "0.000001"}, {-0.0000005, "-0.000001"}, {1e300, core::format_display(1e300)},
                        {1.7e308, core::format_display(1.7e308)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(dxf_real_text(c.value), c.text);
  }
  // NaN and both infinities have no text at all; the exporter's own error for them is checked in
  // NonFiniteNumbersFail.
  EXPECT_FALSE(dxf_real_text(NAN).has_value());
  EXPECT_FALSE(dxf_real_text(INFINITY).has_value());
  EXPECT_FALSE(dxf_real_text(-INFINITY).has_value());
}

TEST(DxfExport, HeaderTablesAndOneLineByteForByte) {
  // The true flag marks the line as construction, which is what puts it on the CONSTRUCTION layer.
  // Its id does not appear in the text.
  auto text = sketch_dxf_text({part::LineEntity{"l1", {0, 0}, {10.5, -2}, true, {}}});
  ASSERT_TRUE(text.has_value());
  // The whole file is compared, so a change in group order, padding or layers shows up here. Group
  // codes are right-aligned to three characters, $INSUNITS 4 states millimetres, and the layer
  // table announces its two layers. The flat sketch still writes its z values (30 and 31) as 0.
  EXPECT_EQ(*text,
            "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1009\n  9\n$INSUNITS\n 70\n4\n  0\nENDSEC\n"
            "  0\nSECTION\n  2\nTABLES\n  0\nTABLE\n  2\nLAYER\n 70\n2\n"
            "  0\nLAYER\n  2\nSKETCH\n 70\n0\n 62\n7\n  6\nCONTINUOUS\n"
            "  0\nLAYER\n  2\nCONSTRUCTION\n 70\n0\n 62\n8\n  6\nCONTINUOUS\n"
            "  0\nENDTAB\n  0\nENDSEC\n"
            "  0\nSECTION\n  2\nENTITIES\n"
            "  0\nLINE\n  8\nCONSTRUCTION\n 10\n0\n 20\n0\n 30\n0\n 11\n10.5\n 21\n-2\n 31\n0\n"
            "  0\nENDSEC\n  0\nEOF\n");
}

TEST(DxfExport, ExactEntities) {
  // The radius and angles are derived from the points: from centre (0, 0) to start (10, 0) gives
  // radius 10 and angle 0, and the end (0, 10) gives 90.
  EXPECT_EQ(body({part::ArcEntity{"a1", {0, 0}, {10, 0}, {0, 10}, false, {}}}),
            "  0\nARC\n  8\nSKETCH\n 10\n0\n 20\n0\n 30\n0\n 40\n10\n 50\n0\n 51\n90\n");
  // Angles lie in [0, 360).
  EXPECT_EQ(body({part::ArcEntity{"a1", {1, 1}, {1, 0}, {2, 1}, false, {}}}),
            "  0\nARC\n  8\nSKETCH\n 10\n1\n 20\n1\n 30\n0\n 40\n1\n 50\n270\n 51\n0\n");
  // Group 40 carries the radius, 3, and the false flag selects the SKETCH layer.
  EXPECT_EQ(body({part::CircleEntity{"c1", {1, 2}, 3, false, {}}}),
            "  0\nCIRCLE\n  8\nSKETCH\n 10\n1\n 20\n2\n 30\n0\n 40\n3\n");
  EXPECT_EQ(body({part::PointEntity{"p1", {1, 2}, false, {}}}), "  0\nPOINT\n  8\nSKETCH\n 10\n1\n 20\n2\n 30\n0\n");
}

TEST(DxfExport, FlattenedCurves) {
  // A closed spline: its last point repeats the first and is left out.
  part::SplineEntity closed;
  closed.id = "s1";
  closed.points = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  closed.closed = true;
  const auto curve = part::entity_curve(closed);
  ASSERT_TRUE(curve && *curve);
  // This must be the tolerance the exporter uses, or the vertex counts below would differ. It is
  // 1e-5 of the sketch's extent but at least 1e-4; an extent of 200 would give 0.002.
  const double tol = std::max(1e-4, 1e-5 * std::max(1.0, part::sketch_extent({closed})));
  const std::size_t n = part::curve_flatten(**curve, tol).size();
  const std::string c = body({closed});
  EXPECT_EQ(count_of(c, "VERTEX"), static_cast<int>(n) - 1);
  // The polyline header: 66 says that vertices follow, and flag 70 with value 1 closes the
  // outline, which is why the repeated last point can be dropped.
  EXPECT_NE(c.find(" 66\n1\n 10\n0\n 20\n0\n 30\n0\n 70\n1\n"), std::string::npos);
  EXPECT_EQ(count_of(c, "SEQEND"), 1);

  // A quarter of an ellipse from (4, 0) to (0, 2). Its ends do not meet, so flag 70 must be 0.
  part::EllipticalArcEntity arc{"ea1", {0, 0}, {4, 0}, 2, {4, 0}, {0, 2}, false};
  const std::string open = body({arc});
  EXPECT_NE(open.find(" 70\n0\n"), std::string::npos);

  // A spline that flattens to one point writes nothing.
  part::SplineEntity dot;
  dot.id = "s2";
  dot.kind = part::SplineKind::Control;
  // Three coincident control points leave a curve without length, and a polyline needs at least
  // two vertices.
  dot.points = {{1, 1}, {1, 1}, {1, 1}};
  EXPECT_EQ(body({dot}), "");

  // An entity whose curve cannot be built is left out.
  part::EllipseEntity flat{"e1", {0, 0}, {3, 0}, 0, false};
  // The minor radius of 0 makes the ellipse impossible to build. body also expects the export to
  // succeed, so one such entity must not fail the whole sketch.
  EXPECT_EQ(body({flat, part::PointEntity{"p1", {0, 0}, false, {}}}).find("POLYLINE"), std::string::npos);
}

TEST(DxfExport, TextsAndSlots) {
  part::TextEntity o;
  o.id = "t1";
  o.text = "O";
  o.height = 10;
  const std::string t = body({o});
  EXPECT_EQ(count_of(t, "POLYLINE"), 2);  // outer and inner contour
  // Both contours are closed, so the hole of the letter is an outline of its own.
  EXPECT_EQ(count_of(t, " 70\n1\n"), 2);

  // The two centres and the width become one closed outline, not separate lines and arcs.
  const std::string s = body({part::SlotEntity{"sl1", {0, 0}, {10, 0}, 4, false}});
  EXPECT_EQ(count_of(s, "POLYLINE"), 1);
  EXPECT_NE(s.find(" 70\n1\n"), std::string::npos);
}

TEST(DxfExport, NonFiniteNumbersFail) {
  // The first line is valid, yet no partial text is returned: a single bad number fails the whole
  // export, and the message names the entity that holds it.
  auto r = sketch_dxf_text({part::LineEntity{"l1", {0, 0}, {1, 1}, false, {}},
                            part::LineEntity{"l2", {0, NAN}, {1, 1}, false, {}}});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), document::bad_request("cannot export the sketch: entity 'l2' has a number that is not "
                                          "finite (NaN or infinity)"));
  // A radius is checked as well as coordinates, here with infinity in place of NaN.
  auto c = sketch_dxf_text({part::CircleEntity{"c9", {0, 0}, INFINITY, false, {}}});
  ASSERT_FALSE(c.has_value());
  EXPECT_NE(c.error().message.find("'c9'"), std::string::npos);
}

TEST(DxfExport, ProfileEntities) {
  const std::vector<part::ProfileLoop> loops{
      part::CircleLoop{{1, 1}, 2},
      part::PathLoop{{0, 0},
                     {part::LineTo{{4, 0}}, part::ArcThrough{{5, 1}, {4, 2}}, part::ArcThrough{{2, 2}, {0, 2}},
                      part::CubicTo{{-1, 2}, {-1, 0}, {0, 0}}}},
  };
  // The circle loop gives one entity and the path loop one for each of its four segments. The ids
  // p1 to p5 run on across both loops. A path segment stores no start of its own, so each one
  // begins where the previous one ended.
  const auto e = sketch_profile_entities(loops);
  ASSERT_EQ(e.size(), 5u);
  EXPECT_EQ(std::get<part::CircleEntity>(e[0]), (part::CircleEntity{"p1", {1, 1}, 2, false, {}}));
  EXPECT_EQ(std::get<part::LineEntity>(e[1]), (part::LineEntity{"p2", {0, 0}, {4, 0}, false, {}}));
  // (4, 0) -> (5, 1) -> (4, 2) turns left: counter-clockwise as given.
  const auto& arc = std::get<part::ArcEntity>(e[2]);
  EXPECT_EQ(arc.id, "p3");
  EXPECT_EQ(arc.start, (Vec2{4, 0}));
  EXPECT_EQ(arc.end, (Vec2{4, 2}));
  // The centre is computed from the three points: (4, 1) is at distance 1 from (4, 0), (5, 1) and
  // (4, 2). It is compared with a small margin, while the end points above are passed on exactly.
  EXPECT_NEAR(arc.center.x, 4, 1e-12);
  EXPECT_NEAR(arc.center.y, 1, 1e-12);
  // Collinear through point: a line.
  EXPECT_EQ(std::get<part::LineEntity>(e[3]), (part::LineEntity{"p4", {4, 2}, {0, 2}, false, {}}));
  const auto& cubic = std::get<part::SplineEntity>(e[4]);
  // The first control point is the end of the segment before, (0, 2); the other three come from
  // the cubic itself.
  EXPECT_EQ(cubic.points, (std::vector<Vec2>{{0, 2}, {-1, 2}, {-1, 0}, {0, 0}}));
  EXPECT_EQ(cubic.degree, 3u);
  EXPECT_FALSE(cubic.knots || cubic.weights || cubic.closed);
  // Right turn: start and end swap so that the arc runs counter-clockwise.
  const auto cw = sketch_profile_entities({part::PathLoop{{0, 0}, {part::ArcThrough{{1, 1}, {2, 0}}}}});
  // From (0, 0) over (1, 1) to (2, 0) the path runs clockwise, so the arc starts at the path's
  // end, (2, 0).
  EXPECT_EQ(std::get<part::ArcEntity>(cw[0]).start, (Vec2{2, 0}));
}

// Gives each test an empty place on disk and a small part document to export from.
class DxfExportFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folder.
    dir_ = std::filesystem::temp_directory_path() / ("lv-dxf-export-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  // Runs after a failed assertion too, so no files are left for the next test.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Builds a document with a parameter w of 8, a box feature f1 and the given sketch as s1. The
  // parameter lets profiles use expressions, and f1 is an id that exists but is not a sketch.
  static part::PartDocument part_with(part::Sketch sketch) {
    part::PartDocument doc = part::empty_part_document("P");
    doc.parameters.push_back(part::Parameter{.name = "w", .value = 8.0});
    doc.features.push_back(part::Feature{"f1", std::nullopt, false, part::BoxFeature{}});
    doc.features.push_back(part::Feature{"s1", std::nullopt, false, std::move(sketch)});
    return doc;
  }

  std::filesystem::path dir_;
};

TEST_F(DxfExportFile, WritesTheSketchAndItsProfiles) {
  part::Sketch sketch;
  // The line rises from y 0 to y 1 on purpose. The horizontal constraint holds only if the export
  // solves the sketch before writing it.
  sketch.entities.push_back(part::LineEntity{"l1", {0, 0}, {5, 1}, false, {}});
  sketch.constraints.push_back(part::SketchConstraint{"k1", part::ConstraintKind::Horizontal, {"l1"}});
  part::RectProfile rect;
  rect.corner = part::ExprPoint2{0.0, 0.0};
  // The width is an expression, not a number, so it has to be evaluated against the document's
  // parameters and become 8.
  rect.width = part::Expr(std::string("w"));
  rect.height = 2.0;
  sketch.profiles.push_back(rect);
  const auto r = export_sketch_dxf(part_with(sketch), "s1", dir_ / "out");
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(r->path, (dir_ / "out.dxf").string());
  // Binary mode keeps line ends untouched, so that the text size can be compared with the reported
  // byte count.
  std::ifstream in(dir_ / "out.dxf", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(r->bytes, text.size());
  EXPECT_TRUE(r->warnings.empty() && r->files.empty());
  // The solved line is horizontal; the rectangle follows as four lines.
  EXPECT_EQ(count_of(text, "LINE\n"), 5);
  auto drawing = read_dxf(text);
  ASSERT_TRUE(drawing.has_value());
  ASSERT_EQ(drawing->shapes.size(), 5u);
  const auto& solved = std::get<part::LineCurve>(*drawing->shapes[0].curve());
  EXPECT_NEAR(solved.start.y, solved.end.y, 1e-6);
  // Shape 0 is the solved line and the rectangle starts at shape 1, so shape 2 is its second side,
  // which begins at x = w = 8.
  EXPECT_EQ(std::get<part::LineCurve>(*drawing->shapes[2].curve()).start.x, 8.0);
}

TEST_F(DxfExportFile, PathsAndFailures) {
  part::Sketch sketch;
  sketch.entities.push_back(part::PointEntity{"p1", {0, 0}, false, {}});
  const auto doc = part_with(sketch);
  struct PathCase {
    std::string given;
    std::string written;
  };
  // The extension is compared without regard to case, so "b.DXF" is kept as given. A different
  // extension is not replaced: ".dxf" is added behind it.
  for (const PathCase& c : {PathCase{"a", "a.dxf"}, PathCase{"b.DXF", "b.DXF"}, PathCase{"c.txt", "c.txt.dxf"}}) {
    const auto r = export_sketch_dxf(doc, "s1", dir_ / c.given);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->path, (dir_ / c.written).string());
    EXPECT_TRUE(std::filesystem::exists(dir_ / c.written));
  }
  struct Failure {
    part::PartDocument doc;
    std::string id;
    std::filesystem::path path;
    document::CommandError error;
  };
  part::Sketch bad_profile;
  bad_profile.profiles.push_back(part::CircleProfile{part::ExprPoint2{0.0, 0.0}, part::Expr(-1.0), std::nullopt});
  // Whole errors are compared, including their kind. Bad ids and an empty sketch are bad requests,
  // while a missing folder is an Io error: the export does not create folders, and the message
  // shows the path with ".dxf" already added.
  const Failure failures[] = {
      {doc, "s9", dir_ / "x", {document::ErrorKind::BadRequest, "no feature with id 's9'", {}}},
      {doc, "f1", dir_ / "x", {document::ErrorKind::BadRequest, "feature 'f1' is not a sketch", {}}},
      {part_with(part::Sketch{}), "s1", dir_ / "x",
       {document::ErrorKind::BadRequest, "the sketch has no geometry to export", {}}},
      {doc, "s1", dir_ / "missing" / "x",
       {document::ErrorKind::Io, "cannot write " + (dir_ / "missing" / "x.dxf").string() + ": No such file or directory",
        {}}},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.error.message);
    const auto r = export_sketch_dxf(f.doc, f.id, f.path);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), f.error);
  }
  const auto p = export_sketch_dxf(part_with(bad_profile), "s1", dir_ / "x");
  ASSERT_FALSE(p.has_value());
  EXPECT_EQ(p.error().kind, document::ErrorKind::BadRequest);
  // rfind with position 0 tests for a prefix. Only the sketch's id at the start is fixed here, not
  // the reason that follows it.
  EXPECT_EQ(p.error().message.rfind("sketch 's1': ", 0), 0u) << p.error().message;
}

// Every entity kind exported, read back and imported: lines, arcs and
// circles come back within 1e-6 mm, the flattened kinds within the
// flattening tolerance.
TEST(DxfRoundTrip, EveryEntityKind) {
  part::SplineEntity spline;
  spline.id = "s1";
  spline.points = {{0, 30}, {10, 40}, {20, 30}, {30, 40}};
  part::TextEntity text;
  text.id = "t1";
  text.text = "O";
  text.height = 5;
  // Places the glyph away from the other shapes, so that its outlines can be recognised by
  // position further down.
  text.at = {60, 0};
  // The order matters below: the first three are read back by index, and entries 4 to 9 are the
  // flattened kinds other than text.
  const std::vector<part::SketchEntity> entities{
      part::LineEntity{"l1", {0, 0}, {12.25, 0}, false, {}},
      part::ArcEntity{"a1", {50, 50}, {60, 50}, {50, 60}, false, {}},
      part::CircleEntity{"c1", {-20, -20}, 7.5, true, {}},
      part::PointEntity{"p1", {3, 4}, false, {}},
      spline,
      part::EllipseEntity{"e1", {100, 0}, {110, 0}, 4, false},
      part::EllipticalArcEntity{"ea1", {100, 50}, {110, 50}, 4, {110, 50}, {100, 54}, false},
      part::SlotEntity{"sl1", {0, -50}, {20, -50}, 6, false},
      part::ArcSlotEntity{"as1", {0, 100}, {10, 100}, {0, 110}, 2, false},
      part::ConicEntity{"k1", {150, 0}, {170, 0}, {160, 10}, 0.5, false},
      text,
  };
  auto written = sketch_dxf_text(entities);
  ASSERT_TRUE(written.has_value());
  DxfImportOptions options;
  options.points = true;
  // With no tolerance the importer does not pull nearby ends together, so the vertices stay where
  // the exporter wrote them.
  options.tolerance = 0.0;
  options.construction_layers = std::vector<std::string>{"CONSTRUCTION"};
  auto back = import_dxf_sketch({reinterpret_cast<const std::uint8_t*>(written->data()), written->size()}, options);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_TRUE(back->warnings.empty());
  const auto& got = back->entities;
  EXPECT_EQ(back->units, "mm");

  const auto& l = std::get<part::LineEntity>(got.at(0));
  EXPECT_NEAR(part::dist(l.start, {0, 0}), 0, 1e-6);
  EXPECT_NEAR(part::dist(l.end, {12.25, 0}), 0, 1e-6);
  const auto& a = std::get<part::ArcEntity>(got.at(1));
  EXPECT_NEAR(part::dist(a.center, {50, 50}), 0, 1e-6);
  EXPECT_NEAR(part::dist(a.start, {60, 50}), 0, 1e-6);
  EXPECT_NEAR(part::dist(a.end, {50, 60}), 0, 1e-6);
  const auto& c = std::get<part::CircleEntity>(got.at(2));
  EXPECT_NEAR(part::dist(c.center, {-20, -20}), 0, 1e-6);
  EXPECT_NEAR(c.radius, 7.5, 1e-6);
  // The flag survives only through the layer name, which the options above map back to
  // construction.
  EXPECT_TRUE(c.construction);

  // The flattened kinds come back as lines along their polylines: every
  // vertex lies on the original curve within the flattening tolerance.
  const double tol = std::max(1e-4, 1e-5 * std::max(1.0, part::sketch_extent(entities)));
  std::size_t polyline_lines = 0;
  std::vector<part::SketchCurve> originals;
  // Slots have no single curve, so their outline is added piece by piece instead.
  for (std::size_t i = 4; i < 10; ++i) {
    if (auto curve = part::entity_curve(entities[i]); curve && *curve) originals.push_back(**curve);
    else if (auto outline = part::slot_outline(entities[i])) originals.insert(originals.end(), outline->begin(), outline->end());
  }
  for (const auto& e : got) {
    const auto* line = std::get_if<part::LineEntity>(&e);
    if (line == nullptr || line->id == "l1") continue;
    if (line->start.x > 55 && line->start.x < 70 && line->start.y < 10) continue;  // the glyph outlines
    ++polyline_lines;
    double best = INFINITY;
    // An imported line does not tell which entity it came from, so the nearest of all originals
    // counts. Measuring the starts is enough inside a polyline, where one line's end is the next
    // one's start.
    for (const auto& o : originals) best = std::min(best, part::curve_closest_param(o, line->start).distance);
    // The extra 1% leaves room for rounded coordinates. Six decimals move a point by less than
    // 1e-6, which is 1% of the smallest tolerance, 1e-4.
    EXPECT_LE(best, tol * 1.01) << line->id;
  }
  // Makes sure that the loop had lines to measure and did not pass on an empty set.
  EXPECT_GT(polyline_lines, 50u);
  // The point was fourth in the list but comes back last.
  const auto& p = std::get<part::PointEntity>(got.back());
  EXPECT_EQ(p.at, (Vec2{3, 4}));
}

}  // namespace
}  // namespace lv::dxf
