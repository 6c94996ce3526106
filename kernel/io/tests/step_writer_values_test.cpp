/*
 * Pins the exact text the STEP writers produce, from single numbers and lists up to entities and
 * the file header. Most tests wrap a std::string in a StepSink, make several calls and compare the
 * string once, since calls on one sink append in order. Failure shows in two ways that are checked
 * together: the writer returns false, and the sink keeps a message. Time stamps and string
 * encoding are table-driven and need no sink.
 */
#include "kernel/io/step_writer_values.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kernel/core/math_constants.hpp"
#include "kernel/io/step_writer_header.hpp"

namespace lv::io {
namespace {

using lv::core::kNaN;

TEST(StepWriterValues, ListsAndReferences) {
  std::string out;
  StepSink sink(out);
  const double one[] = {2.5};
  // These values cover the switch between plain and exponent form: 0.01 and 123456.0 stay plain,
  // while 0.005 becomes 5.0000000000E-3 and 1e16 becomes 1.0E16. Negative zero keeps its sign.
  const double mixed[] = {0.005, -0.0, 0.01, 123456.0, 1e16};
  const std::uint64_t ints[] = {3, 1, 12};
  EXPECT_TRUE(step_write_real_list(sink, one));
  EXPECT_TRUE(step_write_real_list(sink, {}));
  EXPECT_TRUE(step_write_real_list(sink, mixed));
  EXPECT_TRUE(step_write_integer_list(sink, ints));
  EXPECT_TRUE(step_write_integer_list(sink, {}));
  EXPECT_TRUE(step_write_ref_range(sink, {11, 13}));
  // A range includes both ends, so {5, 5} is one reference and a last id below the first gives
  // "()". A true third field also gives "()", whatever the ids, as {5, 9, true} shows.
  EXPECT_TRUE(step_write_ref_range(sink, {14, 13}));
  EXPECT_TRUE(step_write_ref_range(sink, {5, 5}));
  EXPECT_TRUE(step_write_ref_range(sink, {5, 9, true}));
  const StepRefRange grid[] = {{1, 2}, {3, 2, true}, {3, 4}};
  EXPECT_TRUE(step_write_ref_grid(sink, grid));
  const std::vector<double> rows[] = {{1.0, 0.5}, {}, {0.001}};
  EXPECT_TRUE(step_write_real_grid(sink, rows));
  EXPECT_EQ(out,
            "(2.5)()(5.0000000000E-3, -0.0, 0.01, 123456.0, 1.0E16)(3, 1, 12)()(#11, #12, #13)()(#5)()"
            "((#1, #2), (), (#3, #4))((1.0, 0.5), (), (1.0000000000E-3))");
  EXPECT_TRUE(sink.ok());

  // The last id a range can name is written once, without running past it.
  std::string top;
  StepSink top_sink(top);
  // Each id is <= this maximum, so a loop that only tested id <= last would wrap to 0 and never
  // end.
  const StepId max = std::numeric_limits<StepId>::max();
  EXPECT_TRUE(step_write_ref_range(top_sink, {max - 1, max}));
  EXPECT_EQ(top, "(#18446744073709551614, #18446744073709551615)");
}

// Lists are written in pieces of room: lists either side of a piece's end
// and of several pieces read as item after item, each once, in order.
TEST(StepWriterValues, LongListsAcrossPieces) {
  // The sizes sit on and around multiples of 64, and 300 is four times 64 plus 44, so the last
  // piece is part full.
  for (const std::size_t n : {63, 64, 65, 128, 129, 300}) {
    SCOPED_TRACE(n);
    std::vector<double> reals;
    std::string expected_reals = "(";
    std::string expected_refs = "(";
    for (std::size_t i = 0; i < n; ++i) {
      // A quarter is exact in binary, so the expected text can be built from the integer: item 12
      // reads 12.25.
      reals.push_back(static_cast<double>(i) + 0.25);
      if (i > 0) {
        expected_reals += ", ";
        expected_refs += ", ";
      }
      expected_reals += std::to_string(i) + ".25";
      expected_refs += "#" + std::to_string(1000 + i);
    }
    std::string out;
    StepSink sink(out);
    EXPECT_TRUE(step_write_real_list(sink, reals));
    // The last id is included, hence the - 1: for n = 63 the range runs from #1000 to #1062.
    EXPECT_TRUE(step_write_ref_range(sink, {1000, 1000 + n - 1}));
    EXPECT_EQ(out, expected_reals + ")" + expected_refs + ")");

    // A value that is not finite at the end of the last piece fails the list.
    reals.back() = kNaN;
    std::string refused;
    StepSink refusing(refused);
    EXPECT_FALSE(step_write_real_list(refusing, reals));
    // Only the refused number must stay out of the text; what was written before it is not
    // checked.
    EXPECT_EQ(refused.find("NaN"), std::string::npos);
  }
}

TEST(StepWriterValues, OneLineEntities) {
  std::string out;
  StepSink sink(out);
  EXPECT_TRUE(step_write_point3(sink, {{1, 0, 2.5}, 12}));
  EXPECT_TRUE(step_write_point2(sink, {{-0.0, 0.005}, 13}));
  EXPECT_TRUE(step_write_direction3(sink, {{0, 0, 1}, 14}));
  EXPECT_TRUE(step_write_direction2(sink, {{1, 0}, 15}));
  // A vector takes two ids, its own and the next one for its DIRECTION, so the vector after 20
  // must start at 22. Here the length of (0, 3, 4) is 5 and the direction is (0, 0.6, 0.8).
  EXPECT_TRUE(step_write_vector3(sink, {{0, 3, 4}, 20}));
  EXPECT_TRUE(step_write_vector2(sink, {{0, -2}, 22}));
  const NumberedPoint3 points[] = {{{1, 2, 3}, 30}, {{4, 5, 6}, 31}};
  EXPECT_TRUE(step_write_points3(sink, points));
  EXPECT_EQ(out,
            "#12 = CARTESIAN_POINT('', (1.0, 0.0, 2.5));\n"
            "#13 = CARTESIAN_POINT('', (-0.0, 5.0000000000E-3));\n"
            "#14 = DIRECTION('', (0.0, 0.0, 1.0));\n"
            "#15 = DIRECTION('', (1.0, 0.0));\n"
            "#20 = VECTOR('', #21, 5.0);\n"
            "#21 = DIRECTION('', (0.0, 0.6, 0.8));\n"
            "#22 = VECTOR('', #23, 2.0);\n"
            "#23 = DIRECTION('', (0.0, -1.0));\n"
            "#30 = CARTESIAN_POINT('', (1.0, 2.0, 3.0));\n"
            "#31 = CARTESIAN_POINT('', (4.0, 5.0, 6.0));\n");
}

TEST(StepWriterValues, NumbersThatAreNotFiniteFailTheSink) {
  struct Case {
    const char* name;
    bool (*write)(StepSink&);
    const char* message;
  };
  // The message names the entity that holds the bad number. The zero vector is given id 20, but
  // its length 0 is finite, so the failure falls on the DIRECTION, #21.
  const Case cases[] = {
      {"NaN coordinate",
       [](StepSink& s) { return step_write_point3(s, {{1, kNaN, 0}, 7}); },
       "cannot write STEP: entity #7 would hold the number NaN, which is not finite"},
      {"infinite real",
       [](StepSink& s) {
         // step_write_real takes no id, so begin sets the 9 that the message reports.
         s.begin(9);
         return step_write_real(s, -std::numeric_limits<double>::infinity());
       },
       "cannot write STEP: entity #9 would hold the number -inf, which is not finite"},
      // A zero vector has no direction: its DIRECTION would be NaN.
      {"zero vector",
       [](StepSink& s) { return step_write_vector3(s, {{0, 0, 0}, 20}); },
       "cannot write STEP: entity #21 would hold the number NaN, which is not finite"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    StepSink sink(out);
    EXPECT_FALSE(c.write(sink));
    EXPECT_FALSE(sink.ok());
    // Stops the test here if there is no message, because the next check dereferences the
    // optional.
    ASSERT_TRUE(sink.error().has_value());
    EXPECT_EQ(*sink.error(), c.message);
    EXPECT_EQ(out.find("NaN"), std::string::npos);
    EXPECT_EQ(out.find("inf"), std::string::npos);
  }

  // The first failure is the one kept.
  std::string out;
  StepSink sink(out);
  EXPECT_FALSE(sink.fail("first"));
  EXPECT_FALSE(sink.fail("second"));
  EXPECT_EQ(sink.error(), std::optional<std::string>("first"));
}

TEST(StepWriterHeader, TimeStamps) {
  struct Case {
    std::int64_t seconds;
    std::uint32_t nanos;
    const char* text;
  };
  // The fraction has 0, 3, 6 or 9 digits, the fewest groups of three that lose nothing: 5'000 ns
  // gives .000005. Nanoseconds count forward even before 1970, so -1 s with 999'999'999 ns is one
  // nanosecond before the epoch. Years past 9999 gain a plus sign, and the year before 0000 is
  // -0001.
  const Case cases[] = {
      {0, 0, "1970-01-01 00:00:00"},
      {0, 589'000'000, "1970-01-01 00:00:00.589"},
      {0, 589'123'000, "1970-01-01 00:00:00.589123"},
      {0, 5'000'000, "1970-01-01 00:00:00.005"},
      {0, 5'000, "1970-01-01 00:00:00.000005"},
      {0, 5, "1970-01-01 00:00:00.000000005"},
      {1'709'622'489, 0, "2024-03-05 07:08:09"},
      {951'782'400, 0, "2000-02-29 00:00:00"},
      {-1, 999'999'999, "1969-12-31 23:59:59.999999999"},
      {253'402'300'799, 0, "9999-12-31 23:59:59"},
      {253'402'300'800, 0, "+10000-01-01 00:00:00"},
      {-62'167'219'200, 0, "0000-01-01 00:00:00"},
      {-62'167'219'201, 0, "-0001-12-31 23:59:59"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.seconds << " s " << c.nanos << " ns");
    EXPECT_EQ(step_time_stamp_text(c.seconds, c.nanos), c.text);
  }
  // The time varies from run to run, so only its layout is checked, along with the fields left
  // empty.
  const StepFileName now = step_timestamp();
  EXPECT_TRUE(now.name.empty());
  EXPECT_TRUE(now.author.empty());
  EXPECT_TRUE(now.organization.empty());
  EXPECT_TRUE(now.originating_system.empty());
  EXPECT_TRUE(now.authorization.empty());
  // Nineteen characters is the length without a fraction; asserting it keeps the indexes below in
  // bounds.
  ASSERT_GE(now.time_stamp.size(), 19u);
  EXPECT_EQ(now.time_stamp[4], '-');
  EXPECT_EQ(now.time_stamp[10], ' ');
  EXPECT_EQ(now.time_stamp[16], ':');
}

TEST(StepWriterHeader, StringEncoding) {
  struct Case {
    const char* text;
    const char* encoded;
  };
  const Case cases[] = {
      {"bracket", "bracket"},
      {"it's", "it''s"},
      {"''", "''''"},
      {"C:\\parts\\a", "C:\\\\parts\\\\a"},
      {"caf\xC3\xA9", "caf\\X2\\00E9\\X0\\"},
      {"\xE6\x97\xA5\xE6\x9C\xAC", "\\X2\\65E5672C\\X0\\"},
      {"\xF0\x9F\x98\x80", "\\X4\\0001F600\\X0\\"},
      {"a\xF0\x9F\x98\x80\xC3\xA9z", "a\\X4\\0001F600\\X0\\\\X2\\00E9\\X0\\z"},
      {"tab\there", "tab\\X2\\0009\\X0\\here"},
      {"\x7F", "\\X2\\007F\\X0\\"},
      // Bytes that are no UTF-8 stand for the replacement character.
      {"\xFF", "\\X2\\FFFD\\X0\\"},
      {"x\xC3", "x\\X2\\FFFD\\X0\\"},
      {"\xC0\xAF", "\\X2\\FFFDFFFD\\X0\\"},
      {"\xED\xA0\x80", "\\X2\\FFFDFFFDFFFD\\X0\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string out;
    append_step_string(out, c.text);
    EXPECT_EQ(out, c.encoded);
  }
}

TEST(StepWriterHeader, HeaderSection) {
  // Author and organization stay unset here and come out as (''), a list holding one empty string.
  StepHeader header;
  header.name = "bracket";
  header.time_stamp = "2024-03-05 07:08:09.589";
  header.originating_system = "Lumovessa";
  header.schema = "AUTOMOTIVE_DESIGN";
  std::string out;
  StepSink sink(out);
  EXPECT_TRUE(step_header(header, sink));
  EXPECT_EQ(out,
            "HEADER;\n"
            "FILE_DESCRIPTION(('Shape Data from Lumovessa'), '2;1');\n"
            "FILE_NAME('bracket', '2024-03-05 07:08:09.589', (''), (''), 'Lumovessa', 'Lumovessa', '');\n"
            "FILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\n"
            "ENDSEC;\n");

  header.name = "Joe's part";
  header.author = {"a", "b"};
  header.organization = {"O'Neil"};
  header.authorization = "ok";
  // The sink still writes to this string, so clearing it leaves just the next output to compare.
  out.clear();
  EXPECT_TRUE(step_header(header, sink));
  EXPECT_NE(out.find("FILE_NAME('Joe''s part', '2024-03-05 07:08:09.589', ('a', 'b'), ('O''Neil'), 'Lumovessa', "
                     "'Lumovessa', 'ok');\n"),
            std::string::npos)
      << out;

  const std::string none[] = {};
  out.clear();
  // Called directly, the list writer gives "()" for no items, unlike the ('') that step_header
  // writes for an empty author list.
  EXPECT_TRUE(step_write_text_list(sink, std::span<const std::string>(none, 0)));
  EXPECT_EQ(out, "()");
}

}  // namespace
}  // namespace lv::io
