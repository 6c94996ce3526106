// The size tables that the page's hole and thread dialogs read as well
// (tests/data/hole_tables.json): every row of both standards and the derived
// tap drills, clearances, counterbores and countersinks of every designation,
// written from the program's tables and compared with the checked-in text, so
// that a dialog's preview agrees with what regeneration cuts. On a difference
// the program's text is written to hole_tables.actual.json in the working
// folder for review.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "core/part/values/hole_tables.hpp"
#include "kernel/json/writer.hpp"

namespace lv::part {
namespace {

// The Unified table writes 0 for a value it does not have.
void inch_or_null(json::JsonWriter& w, double inches) {
  if (inches > 0) w.model_number(inches);
  else w.null();
}

// Both values are written together or replaced by a single null, so a reader never meets half a
// pair.
void pair_or_null(json::JsonWriter& w, const std::optional<std::pair<double, double>>& p) {
  if (!p) {
    w.null();
    return;
  }
  w.begin_array().model_number(p->first).model_number(p->second).end_array();
}

// The table columns come straight from the row, while counterbore and countersink go through the
// same lookup functions that designations use. The writer appends to out, which is returned once
// the object is closed.
std::string metric_row(const MetricSizeRow& row) {
  std::string out;
  json::JsonWriter w(out);
  w.begin_object().member("size", row.name).key("major").model_number(row.major);
  w.key("coarsePitch").model_number(row.coarse_pitch).key("finePitches").begin_array();
  for (double p : row.fine_pitches) w.model_number(p);
  w.end_array().key("clearance").begin_array();
  for (double c : row.clearance) w.model_number(c);
  w.end_array().key("tapDrill").model_number(row.tap_drill);
  // The bare name resolves to the coarse thread of that size. A failed resolve is recorded as a
  // test failure, and the row is still completed with nulls, because the fallbacks below avoid
  // reading an empty result.
  const auto size = resolve_thread_size(row.name, false);
  EXPECT_TRUE(size.has_value()) << row.name;
  const auto counterbore = size ? counterbore_dimensions(*size) : std::nullopt;
  const auto countersink = size ? countersink_dimensions(*size) : std::nullopt;
  w.key("counterbore");
  pair_or_null(w, counterbore);
  w.key("countersink");
  // Only the diameter is written here; derived_row writes the full pair with the angle.
  if (countersink) w.model_number(countersink->first);
  else w.null();
  w.end_object();
  return out;
}

std::string unified_row(const UnifiedSizeRow& row) {
  std::string out;
  json::JsonWriter w(out);
  w.begin_object().member("size", row.name).key("major").model_number(row.major);
  w.key("uncTpi");
  // Threads per inch go through the same helper, so a size without a coarse or fine series gets
  // null in place of 0. Values in this row stay in the table's own units.
  inch_or_null(w, row.unc_tpi);
  w.key("unfTpi");
  inch_or_null(w, row.unf_tpi);
  w.key("uncTapDrill");
  inch_or_null(w, row.unc_tap_drill);
  w.key("unfTapDrill");
  inch_or_null(w, row.unf_tap_drill);
  w.key("counterbore");
  // The diameter alone decides whether the size has a counterbore; the depth is then written
  // without a check of its own.
  if (row.counterbore_diameter > 0) {
    w.begin_array().model_number(row.counterbore_diameter).model_number(row.counterbore_depth).end_array();
  } else {
    w.null();
  }
  w.key("countersink");
  inch_or_null(w, row.countersink_diameter);
  w.end_object();
  return out;
}

// What a dialog derives for one designation, in millimetres.
std::string derived_row(const std::string& designation, bool inch) {
  std::string out;
  json::JsonWriter w(out);
  const auto size = resolve_thread_size(designation, inch);
  EXPECT_TRUE(size.has_value()) << designation;
  // The failure is already recorded, so returning the word null keeps the surrounding list valid
  // JSON and prevents reading an empty result.
  if (!size) return "null";
  w.begin_object().member("designation", designation).member("nominal", size->size);
  w.key("major").model_number(size->major).key("pitch").model_number(size->pitch);
  w.member("fine", size->series == ThreadSeries::MetricFine || size->series == ThreadSeries::Unf);
  w.key("tapDrill").model_number(tap_drill_diameter(*size)).key("clearance").begin_array();
  // The fit is not named in the output: the position in the array is its only label, so this order
  // must stay close, normal, loose.
  for (HoleFit fit : {HoleFit::Close, HoleFit::Normal, HoleFit::Loose}) {
    const auto c = clearance_diameter(*size, fit);
    EXPECT_TRUE(c.has_value()) << designation;
    // The 0.0 can appear only together with the failure recorded just above.
    w.model_number(c.value_or(0.0));
  }
  w.end_array().key("counterbore");
  pair_or_null(w, counterbore_dimensions(*size));
  w.key("countersink");
  pair_or_null(w, countersink_dimensions(*size));
  w.end_object();
  return out;
}

// Writes one row per line under the key, with the comma placed before every row but the first so
// that none trails. The key is inserted without escaping and must therefore need none. The write
// callback has to return complete JSON for its row.
template <class Rows, class Write>
void append_list(std::string& out, std::string_view key, const Rows& rows, Write write) {
  out += "  \"";
  out += key;
  out += "\": [\n";
  bool first = true;
  for (const auto& row : rows) {
    if (!first) out += ",\n";
    first = false;
    out += "    " + write(row);
  }
  out += "\n  ]";
}

// The order of the four lists, the indentation and the line ends are all part of the result,
// because the text is compared as it stands and not parsed first. Any change to the layout here
// calls for a new shared file.
std::string program_tables() {
  std::string out = "{\n";
  append_list(out, "metric", metric_sizes(), metric_row);
  out += ",\n";
  append_list(out, "unified", unified_sizes(), unified_row);
  out += ",\n";
  append_list(out, "metricDesignations", metric_designations(),
              [](const std::string& d) { return derived_row(d, false); });
  out += ",\n";
  append_list(out, "unifiedDesignations", unified_designations(),
              [](const std::string& d) { return derived_row(d, true); });
  out += "\n}\n";
  return out;
}

TEST(HoleTablesShared, TheProgramsTablesEqualTheSharedText) {
  // The sizes are checked first, so a lost or added row is reported as a count before the long
  // texts are compared.
  ASSERT_EQ(metric_sizes().size(), 28u);
  ASSERT_EQ(unified_sizes().size(), 20u);
  const std::string actual = program_tables();
  // Binary mode stops line ends from being translated on platforms that do so, which would upset
  // an exact comparison.
  std::ifstream in(std::string(LV_TEST_DATA_DIR) + "/hole_tables.json", std::ios::binary);
  ASSERT_TRUE(in) << "hole_tables.json";
  const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (actual != expected) {
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before the failure is raised.
    std::ofstream("hole_tables.actual.json", std::ios::binary) << actual;
    FAIL() << "the tables differ from tests/data/hole_tables.json; the program's text is in "
              "hole_tables.actual.json";
  }
}

}  // namespace
}  // namespace lv::part
