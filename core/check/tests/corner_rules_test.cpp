/*
 * Cuts a box pocket into a block, runs the machining and moulding corner rules over the resulting
 * check model and compares the findings field by field. Geometry flows one way: a kernel body
 * becomes a model through kernel_model, the rule appends to an issue vector, and expectations are
 * computed from the same model so that edge and face ids agree. The machining tests go through one
 * helper that supplies a fresh vector and default setups of plus and minus z. The moulding test
 * calls its rule directly, since that rule takes a wall thickness instead of setups and a tool.
 */
#include "core/check/corner_rules.hpp"

#include <gtest/gtest.h>

#include <fmt/core.h>

#include <algorithm>
#include <cmath>

#include "core/check/check_numbers.hpp"
#include "core/check/tests/kernel_bodies.hpp"

namespace lv::check {
namespace {

using core::Vector3;
using testing::block;
using testing::cut;
using testing::kernel_model;

const std::vector<Vector3> kUpDown{Vector3::unit_z(), -Vector3::unit_z()};

// A 40 x 40 x 20 block with a closed 10 x 20 pocket 10 deep.
api::BodyHandle pocketed() { return cut(block({0, 0, 0}, {40, 40, 20}), block({15, 10, 10}, {25, 30, 21})); }

// Starts from an empty vector on each call, so the counts checked by the tests belong to one run.
// An empty tool_radius stands for a run in which no cutter was given.
std::vector<CheckIssue> cnc_corners(const CheckModel& model, std::optional<double> tool_radius,
                                    const std::vector<Vector3>& setups = kUpDown) {
  std::vector<CheckIssue> issues;
  check_cnc_corners(model, setups, tool_radius, issues);
  return issues;
}

// The pocket's cutting box ends at z 21, 1 mm above the block's top, so the pocket is open upward
// and its vertical edges run from z 10 to z 20.
TEST(CornerRules, SharpPocketCornersAlongTheToolAxis) {
  const CheckModel model = kernel_model(pocketed());
  std::size_t concave = 0;
  for (const CheckEdge& e : model.edges) concave += e.kind == EdgeKind::Line && e.convexity == EdgeConvexity::Concave;
  // Four vertical edges plus the four around the pocket floor. The rim edges at the top and the
  // block's outer edges are convex and do not count.
  ASSERT_EQ(concave, 8u);

  // Both passes expect identical findings: without a tool radius this rule still reports, against
  // a limit of 1 mm. The rule for rounded corners differs and stays silent without one.
  for (const std::optional<double> tool : {std::optional<double>(1.0), std::optional<double>()}) {
    SCOPED_TRACE(tool.has_value());
    const std::vector<CheckIssue> issues = cnc_corners(model, tool);
    // The four vertical inside edges; the floor edges run across the axis.
    ASSERT_EQ(issues.size(), 4u);
    for (const CheckIssue& issue : issues) {
      EXPECT_EQ(issue.rule, "sharp_internal_corner");
      EXPECT_EQ(issue.severity, Severity::Error);
      // The finding carries an edge id, not an index, so the edge is looked up by id in the model
      // that produced it.
      const CheckEdge& edge = *std::find_if(model.edges.begin(), model.edges.end(),
                                            [&](const CheckEdge& e) { return e.edge_id == issue.location.edge_id; });
      // An edge may be directed up or down, hence the absolute value.
      EXPECT_NEAR(std::abs(edge.tangent.z), 1.0, 1e-9);
      EXPECT_EQ(issue.message, fmt::format("Sharp inside corner (edge {}, 10 mm long) along the tool axis: a rotating "
                                           "cutter always leaves a radius here",
                                           edge.edge_id));
      EXPECT_EQ(issue.suggestion,
                "Give the corner a radius ≥ 1 mm (3 mm or ⅓ of the pocket depth machines faster): set cornerRadius "
                "on the pocket's rect profile, or add {\"op\":\"add_feature\",\"feature\":{\"type\":\"fillet\","
                "\"edges\":{\"near\":[" + format_check_point(edge.midpoint) + "]},\"radius\":1}}.");
      // A sharp corner is reported as a radius of 0 measured against the required 1 mm.
      EXPECT_EQ(issue.value, 0.0);
      EXPECT_EQ(issue.limit, 1.0);
      EXPECT_NEAR(*issue.location.size, 10.0, 1e-9);
      EXPECT_EQ(issue.location.point, edge.midpoint);
      // Must hold before the two indexed reads below. The edge stores indices into model.faces
      // while findings store face ids, so each index is translated; the first face becomes face_id
      // and the other goes into face_ids.
      ASSERT_EQ(edge.faces.size(), 2u);
      EXPECT_EQ(issue.location.face_id, model.faces[edge.faces[0]].face_id);
      EXPECT_EQ(issue.location.face_ids, std::vector<std::uint32_t>{model.faces[edge.faces[1]].face_id});
    }
  }

  // A smaller cutter: the fillet radius offered stays at 1 mm.
  const std::vector<CheckIssue> small = cnc_corners(model, 0.4);
  ASSERT_FALSE(small.empty());
  // The advised minimum follows the cutter at 0.4 mm, while the ready-made fillet operation keeps
  // a radius of 1.
  EXPECT_TRUE(small[0].suggestion->starts_with("Give the corner a radius ≥ 0.4 mm"));
  EXPECT_TRUE(small[0].suggestion->ends_with("\"radius\":1}}."));
  EXPECT_EQ(small[0].limit, 0.4);

  // Sideways setups see the floor edges along x or y, never the vertical ones.
  const std::vector<CheckIssue> side = cnc_corners(model, 1.0, {Vector3::unit_x()});
  // Two of the four floor edges run along x, at y 10 and y 30; the other two run along y and lie
  // across this setup.
  EXPECT_EQ(side.size(), 2u);
  // With no setups there is no tool axis for an edge to lie along, so nothing is reported.
  EXPECT_TRUE(cnc_corners(model, 1.0, {}).empty());
}

// Brackets the angular tolerance: an edge 5 degrees off the setup direction still counts as along
// it, one 6 degrees off does not. The floor edges stay at least 84 degrees away and cannot add to
// the count.
TEST(CornerRules, TiltedEdgesAroundTheAxisLimit) {
  // The setup direction leans against the pocket's vertical edges.
  const CheckModel model = kernel_model(pocketed());
  struct Case {
    double degrees;
    std::size_t found;
  };
  for (const Case c : {Case{5.0, 4}, Case{6.0, 0}}) {
    SCOPED_TRACE(c.degrees);
    // Converts degrees to radians. The vector built from the sine and cosine has unit length and
    // leans from z toward x by exactly this angle.
    const double a = c.degrees / 57.29577951308232;
    EXPECT_EQ(cnc_corners(model, 1.0, {Vector3{std::sin(a), 0, std::cos(a)}}).size(), c.found);
  }
}

TEST(CornerRules, SmallCornerRadiiButNotHoles) {
  // Round the pocket's vertical edges with 0.9 mm and drill a 1 mm hole.
  const CheckModel sharp = kernel_model(pocketed());
  std::vector<std::uint32_t> vertical;
  for (const CheckEdge& e : sharp.edges) {
    // The concave test drops the block's own vertical edges, and the tangent test drops the
    // pocket's floor edges, leaving the four to be rounded.
    if (e.convexity == EdgeConvexity::Concave && std::abs(e.tangent.z) > 0.99) vertical.push_back(e.edge_id);
  }
  ASSERT_EQ(vertical.size(), 4u);
  struct Case {
    double radius;
    std::size_t found;
  };
  // The second radius falls short of the tool by half a millionth of a millimetre and must pass,
  // so the comparison needs some slack for rounding in the kernel's measurements.
  for (const Case c : {Case{0.9, 4}, Case{1.0 - 0.0000005, 0}}) {
    SCOPED_TRACE(c.radius);
    // The ids were collected from a separately built pocket, so this relies on the kernel
    // numbering the edges alike when the same construction is repeated.
    api::BodyHandle body = testing::kernel().blend_edges(pocketed(), vertical, false, c.radius).value();
    // The drill sits at x 5, y 5, clear of the pocket that starts at x 15. Its wall has a radius
    // of 0.5 mm, below the tool radius, so it would raise the count if holes were not exempt.
    body = cut(body, testing::cylinder({5, 5, -1}, Vector3::unit_z(), 0.5, 22));
    const CheckModel model = kernel_model(body);
    // Confirms that the model sees the drilled bore as a hole and does not take the rounded pocket
    // corners for holes.
    ASSERT_EQ(model.holes.size(), 1u);
    std::vector<CheckIssue> radii;
    // Rounding the vertical edges changes what other corner rules may report, so the count is
    // taken for this rule alone.
    for (CheckIssue& issue : cnc_corners(model, 1.0)) {
      if (issue.rule == "internal_corner_radius") radii.push_back(std::move(issue));
    }
    ASSERT_EQ(radii.size(), c.found);
    for (const CheckIssue& issue : radii) {
      EXPECT_EQ(issue.severity, Severity::Warning);
      EXPECT_EQ(issue.message, "Inside corner radius 0.9 mm is smaller than the tool radius 1 mm");
      EXPECT_EQ(issue.suggestion, "Increase the radius to ≥ 1 mm (or set params.toolRadius to the cutter you will use).");
      EXPECT_NEAR(*issue.value, 0.9, 1e-9);
      EXPECT_EQ(issue.limit, 1.0);
      EXPECT_NEAR(*issue.location.size, 7.2, 1e-9);
      // On the rounded corner, between the floor and the top.
      EXPECT_GT(issue.location.point.z, 10.0);
      EXPECT_LT(issue.location.point.z, 20.0);
    }
    // No tool radius: no radius finding.
    for (const CheckIssue& issue : cnc_corners(model, std::nullopt)) EXPECT_NE(issue.rule, "internal_corner_radius");
  }
}

// Unlike the machining rule, which gives one finding per edge, this one folds all sharp inside
// edges into a single finding that names one example edge.
TEST(CornerRules, MouldedCornersMakeOneSummary) {
  const CheckModel pocket = kernel_model(pocketed());
  // The two bars share a 10 mm cube at the origin, so their union is an L with one inside edge, at
  // x 10 and z 10.
  const CheckModel l_block = kernel_model(testing::fuse(block({0, 0, 0}, {30, 10, 10}), block({0, 0, 0}, {10, 10, 30})));
  const CheckModel plain = kernel_model(block({0, 0, 0}, {10, 10, 10}));
  struct Case {
    // Points at one of the models above, which must outlive the table; the pocket model serves two
    // cases without being copied.
    const CheckModel* model;
    std::optional<double> min_wall;
    std::size_t count;  // 0: no finding
    std::string words;
    std::string hint;
  };
  // The hint is half the wall: 1.2 gives 0.6 and 2.0 gives 1. With no wall given, 0.75 is
  // expected, which corresponds to a wall of 1.5. The L block also checks the singular wording.
  const Case cases[] = {
      {&pocket, 1.2, 8, "8 sharp inside corners", "0.6"},
      {&pocket, std::nullopt, 8, "8 sharp inside corners", "0.75"},
      {&l_block, 2.0, 1, "1 sharp inside corner", "1"},
      {&plain, 1.2, 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    std::vector<CheckIssue> issues;
    check_moulded_corners(*c.model, c.min_wall, issues);
    if (c.count == 0) {
      EXPECT_TRUE(issues.empty());
      continue;
    }
    ASSERT_EQ(issues.size(), 1u);
    // The example edge is the first concave straight edge in model order, so reordering the
    // model's edges changes the message, the edge id and the point together.
    const CheckEdge& first = *std::find_if(c.model->edges.begin(), c.model->edges.end(), [](const CheckEdge& e) {
      return e.kind == EdgeKind::Line && e.convexity == EdgeConvexity::Concave;
    });
    EXPECT_EQ(issues[0].rule, "sharp_internal_corner");
    EXPECT_EQ(issues[0].severity, Severity::Info);
    EXPECT_EQ(issues[0].message, fmt::format("{} (e.g. edge {}): they concentrate stress and disturb the melt flow",
                                             c.words, first.edge_id));
    EXPECT_EQ(issues[0].suggestion, "Round inside corners with r ≥ 0.5× the wall (≈ " + c.hint +
                                        " mm); outside radius = inside radius + wall.");
    // Here the value is a number of edges, not a length, which is why limit and size stay empty.
    EXPECT_EQ(issues[0].value, static_cast<double>(c.count));
    EXPECT_FALSE(issues[0].limit.has_value());
    EXPECT_FALSE(issues[0].location.size.has_value());
    EXPECT_EQ(issues[0].location.edge_id, first.edge_id);
    EXPECT_EQ(issues[0].location.point, first.midpoint);
  }
}

}  // namespace
}  // namespace lv::check
