#pragma once

// Standard thread and hole sizes: ISO metric threads M1 to M64 (coarse and
// fine pitches of ISO 261, ISO 273 clearance holes, tap drills, counterbores
// and countersinks) and the Unified inch sizes #0 to 1 (UNC and UNF), with
// the parsing of size designations and the derived rules. All lengths handed
// out are millimetres; the Unified table stores inches (25.4 mm per inch).

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/part/values/expr.hpp"
#include "core/part/values/expr_lang.hpp"

namespace lv::part {

inline constexpr double kMmPerInch = 25.4;

enum class ThreadStandard { IsoMetric = 0, UnifiedInch = 1 };
enum class ThreadSeries { MetricCoarse = 0, MetricFine = 1, Unc = 2, Unf = 3 };
enum class HoleFit { Close = 0, Normal = 1, Loose = 2 };

// "ISO metric" or "Unified inch".
std::string_view thread_standard_name(ThreadStandard standard);

// A size resolved from its designation.
struct ThreadSize {
  std::optional<double> tpi;  // threads per inch; Unified sizes only
  std::string size;           // the size name as the table spells it ("M8", "#10", "1/4")
  std::string designation;    // canonical: M8x1.25, M8x1.0, 1/4-20 UNC, #10-32 UNF
  double major = 0.0;         // mm
  double pitch = 0.0;         // mm
  ThreadStandard standard = ThreadStandard::IsoMetric;
  ThreadSeries series = ThreadSeries::MetricCoarse;
  friend bool operator==(const ThreadSize&, const ThreadSize&) = default;
};

struct MetricSizeRow {
  std::string_view name;
  double major;
  double coarse_pitch;
  std::span<const double> fine_pitches;
  double tap_drill;  // for the coarse pitch
  double clearance[3];  // close, normal, loose
};

// Inches; a 0 stands for a value the table does not have.
struct UnifiedSizeRow {
  std::string_view name;
  double major;
  double unc_tpi;
  double unf_tpi;
  double unc_tap_drill;
  double unf_tap_drill;
  double counterbore_diameter;
  double counterbore_depth;
  double countersink_diameter;
};

std::span<const MetricSizeRow> metric_sizes();
std::span<const UnifiedSizeRow> unified_sizes();

// The metric row whose name equals the text, ASCII letters compared without
// regard to case; the first match in table order.
const MetricSizeRow* metric_size_row(std::string_view name);
// The Unified row whose name equals the text exactly.
const UnifiedSizeRow* unified_size_row(std::string_view name);

// The size names of a standard in table order (28 metric, 20 Unified).
std::vector<std::string> size_names(bool inch);

// Shortest round-trip decimal with ".0" appended to whole numbers:
// 1 gives "1.0", 1.25 stays "1.25".
std::string pitch_text(double pitch);
void append_pitch_texts(std::vector<std::string>& out, std::span<const double> pitches);

// Every designation of a standard in table order: metric per row its name,
// then "<name>x<pitch>" for each fine pitch; Unified per row "<name>-<tpi> UNC"
// and then "<name>-<tpi> UNF" where the row has that series.
std::vector<std::string> metric_designations();
std::vector<std::string> unified_designations();

// Parses a designation ("M8", "m8 x 1", "M8x1-6g", "1/4-20 UNC", "10-24",
// "#10-32 UNF", "1/4") of the given standard (inch = Unified).
std::expected<ThreadSize, std::string> resolve_thread_size(std::string_view text, bool inch);

// The standard a size text implies: ISO metric when its first non-blank
// character is "M" or "m", Unified inch otherwise (an empty text included).
ThreadStandard standard_of_size(std::string_view text);

// Tap drill diameter in mm of a size that came from the tables.
double tap_drill_diameter(const ThreadSize& size);

// The standard coarse (ISO) or UNC size that fits a cylinder of the given
// diameter: by major diameter for a shaft, by tap drill for a hole wall
// (internal), within 8 % relative difference; the earlier size wins a tie.
std::optional<ThreadSize> thread_size_for_diameter(double diameter, bool internal, bool inch);

// Clearance hole diameter (mm) of a size for a fit; nothing only for a size
// that is not in the tables.
std::optional<double> clearance_diameter(const ThreadSize& size, HoleFit fit);
// Counterbore (diameter, depth) in mm, when the table has one for the size.
std::optional<std::pair<double, double>> counterbore_dimensions(const ThreadSize& size);
// Countersink (diameter in mm, angle in degrees: 90 metric, 82 Unified).
std::optional<std::pair<double, double>> countersink_dimensions(const ThreadSize& size);

// The thread of one tapped hole.
struct TappedThreadSpec {
  ThreadSize size;
  std::optional<double> depth;  // mm
  std::string thread_class;
  bool left_hand = false;
  bool modeled = false;  // false: cosmetic
  friend bool operator==(const TappedThreadSpec&, const TappedThreadSpec&) = default;
};

// Builds the thread designation from the hole's `threadClass` and `leftHand` members; the
// class defaults to "6H" (ISO metric) or "2B" (Unified).
TappedThreadSpec tapped_thread_spec(const ThreadSize& size,
                                    const std::optional<std::string>& thread_class,
                                    std::optional<bool> left_hand, std::optional<double> depth,
                                    bool modeled);

// "<kind> holes need a size (e.g. size: "M6") or a diameter".
std::string size_needed_message(std::string_view hole_kind);
// "give <path> or a size" without a size; otherwise
// "no standard <first path part> for <size>; give <path>".
std::string missing_table_value_message(std::string_view field_path,
                                        const std::optional<ThreadSize>& size);
// Evaluates a hole's `drillPoint`; an error reads "drillPoint: <cause>".
std::expected<double, std::string> eval_drill_point(const ParameterScope& scope,
                                                    const Expr& drill_point);

// The message when no standard size fits a cylinder of the given radius.
std::string no_standard_thread_message(double radius, ThreadStandard standard, bool internal);
// "size: <error>", as the thread feature reports an unresolvable size.
std::string format_thread_error(std::string_view error);
// Two decimals with trailing zeros and a trailing point removed ("5.11",
// "100", "12.5"); "-0" becomes "0".
std::string format_trimmed_number(double value);

}  // namespace lv::part
