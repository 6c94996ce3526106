#include "core/part/sketch/profile_build.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace lv::part {
namespace {

std::vector<Vec2> ends(const ProfileLoop& loop) {
  std::vector<Vec2> pts;
  for (const auto& s : std::get<PathLoop>(loop).segments) pts.push_back(segment_end(s));
  return pts;
}

double area(const ProfileLoop& loop) {
  const auto poly = path_polygon(loop);
  double sum = 0;
  for (std::size_t i = 0; i < poly.size(); ++i) sum += cross(poly[i], poly[(i + 1) % poly.size()]);
  return sum / 2;
}

void expect_closed(const ProfileLoop& loop) {
  const auto& path = std::get<PathLoop>(loop);
  ASSERT_FALSE(path.segments.empty());
  EXPECT_EQ(segment_end(path.segments.back()), path.start);
}

class ProfileBuild : public testing::Test {
 protected:
  ParameterScope scope;
  void SetUp() override {
    scope.values["w"] = 20;
    scope.values["six"] = 6;
    scope.errors["bad"] = "cycle: bad -> bad";
  }
  std::expected<ProfileLoop, std::string> build(const Profile& p, std::size_t index = 0) {
    return build_profile_sketch(p, index, scope);
  }
};

TEST_F(ProfileBuild, RectangleForms) {
  const auto centred = build(RectProfile{std::nullopt, std::nullopt, 20.0, 10.0});
  ASSERT_TRUE(centred.has_value()) << centred.error();
  EXPECT_EQ(std::get<PathLoop>(*centred).start, (Vec2{-10, -5}));
  EXPECT_EQ(ends(*centred), (std::vector<Vec2>{{10, -5}, {10, 5}, {-10, 5}, {-10, -5}}));

  const auto cornered = build(RectProfile{std::nullopt, ExprPoint2{1.0, 2.0}, "w", 10.0});
  ASSERT_TRUE(cornered.has_value());
  EXPECT_EQ(std::get<PathLoop>(*cornered).start, (Vec2{1, 2}));
  EXPECT_NEAR(area(*cornered), 200.0, 1e-9);

  // Rounded corners: four arcs, the area of the rounded shape.
  const auto rounded = build(RectProfile{std::nullopt, std::nullopt, 20.0, 10.0, 2.0});
  ASSERT_TRUE(rounded.has_value());
  expect_closed(*rounded);
  EXPECT_NEAR(area(*rounded), 200.0 - (4 - M_PI) * 4, 0.05);
  // Half the short side: the short sides become half circles (no zero-length lines).
  for (double r : {5.0, 5.0 + 1e-13}) {
    const auto stadium = build(RectProfile{std::nullopt, std::nullopt, 20.0, 10.0, r});
    ASSERT_TRUE(stadium.has_value()) << stadium.error();
    EXPECT_EQ(std::get<PathLoop>(*stadium).segments.size(), 6u);
    expect_closed(*stadium);
  }
}

TEST_F(ProfileBuild, CirclePolygonSlot) {
  const auto circle = build(CircleProfile{{1.0, 1.0}, std::nullopt, 10.0});
  ASSERT_TRUE(circle.has_value());
  EXPECT_EQ(std::get<PathLoop>(*circle).start, (Vec2{6, 1}));
  expect_closed(*circle);

  const auto hexagon = build(PolygonProfile{{0.0, 0.0}, 6.0000000001, 2.0});
  ASSERT_TRUE(hexagon.has_value()) << hexagon.error();
  EXPECT_EQ(std::get<PathLoop>(*hexagon).start, (Vec2{2, 0}));
  EXPECT_EQ(std::get<PathLoop>(*hexagon).segments.size(), 6u);
  expect_closed(*hexagon);
  const auto rotated = build(PolygonProfile{{0.0, 0.0}, "six", 2.0, 90.0});
  ASSERT_TRUE(rotated.has_value());
  EXPECT_NEAR(std::get<PathLoop>(*rotated).start.y, 2.0, 1e-15);

  const auto slot = build(SlotProfile{{0.0, 0.0}, 10.0, 4.0});
  ASSERT_TRUE(slot.has_value());
  expect_closed(*slot);
  EXPECT_NEAR(area(*slot), 40.0 + M_PI * 4, 0.05);
  EXPECT_GT(area(*slot), 0.0);
  // Zero length: a circle, and the angle is not even evaluated.
  const auto round = build(SlotProfile{{0.0, 0.0}, 0.0, 4.0, "bad"});
  ASSERT_TRUE(round.has_value());
  EXPECT_EQ(std::get<PathLoop>(*round).start, (Vec2{2, 0}));
}

TEST_F(ProfileBuild, PathClosing) {
  const auto open = build(PathProfile{{0.0, 0.0}, {ProfileLine{{10.0, 0.0}}, ArcSegment{{15.0, 5.0}, {10.0, 10.0}}}});
  ASSERT_TRUE(open.has_value());
  EXPECT_EQ(std::get<PathLoop>(*open).segments.size(), 3u);  // closing line added
  expect_closed(*open);
  const auto closed = build(PathProfile{{0.0, 0.0}, {ProfileLine{{10.0, 0.0}}, ProfileLine{{5.0, 5.0}}, ProfileLine{{0.0, 0.0}}}});
  EXPECT_EQ(std::get<PathLoop>(*closed).segments.size(), 3u);
}

TEST_F(ProfileBuild, Errors) {
  struct Case {
    Profile profile;
    std::string message;
  };
  const Case cases[] = {
      {RectProfile{std::nullopt, std::nullopt, 0.0, 10.0}, "profile 3: width must be > 0 (got 0)"},
      {RectProfile{std::nullopt, std::nullopt, 10.0, -1.0}, "profile 3: height must be > 0 (got -1)"},
      {RectProfile{ExprPoint2{0.0, 0.0}, ExprPoint2{1.0, 1.0}, 20.0, 10.0}, "profile 3: give either center or corner, not both"},
      {RectProfile{std::nullopt, std::nullopt, 20.0, 10.0, 5.1}, "profile 3: cornerRadius must be between 0 and 5 (got 5.1)"},
      {RectProfile{std::nullopt, std::nullopt, 20.0, 10.0, -0.5}, "profile 3: cornerRadius must be between 0 and 5 (got -0.5)"},
      {RectProfile{std::nullopt, ExprPoint2{0.0, "bad"}, 20.0, 10.0}, "profile 3: corner[1]: parameter 'bad' is invalid: cycle: bad -> bad"},
      {RectProfile{std::nullopt, std::nullopt, "bad", 10.0}, "profile 3: width: parameter 'bad' is invalid: cycle: bad -> bad"},
      {CircleProfile{{0.0, 0.0}}, "profile 3: circle needs a radius or diameter"},
      {CircleProfile{{0.0, 0.0}, 1.0, 2.0}, "profile 3: give either radius or diameter, not both"},
      {CircleProfile{{0.0, 0.0}, std::nullopt, -4.0}, "profile 3: radius must be > 0 (got -2)"},
      {PolygonProfile{{0.0, 0.0}, 2.0, 1.0}, "profile 3: sides must be a whole number from 3 to 1000 (got 2)"},
      {PolygonProfile{{0.0, 0.0}, 2.5, 1.0}, "profile 3: sides must be a whole number from 3 to 1000 (got 2.5)"},
      {PolygonProfile{{0.0, 0.0}, 1001.0, 1.0}, "profile 3: sides must be a whole number from 3 to 1000 (got 1001)"},
      {PolygonProfile{{0.0, 0.0}, 6.0, 0.0}, "profile 3: radius must be > 0 (got 0)"},
      {SlotProfile{{0.0, 0.0}, -1.0, 2.0}, "profile 3: length must be >= 0 (got -1)"},
      {SlotProfile{{0.0, 0.0}, 1.0, 0.0}, "profile 3: width must be > 0 (got 0)"},
      {PathProfile{{0.0, 0.0}, {}}, "profile 3: path has no segments"},
      {PathProfile{{0.0, 0.0}, {ProfileLine{{1.0, 0.0}}, ArcSegment{{2.0, 1.0}, {"bad", 0.0}}}},
       "profile 3: segments[1].arc.to[0]: parameter 'bad' is invalid: cycle: bad -> bad"},
  };
  for (const auto& c : cases) {
    const auto r = build(c.profile, 3);
    ASSERT_FALSE(r.has_value()) << c.message;
    EXPECT_EQ(r.error(), c.message);
  }
}

TEST_F(ProfileBuild, CollectStopsAtFirstFailure) {
  const std::vector<Profile> profiles{CircleProfile{{0.0, 0.0}, 1.0}, CircleProfile{{0.0, 0.0}}, RectProfile{}};
  const auto r = collect_sketch_profiles(profiles, scope);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "profile 1: circle needs a radius or diameter");
  EXPECT_TRUE(collect_sketch_profiles({}, scope)->empty());
}

}  // namespace
}  // namespace lv::part
