/*
 * Turns a typed thread designation into a ThreadSize and answers questions about that size from
 * constant tables: tap drill, clearance hole, counterbore and countersink. Text goes through
 * resolve_thread_size, which finds a table row and copies the row's own spelling into `size`; the
 * later table lookups use that string as their key. thread_size_for_diameter works the other way,
 * resolving the tables' own designations and comparing their diameters with a given one. Metric
 * rows hold millimetres and Unified rows hold inches, which are converted as values leave. The
 * tables are constant, so no call depends on an earlier one.
 */
#include "core/part/values/hole_tables.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/part/values/text_util.hpp"
#include "kernel/core/number_format.hpp"

namespace lv::part {
namespace {

// Two values match within this distance (pitches, threads per inch).
constexpr double kMatchTolerance = 1e-9;
// Nearest-size search: largest relative difference accepted.
constexpr double kFitRelativeTolerance = 0.08;
// Unified clearance allowances switch at 7/16 in (slack for the stored value).
constexpr double kSmallUnifiedMajor = 0.437500001;
// Degrees. The angle is fixed per standard, so the rows store just the countersink diameter.
constexpr double kMetricCountersinkAngle = 90.0;
constexpr double kUnifiedCountersinkAngle = 82.0;

// Fine pitches in mm. Each array is named after the smallest size that uses it and is shared by
// the sizes that follow: kFineM18 serves M18 to M27, for instance. The rows of kMetric hold spans
// into these arrays, so the arrays must keep static storage.
constexpr double kFineM1[] = {0.2};
constexpr double kFineM2[] = {0.25};
constexpr double kFineM2_5[] = {0.35};
constexpr double kFineM4[] = {0.5};
constexpr double kFineM6[] = {0.75};
constexpr double kFineM8[] = {1, 0.75};
constexpr double kFineM10[] = {1.25, 1, 0.75};
constexpr double kFineM12[] = {1.5, 1.25, 1};
constexpr double kFineM16[] = {1.5, 1};
constexpr double kFineM18[] = {2, 1.5, 1};
constexpr double kFineM30[] = {3, 2, 1.5, 1};
constexpr double kFineM33[] = {3, 2, 1.5};
constexpr double kFineM42[] = {4, 3, 2, 1.5};

// Row order is visible outside: it sets the order of size_names and metric_designations, and which
// size wins a tie in thread_size_for_diameter. Accessors hand out pointers and spans into this
// array.
const MetricSizeRow kMetric[] = {
    {"M1", 1, 0.25, kFineM1, 0.75, {1.1, 1.2, 1.3}},
    {"M1.2", 1.2, 0.25, kFineM1, 0.95, {1.3, 1.4, 1.5}},
    {"M1.4", 1.4, 0.3, kFineM1, 1.1, {1.5, 1.6, 1.8}},
    {"M1.6", 1.6, 0.35, kFineM1, 1.25, {1.7, 1.8, 2}},
    {"M2", 2, 0.4, kFineM2, 1.6, {2.2, 2.4, 2.6}},
    {"M2.5", 2.5, 0.45, kFineM2_5, 2.05, {2.7, 2.9, 3.1}},
    {"M3", 3, 0.5, kFineM2_5, 2.5, {3.2, 3.4, 3.6}},
    {"M3.5", 3.5, 0.6, kFineM2_5, 2.9, {3.7, 3.9, 4.2}},
    {"M4", 4, 0.7, kFineM4, 3.3, {4.3, 4.5, 4.8}},
    {"M5", 5, 0.8, kFineM4, 4.2, {5.3, 5.5, 5.8}},
    {"M6", 6, 1, kFineM6, 5, {6.4, 6.6, 7}},
    {"M8", 8, 1.25, kFineM8, 6.8, {8.4, 9, 10}},
    {"M10", 10, 1.5, kFineM10, 8.5, {10.5, 11, 12}},
    {"M12", 12, 1.75, kFineM12, 10.2, {13, 13.5, 14.5}},
    {"M14", 14, 2, kFineM12, 12, {15, 15.5, 16.5}},
    {"M16", 16, 2, kFineM16, 14, {17, 17.5, 18.5}},
    {"M18", 18, 2.5, kFineM18, 15.5, {19, 20, 21}},
    {"M20", 20, 2.5, kFineM18, 17.5, {21, 22, 24}},
    {"M22", 22, 2.5, kFineM18, 19.5, {23, 24, 26}},
    {"M24", 24, 3, kFineM18, 21, {25, 26, 28}},
    {"M27", 27, 3, kFineM18, 24, {28, 30, 32}},
    {"M30", 30, 3.5, kFineM30, 26.5, {31, 33, 35}},
    {"M33", 33, 3.5, kFineM33, 29.5, {34, 36, 38}},
    {"M36", 36, 4, kFineM33, 32, {37, 39, 42}},
    {"M42", 42, 4.5, kFineM42, 37.5, {43, 45, 48}},
    {"M48", 48, 5, kFineM42, 43, {50, 52, 56}},
    {"M56", 56, 5.5, kFineM42, 50.5, {58, 62, 66}},
    {"M64", 64, 6, kFineM42, 58, {66, 70, 74}},
};

// Millimetres, unlike the Unified rows, so counterbore_dimensions returns these values
// unconverted.
struct MetricCounterbore {
  std::string_view name;
  double diameter;
  double depth;
};
// Covers fewer sizes than kMetric (M3.5 and M18 are absent, for example). Names must be spelt
// exactly as in kMetric, because the lookup compares them with ThreadSize::size without folding
// case.
constexpr MetricCounterbore kMetricCounterbores[] = {
    {"M1.6", 3.3, 1.8}, {"M2", 4.4, 2.3},   {"M2.5", 5.5, 2.8},   {"M3", 6.5, 3.3},
    {"M4", 8, 4.4},     {"M5", 9.5, 5.4},   {"M6", 11, 6.5},      {"M8", 14, 8.6},
    {"M10", 17.5, 10.8}, {"M12", 20, 13},   {"M14", 23, 15.2},    {"M16", 26, 17.5},
    {"M20", 32, 21.5},  {"M24", 39, 25.5},  {"M30", 48, 32},      {"M36", 57, 38},
};

struct MetricCountersink {
  std::string_view name;
  double diameter;
};
constexpr MetricCountersink kMetricCountersinks[] = {
    {"M2", 4.4},   {"M2.5", 5.5},   {"M3", 6.72},   {"M4", 8.96},  {"M5", 11.2},  {"M6", 13.44},
    {"M8", 17.92}, {"M10", 22.4},   {"M12", 26.88}, {"M14", 30.8}, {"M16", 33.6}, {"M20", 40.32},
};

// The zeros matter to the readers of this table: #0 has no UNC series, #12 and 9/16 have no
// counterbore, and 7/8 and 1 have no countersink. Code that reads one of these columns must test
// for a value above 0 before it divides by it or hands it out.
constexpr UnifiedSizeRow kUnified[] = {
    {"#0", 0.06, 0, 80, 0, 0.0469, 0.125, 0.06, 0.119},
    {"#1", 0.073, 64, 72, 0.0595, 0.0595, 0.156, 0.073, 0.146},
    {"#2", 0.086, 56, 64, 0.07, 0.07, 0.188, 0.086, 0.172},
    {"#3", 0.099, 48, 56, 0.0785, 0.082, 0.219, 0.099, 0.199},
    {"#4", 0.112, 40, 48, 0.089, 0.0935, 0.219, 0.112, 0.225},
    {"#5", 0.125, 40, 44, 0.1015, 0.104, 0.25, 0.125, 0.252},
    {"#6", 0.138, 32, 40, 0.1065, 0.113, 0.281, 0.138, 0.279},
    {"#8", 0.164, 32, 36, 0.136, 0.136, 0.312, 0.164, 0.332},
    {"#10", 0.19, 24, 32, 0.1495, 0.159, 0.375, 0.19, 0.385},
    {"#12", 0.216, 24, 28, 0.177, 0.182, 0, 0, 0.438},
    {"1/4", 0.25, 20, 28, 0.201, 0.213, 0.438, 0.25, 0.507},
    {"5/16", 0.3125, 18, 24, 0.257, 0.272, 0.531, 0.3125, 0.635},
    {"3/8", 0.375, 16, 24, 0.3125, 0.332, 0.625, 0.375, 0.762},
    {"7/16", 0.4375, 14, 20, 0.368, 0.3906, 0.719, 0.4375, 0.812},
    {"1/2", 0.5, 13, 20, 0.4219, 0.4531, 0.812, 0.5, 0.875},
    {"9/16", 0.5625, 12, 18, 0.4844, 0.5156, 0, 0, 1},
    {"5/8", 0.625, 11, 18, 0.5312, 0.5781, 1, 0.625, 1.125},
    {"3/4", 0.75, 10, 16, 0.6562, 0.6875, 1.188, 0.75, 1.375},
    {"7/8", 0.875, 9, 14, 0.7656, 0.8125, 1.375, 0.875, 0},
    {"1", 1, 8, 12, 0.875, 0.9219, 1.625, 1, 0},
};

// Rounds half away from zero to `decimals` places.
double round_to(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::round(value * scale) / scale;
}

std::string join(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += items[i];
  }
  return out;
}

bool near_value(double a, double b) { return std::fabs(a - b) <= kMatchTolerance; }

// Splits at the first 'x' or the multiplication sign U+00D7.
std::pair<std::string, std::optional<std::string>> split_pitch(const std::string& s) {
  const auto x = s.find('x');
  const auto times = s.find("\xC3\x97");
  if (x == std::string::npos && times == std::string::npos) return {s, std::nullopt};
  // Whichever separator comes first wins. Only a lower-case 'x' is looked for, so the caller
  // lower-cases the text beforehand.
  if (times == std::string::npos || (x != std::string::npos && x < times)) {
    return {s.substr(0, x), s.substr(x + 1)};
  }
  // The multiplication sign takes two bytes in UTF-8, hence the skip of 2.
  return {s.substr(0, times), s.substr(times + 2)};
}

// Drops a tolerance class: "1-6g" gives "1". Without a dash, find returns npos and substr keeps
// the whole string.
std::string before_dash(const std::string& s) { return s.substr(0, s.find('-')); }

// Example: "M8 x 1-6g" becomes "m8x1-6g", splits into "m8" and "1-6g", finds row M8, and matches 1
// among its fine pitches. The result is pitch 1, series MetricFine and designation "M8x1.0".
// `input` keeps the typed spelling for the error messages.
std::expected<ThreadSize, std::string> resolve_metric(std::string_view text) {
  const std::string input(trim_unicode(text));
  std::string s = ascii_lower(input);
  std::erase(s, ' ');
  const auto [size_part_raw, pitch_part] = split_pitch(s);
  // The size part is cut at a dash too, so that "M8-6g", which has no pitch, still finds M8.
  const std::string size_part = before_dash(size_part_raw);
  if (!size_part.starts_with('m')) {
    return std::unexpected(
        fmt::format("'{}' is not an ISO metric size; write e.g. \"M6\" or \"M8x1\"", input));
  }
  const MetricSizeRow* row = metric_size_row(size_part);
  if (row == nullptr) {
    return std::unexpected(
        fmt::format("no ISO metric size '{}'; sizes: {}", input, join(size_names(false))));
  }
  ThreadSize result;
  result.size = std::string(row->name);
  result.major = row->major;
  result.standard = ThreadStandard::IsoMetric;
  // Coarse is the starting point; a pitch in the text replaces it only when it differs from the
  // coarse one. "M8x1.25" therefore stays MetricCoarse and equals the result for plain "M8", which
  // also keeps it on the tabulated tap drill.
  result.pitch = row->coarse_pitch;
  result.series = ThreadSeries::MetricCoarse;
  if (pitch_part) {
    const auto pitch = parse_decimal(before_dash(*pitch_part));
    if (!pitch) return std::unexpected(fmt::format("bad pitch in '{}' (write e.g. \"M8x1\")", input));
    if (!near_value(*pitch, row->coarse_pitch)) {
      const auto fine = std::find_if(row->fine_pitches.begin(), row->fine_pitches.end(),
                                     [&](double p) { return near_value(*pitch, p); });
      if (fine == row->fine_pitches.end()) {
        std::vector<std::string> pitches{pitch_text(row->coarse_pitch)};
        append_pitch_texts(pitches, row->fine_pitches);
        return std::unexpected(fmt::format("{} has no {} mm pitch in ISO 261; pitches: {}",
                                           row->name, core::format_display(*pitch),
                                           join(pitches)));
      }
      // Takes the table's pitch rather than the typed number, so that texts within the match
      // tolerance give identical results.
      result.pitch = *fine;
      result.series = ThreadSeries::MetricFine;
    }
  }
  result.designation = fmt::format("{}x{}", row->name, pitch_text(result.pitch));
  return result;
}

std::string_view trim_view(std::string_view s) { return trim_unicode(s); }

// Example: "10-32 unf" is upper-cased, loses its suffix, and splits at the dash into "10" and
// "32". The bare number becomes "#10", and 32 matches that row's UNF count, giving "#10-32 UNF"
// with a pitch of 25.4 / 32 = 0.79375 mm.
std::expected<ThreadSize, std::string> resolve_unified(std::string_view text) {
  const std::string input(trim_unicode(text));
  std::string s = ascii_upper(input);
  bool unf_asked = false;
  if (s.size() >= 3 && (s.ends_with("UNC") || s.ends_with("UNF"))) {
    // Only UNF needs remembering, since UNC is the default further down. The flag is consulted
    // only when the text gives no thread count; a count selects the series by itself.
    unf_asked = s.ends_with("UNF");
    s = std::string(trim_view(std::string_view(s).substr(0, s.size() - 3)));
  }
  while (!s.empty() && s.back() == '-') s.pop_back();
  // Trailing dashes are gone by now, so "1/4 - UNF" has shrunk to "1/4" plus a blank. This second
  // trim removes the blank, which would otherwise defeat the exact name lookup.
  s = std::string(trim_view(s));
  std::string size_part = s;
  std::optional<std::string> tpi_part;
  if (const auto dash = s.find('-'); dash != std::string::npos) {
    size_part = std::string(trim_view(std::string_view(s).substr(0, dash)));
    std::string tpi(trim_view(std::string_view(s).substr(dash + 1)));
    // A dash with nothing but blanks behind it counts as no thread count.
    if (!tpi.empty()) tpi_part = std::move(tpi);
  }
  while (!size_part.empty() && size_part.back() == '"') size_part.pop_back();
  // Bare numbers of one or two digits are number sizes: "10" becomes "#10". "1" is left alone
  // because it names the one-inch size, so the number size must be typed as "#1". An empty size
  // part also passes all_of and becomes "#", which no row matches, so it ends in the error below.
  if (std::all_of(size_part.begin(), size_part.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    if (size_part != "1" && size_part.size() <= 2) size_part = "#" + size_part;
  }
  const UnifiedSizeRow* row = unified_size_row(size_part);
  if (row == nullptr) {
    return std::unexpected(
        fmt::format("no Unified inch size '{}'; sizes: {}", input, join(size_names(true))));
  }
  ThreadSeries series;
  if (tpi_part) {
    const auto tpi = parse_decimal(*tpi_part);
    if (!tpi) {
      return std::unexpected(
          fmt::format("bad threads per inch in '{}' (write e.g. \"1/4-20 UNC\")", input));
    }
    // The test for a count above 0 keeps a typed 0 from matching the empty UNC entry of #0, which
    // would lead to a division by zero when the pitch is computed.
    if (row->unc_tpi > 0 && near_value(*tpi, row->unc_tpi)) {
      series = ThreadSeries::Unc;
    } else if (row->unf_tpi > 0 && near_value(*tpi, row->unf_tpi)) {
      series = ThreadSeries::Unf;
    } else {
      std::vector<std::string> offered;
      if (row->unc_tpi > 0) offered.push_back(core::format_display(row->unc_tpi) + " UNC");
      if (row->unf_tpi > 0) offered.push_back(core::format_display(row->unf_tpi) + " UNF");
      return std::unexpected(fmt::format("{} has no {} TPI in the UNC/UNF series ({})", row->name,
                                         core::format_display(*tpi), join(offered)));
    }
  } else if (unf_asked && row->unf_tpi > 0) {
    series = ThreadSeries::Unf;
  } else {
    // Without a thread count UNC is preferred. #0 exists only as UNF, so plain "#0" resolves to
    // "#0-80 UNF".
    series = row->unc_tpi > 0 ? ThreadSeries::Unc : ThreadSeries::Unf;
  }
  const double tpi = series == ThreadSeries::Unc ? row->unc_tpi : row->unf_tpi;
  ThreadSize result;
  result.tpi = tpi;
  result.size = std::string(row->name);
  result.designation = fmt::format("{}-{} {}", row->name, core::format_display(tpi),
                                   series == ThreadSeries::Unc ? "UNC" : "UNF");
  result.major = row->major * kMmPerInch;
  // Example: 20 threads per inch give 25.4 / 20 = 1.27 mm.
  result.pitch = kMmPerInch / tpi;
  result.standard = ThreadStandard::UnifiedInch;
  result.series = series;
  return result;
}

// Null when `size.size` is not spelt as a table name, as in a default-constructed ThreadSize;
// callers must check.
const UnifiedSizeRow* unified_row_of(const ThreadSize& size) { return unified_size_row(size.size); }

}  // namespace

std::string_view thread_standard_name(ThreadStandard standard) {
  return standard == ThreadStandard::IsoMetric ? "ISO metric" : "Unified inch";
}

std::span<const MetricSizeRow> metric_sizes() { return kMetric; }
std::span<const UnifiedSizeRow> unified_sizes() { return kUnified; }

const MetricSizeRow* metric_size_row(std::string_view name) {
  for (const auto& row : kMetric) {
    // Both sides are lower-cased because resolve_metric passes "m8" while the table says "M8".
    if (row.name.size() == name.size() && ascii_lower(row.name) == ascii_lower(name)) return &row;
  }
  return nullptr;
}

const UnifiedSizeRow* unified_size_row(std::string_view name) {
  for (const auto& row : kUnified) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

std::vector<std::string> size_names(bool inch) {
  std::vector<std::string> names;
  if (inch) {
    for (const auto& row : kUnified) names.emplace_back(row.name);
  } else {
    for (const auto& row : kMetric) names.emplace_back(row.name);
  }
  return names;
}

std::string pitch_text(double pitch) {
  std::string text = core::format_display(pitch);
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

void append_pitch_texts(std::vector<std::string>& out, std::span<const double> pitches) {
  for (double p : pitches) out.push_back(pitch_text(p));
}

// The bare name stands for the coarse pitch, so the M8 row yields "M8", "M8x1.0" and "M8x0.75".
// resolve_metric accepts each of these, which thread_size_for_diameter relies on.
std::vector<std::string> metric_designations() {
  std::vector<std::string> out;
  for (const auto& row : kMetric) {
    out.emplace_back(row.name);
    for (double p : row.fine_pitches) out.push_back(fmt::format("{}x{}", row.name, pitch_text(p)));
  }
  return out;
}

std::vector<std::string> unified_designations() {
  std::vector<std::string> out;
  for (const auto& row : kUnified) {
    // A zero count means the row lacks the series, so #0 contributes only its UNF entry.
    if (row.unc_tpi > 0) out.push_back(fmt::format("{}-{} UNC", row.name, core::format_display(row.unc_tpi)));
    if (row.unf_tpi > 0) out.push_back(fmt::format("{}-{} UNF", row.name, core::format_display(row.unf_tpi)));
  }
  return out;
}

std::expected<ThreadSize, std::string> resolve_thread_size(std::string_view text, bool inch) {
  return inch ? resolve_unified(text) : resolve_metric(text);
}

// Looks at one character and does not check that the size exists; resolve_thread_size still has to
// do that.
ThreadStandard standard_of_size(std::string_view text) {
  const auto t = trim_unicode(text);
  if (!t.empty() && (t[0] == 'M' || t[0] == 'm')) return ThreadStandard::IsoMetric;
  return ThreadStandard::UnifiedInch;
}

// Unified drills come from the column of the size's series and metric coarse drills from the row.
// Metric fine drills are not tabulated and are derived below as major diameter minus pitch. A size
// whose name is not found gives 0.
double tap_drill_diameter(const ThreadSize& size) {
  if (size.standard == ThreadStandard::UnifiedInch) {
    const UnifiedSizeRow* row = unified_row_of(size);
    if (row == nullptr) return 0.0;
    return (size.series == ThreadSeries::Unc ? row->unc_tap_drill : row->unf_tap_drill) * kMmPerInch;
  }
  if (size.series == ThreadSeries::MetricCoarse) {
    for (const auto& row : kMetric) {
      if (row.name == size.size) return row.tap_drill;
    }
    return 0.0;
  }
  const double d = size.major - size.pitch;
  // Rounds up to the next tenth: M10x1.25 has 10 - 1.25 = 8.75, which gives 8.8. The 1e-6 absorbs
  // floating-point noise, so that a product a hair above 70 stays 7.0 instead of jumping to 7.1.
  if (size.major >= 3.0) return std::ceil(10.0 * d - 1e-6) / 10.0;
  // Below M3 the result goes to the nearest 0.05 mm instead: M2.5x0.35 gives 2.15.
  return round_to(std::round(d * 20.0) / 20.0, 6);
}

// Example: a hole of diameter 8 is not below M8's major diameter, so M8 is skipped. M10 has a tap
// drill of 8.5, a difference of 0.5 / 8.5 = 5.9 %, and is chosen. A shaft of diameter 8 matches M8
// exactly.
std::optional<ThreadSize> thread_size_for_diameter(double diameter, bool internal, bool inch) {
  std::optional<ThreadSize> best;
  double best_difference = 0.0;
  for (const auto& designation : inch ? unified_designations() : metric_designations()) {
    auto candidate = resolve_thread_size(designation, inch);
    if (!candidate) continue;
    // Only coarse and UNC candidates compete. #0 has no UNC series and so is never returned.
    if (candidate->series == ThreadSeries::MetricFine || candidate->series == ThreadSeries::Unf) continue;
    double reference = candidate->major;
    if (internal) {
      // A hole as wide as the thread's major diameter leaves no material to cut the thread in. The
      // negated comparison also rejects NaN.
      if (!(diameter < candidate->major)) continue;
      reference = tap_drill_diameter(*candidate);
    }
    const double difference = std::fabs(diameter - reference) / reference;
    if (!(difference < kFitRelativeTolerance)) continue;
    // The strict comparison keeps the earlier candidate when two are equally close.
    if (!best || difference < best_difference) {
      best = std::move(*candidate);
      best_difference = difference;
    }
  }
  return best;
}

std::optional<double> clearance_diameter(const ThreadSize& size, HoleFit fit) {
  const auto column = static_cast<std::size_t>(fit);
  // The enum value is used as an array index. A value outside the enumerators is refused here,
  // including a negative one, which wraps to a huge size_t.
  if (column > static_cast<std::size_t>(HoleFit::Loose)) return std::nullopt;
  if (size.standard == ThreadStandard::IsoMetric) {
    for (const auto& row : kMetric) {
      if (row.name == size.size) return row.clearance[column];
    }
    return std::nullopt;
  }
  // Allowances in inches, indexed like HoleFit: close, normal, loose. Larger sizes get twice the
  // allowance.
  static constexpr double kSmall[] = {1.0 / 64, 1.0 / 32, 3.0 / 64};
  static constexpr double kLarge[] = {1.0 / 32, 1.0 / 16, 3.0 / 32};
  const double d = size.major / kMmPerInch;
  const double allowance = d <= kSmallUnifiedMajor ? kSmall[column] : kLarge[column];
  // Rounded to a thousandth of an inch before conversion. For 1/4 with a normal fit, 0.25 +
  // 0.03125 = 0.28125 becomes 0.281 in, or 7.1374 mm.
  return round_to(round_to(d + allowance, 3), 6) * kMmPerInch;
}

std::optional<std::pair<double, double>> counterbore_dimensions(const ThreadSize& size) {
  if (size.standard == ThreadStandard::UnifiedInch) {
    const UnifiedSizeRow* row = unified_row_of(size);
    // A diameter of 0 marks a size without a counterbore and must not leave as a real dimension.
    if (row == nullptr || !(row->counterbore_diameter > 0)) return std::nullopt;
    return std::pair{row->counterbore_diameter * kMmPerInch, row->counterbore_depth * kMmPerInch};
  }
  for (const auto& row : kMetricCounterbores) {
    if (row.name == size.size) return std::pair{row.diameter, row.depth};
  }
  return std::nullopt;
}

std::optional<std::pair<double, double>> countersink_dimensions(const ThreadSize& size) {
  if (size.standard == ThreadStandard::UnifiedInch) {
    const UnifiedSizeRow* row = unified_row_of(size);
    if (row == nullptr || !(row->countersink_diameter > 0)) return std::nullopt;
    return std::pair{row->countersink_diameter * kMmPerInch, kUnifiedCountersinkAngle};
  }
  for (const auto& row : kMetricCountersinks) {
    if (row.name == size.size) return std::pair{row.diameter, kMetricCountersinkAngle};
  }
  return std::nullopt;
}

TappedThreadSpec tapped_thread_spec(const ThreadSize& size,
                                    const std::optional<std::string>& thread_class,
                                    std::optional<bool> left_hand, std::optional<double> depth,
                                    bool modeled) {
  TappedThreadSpec spec;
  spec.size = size;
  spec.depth = depth;
  // A class that is given is taken as it stands, without checking it against the standard.
  spec.thread_class = thread_class ? *thread_class
                                   : (size.standard == ThreadStandard::IsoMetric ? "6H" : "2B");
  spec.left_hand = left_hand.value_or(false);
  spec.modeled = modeled;
  return spec;
}

std::string size_needed_message(std::string_view hole_kind) {
  return fmt::format("{} holes need a size (e.g. size: \"M6\") or a diameter", hole_kind);
}

std::string missing_table_value_message(std::string_view field_path,
                                        const std::optional<ThreadSize>& size) {
  if (!size) return fmt::format("give {} or a size", field_path);
  // A path without a dot is used whole, because substr then receives npos.
  return fmt::format("no standard {} for {}; give {}", field_path.substr(0, field_path.find('.')),
                     size->size, field_path);
}

std::expected<double, std::string> eval_drill_point(const ParameterScope& scope,
                                                    const Expr& drill_point) {
  auto value = expr_to_number(scope, drill_point);
  if (!value) return std::unexpected(fmt::format("drillPoint: {}", value.error()));
  return *value;
}

// Takes a radius but reports the diameter, so a radius of 2.5 prints as 5 after the diameter sign.
std::string no_standard_thread_message(double radius, ThreadStandard standard, bool internal) {
  return fmt::format(
      "\xC3\x98{} does not match a standard {} {} thread; give size (e.g. \"M6\" or \"1/4-20 UNC\")",
      format_trimmed_number(2.0 * radius), thread_standard_name(standard),
      internal ? "internal" : "external");
}

std::string format_thread_error(std::string_view error) { return fmt::format("size: {}", error); }

std::string format_trimmed_number(double value) {
  std::string text = fmt::format("{:.2f}", value);
  // The decimal point stops the loop: "100.00" shrinks to "100." and then "100", keeping the zeros
  // of the whole part. Text without a point, such as "inf" or "nan", must skip the loop.
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  // Small negative values end up here: -0.001 prints as "-0.00" and is trimmed to "-0".
  if (text == "-0") text = "0";
  return text;
}

}  // namespace lv::part
