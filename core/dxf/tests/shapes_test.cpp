/*
 * Checks how DXF records turn into drawing shapes, from arcs and nested blocks to splines and
 * text. Most tests build a list of groups in memory, write it in ASCII and binary form, read both
 * back, compare the two results and then examine the ASCII drawing. Block definitions go in as a
 * section of their own, which the INSERT records under test refer to by name. Some tests skip the
 * reader and call the bulge, text, transform and axis functions directly. The tests share no
 * changing state, so they can run in any order.
 */
#include "core/dxf/shapes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/dxf/reader.hpp"
#include "core/dxf/tests/dxf_fixture.hpp"
#include "core/part/sketch/curve_query.hpp"
#include "kernel/core/math_constants.hpp"

namespace lv::dxf {
namespace {

using part::ArcCurve;
using part::BezierChain;
using part::EllipseCurve;
using part::LineCurve;
using part::Vec2;
using testing::ascii_dxf;
using testing::binary_dxf;
using testing::entities_file;
using testing::G;
using testing::Groups;
using testing::section;

using lv::core::kPi;

// The two forms are compared by shape count, warnings and skipped counts; geometry is then checked
// by the caller on the ASCII result. If the ASCII read fails, an empty drawing is returned.
DxfDrawing read(const Groups& entities, const Groups& before = {}) {
  auto d = read_dxf(ascii_dxf(entities_file(entities, before)));
  EXPECT_TRUE(d.has_value()) << d.error();
  auto b = read_dxf(binary_dxf(entities_file(entities, before)));
  EXPECT_TRUE(b.has_value()) << b.error();
  if (d && b) {
    // Both forms give the same drawing.
    EXPECT_EQ(d->shapes.size(), b->shapes.size());
    EXPECT_EQ(d->warnings, b->warnings);
    EXPECT_EQ(d->skipped, b->skipped);
  }
  return d ? std::move(*d) : DxfDrawing{};
}

// Groups 10 and 20 hold the block's base point, the point of the block that an INSERT puts on its
// insertion point.
Groups block(std::string_view name, const Groups& body, double bx = 0, double by = 0) {
  return Groups{{0, "BLOCK"}, {2, std::string(name)}, {10, testing::num(bx)}, {20, testing::num(by)}} + body +
         Groups{{0, "ENDBLK"}};
}

// Group values past the binary types' ranges exist only in ASCII files.
DxfDrawing read_ascii(const Groups& entities, const Groups& before = {}) {
  auto d = read_dxf(ascii_dxf(entities_file(entities, before)));
  EXPECT_TRUE(d.has_value()) << d.error();
  return d ? std::move(*d) : DxfDrawing{};
}

// The reference points into the shape, so the drawing must stay alive while it is used; callers
// keep the drawing in a local for this reason. ADD_FAILURE is used because the ASSERT macros need
// a function that returns void.
template <typename T>
const T& as(const DxfShape& s) {
  const T* p = nullptr;
  if (const auto* c = s.curve()) p = std::get_if<T>(c);
  if (p == nullptr) {
    ADD_FAILURE() << "unexpected shape kind " << static_cast<int>(s.kind());
    // Static, because a reference to it leaves the function. A wrong kind thus gives a
    // default-built T and a recorded failure, not a null dereference.
    static const T empty{};
    return empty;
  }
  return *p;
}

void expect_near(Vec2 a, Vec2 b, double tol = 1e-9) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
}

TEST(DxfShapes, ArcSweeps) {
  struct Case {
    std::string start;
    std::string end;
    double sweep;
  };
  // The sweep is end minus start, brought above 0 and up to 360 degrees. From 350 to 10 gives -340
  // + 360 = 20, and 90 to 0 gives -90 + 360 = 270. Equal angles mean a full circle, not an empty
  // arc.
  const Case cases[] = {{"30", "30", 2 * kPi}, {"350", "10", 20 * kPi / 180}, {"90", "0", 270 * kPi / 180},
                        {"0", "360", 2 * kPi},  {"-90", "90", kPi}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start + " to " + c.end);
    const auto d = read({{0, "ARC"}, {10, "1"}, {20, "2"}, {40, "3"}, {50, c.start}, {51, c.end}});
    ASSERT_EQ(d.shapes.size(), 1u);
    const auto& arc = as<ArcCurve>(d.shapes[0]);
    EXPECT_NEAR(arc.sweep, c.sweep, 1e-12);
    EXPECT_EQ(arc.radius, 3);
    // The start point is checked as well, since an arc with the right sweep could still begin at
    // the wrong angle.
    expect_near(part::curve_point_at(arc, 0.0),
                Vec2{1, 2} + 3.0 * Vec2{std::cos(std::stod(c.start) * kPi / 180), std::sin(std::stod(c.start) * kPi / 180)});
  }
}

TEST(DxfShapes, ZeroRadiusAndUnsupportedKindsAreCounted) {
  // A missing, negative or unreadable radius is counted like a radius of zero. The lower-case
  // 3dface is counted under its upper-case name. The first ellipse has a major axis of zero
  // length, the second an axis ratio of 0.
  const auto d = read(Groups{{0, "CIRCLE"}, {40, "0"}} + Groups{{0, "ARC"}, {40, "-1"}} + Groups{{0, "ARC"}} +
                      Groups{{0, "CIRCLE"}, {40, "x"}} + Groups{{0, "HATCH"}} + Groups{{0, "3dface"}} +
                      Groups{{0, "ELLIPSE"}, {11, "0"}, {21, "0"}} + Groups{{0, "ELLIPSE"}, {11, "1"}, {40, "0"}});
  EXPECT_TRUE(d.shapes.empty());
  const DxfCounts skipped{{"3DFACE", 1},
                                                     {"ARC (zero radius)", 2},
                                                     {"CIRCLE (zero radius)", 2},
                                                     {"ELLIPSE (degenerate)", 2},
                                                     {"HATCH", 1}};
  EXPECT_EQ(d.skipped, skipped);
  // Skipped records show up in the counts alone; they add no warning.
  EXPECT_TRUE(d.warnings.empty());
}

TEST(DxfShapes, ExtrusionsOfCircles) {
  // Extrusion (0, 0, -1): the circle at (5, 0) of the object system lies at
  // (-5, 0) and runs clockwise.
  const auto flipped = read(testing::circle(5, 0, 2) + Groups{{210, "0"}, {220, "0"}, {230, "-1"}});
  ASSERT_EQ(flipped.shapes.size(), 1u);
  const auto& arc = as<ArcCurve>(flipped.shapes[0]);
  expect_near(arc.center, {-5, 0});
  EXPECT_EQ(arc.sweep, -2 * kPi);

  // Tilted by 60 degrees about x: an ellipse whose minor axis is r cos 60.
  const double tilt = 60 * kPi / 180;
  const auto tilted = read(testing::circle(0, 0, 4) + Groups{{210, "0"}, {220, testing::num(-std::sin(tilt))},
                                                            {230, testing::num(std::cos(tilt))}});
  ASSERT_EQ(tilted.shapes.size(), 1u);
  const auto& e = as<EllipseCurve>(tilted.shapes[0]);
  const double a = part::norm(e.major);
  const double b = part::norm(e.minor);
  // Which of the two axes is called major is left open, so they are compared by size: 4 and 4 *
  // 0.5 = 2.
  EXPECT_NEAR(std::max(a, b), 4.0, 1e-9);
  EXPECT_NEAR(std::min(a, b), 4.0 * std::cos(tilt), 1e-9);
  EXPECT_NEAR(core::dot(e.major, e.minor), 0.0, 1e-9);
  // Either direction round the ellipse is accepted, hence the absolute value.
  EXPECT_NEAR(std::fabs(e.sweep), 2 * kPi, 1e-12);
}

TEST(DxfShapes, InsertScalesAndMirrors) {
  const Groups blocks = section("BLOCKS", block("C", testing::circle(0, 0, 3)) +
                                              block("A", Groups{{0, "ARC"}, {40, "3"}, {50, "0"}, {51, "90"}}));
  struct Case {
    std::string name;
    std::string block;
    std::string sx, sy;
  };
  {
    // Unequal scales turn the circle of radius 3 into an ellipse with half-axes 3 * 2 = 6 and 3 *
    // 1 = 3.
    const auto d = read({{0, "INSERT"}, {2, "C"}, {10, "10"}, {20, "0"}, {41, "2"}, {42, "1"}}, blocks);
    ASSERT_EQ(d.shapes.size(), 1u);
    const auto& e = as<EllipseCurve>(d.shapes[0]);
    expect_near(e.center, {10, 0});
    EXPECT_NEAR(std::max(part::norm(e.major), part::norm(e.minor)), 6.0, 1e-12);
    EXPECT_NEAR(std::min(part::norm(e.major), part::norm(e.minor)), 3.0, 1e-12);
  }
  {
    // Equal scales must keep the circle an ArcCurve, with radius 3 * 2 = 6, and not make it an
    // ellipse with equal axes.
    const auto d = read({{0, "INSERT"}, {2, "C"}, {41, "2"}, {42, "2"}}, blocks);
    ASSERT_EQ(d.shapes.size(), 1u);
    EXPECT_EQ(as<ArcCurve>(d.shapes[0]).radius, 6.0);
  }
  {
    // Mirrored in x: the radius stays and the sweep changes sign; the
    // quarter arc from (3, 0) to (0, 3) runs from (-3, 0) to (0, 3).
    const auto d = read({{0, "INSERT"}, {2, "A"}, {41, "-1"}}, blocks);
    ASSERT_EQ(d.shapes.size(), 1u);
    const auto& arc = as<ArcCurve>(d.shapes[0]);
    EXPECT_EQ(arc.radius, 3.0);
    EXPECT_NEAR(arc.sweep, -kPi / 2, 1e-12);
    expect_near(part::curve_point_at(arc, 0.0), {-3, 0});
    expect_near(part::curve_point_at(arc, 1.0), {0, 3});
  }
  {
    // Rotated 90 degrees about the insertion point, block base (1, 0).
    const Groups based = section("BLOCKS", block("L", testing::line(1, 0, 2, 0), 1, 0));
    // The base point is taken off first, then the rotation is applied, then the insertion point is
    // added. The line (1, 0) to (2, 0) becomes (0, 0) to (1, 0), then (0, 0) to (0, 1), and ends
    // up as (5, 5) to (5, 6). Another order would put it elsewhere.
    const auto d = read({{0, "INSERT"}, {2, "L"}, {10, "5"}, {20, "5"}, {50, "90"}}, based);
    ASSERT_EQ(d.shapes.size(), 1u);
    const auto& line = as<LineCurve>(d.shapes[0]);
    expect_near(line.start, {5, 5});
    expect_near(line.end, {5, 6});
  }
}

TEST(DxfShapes, NestingStopsAtSixteenLevels) {
  // Block S draws a line and then inserts itself one unit to the right, so nothing but the depth
  // limit ends the recursion. The line of level n starts at x = n - 1, which is 15 on level
  // sixteen; the INSERT that would open the next level is counted as skipped.
  const Groups blocks =
      section("BLOCKS", block("S", testing::line(0, 0, 1, 0) + Groups{{0, "INSERT"}, {2, "S"}, {10, "1"}}));
  const auto d = read({{0, "INSERT"}, {2, "S"}}, blocks);
  EXPECT_EQ(d.shapes.size(), 16u);
  EXPECT_EQ(d.warnings, std::vector<std::string>{"block 'S' is nested too deeply"});
  EXPECT_EQ(d.skipped, (DxfCounts{{"INSERT (nesting)", 1}}));
  // The last line drawn is the one of the sixteenth level.
  expect_near(as<LineCurve>(d.shapes.back()).start, {15, 0});
}

TEST(DxfShapes, ArraysAndTheirLimit) {
  const Groups blocks = section("BLOCKS", block("P", {{0, "POINT"}}));
  // Group 70 is the column count and 71 the row count, with spacings in 44 and 45. That makes 200
  // * 50 = 10000 copies, and the last lies at (199 * 2, 49 * 3) = (398, 147).
  const auto ok = read({{0, "INSERT"}, {2, "P"}, {70, "200"}, {71, "50"}, {44, "2"}, {45, "3"}}, blocks);
  ASSERT_EQ(ok.shapes.size(), 10000u);
  const auto& last = std::get<DxfPoint>(ok.shapes.back().geometry);
  EXPECT_EQ(last, (DxfPoint{398, 147}));
  const auto& second = std::get<DxfPoint>(ok.shapes[1].geometry);
  EXPECT_EQ(second, (DxfPoint{0, 3}));  // rows run inside columns

  // 200 * 101 = 20200 copies are too many. The INSERT is then dropped as a whole, with no partial
  // array, and counted once.
  const auto big = read({{0, "INSERT"}, {2, "P"}, {70, "200"}, {71, "101"}}, blocks);
  EXPECT_TRUE(big.shapes.empty());
  EXPECT_TRUE(big.warnings.empty());
  EXPECT_EQ(big.skipped, (DxfCounts{{"INSERT (array too large)", 1}}));

  // Counts beyond 64 bits multiply without overflow; negatives mean one.
  const auto huge = read_ascii({{0, "INSERT"}, {2, "P"}, {70, "9223372036854775807"}, {71, "9223372036854775807"}}, blocks);
  EXPECT_EQ(huge.skipped, (DxfCounts{{"INSERT (array too large)", 1}}));
  const auto negative = read_ascii({{0, "INSERT"}, {2, "P"}, {70, "-5"}, {71, "-9223372036854775808"}}, blocks);
  EXPECT_EQ(negative.shapes.size(), 1u);
}

TEST(DxfShapes, MissingBlockWarnsOnceForAllCopies) {
  const Groups blocks = section("BLOCKS", block("X", {{0, "INSERT"}, {2, "Y"}}));
  // Block X exists but holds an INSERT of Y, which does not. Each of the 100 * 100 copies meets
  // the gap, so the count is 10000, while the warning appears once.
  const auto d = read({{0, "INSERT"}, {2, "X"}, {70, "100"}, {71, "100"}}, blocks);
  EXPECT_EQ(d.warnings, std::vector<std::string>{"block 'Y' is missing"});
  EXPECT_EQ(d.skipped, (DxfCounts{{"INSERT (missing block)", 10000}}));
  // The total is 20001, two for each copy plus one, so work is counted even where no shape comes
  // of it.
  EXPECT_EQ(d.visited, 1u + 10000u + 10000u);
}

TEST(DxfShapes, LayersOfBlockEntities) {
  // An entity on layer "0" or without a layer takes the layer of the INSERT that places it; one on
  // "B" keeps its own. This passes down through nesting: the INSERT of J has no layer and gets A,
  // and J's point on "0" gets A from it.
  const Groups blocks = section("BLOCKS", block("K", testing::line(0, 0, 1, 0, "0") + testing::line(0, 0, 2, 0, "B") +
                                                         Groups{{0, "POINT"}} + Groups{{0, "INSERT"}, {2, "J"}}) +
                                              block("J", {{0, "POINT"}, {8, "0"}}));
  const auto d = read({{0, "INSERT"}, {2, "K"}, {8, "A"}}, blocks);
  std::vector<std::string> layers;
  for (const auto& s : d.shapes) layers.push_back(s.layer_name());
  EXPECT_EQ(layers, (std::vector<std::string>{"A", "B", "A", "A"}));
  // A top-level record without a layer is on "0".
  const auto top = read({{0, "POINT"}});
  EXPECT_EQ(top.shapes[0].layer_name(), "0");
}

TEST(DxfShapes, BulgePolylines) {
  // A bulge is the tangent of a quarter of the arc's sweep, so 1 gives 4 * atan(1) = pi, a half
  // circle of radius 5 over the chord of 10. A positive bulge runs counterclockwise, which puts
  // the middle of the arc below the chord, at (5, -5).
  const std::vector<BulgeVertex> half{{0, 0, 1}, {10, 0, 0}};
  const auto open = bulge_polyline(half, false);
  ASSERT_EQ(open.size(), 1u);
  const auto& arc = std::get<ArcCurve>(open[0]);
  EXPECT_NEAR(arc.radius, 5, 1e-12);
  expect_near(arc.center, {5, 0});
  EXPECT_NEAR(arc.sweep, kPi, 1e-12);
  expect_near(part::curve_point_at(arc, 0.5), {5, -5});

  const auto closed = bulge_polyline(half, true);
  // A bulge belongs to the segment that starts at its vertex. The closing segment therefore uses
  // the last vertex's bulge of 0 and is a straight line.
  ASSERT_EQ(closed.size(), 2u);
  EXPECT_EQ(std::get<LineCurve>(closed[1]), (LineCurve{{10, 0}, {0, 0}}));

  // Coincident vertices give no zero-length segment; a flat bulge a line.
  const auto repeated = bulge_polyline({{0, 0, 0}, {0, 0, 0}, {1, 0, 1e-13}, {2, 0, 0}}, false);
  ASSERT_EQ(repeated.size(), 2u);
  EXPECT_EQ(repeated[0].index(), 0u);
  EXPECT_EQ(repeated[1].index(), 0u);
}

TEST(DxfShapes, Polylines) {
  // LWPOLYLINE: a later 20 or 42 without a new 10 is ignored.
  const auto lw = read({{0, "LWPOLYLINE"}, {70, "1"}, {10, "0"}, {20, "0"}, {42, "1"}, {20, "7"}, {10, "10"},
                        {20, "0"}, {40, "3"}});
  ASSERT_EQ(lw.shapes.size(), 2u);
  EXPECT_EQ(lw.shapes[0].kind(), DxfShapeKind::Arc);
  // The closing line ends at (0, 0), which shows that the stray 20 with value 7 did not move the
  // first vertex. The width in group 40 has no effect on the shapes.
  EXPECT_EQ(as<LineCurve>(lw.shapes[1]), (LineCurve{{10, 0}, {0, 0}}));
  EXPECT_TRUE(lw.warnings.empty());

  const auto tilted = read({{0, "LWPOLYLINE"}, {8, "T"}, {10, "0"}, {20, "0"}, {10, "1"}, {20, "0"}, {210, "1"},
                            {220, "0"}, {230, "0"}});
  EXPECT_EQ(tilted.warnings,
            std::vector<std::string>{"a polyline on layer 'T' is not parallel to XY; it was projected"});

  // Flag 64 marks a polyface mesh. Its VERTEX and SEQEND records are consumed along with it, so
  // the skipped counts hold one entry and not one for each record.
  const auto mesh = read(Groups{{0, "POLYLINE"}, {70, "64"}, {0, "VERTEX"}, {10, "0"}, {0, "VERTEX"}, {10, "1"},
                                {0, "SEQEND"}});
  EXPECT_TRUE(mesh.shapes.empty());
  EXPECT_EQ(mesh.skipped, (DxfCounts{{"POLYLINE (mesh)", 1}}));

  // A 2D POLYLINE with extrusion (0, 0, -1) mirrors x and its bulges; spline
  // frame vertices (flag 16) are left out.
  const auto flipped =
      read(Groups{{0, "POLYLINE"}, {210, "0"}, {220, "0"}, {230, "-1"}, {0, "VERTEX"}, {10, "0"}, {20, "0"},
                  {42, "1"}, {0, "VERTEX"}, {10, "9"}, {20, "9"}, {70, "16"}, {0, "VERTEX"}, {10, "10"}, {20, "0"},
                  {0, "SEQEND"}});
  // With the frame vertex at (9, 9) left in there would be two segments. The remaining half circle
  // is the one of BulgePolylines with x negated: centre (5, 0) goes to (-5, 0), and the direction
  // becomes clockwise.
  ASSERT_EQ(flipped.shapes.size(), 1u);
  const auto& arc = as<ArcCurve>(flipped.shapes[0]);
  expect_near(arc.center, {-5, 0});
  EXPECT_NEAR(arc.sweep, -kPi, 1e-12);
  expect_near(part::curve_point_at(arc, 0.5), {-5, -5});
}

TEST(DxfShapes, Splines) {
  const Groups control = {{0, "SPLINE"}, {8, "S"}, {71, "3"}, {10, "0"}, {20, "0"}, {10, "1"}, {20, "1"},
                          {10, "2"}, {20, "-1"}, {10, "3"}, {20, "0"}};
  // Four control points of degree 3 need 4 + 3 + 1 = 8 knots. Repeating the end knots four times
  // leaves a single span, so one Bezier segment results and the curve ends on the last control
  // point.
  const Groups knots8 = {{40, "0"}, {40, "0"}, {40, "0"}, {40, "0"}, {40, "1"}, {40, "1"}, {40, "1"}, {40, "1"}};
  {
    const auto d = read(control + knots8);
    ASSERT_EQ(d.shapes.size(), 1u);
    const auto& chain = as<BezierChain>(d.shapes[0]);
    ASSERT_EQ(chain.segments.size(), 1u);
    expect_near(part::curve_point_at(chain, 1.0), {3, 0});
  }
  struct Failure {
    std::string name;
    Groups groups;
    std::string message;
  };
  // The order of the checks matters for the messages. Degree -2 with 4 control points asks for 4 -
  // 2 + 1 = 3 knots, which is what the record has, so the range check has to refuse it. The huge
  // degree already fails on the knot count; adding to it in signed 64-bit arithmetic would
  // overflow. In the last case the missing 21 groups leave y at 0, so both fit points are the
  // same.
  const Failure failures[] = {
      {"seven knots", control + Groups(knots8.begin(), knots8.end() - 1),
       "7 knots for 4 control points of degree 3"},
      {"no points", {{0, "SPLINE"}, {8, "S"}}, "no control or fit points"},
      {"one fit point", {{0, "SPLINE"}, {8, "S"}, {11, "1"}, {21, "1"}}, "no control or fit points"},
      {"zero weight", control + knots8 + Groups{{41, "1"}, {41, "0"}, {41, "1"}, {41, "1"}}, "non-positive weight"},
      {"negative degree whose knots match",
       Groups{{0, "SPLINE"}, {8, "S"}, {71, "-2"}, {10, "0"}, {10, "1"}, {10, "2"}, {10, "3"}, {40, "0"},
              {40, "1"}, {40, "2"}},
       "spline degree must be 1 to 9 (got -2)"},
      {"huge degree",
       Groups{{0, "SPLINE"}, {8, "S"}, {71, "9223372036854775807"}, {10, "0"}, {10, "1"}},
       "0 knots for 2 control points of degree 9223372036854775807"},
      {"coincident fit points", {{0, "SPLINE"}, {8, "S"}, {11, "1"}, {11, "1"}}, "spline points 0 and 1 coincide"},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.name);
    // Read in ASCII form only, because the huge degree does not fit the 16-bit integer that group
    // 71 has in binary files.
    const auto d = read_ascii(f.groups);
    EXPECT_TRUE(d.shapes.empty());
    EXPECT_EQ(d.warnings, std::vector<std::string>{"a spline on layer 'S' was skipped: " + f.message});
    EXPECT_EQ(d.skipped, (DxfCounts{{"SPLINE (invalid)", 1}}));
  }
  // Fit points with end tangents; a 20 after a 30 still sets the y.
  const auto fit = read({{0, "SPLINE"}, {11, "0"}, {21, "0"}, {11, "5"}, {31, "0"}, {21, "5"}, {11, "10"},
                         {21, "0"}, {12, "0"}, {22, "1"}, {13, "0"}, {23, "-1"}});
  ASSERT_EQ(fit.shapes.size(), 1u);
  const auto& chain = as<BezierChain>(fit.shapes[0]);
  // The three fit points give two segments with equal chords, so the middle point is reached at
  // parameter 0.5.
  expect_near(part::curve_point_at(chain, 0.5), {5, 5});
  // The start handle points along the start tangent, a third of the chord.
  const part::Homog h = chain.segments[0][1];
  // Dividing by w turns the homogeneous control point into a plain one. The first chord is
  // sqrt(50) = 7.071 long, so the handle lies 2.357 up the y axis.
  expect_near({h.x / h.w, h.y / h.w}, {0, std::hypot(5.0, 5.0) / 3});
}

TEST(DxfShapes, Texts) {
  {
    const auto d = read({{0, "TEXT"}, {1, "%%c10"}, {10, "1"}, {20, "2"}, {40, "3"}});
    ASSERT_EQ(d.shapes.size(), 1u);
    const auto& t = std::get<DxfText>(d.shapes[0].geometry);
    EXPECT_EQ(*t.text, "\xC3\x98" "10");
    EXPECT_EQ(t.x, 1);
    EXPECT_EQ(t.y, 2);
    EXPECT_EQ(t.height, 3);
    EXPECT_EQ(t.align, 0);
  }
  {
    // A non-zero group 72 makes the second point, groups 11 and 21, the anchor in place of 10 and
    // 20. Without a group 40 the height falls back to 2.5.
    const auto d = read({{0, "TEXT"}, {1, "c"}, {10, "1"}, {20, "2"}, {11, "7"}, {21, "8"}, {72, "1"}});
    const auto& t = std::get<DxfText>(d.shapes.at(0).geometry);
    EXPECT_EQ(t.x, 7);
    EXPECT_EQ(t.y, 8);
    EXPECT_EQ(t.align, 1);
    EXPECT_EQ(t.height, 2.5);
  }
  {
    // Two lines, the second 1.667 heights below the first.
    const auto d = read({{0, "MTEXT"}, {1, "A\\PB"}, {10, "0"}, {20, "10"}, {40, "2"}, {71, "3"}});
    ASSERT_EQ(d.shapes.size(), 2u);
    const auto& a = std::get<DxfText>(d.shapes[0].geometry);
    const auto& b = std::get<DxfText>(d.shapes[1].geometry);
    EXPECT_EQ(*a.text, "A");
    EXPECT_EQ(*b.text, "B");
    EXPECT_EQ(a.align, 2);
    EXPECT_NEAR(b.y, 10 - 2 * 1.667, 1e-12);
    EXPECT_NEAR(b.x, 0, 1e-12);
  }
  {
    // Empty lines give no shape, and an MTEXT with nothing but blank lines is not counted as
    // skipped either.
    const auto d = read({{0, "MTEXT"}, {1, "\\PA\\P"}});
    ASSERT_EQ(d.shapes.size(), 1u);
    const auto e = read({{0, "MTEXT"}, {1, "\\P \\P"}});
    EXPECT_TRUE(e.shapes.empty());
    EXPECT_TRUE(e.skipped.empty());
  }
  {
    // Content from the 3 groups then the 1 group; the direction vector
    // sets the rotation.
    const auto d = read({{0, "MTEXT"}, {1, "!"}, {3, "{\\fArial|b0;x"}, {3, "\\S1^2;}"}, {11, "0"}, {21, "1"}});
    ASSERT_EQ(d.shapes.size(), 1u);
    const auto& t = std::get<DxfText>(d.shapes[0].geometry);
    EXPECT_EQ(*t.text, "x1/2!");
    EXPECT_NEAR(t.rotation, 90, 1e-12);
  }
  {
    // A text in a block scaled by 2 and mirrored: the height doubles and
    // the direction turns round.
    const Groups blocks = section("BLOCKS", block("T", {{0, "TEXT"}, {1, "t"}, {40, "1"}}));
    const auto d = read({{0, "INSERT"}, {2, "T"}, {41, "-2"}, {42, "2"}}, blocks);
    const auto& t = std::get<DxfText>(d.shapes.at(0).geometry);
    EXPECT_EQ(t.height, 2);
    // 180 and -180 degrees are the same direction, so both are accepted.
    EXPECT_NEAR(std::fabs(t.rotation), 180, 1e-12);
  }
}

TEST(DxfText, DecodingRules) {
  struct Case {
    std::string in;
    std::string out;
  };
  // The letter after %% may be in either case. Underline and overline switches vanish from the
  // text, while an unknown code such as %%x stays as written.
  const Case plain[] = {{"%%c10", "\xC3\x98" "10"}, {"90%%D", "90\xC2\xB0"}, {"%%p0.1", "\xC2\xB1" "0.1"},
                        {"%%uA%%O", "A"},            {"100%%%", "100%"},      {"%%x", "%%x"}};
  for (const Case& c : plain) EXPECT_EQ(decode_dxf_text(c.in), c.out) << c.in;
  // A lone surrogate like D800 has no UTF-8 form and is dropped. After \U+ four characters are
  // consumed even if they are not hex digits, so zz12ab leaves ab; without the plus sign,
  // everything up to the semicolon goes. A backslash at the very end is kept, and the %% codes
  // work here too.
  const Case mtext[] = {
      {"A\\PB", "A\nB"},
      {"a\\~b", "a b"},
      {"\\\\ \\{ \\}", "\\ { }"},
      {"{\\fArial|b0;x\\S1^2;}", "x1/2"},
      {"\\S3#4", "3/4"},
      {"\\U+00e9t\\U+00E9", "\xC3\xA9t\xC3\xA9"},
      {"\\U+D800x", "x"},
      {"\\U+zz12ab", "ab"},
      {"\\Uxyz;ok", "ok"},
      {"\\Lunder\\l", "under"},
      {"\\H2.5x;big", "big"},
      {"\\pxqc;para", "para"},
      {"end\\", "end\\"},
      {"%%c\\P%%d", "\xC3\x98\n\xC2\xB0"},
  };
  for (const Case& c : mtext) EXPECT_EQ(decode_mtext(c.in), c.out) << c.in;
  // Lines of nothing but white space are dropped, but the spaces around the text of a kept line
  // stay.
  EXPECT_EQ(text_lines(" a \n\n \t\nb"), (std::vector<std::string>{" a ", "b"}));
}

TEST(DxfShapes, TransformedCurvesKeepTheirPoints) {
  // Every point of an arc or ellipse lands where the transform takes it,
  // whichever form the result takes.
  const part::SketchCurve curves[] = {
      ArcCurve{2, 0.3, 4.0, {1, -1}},
      EllipseCurve{0.5, -2.0, {3, 4}, {2, 1}, {-0.5, 1}},
  };
  // In turn: equal scaling with a shift, unequal scaling, a mirror, a rotation with a shift, and a
  // shear. Unequal scaling and the shear turn a circular arc into part of an ellipse.
  const DxfTransform transforms[] = {
      {2, 0, 0, 2, 1, 1}, {2, 0, 0, 1, 0, 0}, {-1, 0, 0, 1, 5, 0}, {0.6, -0.8, 0.8, 0.6, 0, 3}, {1, 0.5, 0, 1, 0, 0}};
  for (const auto& c : curves) {
    for (const auto& t : transforms) {
      const auto mapped = transform_shape(c, t);
      // The same parameter is used on both sides, so start, direction and pace along the curve
      // must survive, not just its outline.
      for (double u : {0.0, 0.25, 0.5, 1.0}) {
        expect_near(part::curve_point_at(mapped, u), t.apply(part::curve_point_at(c, u)), 1e-9);
      }
    }
  }
  // The conjugate axes of a sheared circle end up perpendicular.
  const auto e = ellipse_from_conjugate_axes({1, 0}, {0.5, 1}, 0, 2 * kPi, {0, 0});
  EXPECT_NEAR(core::dot(e.major, e.minor), 0, 1e-12);
}

TEST(DxfShapes, OcsBasisFollowsTheArbitraryAxisRule) {
  // For a normal close to z, the x axis is the world's y crossed with the normal, which gives (1,
  // 0, 0) here. The y axis is then the normal crossed with x.
  const OcsBasis z = ocs_basis({0, 0, 1});
  EXPECT_EQ(z.ax, (core::Vector3{1, 0, 0}));
  EXPECT_EQ(z.ay, (core::Vector3{0, 1, 0}));
  // Away from z, the world's z is crossed with the normal instead, giving (0, 1, 0). The input has
  // length 2, so unit axes show that it is normalized.
  const OcsBasis x = ocs_basis({2, 0, 0});
  EXPECT_EQ(x.ax, (core::Vector3{0, 1, 0}));
  EXPECT_EQ(x.ay, (core::Vector3{0, 0, 1}));
  // Neither sign nor length matters for being parallel, but a tilt of 0.001 to 1, about 0.06
  // degrees, is already too much.
  EXPECT_TRUE(parallel_to_z({0, 0, -3}));
  EXPECT_FALSE(parallel_to_z({0, 0.001, 1}));
  // A zero extrusion does not divide by zero.
  const OcsBasis zero = ocs_basis({0, 0, 0});
  EXPECT_TRUE(std::isfinite(zero.ax.x) && std::isfinite(zero.ay.y));
}

}  // namespace
}  // namespace lv::dxf
