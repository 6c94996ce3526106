#pragma once
// The check of a hole record before any tool is built: every combination of
// options is checked, every default filled in from the hole and thread
// tables, and one ResolvedHole holds the numbers of the tools, the hole
// records and the thread records. Pure: reads the record and the parameter
// values only; the first failing check's text is the feature's error.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/part/features/hole.hpp"
#include "core/part/values/expr_lang.hpp"
#include "core/part/values/hole_tables.hpp"

namespace lv::part {

struct HoleCounterboreSpec {
  double diameter = 0.0;
  double depth = 0.0;
  friend bool operator==(const HoleCounterboreSpec&, const HoleCounterboreSpec&) = default;
};
struct HoleCountersinkSpec {
  double diameter = 0.0;
  double angle = 0.0;  // included angle, degrees
  friend bool operator==(const HoleCountersinkSpec&, const HoleCountersinkSpec&) = default;
};
struct HoleCounterdrillSpec {
  double diameter = 0.0;
  double depth = 0.0;  // of the cylindrical part
  double angle = 0.0;
  friend bool operator==(const HoleCounterdrillSpec&, const HoleCounterdrillSpec&) = default;
};

struct ResolvedHole {
  std::optional<double> depth;        // blind holes: full-diameter depth, the drill point extra
  std::optional<double> drill_point;  // tip angle; none: flat bottom
  std::optional<HoleCounterboreSpec> counterbore;
  std::optional<HoleCountersinkSpec> countersink;
  std::optional<HoleCounterdrillSpec> counterdrill;
  std::optional<ThreadSize> size;
  std::optional<TappedThreadSpec> thread;
  double diameter = 0.0;
  // Any of kind, size, endCondition or drillPoint given: the drilled tool
  // set (bore, drill point, entry feature) rather than plain cylinders.
  bool full_model = false;
  HoleEndCondition end_condition = HoleEndCondition::Blind;
  std::optional<HoleFit> fit;  // none for simple and tapped holes
  HoleKind kind = HoleKind::Simple;
  friend bool operator==(const ResolvedHole&, const ResolvedHole&) = default;
};

std::string_view hole_kind_word(HoleKind kind);

// Rounding of table-derived defaults: to 0.1, and up to 0.5 (an exact
// multiple of 0.5 stays); both then rounded at 1e-6.
double round_to_tenth(double x);
double round_up_to_half(double x);

// The size, or "tapped holes need a size (e.g. ...) or explicit diameters".
std::expected<ThreadSize, std::string> require_tapped_size(const std::optional<ThreadSize>& size);

// A size text is inch (Unified) unless its first non-blank character is M or m.
bool size_is_inch(std::string_view size);

std::expected<ResolvedHole, std::string> validate_hole_spec(const Hole& hole, const ParameterScope& scope);

// Fails with "the {entry} depth ({e}) must be less than the hole depth ({D})"
// when the entry feature reaches the hole's depth D (within 1e-9).
std::expected<void, std::string> check_entry_depth(const ResolvedHole& hole, double depth);

}  // namespace lv::part
