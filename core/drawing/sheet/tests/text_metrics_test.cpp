/*
 * Checks glyph and text widths, the splitting of callout texts and the number formats against
 * fixed tables of inputs and results. The cases sit mostly at edges: the ends of the ASCII range,
 * characters just beside table entries, symbols at the start or end of a text, and values that
 * round to zero.
 */
#include "core/drawing/sheet/text_metrics.hpp"

#include <gtest/gtest.h>

namespace lv::drawing::sheet {
namespace {

TEST(TextMetrics, GlyphWidthsOfBothFaces) {
  struct Case { char32_t c; bool bold; std::uint16_t width; };
  // Tab and U+007F lie just outside 32 to 126 and get the unknown width 556, as do Greek letters,
  // in bold too. The drawn callout symbol U+2334 also counts as unknown here.
  const Case cases[] = {
      {U' ', false, 278},  {U'0', false, 556},   {U'9', true, 556},     {U'A', false, 667},  {U'A', true, 722},
      {U'W', false, 944},  {U'i', false, 222},   {U'm', false, 833},    {U'!', true, 333},   {U'~', false, 584},
      {U'~', true, 584},   {U'@', false, 1015},  {U'@', true, 975},     {U'\'', false, 191}, {U'`', true, 333},
      {U'µ', false, 556},  {U'µ', true, 611},    {U'\u2014', true, 1000}, {U'α', false, 556}, {U'Ω', true, 556},
      {U'\t', false, 556}, {U'\x7F', false, 556}, {U'\u2334', false, 556},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<unsigned>(c.c) << " bold=" << c.bold);
    EXPECT_EQ(glyph_width(c.c, c.bold), c.width);
  }
}

TEST(TextMetrics, WinAnsiTableAnswersOnlyItsTwentyCharacters) {
  EXPECT_EQ(winansi_glyph(U'°'), (WinAnsiGlyph{0xB0, 400, 400}));
  EXPECT_EQ(winansi_glyph(U'Ø'), (WinAnsiGlyph{0xD8, 778, 778}));
  EXPECT_EQ(winansi_glyph(U'ü'), (WinAnsiGlyph{0xFC, 556, 611}));
  EXPECT_EQ(winansi_glyph(U'\u2013'), (WinAnsiGlyph{0x96, 556, 556}));
  EXPECT_EQ(winansi_glyph(U'\u2022'), (WinAnsiGlyph{0x95, 350, 350}));
  // Covers the ways a search can miss: U+00A0 lies before the first entry, U+00B4 falls between
  // two entries, and U+10FFFF runs past the last.
  for (const char32_t c : {U'A', U'\u00A0', U'\u00B4', U'\u00FF', U'\u20AC', U'\u2334', U'\U0010FFFF'}) {
    EXPECT_FALSE(winansi_glyph(c).has_value()) << static_cast<unsigned>(c);
  }
}

TEST(TextMetrics, TextWidths) {
  // The three advances are 778 + 556 + 556 = 1890, or 1.890 em. The font size is 3.5 / 0.718,
  // about 4.875 mm, which gives 9.213 mm.
  EXPECT_NEAR(text_width("Ø10", 3.5), 9.213, 5e-4);
  EXPECT_DOUBLE_EQ(text_width("Ø10", 3.5), 1.890 * 4.874651810584958);
  EXPECT_DOUBLE_EQ(text_width("αβγ", 2.5), 3 * 0.556 * 3.4818941504178276);
  EXPECT_DOUBLE_EQ(text_width("", 3.5), 0.0);
  EXPECT_EQ(text_advance("Ab", true), 722u + 611u);
  // A broken UTF-8 byte measures as one unknown character.
  EXPECT_EQ(text_advance("\xFF" "A"), 556u + 667u);
}

TEST(TextMetrics, CalloutRuns) {
  using S = CalloutSymbol;
  struct Case { std::string text; std::vector<CalloutRun> runs; };
  // Neighbouring symbols, and symbols at either end, must not leave empty text runs between or
  // around them.
  const Case cases[] = {
      {"", {}},
      {"Ø6.6 THRU", {{"Ø6.6 THRU", {}}}},
      {"\u2334Ø11", {{"", S::Counterbore}, {"Ø11", {}}}},
      {"Ø6 \u21A710", {{"Ø6 ", {}}, {"", S::Depth}, {"10", {}}}},
      {"\u2335\u21A7", {{"", S::Countersink}, {"", S::Depth}}},
      {"x\u2334", {{"x", {}}, {"", S::Counterbore}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(split_callout_runs(c.text), c.runs);
  }
  EXPECT_DOUBLE_EQ(callout_text_width("\u2334Ø10\u21A7"), 2 * 3.675 + text_width("Ø10", 3.5));
}

TEST(NumberTexts, FormatNumber) {
  struct Case { double value; std::uint8_t decimals; const char* text; };
  // The values 2.5 and -12.25 are exact in binary, so they are true ties and go to the even digit:
  // "2" and "-12.2". Nine decimals are cut to six, which turns 1e-7 into "0". The zeros of "100"
  // have no point before them and must stay.
  const Case cases[] = {
      {12.500, 3, "12.5"}, {4.0, 3, "4"},        {-0.0001, 3, "0"},     {1234.5678, 2, "1234.57"},
      {-0.4, 0, "0"},      {-0.0, 2, "0"},       {2.5, 0, "2"},         {1e-7, 9, "0"},
      {0.1234567, 9, "0.123457"}, {-12.25, 1, "-12.2"}, {100.0, 0, "100"}, {-3.0, 2, "-3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " (" << int(c.decimals) << ")");
    EXPECT_EQ(format_number(c.value, c.decimals), c.text);
  }
}

TEST(NumberTexts, FormatSignedNumber) {
  struct Case { double value; std::uint8_t decimals; const char* text; };
  // The plus depends on the rounded text: 0.0001 at three decimals prints as "0" and gets no sign.
  const Case cases[] = {
      {0.02, 3, "+0.02"}, {-0.015, 3, "-0.015"}, {0.0001, 3, "0"}, {0.0, 2, "0"}, {-0.0001, 3, "0"}, {5.0, 0, "+5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " (" << int(c.decimals) << ")");
    EXPECT_EQ(format_signed_number(c.value, c.decimals), c.text);
  }
}

TEST(NumberTexts, FormatExportNumber) {
  struct Case { double value; const char* text; };
  const Case cases[] = {
      {2.834645669291339, "2.8346"}, {297.0, "297"}, {0.25, "0.25"}, {-0.00001, "0"}, {841.88976, "841.8898"},
      {-0.0, "0"}, {0.0, "0"}, {-1.5, "-1.5"}, {1e6, "1000000"}, {0.00005, "0.0001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(format_export_number(c.value), c.text);
  }
  // Appending must leave earlier text alone, including the "0" just written, so "x" grows to "x0"
  // and then "x010".
  std::string out = "x";
  append_export_number(out, -0.00004);
  append_export_number(out, 10.0);
  EXPECT_EQ(out, "x010");
}

}  // namespace
}  // namespace lv::drawing::sheet
