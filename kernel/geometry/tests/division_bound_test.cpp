#include "kernel/geometry/division_bound.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kernel/core/math_constants.hpp"
#include "kernel/geometry/knot_insertion.hpp"
#include "kernel/geometry/surface_division.hpp"
#include "kernel/geometry/surface_kinds.hpp"

namespace lv::geometry {
namespace {

using core::Point3;
using lv::core::kPi;

KnotVec bound_knots(std::size_t p, std::size_t m, std::size_t spans) {
  std::vector<double> k(p + 1, 0.0);
  for (std::size_t i = 1; i < spans; ++i) k.insert(k.end(), m, static_cast<double>(i) / static_cast<double>(spans));
  k.insert(k.end(), p + 1, 1.0);
  return KnotVec{k};
}

// A closed loop of rows (a loft's sections) swept along v, every weight w.
std::vector<std::vector<core::Vector4>> loft_net(std::size_t rows, std::size_t cols, double w, double pinch = 1.0) {
  std::vector<std::vector<core::Vector4>> out(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    const double a = 2.0 * kPi * static_cast<double>(i) / static_cast<double>(rows);
    for (std::size_t j = 0; j < cols; ++j) {
      const double r = (3.0 + std::sin(1.7 * static_cast<double>(j) + a)) * (j == 0 ? pinch : 1.0);
      out[i].push_back(core::to_homogeneous(Point3{r * std::cos(a), r * std::sin(a), 4.0 * static_cast<double>(j)}, w));
    }
  }
  return out;
}

std::vector<std::vector<Point3>> plain_net(const std::vector<std::vector<core::Vector4>>& net) {
  std::vector<std::vector<Point3>> out;
  for (const auto& row : net) {
    auto& to = out.emplace_back();
    for (const core::Vector4& q : row) to.push_back({q.x / q.w, q.y / q.w, q.z / q.w});
  }
  return out;
}

std::optional<NetDivisionConstants> constants_of_surface(const Surface& s,
                                                         std::pair<ParameterPair, ParameterPair> range, double tol) {
  if (const auto* b = std::get_if<BsplineSurface<Point3>>(&static_cast<const Surface::variant&>(s))) {
    return net_division_constants(*b, range, tol);
  }
  return net_division_constants(std::get<NurbsSurface>(static_cast<const Surface::variant&>(s)), range, tol);
}

// The net with x inserted along v until it stands `times` in the v knots:
// the same surface, written as Bezier pieces meeting at x, whose partial
// across x jumps by rounding only.
std::pair<KnotVec, std::vector<std::vector<Point3>>> with_v_knot(const KnotVec& v,
                                                                const std::vector<std::vector<Point3>>& net, double x,
                                                                std::size_t times) {
  std::vector<std::vector<Point3>> out;
  KnotVec knots = v;
  for (const auto& row : net) {
    BsplineCurve<Point3> line = bspline_curve_new_or_panic(v, row);
    while (static_cast<std::size_t>(std::count(line.knot_vec.knots.begin(), line.knot_vec.knots.end(), x)) < times) {
      insert_knot_value(line, x);
    }
    knots = line.knot_vec;
    out.push_back(line.control_points);
  }
  return {knots, out};
}

struct BoundCase {
  std::string name;
  Surface surface;
  std::pair<ParameterPair, ParameterPair> range;
  double tol;
};

std::vector<BoundCase> bound_cases() {
  const KnotVec loft_u = bound_knots(14, 12, 3);
  const std::size_t loft_rows = loft_u.size() - 15;
  const KnotVec two_spans = bound_knots(3, 1, 2);
  const auto [chained, chained_net] = with_v_knot(two_spans, plain_net(loft_net(5, 5, 1.0)), 0.5, 3);
  // The points after the shared column moved a little: a slight crease.
  auto creased_net = chained_net;
  for (auto& row : creased_net) row[row.size() / 2 + 1].z += 2e-2;
  std::vector<BoundCase> out;
  for (const double tol : {1e-1, 1e-2, 1e-3}) {
    const std::string t = " tol " + std::to_string(tol);
    out.push_back({"loft 14 x 2" + t,
                   NurbsSurface{{loft_u, bound_knots(2, 1, 1)}, loft_net(loft_rows, 3, 1.0)},
                   {{0, 1}, {0, 1}},
                   tol});
    out.push_back({"loft 14 x 2, weights 2, half of it" + t,
                   NurbsSurface{{loft_u, bound_knots(2, 1, 1)}, loft_net(loft_rows, 3, 2.0)},
                   {{0.5, 1}, {0, 1}},
                   tol});
    out.push_back(
        {"polynomial 14 x 2, a corner" + t,
         bspline_surface_new_or_panic<Point3>({loft_u, bound_knots(2, 1, 1)}, plain_net(loft_net(loft_rows, 3, 1.0))),
         {{0.1, 0.45}, {0.25, 0.8}},
         tol});
    out.push_back({"bicubic over two spans" + t,
                   bspline_surface_new_or_panic<Point3>({two_spans, two_spans}, plain_net(loft_net(5, 5, 1.0))),
                   {{0, 1}, {0, 1}},
                   tol});
    // The same surface with its middle v knot standing three times (a chain
    // of Bezier pieces, as other systems write smooth surfaces), then with a
    // crease there.
    out.push_back({"bicubic over two spans, Bezier pieces along v" + t,
                   bspline_surface_new_or_panic<Point3>({two_spans, chained}, chained_net),
                   {{0, 1}, {0, 1}},
                   tol});
    out.push_back({"bicubic over two spans, Bezier pieces along v, creased" + t,
                   bspline_surface_new_or_panic<Point3>({two_spans, chained}, creased_net),
                   {{0, 1}, {0, 1}},
                   tol});
    // Two planes meeting at a ridge along a knot standing three times, at
    // u = 1/3, which no halving of the box reaches: no second partials, so
    // only the jump makes the cells across the ridge halve.
    std::vector<std::vector<Point3>> roof;
    for (std::size_t i = 0; i < 7; ++i) {
      const double x = i <= 3 ? static_cast<double>(i) / 9.0 : 1.0 / 3.0 + static_cast<double>(i - 3) * 2.0 / 9.0;
      roof.push_back({{x, 0.0, std::fabs(x - 1.0 / 3.0)}, {x, 1.0, std::fabs(x - 1.0 / 3.0)}});
    }
    const KnotVec ridge_u{{0, 0, 0, 0, 1.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0, 1, 1, 1, 1}};
    out.push_back({"a ridge: two planes meeting at a knot standing three times" + t,
                   bspline_surface_new_or_panic<Point3>({ridge_u, bound_knots(1, 1, 1)}, roof),
                   {{0, 1}, {0, 1}},
                   tol});
    // A net whose middle u knot stands three times at a real crease.
    out.push_back({"crease at an inner u knot standing three times" + t,
                   NurbsSurface{{bound_knots(3, 3, 2), bound_knots(2, 1, 1)}, loft_net(7, 3, 1.0)},
                   {{0, 1}, {0, 1}},
                   tol});
    // A first column pulled nearly onto the axis: |S_v| nearly vanishes
    // there, where the division may halve u a long way.
    out.push_back({"loft pinched at one end" + t,
                   NurbsSurface{{loft_u, bound_knots(2, 1, 1)}, loft_net(loft_rows, 3, 1.0, 1e-3)},
                   {{0, 1}, {0, 1}},
                   tol});
  }
  return out;
}

// The bound from the lists of every pass holds for the lists the division
// ends with, and a division the caller never settles ends as the plain one.
TEST(DivisionBound, BoundsFromEveryPassHoldAtTheEnd) {
  for (const auto& c : bound_cases()) {
    SCOPED_TRACE(c.name);
    const auto constants = constants_of_surface(c.surface, c.range, c.tol);
    ASSERT_TRUE(constants);
    std::vector<DivisionBound> bounds;
    const auto result =
        surface_kind_division_or_bound(c.surface, c.range, c.tol, UINT64_MAX, [&](const DivisionBound& b) {
          bounds.push_back(b);
          return false;
        });
    ASSERT_TRUE(std::holds_alternative<GridLists>(result));
    const auto& [us, vs] = std::get<GridLists>(result);
    EXPECT_EQ(std::get<GridLists>(result), surface_kind_parameter_division(c.surface, c.range, c.tol));
    for (const DivisionBound& b : bounds) {
      EXPECT_GE(b.us, us.size());
      EXPECT_GE(b.vs, vs.size());
    }
    // Fine enough a tolerance takes the division deep enough for the bound
    // to settle before its end, but for the pinched net, the crease and the
    // ridge (whose jumps let every level across them halve on).
    const bool unsettled = c.name.find("pinched") != std::string::npos ||
                           c.name.find("crease at") != std::string::npos || c.name.find("ridge") != std::string::npos;
    if (c.tol <= 1e-2 && !unsettled) EXPECT_FALSE(bounds.empty());
  }
}

// A caller that takes any bound stops the division at its first one, which
// holds for the plain division's lists.
TEST(DivisionBound, AcceptedBoundStopsTheDivision) {
  for (const auto& c : bound_cases()) {
    SCOPED_TRACE(c.name);
    std::size_t asked = 0;
    const auto result = surface_kind_division_or_bound(c.surface, c.range, c.tol, UINT64_MAX,
                                                       [&](const DivisionBound&) { return ++asked != 0; });
    const auto [us, vs] = surface_kind_parameter_division(c.surface, c.range, c.tol);
    if (const auto* b = std::get_if<DivisionBound>(&result)) {
      EXPECT_EQ(asked, 1u);
      EXPECT_GE(b->us, us.size());
      EXPECT_GE(b->vs, vs.size());
    } else {
      EXPECT_EQ(asked, 0u);
      EXPECT_EQ(std::get<GridLists>(result), (GridLists{us, vs}));
    }
  }
}

// Nets the bound does not reach get no constants: their division runs out.
TEST(DivisionBound, NetsOutsideTheBoundGetNone) {
  const KnotVec loft_u = bound_knots(14, 12, 3);
  const std::size_t loft_rows = loft_u.size() - 15;
  auto uneven = loft_net(loft_rows, 3, 1.0);
  uneven[2][1].w = 1.5;
  std::vector<double> unclamped{-0.2, -0.1, 0.0, 0.5, 1.0, 1.1, 1.2};
  // Four copies of the middle knot, the two pieces meeting (the rows either
  // side of the knot equal).
  auto doubled = loft_net(8, 3, 1.0);
  doubled[4] = doubled[3];
  struct Case {
    const char* name;
    Surface surface;
    std::pair<ParameterPair, ParameterPair> range;
  };
  const Case cases[] = {
      {"unequal weights", NurbsSurface{{loft_u, bound_knots(2, 1, 1)}, uneven}, {{0, 1}, {0, 1}}},
      {"an inner knot standing more than degree times",
       NurbsSurface{{bound_knots(3, 4, 2), bound_knots(2, 1, 1)}, doubled},
       {{0, 1}, {0, 1}}},
      {"range beyond the knots",
       NurbsSurface{{loft_u, bound_knots(2, 1, 1)}, loft_net(loft_rows, 3, 1.0)},
       {{-0.05, 1.0}, {0, 1}}},
      {"unclamped knots",
       NurbsSurface{{KnotVec{unclamped}, bound_knots(2, 1, 1)}, loft_net(4, 3, 1.0)},
       {{0.0, 1.0}, {0, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(constants_of_surface(c.surface, c.range, 1e-2));
    const auto result =
        surface_kind_division_or_bound(c.surface, c.range, 1e-2, UINT64_MAX, [](const DivisionBound&) { return true; });
    EXPECT_TRUE(std::holds_alternative<GridLists>(result));
  }
}

// Lists that are not halvings of the box's sides get no bound.
TEST(DivisionBound, ListsOtherThanHalvingsGetNone) {
  const KnotVec loft_u = bound_knots(14, 12, 3);
  const NurbsSurface s{{loft_u, bound_knots(2, 1, 1)}, loft_net(loft_u.size() - 15, 3, 1.0)};
  const auto c = net_division_constants(s, {{0, 1}, {0, 1}}, 1e-1);
  ASSERT_TRUE(c);
  const std::vector<double> halves{0.0, 0.5, 1.0};
  const std::vector<double> thirds{0.0, 1.0 / 3.0, 1.0};
  const std::vector<double> one{0.0};
  EXPECT_FALSE(division_bound_from(*c, thirds, halves));
  EXPECT_FALSE(division_bound_from(*c, halves, one));
}

}  // namespace
}  // namespace lv::geometry
