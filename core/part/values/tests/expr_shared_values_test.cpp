// The value table that the page's own evaluator reads as well
// (tests/data/expr_values.json): the program's evaluator must give every
// value in it and refuse every text marked false, so that a field in the
// page shows what regeneration will compute.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

#include "core/part/values/expr_lang.hpp"
#include "kernel/json/text_reader.hpp"

namespace lv::part {
namespace {

TEST(ExprSharedValues, TheProgramsEvaluatorAgreesWithTheTable) {
  std::ifstream in(std::string(LV_TEST_DATA_DIR) + "/expr_values.json", std::ios::binary);
  ASSERT_TRUE(in) << "expr_values.json";
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto table = json::read_raw_json_value(text);
  ASSERT_TRUE(table.has_value());
  ParameterScope scope;
  for (const json::JsonMember& p : *table->as_object()->find("params")->as_object()) {
    scope.values[p.key] = json::number_to_f64(*p.value.as_number());
  }
  const json::JsonArray& cases = *table->as_object()->find("cases")->as_array();
  ASSERT_GT(cases.size(), 40u);
  for (const json::JsonValue& c : cases) {
    const json::JsonArray& row = *c.as_array();
    const std::string& expr = *row.at(0).as_string();
    SCOPED_TRACE(expr);
    const auto got = expr_to_number(scope, Expr(expr));
    if (row.at(1).is_bool()) {
      EXPECT_FALSE(got.has_value()) << *got;
    } else {
      const double expected = json::number_to_f64(*row.at(1).as_number());
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_NEAR(*got, expected, 1e-12 * std::max(1.0, std::abs(expected)));
    }
  }
}

}  // namespace
}  // namespace lv::part
