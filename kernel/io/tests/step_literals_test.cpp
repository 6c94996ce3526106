/*
 * Checks the text that the STEP literal writers append to a string: single reals, lists of reals,
 * booleans and SI prefixes. The two real tests run tables of value and expected text, with a fresh
 * string for each row.
 */
#include "kernel/io/step_literals.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace lv::io {
namespace {

TEST(StepLiterals, Reals) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {1234.5, "1.2345E3"}, {0.001, "1.0E-3"},  {100.0, "1.0E2"},        {0.0, "0.0E0"},
      {-2.5, "-2.5E0"},     {1e-7, "1.0E-7"},   {1.0, "1.0E0"},          {0.1, "1.0E-1"},
      {123456789.0, "1.23456789E8"},            {-0.0, "-0.0E0"},        {1e-6, "1.0E-6"},
      {std::numeric_limits<double>::infinity(), "inf"},
  };
  for (const auto& c : cases) {
    std::string out;
    write_step_real(out, c.value);
    EXPECT_EQ(out, c.text) << c.value;
  }
}

TEST(StepLiterals, RealLists) {
  struct Case {
    std::vector<double> values;
    const char* text;
  };
  // Elements in a list follow other rules than single reals: 0.01 stays plain, while the nonzero
  // 0.0099 gets an exponent and ten fraction digits. At 1e16 the exponent returns, but with short
  // digits.
  const Case cases[] = {
      {{0.0, 0.01, 0.0099}, "(0.0, 0.01, 9.9000000000E-3)"},
      {{1.0, -1.0, 1e-20}, "(1.0, -1.0, 1.0000000000E-20)"},
      {{0.001234, -0.005, 1e-12}, "(1.2340000000E-3, -5.0000000000E-3, 1.0000000000E-12)"},
      {{0.5, 12.25, -0.0}, "(0.5, 12.25, -0.0)"},
      {{1e16, 1.5e17}, "(1.0E16, 1.5E17)"},
      {{}, "()"},
  };
  for (const auto& c : cases) {
    std::string out;
    write_step_real_list(out, c.values);
    EXPECT_EQ(out, c.text);
  }
}

TEST(StepLiterals, BooleansAndPrefixes) {
  std::string out;
  // The calls share one string, so the result also proves that each writer appends.
  write_step_boolean(out, true);
  write_step_boolean(out, false);
  write_si_prefix(out, SiPrefix::Milli);
  write_si_prefix(out, SiPrefix::None);
  write_si_prefix(out, SiPrefix::Exa);
  write_si_prefix(out, SiPrefix::Atto);
  EXPECT_EQ(out, ".T..F..MILLI.$.EXA..ATTO.");
}

}  // namespace
}  // namespace lv::io
