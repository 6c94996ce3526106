// The pole lines and closures of a control net, with and without slack.

#include "kernel/geometry/net_shape.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace lv::geometry {
namespace {

using Net = std::vector<std::vector<core::Point3>>;

// A 3 x 3 net over the unit square in z = 0, rows along y.
Net square_net() {
  Net net;
  for (int i = 0; i < 3; ++i) {
    net.emplace_back();
    for (int j = 0; j < 3; ++j) net.back().push_back({0.5 * i, 0.5 * j, 0.0});
  }
  return net;
}

TEST(NetShape, PolesAndClosuresWithAndWithoutSlack) {
  struct Case {
    const char* name;
    Net net;
    double slack;
    bool ragged, u_first, u_last, v_first, v_last, u_closed, v_closed;
  };
  Net apex = square_net();
  for (auto& p : apex.back()) p = {1, 0.5, 1};
  Net near_apex = apex;
  near_apex.back()[1].x += 1e-13;  // within 1e-12 of the net's size
  Net tube = square_net();
  tube.back() = tube.front();
  Net left_pole = square_net();
  for (auto& row : left_pole) row.front() = {0, 0, 0};
  Net ragged = apex;
  ragged[1].pop_back();
  Net infinite = apex;
  infinite[1][1].z = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"plain", square_net(), 1e-12, false, false, false, false, false, false, false},
      {"apex row", apex, 0.0, false, false, true, false, false, false, false},
      {"apex row within the slack", near_apex, 1e-12, false, false, true, false, false, false, false},
      {"apex row off by more than none", near_apex, 0.0, false, false, false, false, false, false, false},
      {"closed in u", tube, 0.0, false, false, false, false, false, true, false},
      {"first column one point", left_pole, 1e-12, false, false, false, true, false, false, false},
      // A ragged or unbounded net still tells its pole lines, never closures.
      {"ragged", ragged, 1e-12, true, false, true, false, false, false, false},
      {"infinite point", infinite, 1e-12, true, false, true, false, false, false, false},
      {"infinite point without slack", infinite, 0.0, true, false, true, false, false, false, false},
      {"empty", Net{}, 1e-12, true, false, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const NetShape s = net_shape(c.net, c.slack);
    EXPECT_EQ(s.ragged, c.ragged);
    EXPECT_EQ(s.u_first_pole, c.u_first);
    EXPECT_EQ(s.u_last_pole, c.u_last);
    EXPECT_EQ(s.v_first_pole, c.v_first);
    EXPECT_EQ(s.v_last_pole, c.v_last);
    EXPECT_EQ(s.u_closed, c.u_closed);
    EXPECT_EQ(s.v_closed, c.v_closed);
  }
}

// Weighted points are compared as the points they stand for.
TEST(NetShape, WeightedPointsCompareAsPoints) {
  const std::vector<std::vector<core::Vector4>> net = {
      {{0, 0, 0, 1}, {0, 1, 0, 1}},
      {{2, 2, 2, 2}, {0.5, 0.5, 0.5, 0.5}},
  };
  const NetShape s = net_shape(net, 0.0);
  EXPECT_TRUE(s.u_last_pole);
  EXPECT_FALSE(s.u_first_pole);
}

}  // namespace
}  // namespace lv::geometry
