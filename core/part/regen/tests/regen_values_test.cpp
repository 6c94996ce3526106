/*
 * Pins down how feature expressions become numbers or error texts, and how small queries over
 * lists, axes, faces and edges treat gaps in their input. The tests call one helper at a time on a
 * hand-made scope or records and compare the value or the message, so error wording counts as
 * behaviour. Where a message ends in further detail, just its start is compared.
 */
#include "core/part/regen/regen_values.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lv::part {
namespace {

ParameterScope scope_with(std::initializer_list<std::pair<const std::string, double>> values) {
  ParameterScope s;
  s.values = values;
  return s;
}

TEST(RegenValues, KernelErrorTextAddsTheHintInParentheses) {
  EXPECT_EQ(kernel_error_text(api::KernelError::invalid("boom")), "boom");
  EXPECT_EQ(kernel_error_text(api::KernelError::invalid("boom", "try less")), "boom (try less)");
}

TEST(RegenValues, NamedExpressionsAndPositiveValues) {
  const auto scope = scope_with({{"w", 4.0}, {"z", 0.0}});
  EXPECT_EQ(eval_named_expr(scope, Expr("w*2"), "distance").value(), 8.0);
  const auto unknown = eval_named_expr(scope, Expr("q"), "distance");
  ASSERT_FALSE(unknown.has_value());
  // rfind from position 0 can match only at the front, so a result of 0 means the text starts this
  // way.
  EXPECT_EQ(unknown.error().rfind("distance: in expression \"q\": ", 0), 0u) << unknown.error();

  struct Case {
    Expr expr;
    const char* error;
  };
  // With w = 4, "w-4.5" gives -0.5, and the message quotes that value, not the expression.
  const Case cases[] = {
      {Expr(0.0), "radius must be > 0 (got 0)"},
      {Expr(-2.5), "radius must be > 0 (got -2.5)"},
      {Expr("z"), "radius must be > 0 (got 0)"},
      {Expr("w-4.5"), "radius must be > 0 (got -0.5)"},
  };
  for (const auto& c : cases) {
    const auto r = eval_feature_expr(scope, c.expr, "radius");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.error);
  }
  EXPECT_EQ(eval_feature_expr(scope, Expr(0.25), "radius").value(), 0.25);
}

TEST(RegenValues, PointsReportTheFirstFailingCoordinateWithoutIndex) {
  const auto scope = scope_with({{"h", 3.0}});
  EXPECT_EQ(eval_point3(scope, ExprPoint3{1, 2, "h"}, "center").value(), (core::Point3{1, 2, 3}));
  // Both "a" and "b" are unknown, but the error names "a": the first failing coordinate decides
  // the message.
  const auto r = eval_point3(scope, ExprPoint3{1, "a", "b"}, "center");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().rfind("center: in expression \"a\"", 0), 0u) << r.error();
}

TEST(RegenValues, NumberAndListUtilities) {
  // 1.0000005 lies 5e-7 above 1.0 and is dropped; 2.0000011 lies 1.1e-6 above 2.0 and stays. The
  // tolerance must fall between those two gaps.
  const std::vector<double> sorted = {1.0, 1.0000005, 2.0, 2.0000011};
  EXPECT_EQ(dedup_close_values(sorted), (std::vector<double>{1.0, 2.0, 2.0000011}));
  // 12.30004 becomes "12.3" and 0.00001 becomes "0", so at most four decimals survive, and
  // trailing zeros go along with a bare point.
  const std::vector<double> numbers = {2.5, 3.0, 12.30004, 0.00001, -1.25};
  EXPECT_EQ(short_number_texts(numbers), (std::vector<std::string>{"2.5", "3", "12.3", "0", "-1.25"}));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(first_nonzero_axis({0, 0, 5}, 0, 3), 2u);
  // NaN compares unequal to 0, so it counts as nonzero and index 1 wins over the 5 at index 2.
  EXPECT_EQ(first_nonzero_axis({0, nan, 5}, 0, 3), 1u);
  // The 7 sits at index 0, before the range starts. In the next check the 1 sits at index 2, which
  // the exclusive end leaves out.
  EXPECT_EQ(first_nonzero_axis({7, 0, 0}, 1, 3), std::nullopt);
  EXPECT_EQ(first_nonzero_axis({0, 0, 1}, 0, 2), std::nullopt);
  const std::vector<std::uint32_t> ids = {3, 1, 20};
  EXPECT_EQ(id_list_text(ids), "[3, 1, 20]");
  EXPECT_EQ(id_list_text({}), "[]");
}

TEST(RegenValues, FaceRecordQueries) {
  std::vector<adapter::FaceOutline> faces(3);
  faces[0] = {.normal = core::Vector3{0, 0, 1}, .face_id = 0, .planar = true};
  faces[1] = {.face_id = 1, .planar = false};
  faces[2] = {.normal = core::Vector3{0, 0, 1}, .face_id = 2, .planar = true};
  // Id 1 is not planar, 9 has no record, 2 and 0 are planar. The unknown 9 is left out of the
  // non-planar list, yet keeps an empty slot in the normals, which stay in the order of the ids.
  const std::vector<std::uint32_t> ids = {1, 9, 2, 0};
  EXPECT_EQ(non_planar_face_ids(ids, faces), (std::vector<std::uint32_t>{1}));
  const auto normals = face_plane_normals(ids, faces);
  ASSERT_EQ(normals.size(), 4u);
  EXPECT_FALSE(normals[0] || normals[1]);
  EXPECT_TRUE(normals[2] && normals[3]);
  // One missing normal is enough for a no. Opposite directions do not count as parallel either, as
  // the -Z check below shows.
  EXPECT_FALSE(all_normals_parallel(normals, {0, 0, 1}));
  const std::vector<std::optional<core::Vector3>> planar(normals.begin() + 2, normals.end());
  EXPECT_TRUE(all_normals_parallel(planar, {0, 0, 1}));
  EXPECT_FALSE(all_normals_parallel(planar, {0, 0, -1}));

  std::vector<adapter::EdgeDescription> edges(2);
  edges[0] = {.points = {{0, 0, -2}, {0, 0, 7}}, .edge_id = 4};
  edges[1] = {.points = {{0, 0, 12}}, .edge_id = 5};
  const std::vector<FaceEdgeLoops> loops = {{.face = 0, .loops = {{4, 99}}}};
  // Edge 4 spans z from -2 to 7; measured from the point at z = 1 that gives -3 to 6. Edge 99 has
  // no record and adds nothing, and edge 5 is in no loop, so its z = 12 does not widen the range.
  const auto extent = extent_along_direction(loops, edges, {0, 0, 1}, {0, 0, 1});
  ASSERT_TRUE(extent.has_value());
  EXPECT_EQ(extent->first, -3.0);
  EXPECT_EQ(extent->second, 6.0);
  const std::vector<FaceEdgeLoops> none = {{.face = 0, .loops = {{99}}}};
  EXPECT_FALSE(extent_along_direction(none, edges, {0, 0, 0}, {0, 0, 1}).has_value());
}

TEST(RegenValues, ConditionWeightsOfLoftsAndBoundaries) {
  const ParameterScope scope;
  using C = SectionCondition;
  const auto normal_w0 = std::optional<C>(C{.type = ConditionType::Normal, .weight = Expr(0.0)});
  const auto tangent = std::optional<C>(C{.type = ConditionType::Tangent});
  const auto curvature_w2 = std::optional<C>(C{.type = ConditionType::Curvature, .weight = Expr(2.0)});

  EXPECT_EQ(loft_condition_weight(scope, std::nullopt, "startCondition").value(), std::pair(ConditionType::None, 1.0));
  EXPECT_EQ(loft_condition_weight(scope, tangent, "startCondition").value(), std::pair(ConditionType::Tangent, 1.0));
  EXPECT_EQ(loft_condition_weight(scope, curvature_w2, "endCondition").value(),
            std::pair(ConditionType::Curvature, 2.0));
  EXPECT_EQ(loft_condition_weight(scope, normal_w0, "endCondition").error(),
            "endCondition.weight must be > 0 (got 0)");

  EXPECT_EQ(boundary_condition_weight(scope, tangent, "startCondition.weight").value(),
            std::pair(ConditionType::Tangent, 1.0));
  // The boundary helper reports a bad value as plain "weight ..." and uses its label for
  // expressions that fail to evaluate; end_condition_error then adds the prefix. The loft helper
  // puts the label and ".weight" into the text itself.
  EXPECT_EQ(boundary_condition_weight(scope, normal_w0, "endCondition.weight").error(), "weight must be > 0 (got 0)");
  EXPECT_EQ(end_condition_error("weight must be > 0 (got 0)"), "endCondition: weight must be > 0 (got 0)");
  const auto bad = std::optional<C>(C{.type = ConditionType::Normal, .weight = Expr("nope")});
  EXPECT_EQ(boundary_condition_weight(scope, bad, "startCondition.weight").error().rfind("startCondition.weight: ", 0),
            0u);
  EXPECT_EQ(section_error(1, "x"), "sections[1]: x");
  EXPECT_EQ(guide_error(0, "y"), "guides[0]: y");
  EXPECT_EQ(prefix_up_to_error("z"), "upTo: z");
}

}  // namespace
}  // namespace lv::part
