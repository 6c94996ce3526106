#include "kernel/fillet/single_edge_fillet.hpp"

#include <gtest/gtest.h>

#include <numbers>

#include "kernel/core/math_constants.hpp"
#include "kernel/fillet/tests/engine_bodies.hpp"

namespace lv::fillet {
namespace {

using core::Point3;
using test::edge_between;
using test::engine_shell;

using lv::core::kPi;

TEST(SingleEdgeFillet, BoxEdgeBecomesOneBlendFace) {
  FilletShell shell = engine_shell(modeling::make_box({0, 0, 0}, {10, 10, 10}));
  const EdgeId e = edge_between(shell, {0, 0, 10}, {10, 0, 10});
  FilletOptions options;
  options.radius = radius::Constant{4.0};
  ASSERT_TRUE(fillet_single_edge(shell, e, 0, options).has_value());
  EXPECT_EQ(test::count_elements(shell), (test::EngineCounts{7, 15, 10}));
  const double r = 4.0;
  test::expect_sound_body(shell, 1000.0 - (1.0 - kPi / 4.0) * r * r * 10.0);
}

// The top edge along y = 0 of a 30 x 20 x 10 plate with a hole of radius 3
// at (15, 6): the blend's rail on the top face runs at y = size, and the
// room to the hole is 3. A wider blend put the rail through the hole's rim,
// the top face's two wires crossing, and the shell came back open; it is
// refused, the shell unchanged. Within the room (just inside too) the blend
// is built to its closed form.
TEST(SingleEdgeFillet, APlateEdgeBlendedWiderThanTheRoomToAHoleIsRefused) {
  struct Case {
    bool chamfer;
    double size;
    bool refused;
  };
  const Case cases[] = {{false, 4.0, true},  {false, 3.2, true},  {true, 4.0, true},
                        {false, 2.5, false}, {false, 2.9, false}, {true, 2.9, false}};
  namespace path = modeling::profile;
  const path::Segments outer{{0, 0}, {path::Line{{30, 0}}, path::Line{{30, 20}}, path::Line{{0, 20}}}};
  const auto plate = test::prism(outer, 10, {path::Circle{{15, 6}, 3}});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.chamfer ? "chamfer " : "round ") << c.size);
    FilletShell shell = engine_shell(plate);
    const auto before = test::shell_fingerprint(shell);
    FilletOptions options;
    options.radius = radius::Constant{c.size};
    if (c.chamfer) options.profile = profile::Chamfer{};
    const auto done = fillet_single_edge(shell, edge_between(shell, {0, 0, 10}, {30, 0, 10}), 0, options);
    if (c.refused) {
      ASSERT_FALSE(done.has_value());
      EXPECT_EQ(to_string(done.error()), "Geometry failed: the size is too large for a neighbouring edge.");
      EXPECT_EQ(test::shell_fingerprint(shell), before);
      continue;
    }
    ASSERT_TRUE(done.has_value()) << to_string(done.error());
    const double section = c.chamfer ? c.size * c.size / 2.0 : (1.0 - kPi / 4.0) * c.size * c.size;
    test::expect_sound_body(shell, 30.0 * 20.0 * 10.0 - kPi * 9.0 * 10.0 - section * 30.0, 1e-9);
  }
}

}  // namespace
}  // namespace lv::fillet
