/*
 * Checks the ISO 286 limits computed from a class such as H7 and a nominal size, against fixed
 * tables of values and messages. The letter and size give a fundamental deviation, the grade and
 * size give a tolerance width, and together they make the upper and lower deviation. Results are
 * in millimetres but are compared as whole micrometres through `micrometres`, which also lets one
 * column hold either numbers or an error message.
 */
#include "core/drawing/fits.hpp"
#include "kernel/core/math_constants.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lv::drawing {
namespace {

using lv::core::kNaN;
using lv::core::kInf;

// Deviations in whole micrometres, so that the tables compare exactly.
std::string micrometres(const std::expected<Deviations, std::string>& d) {
  // An error comes back as the text itself, so the refusal tables can use the same comparison.
  if (!d) return d.error();
  // Rounds to the nearest integer because a millimetre value times 1000 may land just beside the
  // whole number.
  return std::to_string(std::lround(d->upper * 1000.0)) + "/" + std::to_string(std::lround(d->lower * 1000.0));
}

TEST(Iso286, WorkedValues) {
  struct Case {
    const char* cls;
    double size;
    const char* expected;  // upper/lower in micrometres, or the message
  };
  // The rows fit together: h6 at 10 is 0/-9, so the width is 9, and g6 at 10 is the same width
  // moved down to -5/-14. JS splits the width evenly and rounds down: H7 at 10 shows 15, so JS7
  // gives 7/-7 and not 7.5. Case separates holes from shafts, spaces around the class are dropped,
  // and "H07" reads as H7.
  const Case cases[] = {
      {"H7", 10, "15/0"},     {"g6", 10, "-5/-14"},   {"K7", 5, "3/-9"},    {"K7", 2, "0/-10"},
      {"M7", 2, "-2/-12"},    {"P7", 5, "-8/-20"},    {"P8", 5, "-12/-30"}, {"js9", 2, "12/-12"},
      {"JS7", 10, "7/-7"},    {"h6", 10, "0/-9"},     {" h6 ", 10, "0/-9"}, {"H07", 10, "15/0"},
      {"k9", 10, "36/0"},     {"k6", 10, "10/1"},     {"H4", 10, "4/0"},    {"D9", 10, "76/40"},
      {"f7", 25, "-20/-41"},  {"n6", 100, "45/23"},   {"e8", 400, "-125/-214"}, {"N7", 30, "-7/-28"},
      {"M6", 120, "-6/-28"},  {"K8", 50, "12/-27"},    {"p6", 500, "108/68"}, {"G7", 3, "12/2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cls) + " at " + std::to_string(c.size));
    EXPECT_EQ(micrometres(iso286_deviation(c.cls, c.size)), c.expected);
  }
  // The pair itself is in millimetres.
  EXPECT_EQ(*iso286_deviation("H7", 10), (Deviations{0.015, 0.0}));
  EXPECT_EQ(*iso286_deviation("js9", 2), (Deviations{0.012, -0.012}));
}

TEST(Iso286, SizeColumns) {
  // IT7 of each column shows which column a size falls in.
  struct Case {
    double size;
    const char* it7;
  };
  // A column includes its upper limit, with a tiny allowance for rounding noise: 3.0000000005
  // still counts as 3, while 3.000000002 is in the next column. The same step shows at 250 and
  // 250.1. Very small sizes use the first column.
  const Case cases[] = {
      {3.0, "10/0"},   {3.0000000005, "10/0"}, {3.000000002, "12/0"}, {3.01, "12/0"},
      {500.0, "63/0"}, {0.001, "10/0"},        {250.0, "46/0"},       {250.1, "52/0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(micrometres(iso286_deviation("H7", c.size)), c.it7);
  }
  // The size is printed without trailing zeros, so 600.0 appears as 600.
  EXPECT_EQ(iso286_deviation("H7", 500.1).error(), "ISO 286 fits are tabulated up to 500 mm (size 500.1)");
  EXPECT_EQ(iso286_deviation("H7", 600.0).error(), "ISO 286 fits are tabulated up to 500 mm (size 600)");
}

// The rows the fit rules give as numbers, and the ends of every table.
TEST(Iso286, TableRowsAndEnds) {
  // One entry per size column in each array. The loop runs to `kFitSizeColumns`, so a new column
  // needs a new entry in all three or the loop reads past their ends.
  const int it4[] = {3, 4, 4, 5, 6, 7, 8, 10, 12, 14, 16, 18, 20};
  const int it7[] = {10, 12, 15, 18, 21, 25, 30, 35, 40, 46, 52, 57, 63};
  const int it11[] = {60, 75, 90, 110, 130, 160, 190, 220, 250, 290, 320, 360, 400};
  for (std::size_t c = 0; c < kFitSizeColumns; ++c) {
    EXPECT_EQ(*iso286_it_value(4, c), it4[c]) << c;
    EXPECT_EQ(*iso286_it_value(7, c), it7[c]) << c;
    EXPECT_EQ(*iso286_it_value(11, c), it11[c]) << c;
  }
  // Fundamental deviations at the first and last column (h7 shows -IT).
  struct Case {
    const char* cls;
    double size;
    const char* expected;
  };
  // For d to g the upper value is the table entry and the lower one follows from the width; for k
  // to p it is the other way round. In the last column IT7 is 63, so d7 runs from -230 down to
  // -293, and p7 from 68 up to 131.
  const Case ends[] = {
      {"d7", 2, "-20/-30"},    {"d7", 450, "-230/-293"}, {"e7", 2, "-14/-24"},  {"e7", 450, "-135/-198"},
      {"f7", 2, "-6/-16"},     {"f7", 450, "-68/-131"},  {"g7", 2, "-2/-12"},   {"g7", 450, "-20/-83"},
      {"k7", 2, "10/0"},       {"k7", 450, "68/5"},      {"m7", 2, "12/2"},     {"m7", 450, "86/23"},
      {"n7", 2, "14/4"},       {"n7", 450, "103/40"},    {"p7", 2, "16/6"},     {"p7", 450, "131/68"},
  };
  for (const Case& c : ends) {
    SCOPED_TRACE(std::string(c.cls) + " at " + std::to_string(c.size));
    EXPECT_EQ(micrometres(iso286_deviation(c.cls, c.size)), c.expected);
  }
  EXPECT_EQ(iso286_it_value(12, 0).error(), "tolerance grade IT12 is not supported (use IT5 to IT11)");
  EXPECT_EQ(iso286_it_value(3, 0).error(), "tolerance grade IT3 is not supported (use IT5 to IT11)");
}

TEST(Iso286, Refusals) {
  // Shared by the rows whose letter is not in the list, so the list is spelled out once.
  const std::string unsupported = " is not supported (holes D E F G H JS K M N P, shafts d e f g h js k m n p)";
  struct Case {
    const char* cls;
    double size;
    std::string message;
  };
  // The order of checks shows where a row has two problems: H99 at size 0 is refused for its size,
  // and only at 10 for its grade. A grade with too many digits to be a usable number makes the
  // text no class at all. K9 has a valid letter and grade but not in combination. Letters are
  // matched exactly, so "Js7" is unknown, and a space inside the class is not dropped.
  const Case cases[] = {
      {"H", 10, "'H' is not a tolerance class like H7 or g6"},
      {"  ", 10, "'' is not a tolerance class like H7 or g6"},
      {"H7x", 10, "'H7x' is not a tolerance class like H7 or g6"},
      {"H99999999999", 10, "'H99999999999' is not a tolerance class like H7 or g6"},
      {"7", 10, "'7' needs a deviation letter (e.g. H7, g6)"},
      {"H7", 0, "fits need a positive nominal size"},
      {"H7", -5, "fits need a positive nominal size"},
      {"H7", kNaN, "fits need a positive nominal size"},
      {"H7", kInf, "fits need a positive nominal size"},
      {"H99", 0, "fits need a positive nominal size"},
      {"H99", 10, "tolerance grade IT99 is not supported (use IT5 to IT11)"},
      {"H3", 10, "tolerance grade IT3 is not supported (use IT5 to IT11)"},
      {"H12", 10, "tolerance grade IT12 is not supported (use IT5 to IT11)"},
      {"K9", 10, "tolerance class 'K9' is not supported (K, M, N, P holes up to IT8)"},
      {"Js7", 10, "tolerance class 'Js7'" + unsupported},
      {"a7", 10, "tolerance class 'a7'" + unsupported},
      {"HH7", 10, "tolerance class 'HH7'" + unsupported},
      {"h 6", 10, "tolerance class 'h 6'" + unsupported},
      {" h 6", 10, "tolerance class ' h 6'" + unsupported},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.cls + "'");
    // If a class were accepted by mistake, its numbers would appear here in place of the message
    // and the row would fail.
    EXPECT_EQ(micrometres(iso286_deviation(c.cls, c.size)), c.message);
  }
}

}  // namespace
}  // namespace lv::drawing
