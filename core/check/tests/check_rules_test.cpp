/*
 * Exercises the design rules on walls, draft, build volume, sheet metal and solid integrity. Some
 * tests build real bodies with the kernel, turn them into check models and send them through
 * evaluate_check_rules; others fill a CheckModel or thickness samples by hand and call one rule,
 * which allows exact thresholds and ties. Rules append to a shared issue list, so tests that reuse
 * a list clear it between calls. Messages and suggestions are compared word for word, and measured
 * values from the kernel with a small tolerance.
 */
#include "core/check/check_rules.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "core/check/check_numbers.hpp"
#include "core/check/integrity_rules.hpp"
#include "core/check/part_rules.hpp"
#include "core/check/sheet_rules.hpp"
#include "core/check/tests/kernel_bodies.hpp"
#include "core/check/wall_rules.hpp"

namespace lv::check {
namespace {

using testing::block;
using testing::cut;
using testing::kernel;

using testing::kernel_model;

// Runs the engine with the process defaults, built along +Z and with setups from above and below.
// Tests that need changed limits, another direction or no setups call evaluate_check_rules
// themselves.
CheckRulesResult run(const std::vector<CheckModel>& models, Process process,
                     HeatmapKind heatmap = HeatmapKind::None) {
  const core::Vector3 up = core::Vector3::unit_z();
  const std::vector<core::Vector3> setups{up, -up};
  return evaluate_check_rules(models, process, default_limits(process), up, setups, heatmap);
}

// Keeps order and duplicates, so comparing with an empty list also prints the names of unexpected
// findings when it fails.
std::vector<std::string> rules_of(const std::vector<CheckIssue>& issues) {
  std::vector<std::string> rules;
  for (const CheckIssue& issue : issues) rules.push_back(issue.rule);
  return rules;
}

// Both extremes are 20 on a 50 x 40 x 20 block. The thickest section is therefore not the longest
// straight distance through the body, which would be 50.
TEST(CheckRules, CleanBlockHasNoFindings) {
  const std::vector<CheckModel> models{kernel_model(block({0, 0, 0}, {50, 40, 20}))};
  for (const Process process : {Process::Cnc, Process::PrintFdm, Process::General}) {
    SCOPED_TRACE(process_word(process));
    const CheckRulesResult r = run(models, process);
    EXPECT_EQ(rules_of(r.issues), std::vector<std::string>{});
    EXPECT_EQ(r.body_count, 1u);
    ASSERT_TRUE(r.thinnest_wall.has_value());
    EXPECT_NEAR(*r.thinnest_wall, 20.0, 1e-6);
    ASSERT_TRUE(r.thickest_section.has_value());
    EXPECT_NEAR(*r.thickest_section, 20.0, 1e-6);
    EXPECT_TRUE(r.heatmap_bodies.empty());
  }
}

// The same 0.5 mm plate fails the 0.8 mm limit of CNC and passes General, whose limit is 0.5: a
// wall exactly at the limit is accepted.
TEST(CheckRules, ThinPlateIsTooThinForMachiningButNotForGeneral) {
  const std::vector<CheckModel> models{kernel_model(block({0, 0, 0}, {30, 20, 0.5}))};
  const CheckRulesResult cnc = run(models, Process::Cnc);
  ASSERT_FALSE(cnc.issues.empty());
  std::set<std::uint32_t> faces;
  for (const CheckIssue& issue : cnc.issues) {
    EXPECT_EQ(issue.rule, "min_wall");
    EXPECT_EQ(issue.severity, Severity::Error);
    EXPECT_EQ(issue.message, "Wall is 0.5 mm thick here; CNC machining needs at least 0.8 mm");
    EXPECT_EQ(issue.suggestion,
              "Thicken this wall to ≥ 0.8 mm: move one of its faces (change the sketch or extrude dimension, the "
              "pocket/shell size or the hole position), or choose a process that allows thinner walls.");
    EXPECT_NEAR(*issue.value, 0.5, 1e-6);
    EXPECT_EQ(issue.limit, 0.8);
    // A later test expects a size of 6 times the thickness. Here that would be 3, so the 4 shows
    // that small markers are raised to a minimum.
    EXPECT_EQ(issue.location.size, 4.0);
    EXPECT_EQ(issue.location.body_id, "b1");
    ASSERT_TRUE(issue.location.face_id.has_value());
    // One finding per face pair.
    std::uint32_t other = issue.location.face_ids.empty() ? *issue.location.face_id : issue.location.face_ids[0];
    // Packs the pair into one number with the smaller id first, so 3 and 5 give 3005 from either
    // side. The packing is unique as long as the ids stay below 1000. insert() reports false for a
    // pair that was already seen.
    EXPECT_TRUE(faces.insert(std::min(*issue.location.face_id, other) * 1000 + std::max(*issue.location.face_id, other)).second);
  }
  EXPECT_NEAR(*cnc.thinnest_wall, 0.5, 1e-6);

  const CheckRulesResult general = run(models, Process::General);
  EXPECT_EQ(rules_of(general.issues), std::vector<std::string>{});
}

TEST(CheckRules, ThickBlockIsTooThickForMoulding) {
  const std::vector<CheckModel> models{kernel_model(block({0, 0, 0}, {40, 30, 10}))};
  CheckLimits limits = default_limits(Process::Injection);
  // The upright sides of the block have no draft and would add draft findings, which would break
  // the check below that each finding is max_wall.
  limits.min_draft.reset();
  const core::Vector3 up = core::Vector3::unit_z();
  const std::vector<core::Vector3> setups{up, -up};
  const CheckRulesResult r = evaluate_check_rules(models, Process::Injection, limits, up, setups, HeatmapKind::None);
  ASSERT_FALSE(r.issues.empty());
  for (const CheckIssue& issue : r.issues) {
    EXPECT_EQ(issue.rule, "max_wall");
    EXPECT_EQ(issue.severity, Severity::Warning);
    EXPECT_EQ(issue.message,
              "Section is " + format_check_number(*issue.value) +
                  " mm thick (more than 3.5 mm): thick sections sink, warp and cool slowly");
    EXPECT_EQ(issue.limit, 3.5);
    EXPECT_GT(*issue.value, 3.5);
    // Findings may report less than the full depth, down to just above 3.5, but the first in the
    // list has to show the full 10 mm.
    EXPECT_LE(*issue.value, 10.0 + 1e-6);
    EXPECT_DOUBLE_EQ(*issue.location.size, 1.5 * *issue.value);
  }
  EXPECT_EQ(r.issues.front().message, "Section is 10 mm thick (more than 3.5 mm): thick sections sink, warp and cool slowly");
}

// Uses the plate that fails min_wall above. CNC has no maximum wall, so once min_wall is reset and
// no thickness heatmap is asked for, the thickness results must stay unset instead of holding a
// measured 0.5.
TEST(CheckRules, WallSamplingSkippedWhenNothingNeedsIt) {
  const std::vector<CheckModel> models{kernel_model(block({0, 0, 0}, {30, 20, 0.5}))};
  CheckLimits limits = default_limits(Process::Cnc);
  limits.min_wall.reset();
  const core::Vector3 up = core::Vector3::unit_z();
  const std::vector<core::Vector3> setups{up, -up};
  const CheckRulesResult r = evaluate_check_rules(models, Process::Cnc, limits, up, setups, HeatmapKind::None);
  EXPECT_TRUE(r.issues.empty());
  EXPECT_FALSE(r.thinnest_wall.has_value());
  EXPECT_FALSE(r.thickest_section.has_value());

  // With no models, a requested heatmap must report a range of 0 to 0, not the start values of a
  // search for minimum and maximum.
  const CheckRulesResult none = evaluate_check_rules({}, Process::Cnc, default_limits(Process::Cnc), up, {},
                                                     HeatmapKind::Thickness);
  EXPECT_EQ(none.body_count, 0u);
  EXPECT_FALSE(none.thinnest_wall.has_value());
  EXPECT_EQ(none.heatmap_min, 0.0);
  EXPECT_EQ(none.heatmap_max, 0.0);
}

TEST(CheckRules, ThicknessHeatmapHasOneValuePerVertex) {
  const std::vector<CheckModel> models{kernel_model(block({0, 0, 0}, {30, 20, 2}))};
  const CheckRulesResult r = run(models, Process::Cnc, HeatmapKind::Thickness);
  EXPECT_EQ(r.heatmap_unit, "mm");
  EXPECT_EQ(r.heatmap_limit, 0.8);
  ASSERT_EQ(r.heatmap_bodies.size(), 1u);
  EXPECT_EQ(r.heatmap_bodies[0].body_id, "b1");
  EXPECT_EQ(r.heatmap_bodies[0].mesh_path, "mesh/m/r1/b1");
  // Viewers match values to mesh vertices by position in the array, so a vertex without a
  // measurement still needs its slot.
  ASSERT_EQ(r.heatmap_bodies[0].values.size(), models[0].vertices.size());
  for (const double v : r.heatmap_bodies[0].values) {
    // NaN marks a vertex with no thickness and is skipped, as each comparison with it would fail.
    if (!std::isnan(v)) { EXPECT_GE(v, 2.0 - 1e-6); }
  }
  EXPECT_NEAR(r.heatmap_min, 2.0, 1e-6);
  EXPECT_GE(r.heatmap_max, r.heatmap_min);

  // The overhang map takes its unit and limit from the overhang angle of the FDM defaults, not
  // from the wall limit.
  const CheckRulesResult overhang = run(models, Process::PrintFdm, HeatmapKind::Overhang);
  EXPECT_EQ(overhang.heatmap_unit, "deg");
  EXPECT_EQ(overhang.heatmap_limit, 45.0);
}

// Samples the same plate with one worker and with the maximum number, and requires equal results
// including their order.
TEST(CheckRules, WallSamplesDoNotDependOnTheChunks) {
  api::BodyHandle plate = block({0, 0, 0}, {60, 40, 3});
  // Three rows of holes: a hole's wall is divided around, not along, so
  // the mesh needs that many to pass the parallel threshold.
  for (const double y : {8.0, 20.0, 32.0}) {
    // The cylinders run from z = -1 to z = 4, past both sides of the 3 mm plate, so no cut ends
    // flush with a face.
    for (int i = 0; i < 5; ++i) plate = cut(plate, testing::cylinder({8.0 + 10 * i, y, -1}, {0, 0, 1}, 2.5, 5));
  }
  CheckBodyInput input;
  input.mesh = kernel().tessellate_body(plate, 0.002).value();
  const CheckModel model = build_check_model(input);
  // Below this vertex count the sampling would not be split, and the comparison would show nothing
  // about chunks.
  ASSERT_GE(model.vertices.size(), kMinParallelSamples);
  const BodyWallSamples one = sample_body_walls(model, 1);
  const BodyWallSamples sixteen = sample_body_walls(model, kMaxWallWorkers);
  // Exact equality, with no tolerance: later rules keep the first among equal samples, so a
  // changed order could change which finding is reported.
  EXPECT_EQ(one.hits, sixteen.hits);
  EXPECT_EQ(one.vertex_thickness, sixteen.vertex_thickness);
  EXPECT_EQ(one.vertex_thickness.size(), model.vertices.size());
}

// Thin-wall findings keep the thinnest hit of a face pair (the first among
// equals) and pass walls within 0.0001 of the limit.
TEST(CheckRules, MinWallKeepsTheFirstThinnestHitPerPair) {
  CheckModel model;
  model.body_id = "b2";
  model.faces.resize(3);
  // Ids start at 10 so that they differ from the indexes 0 to 2; a rule that mixes the two up is
  // caught below.
  for (std::uint32_t i = 0; i < 3; ++i) model.faces[i].face_id = 10 + i;
  // source and opposite are indexes into model.faces. The x coordinate labels the sample, so that
  // a finding shows which hit it came from.
  auto hit = [](std::uint64_t source, std::uint64_t opposite, double t, double x) {
    ThicknessSample s;
    s.source_face = source;
    s.opposite_face = opposite;
    s.thickness = t;
    s.point = {x, 0, 0};
    s.kind = WallKind::Hit;
    return s;
  };
  // Faces 0 and 2 form one pair in either order: 0.6 at x = 1 wins over the equal 0.6 at x = 2 and
  // over 0.7 at x = 5. On face 1, 0.7999 is exactly 0.0001 under the limit and passes, while
  // 0.79989 is reported, at x = 4.
  const std::vector<ThicknessSample> hits{hit(2, 0, 0.6, 1), hit(0, 2, 0.6, 2), hit(1, 1, 0.7999, 3),
                                          hit(1, 1, 0.79989, 4), hit(0, 2, 0.7, 5)};
  std::vector<CheckIssue> issues;
  check_min_wall(model, hits, Process::General, 0.8, issues);
  ASSERT_EQ(issues.size(), 2u);
  // General gives a warning for the rule that is an error for CNC in the plate test above.
  EXPECT_EQ(issues[0].severity, Severity::Warning);
  EXPECT_EQ(issues[0].location.point.x, 1.0);
  // The winning hit starts at index 2, so its id 12 is the main face and id 10, the opposite one,
  // goes to face_ids.
  EXPECT_EQ(issues[0].location.face_id, 12u);
  EXPECT_EQ(issues[0].location.face_ids, std::vector<std::uint32_t>{10});
  EXPECT_EQ(issues[0].message, "Wall is 0.6 mm thick here; General needs at least 0.8 mm");
  EXPECT_EQ(issues[1].location.point.x, 4.0);
  EXPECT_EQ(issues[1].location.face_ids, std::vector<std::uint32_t>{});
  EXPECT_DOUBLE_EQ(*issues[1].location.size, 6 * 0.79989);

  // Vertex samples (weight 0) never count as thick sections.
  std::vector<ThicknessSample> thick{hit(0, 1, 9, 0)};
  // The rule for thick walls reads section, so 9 is far over 3.5 and just the weight keeps this
  // sample out. Giving it a weight of 1 below must produce the finding.
  thick[0].section = 9;
  issues.clear();
  check_max_wall(model, thick, 3.5, issues);
  EXPECT_TRUE(issues.empty());
  thick[0].weight = 1;
  check_max_wall(model, thick, 3.5, issues);
  EXPECT_EQ(issues.size(), 1u);
}

// Walls parallel to the pull direction have 0° of draft, so the four sides and the bore are
// reported, while the top and bottom lie across it.
TEST(PartRules, DraftOfABoxPulledAlongItsHeight) {
  // A 30 x 20 x 10 box with a 6 mm hole drilled along the pull direction.
  const api::BodyHandle body = cut(block({0, 0, 0}, {30, 20, 10}), testing::cylinder({15, 10, -1}, {0, 0, 1}, 3, 12));
  const std::vector<CheckModel> models{kernel_model(body)};
  const CheckModel& model = models[0];
  const core::Vector3 up = core::Vector3::unit_z();
  std::vector<CheckIssue> issues;
  check_draft(model, up, 1.0, 0.1, issues);
  std::size_t walls = 0;
  std::size_t holes = 0;
  for (const CheckIssue& issue : issues) {
    SCOPED_TRACE(issue.message);
    EXPECT_EQ(issue.rule, "draft");
    EXPECT_EQ(issue.severity, Severity::Warning);
    EXPECT_NEAR(*issue.value, 0.0, 1e-6);
    EXPECT_EQ(issue.limit, 1.0);
    const std::string id = std::to_string(*issue.location.face_id);
    // The wording of the message is the one sign of a hole wall here; it selects both the counter
    // and the text expected next.
    const bool hole = issue.message.starts_with("Hole wall");
    (hole ? holes : walls) += 1;
    EXPECT_EQ(issue.message, std::string(hole ? "Hole wall" : "Wall") + " (face " + id +
                                 ") has 0° draft along the pull direction; molded walls need ≥ 1°");
    // The suggestion quotes the issue's own point in the message format, so that the proposed
    // draft feature picks the face the finding is about.
    EXPECT_EQ(issue.suggestion, "Add 1–2° of draft: a draft feature on these faces ({\"type\":\"draft\",\"faces\":{\"near\":[" +
                                    format_check_point(issue.location.point) + "]},\"angle\":1}) or extrude draftAngle.");
    // Never the top or bottom face.
    EXPECT_GT(issue.location.point.z, 0.0);
    EXPECT_LT(issue.location.point.z, 10.0);
  }
  EXPECT_EQ(walls, 4u);
  // The bore needs at least one finding; the exact count is left open, since it depends on how
  // many faces the kernel gives the cylinder.
  EXPECT_GE(holes, 1u);

  // Through the engine: only for injection, and not without a limit.
  EXPECT_EQ(run(models, Process::Injection).issues.size() >= issues.size(), true);
  for (const CheckIssue& issue : run(models, Process::Cnc).issues) EXPECT_NE(issue.rule, "draft");
  CheckLimits limits = default_limits(Process::Injection);
  limits.min_draft.reset();
  for (const CheckIssue& issue : evaluate_check_rules(models, Process::Injection, limits, up, {}, HeatmapKind::None).issues) {
    EXPECT_NE(issue.rule, "draft");
  }
}

// Tells three outcomes apart: the part fits as placed, fits after being turned another way
// (warning), or fits in no axis-aligned position (error).
TEST(PartRules, BuildVolume) {
  struct Case {
    core::Point3 size;
    core::Vector3 direction;
    std::string expected;  // severity and message, empty when the part fits
  };
  const core::Vector3 z = core::Vector3::unit_z();
  // The part may turn about the build direction freely: 210 x 250 x 210 is accepted although its y
  // exceeds 210. 100 x 100 x 230 is too tall as placed but fits with its height along the 250
  // side, hence a warning. 220 x 240 x 100 has two sides above 210 and just one side of 250 to
  // take them, hence an error.
  const Case cases[] = {
      {{260, 100, 50}, z,
       "error The part (260 × 100 × 50 mm) is larger than the typical 3D printing (FDM) build volume (250 × 210 × "
       "210 mm)"},
      {{100, 100, 230}, z,
       "warning The part (100 × 100 × 230 mm) only fits the typical 3D printing (FDM) build volume (250 × 210 × 210 "
       "mm) when re-oriented"},
      {{220, 240, 100}, z,
       "error The part (220 × 240 × 100 mm) is larger than the typical 3D printing (FDM) build volume (250 × 210 × "
       "210 mm)"},
      {{250, 210, 210}, z, ""},
      {{210, 250, 210}, z, ""},
      // Built along +X: u is +Y, v is +Z.
      {{230, 100, 100}, core::Vector3::unit_x(),
       "warning The part (100 × 100 × 230 mm) only fits the typical 3D printing (FDM) build volume (250 × 210 × 210 "
       "mm) when re-oriented"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // The unit cube lies inside the first block, so the extents of the whole part stay those of
    // the block.
    const std::vector<CheckModel> models{kernel_model(block({0, 0, 0}, c.size)),
                                         kernel_model(block({0, 0, 0}, {1, 1, 1}))};
    const CheckLimits limits = default_limits(Process::PrintFdm);
    const CheckRulesResult r = evaluate_check_rules(models, Process::PrintFdm, limits, c.direction, {}, HeatmapKind::None);
    // The first three entries are extents along the model axes and do not follow the build
    // direction: the row built along +X has 230 here but 100 × 100 × 230 in its message.
    EXPECT_EQ(r.build_volume[0], c.size.x);
    EXPECT_EQ(r.build_volume[1], c.size.y);
    EXPECT_EQ(r.build_volume[2], c.size.z);
    std::string got;
    for (const CheckIssue& issue : r.issues) {
      if (issue.rule != "build_volume") continue;
      got = std::string(severity_word(issue.severity)) + " " + issue.message;
      // The finding compares the longest side with the longest side of the volume, whichever axis
      // is at fault; its marker covers the diagonal of the block.
      EXPECT_EQ(issue.value, std::max({c.size.x, c.size.y, c.size.z}));
      EXPECT_EQ(issue.limit, 250.0);
      EXPECT_EQ(issue.location.body_id, "b1");
      EXPECT_EQ(issue.location.point, (core::Point3{c.size.x / 2, c.size.y / 2, c.size.z / 2}));
      EXPECT_DOUBLE_EQ(*issue.location.size, std::sqrt(c.size.x * c.size.x + c.size.y * c.size.y + c.size.z * c.size.z));
      // Comparing addresses shows that this finding comes last in the list, after those of the
      // individual bodies.
      EXPECT_EQ(&issue, &r.issues.back());
    }
    EXPECT_EQ(got, c.expected);
  }
  // Without a volume the extents are still measured.
  const std::vector<CheckModel> big{kernel_model(block({0, 0, 0}, {900, 10, 10}))};
  const CheckRulesResult general = run(big, Process::General);
  // The last three entries are the extents in the build frame; with +Z up they equal the first
  // three.
  EXPECT_EQ(general.build_volume, (std::array<double, 6>{900, 10, 10, 900, 10, 10}));
  EXPECT_TRUE(general.issues.empty());
  EXPECT_EQ(part_build_extents({}, core::Vector3::unit_z()), (std::array<double, 6>{}));
}

// Reduces the result to the two sheet rules, since the engine may add others for the same body. A
// missing suggestion becomes "-", so a row can require that there is none.
std::vector<std::string> sheet_findings(const CheckRulesResult& r) {
  std::vector<std::string> out;
  for (const CheckIssue& issue : r.issues) {
    if (issue.rule == "sheet_thickness" || issue.rule == "bend_radius") {
      out.push_back(std::string(severity_word(issue.severity)) + " " + issue.message + " | " +
                    issue.suggestion.value_or("-"));
    }
  }
  return out;
}

TEST(SheetRules, GaugeOfFlatSheets) {
  struct Case {
    double thickness;
    std::string expected;
  };
  // 1.52 is 0.02 away from 1.5 and is reported as uncommon; 1.004 is 0.004 away from 1 and
  // accepted. The second prints as 1 because messages round to two decimals.
  const Case cases[] = {
      {1.52, "info Sheet thickness 1.52 mm is not a common gauge (nearest 1.5 mm) | Use 1.5 mm stock unless your "
             "supplier stocks 1.52 mm."},
      {1.004, "info Sheet thickness 1 mm (a common gauge) | -"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.thickness);
    const std::vector<CheckModel> models{kernel_model(block({0, 0, 0}, {40, 30, c.thickness}))};
    const CheckRulesResult r = run(models, Process::SheetMetal);
    EXPECT_EQ(sheet_findings(r), std::vector<std::string>{c.expected});
    ASSERT_TRUE(r.sheet_thickness.has_value());
    EXPECT_NEAR(*r.sheet_thickness, c.thickness, 1e-6);
  }
  // Other processes never judge sheets.
  const std::vector<CheckModel> plate{kernel_model(block({0, 0, 0}, {40, 30, 1.52}))};
  EXPECT_TRUE(sheet_findings(run(plate, Process::Cnc)).empty());
  // Outside sheet metal no sheet thickness is reported either, so the field stays unset instead of
  // holding a guess.
  EXPECT_FALSE(run(plate, Process::Cnc).sheet_thickness.has_value());
}

TEST(SheetRules, SharpInsideBend) {
  // An L of 2 mm sheet: a 40 x 30 base and a 40 x 20 upright leg.
  const api::BodyHandle l = testing::fuse(block({0, 0, 0}, {40, 30, 2}), block({0, 0, 0}, {40, 2, 20}));
  const std::vector<CheckModel> models{kernel_model(l)};
  const CheckRulesResult r = run(models, Process::SheetMetal);
  const std::vector<std::string> got = sheet_findings(r);
  // The gauge finding comes first and the bend findings follow; the size check guards the access
  // to got[0].
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got[0], "info Sheet thickness 2 mm (a common gauge) | -");
  std::size_t bends = 0;
  for (const CheckIssue& issue : r.issues) {
    if (issue.rule != "bend_radius") continue;
    ++bends;
    EXPECT_EQ(issue.message, "Sharp inside bend (edge " + std::to_string(*issue.location.edge_id) +
                                 ", no radius): sheet metal is bent around a radius");
    EXPECT_EQ(issue.suggestion,
              "Round the inside of the bend with r ≥ 2 mm (and the outside with r + t), e.g. "
              "{\"op\":\"add_feature\",\"feature\":{\"type\":\"fillet\",\"edges\":{\"near\":[[20, 2, 2]]},\"radius\":2}}.");
    EXPECT_EQ(issue.value, 0.0);
    // For this sheet the smallest inside radius equals its 2 mm thickness. It depends on the
    // measured thickness, hence the tolerance.
    EXPECT_NEAR(*issue.limit, 2.0, 1e-9);
    EXPECT_EQ(issue.location.size, 40.0);
  }
  // The outer edge of the L at y = 0, z = 0 must not be counted as a second bend.
  EXPECT_EQ(bends, 1u);

  CheckLimits limits = default_limits(Process::SheetMetal);
  // Without the ratio there is no radius to ask for, so the bend rule must stay silent even for a
  // sharp corner.
  limits.min_bend_radius_ratio.reset();
  const CheckRulesResult no_bends =
      evaluate_check_rules(models, Process::SheetMetal, limits, core::Vector3::unit_z(), {}, HeatmapKind::None);
  for (const CheckIssue& issue : no_bends.issues) EXPECT_NE(issue.rule, "bend_radius");
}

TEST(SheetRules, WeightedMedianAndGaugeTies) {
  EXPECT_EQ(weighted_median({}), std::nullopt);
  EXPECT_EQ(weighted_median({{1.0, 0.0}, {2.0, -1.0}}), std::nullopt);
  // In sorted order the weights add up to 1, 2 and 3; half of the total is 1.5, first reached at
  // the value 2. Entries with a weight of zero or less do not count, and if nothing else is left
  // there is no median.
  EXPECT_EQ(weighted_median({{3.0, 1.0}, {1.0, 1.0}, {2.0, 1.0}}), 2.0);
  EXPECT_EQ(weighted_median({{3.0, 1.0}, {1.0, 1.0}}), 1.0);  // half the weight reached at the first
  // Weight outvotes count and order: half of 11 is 5.5, which the value 1 does not reach and 5
  // does.
  EXPECT_EQ(weighted_median({{5.0, 10.0}, {1.0, 1.0}, {2.0, 0.0}}), 5.0);

  // Each thickness lies exactly halfway between two gauges, such as 1.75 between 1.5 and 2, and
  // the smaller one must win. The numbers are exact in binary, so the ties are real.
  for (const auto& [t, gauge] : std::vector<std::pair<double, std::string>>{{1.75, "1.5"}, {2.25, "2"}, {2.75, "2.5"}}) {
    CheckModel model;
    model.body_id = "b1";
    model.box_min = {0, 0, 0};
    model.box_max = {1, 1, 1};
    ThicknessSample s;
    s.kind = WallKind::Facing;
    s.thickness = t;
    s.weight = 1;
    std::vector<CheckIssue> issues;
    CheckLimits limits = default_limits(Process::SheetMetal);
    limits.min_bend_radius_ratio.reset();
    // With no faces and no samples there is no thickness to judge, so the rule returns nothing and
    // adds no finding.
    EXPECT_EQ(check_sheet_metal(model, {}, limits, issues), std::nullopt);
    EXPECT_TRUE(issues.empty());
    model.faces.resize(1);
    model.faces[0].normal = core::Vector3::unit_z();
    model.faces[0].kind = FaceKind::Other;
    // With one weighted sample the median is that sample, so the result equals t exactly.
    EXPECT_EQ(check_sheet_metal(model, {s}, limits, issues), t);
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].message, "Sheet thickness " + format_check_number(t) + " mm is not a common gauge (nearest " +
                                     gauge + " mm)");
    // The finding concerns the whole sheet, so it points at the centre of the bounding box, not at
    // a sample.
    EXPECT_EQ(issues[0].location.point, (core::Point3{0.5, 0.5, 0.5}));
  }
}

// A body without geometry: an id and a box whose centre is {5, 10, 15}, the point that findings
// about the whole body refer to. Each test adds the fields its rule reads.
CheckModel synthetic_body() {
  CheckModel model;
  model.body_id = "b3";
  model.box_min = {0, 0, 0};
  model.box_max = {10, 20, 30};
  return model;
}

TEST(IntegrityRules, Validity) {
  struct Case {
    std::optional<double> volume;
    std::optional<adapter::ValidityReport> report;
    std::vector<std::string> expected;  // rule, severity word, message
  };
  // valid is set explicitly, as a default report counts as invalid: the two invalid reports below
  // leave it alone and differ just in their problem text.
  adapter::ValidityReport valid;
  valid.valid = true;
  adapter::ValidityReport exchange = valid;
  exchange.warnings = "self-intersecting loop";
  adapter::ValidityReport invalid;
  adapter::ValidityReport invalid_text;
  invalid_text.problem = "open shell";
  // A missing volume alone gives a warning. An invalid report gives an error, with "invalid
  // boundary" when it has no text of its own, and in the last row it replaces the volume warning
  // instead of adding to it. Warnings on a valid report lead to a separate rule.
  const Case cases[] = {
      {std::nullopt, std::nullopt,
       {"invalid_solid", "warning", "Body b3 is not a closed solid (no volume); results may be incomplete"}},
      {5.0, std::nullopt, {}},
      {5.0, valid, {}},
      {5.0, exchange,
       {"self_intersecting_boundary", "warning",
        "Body b3 is closed but not valid for exchange: self-intersecting loop"}},
      {5.0, invalid, {"invalid_solid", "error", "Body b3 is not a valid closed solid: invalid boundary"}},
      {std::nullopt, invalid_text, {"invalid_solid", "error", "Body b3 is not a valid closed solid: open shell"}},
  };
  for (const Case& c : cases) {
    CheckModel model = synthetic_body();
    model.volume = c.volume;
    model.validity = c.report;
    std::vector<CheckIssue> issues;
    check_body_validity(model, issues);
    // Stays empty when there is no finding, which is what the empty expected lists stand for.
    std::vector<std::string> got;
    for (const CheckIssue& issue : issues) {
      got = {issue.rule, std::string(severity_word(issue.severity)), issue.message};
      EXPECT_EQ(issue.location.point, (core::Point3{5, 10, 15}));
      EXPECT_FALSE(issue.value.has_value());
      EXPECT_FALSE(issue.location.size.has_value());
    }
    EXPECT_LE(issues.size(), 1u);
    EXPECT_EQ(got, c.expected);
  }
}

// Seven pieces exceed what the message lists in full: four of the six detached pieces are
// described and the rest are summed up as "2 more".
TEST(IntegrityRules, SevenPieces) {
  CheckModel model = synthetic_body();
  for (int i = 0; i < 7; ++i) {
    adapter::PieceSummary p;
    p.bbox_min = {10.0 * i, 0, 0};
    p.bbox_max = {10.0 * i + 4, 2, 3};
    p.face_count = 6;
    // The first piece is by far the largest and serves as the main piece. The two volumes also
    // test the number style: 1523.6 prints as 1524, and 12.5 as 12.50.
    p.volume = i == 0 ? 1523.6 : 12.5;
    model.pieces.push_back(p);
  }
  std::vector<CheckIssue> issues;
  check_body_pieces(model, issues);
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].rule, "disconnected_pieces");
  EXPECT_EQ(issues[0].message,
            "Body b3 consists of 7 disconnected pieces (6 detached from the main piece; main piece 6 faces, volume "
            "1524 mm3; detached: piece 2 has 6 faces, volume 12.50 mm3, bbox [10, 0, 0]..[14, 2, 3]; piece 3 has "
            "6 faces, volume 12.50 mm3, bbox [20, 0, 0]..[24, 2, 3]; piece 4 has 6 faces, volume 12.50 mm3, bbox "
            "[30, 0, 0]..[34, 2, 3]; piece 5 has 6 faces, volume 12.50 mm3, bbox [40, 0, 0]..[44, 2, 3]; 2 more); "
            "pieces that only touch at a point or an edge count as disconnected");
  EXPECT_EQ(issues[0].value, 7.0);
  // The centre of piece 2, whose box spans [10, 0, 0] to [14, 2, 3]: the finding points at the
  // first detached piece, not at the main one.
  EXPECT_EQ(issues[0].location.point, (core::Point3{12, 1, 1.5}));

  // A single piece is the normal case and gives no finding.
  model.pieces.resize(1);
  issues.clear();
  check_body_pieces(model, issues);
  EXPECT_TRUE(issues.empty());
}

TEST(IntegrityRules, TinyEdgesAndFaces) {
  CheckModel model = synthetic_body();
  // One triangle shared by two of the faces. Its real area is 4.5, so the findings below show that
  // the rule trusts the stored area and uses the triangle for the position.
  model.vertices = {{0, 0, 0}, {3, 0, 0}, {0, 3, 0}};
  model.triangles = {{0, 1, 2}};
  model.faces.resize(3);
  model.faces[0] = CheckFace{};
  model.faces[0].face_id = 4;
  model.faces[0].area = 0.0;
  model.faces[0].triangles = {0};
  model.faces[1].face_id = 5;
  model.faces[1].area = 0.0;  // no triangles: never tiny
  model.faces[2].face_id = 6;
  model.faces[2].area = 0.02;
  model.faces[2].triangles = {0};
  auto edge = [](std::uint32_t id, double length, std::vector<std::size_t> faces) {
    CheckEdge e;
    e.edge_id = id;
    e.length = length;
    e.midpoint = {length, 1, 2};
    e.faces = std::move(faces);
    return e;
  };
  // Against a minimum of 0.1, edge 1 with 0.05 is reported. Edge 2 is short by just 0.0001 and
  // passes, edge 3 has length 0 and is skipped, and edge 4 with 0.09989 is just beyond the
  // tolerance.
  model.edges = {edge(1, 0.05, {2, 0}), edge(2, 0.1 - 0.0001, {}), edge(3, 0.0, {}), edge(4, 0.09989, {})};
  std::vector<CheckIssue> issues;
  check_tiny_features(model, 0.1, issues);
  ASSERT_EQ(issues.size(), 3u);
  EXPECT_EQ(issues[0].rule, "tiny_edge");
  EXPECT_EQ(issues[0].message,
            "Edge 1 is only 0.05 mm long (smaller than 0.1 mm): a sliver feature that cannot be produced reliably");
  EXPECT_EQ(issues[0].location.edge_id, 1u);
  // The edge lists the face indexes 2 and 0; the first one counts, and index 2 has the id 6.
  EXPECT_EQ(issues[0].location.face_id, 6u);
  EXPECT_EQ(issues[0].location.point, (core::Point3{0.05, 1, 2}));
  EXPECT_EQ(issues[0].limit, 0.1);
  EXPECT_EQ(issues[1].location.edge_id, 4u);
  // Edge 4 belongs to no face, so the location must leave face_id unset.
  EXPECT_FALSE(issues[1].location.face_id.has_value());
  EXPECT_EQ(issues[2].rule, "tiny_face");
  EXPECT_EQ(issues[2].message, "Face 4 has an area of only 0 mm² (a sliver face)");
  EXPECT_EQ(issues[2].location.face_id, 4u);
  // The centroid of the triangle: (0 + 3 + 0) / 3 = 1 in x and in y.
  EXPECT_EQ(issues[2].location.point, (core::Point3{1, 1, 0}));
  // The area limit is the square of the length limit, 0.1 × 0.1 = 0.01, so face 6 with 0.02
  // passes. Squaring is not exact in binary, hence the tolerance.
  EXPECT_NEAR(*issues[2].limit, 0.01, 1e-15);

  issues.clear();
  // A minimum of 0, which the parameters accept, turns both checks off, even for the face with
  // area 0.
  check_tiny_features(model, 0.0, issues);
  EXPECT_TRUE(issues.empty());
}

}  // namespace
}  // namespace lv::check
