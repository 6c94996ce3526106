/*
 * Drills bores into plain blocks through the real kernel and checks what the hole rules report for
 * size, depth, spacing, edge distance and setup access, along with how each hole is identified.
 * Most tests describe bores, build a model with drilled, pass it to run_holes and pick one rule's
 * findings with of_rule, so findings of other rules do not disturb the counts. The reported holes
 * come out of the same call as the findings. Holes are identified by diameter unless a feature
 * record placed in the model matches them. Many expected numbers follow directly from the bore
 * positions, so moving a bore means recomputing messages, values and limits.
 */
#include "core/check/hole_rules.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/check/tests/kernel_bodies.hpp"

namespace lv::check {
namespace {

using core::Point3;
using core::Vector3;

// A bore cut from `base` along `axis`.
struct Bore {
  // Centre of the end where the bore starts; it extends from here by length along axis.
  Point3 base;
  Vector3 axis;
  double diameter = 0.0;
  double length = 0.0;
};

// A block with the bores cut out of it.
CheckModel drilled(const Point3& lo, const Point3& hi, const std::vector<Bore>& bores) {
  api::BodyHandle body = testing::block(lo, hi);
  // Bores are subtracted one after another, so coaxial ones of different diameters and depths
  // leave a stepped hole. The kernel's cylinder takes a radius, hence the halving.
  for (const Bore& b : bores) body = testing::cut(body, testing::cylinder(b.base, b.axis, b.diameter / 2, b.length));
  return testing::kernel_model(body);
}

// A vertical bore through a block of height h at (x, y).
Bore through(double x, double y, double diameter, double h = 10) { return {{x, y, -1}, Vector3::unit_z(), diameter, h + 2}; }

// The two outputs that one call of check_hole_rules fills: the findings, and the description of
// each hole.
struct HoleRun {
  std::vector<CheckIssue> issues;
  std::vector<ReportedHole> holes;
};

// Uses the process's default limits; a test that needs altered limits calls check_hole_rules
// itself. The default setups reach vertical holes from both sides, and sheet is the sheet
// thickness, left empty where it does not matter.
HoleRun run_holes(const CheckModel& model, Process process, std::optional<double> sheet = std::nullopt,
                  std::vector<Vector3> setups = {Vector3::unit_z(), -Vector3::unit_z()}) {
  HoleRun run;
  check_hole_rules(model, process, default_limits(process), setups, sheet, run.issues, run.holes);
  return run;
}

// Copies the matching findings in their original order, so the result stays valid after a
// temporary run passed in is gone.
std::vector<CheckIssue> of_rule(const std::vector<CheckIssue>& issues, std::string_view rule) {
  std::vector<CheckIssue> out;
  std::copy_if(issues.begin(), issues.end(), std::back_inserter(out), [&](const CheckIssue& i) { return i.rule == rule; });
  return out;
}

TEST(HoleRules, StandardSizeList) {
  const std::vector<StandardSize> sizes = standard_hole_sizes(false);
  ASSERT_EQ(sizes.size(), 45u);
  EXPECT_EQ(sizes.front(), (StandardSize{"M2 tap drill", 1.6}));
  EXPECT_EQ(sizes.back(), (StandardSize{"M12 counterbore", 20.0}));
  // Checks a strict order by diameter and then by label, which also rules out duplicate entries.
  for (std::size_t i = 1; i < sizes.size(); ++i) {
    SCOPED_TRACE(sizes[i].label);
    EXPECT_TRUE(sizes[i - 1].diameter < sizes[i].diameter ||
                (sizes[i - 1].diameter == sizes[i].diameter && sizes[i - 1].label < sizes[i].label));
  }
  // Equal diameters by label, bytewise.
  const auto at_11 = std::find_if(sizes.begin(), sizes.end(), [](const StandardSize& s) { return s.diameter == 11.0; });
  // Guards the two reads below. The following element exists because the list ends at 20 mm, well
  // past 11.
  ASSERT_NE(at_11, sizes.end());
  // The character 1 sorts before 6, so M10 comes ahead of M6 although its number is larger.
  EXPECT_EQ(at_11->label, "M10 clearance (medium)");
  EXPECT_EQ((at_11 + 1)->label, "M6 counterbore");

  const std::vector<StandardSize> printed = standard_hole_sizes(true);
  // The list for printing has one entry more than the general one, and the heat-set insert must be
  // in it.
  ASSERT_EQ(printed.size(), 46u);
  EXPECT_NE(std::find(printed.begin(), printed.end(), StandardSize{"M3 heat-set insert", 4.0}), printed.end());
}

// Each row fixes a process, a diameter and perhaps a sheet thickness; an empty message means that
// the rule must stay silent.
TEST(HoleRules, SmallHoles) {
  struct Case {
    Process process;
    double diameter;
    bool blind;
    std::optional<double> sheet;
    std::string message;  // empty: no finding
    std::string suggestion;
    double limit;
  };
  // Machining asks for 1 mm and filament printing for 2 mm. For sheet metal the minimum is the
  // thickness itself: a 1.5 mm hole fails in a 2 mm sheet, passes in a 0.5 mm one, and is not
  // judged when the thickness is unknown. Injection moulding reports nothing even at 0.8 mm.
  const Case cases[] = {
      {Process::Cnc, 0.8, false, {}, "Ø0.8 mm hole is smaller than 1 mm: it needs a micro drill (slow, breaks easily)",
       "Enlarge it to ≥ 1 mm, or drill/ream it after manufacturing.", 1.0},
      {Process::Cnc, 0.8, true, {},
       "Ø0.8 mm hole (blind) is smaller than 1 mm: it needs a micro drill (slow, breaks easily)",
       "Enlarge it to ≥ 1 mm, or drill/ream it after manufacturing.", 1.0},
      {Process::PrintFdm, 1.5, false, {},
       "Ø1.5 mm hole is smaller than 2 mm: printed holes this small close up or come out undersize",
       "Enlarge it to ≥ 2 mm, or drill/ream it after printing.", 2.0},
      {Process::SheetMetal, 1.5, false, 2.0,
       "Ø1.5 mm hole is smaller than 2 mm: punched/laser-cut holes must be at least the sheet thickness",
       "Enlarge it to ≥ 2 mm, or drill/ream it after manufacturing.", 2.0},
      {Process::SheetMetal, 1.5, false, 0.5, "", "", 0},
      {Process::SheetMetal, 0.8, false, {}, "", "", 0},
      {Process::Cnc, 1.2, false, {}, "", "", 0},
      {Process::Injection, 0.8, false, {}, "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << process_word(c.process) << " d=" << c.diameter << " blind=" << c.blind);
    // The blind bore runs from z 2 to z 6 in a block 5 high, so it is 3 mm deep and open at the
    // top only. The through bore overshoots both faces by 1 mm to avoid faces that coincide in the
    // cut.
    const Bore bore = c.blind ? Bore{{10, 10, 2}, Vector3::unit_z(), c.diameter, 4} : through(10, 10, c.diameter, 5);
    const CheckModel model = drilled({0, 0, 0}, {20, 20, 5}, {bore});
    ASSERT_EQ(model.holes.size(), 1u);
    const std::vector<CheckIssue> small = of_rule(run_holes(model, c.process, c.sheet).issues, "small_hole");
    if (c.message.empty()) {
      EXPECT_TRUE(small.empty());
      continue;
    }
    ASSERT_EQ(small.size(), 1u);
    EXPECT_EQ(small[0].severity, Severity::Warning);
    EXPECT_EQ(small[0].message, c.message);
    EXPECT_EQ(small[0].suggestion, c.suggestion);
    EXPECT_NEAR(*small[0].value, c.diameter, 1e-9);
    EXPECT_EQ(small[0].limit, c.limit);
    // The fixed id that the shared test input gives its body.
    EXPECT_EQ(small[0].location.body_id, "b1");
    // At the open mouth, faces of the hole, a marker of 3 to 6 diameters.
    EXPECT_NEAR(small[0].location.point.z, 5.0, 1e-6);
    EXPECT_EQ(small[0].location.face_ids.size(), model.holes[0].faces.size());
    // The hole lists indices into model.faces, while the finding gives face ids.
    EXPECT_EQ(small[0].location.face_id, model.faces[model.holes[0].faces[0]].face_id);
    // The marker is the hole's length held between 3 and 6 diameters. At 0.8 mm, the 5 mm through
    // hole gives 4.8, cut back to 6 diameters, and the 3 mm blind one gives 3. At 1.5 mm the
    // length of 5 is used as it is.
    EXPECT_NEAR(*small[0].location.size, std::max(3 * c.diameter, std::min(6 * c.diameter, model.holes[0].length)),
                1e-9);
  }
}

// A hole either matches standard sizes, which are listed as candidates, or gets a finding that
// offers two sizes, or is left alone. No row expects both candidates and a finding.
TEST(HoleRules, StandardSizesAndCandidates) {
  struct Case {
    Process process;
    double diameter;
    std::vector<std::string> candidates;
    std::string message;  // of hole_standard_size; empty: none
    std::string suggestion;
  };
  // Shared by the 6.2 and 6.25 mm rows, which are offered the same two sizes; the endings differ
  // by process.
  const std::string fine6 = "If it is for a screw, use Ø6.4 (M6 clearance (fine)) or Ø6.5 (M3 counterbore)";
  // The process changes the outcome for equal diameters: 6.7 mm matches the 6.6 mm clearance when
  // printed but not when machined, and 4 mm matches the insert only for printing. The 6.25 mm row
  // adds the remark about drill sizes. Diameters of 1.4 and 21 lie outside the list, which spans
  // 1.6 to 20 mm, and give neither candidates nor a finding.
  const Case cases[] = {
      {Process::Cnc, 6.2, {}, "Ø6.2 mm hole is not a standard clearance, tap-drill or counterbore size",
       fine6 + ". Change the hole diameter (or its parameter)."},
      {Process::Cnc, 6.25, {},
       "Ø6.25 mm hole is not a standard clearance, tap-drill or counterbore size and not a standard drill size "
       "(needs a reamer or a milled bore)",
       fine6 + ". Change the hole diameter (or its parameter)."},
      {Process::PrintFdm, 6.2, {}, "Ø6.2 mm hole is not a standard clearance, tap-drill or counterbore size",
       fine6 + "; printed holes come out ~0.2 mm undersize, so add 0.2 mm. Change the hole diameter (or its "
               "parameter)."},
      {Process::Cnc, 6.6, {"M6 clearance (medium)"}, "", ""},
      {Process::Cnc, 6.7, {}, "Ø6.7 mm hole is not a standard clearance, tap-drill or counterbore size",
       "If it is for a screw, use Ø6.6 (M6 clearance (medium)) or Ø6.8 (M8 tap drill). Change the hole diameter "
       "(or its parameter)."},
      {Process::PrintFdm, 6.7, {"M6 clearance (medium)"}, "", ""},
      {Process::PrintSla, 4.0, {"M3 heat-set insert"}, "", ""},
      {Process::Cnc, 4.0, {}, "Ø4 mm hole is not a standard clearance, tap-drill or counterbore size",
       "If it is for a screw, use Ø4.2 (M5 tap drill) or Ø4.3 (M4 clearance (fine)). Change the hole diameter (or "
       "its parameter)."},
      {Process::Cnc, 11.0, {"M10 clearance (medium)"}, "", ""},
      {Process::Cnc, 1.4, {}, "", ""},
      {Process::Cnc, 21.0, {}, "", ""},
      {Process::Injection, 6.2, {}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << process_word(c.process) << " d=" << c.diameter);
    const CheckModel model = drilled({0, 0, 0}, {60, 60, 10}, {through(30, 30, c.diameter)});
    ASSERT_EQ(model.holes.size(), 1u);
    const HoleRun run = run_holes(model, c.process);
    ASSERT_EQ(run.holes.size(), 1u);
    EXPECT_EQ(run.holes[0].standard_candidates, c.candidates);
    // The model carries no feature records here, so the diameter is all there is to identify the
    // hole by, and standard stays empty.
    EXPECT_EQ(run.holes[0].identity, "diameter");
    EXPECT_FALSE(run.holes[0].standard.has_value());
    EXPECT_TRUE(run.holes[0].through);
    EXPECT_NEAR(run.holes[0].diameter, c.diameter, 1e-6);
    const std::vector<CheckIssue> standard = of_rule(run.issues, "hole_standard_size");
    if (c.message.empty()) {
      EXPECT_TRUE(standard.empty());
      continue;
    }
    ASSERT_EQ(standard.size(), 1u);
    EXPECT_EQ(standard[0].severity, Severity::Info);
    EXPECT_EQ(standard[0].message, c.message);
    EXPECT_EQ(standard[0].suggestion, c.suggestion);
  }
}

TEST(HoleRules, CounterboreStepReadsAgainstTheBoreBelow) {
  // An 11 mm step over a 6 mm bore: the step is a counterbore, not an M10
  // clearance.
  const CheckModel model = drilled({0, 0, 0}, {40, 40, 10},
                                   {through(20, 20, 6.0), Bore{{20, 20, 6}, Vector3::unit_z(), 11.0, 5}});
  // The step spans z 6 to 10, ending on a ring-shaped floor around the 6 mm bore. The same 11 mm
  // diameter on its own reads as an M10 clearance in the size table above, so the narrower coaxial
  // bore is what changes the answer.
  const HoleRun run = run_holes(model, Process::Cnc);
  ASSERT_EQ(run.holes.size(), 2u);
  const auto wide = std::find_if(run.holes.begin(), run.holes.end(), [](const ReportedHole& h) { return h.diameter > 10; });
  ASSERT_NE(wide, run.holes.end());
  EXPECT_EQ(wide->standard_candidates, std::vector<std::string>{"M6 counterbore"});
  // The step stops at its floor even though the narrower bore goes on through the block.
  EXPECT_FALSE(wide->through);
}

// A record names a hole when the wizard flag is set and its axis agrees with the geometry; a size
// is needed as well before it yields a standard. Otherwise the diameter decides.
TEST(HoleRules, WizardHolesAreIdentifiedByTheirFeature) {
  part::CachedHole tapped;
  tapped.feature = "f3";
  tapped.body = "b1";
  tapped.kind = "tapped";
  tapped.size = "M6x1";
  // The centre of the hole at the block's top face, with the axis pointing down into the material.
  tapped.origin = {20, 20, 10};
  tapped.axis = {0, 0, -1};
  tapped.diameter = 5.0;
  tapped.through = true;
  tapped.wizard = true;
  const CheckModel plain = drilled({0, 0, 0}, {40, 40, 10}, {through(20, 20, 5.0)});

  struct Case {
    std::string name;
    part::CachedHole record;
    std::optional<std::string> standard;
    std::optional<std::string> feature;
    std::vector<std::string> candidates;
  };
  // Each of the next three variants changes one thing in the matching record, so a failing case
  // points to one condition.
  part::CachedHole off = tapped;
  off.wizard = false;
  part::CachedHole tilted = tapped;
  // Leans the axis by 0.1 degree while keeping its unit length and origin; that is already enough
  // to lose the link to the feature.
  tilted.axis = {std::sin(0.1 / 57.29577951308232), 0, -std::cos(0.1 / 57.29577951308232)};
  part::CachedHole unsized = tapped;
  // Without a size the feature link survives but no standard can be named, so the candidates from
  // the diameter come back.
  unsized.size.reset();
  part::CachedHole clearance = tapped;
  // The diameter stays 5 mm, yet M4 clearance is expected: the name comes from the record's kind,
  // size and fit, not from the measurement. The loose fit is reported as coarse.
  clearance.kind = "clearance";
  clearance.fit = "loose";
  clearance.size = "M4";
  const Case cases[] = {
      {"tapped", tapped, "M6 tap drill", "f3", {}},
      {"flag off", off, std::nullopt, std::nullopt, {"M6 tap drill"}},
      {"tilted 0.1°", tilted, std::nullopt, std::nullopt, {"M6 tap drill"}},
      {"no size", unsized, std::nullopt, "f3", {"M6 tap drill"}},
      {"loose clearance", clearance, "M4 clearance (coarse)", "f3", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case works on its own copy, so its record does not carry over into the next one.
    CheckModel model = plain;
    model.feature_holes = {c.record};
    const HoleRun run = run_holes(model, Process::Cnc);
    ASSERT_EQ(run.holes.size(), 1u);
    EXPECT_EQ(run.holes[0].standard, c.standard);
    EXPECT_EQ(run.holes[0].feature, c.feature);
    EXPECT_EQ(run.holes[0].standard_candidates, c.candidates);
    // The identity follows the standard, not the link: the unsized record sets a feature and still
    // counts as identified by diameter.
    EXPECT_EQ(run.holes[0].identity, c.standard ? "feature" : "diameter");
    EXPECT_TRUE(run.holes[0].through);
    EXPECT_TRUE(of_rule(run.issues, "hole_standard_size").empty());
    // Findings carry the same feature link as the hole, including its absence when the record is
    // not matched.
    for (const CheckIssue& issue : run.issues) EXPECT_EQ(issue.feature, c.feature);
  }

  // The counterbore step of a wizard hole.
  part::CachedHole bored = tapped;
  bored.kind = "counterbore";
  bored.size = "M6";
  bored.diameter = 6.6;
  // Diameter and depth of the step. The 11 mm bore starts at z 6 under a top face at z 10, which
  // gives the depth of 4.
  bored.counterbore = std::array<double, 2>{11.0, 4.0};
  CheckModel model = drilled({0, 0, 0}, {40, 40, 10}, {through(20, 20, 6.6), Bore{{20, 20, 6}, Vector3::unit_z(), 11.0, 5}});
  model.feature_holes = {bored};
  const HoleRun run = run_holes(model, Process::Cnc);
  ASSERT_EQ(run.holes.size(), 2u);
  for (const ReportedHole& hole : run.holes) {
    SCOPED_TRACE(hole.diameter);
    // One record labels both model holes: the wide step as the counterbore and the narrow bore as
    // the medium clearance, each linked to the same feature.
    EXPECT_EQ(hole.standard, hole.diameter > 10 ? "M6 counterbore" : "M6 clearance (medium)");
    EXPECT_EQ(hole.through, hole.diameter < 10);
    EXPECT_EQ(hole.feature, "f3");
  }
}

TEST(HoleRules, DepthRatio) {
  struct Case {
    Process process;
    double height;
    std::optional<Severity> severity;
    std::string message;
  };
  // The bore is 5 mm wide, so heights of 45 and 55 give ratios of 9 and 11. Against the machining
  // limit of 4 the first is a warning and the second an error; against the general limit of 10 the
  // first passes and the second is a warning.
  const Case cases[] = {
      {Process::Cnc, 55, Severity::Error, "Ø5 mm hole is 55 mm deep (11× its diameter; limit 4×)"},
      {Process::Cnc, 45, Severity::Warning, "Ø5 mm hole is 45 mm deep (9× its diameter; limit 4×)"},
      {Process::General, 45, std::nullopt, ""},
      {Process::General, 55, Severity::Warning, "Ø5 mm hole is 55 mm deep (11× its diameter; limit 10×)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << process_word(c.process) << " h=" << c.height);
    const CheckModel model = drilled({0, 0, 0}, {20, 20, c.height}, {through(10, 10, 5, c.height)});
    const std::vector<CheckIssue> deep = of_rule(run_holes(model, c.process).issues, "hole_depth_ratio");
    if (!c.severity) {
      EXPECT_TRUE(deep.empty());
      continue;
    }
    ASSERT_EQ(deep.size(), 1u);
    EXPECT_EQ(deep[0].severity, *c.severity);
    EXPECT_EQ(deep[0].message, c.message);
    const double limit = c.process == Process::Cnc ? 4 : 10;
    // The depth offered is the limit times the 5 mm diameter: 20 mm for machining and 50 mm in
    // general.
    EXPECT_EQ(deep[0].suggestion, "Keep depth ≤ " + std::to_string(static_cast<int>(limit)) + "× d (" +
                                      std::to_string(static_cast<int>(limit * 5)) +
                                      " mm): make it shallower, larger, or drill it from both sides.");
    EXPECT_NEAR(*deep[0].value, c.height / 5, 1e-6);
    EXPECT_EQ(deep[0].limit, limit);
    EXPECT_NEAR(*deep[0].location.size, 30.0, 1e-9);  // 6 d below the depth
  }
}

TEST(HoleRules, EdgeDistance) {
  const CheckModel model = drilled({0, 0, 0}, {40, 40, 10}, {through(33, 20, 6)});
  const std::vector<CheckIssue> edge = of_rule(run_holes(model, Process::Cnc).issues, "hole_edge_distance");
  ASSERT_EQ(edge.size(), 1u);
  EXPECT_EQ(edge[0].severity, Severity::Warning);
  EXPECT_EQ(edge[0].message, "Ø6 mm hole centre is 7 mm from the part edge (1.17× d; keep ≥ 1.5× d = 9 mm)");
  EXPECT_EQ(edge[0].suggestion,
            "Move the hole to ≥ 9 mm from the edge (centre to edge), or widen the part there; the wall left is only "
            "4 mm.");
  EXPECT_NEAR(*edge[0].value, 7.0 / 6.0, 1e-9);
  EXPECT_EQ(edge[0].limit, 1.5);
  // The finding points at the nearest spot on the block's side, at half the hole's depth, not at
  // the hole itself.
  EXPECT_NEAR(edge[0].location.point.x, 40, 1e-9);
  EXPECT_NEAR(edge[0].location.point.y, 20, 1e-9);
  EXPECT_NEAR(edge[0].location.point.z, 5, 1e-9);

  // Sheet metal without a ratio: the web against twice the thickness.
  CheckLimits limits = default_limits(Process::SheetMetal);
  // Clearing the ratio leaves the sheet thickness as the measure. The value is then the web of 4
  // mm in place of a ratio, and the limit is twice 2.5, or 5 mm.
  limits.min_edge_distance_ratio.reset();
  HoleRun sheet;
  const std::vector<Vector3> setups{Vector3::unit_z()};
  check_hole_rules(model, Process::SheetMetal, limits, setups, 2.5, sheet.issues, sheet.holes);
  const std::vector<CheckIssue> web = of_rule(sheet.issues, "hole_edge_distance");
  ASSERT_EQ(web.size(), 1u);
  EXPECT_EQ(web[0].message, "Ø6 mm hole edge is 4 mm from the part edge (sheet metal: ≥ 2× t = 5 mm)");
  EXPECT_EQ(web[0].suggestion, "Move the hole inward or the edge outward so the web is at least 2× the sheet thickness.");
  EXPECT_NEAR(*web[0].value, 4, 1e-9);
  EXPECT_EQ(web[0].limit, 5.0);
}

TEST(HoleRules, NeighbourHoleIsSpacingNotEdge) {
  // Hole 2's wall is the nearest surface across hole 1's wall toward +x:
  // no edge finding from there, a spacing finding instead.
  const CheckModel model = drilled({0, 0, 0}, {40, 40, 10}, {through(15, 20, 6), through(25, 20, 6)});
  ASSERT_EQ(model.holes.size(), 2u);
  const HoleRun run = run_holes(model, Process::Cnc);
  EXPECT_TRUE(of_rule(run.issues, "hole_edge_distance").empty());
  const std::vector<CheckIssue> spacing = of_rule(run.issues, "hole_spacing");
  ASSERT_EQ(spacing.size(), 1u);
  // The centres are 10 mm apart and each radius is 3, so 4 mm of web remains where 6 is wanted;
  // the missing 2 mm is the move that the suggestion names.
  EXPECT_EQ(spacing[0].message,
            "Holes Ø6 and Ø6 mm are 10 mm apart centre to centre, leaving a 4 mm web (keep ≥ 6 mm, i.e. centres ≥ 2× "
            "d)");
  EXPECT_EQ(spacing[0].suggestion,
            "Move the holes 2 mm further apart (2.5× d for loaded bolted joints) or use smaller holes.");
  EXPECT_NEAR(*spacing[0].value, 4, 1e-9);
  EXPECT_NEAR(*spacing[0].limit, 6, 1e-9);
  // The marker lies midway between the two centres at x 15 and x 25.
  EXPECT_NEAR(spacing[0].location.point.x, 20, 1e-9);
  EXPECT_NEAR(spacing[0].location.point.y, 20, 1e-9);
  // One finding covers the pair, so it lists the faces of both holes.
  EXPECT_EQ(spacing[0].location.face_ids.size(), model.holes[0].faces.size() + model.holes[1].faces.size());

  // A 3 mm bore continuing the first hole's axis lowers the need to 3 mm.
  const CheckModel stepped = drilled({0, 0, 0}, {40, 40, 10},
                                     {through(15, 20, 3), Bore{{15, 20, 5}, Vector3::unit_z(), 6, 6}, through(25, 20, 6)});
  // The step and the bore below it are separate holes in the model, which makes three with the
  // neighbour. The 4 mm web between the 6 mm walls now exceeds the 3 mm needed.
  ASSERT_EQ(stepped.holes.size(), 3u);
  EXPECT_TRUE(of_rule(run_holes(stepped, Process::Cnc).issues, "hole_spacing").empty());

  // Offset along the axis by more than half the summed depths: never compared.
  const CheckModel apart = drilled({0, 0, 0}, {40, 40, 30},
                                   {Bore{{15, 20, -1}, Vector3::unit_z(), 6, 9}, Bore{{22, 20, 20}, Vector3::unit_z(), 6, 11}});
  // The holes span z 0 to 8 and z 20 to 30, so their middles are 21 mm apart along the axis while
  // half the summed depths is 9. Seen from above, the web would be just 1 mm, so a finding would
  // appear if they were compared.
  EXPECT_TRUE(of_rule(run_holes(apart, Process::Cnc).issues, "hole_spacing").empty());
}

TEST(HoleRules, SetupAccess) {
  const CheckModel model = drilled({0, 0, 0}, {40, 40, 20}, {Bore{{-1, 20, 10}, Vector3::unit_x(), 6, 42}});
  ASSERT_EQ(model.holes.size(), 1u);
  // The bore runs along x through the whole block, at right angles to both default setups.
  const std::vector<CheckIssue> setup = of_rule(run_holes(model, Process::Cnc).issues, "hole_setup");
  ASSERT_EQ(setup.size(), 1u);
  EXPECT_EQ(setup[0].severity, Severity::Info);
  EXPECT_EQ(setup[0].message,
            "Ø6 mm hole axis [1, 0, 0] is not along a setup direction: it needs an extra setup (or a 4/5-axis "
            "machine)");
  EXPECT_EQ(setup[0].suggestion, "Fine if intended; otherwise orient holes along the main tool axis to reduce setups.");
  EXPECT_FALSE(setup[0].value.has_value());
  EXPECT_FALSE(setup[0].limit.has_value());

  EXPECT_TRUE(of_rule(run_holes(model, Process::Cnc, std::nullopt, {Vector3::unit_x()}).issues, "hole_setup").empty());
  // An empty setup list reaches no hole, so the finding remains; the sharp corner rule, by
  // contrast, reports nothing without setups.
  EXPECT_EQ(of_rule(run_holes(model, Process::Cnc, std::nullopt, {}).issues, "hole_setup").size(), 1u);
  // The rule belongs to machining; the general process skips it for the same hole.
  EXPECT_TRUE(of_rule(run_holes(model, Process::General).issues, "hole_setup").empty());
}

}  // namespace
}  // namespace lv::check
