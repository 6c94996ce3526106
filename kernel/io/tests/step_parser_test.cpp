/*
 * Feeds short STEP texts to parse_step_text and checks either the structure it returns or the
 * error. Most texts go through wrap, which puts the records under test into a complete exchange
 * structure, and only_instance then fetches the single record that such a text holds. The tests
 * cover value kinds, exact reals, typed values, complex instances, several data sections, error
 * positions, trailing text and the nesting limit. Expected line numbers depend on the fixed header
 * that wrap writes.
 */
#include "kernel/io/step_parser.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace lv::io {
namespace {

std::string wrap(const std::string& data) {
  return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nENDSEC;\nDATA;\n" + data +
         "ENDSEC;\nEND-ISO-10303-21;\n";
}

// The returned reference points into s, so the parsed structure must outlive it. The EXPECT checks
// don't stop the test; with no section or no instance, at() throws instead of reading out of
// range.
const EntityInstance& only_instance(const ExchangeStructure& s) {
  EXPECT_EQ(s.data_sections.size(), 1u);
  EXPECT_EQ(s.data_sections.at(0).size(), 1u);
  return s.data_sections.at(0).at(0);
}

TEST(StepParser, ReadsEveryValueKindAsRealFilesWriteThem) {
  // CRLF line ends, a comment between tokens, a string across lines with a
  // doubled apostrophe, reals without fraction digits, signs, references of
  // all four kinds, enumerations, a binary literal, $ and *.
  const std::string text = wrap(
      "#12 = FOO ( 'it''s\r\n long' , 1.E-006,-3, +2.5E+2 , /* note */ .T., #7, @8, #NAME, @OTHER,\r\n"
      "  $, *, (), (1, (2)), \"0FF\", 7.);\r\n");
  auto parsed = parse_step_text(text);
  ASSERT_TRUE(parsed.has_value()) << to_string(parsed.error());
  const EntityInstance& inst = only_instance(**parsed);
  EXPECT_EQ(inst.id, 12u);
  EXPECT_FALSE(inst.is_complex);
  ASSERT_EQ(inst.records.size(), 1u);
  EXPECT_EQ(inst.records[0].keyword, "FOO");
  const Parameter p = inst.records[0].parameter;
  ASSERT_TRUE(p.is(ParameterKind::List));
  ASSERT_EQ(p.size(), 15u);
  EXPECT_TRUE(p[0].is(ParameterKind::String));
  // The line break inside the literal is dropped, and the blank before "long" is the one that
  // starts the next line.
  EXPECT_EQ(p[0].text(), "it's long");
  EXPECT_EQ(p[1].real(), 1e-6);
  // A sign doesn't make a number real: -3 has no decimal point and stays an integer, while 7. at
  // the end of the list is a real.
  EXPECT_TRUE(p[2].is(ParameterKind::Integer));
  EXPECT_EQ(p[2].integer(), -3);
  EXPECT_EQ(p[3].real(), 250.0);
  EXPECT_TRUE(p[4].is(ParameterKind::Enumeration));
  EXPECT_EQ(p[4].text(), "T");
  EXPECT_EQ(p[5].reference_kind(), ReferenceKind::Entity);
  EXPECT_EQ(p[5].reference_id(), 7u);
  EXPECT_EQ(p[6].reference_kind(), ReferenceKind::Value);
  EXPECT_EQ(p[6].reference_id(), 8u);
  EXPECT_EQ(p[7].reference_kind(), ReferenceKind::ConstantEntity);
  EXPECT_EQ(p[7].reference_name(), "NAME");
  EXPECT_EQ(p[8].reference_kind(), ReferenceKind::ConstantValue);
  EXPECT_EQ(p[8].reference_name(), "OTHER");
  EXPECT_TRUE(p[9].is(ParameterKind::NotProvided));
  EXPECT_TRUE(p[10].is(ParameterKind::Omitted));
  EXPECT_TRUE(p[11].is(ParameterKind::List));
  EXPECT_EQ(p[11].size(), 0u);
  ASSERT_EQ(p[12].size(), 2u);
  EXPECT_EQ(p[12][0].integer(), 1);
  EXPECT_EQ(p[12][1][0].integer(), 2);
  // The binary literal has no kind of its own here: it arrives as a string without its double
  // quotes.
  EXPECT_TRUE(p[13].is(ParameterKind::String));
  EXPECT_EQ(p[13].text(), "0FF");
  EXPECT_TRUE(p[14].is(ParameterKind::Real));
  EXPECT_EQ(p[14].real(), 7.0);
}

// Every real comes out as the double from_chars reads from its text, bit for
// bit: those of at most 15 digits with a power of ten within 10^22 by the
// parser's own product or quotient, the rest through from_chars. The table
// holds the edges of that split (15 and 16 digits, 2^53 and one above,
// 10^22 and 10^23, more than 19 digits, signed zeros); the random reals
// (fixed seed) cluster at 13 to 17 digits and small exponents, as files
// write them.
TEST(StepParser, RealsReadBitForBitAsFromChars) {
  // 9007199254740993 is 2^53 + 1 and lies halfway between two doubles, so reading it rounds to the
  // even neighbour, 9007199254740992. The entries written with E0 and E1 reach the same value
  // through other digit and exponent splits.
  std::vector<std::string> reals = {"9007199254740992.",  "9007199254740993.",   "9007199254740993.0E0",
                                    "900719925474099.3E1", "1.E22",              "1.E23",
                                    "1.E-22",             "1.E-23",              "-0.",
                                    "+0.0E+000",          "0.000000000000000000000000001", "123456789012345678901.",
                                    "1234567890123456789.", "12345678901234567890.", "1.7976931348623157E308",
                                    "2.2250738585072014E-308", "0.1",            "0.3",
                                    "1.0000000000000002", "3.141592653589793",   "1.E-006",
                                    "-2.836602681233E-15", "4.878122829861",     "10.160261905257643",
                                    "0.043478260869565216", "-1.6666666666666667", "7.",
                                    "00012.5000",         "1.00000000000000000000", "5.E+020",
                                    "999999999999999.",   "9.99999999999999E+22", "0.99999999999999E-8",
                                    "123456789012.345E-10"};
  // The seed is printed with each failure. The engine's sequence is fixed by the standard but the
  // distribution's is not, so another standard library may draw other reals from the same seed.
  constexpr std::uint64_t kSeed = 20270102;
  std::mt19937_64 random(kSeed);
  const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  for (int k = 0; k < 4000; ++k) {
    std::string r;
    if (const int sign = pick(0, 2); sign != 0) r += sign == 1 ? '-' : '+';
    const int whole = pick(1, 4);
    // Half of the reals get 10 to 17 fraction digits, the other half 0 to 22. Zero digits gives
    // the bare form "12." that ends in the point.
    const int fraction = pick(0, 1) == 0 ? pick(10, 17) : pick(0, 22);
    for (int i = 0; i < whole; ++i) r += static_cast<char>('0' + (i == 0 && pick(0, 3) == 0 ? 0 : pick(0, 9)));
    r += '.';
    for (int i = 0; i < fraction; ++i) r += static_cast<char>('0' + pick(0, 9));
    if (pick(0, 2) == 0) {
      // The range keeps each nonzero real within the normal doubles: four whole digits with E280
      // stay below 1E284, and a lone 1 in the 22nd decimal place with E-280 is 1E-302. The
      // from_chars call below therefore reports no range error.
      const int exponent = pick(0, 3) == 0 ? pick(-280, 280) : pick(-30, 30);
      r += pick(0, 1) == 0 ? 'E' : 'e';
      r += exponent < 0 ? "-" : (pick(0, 1) == 0 ? "+" : "");
      // The sign is already written, so only the magnitude follows: -7 becomes "E-7" and not
      // "E--7".
      r += std::to_string(exponent < 0 ? -exponent : exponent);
    }
    reals.push_back(r);
  }
  std::string list;
  for (std::size_t i = 0; i < reals.size(); ++i) list += (i == 0 ? "" : ",") + reals[i];
  // The outer parentheses belong to the record and the inner ones make a single list parameter, so
  // parameter[0] holds all reals and its index i matches reals[i].
  auto parsed = parse_step_text(wrap("#1=R((" + list + "));\n"));
  ASSERT_TRUE(parsed.has_value()) << to_string(parsed.error());
  const Parameter p = only_instance(**parsed).records[0].parameter[0];
  ASSERT_EQ(p.size(), reals.size());
  for (std::size_t i = 0; i < reals.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "seed " << kSeed << ", real " << i << ": " << reals[i]);
    const std::string& text = reals[i];
    // from_chars accepts a leading minus but not a leading plus, so the plus is skipped for the
    // expected value while the parser still gets it.
    const char* from = text.data() + (text.front() == '+' ? 1 : 0);
    double expected = 0.0;
    const auto res = std::from_chars(from, text.data() + text.size(), expected);
    ASSERT_EQ(res.ec, std::errc());
    ASSERT_TRUE(p[i].is(ParameterKind::Real));
    // Comparing bits tells -0.0 from 0.0, which compare equal as doubles.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(p[i].real()), std::bit_cast<std::uint64_t>(expected));
  }
}

TEST(StepParser, TypedValuesHoldOneParameterOrTheListOfSeveral) {
  auto parsed = parse_step_text(wrap("#1=A(LENGTH_MEASURE(2.5),PLANE('',#5),CIRCLE(('',#5,2.)),EMPTY());\n"));
  ASSERT_TRUE(parsed.has_value()) << to_string(parsed.error());
  const Parameter p = only_instance(**parsed).records[0].parameter;
  ASSERT_EQ(p.size(), 4u);
  ASSERT_TRUE(p[0].is(ParameterKind::Typed));
  EXPECT_EQ(p[0].keyword(), "LENGTH_MEASURE");
  EXPECT_EQ(p[0].inner().real(), 2.5);
  EXPECT_EQ(p[1].keyword(), "PLANE");
  ASSERT_TRUE(p[1].inner().is(ParameterKind::List));
  EXPECT_EQ(p[1].inner().size(), 2u);
  // CIRCLE has one parameter that is itself a list, so inner() is that list of three, without a
  // further level around it. PLANE's two bare parameters and EMPTY's none are gathered into a list
  // as well.
  ASSERT_TRUE(p[2].inner().is(ParameterKind::List));
  EXPECT_EQ(p[2].inner().size(), 3u);
  ASSERT_TRUE(p[3].inner().is(ParameterKind::List));
  EXPECT_EQ(p[3].inner().size(), 0u);
}

TEST(StepParser, ComplexInstancesAndSeveralDataSections) {
  const std::string text =
      "ISO-10303-21;HEADER;ENDSEC;DATA;#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));ENDSEC;"
      "DATA;#2=B($);#3=C(1);ENDSEC;END-ISO-10303-21;";
  auto parsed = parse_step_text(text);
  ASSERT_TRUE(parsed.has_value()) << to_string(parsed.error());
  const auto& s = **parsed;
  ASSERT_EQ(s.data_sections.size(), 2u);
  const EntityInstance& unit = s.data_sections[0].at(0);
  EXPECT_TRUE(unit.is_complex);
  // The records of a complex instance follow each other without commas and keep their order in the
  // file, so SI_UNIT is at index 2.
  ASSERT_EQ(unit.records.size(), 3u);
  EXPECT_EQ(unit.records[0].keyword, "LENGTH_UNIT");
  EXPECT_EQ(unit.records[0].parameter.size(), 0u);
  EXPECT_EQ(unit.records[2].keyword, "SI_UNIT");
  EXPECT_EQ(unit.records[2].parameter[1].text(), "METRE");
  EXPECT_EQ(s.data_sections[1].size(), 2u);
  EXPECT_EQ(s.data_sections[1][1].id, 3u);
}

TEST(StepParser, FailuresNameTheLineColumnAndContext) {
  struct Case {
    std::string text;
    std::string header;  // first frame's header line
    std::string caret;   // its caret line
  };
  const Case cases[] = {
      {wrap("#1=A(1,,2);\n"), "0: at line 6, in parameter list:", "       ^"},
      {wrap("#1=A(1 2);\n"), "0: at line 6, in parameter list:", "       ^"},
      {wrap("#1=A(99999999999999999999);\n"), "0: at line 6, in parameter list:", "     ^"},
      {wrap("#1=A(1.E);\n"), "0: at line 6, in parameter list:", "        ^"},
      {wrap("#1=A('open);\n"), "0: at line 6, in string:", "     ^"},
      {wrap("#1 A(1);\n"), "0: at line 6, in entity instance:", "   ^"},
      {wrap("#1=A(.T);\n"), "0: at line 6, in enumeration:", "     ^"},
      {"", "0: at line 1, in exchange structure:", "^"},
      {"ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\n#1=A(1);\n", "0: at line 6, in DATA section:", "^"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_step_text(c.text);
    ASSERT_FALSE(parsed.has_value());
    const auto* t = std::get_if<record_error::Tokenize>(&parsed.error());
    ASSERT_NE(t, nullptr) << to_string(parsed.error());
    const std::string& trace = t->trace;
    EXPECT_EQ(trace.substr(0, trace.find('\n')), c.header) << trace;
    // A frame is a header line, the source line and the caret line, so the caret text lies between
    // the second and third newlines.
    const std::size_t source_end = trace.find('\n', trace.find('\n') + 1);
    EXPECT_EQ(trace.substr(source_end + 1, trace.find('\n', source_end + 1) - source_end - 1), c.caret) << trace;
  }
}

TEST(StepParser, TextAfterTheEndIsExtraInput) {
  // Blanks, line breaks and comments after the closing line are skipped first, so the reported
  // remainder starts at "#9".
  auto parsed = parse_step_text(wrap("") + "  /* fine */ \n#9=X();");
  ASSERT_FALSE(parsed.has_value());
  EXPECT_EQ(to_string(parsed.error()), "Extra input string remains behind: #9=X();");
}

TEST(StepParser, RefusesNestingBeyondTheLimitItself) {
  // The record's own parenthesis is the first level, so depth - 1 pairs are added: depth 3 gives
  // "#1=A((()));". Depth must be at least 1, since the unsigned subtraction would wrap at 0.
  auto nested = [](std::size_t depth) {
    return wrap("#1=A(" + std::string(depth - 1, '(') + std::string(depth - 1, ')') + ");\n");
  };
  EXPECT_TRUE(parse_step_text(nested(kMaxParameterNesting)).has_value());
  EXPECT_FALSE(parse_step_text(nested(kMaxParameterNesting + 1)).has_value());
}

}  // namespace
}  // namespace lv::io
