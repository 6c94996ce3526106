/*
 * Checks the thread and hole size tables through the functions that read them. A designation is
 * parsed by resolve_thread_size into a size with its series, major diameter and pitch in
 * millimetres. That result is then handed to the lookups for tap drill, clearance, counterbore,
 * countersink and thread class. The reverse path, from a cylinder's diameter to a standard size,
 * is covered too, as are the lists of names and the exact texts of messages.
 */
#include "core/part/values/hole_tables.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lv::part {
namespace {

// These lists end the messages for an unknown size, so they must name every table row in table
// order: 28 metric and 20 inch sizes.
constexpr const char* kMetricNames =
    "M1, M1.2, M1.4, M1.6, M2, M2.5, M3, M3.5, M4, M5, M6, M8, M10, M12, M14, M16, M18, M20, M22, "
    "M24, M27, M30, M33, M36, M42, M48, M56, M64";
constexpr const char* kUnifiedNames =
    "#0, #1, #2, #3, #4, #5, #6, #8, #10, #12, 1/4, 5/16, 3/8, 7/16, 1/2, 9/16, 5/8, 3/4, 7/8, 1";

TEST(ThreadSizes, ResolvesDesignations) {
  struct Case {
    const char* text;
    bool inch;
    const char* size;
    const char* designation;
    double major;
    double pitch;
    ThreadSeries series;
  };
  // Metric input may vary in case, spaces and multiplication sign, and a tolerance class such as
  // -6g is dropped. For inch sizes the thread count outranks the suffix, so "1/4-28 UNC" becomes
  // UNF. A bare size takes UNC where it exists; #0 has only UNF. The literal with the
  // multiplication sign is split because the 1 after it would otherwise be read as part of the hex
  // escape.
  const Case cases[] = {
      {"M8", false, "M8", "M8x1.25", 8, 1.25, ThreadSeries::MetricCoarse},
      {"m8 x 1", false, "M8", "M8x1.0", 8, 1, ThreadSeries::MetricFine},
      {"M8\xC3\x97" "1", false, "M8", "M8x1.0", 8, 1, ThreadSeries::MetricFine},
      {"M8x1-6g", false, "M8", "M8x1.0", 8, 1, ThreadSeries::MetricFine},
      {"M6-6H", false, "M6", "M6x1.0", 6, 1, ThreadSeries::MetricCoarse},
      {"  M10x1.25 ", false, "M10", "M10x1.25", 10, 1.25, ThreadSeries::MetricFine},
      {"M1.6", false, "M1.6", "M1.6x0.35", 1.6, 0.35, ThreadSeries::MetricCoarse},
      {"1/4", true, "1/4", "1/4-20 UNC", 6.35, 1.27, ThreadSeries::Unc},
      {"1/4 UNF", true, "1/4", "1/4-28 UNF", 6.35, 25.4 / 28, ThreadSeries::Unf},
      {"1/4-28 UNC", true, "1/4", "1/4-28 UNF", 6.35, 25.4 / 28, ThreadSeries::Unf},
      {"10-24", true, "#10", "#10-24 UNC", 0.19 * 25.4, 25.4 / 24, ThreadSeries::Unc},
      {"#10-32 UNF", true, "#10", "#10-32 UNF", 0.19 * 25.4, 25.4 / 32, ThreadSeries::Unf},
      {"1", true, "1", "1-8 UNC", 25.4, 25.4 / 8, ThreadSeries::Unc},
      {"#0", true, "#0", "#0-80 UNF", 0.06 * 25.4, 25.4 / 80, ThreadSeries::Unf},
      {"1/4\"-20", true, "1/4", "1/4-20 UNC", 6.35, 1.27, ThreadSeries::Unc},
      {"1/4-20unc", true, "1/4", "1/4-20 UNC", 6.35, 1.27, ThreadSeries::Unc},
      {"1/4-20-UNC", true, "1/4", "1/4-20 UNC", 6.35, 1.27, ThreadSeries::Unc},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto size = resolve_thread_size(c.text, c.inch);
    ASSERT_TRUE(size.has_value()) << size.error();
    EXPECT_EQ(size->size, c.size);
    EXPECT_EQ(size->designation, c.designation);
    EXPECT_DOUBLE_EQ(size->major, c.major);
    // Inch pitches are 25.4 divided by the threads per inch: 20 threads give 1.27 mm.
    EXPECT_DOUBLE_EQ(size->pitch, c.pitch);
    EXPECT_EQ(size->series, c.series);
    EXPECT_EQ(size->standard, c.inch ? ThreadStandard::UnifiedInch : ThreadStandard::IsoMetric);
    // Threads per inch are set for inch sizes only; a metric result leaves the field empty.
    EXPECT_EQ(size->tpi.has_value(), c.inch);
  }
}

TEST(ThreadSizes, RefusesWithExactMessages) {
  struct Case {
    const char* text;
    bool inch;
    std::string message;
  };
  // The stage that fails decides the message. "M8xabc" is no number, but "inf" does parse as one
  // and is refused only when the pitch is looked up. A class suffix such as -2B is not dropped for
  // inch sizes, unlike the metric -6g. " M6 " shows that the text is trimmed before it is quoted.
  const Case cases[] = {
      {"M8x0.5", false, "M8 has no 0.5 mm pitch in ISO 261; pitches: 1.25, 1.0, 0.75"},
      {"M8x", false, "bad pitch in 'M8x' (write e.g. \"M8x1\")"},
      {"M8xabc", false, "bad pitch in 'M8xabc' (write e.g. \"M8x1\")"},
      {"M8xinf", false, "M8 has no inf mm pitch in ISO 261; pitches: 1.25, 1.0, 0.75"},
      {"M7", false, std::string("no ISO metric size 'M7'; sizes: ") + kMetricNames},
      {"1/4-20 UNC", false, "'1/4-20 UNC' is not an ISO metric size; write e.g. \"M6\" or \"M8x1\""},
      {"1/4-24", true, "1/4 has no 24 TPI in the UNC/UNF series (20 UNC, 28 UNF)"},
      {"#0-72", true, "#0 has no 72 TPI in the UNC/UNF series (80 UNF)"},
      {"1/4-20 UNC-2B", true,
       "bad threads per inch in '1/4-20 UNC-2B' (write e.g. \"1/4-20 UNC\")"},
      {"7", true, std::string("no Unified inch size '7'; sizes: ") + kUnifiedNames},
      {" M6 ", true, std::string("no Unified inch size 'M6'; sizes: ") + kUnifiedNames},
      {"", true, std::string("no Unified inch size ''; sizes: ") + kUnifiedNames},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto size = resolve_thread_size(c.text, c.inch);
    ASSERT_FALSE(size.has_value());
    EXPECT_EQ(size.error(), c.message);
  }
  EXPECT_EQ(format_thread_error("bad pitch in 'M8x' (write e.g. \"M8x1\")"),
            "size: bad pitch in 'M8x' (write e.g. \"M8x1\")");
}

TEST(ThreadSizes, TapDrills) {
  struct Case {
    const char* text;
    bool inch;
    double drill;
  };
  // Major diameter minus pitch is only the starting point: M8x1 gives 7.0 directly, but M8x0.75
  // gives 7.25 and is expected as 7.3. M2x0.25 stays at 1.75, so one rounding step applied to
  // every size would break a row.
  const Case cases[] = {
      {"M8", false, 6.8},          {"M8x1", false, 7.0},      {"M8x0.75", false, 7.3},
      {"M10x1.25", false, 8.8},    {"M1x0.2", false, 0.8},    {"M2x0.25", false, 1.75},
      {"1/4-20 UNC", true, 5.1054}, {"#10-24 UNC", true, 3.7973}, {"1/4-28", true, 0.213 * 25.4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto size = resolve_thread_size(c.text, c.inch);
    ASSERT_TRUE(size.has_value());
    EXPECT_NEAR(tap_drill_diameter(*size), c.drill, 1e-12);
  }
  EXPECT_EQ(format_trimmed_number(tap_drill_diameter(*resolve_thread_size("1/4-20 UNC", true))),
            "5.11");
}

TEST(ThreadSizes, FitsStandardSizesToCylinders) {
  struct Case {
    double diameter;
    bool internal;
    bool inch;
    const char* expected;  // designation, or nullptr for none
  };
  // External cylinders are compared with the major diameter and internal ones with the tap drill,
  // so an 8.5 bore and a 10 shaft both give M10x1.5. A small gap is allowed: 5.1 still finds the
  // 5.1054 drill of 1/4-20. The last row is 0.024 mm below the #0 diameter of 1.524 and finds
  // nothing.
  const Case cases[] = {
      {10, false, false, "M10x1.5"}, {8.5, true, false, "M10x1.5"}, {5, true, false, "M6x1.0"},
      {9, false, false, nullptr},    {6.35, false, true, "1/4-20 UNC"},
      {5.1, true, true, "1/4-20 UNC"}, {1.5, false, true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.diameter << " internal=" << c.internal);
    const auto size = thread_size_for_diameter(c.diameter, c.internal, c.inch);
    if (c.expected == nullptr) {
      EXPECT_FALSE(size.has_value());
    } else {
      ASSERT_TRUE(size.has_value());
      EXPECT_EQ(size->designation, c.expected);
    }
  }
  // The first argument is a radius: 4.5 is reported as diameter 9. The literal is split after the
  // diameter sign so that the 9 is not read as a further hex digit.
  EXPECT_EQ(no_standard_thread_message(4.5, ThreadStandard::IsoMetric, false),
            "\xC3\x98" "9 does not match a standard ISO metric external thread; give size (e.g. "
            "\"M6\" or \"1/4-20 UNC\")");
  EXPECT_EQ(no_standard_thread_message(0.75, ThreadStandard::UnifiedInch, true),
            "\xC3\x98" "1.5 does not match a standard Unified inch internal thread; give size "
            "(e.g. \"M6\" or \"1/4-20 UNC\")");
}

TEST(ThreadSizes, FormatsNumbers) {
  EXPECT_EQ(format_trimmed_number(5.1054), "5.11");
  EXPECT_EQ(format_trimmed_number(100), "100");
  EXPECT_EQ(format_trimmed_number(12.50), "12.5");
  // The value rounds to zero at two decimals, and the minus sign must go with it, or the text
  // would be "-0".
  EXPECT_EQ(format_trimmed_number(-0.001), "0");
  EXPECT_EQ(format_trimmed_number(-2.5), "-2.5");
  // Unlike the trimmed format, a pitch keeps at least one decimal, which is why designations read
  // "M8x1.0".
  EXPECT_EQ(pitch_text(1), "1.0");
  EXPECT_EQ(pitch_text(1.25), "1.25");
  EXPECT_EQ(pitch_text(0.75), "0.75");
}

TEST(HoleTables, RowLookupsAndLists) {
  // Comparing the pointers shows that both spellings reach the same table row. This lookup ignores
  // case but does not trim, so "M6 " finds nothing.
  EXPECT_EQ(metric_size_row("m6"), metric_size_row("M6"));
  ASSERT_NE(metric_size_row("M6"), nullptr);
  EXPECT_EQ(metric_size_row("M6 "), nullptr);
  EXPECT_NE(unified_size_row("#10"), nullptr);
  EXPECT_EQ(unified_size_row("#010"), nullptr);
  // The row name must include its number sign. Only resolve_thread_size is lenient enough to read
  // "10-24" as #10.
  EXPECT_EQ(unified_size_row("10"), nullptr);
  EXPECT_EQ(unified_size_row("#7"), nullptr);
  EXPECT_EQ(size_names(false).size(), 28u);
  EXPECT_EQ(size_names(true).size(), 20u);

  const auto metric = metric_designations();
  // The slices below step 4 in from the start and 5 back from the end, so a shorter list would
  // take the iterators out of range.
  ASSERT_GE(metric.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(metric.begin(), metric.begin() + 4),
            (std::vector<std::string>{"M1", "M1x0.2", "M1.2", "M1.2x0.2"}));
  // Each size lists its coarse thread first without a pitch, then its fine pitches from large to
  // small.
  EXPECT_EQ(std::vector<std::string>(metric.end() - 5, metric.end()),
            (std::vector<std::string>{"M64", "M64x4.0", "M64x3.0", "M64x2.0", "M64x1.5"}));
  const auto unified = unified_designations();
  EXPECT_EQ(std::vector<std::string>(unified.begin(), unified.begin() + 3),
            (std::vector<std::string>{"#0-80 UNF", "#1-64 UNC", "#1-72 UNF"}));
  EXPECT_EQ(std::vector<std::string>(unified.end() - 2, unified.end()),
            (std::vector<std::string>{"1-8 UNC", "1-12 UNF"}));
}

TEST(HoleTables, ClearanceCounterboreAndCountersink) {
  // The result is dereferenced without a check, so only texts that are sure to resolve may be
  // passed in.
  const auto size = [](const char* text, bool inch) { return *resolve_thread_size(text, inch); };
  struct Clearance {
    const char* text;
    HoleFit fit;
    double mm;
  };
  const Clearance clearances[] = {
      {"#10", HoleFit::Close, 5.2324},  {"1/4", HoleFit::Normal, 7.1374},
      {"7/16", HoleFit::Loose, 12.2936}, {"1/2", HoleFit::Loose, 15.0876},
      {"7/16", HoleFit::Normal, 11.9126}, {"1/2", HoleFit::Normal, 14.3002},
  };
  for (const auto& c : clearances) {
    SCOPED_TRACE(c.text);
    // Inch clearances are converted, for example 0.281 * 25.4 = 7.1374, and so need a tolerance.
    // The metric values below are compared exactly.
    EXPECT_NEAR(*clearance_diameter(size(c.text, true), c.fit), c.mm, 1e-9);
  }
  EXPECT_EQ(clearance_diameter(size("M8", false), HoleFit::Close), 8.4);
  EXPECT_EQ(clearance_diameter(size("M8x1", false), HoleFit::Loose), 10.0);

  // "M8x1" and "M8" share the counterbore and countersink of M8.
  EXPECT_EQ(counterbore_dimensions(size("M8x1", false)), (std::pair{14.0, 8.6}));
  // The second number is the countersink angle: 90 degrees for metric, and 82 for the inch size
  // checked below.
  EXPECT_EQ(countersink_dimensions(size("M8", false)), (std::pair{17.92, 90.0}));
  const auto cb = counterbore_dimensions(size("1/4", true));
  ASSERT_TRUE(cb.has_value());
  EXPECT_NEAR(cb->first, 0.438 * 25.4, 1e-12);
  EXPECT_EQ(countersink_dimensions(size("1/4", true))->second, 82.0);
  for (const char* none : {"#12", "9/16"}) EXPECT_FALSE(counterbore_dimensions(size(none, true)));
  for (const char* none : {"7/8", "1"}) EXPECT_FALSE(countersink_dimensions(size(none, true)));
  // The gaps in the two tables differ: M1.6 and M24 are missing only from the countersink list
  // below, so having one value does not imply having the other.
  for (const char* none : {"M1", "M1.2", "M1.4", "M3.5", "M18", "M22", "M27", "M33", "M42", "M64"}) {
    EXPECT_FALSE(counterbore_dimensions(size(none, false))) << none;
  }
  for (const char* none : {"M1", "M1.6", "M3.5", "M18", "M22", "M24", "M64"}) {
    EXPECT_FALSE(countersink_dimensions(size(none, false))) << none;
  }
}

TEST(HoleTables, TappedSpecsAndMessages) {
  const auto m6 = *resolve_thread_size("M6", false);
  const auto quarter = *resolve_thread_size("1/4-20 UNC", true);
  // With no class given, the default follows the standard of the size: 6H for metric and 2B for
  // inch. The spec built below shows that a given class replaces the default.
  EXPECT_EQ(tapped_thread_spec(m6, std::nullopt, std::nullopt, 10.0, false).thread_class, "6H");
  EXPECT_EQ(tapped_thread_spec(quarter, std::nullopt, std::nullopt, std::nullopt, true).thread_class,
            "2B");
  const auto spec = tapped_thread_spec(m6, std::string("6G"), true, std::nullopt, true);
  EXPECT_EQ(spec.thread_class, "6G");
  EXPECT_TRUE(spec.left_hand);
  EXPECT_TRUE(spec.modeled);

  EXPECT_EQ(size_needed_message("tapped"),
            "tapped holes need a size (e.g. size: \"M6\") or a diameter");
  // The size is known but its table has no value, so the message names the size. With no size at
  // all, as in the next check, it asks for either the value or a size.
  EXPECT_EQ(missing_table_value_message("counterbore.diameter", *resolve_thread_size("M42", false)),
            "no standard counterbore for M42; give counterbore.diameter");
  EXPECT_EQ(missing_table_value_message("countersink.diameter", std::nullopt),
            "give countersink.diameter or a size");
  EXPECT_EQ(eval_drill_point({}, Expr("a")).error(),
            "drillPoint: in expression \"a\": unknown name 'a'");
  // A number needs no scope and is returned unchanged, without the label that errors carry.
  EXPECT_EQ(eval_drill_point({}, Expr(118.0)), 118.0);
  // Leading spaces and case do not matter for recognising a metric size. Empty text has no M and
  // falls to the inch standard.
  EXPECT_EQ(standard_of_size("  m6"), ThreadStandard::IsoMetric);
  EXPECT_EQ(standard_of_size("1/4"), ThreadStandard::UnifiedInch);
  EXPECT_EQ(standard_of_size(""), ThreadStandard::UnifiedInch);
}

}  // namespace
}  // namespace lv::part
