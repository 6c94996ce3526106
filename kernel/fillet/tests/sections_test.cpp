#include "kernel/fillet/sections.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kernel/fillet/tests/fillet_fixtures.hpp"

namespace lv::fillet {
namespace {

using core::Point3;

// A section function that records the stations it is asked for: station i at
// (i / n) t_end + (1 - i / n) t_start, the fixed sections at 0 and n.
struct Recorder {
  std::vector<double> params;
  std::int64_t fail_at = -100;

  SectionFunction function() {
    return [this](std::int64_t i, SectionContext& c) -> std::optional<FilletSection> {
      const double s = static_cast<double>(i) / static_cast<double>(c.intervals);
      const double param = (1.0 - s) * c.station_range.first + s * c.station_range.second;
      params.push_back(param);
      if (i == fail_at) {
        c.failed = true;
        return std::nullopt;
      }
      if (i == 0 && c.boundary.start) return c.boundary.start->section;
      if (i == static_cast<std::int64_t>(c.intervals) && c.boundary.end) return c.boundary.end->section;
      return FilletSection{{param, static_cast<double>(i), 0}, {}, {}, {}, {}, {}};
    };
  }
};

struct Faces {
  NurbsSurface a = test::plane_patch({-2, -2, 0}, {2, -2, 0}, {-2, 2, 0});
  NurbsSurface b = test::plane_patch({0, -2, -2}, {0, 2, -2}, {0, -2, 2});
  FilletCurve spine = test::line_curve({0, -1, 0}, {0, 1, 0});
  RadiusFunction law = ConstantRadiusLaw{0.2};
};

TEST(FilletSections, StationsSpanTheRangeAndExtendOneIntervalEachWay) {
  const Faces s;
  Recorder plain;
  const auto two = fillet_sections_collect(s.a, s.b, s.spine, 1, s.law, false, false, {}, plain.function());
  ASSERT_TRUE(two);
  EXPECT_EQ(two->size(), 2u);
  EXPECT_EQ(plain.params, (std::vector<double>{0.0, 1.0}));

  Recorder extended;
  const auto four = fillet_sections_collect(s.a, s.b, s.spine, 1, s.law, false, true, {}, extended.function());
  ASSERT_TRUE(four);
  EXPECT_EQ(four->size(), 4u);
  EXPECT_EQ(extended.params, (std::vector<double>{-1.0, 0.0, 1.0, 2.0}));
  EXPECT_EQ((*four)[0].center.y, -1.0);

  // A NURBS spine's range is its knot range.
  const FilletCurve knots = test::line_curve({0, -1, 0}, {0, 1, 0}, 2.0, 6.0);
  Recorder ranged;
  ASSERT_TRUE(fillet_sections_collect(s.a, s.b, knots, 4, s.law, false, false, {}, ranged.function()));
  EXPECT_EQ(ranged.params, (std::vector<double>{2, 3, 4, 5, 6}));
}

TEST(FilletSections, AFixedStartSectionMovesTheStationsAndIsReturnedAsGiven) {
  const Faces s;
  const FilletSection given{{9, 9, 9}, {1, 2, 3}, {0.1, 0.2}, {4, 5, 6}, {0.3, 0.4}, {7, 8, 9}};
  const BoundarySections boundary{StationSection{given, 0.2}, std::nullopt};
  Recorder r;
  const auto sections = fillet_sections_collect(s.a, s.b, s.spine, 4, s.law, false, false, boundary, r.function());
  ASSERT_TRUE(sections);
  ASSERT_EQ(sections->size(), 5u);
  EXPECT_EQ((*sections)[0], given);
  EXPECT_EQ(r.params.front(), 0.2);
  EXPECT_EQ(r.params.back(), 1.0);
}

TEST(FilletSections, AFailingStationDiscardsEverything) {
  const Faces s;
  Recorder last;
  last.fail_at = 3;
  EXPECT_FALSE(fillet_sections_collect(s.a, s.b, s.spine, 3, s.law, false, false, {}, last.function()));
  EXPECT_EQ(last.params.size(), 4u);
  EXPECT_EQ(test::fault_text([&] {
              (void)fillet_sections_collect(s.a, s.b, s.spine, 0, s.law, false, false, {}, last.function());
            }),
            "a fillet section collection needs at least one interval");
}

TEST(FilletSections, RollingBallSectionsAlongAStraightEdge) {
  const Faces s;
  // The section function of a constant-radius fillet between the floor and
  // the wall: the ball at each station of the spine along the y axis.
  const SectionFunction ball = [](std::int64_t i, SectionContext& c) -> std::optional<FilletSection> {
    const double f = static_cast<double>(i) / static_cast<double>(c.intervals);
    const double t = (1.0 - f) * c.station_range.first + f * c.station_range.second;
    const auto [a, b] = c.curve_range;
    const double r = c.radius_law((t - a) / (b - a));
    auto section = rolling_ball_contact(fillet_curve_subs(c.spine, t), fillet_curve_der(c.spine, t), c.surface0,
                                        c.surface1, c.flip, r);
    if (!section) c.failed = true;
    return section;
  };
  const auto sections = fillet_sections_collect(s.a, s.b, s.spine, 4, s.law, false, false, {}, ball);
  ASSERT_TRUE(sections);
  ASSERT_EQ(sections->size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    const Point3 c = (*sections)[i].center;
    EXPECT_NEAR(std::abs(c.x), 0.2, 1e-12);
    EXPECT_NEAR(std::abs(c.z), 0.2, 1e-12);
    EXPECT_NEAR(c.y, -1.0 + 0.5 * static_cast<double>(i), 1e-12);
  }
}

}  // namespace
}  // namespace lv::fillet
