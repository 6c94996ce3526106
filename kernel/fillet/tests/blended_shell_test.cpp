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


// A box 100 x 60 x 40 with some of its top edges rounded r 5, top face open:
// the open face runs tangentially into the rounds and meets the walls at an
// edge. The rim vertex where a round meets a wall was met on the offsets and
// the unmoved top plane, which the round's offset never reaches ("the moved
// faces do not meet near (100.000, 5.000, 40.000) (gap 1.00)"). The cavity
// is now the box offset inwards (the same rounding 2t smaller with radius
// 5 - t) and the column over the open face's offset, rising from it to the
// top plane between the walls' offsets and bands square to the open face
// below the rounds' rims.
TEST(BlendedShell, OpenFaceTangentToSomeRoundsOnly) {
  const double a = 100, b = 60, c = 40, r = 5;
  // The box with top edges of total length `length` rounded with `radius`,
  // `mitres` of their corners where two rounds meet above a sharp upright.
  const auto box_volume = [](double x, double y, double z, double radius, double length, int mitres) {
    const double r3 = radius * radius * radius;
    return x * y * z - (1 - kPi / 4) * radius * radius * length + 2 * mitres * (5.0 / 6 - kPi / 4) * r3;
  };
  struct Case {
    const char* name;
    bool y0, yb, x0;  // the top edges rounded: along y = 0, along y = b, along x = 0
    double upright;   // the radius of the upright edge at (a, b), rounded first (0: sharp)
  };
  const Case cases[] = {{"one top edge", true, false, false, 0},
                        {"two opposite top edges", true, true, false, 0},
                        {"three top edges", true, true, true, 0},
                        // The rim's sharp part holds the upright round's arc.
                        {"one top edge, a rounded upright", true, false, false, 10}};
  const auto plain = modeling::make_box({0, 0, 0}, {a, b, c}).value();
  for (const auto& k : cases) {
    api::BodyHandle box = plain;
    if (k.upright > 0) {
      std::vector<std::uint32_t> upright;
      const auto all = shell_edge_list(shell_faces(plain));
      for (std::uint32_t i = 0; i < all.size(); ++i) {
        const Point3 p = all[i].front().point();
        const Point3 q = all[i].back().point();
        if (p.x == a && p.y == b && q.x == a && q.y == b) upright.push_back(i);
      }
      const auto rounded = blend_edges(plain, upright, false, k.upright);
      ASSERT_TRUE(rounded.has_value()) << rounded.error().message;
      box = *rounded;
    }
    const auto edges = shell_edge_list(shell_faces(box));
    std::vector<std::uint32_t> ids;
    for (std::uint32_t i = 0; i < edges.size(); ++i) {
      const Point3 p = edges[i].front().point();
      const Point3 q = edges[i].back().point();
      if (std::abs(p.z - c) > 1e-9 || std::abs(q.z - c) > 1e-9) continue;
      if ((k.y0 && p.y == 0 && q.y == 0) || (k.yb && p.y == b && q.y == b) || (k.x0 && p.x == 0 && q.x == 0)) {
        ids.push_back(i);
      }
    }
    const auto rounded = blend_edges(box, ids, false, r);
    ASSERT_TRUE(rounded.has_value()) << rounded.error().message;
    const auto faces = shell_faces(*rounded);
    std::optional<std::uint32_t> top;
    for (std::size_t i = 0; i < faces.size(); ++i) {
      bool on_top = std::holds_alternative<geometry::Plane>(faces[i].surface());
      for (const auto& w : faces[i].boundaries) {
        for (const auto& e : w.edges) {
          on_top = on_top && std::abs(e.front().point().z - c) < 1e-9 && std::abs(e.back().point().z - c) < 1e-9;
        }
      }
      if (on_top) top = static_cast<std::uint32_t>(i);
    }
    ASSERT_TRUE(top.has_value());
    const int rounds = int{k.y0} + int{k.yb};
    const int mitres = k.x0 ? rounds : 0;
    for (const double t : {2.0, 3.0}) {
      SCOPED_TRACE(::testing::Message() << k.name << ", thickness " << t);
      const auto hollow = adapter::shell(*rounded, std::vector<std::uint32_t>{*top}, t);
      ASSERT_TRUE(hollow.has_value()) << hollow.error().message;
      modeling::testing::expect_valid(*hollow, false);
      modeling::testing::expect_watertight(*hollow);
      // Every edge's curve ends at its vertices (the split rim edges too).
      for (const auto& e : shell_edge_list(shell_faces(*hollow))) {
        const auto [t0, t1] = geometry::curve_range_tuple(e.curve());
        EXPECT_LT(core::distance(geometry::curve_subs(e.curve(), t0), e.vertices[0].point()), 1e-9);
        EXPECT_LT(core::distance(geometry::curve_subs(e.curve(), t1), e.vertices[1].point()), 1e-9);
      }
      const double outer = box_volume(a, b, c, r, rounds * a + (k.x0 ? b : 0), mitres);
      const double cavity =
          box_volume(a - 2 * t, b - 2 * t, c - 2 * t, r - t, rounds * (a - 2 * t) + (k.x0 ? b - 2 * t : 0), mitres);
      // The column's plan: from the wall's offset, or from a round's rim.
      const double across = (k.x0 ? a - r : a - t) - t;
      const double along = b - (k.y0 ? r : t) - (k.yb ? r : t);
      // The upright round: its corner off the box, the cavity and the column.
      const double u = k.upright > 0 ? k.upright - t : 0;
      const double corners = (1 - kPi / 4) * (k.upright * k.upright * c - u * u * (c - 2 * t) - u * u * t);
      const double volume = outer - cavity - across * along * t - corners;
      EXPECT_NEAR(body_volume(*hollow), volume, 1e-6 * volume);
    }
  }
}

}  // namespace
}  // namespace lv::fillet::test
