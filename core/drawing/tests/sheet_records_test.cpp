/*
 * Reads sheet settings, sheet entries, title blocks and sources from JSON by two routes, straight
 * from text and from an already parsed value, and compares the exact outcome of both. The routes
 * agree on most cases but differ on some malformed input, so every case carries one expectation
 * for each. Accepted records are then written or encoded and partly read back, to show which
 * fields are left out and that nothing is lost. The last tests cover the scale rule and the paper
 * dimensions.
 */
#include "core/drawing/sheet_records.hpp"

#include <gtest/gtest.h>

#include "kernel/core/number_format.hpp"
#include "kernel/json/tests/record_support.hpp"

namespace lv::drawing {
namespace {

using namespace json::testing_support;

// Shared tail of the unknown paper size messages. The order of the words matters, as messages are
// compared whole.
constexpr std::string_view kPaperWords = "one of `A4`, `A3`, `A2`, `A1`, `A0`, `Letter`, `Tabloid`";

TEST(SheetRecords, SheetDefTextAndValue) {
  struct Case {
    const char* json;
    std::string text;
    std::string value;
  };
  const std::string a5 = "unknown variant `A5`, expected " + std::string(kPaperWords);
  // An unknown key such as `paper` is skipped, and a word may also be given as a map with one key
  // and null. The routes part on a two-key map, a null size, a repeated key and an overlong array;
  // the repeated `size` fails as text but passes as a value.
  const Case cases[] = {
      {R"({})", "ok", "ok"},
      {R"({"paper":"A4"})", "ok", "ok"},
      {R"({"size":"a4"})", "unknown variant `a4`, expected " + std::string(kPaperWords),
       "unknown variant `a4`, expected " + std::string(kPaperWords)},
      {R"({"size":"A5"})", a5, a5},
      {R"({"size":{"A4":null}})", "ok", "ok"},
      {R"({"size":{"A4":1}})", "invalid type: integer `1`, expected unit", "invalid type: integer `1`, expected unit"},
      {R"({"size":{"A4":null,"A3":null}})", "expected value", "invalid value: map, expected map with a single key"},
      {R"({"size":null})", "expected value", "invalid type: null, expected string or map"},
      {R"({"orientation":"Portrait"})", "unknown variant `Portrait`, expected `landscape` or `portrait`",
       "unknown variant `Portrait`, expected `landscape` or `portrait`"},
      {R"({"projection":"third"})", "unknown variant `third`, expected `first-angle` or `third-angle`",
       "unknown variant `third`, expected `first-angle` or `third-angle`"},
      {R"({"scale":null})", "ok", "ok"},
      {R"({"scale":true})", "scale must be a number or a string like \"1:2\"",
       "scale must be a number or a string like \"1:2\""},
      {R"({"size":"A4","size":"A3"})", "duplicate field `size`", "ok"},
      {R"(["A4","portrait",null,"third-angle"])", "ok", "ok"},
      {R"(["A4","portrait",null,"third-angle",1])", "trailing characters",
       "invalid length 5, expected fewer elements in array"},
      {R"("A4")", "invalid type: string \"A4\", expected struct SheetDef",
       "invalid type: string \"A4\", expected struct SheetDef"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    // A success shows up as "ok" alone, so the decoded content needs the separate checks after the
    // loop.
    EXPECT_EQ(outcome(from_text(c.json, read_sheet_def)), c.text);
    EXPECT_EQ(outcome(from_value(c.json, sheet_def_from_value)), c.value);
  }
  // This decoder puts its own prefix before the same message the plain reader gives.
  EXPECT_EQ(decode_sheet_def_value(*json::read_raw_json_value(R"({"size":"A5"})")).error(), "invalid sheet: " + a5);
  // {} reads as the defaults and is written with the three words only.
  const SheetDef def = *from_text("{}", read_sheet_def);
  EXPECT_EQ(def, SheetDef{});
  EXPECT_EQ(compact(def, write_sheet_def), R"({"size":"A3","orientation":"landscape","projection":"first-angle"})");
  // Uses the longer spellings on purpose: "1:2" is stored as 1 / 2 = 0.5 and written as a number,
  // and the map form of the projection comes back as a plain word.
  const SheetDef scaled = *from_text(R"({"size":"A4","scale":"1:2","projection":{"third-angle":null}})", read_sheet_def);
  EXPECT_EQ(compact(scaled, write_sheet_def),
            R"({"size":"A4","orientation":"landscape","scale":0.5,"projection":"third-angle"})");
  EXPECT_EQ(*sheet_def_from_value(encode_sheet_def_value(scaled)), scaled);
}

TEST(SheetRecords, SheetEntries) {
  struct Case {
    const char* json;
    std::string text;
    std::string value;
  };
  // Unlike the sheet settings, a sheet entry refuses keys it does not know. The list in the
  // message is also the order of the array form.
  const std::string unknown = "unknown field `paper`, expected one of `id`, `name`, `size`, `orientation`, `scale`";
  // A missing id is accepted but a null one is not, while a null size counts as absent. An array
  // may stop early; a sixth element is one more than the five fields and fails with a different
  // message on each route.
  const Case cases[] = {
      {R"({"id":"s2"})", "ok", "ok"},
      {R"({"id":"s2","paper":"A4"})", unknown, unknown},
      {R"({"id":"s2","size":null})", "ok", "ok"},
      {R"({"id":null})", "invalid type: null, expected a string", "invalid type: null, expected a string"},
      {R"({})", "ok", "ok"},
      {R"(["s2",null,"A2"])", "ok", "ok"},
      {R"(["s2",null,"A2",null,1,2])", "trailing characters", "invalid length 6, expected fewer elements in array"},
      {R"({"id":"s2","scale":"1:0"})", "scale must be positive (got \"1:0\")", "scale must be positive (got \"1:0\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(outcome(from_text(c.json, read_sheet)), c.text);
    EXPECT_EQ(outcome(from_value(c.json, sheet_from_value)), c.value);
  }
  // The null size leaves no trace: it is read as unset, and unset fields are not written.
  const Sheet bare = *from_text(R"({"id":"s2","size":null})", read_sheet);
  EXPECT_EQ(compact(bare, write_sheet), R"({"id":"s2"})");
  const Sheet a2 = *from_text(R"(["s2",null,"A2"])", read_sheet);
  EXPECT_EQ(a2, (Sheet{.id = "s2", .size = PaperSize::A2}));
  EXPECT_EQ(*sheet_from_value(encode_sheet_value(a2)), a2);
  // Null is not taken as an empty list, nor a single entry as a list of one.
  EXPECT_EQ(outcome(from_text("null", read_sheets)), "invalid type: null, expected a sequence");
  EXPECT_EQ(outcome(from_text(R"({"id":"s1"})", read_sheets)), "invalid type: map, expected a sequence");
}

TEST(SheetRecords, TitleBlockAndSource) {
  struct Case {
    const char* json;
    std::string text;
    std::string value;
  };
  // Null is fine for company, which may be unset, but not for title, which is a plain string. The
  // unknown `logo` is skipped together with its nested content.
  const Case blocks[] = {
      {R"({})", "ok", "ok"},
      {R"({"company":null})", "ok", "ok"},
      {R"({"title":null})", "invalid type: null, expected a string", "invalid type: null, expected a string"},
      {R"({"title":"Bracket","logo":{"any":[1]}})", "ok", "ok"},
      {R"({"title":1})", "invalid type: integer `1`, expected a string", "invalid type: integer `1`, expected a string"},
  };
  for (const Case& c : blocks) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(outcome(from_text(c.json, read_title_block)), c.text);
    EXPECT_EQ(outcome(from_value(c.json, title_block_from_value)), c.value);
  }
  // The six basic fields are written even when empty. Company and tolerance appear when they are
  // set, as the next record shows.
  EXPECT_EQ(compact(*from_text(R"({"company":null})", read_title_block), write_title_block),
            R"({"title":"","partNumber":"","material":"","author":"","date":"","revision":""})");
  const TitleBlock full{.title = "T", .part_number = "P-1", .company = "C", .tolerance = "ISO 2768-m"};
  EXPECT_EQ(compact(full, write_title_block),
            R"({"title":"T","partNumber":"P-1","material":"","author":"","date":"","revision":"","company":"C","tolerance":"ISO 2768-m"})");
  EXPECT_EQ(*title_block_from_value(encode_title_block_value(full)), full);
  EXPECT_EQ(decode_title_block_value(json::JsonValue(5)).error(),
            "invalid title block: invalid type: integer `5`, expected struct TitleBlock");

  // Only the model is required. An array of one element is enough although the message for an
  // empty one speaks of two, and a null kind counts as not given.
  const Case sources[] = {
      {R"({"model":"bracket"})", "ok", "ok"},
      {R"(["bracket"])", "ok", "ok"},
      {R"({})", "missing field `model`", "missing field `model`"},
      {R"([])", "invalid length 0, expected struct Source with 2 elements",
       "invalid length 0, expected struct Source with 2 elements"},
      {R"({"model":"bracket","kind":"STEP"})", "unknown variant `STEP`, expected one of `part`, `assembly`, `step`",
       "unknown variant `STEP`, expected one of `part`, `assembly`, `step`"},
      {R"({"model":"bracket","kind":null,"extra":1})", "ok", "ok"},
      {R"({"model":null})", "invalid type: null, expected a string", "invalid type: null, expected a string"},
  };
  for (const Case& c : sources) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(outcome(from_text(c.json, read_source)), c.text);
    EXPECT_EQ(outcome(from_value(c.json, source_from_value)), c.value);
  }
  EXPECT_EQ(*from_text(R"(["bracket"])", read_source), (Source{.model = "bracket"}));
}

TEST(SheetRecords, ScaleRule) {
  struct Case {
    const char* json;
    std::string result;  // the number, or the message
  };
  // A scale must be above 0 and at most 1000: 1000 passes, 1000.5 does not, with the same message
  // as for zero. In a ratio the blanks around each part are dropped, so " 1 : 50 " gives 1 / 50 =
  // 0.02. "inf" and "NaN" do read as numbers and then fail the range, whereas text that is no
  // number or ratio is a bad scale, quoted with its blanks.
  const Case cases[] = {
      {R"("1:2")", "0.5"},
      {R"(" 1 : 50 ")", "0.02"},
      {R"("2:1")", "2"},
      {R"("0.5")", "0.5"},
      {R"(2)", "2"},
      {R"(1000)", "1000"},
      {R"(0)", "scale must be positive (got 0)"},
      {R"(-1)", "scale must be positive (got -1)"},
      {R"(1001)", "scale must be positive (got 1001)"},
      {R"(1000.5)", "scale must be positive (got 1000.5)"},
      {R"("1:0")", "scale must be positive (got \"1:0\")"},
      {R"("0:1")", "scale must be positive (got \"0:1\")"},
      {R"("inf")", "scale must be positive (got \"inf\")"},
      {R"("NaN:1")", "scale must be positive (got \"NaN:1\")"},
      {R"("1:2:3")", "bad scale '1:2:3'"},
      {R"("")", "bad scale ''"},
      {R"(" half ")", "bad scale ' half '"},
      {R"(true)", "scale must be a number or a string like \"1:2\""},
      {R"([1,2])", "scale must be a number or a string like \"1:2\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const auto scale = parse_scale(*json::read_raw_json_value(c.json));
    // Numbers are compared in their display form, so one string column can hold either a result or
    // a message.
    EXPECT_EQ(scale ? core::format_display(*scale) : scale.error(), c.result);
  }
}

TEST(SheetRecords, PaperSizes) {
  // Width comes first, in millimetres. Portrait puts the shorter side there and landscape swaps
  // the two, so A3 is 420 wide and 297 high. The inch sizes are converted exactly: Tabloid is 17 x
  // 25.4 = 431.8 by 11 x 25.4 = 279.4.
  EXPECT_EQ(sheet_size(PaperSize::A4, SheetOrientation::Portrait), (SheetSize{210.0, 297.0}));
  EXPECT_EQ(sheet_size(PaperSize::Tabloid, SheetOrientation::Landscape), (SheetSize{431.8, 279.4}));
  EXPECT_EQ(sheet_size(PaperSize::A3, SheetOrientation::Landscape), (SheetSize{420.0, 297.0}));
  EXPECT_EQ(sheet_size(PaperSize::Letter, SheetOrientation::Portrait), (SheetSize{215.9, 279.4}));
  EXPECT_EQ(sheet_size(PaperSize::A0, SheetOrientation::Portrait), (SheetSize{841.0, 1189.0}));
  EXPECT_EQ(paper_size_name(PaperSize::Letter), "Letter");
  EXPECT_EQ(paper_size_code(PaperSize::A1), json::JsonValue("A1"));
}

}  // namespace
}  // namespace lv::drawing
