#include "kernel/io/step_load.hpp"

#include <gtest/gtest.h>

#include <string>

#include "kernel/io/tests/step_text_support.hpp"

namespace lv::io {
namespace {

using test::load;
using test::step_file;

std::string load_error(std::string_view bytes) {
  auto model = load_step(bytes);
  if (model) return "loaded";
  return step_load_error_text(model.error());
}

std::string nested(std::size_t depth) {
  // One record whose parameter list holds depth - 1 further levels.
  return step_file("#1=X(" + std::string(depth - 1, '(') + std::string(depth - 1, ')') + ");\n");
}

TEST(StepLoad, TooDeepNestingIsRefusedAsSuch) {
  EXPECT_EQ(load_error(nested(256)), "loaded");
  // The DATA section opens at line 7; the record is on line 8.
  EXPECT_EQ(load_error(nested(257)),
            "STEP file nests parameter lists deeper than 256 levels (line 8); refusing to parse it");
  // The nesting is the reason wherever the parser stops: after an earlier
  // syntax error, in a complex instance (its own parenthesis counts), in the
  // header, and over records left open, which the parser refuses at the
  // first of them.
  const std::string deep_list = std::string(256, '(') + std::string(256, ')');
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {step_file("#1=X(,);\n#2=X(" + deep_list + ");\n"),
       "STEP file nests parameter lists deeper than 256 levels (line 9); refusing to parse it"},
      {step_file("#1=(X(" + std::string(254, '(') + std::string(254, ')') + "));\n"), "loaded"},
      {step_file("#1=(X(" + std::string(255, '(') + std::string(255, ')') + "));\n"),
       "STEP file nests parameter lists deeper than 256 levels (line 8); refusing to parse it"},
      {"ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(" + deep_list + ",'2;1');\nENDSEC;\nDATA;\nENDSEC;\n"
       "END-ISO-10303-21;\n",
       "STEP file nests parameter lists deeper than 256 levels (line 3); refusing to parse it"},
      {step_file("#1=X(" + std::string(200, '(') + ";\n#2=X(" + std::string(100, '(') + ";\n"),
       "STEP file nests parameter lists deeper than 256 levels (line 9); refusing to parse it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 120));
    EXPECT_EQ(load_error(c.text), c.error);
  }
  // Parentheses in strings and comments do not count, a doubled apostrophe
  // does not end a literal, lines inside them still count, and more closing
  // than opening parentheses are no error.
  const std::string deep_in_text = "'" + std::string(300, '(') + "''\n" + std::string(300, '(') + "' /* " +
                                   std::string(300, '(') + "\n*/ )))" + std::string(257, '(');
  const auto deep = check_step_nesting(deep_in_text);
  ASSERT_TRUE(deep.has_value());
  EXPECT_EQ(std::get<step_load_error::TooDeep>(*deep), (step_load_error::TooDeep{256, 3}));
  EXPECT_FALSE(check_step_nesting("'" + std::string(300, '(')).has_value());
  EXPECT_FALSE(check_step_nesting("/*" + std::string(300, '(')).has_value());
}

// The scan steps over runs of bytes it does not act on many at a time: every
// byte it acts on is found wherever it falls in such a run, the last bytes
// of the text included.
TEST(StepLoad, NestingScanFindsEveryByteWhereverItFalls) {
  for (std::size_t pad = 0; pad < 40; ++pad) {
    SCOPED_TRACE(testing::Message() << "pad=" << pad);
    const std::string run(pad, 'x');
    // A newline, a string with parentheses, a comment and the deep list,
    // each after the run.
    const std::string text = run + "\n" + run + "'((" + run + "'" + run + "/*(" + run + "\n*/" + run +
                             std::string(257, '(');
    const auto deep = check_step_nesting(text);
    ASSERT_TRUE(deep.has_value());
    EXPECT_EQ(std::get<step_load_error::TooDeep>(*deep), (step_load_error::TooDeep{256, 3}));
    // One parenthesis fewer, closed at the very end, after the run: no error;
    // one more at the very end: the error.
    EXPECT_FALSE(check_step_nesting(std::string(255, '(') + run + "(").has_value());
    EXPECT_TRUE(check_step_nesting(std::string(256, '(') + run + "(").has_value());
    EXPECT_FALSE(check_step_nesting(std::string(256, '(') + run + ")(").has_value());
  }
}

TEST(StepLoad, DecodesUtf8OrTheWholeFileAsLatin1) {
  const std::string e_acute_latin1 = "\xE9";
  const std::string e_acute_utf8 = "\xC3\xA9";
  for (const std::string& data : {e_acute_latin1, e_acute_utf8}) {
    const StepModel m = load("#1=PRODUCT('" + data + "','n',$,());\n");
    ASSERT_NE(m.product.find(1), nullptr);
    EXPECT_EQ(m.product.find(1)->id, e_acute_utf8);
  }
  // One stray 0xFF switches the whole file: the valid UTF-8 pair becomes two
  // Latin-1 characters.
  const StepModel m = load("#1=PRODUCT('" + e_acute_utf8 + "','\xFF',$,());\n");
  ASSERT_NE(m.product.find(1), nullptr);
  EXPECT_EQ(m.product.find(1)->id, "\xC3\x83\xC2\xA9");
  EXPECT_EQ(m.product.find(1)->name, "\xC3\xBF");
}

TEST(StepLoad, FailuresAndTheirTexts) {
  EXPECT_EQ(load_error(""), "not a valid STEP file: syntax error at line 1, column 1 (in exchange structure)");
  EXPECT_EQ(load_error("ISO-10303-21;\nHEADER;\nENDSEC;\nEND-ISO-10303-21;\n"),
            "not a valid STEP file: syntax error (in DATA section)");
  EXPECT_EQ(load_error(step_file("#1=X(1,,2);\n")),
            "not a valid STEP file: syntax error at line 8, column 8 (in parameter list)");
  EXPECT_EQ(load_error(step_file("#1=X(1);\r\n  #2 X(2);\r\n")),
            "not a valid STEP file: syntax error at line 9, column 6 (in entity instance)");
  EXPECT_EQ(load_error(step_file("") + "#3=X();"), "not a valid STEP file: syntax error");
}

TEST(StepLoad, ParseErrorPositionsFromFrameTexts) {
  auto tokenize = [](std::string trace) { return step_parse_error(record_error::Tokenize{std::move(trace)}); };
  using step_load_error::Syntax;
  struct Case {
    std::string trace;
    Syntax syntax;
  };
  const Case cases[] = {
      {"0: at line 7, in Entity:\nsource\n   ^\n\n", {"Entity", 7, 4}},
      {"0: at line 7, in Entity:\r\nsource\r\n   ^\r\n", {"Entity", 7, 4}},
      {"0: at line 7, in Entity:\nsource\n   ^ \n", {"Entity", 7, 0}},
      {"0: at line 7:\nsource\n^\n", {std::nullopt, 7, 1}},
      {"0: at line 7, in a (b):\nsource\n^\n", {std::nullopt, 7, 1}},
      {"0: at line 7, in a-b:\nsource\n^\n", {std::nullopt, 7, 1}},
      {"0: at line 7, in " + std::string(65, 'a') + ":\ns\n^\n", {std::nullopt, 7, 1}},
      {"0: at line 7, in " + std::string(64, 'a') + "::\ns\n^\n", {std::string(64, 'a'), 7, 1}},
      {"0: at line x, in Entity_1 2:\nsource\n^\n", {"Entity_1 2", 0, 1}},
      {"0: at line 99999999999999999999, in E:\ns\n^\n", {"E", 0, 1}},
      {"1: at line 3, in E:\ns\n^\n", {std::nullopt, 0, 0}},
      {"0: at line 5, in E:\ns\n\xE2\x80\x83\xE2\x80\x83^\n", {"E", 5, 3}},
      {"0: at line 5, in E:\n", {"E", 5, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trace);
    EXPECT_EQ(std::get<Syntax>(tokenize(c.trace)), c.syntax);
  }
  EXPECT_EQ(std::get<Syntax>(step_parse_error(record_error::ExtraInput{"#1=X();"})), Syntax{});
}

TEST(StepLoad, ErrorTexts) {
  using namespace step_load_error;
  struct Case {
    StepLoadError error;
    const char* text;
  };
  const Case cases[] = {
      {Syntax{}, "not a valid STEP file: syntax error"},
      {Syntax{std::nullopt, 12, 0}, "not a valid STEP file: syntax error at line 12"},
      {Syntax{std::nullopt, 0, 5}, "not a valid STEP file: syntax error"},
      {Syntax{"DATA section", 0, 0}, "not a valid STEP file: syntax error (in DATA section)"},
      {Syntax{"Entity", 7, 4}, "not a valid STEP file: syntax error at line 7, column 4 (in Entity)"},
      {TooDeep{256, 3}, "STEP file nests parameter lists deeper than 256 levels (line 3); refusing to parse it"},
      {Conversion{"failed to reference shell"}, "STEP conversion error: failed to reference shell"},
  };
  for (const auto& c : cases) EXPECT_EQ(step_load_error_text(c.error), c.text);
}

TEST(StepLoad, OnlyTheFirstDataSectionIsLoaded) {
  const std::string text =
      "ISO-10303-21;HEADER;ENDSEC;DATA;#1=CARTESIAN_POINT('',(1.,2.,3.));ENDSEC;"
      "DATA;#2=CARTESIAN_POINT('',(4.,5.,6.));ENDSEC;END-ISO-10303-21;";
  auto model = load_step(text);
  ASSERT_TRUE(model.has_value());
  EXPECT_EQ(model->cartesian_point.size(), 1u);
  EXPECT_NE(model->cartesian_point.find(1), nullptr);
  const StepModel empty = load("");
  EXPECT_TRUE(empty.cartesian_point.empty());
  EXPECT_TRUE(empty.unknown_entities.empty());
  EXPECT_EQ(empty.facets_split_count + empty.facets_not_flat_count + empty.facets_dropped_count, 0u);
}

TEST(StepLoad, ARefusedInstanceWritesOneLineAndTheLoadGoesOn) {
  testing::internal::CaptureStderr();
  const StepModel m = load(
      "#1=CARTESIAN_POINT('',(0.,0.,0.));\n"
      "#2=LINE('',#1);\n"
      "#3=CARTESIAN_POINT('',(1.,0.,0.));\n");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Error while deserialize STEP struct: invalid length 2, expected LINE\n");
  EXPECT_NE(m.cartesian_point.find(1), nullptr);
  EXPECT_NE(m.cartesian_point.find(3), nullptr);
  EXPECT_EQ(m.line.find(2), nullptr);
  EXPECT_EQ(m.unknown_entities.find(2), nullptr);
}

TEST(StepLoad, NoLinesForAFileTheParserRefuses) {
  testing::internal::CaptureStderr();
  EXPECT_FALSE(load_step(step_file("#2=LINE('',#1);\n#3=X(,);\n")).has_value());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace lv::io
