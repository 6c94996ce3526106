/*
 * Tests the overhang check on small kernel-built solids with +z as the print direction: tunnels,
 * horizontal bores, a tilted cube, separate blocks and a small ledge. The overhangs helper takes
 * the plate level from all the models it is given and then checks one of them, so a body's
 * neighbours can decide whether it floats. The issue tests compare rules, texts, values and limits
 * with figures worked out from the solids. The heatmap test computes values per vertex first, then
 * expects the rule engine to return the same ones after rounding.
 */
#include "core/check/overhang_rules.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "core/check/check_rules.hpp"
#include "core/check/tests/kernel_bodies.hpp"
#include "kernel/core/matrix.hpp"

namespace lv::check {
namespace {

using core::Vector3;
using testing::block;
using testing::cut;
using testing::kernel_model;

const Vector3 kUp = Vector3::unit_z();

// A 40 x 30 x 20 block standing on the plate with a tunnel `width` wide and
// 10 high under it, along y.
CheckModel arch(double width) {
  // The cutting block overshoots the front, back and bottom by 1, so the tunnel is open there and
  // leaves no thin skin. Its ceiling at z = 10 is width x 30: for width 20 it spans x 10 to 30,
  // which is 600 mm².
  return kernel_model(cut(block({0, 0, 0}, {40, 30, 20}), block({20 - width / 2, -1, -1}, {20 + width / 2, 31, 10})));
}

// Runs the check on models[body] with the default limits of the process. `area`, if given,
// receives the total as the check leaves it; it starts without a value, so an empty result means
// that no face was counted.
std::vector<CheckIssue> overhangs(const std::vector<CheckModel>& models, std::size_t body, Process process,
                                  std::optional<double>* area = nullptr) {
  const CheckLimits limits = default_limits(process);
  std::vector<CheckIssue> issues;
  std::optional<double> total;
  // The process must have a default overhang angle, because it is dereferenced here; PrintFdm and
  // PrintSla, which the tests pass, both do.
  check_overhangs(models.at(body), kUp, floor_level(models, kUp), process, *limits.overhang_angle, limits.max_bridge,
                  issues, total);
  if (area != nullptr) *area = total;
  return issues;
}

TEST(OverhangRules, CeilingsBridgesAndResin) {
  struct Case {
    double width;
    Process process;
    std::string rule;
    Severity severity;
    std::string message;
    std::string suggestion;
    // An angle in degrees for an overhang, but the span in mm for a bridge; the limit uses the
    // same unit.
    double value;
    std::optional<double> limit;
    bool adds_area;
  };
  const std::string support =
      "Make the face ≤ 45° from vertical (a 45° chamfer under ledges), re-orient the part (buildDirection), or plan "
      "supports.";
  // The 20 mm ceiling is wider than the 10 mm bridge limit and counts as an overhang, while the 8
  // mm one is within it and becomes a bridge that adds nothing to the area. Resin keeps the same
  // figures as the first row but lowers the severity to Info.
  const Case cases[] = {
      {20, Process::PrintFdm, "overhang", Severity::Warning,
       "Overhang of 90° from vertical over 600 mm² (limit 45°): needs support material", support, 90, 45, true},
      {8, Process::PrintFdm, "bridge", Severity::Info,
       "Flat overhang spanning 8 mm: prints as a bridge if it is supported at both ends (≤ 10 mm)",
       "Fine for bridges; if it is a one-sided ledge, add a 45° chamfer under it or support.", 8, 10, false},
      {20, Process::PrintSla, "overhang", Severity::Info,
       "Overhang of 90° from vertical over 600 mm² (limit 45°): resin prints need supports here", support, 90, 45, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " " << process_word(c.process));
    const std::vector<CheckModel> models{arch(c.width)};
    std::optional<double> area;
    const std::vector<CheckIssue> issues = overhangs(models, 0, c.process, &area);
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].rule, c.rule);
    EXPECT_EQ(issues[0].severity, c.severity);
    EXPECT_EQ(issues[0].message, c.message);
    EXPECT_EQ(issues[0].suggestion, c.suggestion);
    EXPECT_NEAR(*issues[0].value, c.value, 1e-9);
    EXPECT_EQ(issues[0].limit, c.limit);
    EXPECT_NEAR(issues[0].location.point.z, 10, 1e-9);
    // The expected size is the diagonal of the ceiling: for width 20, hypot(20, 30) is about
    // 36.06.
    EXPECT_NEAR(*issues[0].location.size, std::hypot(c.width, 30.0), 1e-9);
    EXPECT_EQ(area.has_value(), c.adds_area);
    if (c.adds_area) { EXPECT_NEAR(*area, 600, 1e-6); }
  }
}

TEST(OverhangRules, HorizontalHoles) {
  for (const double diameter : {6.0, 10.0}) {
    SCOPED_TRACE(diameter);
    // The cylinder runs from x = -1 to 41, through both sides of the 40 mm block. Its axis is at z
    // = 10, so the overhanging half of the bore lies above that height.
    const std::vector<CheckModel> models{kernel_model(
        cut(block({0, 0, 0}, {40, 40, 20}), testing::cylinder({-1, 20, 10}, Vector3::unit_x(), diameter / 2, 42)))};
    ASSERT_EQ(models[0].holes.size(), 1u);
    std::optional<double> area;
    const std::vector<CheckIssue> issues = overhangs(models, 0, Process::PrintFdm, &area);
    ASSERT_FALSE(issues.empty());
    // The number of issues is left open, so each one has to meet the expectations for its
    // diameter.
    for (const CheckIssue& issue : issues) {
      EXPECT_EQ(issue.rule, "overhang");
      EXPECT_GT(*issue.value, 80.0);
      EXPECT_EQ(issue.limit, 45.0);
      EXPECT_GT(issue.location.point.z, 10.0);  // the top of the bore
      if (diameter < 8) {
        EXPECT_EQ(issue.severity, Severity::Info);
        EXPECT_EQ(issue.message,
                  "Horizontal Ø6 mm hole: its top is an overhang, but holes up to ~8 mm usually print without support");
        EXPECT_EQ(issue.suggestion,
                  "For a clean hole, use a teardrop or diamond-topped profile, or orient the hole vertically.");
      } else {
        EXPECT_EQ(issue.severity, Severity::Warning);
        EXPECT_TRUE(issue.message.starts_with("Overhang of ")) << issue.message;
      }
    }
    // The 6 mm bore is reported but adds no area to the total; the 10 mm bore does.
    EXPECT_EQ(area.has_value(), diameter > 8);
  }
}

TEST(OverhangRules, PlateChamferAndFloatingFaces) {
  // A cube turned 45° about y stands on an edge: its lower faces lean
  // exactly 45° and pass.
  const core::Matrix4 turn = core::Matrix4::from_matrix3(core::rotation(Vector3::unit_y(), 0.7853981633974483));
  const std::vector<CheckModel> turned{
      kernel_model(testing::kernel().transform_body(block({-10, -10, -10}, {10, 10, 10}), turn).value())};
  // The resting edge is at z = -10√2, about -14.14, so the plate is not at zero here. The lean
  // equals the limit, and rounding in the turned corners must not push it over.
  EXPECT_TRUE(overhangs(turned, 0, Process::PrintFdm).empty());

  // Two blocks: the one on the plate is silent, the one 5 mm above it has an
  // overhanging bottom.
  const std::vector<CheckModel> two{kernel_model(block({0, 0, 0}, {20, 20, 10})),
                                    kernel_model(block({30, 0, 5}, {50, 20, 15}))};
  EXPECT_TRUE(overhangs(two, 0, Process::PrintFdm).empty());
  // Checked alone, this block would have its own bottom at z = 5 as the plate. Body 0 in the same
  // list puts the plate at 0, which exposes the whole 20 x 20 = 400 mm² face.
  const std::vector<CheckIssue> floating = overhangs(two, 1, Process::PrintFdm);
  ASSERT_EQ(floating.size(), 1u);
  EXPECT_EQ(floating[0].message, "Overhang of 90° from vertical over 400 mm² (limit 45°): needs support material");

  // A ledge of 0.9 mm² is too small to report.
  const std::vector<CheckModel> ledge{kernel_model(testing::fuse(block({0, 0, 0}, {10, 10, 10}), block({10, 0, 5}, {10.9, 1, 10})))};
  EXPECT_TRUE(overhangs(ledge, 0, Process::PrintFdm).empty());
}

TEST(OverhangRules, OverhangHeatmap) {
  const std::vector<CheckModel> models{arch(20)};
  const CheckModel& model = models[0];
  const double floor = floor_level(models, kUp);
  EXPECT_EQ(floor, 0.0);
  const std::vector<std::optional<double>> values = overhang_heat_values(model, kUp, floor);
  ASSERT_EQ(values.size(), model.vertices.size());
  const std::vector<bool> resting = faces_on_plate(model, kUp, floor);
  for (std::size_t t = 0; t < model.triangles.size(); ++t) {
    const CheckFace& face = model.faces[model.triangle_face[t]];
    // Values are stored per vertex, so they are reached through each triangle's corners and judged
    // by the face that triangle belongs to.
    for (const std::uint32_t i : model.triangles[t]) {
      ASSERT_TRUE(values[i].has_value());
      if (resting[model.triangle_face[t]]) { EXPECT_EQ(*values[i], 0.0); }
      // The bottom faces also point down, but they rest on the plate and must be 0. The height
      // condition leaves just the tunnel ceiling at z = 10.
      if (face.normal && face.normal->z < -0.999 && model.vertices[i].z > 5) { EXPECT_NEAR(*values[i], 90.0, 1e-6); }
    }
  }
  // The tunnel splits the block's bottom into two strips, x 0 to 10 and x 30 to 40.
  EXPECT_EQ(std::count(resting.begin(), resting.end(), true), 2);

  // Through the engine: "deg", limit 45 without an overhang angle, values
  // rounded to three decimals.
  const std::vector<Vector3> setups{kUp, -kUp};
  const CheckRulesResult r = evaluate_check_rules(models, Process::General, default_limits(Process::General), kUp,
                                                  setups, HeatmapKind::Overhang);
  EXPECT_EQ(r.heatmap_unit, "deg");
  EXPECT_EQ(r.heatmap_limit, 45.0);
  ASSERT_EQ(r.heatmap_bodies.size(), 1u);
  ASSERT_EQ(r.heatmap_bodies[0].values.size(), model.vertices.size());
  EXPECT_EQ(r.heatmap_min, 0.0);
  EXPECT_NEAR(r.heatmap_max, 90.0, 1e-6);
  for (std::size_t i = 0; i < values.size(); ++i) {
    // The comparison is exact, so the expected value repeats the whole conversion: 12.34567
    // becomes 12.346, then the nearest float, then a double again.
    EXPECT_EQ(r.heatmap_bodies[0].values[i], static_cast<double>(static_cast<float>(std::round(*values[i] * 1e3) / 1e3)));
  }
  // Asking for the overhang heatmap must not bring in overhang issues for a process without an
  // overhang angle.
  for (const CheckIssue& issue : r.issues) EXPECT_NE(issue.rule, "overhang");
}

}  // namespace
}  // namespace lv::check
