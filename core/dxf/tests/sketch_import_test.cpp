/*
 * Builds small DXF files from lists of group codes, imports them and compares the resulting sketch
 * entities, ids, counts, warnings and error texts. The tests go through run, which writes the
 * groups as ASCII and hands the bytes to the importer, or through ok, which also expects success
 * and unwraps the result. The table of failures calls the importer directly, because one of its
 * inputs is not DXF at all. Much of the file is about tolerance: which ends are joined, which
 * entities count as duplicates and which are too short to keep.
 */
#include "core/dxf/sketch_import.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/dxf/tests/dxf_fixture.hpp"
#include "kernel/core/math_constants.hpp"

namespace lv::dxf {
namespace {

using part::Vec2;
using testing::ascii_dxf;
using testing::entities_file;
using testing::G;
using testing::Groups;
using testing::section;

using lv::core::kPi;

// The importer reads the bytes from the local text, which is gone when this returns, so the result
// must not point into it.
std::expected<DxfSketchImport, std::string> run(const Groups& file, const DxfImportOptions& options = {}) {
  const std::string text = ascii_dxf(file);
  return import_dxf_sketch({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, options);
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failed
// import the caller gets an empty result, with the failure already recorded.
DxfSketchImport ok(const Groups& file, const DxfImportOptions& options = {}) {
  auto r = run(file, options);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
  return r ? std::move(*r) : DxfSketchImport{};
}

// Giving the unit keeps coordinates at scale 1 and avoids the warning about a file that does not
// state its units.
DxfImportOptions mm() {
  DxfImportOptions o;
  o.units = "mm";
  return o;
}

// Keeps the order of the entities, so comparing the list checks both the numbering and the
// sequence.
std::vector<std::string> ids_of(const DxfSketchImport& r) {
  std::vector<std::string> ids;
  for (const auto& e : r.entities) ids.push_back(part::entity_id(e));
  return ids;
}

// Angles are in degrees and the arc runs counter-clockwise from a0 to a1, as DXF defines it.
Groups arc(double cx, double cy, double r, double a0, double a1, std::string_view layer = "0") {
  return {{0, "ARC"}, {8, std::string(layer)}, {10, testing::num(cx)}, {20, testing::num(cy)},
          {40, testing::num(r)}, {50, testing::num(a0)}, {51, testing::num(a1)}};
}

// The centre is the origin, the major axis ends at (4, 0) and the ratio 0.5 gives a minor radius
// of 2. Groups 41 and 42 are parameters in radians, so 0 to 2 pi is the full ellipse.
Groups ellipse(double sx, double sweep_end) {
  return {{0, "ELLIPSE"}, {10, "0"}, {20, "0"}, {11, "4"}, {21, "0"}, {40, "0.5"}, {41, testing::num(sx)},
          {42, testing::num(sweep_end)}};
}

TEST(DxfSketchImport, PointsOnlyWhenAsked) {
  // The second point has no group 20 and must still be imported as a point.
  const Groups file = entities_file(Groups{{0, "POINT"}, {10, "1"}, {20, "2"}} + Groups{{0, "POINT"}, {10, "3"}});
  // Points are off by default, and a file that holds nothing else is an error, not an empty
  // sketch.
  auto none = run(file, mm());
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error(), "nothing to import (no supported entities on the selected layers)");
  DxfImportOptions o = mm();
  o.points = true;
  const auto r = ok(file, o);
  EXPECT_EQ(ids_of(r), (std::vector<std::string>{"p1", "p2"}));
  EXPECT_EQ(std::get<part::PointEntity>(r.entities[0]).at, (Vec2{1, 2}));
  EXPECT_EQ(r.counts, (DxfCounts{{"point", 2}}));
}

TEST(DxfSketchImport, RectangleCornersWeldToTheirMidpoints) {
  const double g = 0.0004;
  // Each corner has a gap of 0.0004 between the end of one side and the start of the next. The
  // bottom line ends at (10, 0), for example, and the right one starts at (10.0004, 0).
  const Groups file = entities_file(testing::line(0, 0, 10, 0) + testing::line(10 + g, 0, 10 + g, 5) +
                                    testing::line(10, 5 + g, 0, 5 + g) + testing::line(0, 5, 0, g));
  const auto r = ok(file, mm());
  // Both ends at each of the four corners move to the middle, which makes 8 moved points.
  EXPECT_EQ(r.merged_points, 8u);
  EXPECT_EQ(r.duplicates, 0u);
  ASSERT_EQ(r.entities.size(), 4u);
  const auto& bottom = std::get<part::LineEntity>(r.entities[0]);
  const auto& right = std::get<part::LineEntity>(r.entities[1]);
  // Compared exactly: welded ends must hold the same coordinates, not merely close ones. The
  // shared x is 10 + 0.0004 / 2 = 10.0002.
  EXPECT_EQ(bottom.end, right.start);
  EXPECT_NEAR(bottom.end.x, 10 + g / 2, 1e-12);
  EXPECT_EQ(std::get<part::LineEntity>(r.entities[3]).end, bottom.start);
  EXPECT_NEAR(bottom.start.y, g / 2, 1e-12);
}

TEST(DxfSketchImport, LineEndMovesOntoArcEnd) {
  // The quarter arc from (10, 0) to (0, 10); the line ends 0.0005 short.
  const Groups file = entities_file(arc(0, 0, 10, 0, 90) + testing::line(20, 0, 10.0005, 0));
  const auto r = ok(file, mm());
  ASSERT_EQ(ids_of(r), (std::vector<std::string>{"a1", "l1"}));
  const auto& a = std::get<part::ArcEntity>(r.entities[0]);
  // The arc stays as it is and the line end alone moves, by 0.0005. That is why one merged point
  // is counted here, where two line ends meeting would count two.
  EXPECT_NEAR(a.start.x, 10, 1e-12);
  EXPECT_NEAR(a.end.y, 10, 1e-12);
  const auto& l = std::get<part::LineEntity>(r.entities[1]);
  EXPECT_EQ(l.end, a.start);
  EXPECT_EQ(r.merged_points, 1u);
}

TEST(DxfSketchImport, DuplicatesAndZeroLength) {
  // The second line is the first one reversed, the third is only 0.0001 long, and the two radii
  // differ by 0.00001.
  const Groups file = entities_file(testing::line(0, 0, 5, 5) + testing::line(5, 5, 0, 0) +
                                    testing::line(1, 1, 1.0001, 1) + testing::circle(0, 0, 1) +
                                    testing::circle(0, 0, 1.00001));
  const auto r = ok(file, mm());
  EXPECT_EQ(ids_of(r), (std::vector<std::string>{"l1", "c1"}));
  // The reversed line and the second circle. Direction does not matter for a duplicate, and the
  // first of a pair is kept. The short line is reported as skipped instead.
  EXPECT_EQ(r.duplicates, 2u);
  EXPECT_EQ(r.skipped, (DxfCounts{{"zero-length", 1}}));
}

TEST(DxfSketchImport, CirclesAndHalfArcs) {
  const Groups file = entities_file(testing::circle(50, 0, 3) + arc(0, 0, 10, 0, 180) + arc(0, 0, 10, 180, 360));
  const auto r = ok(file, mm());
  ASSERT_EQ(ids_of(r), (std::vector<std::string>{"c1", "a1", "a2"}));
  EXPECT_EQ(std::get<part::CircleEntity>(r.entities[0]).center, (Vec2{50, 0}));
  // The upper half runs from (10, 0) to (-10, 0) and the lower half back again. They share centre,
  // radius and end points, but they are different arcs and neither may be dropped as a duplicate.
  // The computed ends can differ by rounding, so exact equality relies on the weld.
  const auto& upper = std::get<part::ArcEntity>(r.entities[1]);
  const auto& lower = std::get<part::ArcEntity>(r.entities[2]);
  // The two arcs' ends weld together (each pair onto the first arc's end).
  EXPECT_EQ(upper.end, lower.start);
  EXPECT_EQ(upper.start, lower.end);
}

TEST(DxfSketchImport, IdsPerKind) {
  const auto lines = ok(entities_file(testing::line(0, 0, 1, 0) + testing::line(0, 5, 1, 5) + arc(9, 9, 1, 0, 90)),
                        mm());
  // Each kind has its own counter, so the arc is a1 although it comes third.
  EXPECT_EQ(ids_of(lines), (std::vector<std::string>{"l1", "l2", "a1"}));
  const auto ellipses = ok(entities_file(ellipse(0, 2 * kPi) + testing::Groups{{0, "ELLIPSE"}, {10, "20"}, {11, "3"},
                                                                             {40, "0.5"}} +
                                         ellipse(0, 1)),
                           mm());
  // The second ellipse has no groups 41 and 42 and is taken as full, so it becomes e2. The one
  // that sweeps from 0 to 1 is an arc, with its own id prefix and its own count.
  EXPECT_EQ(ids_of(ellipses), (std::vector<std::string>{"e1", "e2", "ea1"}));
  EXPECT_EQ(ellipses.counts, (DxfCounts{{"ellipse", 2}, {"elliptical_arc", 1}}));
  const auto& e = std::get<part::EllipseEntity>(ellipses.entities[0]);
  // The major axis is kept as its end point, while the minor one is only a length: 0.5 * 4 = 2.
  EXPECT_EQ(e.major, (Vec2{4, 0}));
  EXPECT_EQ(e.minor_radius, 2);
}

TEST(DxfSketchImport, OriginMinAndCenter) {
  // The point and the text lie outside the line's box on purpose, to show that they do not take
  // part in finding the origin.
  const Groups file = entities_file(testing::line(10, 20, 30, 25) + Groups{{0, "POINT"}, {10, "0"}, {20, "0"}} +
                                    Groups{{0, "TEXT"}, {1, "T"}, {10, "100"}, {20, "100"}, {40, "2"}});
  DxfImportOptions o = mm();
  o.points = true;
  o.origin = "min";
  const auto r = ok(file, o);
  ASSERT_EQ(ids_of(r), (std::vector<std::string>{"l1", "p1", "t1"}));
  // The line's box has its minimum at (10, 20), and everything shifts by that. Had the point at
  // (0, 0) counted, nothing would have moved.
  EXPECT_EQ(std::get<part::LineEntity>(r.entities[0]).start, (Vec2{0, 0}));
  EXPECT_EQ(std::get<part::PointEntity>(r.entities[1]).at, (Vec2{-10, -20}));
  EXPECT_EQ(std::get<part::TextEntity>(r.entities[2]).at, (Vec2{90, 80}));
  o.origin = "center";
  const auto c = ok(file, o);
  // The middle of the line's box is (20, 22.5), so the start (10, 20) becomes (-10, -2.5).
  EXPECT_EQ(std::get<part::LineEntity>(c.entities[0]).start, (Vec2{-10, -2.5}));
  // An unknown origin is refused, not treated as the default, and the message repeats the given
  // word.
  o.origin = "corner";
  auto bad = run(file, o);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), "origin must be file, center or min (got 'corner')");
}

TEST(DxfSketchImport, UnitsAndScale) {
  DxfImportOptions o;
  // The scale multiplies the file's unit: code 1 is the inch, so one drawing unit becomes 25.4 * 2
  // = 50.8 mm.
  o.scale = 2;
  const auto r = ok(entities_file(testing::line(0, 0, 1, 0), testing::header_insunits(1)), o);
  EXPECT_EQ(r.scale_to_mm, 50.8);
  EXPECT_EQ(r.units, "in");
  EXPECT_EQ(std::get<part::LineEntity>(r.entities[0]).end, (Vec2{50.8, 0}));
  // The file states its unit, so nothing had to be assumed.
  EXPECT_TRUE(r.warnings.empty());

  // Appears only if neither the file nor the caller gives a unit; the last check passes "mm" and
  // gets no warning for the same file.
  const std::string warning = "the file does not state its units ($INSUNITS); millimetres are assumed";
  const auto plain = ok(entities_file(testing::line(0, 0, 1, 0)));
  EXPECT_EQ(plain.warnings, std::vector<std::string>{warning});
  EXPECT_EQ(plain.units, "mm");
  EXPECT_TRUE(ok(entities_file(testing::line(0, 0, 1, 0)), mm()).warnings.empty());
}

TEST(DxfSketchImport, Failures) {
  struct Case {
    std::string name;
    std::string bytes;
    DxfImportOptions options;
    std::string message;
  };
  // One valid line on layer A, so that in the cases using it only the options can cause the error.
  const std::string good = ascii_dxf(entities_file(testing::line(0, 0, 1, 0, "A")));
  // Applies one change to fresh default options, so that each case shows just what differs.
  auto with = [](auto set) {
    DxfImportOptions o;
    set(o);
    return o;
  };
  // Exact messages are compared. NaN and infinity are refused with the same rule as 0, with the
  // value printed. Of the missing layers B and C the first one is named. An empty layer list
  // selects nothing, which differs from giving no list.
  const Case cases[] = {
      {"not DXF", "x\ny\n", {}, "line 1: expected a group code (not a DXF file?)"},
      {"units", good, with([](auto& o) { o.units = "inch"; }), "unknown units 'inch' (use mm, cm, m, in, ft or um)"},
      {"zero scale", good, with([](auto& o) { o.scale = 0.0; }), "scale must be > 0 (got 0)"},
      {"negative scale", good, with([](auto& o) { o.scale = -2.5; }), "scale must be > 0 (got -2.5)"},
      {"NaN scale", good, with([](auto& o) { o.scale = NAN; }), "scale must be > 0 (got NaN)"},
      {"infinite scale", good, with([](auto& o) { o.scale = INFINITY; }), "scale must be > 0 (got inf)"},
      {"missing layer", good, with([](auto& o) { o.layers = std::vector<std::string>{"A", "B", "C"}; }),
       "the file has no layer 'B'"},
      {"empty layer list", good, with([](auto& o) { o.layers = std::vector<std::string>{}; }),
       "nothing to import (no supported entities on the selected layers)"},
      {"negative tolerance", good, with([](auto& o) { o.tolerance = -0.1; }), "tolerance must be \u2265 0"},
      {"origin before tolerance", good,
       with([](auto& o) {
         // Both options are wrong here, and the message must be the one about the origin. This
         // fixes the order of the checks.
         o.tolerance = -1.0;
         o.origin = "x";
       }),
       "origin must be file, center or min (got 'x')"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = import_dxf_sketch({reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()}, c.options);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.message);
  }
}

TEST(DxfSketchImport, LayersAndConstruction) {
  // In the layer table, bit 1 of group 70 marks a frozen layer and a negative colour in group 62
  // one that is switched off.
  const Groups tables = testing::layer_table({{{2, "Frozen"}, {70, "1"}}, {{2, "Off"}, {62, "-1"}}, {{2, "On"}}});
  const Groups shapes = testing::line(0, 0, 1, 0, "Frozen") + testing::line(0, 1, 1, 1, "Off") +
                        testing::line(0, 2, 1, 2, "On") + testing::line(0, 3, 1, 3, "Undeclared");
  const auto visible = ok(entities_file(shapes, tables), mm());
  // With no layers chosen, frozen and switched-off ones are left out. A layer that entities use
  // but the table does not list counts as visible, so the lines at y 2 and y 3 remain.
  ASSERT_EQ(visible.entities.size(), 2u);
  EXPECT_EQ(std::get<part::LineEntity>(visible.entities[0]).start, (Vec2{0, 2}));

  DxfImportOptions o = mm();
  // A layer chosen by name is imported even if it is frozen, and visible layers that are not named
  // stay out.
  o.layers = std::vector<std::string>{"Frozen", "Undeclared"};
  o.construction_layers = std::vector<std::string>{"Undeclared"};
  const auto chosen = ok(entities_file(shapes, tables), o);
  ASSERT_EQ(chosen.entities.size(), 2u);
  EXPECT_FALSE(part::entity_is_construction(chosen.entities[0]));
  // Construction follows the layer of each entity: the line on Undeclared is marked, the one on
  // Frozen is not.
  EXPECT_TRUE(part::entity_is_construction(chosen.entities[1]));
}

TEST(DxfSketchImport, Texts) {
  const std::string long_text(2100, 'x');
  // The text of height 0 and the blank one give no entity and no warning. The MTEXT breaks at \P
  // into two texts, which become t4 and t5.
  const Groups file = entities_file(
      Groups{{0, "TEXT"}, {1, "Zero"}, {40, "0"}} + Groups{{0, "TEXT"}, {1, "   "}, {40, "1"}} +
      Groups{{0, "TEXT"}, {1, "Turned"}, {40, "2"}, {50, "29.999999999999996"}, {72, "2"}, {11, "1"}, {21, "1"}} +
      Groups{{0, "TEXT"}, {1, "Snow \xE2\x98\x83"}, {40, "2"}} + Groups{{0, "TEXT"}, {1, long_text}, {40, "2"}} +
      Groups{{0, "MTEXT"}, {1, "A\\PB"}, {40, "2"}});
  const auto r = ok(file, mm());
  // The text that fails its layout has taken its id (t3) before the check.
  ASSERT_EQ(ids_of(r), (std::vector<std::string>{"t1", "t2", "t4", "t5"}));
  const auto& turned = std::get<part::TextEntity>(r.entities[0]);
  // The file's 29.999999999999996 is tidied to exactly 30.
  EXPECT_EQ(turned.angle, 30.0);
  EXPECT_EQ(turned.align, part::TextAlign::Right);
  // Group 72 with value 2 means right-aligned, and the position then comes from groups 11 and 21.
  // The file gives no 10 and 20 for this text.
  EXPECT_EQ(turned.at, (Vec2{1, 1}));
  EXPECT_EQ(turned.height, 2.0);
  // The snowman has no glyph, but it stays in the stored text; only the warning tells that it is
  // not drawn.
  EXPECT_EQ(std::get<part::TextEntity>(r.entities[1]).text, "Snow \xE2\x98\x83");
  // Long texts are shortened to 30 characters in the message, so that the warning stays readable.
  EXPECT_EQ(r.warnings,
            (std::vector<std::string>{
                "text \"Snow \xE2\x98\x83\": characters without a glyph in the bundled font were left out",
                "text \"" + std::string(30, 'x') + "\" skipped: text is limited to 2000 characters"}));
  // The refused text does not count: t1, t2, t4 and t5 make 4.
  EXPECT_EQ(r.counts, (DxfCounts{{"text", 4}}));

  DxfImportOptions off = mm();
  off.text = false;
  // The file holds nothing but texts, so turning them off leaves nothing to import, and that is an
  // error.
  auto none = run(file, off);
  ASSERT_FALSE(none.has_value());
  const auto some = ok(entities_file(testing::line(0, 0, 1, 0) + Groups{{0, "MTEXT"}, {1, "A\\PB"}}), off);
  // Skipped texts are counted after the split into lines, so one MTEXT with \P adds 2.
  EXPECT_EQ(some.skipped, (DxfCounts{{"TEXT (text import off)", 2}}));
}

TEST(DxfSketchImport, Splines) {
  // A clamped cubic with default knots: no knots and no weights written;
  // the first point is welded to a line end 0.0003 away.
  const Groups cubic = {{0, "SPLINE"}, {71, "3"}, {10, "0"},  {20, "0"},  {10, "1"},  {20, "2"}, {10, "3"}, {20, "2"},
                        {10, "4"},     {20, "0"}, {40, "0"},  {40, "0"},  {40, "0"},  {40, "0"}, {40, "1"}, {40, "1"},
                        {40, "1"},     {40, "1"}};
  const auto r = ok(entities_file(cubic + testing::line(-5, 0, -0.0003, 0)), mm());
  ASSERT_EQ(ids_of(r), (std::vector<std::string>{"s1", "l1"}));
  const auto& s = std::get<part::SplineEntity>(r.entities[0]);
  EXPECT_EQ(s.kind, part::SplineKind::Control);
  EXPECT_EQ(s.degree, 3u);
  EXPECT_FALSE(s.knots.has_value());
  EXPECT_FALSE(s.weights.has_value());
  ASSERT_EQ(s.points.size(), 4u);
  // The gap between -0.0003 and 0 closes in the middle, at -0.00015. A spline's first control
  // point can move like a line end, unlike an arc's end.
  EXPECT_NEAR(s.points[0].x, -0.00015, 1e-12);
  EXPECT_EQ(s.points[0], std::get<part::LineEntity>(r.entities[1]).end);
  // The far end has no neighbour and keeps its place.
  EXPECT_EQ(s.points[3], (Vec2{4, 0}));

  // A rational quadratic (a quarter circle): weights, and its knots.
  const Groups rational = {{0, "SPLINE"}, {71, "2"}, {10, "1"}, {20, "0"}, {10, "1"}, {20, "1"}, {10, "0"}, {20, "1"},
                           {40, "0"},     {40, "0"}, {40, "0"}, {40, "1"}, {40, "1"}, {40, "1"}, {41, "1"},
                           {41, "0.7071067811865476"}, {41, "1"}};
  const auto q = ok(entities_file(rational), mm());
  const auto& qs = std::get<part::SplineEntity>(q.entities[0]);
  // The middle weight, about 0.7071, differs from the others and bends the curve into a true
  // circle. With weights present the knots are stored as well, although 0, 0, 0, 1, 1, 1 is the
  // plain clamped form that was left out above.
  ASSERT_TRUE(qs.weights.has_value());
  ASSERT_TRUE(qs.knots.has_value());
  EXPECT_EQ(*qs.knots, (std::vector<double>{0, 0, 0, 1, 1, 1}));
}

TEST(DxfSketchImport, WindingAndTinySplines) {
  // A spline winding across its whole extent with every piece: measured
  // through its sampled length, kept; a spline within the tolerance of a
  // point is zero-length.
  Groups zigzag{{0, "SPLINE"}, {71, "3"}};
  const int n = 400;
  // A cubic with n points needs n + 4 knots. The first four are 0, the last four are n - 3 = 397,
  // and those between count up from 1 to 396, which gives 397 pieces.
  for (int i = 0; i < n + 4; ++i) zigzag.push_back({40, testing::num(i < 4 ? 0 : (i >= n ? n - 3 : i - 3))});
  // The points cycle through the corners (0, 0), (100, 0), (0, 100) and (100, 100), so the curve
  // crosses the whole square again and again.
  for (int i = 0; i < n; ++i) {
    zigzag.push_back({10, testing::num((i % 2) * 100.0)});
    zigzag.push_back({20, testing::num(i % 4 < 2 ? 0.0 : 100.0)});
  }
  const Groups tiny = {{0, "SPLINE"}, {71, "2"}, {10, "5"}, {20, "5"}, {10, "5.0001"}, {20, "5"}, {10, "5"},
                       {20, "5.0001"}, {40, "0"}, {40, "0"}, {40, "0"}, {40, "1"}, {40, "1"}, {40, "1"}};
  const auto r = ok(entities_file(zigzag + tiny), mm());
  EXPECT_EQ(ids_of(r), std::vector<std::string>{"s1"});
  EXPECT_EQ(r.skipped, (DxfCounts{{"zero-length", 1}}));
  // The spline comes back with more control points than the file had: three for each of the 397
  // cubic pieces plus the first, 3 * 397 + 1 = 1192.
  EXPECT_EQ(std::get<part::SplineEntity>(r.entities[0]).points.size(), static_cast<std::size_t>(3 * (n - 3) + 1));
}

TEST(DxfSketchImport, ReportJson) {
  // One line, the same line reversed and an entity kind that the importer does not support, in a
  // file that states millimetres. Each ends up in a different part of the report.
  const auto r = ok(entities_file(testing::line(0, 0, 10, 0) + testing::line(10, 0, 0, 0) + Groups{{0, "HATCH"}},
                                  testing::header_insunits(4)));
  std::string out;
  json::JsonWriter w(out);
  write_dxf_import_report(w, r);
  // Key order and number format are part of the check. The reversed line appears under duplicates
  // and not under counts, the hatch is listed by its DXF name, and with no warnings there is no
  // key for them.
  EXPECT_EQ(out,
            R"j({"entities":1,"units":"mm","scaleToMm":1.0,"counts":{"line":1},"skipped":{"HATCH":1},)j"
            R"j("mergedPoints":0,"duplicates":1})j");
}

}  // namespace
}  // namespace lv::dxf
