/*
 * Checks trimming of Unicode white space at both ends of a UTF-8 string and strict parsing of
 * decimal text into a double.
 */
#include "core/part/values/text_util.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace lv::part {
namespace {

TEST(TextUtil, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trim_unicode(" \t\n red \r"), "red");
  // These spaces take two and three bytes, so trimming has to step over whole characters; cutting
  // single bytes could split a letter.
  EXPECT_EQ(trim_unicode("\xC2\xA0red\xE3\x80\x80"), "red");             // no-break and ideographic space
  EXPECT_EQ(trim_unicode("\xE2\x80\x83 a b \xE2\x80\xA8"), "a b");         // em space, line separator
  EXPECT_EQ(trim_unicode("\xC3\xA9"), "\xC3\xA9");                         // a letter is kept
  EXPECT_EQ(trim_unicode("x\xE2\x80\x8B"), "x\xE2\x80\x8B");               // zero-width space is no white space
  EXPECT_EQ(trim_unicode("   "), "");
}

TEST(TextUtil, ParsesDecimalNumbers) {
  struct Case {
    const char* text;
    double value;
  };
  // Out-of-range input is still a number: 1e999 becomes infinity and 1e-400 becomes zero with its
  // sign kept.
  const Case ok[] = {{"1", 1}, {"-2.5", -2.5}, {"+.5", 0.5}, {"5.", 5}, {"1e3", 1000}, {"1.25E-1", 0.125},
                     {"1e999", INFINITY}, {"-Infinity", -INFINITY}, {"INF", INFINITY},
                     {"0.1", 0.1}, {"4.9e-324", 4.9e-324}, {"1e-400", 0.0}, {"-1e-400", -0.0},
                     {"179769313486231570000000000000000000000000000000000000000000000000000000000000000000000000000000"
                      "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
                      "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
                      "000000000000000000000.0",
                      1.7976931348623157e308}};
  for (const auto& c : ok) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(parse_decimal(c.text).has_value());
    EXPECT_EQ(*parse_decimal(c.text), c.value);
    // Equality treats 0.0 and -0.0 as the same, so the sign is compared separately.
    EXPECT_EQ(std::signbit(*parse_decimal(c.text)), std::signbit(c.value));
  }
  // NaN is unequal to itself and cannot go in the table above.
  EXPECT_TRUE(std::isnan(*parse_decimal("nan")));
  // The whole text must be a number: surrounding blanks are refused, not trimmed.
  for (const char* bad : {"", ".", "1e", "1.2.3", "0x10", " 1", "1 ", "e5", "--1", "infinit"}) {
    EXPECT_FALSE(parse_decimal(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace lv::part
