#include "core/part/values/expr.hpp"

#include <gtest/gtest.h>

namespace lv::part {
namespace {

TEST(Expr, KeepsNumberOrTextAndComparesByForm) {
  const Expr five_number = 5.0;
  const Expr five_text = "5";
  EXPECT_TRUE(five_number.is_number());
  EXPECT_EQ(five_number.number(), 5.0);
  EXPECT_EQ(five_number.text(), nullptr);
  ASSERT_TRUE(five_text.is_text());
  EXPECT_EQ(*five_text.text(), "5");
  EXPECT_EQ(five_text.number(), std::nullopt);
  // A text that spells a number stays an expression and is a different value.
  EXPECT_NE(five_number, five_text);
  EXPECT_EQ((ExprPoint3{1.0, "w/2", 0.0}), (ExprPoint3{1.0, "w/2", 0.0}));
  EXPECT_NE((ExprPoint2{1.0, 2.0}), (ExprPoint2{2.0, 1.0}));
  // Integer literals are numbers (0 is not taken for a null text).
  EXPECT_EQ((ExprPoint3{0, 1, -2}), (ExprPoint3{0.0, 1.0, -2.0}));
}

}  // namespace
}  // namespace lv::part
