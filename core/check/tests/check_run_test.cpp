/*
 * Exercises the last stage of a design check, finish_check_issues, and the whole run through
 * run_check_rules. The early tests feed hand-made findings straight into the finishing stage, so
 * ordering, capping, numbering, grouping and the lists of performed and skipped rules are checked
 * without any geometry. The later ones build solids with the test kernel, wrap them as body inputs
 * and compare the full report, including notes, statistics, heatmap and errors. Tests share no
 * state: each fills or receives its own report.
 */
#include "core/check/check_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/check/issue_order.hpp"
#include "core/check/tests/kernel_bodies.hpp"

namespace lv::check {
namespace {

using core::Vector3;

// Leaves the id empty, since finishing assigns it, and leaves feature unset. The value is a plain
// double here although the field is optional, so a finding without a value has to be reset after
// the call.
CheckIssue issue(std::string rule, Severity severity, std::string body, double value, std::optional<double> limit,
                 std::string message = "m") {
  CheckIssue i;
  i.rule = std::move(rule);
  i.severity = severity;
  i.message = std::move(message);
  i.location.body_id = std::move(body);
  i.value = value;
  i.limit = limit;
  return i;
}

// Keeps report order, so one comparison against i1, i2, ... proves both the numbering and that it
// follows the final sort.
std::vector<std::string> ids_of(const std::vector<CheckIssue>& issues) {
  std::vector<std::string> ids;
  for (const CheckIssue& i : issues) ids.push_back(i.id);
  return ids;
}

// Returns a pointer into the report, or null when the rule did not run. The report must outlive
// the pointer, which is why callers pass a named report.
const PerformedCheck* performed(const DesignCheckReport& r, std::string_view rule) {
  const auto it = std::find_if(r.performed.begin(), r.performed.end(), [&](const PerformedCheck& p) { return p.rule == rule; });
  return it == r.performed.end() ? nullptr : &*it;
}

// Counterpart of performed() for the other list. A rule's entry here carries the reason text, so
// the null result has to be ruled out before reading it.
const SkippedCheck* skipped(const DesignCheckReport& r, std::string_view rule) {
  const auto it =
      std::find_if(r.not_performed.begin(), r.not_performed.end(), [&](const SkippedCheck& p) { return p.rule == rule; });
  return it == r.not_performed.end() ? nullptr : &*it;
}

TEST(CheckRun, CapNumberAndCount) {
  std::vector<CheckIssue> issues;
  // Values go in descending (4, 3, 2) and warnings go in before errors, so the expected order
  // cannot come from insertion order.
  for (int k = 0; k < 3; ++k) issues.push_back(issue("hole_spacing", Severity::Warning, "b1", 4 - k, 6));
  for (int k = 0; k < 30; ++k) issues.push_back(issue("min_wall", Severity::Error, "b2", 0.01 * (30 - k), 0.8));
  issues.push_back(issue("min_wall", Severity::Error, "b1", 0.7, 0.8));
  DesignCheckReport r;
  finish_check_issues(issues, Process::Cnc, default_limits(Process::Cnc), r);
  // 34 findings go in: 31 for min_wall and 3 for hole_spacing. A rule keeps at most 25, so 25 + 3
  // = 28 remain.
  ASSERT_EQ(r.issues.size(), 28u);
  // Errors first, then by body id and value; numbered in that order.
  EXPECT_EQ(r.issues[0].location.body_id, "b1");
  EXPECT_EQ(r.issues[0].rule, "min_wall");
  EXPECT_EQ(r.issues[1].value, 0.01);
  // The cap cuts after sorting. The b1 finding takes the first place and b2 fills the other 24
  // with 0.01 to 0.24, so the six dropped are the thickest walls, 0.25 to 0.30.
  EXPECT_EQ(r.issues[24].value, 0.24);
  EXPECT_EQ(r.issues[25].rule, "hole_spacing");
  EXPECT_EQ(r.issues[25].value, 2.0);
  std::vector<std::string> expected_ids;
  for (int n = 1; n <= 28; ++n) expected_ids.push_back("i" + std::to_string(n));
  EXPECT_EQ(ids_of(r.issues), expected_ids);
  EXPECT_EQ(r.omitted, (RuleCounts{{"min_wall", 6}}));
  // The summary counts what is left after the cap (25 errors), while findings below counts what
  // the rule produced before it (31). The difference is the 6 in omitted.
  EXPECT_EQ(r.summary, (CheckSummary{25, 3, 0}));
  ASSERT_NE(performed(r, "min_wall"), nullptr);
  EXPECT_EQ(performed(r, "min_wall")->findings, 31u);
  EXPECT_EQ(performed(r, "hole_spacing")->findings, 3u);
  // A rule that ran and found nothing is still listed, with zero findings, which tells it apart
  // from a skipped one.
  EXPECT_EQ(performed(r, "small_hole")->findings, 0u);
}

TEST(CheckRun, Groups) {
  std::vector<CheckIssue> issues{
      issue("min_wall", Severity::Error, "b1", 0.5, 0.8, "Wall is 0.5 mm thick here"),
      issue("min_wall", Severity::Error, "b2", 0.75, 0.8, "Wall is 0.75 mm thick here"),
      issue("min_wall", Severity::Error, "b1", 0.5, 1.0, "Wall is 0.5 mm thick here"),
      issue("min_wall", Severity::Warning, "b1", 0.5, 0.8, "w1"),
      issue("min_wall", Severity::Warning, "b1", 0.5, 0.8, "w2"),
      issue("hole_setup", Severity::Info, "b1", 0, std::nullopt, "s"),
  };
  // The helper stored 0 as a value; clearing it gives a group with neither a limit nor a value
  // range.
  issues[5].value.reset();
  issues[0].feature = "f1";
  issues[1].feature = "f1";
  DesignCheckReport r;
  finish_check_issues(issues, Process::Cnc, default_limits(Process::Cnc), r);
  // Rule, severity and limit together separate the groups. The six findings split into errors at
  // 0.8 (two), an error at 1.0, warnings (two) and the info.
  ASSERT_EQ(r.groups.size(), 4u);
  const CheckGroup& first = r.groups[0];
  EXPECT_EQ(first.rule, "min_wall");
  EXPECT_EQ(first.severity, Severity::Error);
  EXPECT_EQ(first.count, 2u);
  EXPECT_EQ(first.limit, 0.8);
  EXPECT_EQ(first.message, "2 occurrences: Wall is 0.5 mm thick here (values 0.5 to 0.75)");
  EXPECT_EQ(first.value_min, 0.5);
  EXPECT_EQ(first.value_max, 0.75);
  EXPECT_EQ(first.body_ids, (std::vector<std::string>{"b1", "b2"}));
  EXPECT_EQ(first.features, std::vector<std::string>{"f1"});
  // Members need not be adjacent in the sorted list: the b1 finding with limit 1.0 sorts between
  // the two and takes i2. Bodies and features are listed without repeats, so f1 appears once
  // though both findings name it.
  EXPECT_EQ(first.issue_ids, (std::vector<std::string>{"i1", "i3"}));
  // Another limit: another group, with its message as it was.
  EXPECT_EQ(r.groups[1].limit, 1.0);
  EXPECT_EQ(r.groups[1].count, 1u);
  EXPECT_EQ(r.groups[1].message, "Wall is 0.5 mm thick here");
  // Equal values: no range.
  EXPECT_EQ(r.groups[2].message, "2 occurrences: w1");
  EXPECT_FALSE(r.groups[3].limit.has_value());
  EXPECT_FALSE(r.groups[3].value_min.has_value());
}

TEST(CheckRun, ChecksThatRanAndDidNot) {
  // One expectation: the process and whether a tool radius is set decide if the rule runs, or
  // which reason is reported.
  struct Case {
    Process process;
    bool tool_radius;
    std::string_view rule;
    std::string reason;  // empty: performed
  };
  const Case cases[] = {
      {Process::Cnc, true, "sharp_internal_corner", ""},
      {Process::Cnc, false, "sharp_internal_corner",
       "not enabled for CNC machining (limit params.toolRadius unset or not applicable)"},
      {Process::General, true, "sharp_internal_corner",
       "not enabled for General (limit params.toolRadius unset or not applicable)"},
      {Process::General, false, "hole_setup", "does not apply to General"},
      {Process::Cnc, false, "hole_setup", ""},
      {Process::PrintFdm, false, "max_wall",
       "not enabled for 3D printing (FDM) (limit params.maxWall unset or not applicable)"},
      {Process::PrintFdm, false, "overhang", ""},
      {Process::Injection, false, "draft", ""},
      {Process::SheetMetal, false, "bend_radius", ""},
      {Process::SheetMetal, false, "undercut",
       "not enabled for Sheet metal (limit params.undercuts unset or not applicable)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << process_word(c.process) << " " << c.rule);
    CheckLimits limits = default_limits(c.process);
    // Overrides the process default in both directions. CNC has a tool radius by default, so the
    // unset case must clear it; for General a radius of 1.0 still does not enable the rule.
    limits.tool_radius = c.tool_radius ? std::optional<double>(1.0) : std::nullopt;
    DesignCheckReport r;
    finish_check_issues({}, c.process, limits, r);
    // 19 rules land in one list or the other depending on process and limits. The 5 further
    // entries are never performed and close the skipped list, whatever the process.
    EXPECT_EQ(r.performed.size() + r.not_performed.size(), 19u + 5u);
    if (c.reason.empty()) {
      EXPECT_NE(performed(r, c.rule), nullptr);
    } else {
      ASSERT_NE(skipped(r, c.rule), nullptr);
      EXPECT_EQ(skipped(r, c.rule)->reason, c.reason);
    }
    // Must stop the test here, because size() - 5 on a shorter list would wrap around as an
    // unsigned number and index out of bounds.
    ASSERT_GE(r.not_performed.size(), 5u);
    EXPECT_EQ(r.not_performed[r.not_performed.size() - 5].rule, "material_profile");
    EXPECT_EQ(r.not_performed.back().rule, "build_orientation_search");
    EXPECT_EQ(r.not_performed.back().reason, "only the given build direction is evaluated; no orientation optimisation");
  }
  // The entries run in table order.
  DesignCheckReport r;
  finish_check_issues({}, Process::Cnc, default_limits(Process::Cnc), r);
  std::vector<std::string> rules;
  for (const PerformedCheck& p : r.performed) rules.push_back(p.rule);
  EXPECT_EQ(rules, (std::vector<std::string>{"invalid_solid", "disconnected_pieces", "tiny_face", "min_wall",
                                             "small_hole", "hole_depth_ratio", "hole_edge_distance", "hole_spacing",
                                             "hole_standard_size", "hole_setup", "sharp_internal_corner",
                                             "narrow_pocket", "undercut", "build_volume"}));
  EXPECT_EQ(performed(r, "tiny_face")->what, "faces and edges smaller than minFeature");
}

TEST(CheckRun, CleanBlockAndImportedBody) {
  const api::BodyHandle body = testing::block({0, 0, 0}, {50, 40, 20});
  CheckBodyInput exact = testing::body_input(body, true);
  // Equals 50 x 40 x 20, the block's own volume. Validity and piece count come from the kernel, so
  // the body-level facts agree with the shape and no rule has cause to report.
  exact.volume = 40000;
  exact.validity = testing::kernel().check_validity(body).value();
  exact.pieces = testing::kernel().piece_count(body).value();
  for (const Process process : {Process::Cnc, Process::PrintFdm, Process::General}) {
    SCOPED_TRACE(process_word(process));
    CheckRequest request;
    request.process = process;
    const auto r = run_check_rules("m1", 3, std::span(&exact, 1), request);
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->issues.empty());
    EXPECT_TRUE(r->groups.empty());
    EXPECT_EQ(r->performed.size() + r->not_performed.size(), 24u);
    EXPECT_EQ(r->model_id, "m1");
    EXPECT_EQ(r->revision, 3u);
    EXPECT_TRUE(r->exact);
    EXPECT_EQ(r->notes, std::vector<std::string>{std::string(kWallThicknessNote)});
    EXPECT_EQ(r->stats.bodies, 1u);
    // The thinnest way through the block is its 20 mm height, far above the wall limit.
    EXPECT_EQ(r->stats.min_wall, 20.0);
    EXPECT_EQ(r->stats.size, (std::array<double, 3>{50, 40, 20}));
    EXPECT_FALSE(r->heatmap.has_value());
    EXPECT_GE(r->ms, 0.0);
  }

  // A mesh-only body: approximate, both notes in order.
  const CheckBodyInput imported = testing::body_input(body, false);
  CheckRequest request;
  request.process = Process::Cnc;
  request.heatmap = HeatmapKind::Thickness;
  const auto r = run_check_rules("m2", std::nullopt, std::span(&imported, 1), request);
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(r->exact);
  EXPECT_FALSE(r->revision.has_value());
  EXPECT_EQ(r->notes, (std::vector<std::string>{std::string(kImportedModelNote), std::string(kWallThicknessNote)}));
  ASSERT_TRUE(r->heatmap.has_value());
  EXPECT_EQ(r->heatmap->unit, "mm");
  // The heatmap carries the limit of the rule it illustrates, here the 0.8 mm minimum wall for
  // CNC.
  EXPECT_EQ(r->heatmap->limit, 0.8);
  ASSERT_EQ(r->heatmap->bodies.size(), 1u);

  // A request that does not resolve.
  CheckParams params;
  // An override has to be positive, so -1 fails the whole request with a message naming the
  // parameter, rather than falling back to the default.
  params.min_wall = LimitOverride::of(-1);
  request.params = params;
  EXPECT_EQ(run_check_rules("m2", std::nullopt, std::span(&imported, 1), request).error(),
            "params.minWall must be a positive number (or null to disable)");
}

TEST(CheckRun, SetupsAndRoundedFindings) {
  CheckRequest request;
  EXPECT_EQ(check_setups(request, default_limits(Process::Cnc)),
            (std::vector<Vector3>{Vector3::unit_z(), Vector3{0, 0, -1}}));
  // Comparing vectors cannot see this, since -0.0 == 0.0. Negating the Z axis component by
  // component would leave -0.0 in x, so the sign bit is tested directly.
  EXPECT_FALSE(std::signbit(check_setups(request, default_limits(Process::Cnc))[1].x));
  CheckParams params;
  // The unknown word is dropped without failing the rest, and {0, 2, 0} is scaled to unit length,
  // so two setups remain in the order given.
  params.setups = std::vector<DirectionArg>{std::string("+X"), std::string("sideways"), std::array<double, 3>{0, 2, 0}};
  request.params = params;
  EXPECT_EQ(check_setups(request, default_limits(Process::Cnc)), (std::vector<Vector3>{Vector3::unit_x(), Vector3::unit_y()}));

  // Finishing rounds to six decimals: 0.1234567891 becomes 0.123457, and -2.0000006 becomes
  // -2.000001, while 1.0000004 falls back to 1. The same holds for limit, size and point.
  CheckIssue raw = issue("min_wall", Severity::Error, "b1", 0.1234567891, 0.80000001);
  raw.location.point = {1.0000004, -2.0000006, 3};
  raw.location.size = 4.00000049;
  DesignCheckReport r;
  finish_check_issues({raw}, Process::Cnc, default_limits(Process::Cnc), r);
  ASSERT_EQ(r.issues.size(), 1u);
  EXPECT_EQ(r.issues[0].value, 0.123457);
  EXPECT_EQ(r.issues[0].limit, 0.8);
  EXPECT_EQ(r.issues[0].location.size, 4.0);
  EXPECT_EQ(r.issues[0].location.point, (core::Point3{1, -2.000001, 3}));
}

TEST(CheckRun, SameReportOnOneChunkAndOnSixteen) {
  // A plate with three rows of five holes 12 mm apart, two of each row near
  // its edges (a hole's wall is divided around, not along, so the mesh
  // needs that many to pass the parallel threshold).
  api::BodyHandle plate = testing::block({0, 0, 0}, {60, 40, 3});
  for (const double y : {8.0, 20.0, 32.0}) {
    for (int i = 0; i < 5; ++i) {
      // Hole centres run from x = 6 to x = 54, so the outer two sit 6 mm from the plate's ends.
      // The cylinder starts at z = -1, below the plate, so its end face does not coincide with the
      // bottom face.
      plate = testing::cut(plate, testing::cylinder({6.0 + 12 * i, y, -1}, {0, 0, 1}, 2.5, 5));
    }
  }
  CheckBodyInput input = testing::body_input(plate, true);
  // Replaces the mesh with a much finer one. Without enough vertices both runs could take the
  // serial path and the comparison would prove nothing, hence the check that follows.
  input.mesh = testing::kernel().tessellate_body(plate, 0.002).value();
  ASSERT_GT(input.mesh.vertex_count(), 2048u);
  CheckRequest request;
  request.process = Process::Cnc;
  request.heatmap = HeatmapKind::Thickness;
  auto one = run_check_rules("m1", 1, std::span(&input, 1), request, RuleEngineOptions{1});
  auto many = run_check_rules("m1", 1, std::span(&input, 1), request, RuleEngineOptions{16});
  ASSERT_TRUE(one && many);
  EXPECT_FALSE(one->issues.empty());
  // Elapsed time differs between runs and is written into the report, so it is levelled before
  // comparing.
  one->ms = many->ms = 0;
  // Compared as text: the heatmap holds NaN for vertices without a wall.
  EXPECT_EQ(write_check_report(*one), write_check_report(*many));
  // Together with the issues check above, this makes sure the matching texts were not just two
  // empty reports.
  EXPECT_FALSE(one->holes.empty());
}

}  // namespace
}  // namespace lv::check
