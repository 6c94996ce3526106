/*
 * Checks that a mate's numbers are evaluated in a parameter scope, that component ids are turned
 * into indices, and that an error names the member at fault. The last part gathers the optional
 * references c and d of a mate.
 */
#include "core/assembly/mate_values.hpp"

#include <gtest/gtest.h>

namespace lv::assembly {
namespace {

TEST(MateValues, EvaluationLookupAndPrefixes) {
  const part::ParameterScope scope{{{"gap", 2.5}}, {}};
  // An absent expression succeeds with no number, which a caller can tell apart from a failed
  // evaluation.
  EXPECT_FALSE(eval_mate_value(scope, std::nullopt, "value").value().has_value());
  EXPECT_EQ(eval_mate_value(scope, part::Expr{std::string("gap * 2")}, "value").value(), 5.0);
  const auto bad = eval_mate_value(scope, part::Expr{std::string("nope")}, "ratio");
  ASSERT_FALSE(bad.has_value());
  // rfind from position 0 returns 0 exactly when the message starts with this text.
  EXPECT_EQ(bad.error().rfind("ratio: in expression \"nope\"", 0), 0u) << bad.error();

  const std::map<std::string, std::size_t> index{{"c1", 0}, {"c2", 1}};
  EXPECT_EQ(find_component_by_id(index, "c2").value(), 1u);
  EXPECT_EQ(find_component_by_id(index, "c9").error(), "component 'c9' is not loaded");

  EXPECT_EQ(error_for_ref_a("x"), "a: x");
  EXPECT_EQ(error_for_ref_b("x"), "b: x");
  EXPECT_EQ(error_for_cam_face("x"), "a (cam face): x");
  EXPECT_EQ(error_for_value("x"), "value: x");
  EXPECT_EQ(error_for_labelled_ref("d", "x"), "d: x");

  Mate width;
  width.c = MateRef{.component = "c3"};
  EXPECT_EQ(collect_extra_refs(width).size(), 1u);
  width.d = MateRef{.component = "c4"};
  const auto extra = collect_extra_refs(width);
  ASSERT_EQ(extra.size(), 2u);
  EXPECT_EQ(extra[1]->component, "c4");
}

}  // namespace
}  // namespace lv::assembly
