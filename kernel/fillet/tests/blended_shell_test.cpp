// Hollowing bodies whose edges are blended: the open face runs tangentially
// into the blends, so the kept faces' offsets never reach its plane.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "kernel/adapter/shell.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/fillet/blend_operation.hpp"
#include "kernel/fillet/tests/straight_blend_fixtures.hpp"

namespace lv::fillet::test {
namespace {

using lv::core::kPi;

// A box a x b x c with every edge rounded to r, and with only the four
// edges of its top rounded (sharp upright edges, mitred corners).
double rounded_box(double a, double b, double c, double r) {
  return a * b * c - (4 - kPi) * r * r * (a + b + c - 6 * r) - (8 - 4 * kPi / 3) * r * r * r;
}
double rounded_top(double a, double b, double c, double r) {
  return a * b * c - 2 * (a + b) * (1 - kPi / 4) * r * r + 8 * (5.0 / 6 - kPi / 4) * r * r * r;
}

// A box 100 x 60 x 40 with edges filleted r 5, top face open. With all twelve
// rounded, the vertex at a corner of the top face joins the top plane, two
// edge fillets and a corner ball, all tangent there. The rim vertex was met
// on the offsets and the unmoved top plane, which they never reach: the
// normal equations were singular but for their damping along the rim, so
// the solver wandered ("do not meet near (5.000, 5.000, 40.000)") with a
// gap that jumped between 2.45 and 35 as the thickness changed in its last
// place. The walls are now joined by a band square to the open face, and
// the cavity is the box offset inwards (the same rounding 2t smaller with
// radius 5 - t) and the slab under the open face, 90 x 50 x t.
TEST(BlendedShell, RoundedBoxOpenAtTheTop) {
  struct Case {
    const char* name;
    bool only_top;
    double (*volume)(double, double, double, double);
  };
  const Case cases[] = {{"twelve edges", false, rounded_box}, {"the top's four edges", true, rounded_top}};
  const auto box = modeling::make_box({0, 0, 0}, {100, 60, 40}).value();
  const auto edges = shell_edge_list(shell_faces(box));
  for (const auto& c : cases) {
    std::vector<std::uint32_t> ids;
    for (std::uint32_t i = 0; i < edges.size(); ++i) {
      if (!c.only_top || (edges[i].front().point().z == 40 && edges[i].back().point().z == 40)) ids.push_back(i);
    }
    const auto rounded = blend_edges(box, ids, false, 5);
    ASSERT_TRUE(rounded.has_value()) << rounded.error().message;
    const auto faces = shell_faces(*rounded);
    std::optional<std::uint32_t> top;
    for (std::size_t i = 0; i < faces.size(); ++i) {
      bool on_top = std::holds_alternative<geometry::Plane>(faces[i].surface());
      for (const auto& w : faces[i].boundaries) {
        for (const auto& e : w.edges) on_top = on_top && e.front().point().z == 40 && e.back().point().z == 40;
      }
      if (on_top) top = static_cast<std::uint32_t>(i);
    }
    ASSERT_TRUE(top.has_value());
    for (const double t : {2.0, std::nextafter(2.0, 0.0), std::nextafter(2.0, 3.0), 3.0}) {
      SCOPED_TRACE(::testing::Message() << c.name << ", thickness " << t);
      const auto hollow = adapter::shell(*rounded, std::vector<std::uint32_t>{*top}, t);
      ASSERT_TRUE(hollow.has_value()) << hollow.error().message;
      modeling::testing::expect_valid(*hollow, true);
      modeling::testing::expect_watertight(*hollow);
      const double volume = c.volume(100, 60, 40, 5) - c.volume(100 - 2 * t, 60 - 2 * t, 40 - 2 * t, 5 - t) - 90 * 50 * t;
      EXPECT_NEAR(body_volume(*hollow), volume, 1e-6 * volume);
    }
  }
}

}  // namespace
}  // namespace lv::fillet::test
