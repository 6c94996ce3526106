// The parameters a written surface gives its points: the first parameter
// taken alone agrees with the pair to the bit (the seams and the sphere
// charts count a loop's turns by it), and a loop's turns round a sphere's
// axis are those of its closed form.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "kernel/core/math_constants.hpp"
#include "kernel/io/step_edge_form.hpp"
#include "kernel/io/tests/step_chart_fixture.hpp"

namespace lv::io {
namespace {

using core::kPi;
using core::Point3;
using core::Vector3;

using test::tilted_chart;

TEST(StepChartFirstParameter, AgreesWithTheParametersToTheBit) {
  const struct {
    StepChart::Kind kind;
    const char* name;
  } kinds[] = {{StepChart::Kind::Plane, "plane"},
               {StepChart::Kind::Cylinder, "cylinder"},
               {StepChart::Kind::Cone, "cone"},
               {StepChart::Kind::Sphere, "sphere"},
               {StepChart::Kind::Torus, "torus"}};
  for (const auto& [kind, name] : kinds) {
    const StepChart c = tilted_chart(kind);
    std::vector<Point3> points;
    // Round the axis at several heights and radii, every quadrant of the
    // angle and both sides of its seam (the reference direction's half-turn).
    for (int i = 0; i < 24; ++i) {
      const double a = -kPi + (2.0 * kPi) * i / 24.0 + 1e-3;
      const Vector3 across = c.ref * std::cos(a) + core::cross(c.axis, c.ref) * std::sin(a);
      for (const double h : {-3.0, 0.0, 2.5}) {
        for (const double r : {0.7, 4.0, 9.0}) points.push_back(c.location + c.axis * h + across * r);
      }
    }
    // On the axis (a pole, an apex, no angle) and just off it.
    for (const double h : {-4.0, 0.0, 4.0}) {
      points.push_back(c.location + c.axis * h);
      points.push_back(c.location + c.axis * h + c.ref * 1e-9);
    }
    for (const Point3& p : points) {
      SCOPED_TRACE(std::string(name));
      const auto uv = c.parameters(p, std::nullopt);
      const auto u = c.first_parameter(p);
      ASSERT_EQ(uv.has_value(), u.has_value());
      if (!uv) continue;
      if (std::isnan(uv->first)) {
        EXPECT_TRUE(std::isnan(*u));
      } else {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(uv->first), std::bit_cast<std::uint64_t>(*u));
      }
    }
  }
}

TEST(StepChartFirstParameter, LoopTurnsRoundASphereAreTheirClosedForm) {
  const StepChart c = tilted_chart(StepChart::Kind::Sphere);
  const Vector3 side = core::cross(c.axis, c.ref);
  // A parallel at latitude `lat`, `turns` times round (negative: the other
  // way), sampled 40 times a turn.
  const auto parallel = [&](double lat, int turns) {
    std::vector<Point3> loop;
    const int n = 40 * std::abs(turns);
    for (int i = 0; i < n; ++i) {
      const double a = (2.0 * kPi) * i / 40.0 * (turns > 0 ? 1.0 : -1.0);
      loop.push_back(c.location + c.axis * (c.radius * std::sin(lat)) +
                     (c.ref * std::cos(a) + side * std::sin(a)) * (c.radius * std::cos(lat)));
    }
    return loop;
  };
  EXPECT_EQ(step_sphere_loop_turns(c, parallel(0.3, 1)), 1);
  EXPECT_EQ(step_sphere_loop_turns(c, parallel(-1.2, -1)), -1);
  EXPECT_EQ(step_sphere_loop_turns(c, parallel(0.0, 2)), 2);
  // A small circle about a point of the equator turns round nothing.
  std::vector<Point3> small;
  const Point3 at = c.location + c.ref * c.radius;
  for (int i = 0; i < 40; ++i) {
    const double a = (2.0 * kPi) * i / 40.0;
    const Vector3 off = c.axis * std::cos(a) + side * std::sin(a);
    small.push_back(c.location + core::normalize((at - c.location) + off * 1.0) * c.radius);
  }
  EXPECT_EQ(step_sphere_loop_turns(c, small), 0);
  const std::vector<std::vector<Point3>> charted{small, parallel(0.3, 1)};
  EXPECT_FALSE(step_sphere_loops_charted(c, charted));
  EXPECT_TRUE(step_sphere_loops_charted(c, std::vector<std::vector<Point3>>{small}));
  // A loop round the axis is refused however coarsely it is sampled: in
  // steps of a fifth of a turn, of a third (over a quarter, where each step's
  // angle is taken), starting on the angle 0 itself, either way round.
  for (const auto& [steps, from, sense] : std::vector<std::tuple<int, double, double>>{
           {5, 0.1, 1.0}, {5, 0.0, -1.0}, {3, 0.0, 1.0}, {3, 0.2, -1.0}, {40, 0.0, -1.0}}) {
    std::vector<Point3> coarse;
    for (int i = 0; i < steps; ++i) {
      const double a = from + sense * (2.0 * kPi) * i / steps;
      coarse.push_back(c.location + c.axis * (c.radius * std::sin(0.5)) +
                       (c.ref * std::cos(a) + side * std::sin(a)) * (c.radius * std::cos(0.5)));
    }
    EXPECT_FALSE(step_sphere_loops_charted(c, std::vector<std::vector<Point3>>{coarse})) << steps << " " << from;
  }
  // A lune's loop: up a meridian to the pole, which has no angle and is
  // passed over, and down another a quarter turn on. It turns round nothing
  // (the step across the pole is the quarter turn back) and is charted; a
  // loop of poles alone has no turn.
  const auto meridian = [&](double a, bool up) {
    std::vector<Point3> out;
    for (int i = 0; i < 20; ++i) {
      const double lat = -kPi / 2 + kPi * (up ? i : 20 - i) / 20.0;
      out.push_back(c.location + c.axis * (c.radius * std::sin(lat)) +
                    (c.ref * std::cos(a) + side * std::sin(a)) * (c.radius * std::cos(lat)));
    }
    return out;
  };
  std::vector<Point3> lune = meridian(0.4, true);
  const std::vector<Point3> down = meridian(0.4 + kPi / 2, false);
  lune.insert(lune.end(), down.begin(), down.end());
  EXPECT_EQ(step_sphere_loop_turns(c, lune), 0);
  EXPECT_TRUE(step_sphere_loops_charted(c, std::vector<std::vector<Point3>>{lune}));
  const std::vector<Point3> poles{c.location + c.axis * c.radius, c.location - c.axis * c.radius};
  EXPECT_EQ(step_sphere_loop_turns(c, poles), std::nullopt);
  // A small circle passing through the pole turns round nothing either.
  std::vector<Point3> through = small;
  through.push_back(c.location + c.axis * c.radius);
  EXPECT_EQ(step_sphere_loop_turns(c, through), 0);
}

}  // namespace
}  // namespace lv::io
