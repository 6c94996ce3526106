#include "kernel/fillet/sections.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kernel/fillet/tests/fillet_fixtures.hpp"
#include "kernel/geometry/bspline_surface.hpp"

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

// A contact on the seam of a face that closes on itself (a cylinder once
// around) has two parameters; the sections must take the one on their
// neighbours' side, since the constructions lay lines between consecutive
// sections' parameters. Once a quarter-turn groove bottom's first contact came
// at the far end of the turn, and its chamfer ran once around the cylinder.
TEST(FilletSections, ContactsOnAClosingSeamStayOnTheirNeighboursSide) {
  const Faces s;
  const NurbsSurface cylinder = test::cylinder_patch(10.0, 0.0, 4.0);
  const auto [u_range, v_range] = geometry::bspline_surface_parameter_range(cylinder);
  const double lo = v_range.first;
  const double hi = v_range.second;
  const double step = (hi - lo) / 400.0;
  // The contacts' v on the cylinder: station i at lo + i step, but the ones
  // named reported at the seam's other end.
  const auto reporting = [&](std::int64_t seam_index, double seam_v) {
    return [=](std::int64_t i, SectionContext& c) -> std::optional<FilletSection> {
      if (i == 0 && c.boundary.start) return c.boundary.start->section;
      const double v = i == seam_index ? seam_v : lo + static_cast<double>(i) * step;
      return FilletSection{{}, {}, {hi, hi}, {}, {0.5, v}, {}};
    };
  };
  struct Case {
    const char* name;
    std::int64_t seam_index;
    double seam_v;
    bool extend;
    double expected;
  };
  for (const Case& c : {Case{"first contact at the far end", 0, hi, false, lo},
                        Case{"first contact a hair inside the far end", 0, hi - 1e-9 * (hi - lo), false, lo},
                        Case{"extended start before the seam", -1, hi, true, lo},
                        Case{"a contact off the seam stays", 0, lo + 0.5 * (hi - lo), false, lo + 0.5 * (hi - lo)}}) {
    SCOPED_TRACE(c.name);
    const auto sections =
        fillet_sections_collect(s.a, cylinder, s.spine, 4, s.law, false, c.extend, {}, reporting(c.seam_index, c.seam_v));
    ASSERT_TRUE(sections);
    const std::size_t at = static_cast<std::size_t>(c.seam_index + (c.extend ? 1 : 0));
    EXPECT_NEAR((*sections)[at].uv1.y, c.expected, 1e-12);
    EXPECT_EQ((*sections)[at].uv1.x, 0.5);
    // The plane does not close on itself: its parameters at its corner stay.
    EXPECT_EQ((*sections)[at].uv0, (core::Point2{hi, hi}));
    for (std::size_t k = 0; k < sections->size(); ++k) {
      const double station = static_cast<double>(k) - (c.extend ? 1.0 : 0.0);
      if (k != at) EXPECT_EQ((*sections)[k].uv1.y, lo + station * step) << k;
    }
  }

  // The last contact of a turn that ends on the seam comes at the near end.
  const auto ending = [&](std::int64_t i, SectionContext&) -> std::optional<FilletSection> {
    const double v = i == 4 ? lo : hi - static_cast<double>(4 - i) * step;
    return FilletSection{{}, {}, {}, {}, {0.5, v}, {}};
  };
  const auto ended = fillet_sections_collect(s.a, cylinder, s.spine, 4, s.law, false, false, {}, ending);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->back().uv1.y, hi);

  // A fixed section is another edge's as well and is returned as given.
  const FilletSection given{{}, {}, {}, {}, {0.5, hi}, {}};
  const BoundarySections boundary{StationSection{given, 0.0}, std::nullopt};
  const auto fixed = fillet_sections_collect(s.a, cylinder, s.spine, 4, s.law, false, false, boundary, reporting(-5, hi));
  ASSERT_TRUE(fixed);
  EXPECT_EQ(fixed->front(), given);
}

}  // namespace
}  // namespace lv::fillet
