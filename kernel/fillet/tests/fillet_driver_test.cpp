#include "kernel/fillet/fillet_driver.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <numbers>
#include <string>

#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/fillet/fillet_debug.hpp"
#include "kernel/fillet/tests/engine_bodies.hpp"

namespace lv::fillet {
namespace {

using core::Point3;
using test::edge_between;
using test::edges_where;
using test::engine_shell;

using lv::core::kPi;

FilletOptions driver_round(double r, std::uint64_t sections = 5) {
  FilletOptions o;
  o.radius = radius::Constant{r};
  o.sections = sections;
  return o;
}

// Sets KN_FILLET_DEBUG (or clears it) for the scope.
class DebugSwitch {
 public:
  explicit DebugSwitch(bool on) {
    if (on) {
      ::setenv(kFilletDebugSwitch, "", 1);
    } else {
      ::unsetenv(kFilletDebugSwitch);
    }
  }
  ~DebugSwitch() { ::unsetenv(kFilletDebugSwitch); }
};

FilletShell driver_cube() { return engine_shell(modeling::make_box({0, 0, 0}, {10, 10, 10})); }

// (1 - pi/4) r^2 per unit length: what rounding a right-angled edge removes.
double driver_edge_loss(double r) { return (1.0 - kPi / 4.0) * r * r; }
// What the mitred corner of two rounded edges gives back.
double corner_gain(double r) { return 2.0 * (5.0 / 6.0 - kPi / 4.0) * r * r * r; }

TEST(FilletDriver, OneBoxEdgeAppendsTheBlendFaceWithItsRailsAndEnds) {
  FilletShell shell = driver_cube();
  const EdgeId e = edge_between(shell, {0, 0, 10}, {10, 0, 10});
  ASSERT_TRUE(fillet_edges(shell, std::span(&e, 1), driver_round(4.0)).has_value());
  EXPECT_EQ(test::count_elements(shell), (test::EngineCounts{7, 15, 10}));
  test::expect_sound_body(shell, 1000.0 - driver_edge_loss(4.0) * 10.0);
  test::expect_tangent_blends(shell, 6, 4.0);

  // The blend face's wire: rail 0 (reversed), end 0, rail 1 (reversed), end 1.
  const FilletFace& blend = shell.faces.back();
  ASSERT_EQ(blend.boundaries.size(), 1u);
  const auto& w = blend.boundaries[0].edges;
  ASSERT_EQ(w.size(), 4u);
  // Which other face holds each blend edge, and whether its walk runs the
  // edge the other way (as a closed shell must).
  const auto holder = [&](const FilletEdge& x) -> std::pair<std::size_t, bool> {
    for (std::size_t f = 0; f + 1 < shell.faces.size(); ++f) {
      for (EdgeWalk& walk : face_boundary_walks(shell.faces[f])) {
        while (auto y = walk.next()) {
          if (y->identity() == x.identity()) return {f, y->orientation != x.orientation};
        }
      }
    }
    return {shell.faces.size(), false};
  };
  // The rails are walked the other way by the faces they were cut from; the
  // end edges lie in the two end faces, as intersection curves.
  const auto r0 = holder(w[0]);
  const auto r1 = holder(w[2]);
  const auto e0 = holder(w[1]);
  const auto e1 = holder(w[3]);
  for (const auto& h : {r0, r1, e0, e1}) {
    ASSERT_LT(h.first, 6u);
    EXPECT_TRUE(h.second);
  }
  EXPECT_NE(r0.first, r1.first);
  EXPECT_NE(e0.first, e1.first);
  EXPECT_TRUE(std::holds_alternative<IntersectionCurve>(w[1].curve()));
  EXPECT_TRUE(std::holds_alternative<IntersectionCurve>(w[3].curve()));
  // Rail 0 ends where end 0 starts, around the wire.
  for (std::size_t k = 0; k < 4; ++k) EXPECT_TRUE(w[k].back().same(w[(k + 1) % 4].front())) << k;
}

TEST(FilletDriver, BoxTopRingIsOneMitredChain) {
  FilletShell shell = driver_cube();
  const auto top = edges_where(shell, [](Point3 p) { return p.z > 9.5; });
  ASSERT_EQ(top.size(), 4u);
  const auto done = fillet_edges(shell, top, driver_round(4.0));
  ASSERT_TRUE(done.has_value()) << to_string(done.error());
  EXPECT_EQ(test::count_elements(shell), (test::EngineCounts{10, 20, 12}));
  for (const FilletFace& f : shell.faces) EXPECT_EQ(f.id, 0u);
  test::expect_sound_body(shell, 1000.0 - driver_edge_loss(4.0) * 40.0 + 4.0 * corner_gain(4.0));
  test::expect_tangent_blends(shell, 6, 4.0);
}

TEST(FilletDriver, BoxTopAndBottomRings) {
  FilletShell shell = driver_cube();
  auto ring = edges_where(shell, [](Point3 p) { return p.z > 9.5; });
  for (const EdgeId e : edges_where(shell, [](Point3 p) { return p.z < 0.5; })) ring.push_back(e);
  ASSERT_EQ(ring.size(), 8u);
  ASSERT_TRUE(fillet_edges(shell, ring, driver_round(4.0)).has_value());
  EXPECT_EQ(shell.faces.size(), 14u);
  test::expect_sound_body(shell, 1000.0 - 2.0 * (driver_edge_loss(4.0) * 40.0 - 4.0 * corner_gain(4.0)));
  test::expect_tangent_blends(shell, 6, 4.0);
}

TEST(FilletDriver, ChamferOfOneEdge) {
  FilletShell shell = driver_cube();
  const EdgeId e = edge_between(shell, {0, 0, 10}, {10, 0, 10});
  FilletOptions o = driver_round(3.0);
  o.profile = profile::Chamfer{};
  ASSERT_TRUE(fillet_edges(shell, std::span(&e, 1), o).has_value());
  EXPECT_EQ(test::count_elements(shell), (test::EngineCounts{7, 15, 10}));
  test::expect_sound_body(shell, 955.0);
}

TEST(FilletDriver, CylinderTopRimRunsThroughItsSeams) {
  FilletShell shell = engine_shell(modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, 10.0, 10.0));
  const std::size_t faces = shell.faces.size();
  const auto rim = edges_where(shell, [](Point3 p) { return p.z > 9.5; });
  ASSERT_EQ(rim.size(), 4u);
  const auto done = fillet_edges(shell, rim, driver_round(3.0, 24));
  ASSERT_TRUE(done.has_value()) << to_string(done.error());
  EXPECT_EQ(shell.faces.size(), faces + 4);
  const double r = 3.0;
  const double R = 10.0;
  test::expect_sound_body(shell, kPi * R * R * 10.0 - 2.0 * kPi * (driver_edge_loss(r) * R - (5.0 / 6.0 - kPi / 4.0) * r * r * r));
  test::expect_tangent_blends(shell, faces, r);
}

TEST(FilletDriver, EmptySelectionChangesNothing) {
  FilletShell shell = driver_cube();
  const auto before = test::shell_fingerprint(shell);
  ASSERT_TRUE(fillet_edges(shell, {}, driver_round(1.0)).has_value());
  EXPECT_EQ(test::shell_fingerprint(shell), before);
}

TEST(FilletDriver, SelectionErrorsLeaveTheShellUnchanged) {
  FilletShell shell = driver_cube();
  const auto before = test::shell_fingerprint(shell);
  const std::vector<EdgeId> corner{edge_between(shell, {10, 10, 10}, {0, 10, 10}),
                                   edge_between(shell, {10, 10, 10}, {10, 0, 10}),
                                   edge_between(shell, {10, 10, 10}, {10, 10, 0})};
  const auto result = fillet_edges(shell, corner, driver_round(1.0));
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(std::holds_alternative<VertexBlendUnsupported>(result.error()));
  EXPECT_EQ(test::shell_fingerprint(shell), before);
}

TEST(FilletDriver, PerEdgeRadiiFollowTheSelectionPositions) {
  // Two opposite top edges, radii 1 and 2: each is its own chain and takes the
  // radius at its position (the repeated entry's last one).
  FilletShell shell = driver_cube();
  const EdgeId front = edge_between(shell, {0, 0, 10}, {10, 0, 10});
  const EdgeId back = edge_between(shell, {0, 10, 10}, {10, 10, 10});
  FilletOptions o;
  o.radius = radius::PerEdge{{5.0, 2.0, 1.0}};
  const std::vector<EdgeId> selection{front, back, front};
  ASSERT_TRUE(fillet_edges(shell, selection, o).has_value());
  test::expect_sound_body(shell, 1000.0 - driver_edge_loss(1.0) * 10.0 - driver_edge_loss(2.0) * 10.0);
}

TEST(FilletDriver, AFailedFallbackUndoesItsChainAndStillSucceeds) {
  // Two edges along the top face: the chain fails (no section for the second
  // radius), the first edge is then rounded on its own, the second fails its
  // geometry and the chain is undone.
  FilletShell shell = driver_cube();
  const auto before = test::shell_fingerprint(shell);
  const std::vector<EdgeId> selection{edge_between(shell, {0, 0, 10}, {10, 0, 10}),
                                      edge_between(shell, {10, 0, 10}, {10, 10, 10})};
  FilletOptions o;
  o.radius = radius::PerEdge{{2.0, std::numeric_limits<double>::quiet_NaN()}};
  const DebugSwitch debug(true);
  testing::internal::CaptureStderr();
  const auto result = fillet_edges(shell, selection, o);
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(result.has_value()) << to_string(result.error());
  EXPECT_EQ(test::shell_fingerprint(shell), before);
  EXPECT_NE(err.find("debug fillet chain " + edge_ids_text(selection) +
                     ": wire fillet failed (Fillet surface computation failed.), falling back per edge.\n"),
            std::string::npos)
      << err;
}

TEST(FilletDriver, ARunAcrossTheFirstEdgeOfAClosedWireFallsBackPerEdge) {
  // A hexagonal prism: the top face's edges e5, e0, e1 form one run, which
  // the top face's walk lays out e0, e1, e5, not a continuous wire.
  FilletShell shell = test::hexagonal_prism();
  const auto walked = test::top_face_walk(shell);
  ASSERT_EQ(walked.size(), 6u);
  const std::vector<EdgeId> selection{walked[5], walked[0], walked[1]};
  const DebugSwitch debug(true);
  testing::internal::CaptureStderr();
  const auto result = fillet_edges(shell, selection, driver_round(2.0));
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(result.has_value()) << to_string(result.error());
  EXPECT_NE(err.find("debug fillet chain " + edge_ids_text(selection) +
                     ": wire fillet failed (Wire must be continuous.), falling back per edge.\n"),
            std::string::npos)
      << err;
}

TEST(FilletDriver, AnEdgeCutByAnEarlierChainIsLeftOut) {
  // The chain along the front face (top-front and front-left edges) cuts the
  // left face's bottom edge at its open end, 2 from the corner, between the
  // curve samples the edge is matched by: that edge's own chain resolves
  // nothing.
  FilletShell shell = driver_cube();
  const EdgeId top_front = edge_between(shell, {0, 0, 10}, {10, 0, 10});
  const EdgeId front_left = edge_between(shell, {0, 0, 0}, {0, 0, 10});
  const EdgeId bottom_left = edge_between(shell, {0, 0, 0}, {0, 10, 0});
  const std::vector<EdgeId> selection{top_front, front_left, bottom_left};
  const DebugSwitch debug(true);
  testing::internal::CaptureStderr();
  const auto result = fillet_edges(shell, selection, driver_round(2.0));
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(result.has_value()) << to_string(result.error());
  const EdgeId alone[] = {bottom_left};
  EXPECT_NE(err.find("debug fillet chain " + edge_ids_text(alone) + ": unresolved edge " + edge_id_text(bottom_left) +
                     ", skipping.\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(shell.faces.size(), 8u);
  const api::BodyHandle body = test::body_from_engine(shell);
  ASSERT_TRUE(body);
  modeling::testing::expect_valid(body, true);
}

TEST(FilletDriver, NothingIsWrittenWithoutTheSwitch) {
  FilletShell shell = test::hexagonal_prism();
  const auto walked = test::top_face_walk(shell);
  const std::vector<EdgeId> selection{walked[5], walked[0], walked[1]};
  const DebugSwitch debug(false);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(fillet_edges(shell, selection, driver_round(2.0)).has_value());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(FilletDriver, ASetCancelTokenUnwindsWithoutAnError) {
  FilletShell shell = driver_cube();
  const EdgeId e = edge_between(shell, {0, 0, 10}, {10, 0, 10});
  cancel::CancelToken token;
  token.cancel();
  const cancel::ScopedCancelToken scope(token);
  bool cancelled = false;
  try {
    (void)fillet_edges(shell, std::span(&e, 1), driver_round(2.0));
  } catch (const core::Cancelled&) {
    cancelled = true;
  }
  EXPECT_TRUE(cancelled);
}

}  // namespace
}  // namespace lv::fillet
