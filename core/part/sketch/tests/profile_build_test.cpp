/*
 * Checks how parametric profiles (rectangle, circle, slot, polygon, path) become closed outlines,
 * and which error text each bad input gives. A shared fixture holds the parameter scope, so a size
 * can be a number or a parameter name, and one name is set up to fail. Outlines with simple
 * coordinates are compared whole, while others are checked through single points, segment counts
 * or the signed area of their flattened polygon. The last test builds a list of profiles, where
 * the error also names the profile's index.
 */
#include "core/part/sketch/profile_build.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lv::part {
namespace {

// Equals 1 - cos(45 degrees). The midpoint of a rounded corner with radius 1 lies this far in from
// both sides, so the corner at (4, 0) has its arc midpoint at (4 - kE, kE).
constexpr double kE = 0.2928932188134524;  // quarter-arc midpoint inset per unit radius

// Shoelace sum over the flattened outline, positive when it runs counter-clockwise. Arcs are
// replaced by chords, so slots and rounded rectangles come out slightly small and their checks
// need a wide tolerance.
double area(const ProfileOutline& outline) {
  const auto poly = path_polygon(outline);
  double sum = 0;
  // The index wraps because the polygon does not repeat its first point at the end.
  for (std::size_t i = 0; i < poly.size(); ++i) sum += cross(poly[i], poly[(i + 1) % poly.size()]);
  return sum / 2;
}

// Counter-clockwise from the lower left corner and closed on it, the form in which the sharp
// rectangles are expected.
PathLoop box(Vec2 lo, Vec2 hi) {
  return PathLoop{lo, {LineTo{{hi.x, lo.y}}, LineTo{hi}, LineTo{{lo.x, hi.y}}, LineTo{lo}}};
}

// gtest creates a new fixture object for each test, so a change to scope in one test cannot reach
// another.
class ProfileBuild : public testing::Test {
 protected:
  ParameterScope scope;
  void SetUp() override {
    scope.values["w"] = 20;
    scope.values["six"] = 6;
    // An expression naming this parameter fails with this text inside its message. Tests use it to
    // see which input was evaluated, and under what label it is reported.
    scope.errors["bad"] = "cycle: bad -> bad";
  }
  std::expected<ProfileOutline, std::string> build(const Profile& p) { return build_profile_outline(p, scope); }
  void expect_outline(const Profile& p, const ProfileOutline& expected) {
    const auto r = build(p);
    // A failed assertion leaves only this helper, which keeps *r from being read without a value.
    // The calling test goes on.
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(*r, expected);
  }
};

TEST_F(ProfileBuild, RectanglePlacementAndSharpCorners) {
  const std::optional<ExprPoint2> none;
  struct Case {
    RectProfile profile;
    PathLoop expected;
  };
  // With neither center nor corner the rectangle is centred on the origin, and a given corner is
  // the lower left one. In the third case "w" is 20, so center (1, 2) gives x from 1 - 20 to 1 +
  // 20 and y from 2 - 10 to 2 + 10.
  const Case cases[] = {
      {{none, none, 40.0, 20.0}, box({-20, -10}, {20, 10})},
      {{none, ExprPoint2{5.0, 5.0}, 40.0, 20.0}, box({5, 5}, {45, 25})},
      {{ExprPoint2{1.0, 2.0}, none, 40.0, "w"}, box({-19, -8}, {21, 12})},
      // Radii up to 1e-9 keep the corners sharp.
      {{none, none, 40.0, 20.0, 0.0}, box({-20, -10}, {20, 10})},
      {{none, none, 40.0, 20.0, 5e-10}, box({-20, -10}, {20, 10})},
      {{none, none, 40.0, 20.0, 1e-9}, box({-20, -10}, {20, 10})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "start " << c.expected.start.x << "," << c.expected.start.y);
    expect_outline(c.profile, c.expected);
  }
  const auto rounded = build(RectProfile{none, none, 40.0, 20.0, 2e-9});
  ASSERT_TRUE(rounded.has_value());
  // Just above the limit all four sides and four arcs are present.
  EXPECT_EQ(std::get<PathLoop>(*rounded).segments.size(), 8u);
}

TEST_F(ProfileBuild, RoundedRectangle) {
  const std::optional<ExprPoint2> none;
  // Radius half the height: the vertical sides vanish, four arcs and two lines remain.
  const PathLoop half_height{{1, 0},
                             {LineTo{{3, 0}}, ArcThrough{{4 - kE, kE}, {4, 1}}, ArcThrough{{4 - kE, 2 - kE}, {3, 2}},
                              LineTo{{1, 2}}, ArcThrough{{kE, 2 - kE}, {0, 1}}, ArcThrough{{kE, kE}, {1, 0}}}};
  // The vertical sides would be 2 - 2 * 1 = 0 long and the horizontal ones run from x = 1 to x =
  // 3. The path starts where the lower left arc ends, at (1, 0).
  expect_outline(RectProfile{none, ExprPoint2{0.0, 0.0}, 4.0, 2.0, 1.0}, half_height);
  // Just above the half: accepted and clamped to it.
  expect_outline(RectProfile{none, ExprPoint2{0.0, 0.0}, 4.0, 2.0, 1.0 + 1e-13}, half_height);

  // Sides no longer than 1e-9 are left out even when not exactly zero.
  const auto nearly_square = build(RectProfile{none, ExprPoint2{0.0, 0.0}, 2.0 + 5e-10, 2.0, 1.0});
  // The horizontal sides would be 2 + 5e-10 - 2 * 1 = 5e-10 long and the vertical ones 0, so only
  // the arcs remain.
  ASSERT_TRUE(nearly_square.has_value());
  for (const auto& s : std::get<PathLoop>(*nearly_square).segments) EXPECT_TRUE(std::holds_alternative<ArcThrough>(s));
  EXPECT_EQ(std::get<PathLoop>(*nearly_square).segments.size(), 4u);

  // 40 x 20 with radius 10: every arc's midpoint lies on its corner circle, the
  // loop closes and runs counter-clockwise with the rounded area.
  const auto r10 = build(RectProfile{none, none, 40.0, 20.0, 10.0});
  ASSERT_TRUE(r10.has_value());
  const auto& path = std::get<PathLoop>(*r10);
  EXPECT_EQ(path.segments.size(), 6u);
  EXPECT_EQ(segment_end(path.segments.back()), path.start);
  // Rounding four corners removes (4 - pi) * 10 * 10, about 85.8, from 40 * 20, leaving about
  // 714.2. A clockwise loop would give a negative area and fail.
  EXPECT_NEAR(area(*r10), 800.0 - (4 - M_PI) * 100, 0.5);
  // Listed in path order: lower right, upper right, upper left, lower left. The radius is half the
  // height, so the two centres on each side coincide at x = 20 - 10 or x = -20 + 10.
  const Vec2 centres[] = {{10, 0}, {10, 0}, {-10, 0}, {-10, 0}};
  std::size_t arc = 0;
  for (const auto& s : path.segments) {
    if (const auto* a = std::get_if<ArcThrough>(&s)) {
      EXPECT_NEAR(dist(a->through, centres[arc++]), 10.0, 1e-12);
    }
  }
}

TEST_F(ProfileBuild, CirclesAndZeroLengthSlotsAreCircleOutlines) {
  // The third field is the diameter, so 10 becomes radius 5. The radius stays empty because giving
  // both is an error.
  expect_outline(CircleProfile{{1.0, 2.0}, std::nullopt, 10.0}, CircleLoop{{1, 2}, 5});
  expect_outline(CircleProfile{{0.0, 0.0}, "w"}, CircleLoop{{0, 0}, 20});
  // A slot shorter than 1e-9 is its end circle; its angle is never evaluated.
  expect_outline(SlotProfile{{3.0, 4.0}, 0.0, 6.0, "bad"}, CircleLoop{{3, 4}, 3});
  expect_outline(SlotProfile{{3.0, 4.0}, 5e-10, 6.0}, CircleLoop{{3, 4}, 3});
}

TEST_F(ProfileBuild, Slot) {
  // The length runs between the centres of the end arcs, not from tip to tip: length 10 puts them
  // at x = -5 and x = 5, and half the width, 2, puts the tips at -7 and 7.
  const PathLoop expected{{-5, -2},
                          {LineTo{{5, -2}}, ArcThrough{{7, 0}, {5, 2}}, LineTo{{-5, 2}}, ArcThrough{{-7, 0}, {-5, -2}}}};
  expect_outline(SlotProfile{{0.0, 0.0}, 10.0, 4.0}, expected);
  const auto tilted = build(SlotProfile{{1.0, 1.0}, 10.0, 4.0, 30.0});
  ASSERT_TRUE(tilted.has_value());
  // The straight part covers 10 * 4 = 40 and the two half discs of radius 2 add pi * 4.
  EXPECT_NEAR(area(*tilted), 40.0 + M_PI * 4, 0.05);  // counter-clockwise
  const auto& start = std::get<PathLoop>(*tilted).start;
  // The untilted start (-5, -2) is turned counter-clockwise by 30 degrees about the slot's center
  // and then moved by (1, 1), giving about (-2.33, -3.23).
  EXPECT_NEAR(start.x, 1 - 5 * std::cos(M_PI / 6) + 2 * std::sin(M_PI / 6), 1e-12);
  EXPECT_NEAR(start.y, 1 - 5 * std::sin(M_PI / 6) - 2 * std::cos(M_PI / 6), 1e-12);
}

TEST_F(ProfileBuild, Polygon) {
  struct Case {
    Expr sides;
    std::size_t steps;
  };
  // Values very close to a whole number are rounded, so 2.9999999995 counts as 3 although it lies
  // below the minimum. A value such as 6.1 is too far off and is an error.
  const Case cases[] = {{6.0000000001, 6}, {"six", 6}, {3.0, 3}, {1000.0, 1000}, {2.9999999995, 3}};
  for (const auto& c : cases) {
    const auto r = build(PolygonProfile{{2.0, 3.0}, c.sides, 10.0});
    ASSERT_TRUE(r.has_value()) << r.error();
    const auto& path = std::get<PathLoop>(*r);
    // The radius reaches to the vertices, and without rotation vertex 0 lies on the +x side: 2 +
    // 10 = 12.
    EXPECT_EQ(path.start, (Vec2{12, 3}));
    EXPECT_EQ(path.segments.size(), c.steps);
    EXPECT_EQ(segment_end(path.segments.back()), path.start);  // back to vertex 0 exactly
    EXPECT_GT(area(*r), 0.0);
  }
  const auto rotated = build(PolygonProfile{{0.0, 0.0}, 4.0, 2.0, 90.0});
  ASSERT_TRUE(rotated.has_value());
  const auto& path = std::get<PathLoop>(*rotated);
  // The rotation is in degrees and moves vertex 0 from (2, 0) to (0, 2). The cosine of a rounded
  // pi / 2 is not exactly zero, so x needs a tiny tolerance.
  EXPECT_NEAR(path.start.x, 0.0, 1e-15);
  EXPECT_EQ(path.start.y, 2.0);
  EXPECT_NEAR(segment_end(path.segments[0]).x, -2.0, 1e-15);
}

TEST_F(ProfileBuild, PathClosing) {
  struct Case {
    PathProfile profile;
    std::size_t steps;
  };
  // The steps count includes an added closing line. At x = 1000 the closing tolerance is 1e-9 *
  // 1000 = 1e-6, so a gap of 5e-7 needs no line while 2e-6 does.
  const Case cases[] = {
      // Open: a closing line is added.
      {{{0.0, 0.0}, {ProfileLine{{10.0, 0.0}}, ArcSegment{{15.0, 5.0}, {10.0, 10.0}}}}, 3},
      // Ends 1 mm from the start: closed by a line.
      {{{0.0, 0.0}, {ProfileLine{{10.0, 0.0}}, ProfileLine{{5.0, 5.0}}, ProfileLine{{1.0, 0.0}}}}, 4},
      // Ends exactly at the start.
      {{{0.0, 0.0}, {ProfileLine{{10.0, 0.0}}, ProfileLine{{5.0, 5.0}}, ProfileLine{{0.0, 0.0}}}}, 3},
      // Within 1e-9 times the start's largest coordinate.
      {{{1000.0, 0.0}, {ProfileLine{{1010.0, 0.0}}, ProfileLine{{1005.0, 5.0}}, ProfileLine{{1000.0 + 5e-7, 0.0}}}}, 3},
      // Just outside it.
      {{{1000.0, 0.0}, {ProfileLine{{1010.0, 0.0}}, ProfileLine{{1005.0, 5.0}}, ProfileLine{{1000.0 + 2e-6, 0.0}}}}, 4},
  };
  for (const auto& c : cases) {
    const auto r = build(c.profile);
    ASSERT_TRUE(r.has_value()) << r.error();
    const auto& path = std::get<PathLoop>(*r);
    EXPECT_EQ(path.segments.size(), c.steps);
    if (path.segments.size() > c.profile.segments.size()) {
      // The added line must end on the start itself, so that the loop closes without a gap.
      EXPECT_EQ(path.segments.back(), (PathSegment{LineTo{path.start}}));
    }
  }
  // This path runs clockwise and keeps that direction: the builder does not turn path profiles
  // around.
  expect_outline(PathProfile{{0.0, 1.0}, {ArcSegment{{1.0, 0.0}, {0.0, -1.0}}, ArcSegment{{-1.0, 0.0}, {0.0, 1.0}}}},
                 PathLoop{{0, 1}, {ArcThrough{{1, 0}, {0, -1}}, ArcThrough{{-1, 0}, {0, 1}}}});
}

TEST_F(ProfileBuild, Errors) {
  const std::optional<ExprPoint2> none;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::string bad = "parameter 'bad' is invalid: cycle: bad -> bad";
  struct Case {
    Profile profile;
    std::string message;
  };
  // The corner radius limit is half the shorter side, 20 / 2 = 10. A diameter is halved before its
  // check, so -2 is reported as radius -1. The path whose arc is bad in both through[1] and to[0]
  // reports only the first.
  const Case cases[] = {
      {RectProfile{none, none, 0.0, 10.0}, "width must be > 0 (got 0)"},
      {RectProfile{none, none, 10.0, -1.0}, "height must be > 0 (got -1)"},
      {RectProfile{none, none, "bad", 10.0}, "width: " + bad},
      {RectProfile{ExprPoint2{0.0, 0.0}, ExprPoint2{1.0, 1.0}, 20.0, 10.0}, "give either center or corner, not both"},
      {RectProfile{none, ExprPoint2{0.0, "bad"}, 20.0, 10.0}, "corner[1]: " + bad},
      {RectProfile{none, none, 40.0, 20.0, 10.001}, "cornerRadius must be between 0 and 10 (got 10.001)"},
      {RectProfile{none, none, 40.0, 20.0, -1.0}, "cornerRadius must be between 0 and 10 (got -1)"},
      {RectProfile{none, none, 40.0, 20.0, "bad"}, "cornerRadius: " + bad},
      {CircleProfile{{0.0, 0.0}}, "circle needs a radius or diameter"},
      {CircleProfile{{0.0, 0.0}, 1.0, 2.0}, "give either radius or diameter, not both"},
      {CircleProfile{{0.0, 0.0}, std::nullopt, -2.0}, "radius must be > 0 (got -1)"},
      {CircleProfile{{0.0, 0.0}, 0.0}, "radius must be > 0 (got 0)"},
      {CircleProfile{{0.0, 0.0}, std::nullopt, "bad"}, "diameter: " + bad},
      {CircleProfile{{"bad", 0.0}}, "center[0]: " + bad},
      {PolygonProfile{{0.0, 0.0}, 2.0, 1.0}, "sides must be a whole number from 3 to 1000 (got 2)"},
      {PolygonProfile{{0.0, 0.0}, 2.5, 1.0}, "sides must be a whole number from 3 to 1000 (got 2.5)"},
      {PolygonProfile{{0.0, 0.0}, 6.1, 1.0}, "sides must be a whole number from 3 to 1000 (got 6.1)"},
      {PolygonProfile{{0.0, 0.0}, 1001.0, 1.0}, "sides must be a whole number from 3 to 1000 (got 1001)"},
      {PolygonProfile{{0.0, 0.0}, 1e6, 1.0}, "sides must be a whole number from 3 to 1000 (got 1000000)"},
      {PolygonProfile{{0.0, 0.0}, 6.0, 0.0}, "radius must be > 0 (got 0)"},
      {PolygonProfile{{0.0, 0.0}, 6.0, 1.0, "bad"}, "rotation: " + bad},
      {SlotProfile{{0.0, 0.0}, -1.0, 2.0}, "length must be >= 0 (got -1)"},
      {SlotProfile{{0.0, 0.0}, 1.0, 0.0}, "width must be > 0 (got 0)"},
      {SlotProfile{{0.0, 0.0}, 1.0, 2.0, "bad"}, "angle: " + bad},
      {PathProfile{{0.0, 0.0}, {}}, "path has no segments"},
      // The start is evaluated before the segment list is looked at.
      {PathProfile{{0.0, "bad"}, {}}, "start[1]: " + bad},
      {PathProfile{{0.0, 0.0}, {ProfileLine{{"bad", 0.0}}}}, "segments[0].line[0]: " + bad},
      {PathProfile{{0.0, 0.0}, {ProfileLine{{1.0, 0.0}}, ArcSegment{{2.0, "bad"}, {"bad", 0.0}}}},
       "segments[1].arc.through[1]: " + bad},
      {PathProfile{{0.0, 0.0}, {ProfileLine{{1.0, 0.0}}, ProfileLine{{1.0, 1.0}}, ArcSegment{{2.0, 1.0}, {0.0, "bad"}}}},
       "segments[2].arc.to[1]: " + bad},
  };
  for (const auto& c : cases) {
    const auto r = build(c.profile);
    ASSERT_FALSE(r.has_value()) << c.message;
    EXPECT_EQ(r.error(), c.message);
  }
  // Not-a-number and huge sizes never reach the geometry.
  const Profile nans[] = {PolygonProfile{{0.0, 0.0}, 1e300, 1.0}, RectProfile{none, none, 40.0, 20.0, nan}, PolygonProfile{{0.0, 0.0}, nan, 1.0},
                          SlotProfile{{0.0, 0.0}, nan, 2.0}, CircleProfile{{0.0, 0.0}, nan}};
  // Ordered comparisons with not-a-number are false, so a check that only rejects values <= 0
  // would let it through. The printed index tells the kind of profile, so the two polygons look
  // alike in a failure.
  for (const auto& p : nans) EXPECT_FALSE(build(p).has_value()) << p.index();
}

TEST_F(ProfileBuild, CollectNamesTheFailingProfile) {
  // Profiles 1 and 2 are both invalid, but only the first failure is reported, with a zero-based
  // index.
  const std::vector<Profile> profiles{
      CircleProfile{{0.0, 0.0}, 1.0},
      PathProfile{{0.0, 0.0}, {ProfileLine{{1.0, 0.0}}, ProfileLine{{1.0, 1.0}}, ArcSegment{{2.0, 1.0}, {0.0, "bad"}}}},
      CircleProfile{{0.0, 0.0}}};
  const auto r = collect_sketch_profiles(profiles, scope);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "profile 1: segments[2].arc.to[1]: parameter 'bad' is invalid: cycle: bad -> bad");
  const auto ok = collect_sketch_profiles({CircleProfile{{0.0, 0.0}, 1.0}, RectProfile{std::nullopt, std::nullopt, 2.0, 2.0}}, scope);
  ASSERT_TRUE(ok.has_value());
  ASSERT_EQ(ok->size(), 2u);
  EXPECT_EQ((*ok)[0], (ProfileOutline{CircleLoop{{0, 0}, 1}}));
  // An empty list is a success with no outlines.
  EXPECT_TRUE(collect_sketch_profiles({}, scope)->empty());
}

}  // namespace
}  // namespace lv::part
