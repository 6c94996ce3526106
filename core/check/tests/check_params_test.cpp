/*
 * Checks how a request's process, overrides and directions are turned into the limits that the
 * rules use, and which message comes back when a value is refused. The main table sends whole
 * requests through resolve_check_params, which yields either limits or one error text. A second
 * table calls parse_direction_arg directly; the same messages reappear in the first table behind a
 * prefix naming the request member, such as "buildDirection: " or "params.setups: ". The last test
 * covers the words and labels of processes and heatmaps. Messages are compared in full, so a
 * change of wording has to be made here too.
 */
#include "core/check/check_params.hpp"
#include "kernel/core/math_constants.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lv::check {
namespace {

using core::Vector3;

// Builds a request with a fixed model id. Leaving out params and direction gives the case in which
// everything comes from the process defaults.
CheckRequest request(Process process, CheckParams params = {}, std::optional<DirectionArg> direction = {}) {
  CheckRequest r;
  r.model_id = "m1";
  r.process = process;
  r.params = std::move(params);
  r.build_direction = std::move(direction);
  return r;
}

using lv::core::kInf;

// Each row fills either message or check and leaves the other null; the loop below picks its
// branch by message, so a row with both null would call a null function pointer.
TEST(CheckParams, Resolution) {
  struct Case {
    const char* what;
    CheckRequest request;
    // Either the message or a check of the limits.
    const char* message;
    void (*check)(const CheckLimits&);
  };
  // Lets a row name just the members it overrides: the setter edits a default CheckParams, and the
  // result is passed on to request().
  const auto with = [](auto setter) {
    CheckParams p;
    setter(p);
    return p;
  };
  // Rows that probe a bound sit close to it: an overhang angle of 90 is refused and 89.9 accepted,
  // a minFeature of 0 is accepted and -0.1 refused. The maxWall row sets just that member to 1 and
  // still gets the minWall message, because the two limits are compared after the injection
  // default for minWall has been filled in.
  const Case cases[] = {
      {"general's defaults", request(Process::General), nullptr,
       [](const CheckLimits& l) {
         // Starts from a default CheckLimits and sets what General adds, so a further default for
         // General has to be entered here as well.
         CheckLimits e;
         e.min_wall = 0.5;
         e.max_hole_depth_ratio = 10;
         e.min_edge_distance_ratio = 1.5;
         e.min_hole_spacing_ratio = 2;
         e.standard_holes = true;
         e.undercuts = false;
         e.build_direction = {0, 0, 1};
         EXPECT_EQ(l, e);
       }},
      {"no process: general", CheckRequest{}, nullptr,
       [](const CheckLimits& l) { EXPECT_EQ(l, default_limits(Process::General)); }},
      {"cnc with minWall null", request(Process::Cnc, with([](CheckParams& p) { p.min_wall = LimitOverride::null(); })),
       nullptr,
       [](const CheckLimits& l) {
         // A null override turns off this one limit; the tool radius and the build volume keep
         // their CNC defaults.
         EXPECT_FALSE(l.min_wall);
         EXPECT_EQ(l.tool_radius, 1.0);
         EXPECT_EQ(l.build_volume, (std::array<double, 3>{500, 400, 300}));
       }},
      {"minWall 0", request(Process::Cnc, with([](CheckParams& p) { p.min_wall = LimitOverride::of(0); })),
       "params.minWall must be a positive number (or null to disable)", nullptr},
      {"toolRadius inf", request(Process::Cnc, with([](CheckParams& p) { p.tool_radius = LimitOverride::of(kInf); })),
       "params.toolRadius must be a positive number (or null to disable)", nullptr},
      {"the first bad member decides",
       request(Process::Cnc, with([](CheckParams& p) {
                 // Both members are bad, and the one assigned second is reported: the resolver's
                 // own order of checking decides, not the order in which the caller sets them.
                 p.min_bend_radius_ratio = LimitOverride::of(-1);
                 p.max_hole_depth_ratio = LimitOverride::of(-1);
               })),
       "params.maxHoleDepthRatio must be a positive number (or null to disable)", nullptr},
      {"injection with maxWall 1",
       request(Process::Injection, with([](CheckParams& p) { p.max_wall = LimitOverride::of(1.0); })),
       "params.minWall must be smaller than maxWall", nullptr},
      {"minFeature 0", request(Process::Cnc, with([](CheckParams& p) { p.min_feature = 0.0; })), nullptr,
       [](const CheckLimits& l) { EXPECT_EQ(l.min_feature, 0.0); }},
      {"minFeature -0.1", request(Process::Cnc, with([](CheckParams& p) { p.min_feature = -0.1; })),
       "params.minFeature must be a number ≥ 0", nullptr},
      {"overhangAngle 90",
       request(Process::PrintFdm, with([](CheckParams& p) { p.overhang_angle = LimitOverride::of(90); })),
       "params.overhangAngle must be below 90 degrees", nullptr},
      {"overhangAngle 89.9",
       request(Process::PrintFdm, with([](CheckParams& p) { p.overhang_angle = LimitOverride::of(89.9); })), nullptr,
       [](const CheckLimits& l) { EXPECT_EQ(l.overhang_angle, 89.9); }},
      {"minDraft 45", request(Process::Injection, with([](CheckParams& p) { p.min_draft = LimitOverride::of(45); })),
       "params.minDraft must be below 45 degrees", nullptr},
      {"buildVolume with a zero",
       request(Process::Cnc, with([](CheckParams& p) { p.build_volume = decltype(p.build_volume)::of({1, 0, 1}); })),
       "params.buildVolume must be three positive numbers [x, y, z] (mm)", nullptr},
      {"buildVolume null and switches",
       request(Process::Cnc, with([](CheckParams& p) {
                 // For the build volume null means no limit, while the two switches are plain
                 // booleans that must replace defaults that are true for CNC.
                 p.build_volume = decltype(p.build_volume)::null();
                 p.undercuts = false;
                 p.standard_holes = false;
               })),
       nullptr,
       [](const CheckLimits& l) {
         EXPECT_FALSE(l.build_volume);
         EXPECT_FALSE(l.undercuts);
         EXPECT_FALSE(l.standard_holes);
       }},
      {"sheet metal", request(Process::SheetMetal), nullptr,
       [](const CheckLimits& l) {
         EXPECT_FALSE(l.min_wall);
         EXPECT_EQ(l.build_volume, (std::array<double, 3>{3000, 1500, 500}));
         EXPECT_EQ(l.sheet_tolerance, 0.05);
       }},
      {"direction text", request(Process::Cnc, {}, DirectionArg{std::string(" -y ")}), nullptr,
       [](const CheckLimits& l) { EXPECT_EQ(l.build_direction, (Vector3{0, -1, 0})); }},
      {"direction letter", request(Process::Cnc, {}, DirectionArg{std::string("Z")}), nullptr,
       [](const CheckLimits& l) { EXPECT_EQ(l.build_direction, (Vector3{0, 0, 1})); }},
      {"direction +W", request(Process::Cnc, {}, DirectionArg{std::string("+W")}),
       "buildDirection: unknown direction '+W' (use \"+Z\", \"-X\", ... or [x, y, z])", nullptr},
      {"direction ++Z", request(Process::Cnc, {}, DirectionArg{std::string("++Z")}),
       "buildDirection: unknown direction '++Z' (use \"+Z\", \"-X\", ... or [x, y, z])", nullptr},
      {"zero vector", request(Process::Cnc, {}, DirectionArg{std::array<double, 3>{0, 0, 0}}),
       "buildDirection: direction must not be the zero vector", nullptr},
      {"vector", request(Process::Cnc, {}, DirectionArg{std::array<double, 3>{0, 3, 4}}), nullptr,
       [](const CheckLimits& l) { EXPECT_EQ(l.build_direction, (Vector3{0, 0.6, 0.8})); }},
      {"empty setups", request(Process::Cnc, with([](CheckParams& p) { p.setups.emplace(); })),
       "params.setups must list at least one direction", nullptr},
      {"a bad setup",
       request(Process::Cnc, with([](CheckParams& p) {
                 // The first entry is valid, so the message shows that later entries are parsed
                 // too and that the offending text is quoted.
                 p.setups = std::vector<DirectionArg>{std::string("+Z"), std::string("up")};
               })),
       "params.setups: unknown direction 'up' (use \"+Z\", \"-X\", ... or [x, y, z])", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto resolved = resolve_check_params(c.request);
    if (c.message) {
      // The ASSERT forms leave the test at the first mismatch, which keeps error() and the
      // dereference below from being used on a result in the other state.
      ASSERT_FALSE(resolved);
      EXPECT_EQ(resolved.error(), c.message);
    } else {
      ASSERT_TRUE(resolved) << resolved.error();
      c.check(*resolved);
    }
  }
}

// Covers text and vector arguments without a request around them, so the messages carry no member
// prefix here.
TEST(CheckParams, DirectionArguments) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    DirectionArg arg;
    std::optional<Vector3> direction;
    const char* message;
  };
  // Whitespace around the text is dropped and case is ignored, but a space between sign and letter
  // is refused. A vector is scaled to unit length, so {0, 0, -7} gives {0, 0, -1}; a length as
  // small as 1e-320 counts as zero instead of being scaled up.
  const Case cases[] = {
      {std::string("x"), Vector3{1, 0, 0}, nullptr},
      {std::string("\t+x\n"), Vector3{1, 0, 0}, nullptr},
      {std::string("-Z"), Vector3{0, 0, -1}, nullptr},
      {std::string(""), std::nullopt, "unknown direction '' (use \"+Z\", \"-X\", ... or [x, y, z])"},
      {std::string("- z"), std::nullopt, "unknown direction '- z' (use \"+Z\", \"-X\", ... or [x, y, z])"},
      {std::string("Zz"), std::nullopt, "unknown direction 'Zz' (use \"+Z\", \"-X\", ... or [x, y, z])"},
      {std::array<double, 3>{nan, 0, 1}, std::nullopt, "direction components must be finite numbers"},
      {std::array<double, 3>{1e-320, 0, 0}, std::nullopt, "direction must not be the zero vector"},
      {std::array<double, 3>{0, 0, -7}, Vector3{0, 0, -1}, nullptr},
      // Components whose squares overflow still give their direction.
      {std::array<double, 3>{1e300, 0, 1e300}, Vector3{std::sqrt(0.5), 0, std::sqrt(0.5)}, nullptr},
  };
  for (const Case& c : cases) {
    const auto d = parse_direction_arg(c.arg);
    if (c.message) {
      ASSERT_FALSE(d);
      EXPECT_EQ(d.error(), c.message);
    } else {
      ASSERT_TRUE(d) << d.error();
      // Scaling may leave an error in the last digits, hence a tolerance instead of equality.
      EXPECT_NEAR(d->x, c.direction->x, 1e-15);
      EXPECT_NEAR(d->y, c.direction->y, 1e-15);
      EXPECT_NEAR(d->z, c.direction->z, 1e-15);
    }
  }
}

// Each process must survive the trip to its word and back. A new process needs a row here, since
// the table is written out by hand.
TEST(CheckParams, Words) {
  const std::pair<Process, const char*> labels[] = {
      {Process::Cnc, "CNC machining"},         {Process::PrintFdm, "3D printing (FDM)"},
      {Process::PrintSla, "3D printing (SLA/resin)"}, {Process::Injection, "Injection molding"},
      {Process::SheetMetal, "Sheet metal"},     {Process::General, "General"}};
  for (const auto& [process, label] : labels) {
    EXPECT_EQ(process_label(process), label);
    EXPECT_EQ(process_from_word(process_word(process)), process);
  }
  EXPECT_EQ(process_word(Process::PrintSla), "print_sla");
  // Words are matched with their case, unlike direction letters.
  EXPECT_FALSE(process_from_word("CNC"));
  EXPECT_EQ(heatmap_from_word("overhang"), HeatmapKind::Overhang);
  EXPECT_EQ(heatmap_word(HeatmapKind::None), "none");
}

}  // namespace
}  // namespace lv::check
