/*
 * Resolves a hole record full of optional fields and expressions into plain numbers, or into the
 * text of the first contradiction found. The steps of validate_hole_spec run in a fixed order
 * because later ones build on earlier results: the kind decides which fields are allowed, the
 * drill diameter bounds the entry feature, and the thread depth can set the hole depth. Values
 * given in the record win over table values and built-in factors. check_entry_depth is separate so
 * that the hole rebuild can repeat it for depths known only once a face is found.
 */
#include "core/part/regen/hole_spec.hpp"

#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "core/part/regen/regen_values.hpp"

namespace lv::part {

namespace {

// Degrees, used when the record names a kind or size but gives no drill point.
constexpr double kStandardDrillPoint = 118.0;
constexpr double kCounterdrillAngle = 118.0;
constexpr double kMetricCountersinkAngle = 90.0;
constexpr double kInchCountersinkAngle = 82.0;
// Times the major diameter: a 6 mm thread gets a 6.6 mm countersink.
constexpr double kTappedCountersinkFactor = 1.1;
// Both counterdrill factors apply to the major diameter, so a 6 mm size gives a diameter of 9 and
// a depth of 3.
constexpr double kCounterdrillDiameterFactor = 1.5;
constexpr double kCounterdrillDepthFactor = 0.5;
constexpr double kTappedDepthFactor = 2.0;  // of the major diameter, as thread depth
// Length kept between the end of the thread and the bottom of the hole, counted in pitches. It is
// added when the depth follows from the thread and subtracted when the thread follows from the
// depth.
constexpr double kThreadRunOutPitches = 3.0;
// Absorbs floating-point residue, so that a thread depth equal to the hole depth is not refused
// for its last digits.
constexpr double kDepthSlack = 1e-9;

using Fail = std::unexpected<std::string>;

std::string num(double v) { return format_trimmed_number(v); }

std::string_view end_word(HoleEndCondition c) { return kHoleEndConditionWords[static_cast<std::size_t>(c)]; }

// Cleans up the tiny binary error left by multiplying with 0.1, which would otherwise show in
// comparisons and texts.
double round_micro(double x) { return std::round(x / 1e-6) * 1e-6; }

bool in_range(double v, double lo, double hi) { return v >= lo && v <= hi; }

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

// The value of an override, or of the table, or the table message.
std::expected<double, std::string> override_or_table(const ParameterScope& scope, const std::optional<Expr>& given,
                                                     std::string_view name, std::optional<double> table,
                                                     const std::optional<ThreadSize>& size) {
  // A given expression that fails to evaluate returns its own error and does not fall back to the
  // table. Trying it first also lets a record supply a value that the table lacks for its size.
  if (given) return eval_length_expr(scope, *given, name);
  if (table) return *table;
  return Fail(missing_table_value_message(name, size));
}

}  // namespace

std::string_view hole_kind_word(HoleKind kind) { return kHoleKindWords[static_cast<std::size_t>(kind)]; }

double round_to_tenth(double x) { return round_micro(std::round(x / 0.1) * 0.1); }

// The small subtraction keeps a value just above a half step from jumping a whole step:
// 15.0000000001 stays 15, while 15.2 becomes 15.5.
double round_up_to_half(double x) { return round_micro(std::ceil(2.0 * x - 1e-9) / 2.0); }

// Judges by the size text alone and is asked only when the record names no standard.
bool size_is_inch(std::string_view size) { return standard_of_size(size) == ThreadStandard::UnifiedInch; }

std::expected<ThreadSize, std::string> require_tapped_size(const std::optional<ThreadSize>& size) {
  if (size) return *size;
  return Fail(fmt::format("{} holes need a size (e.g. size: \"M6\" or \"1/4-20 UNC\") or explicit diameters",
                          hole_kind_word(HoleKind::Tapped)));
}

// Each field is either used, or refused with a text when it does not fit the resolved kind or end
// condition, apart from a few that are passed over as noted at their steps.
std::expected<ResolvedHole, std::string> validate_hole_spec(const Hole& hole, const ParameterScope& scope) {
  ResolvedHole out;

  // 1. End condition.
  if (hole.through && hole.end_condition && *hole.end_condition == HoleEndCondition::Blind && *hole.through) {
    return Fail("endCondition \"blind\" contradicts through: true");
  }
  // An explicit end condition wins over the through flag; through: true counts only when no end
  // condition is given, and blind is the default.
  const HoleEndCondition end = hole.end_condition ? *hole.end_condition
                               : hole.through.value_or(false) ? HoleEndCondition::ThroughAll
                                                              : HoleEndCondition::Blind;
  // The face selector and the end condition must come together; this check and the next refuse
  // either one alone.
  if (end == HoleEndCondition::UpToFace && !hole.up_to) {
    return Fail("endCondition \"up_to_face\" needs upTo (a face selector)");
  }
  if (hole.up_to && end != HoleEndCondition::UpToFace) {
    return Fail("upTo is only used with endCondition \"up_to_face\"");
  }
  out.end_condition = end;

  // 2. Kind.
  HoleKind kind = HoleKind::Simple;
  // Without a kind, the entry fields decide it. A size with a counterbore gives a counterbore
  // hole, and a size alone gives a clearance hole. If several entry fields are present the first
  // in this order wins, and step 6 refuses the others.
  if (hole.kind) {
    kind = *hole.kind;
  } else if (hole.size) {
    kind = hole.counterbore    ? HoleKind::Counterbore
           : hole.countersink  ? HoleKind::Countersink
           : hole.counterdrill ? HoleKind::Counterdrill
                               : HoleKind::Clearance;
  } else {
    // Without kind and size, only a counterbore is accepted as an entry feature.
    if (hole.countersink || hole.counterdrill) {
      return Fail("countersink / counterdrill need a hole kind (e.g. kind: \"countersink\") or a size");
    }
    kind = hole.counterbore ? HoleKind::Counterbore : HoleKind::Simple;
  }
  out.kind = kind;
  // Decides three things below: whether an unused depth is an error, whether a default drill point
  // is added, and whether the full model is built.
  const bool standard_hole = hole.kind.has_value() || hole.size.has_value();
  const std::string_view kind_word = hole_kind_word(kind);

  // 3. Standard and size.
  const SizeStandard standard = hole.standard ? *hole.standard
                                : (hole.size && size_is_inch(*hole.size)) ? ThreadStandard::UnifiedInch
                                                                          : ThreadStandard::IsoMetric;
  // Also picks the default countersink angle later, so it is settled even when the record has no
  // size.
  const bool ansi = standard == ThreadStandard::UnifiedInch;
  if (hole.size) {
    auto size = resolve_thread_size(*hole.size, ansi);
    if (!size) return Fail(format_thread_error(size.error()));
    out.size = std::move(*size);
  }
  // Refers to the stored size, so it must be bound to the output and not to the local result that
  // was moved away.
  const std::optional<ThreadSize>& size = out.size;

  // 4. Fit.
  if (kind == HoleKind::Simple || kind == HoleKind::Tapped) {
    if (hole.fit) {
      return Fail(fmt::format("fit applies to clearance, counterbore, countersink and counterdrill holes, not {}",
                              kind_word));
    }
  } else {
    // Every kind that looks up a clearance diameter gets a fit here, which is why step 5 can
    // dereference it without a test.
    out.fit = hole.fit.value_or(HoleFit::Normal);
  }

  // 5. Drill diameter.
  double d = 0.0;
  // A given diameter overrides the derived one for every kind.
  if (hole.diameter) {
    auto v = eval_length_expr(scope, *hole.diameter, "diameter");
    if (!v) return Fail(v.error());
    d = *v;
  } else if (kind == HoleKind::Simple) {
    if (!size) return Fail("hole needs a diameter (or a size)");
    // A simple hole with a size takes the nominal major diameter itself, with no clearance: a 6 mm
    // size drills 6 mm.
    d = size->major;
  } else if (kind == HoleKind::Tapped) {
    auto s = require_tapped_size(size);
    if (!s) return Fail(s.error());
    d = tap_drill_diameter(*s);
  } else {
    if (!size) return Fail(size_needed_message(kind_word));
    const auto c = clearance_diameter(*size, *out.fit);
    if (!c) return Fail(missing_table_value_message("diameter", size));
    d = *c;
  }
  out.diameter = d;

  // 6. Entry feature.
  if (kind == HoleKind::Counterbore) {
    const auto table = size ? counterbore_dimensions(*size) : std::nullopt;
    // Stands for the fields of an absent counterbore, so the references below always bind to an
    // object that outlives them.
    const std::optional<Expr> none;
    const auto& given_d = hole.counterbore ? hole.counterbore->diameter : none;
    const auto& given_h = hole.counterbore ? hole.counterbore->depth : none;
    auto cd = override_or_table(scope, given_d, "counterbore.diameter",
                                table ? std::optional(table->first) : std::nullopt, size);
    if (!cd) return Fail(cd.error());
    auto ch = override_or_table(scope, given_h, "counterbore.depth",
                                table ? std::optional(table->second) : std::nullopt, size);
    if (!ch) return Fail(ch.error());
    // Equal diameters are refused too, since no step would remain.
    if (*cd <= d) {
      return Fail(fmt::format("counterbore diameter ({}) must exceed the hole diameter ({})", num(*cd), num(d)));
    }
    out.counterbore = HoleCounterboreSpec{*cd, *ch};
    if (hole.countersink) {
      return Fail(fmt::format("countersink does not apply to {} holes (use kind: \"countersink\")", kind_word));
    }
  } else if (hole.counterbore) {
    return Fail(fmt::format("counterbore does not apply to {} holes (use kind: \"counterbore\")", kind_word));
  }

  // A countersink hole always gets its cone; a tapped hole gets one only when the record asks for
  // it.
  if (kind == HoleKind::Countersink || (kind == HoleKind::Tapped && hole.countersink)) {
    const auto table = size ? countersink_dimensions(*size) : std::nullopt;
    const std::optional<Expr> none;
    const auto& given_d = hole.countersink ? hole.countersink->diameter : none;
    const auto& given_a = hole.countersink ? hole.countersink->angle : none;
    double diameter = 0.0;
    if (given_d) {
      auto v = eval_length_expr(scope, *given_d, "countersink.diameter");
      if (!v) return Fail(v.error());
      diameter = *v;
    } else if (kind == HoleKind::Tapped) {
      auto s = require_tapped_size(size);
      if (!s) return Fail(s.error());
      // Tapped holes use the factor even when the table has a diameter for the size, though the
      // angle below may still come from the table.
      diameter = round_to_tenth(kTappedCountersinkFactor * s->major);
    } else if (table) {
      diameter = table->first;
    } else {
      return Fail(missing_table_value_message("countersink.diameter", size));
    }
    double angle = 0.0;
    // Given and table angles are checked alike; only the built-in default skips the test.
    bool check_angle = true;
    if (given_a) {
      auto v = eval_feature_expr(scope, *given_a, "countersink.angle");
      if (!v) return Fail(v.error());
      angle = *v;
    } else if (table) {
      angle = table->second;
    } else {
      angle = ansi ? kInchCountersinkAngle : kMetricCountersinkAngle;
      check_angle = false;
    }
    if (check_angle && !in_range(angle, 30.0, 150.0)) {
      return Fail(fmt::format("countersink angle must be 30–150° (got {})", num(angle)));
    }
    if (diameter <= d) {
      return Fail(fmt::format("countersink diameter ({}) must exceed the hole diameter ({})", num(diameter), num(d)));
    }
    out.countersink = HoleCountersinkSpec{diameter, angle};
  } else if (hole.countersink) {
    return Fail(fmt::format("countersink does not apply to {} holes (use kind: \"countersink\")", kind_word));
  }

  if (kind == HoleKind::Counterdrill) {
    const std::optional<Expr> none;
    const auto& given_d = hole.counterdrill ? hole.counterdrill->diameter : none;
    const auto& given_h = hole.counterdrill ? hole.counterdrill->depth : none;
    const auto& given_a = hole.counterdrill ? hole.counterdrill->angle : none;
    // The defaults are computed from the major diameter instead of a table, so the missing-value
    // message can appear only when there is no size.
    auto cd = override_or_table(
        scope, given_d, "counterdrill.diameter",
        size ? std::optional(round_to_tenth(kCounterdrillDiameterFactor * size->major)) : std::nullopt, size);
    if (!cd) return Fail(cd.error());
    auto ch = override_or_table(
        scope, given_h, "counterdrill.depth",
        size ? std::optional(round_to_tenth(kCounterdrillDepthFactor * size->major)) : std::nullopt, size);
    if (!ch) return Fail(ch.error());
    double angle = kCounterdrillAngle;
    // The range test sits inside this branch because the default angle already lies within it.
    if (given_a) {
      auto v = eval_feature_expr(scope, *given_a, "counterdrill.angle");
      if (!v) return Fail(v.error());
      angle = *v;
      if (!in_range(angle, 30.0, 179.0)) {
        return Fail(fmt::format("counterdrill angle must be 30–179° (got {})", num(angle)));
      }
    }
    if (*cd <= d) {
      return Fail(fmt::format("counterdrill diameter ({}) must exceed the hole diameter ({})", num(*cd), num(d)));
    }
    out.counterdrill = HoleCounterdrillSpec{*cd, *ch, angle};
  } else if (hole.counterdrill) {
    return Fail(fmt::format("counterdrill does not apply to {} holes (use kind: \"counterdrill\")", kind_word));
  }

  // 7. Thread depth.
  std::optional<double> thread_depth;
  // Evaluated before the hole depth, because a tapped blind hole without a depth derives it from
  // this value.
  if (hole.thread_depth) {
    if (kind != HoleKind::Tapped) return Fail("threadDepth applies to tapped holes");
    auto v = eval_length_expr(scope, *hole.thread_depth, "threadDepth");
    if (!v) return Fail(v.error());
    thread_depth = *v;
  }

  // 8. Depth.
  const double pitch = size ? size->pitch : 0.0;
  if (end != HoleEndCondition::Blind) {
    // A bare record with a depth and through: true is accepted and its depth left unused; the
    // output depth stays empty.
    if (hole.depth && standard_hole) {
      return Fail(fmt::format("depth is not used with endCondition \"{}\"", end_word(end)));
    }
  } else if (hole.depth) {
    auto v = eval_length_expr(scope, *hole.depth, "depth");
    if (!v) return Fail(v.error());
    out.depth = *v;
  } else if (kind != HoleKind::Tapped) {
    return Fail("hole needs a depth or through: true");
  } else {
    double length = 0.0;
    if (thread_depth) {
      length = *thread_depth;
    } else {
      auto s = require_tapped_size(size);
      if (!s) return Fail(s.error());
      length = kTappedDepthFactor * s->major;
    }
    // With major 8 and pitch 1.25 and no thread depth, the thread is 16 long, the run-out adds
    // 3.75, and 19.75 is rounded up to 20.
    out.depth = round_up_to_half(length + kThreadRunOutPitches * pitch);
  }

  // 9. Thread.
  if (kind != HoleKind::Tapped) {
    if (hole.thread || hole.thread_class || hole.left_hand) {
      return Fail("thread, threadClass and leftHand apply to tapped holes");
    }
  } else {
    auto s = require_tapped_size(size);
    if (!s) return Fail(s.error());
    const ThreadMode mode = hole.thread.value_or(ThreadMode::Cosmetic);
    std::optional<double> length;
    if (thread_depth) {
      // The comparison needs a blind depth. For an up-to hole the rebuild shortens the thread to
      // the depth it finds.
      if (out.depth && *thread_depth > *out.depth + kDepthSlack) {
        return Fail(fmt::format("threadDepth ({}) exceeds the hole depth ({})", num(*thread_depth), num(*out.depth)));
      }
      length = thread_depth;
    } else if (out.depth) {
      // Leaves the run-out free, but keeps at least one pitch of thread and never more than the
      // hole. With pitch 1, a depth of 15 gives 12, 3.5 gives 1, and 0.8 gives 0.8. With neither
      // depth known, the length stays empty and the rebuild measures it.
      length = std::min(std::max(*out.depth - kThreadRunOutPitches * pitch, pitch), *out.depth);
    }
    if (d >= s->major) {
      return Fail(fmt::format("the tap drill Ø{} is not smaller than the thread's major diameter Ø{}", num(d),
                              num(s->major)));
    }
    // A mode of none drops the thread only after the size, depth and diameter checks have passed.
    if (mode != ThreadMode::None) {
      out.thread = tapped_thread_spec(*s, hole.thread_class, hole.left_hand, length, mode == ThreadMode::Modeled);
    }
  }

  // 10. Drill point.
  if (end != HoleEndCondition::ThroughAll) {
    if (hole.drill_point) {
      auto v = eval_drill_point(scope, *hole.drill_point);
      if (!v) return Fail(v.error());
      // Zero means a flat bottom, stored as no drill point, so the record can switch off the
      // standard one.
      if (*v == 0.0) {
        out.drill_point.reset();
      } else if (in_range(*v, 30.0, 179.0)) {
        out.drill_point = *v;
      } else {
        return Fail(fmt::format("drillPoint must be 0 (flat) or 30–179° (got {})", num(*v)));
      }
    } else if (standard_hole) {
      // A bare record without kind or size keeps its flat bottom.
      out.drill_point = kStandardDrillPoint;
    }
  }

  // 11.
  out.full_model = standard_hole || hole.end_condition.has_value() || hole.drill_point.has_value();

  // 12.
  if (out.depth) {
    // Only blind holes have a depth at this stage.
    auto entry = check_entry_depth(out, *out.depth);
    if (!entry) return Fail(entry.error());
  }
  return out;
}

// Compares the axial length of the entry feature with the hole depth. At most one entry feature is
// set, because validate_hole_spec ties each to its kind, so the order of the tests does not
// matter.
std::expected<void, std::string> check_entry_depth(const ResolvedHole& hole, double depth) {
  std::string_view word;
  double e = 0.0;
  const double r = hole.diameter / 2.0;
  if (hole.counterbore) {
    word = "counterbore";
    e = hole.counterbore->depth;
  } else if (hole.countersink) {
    word = "countersink";
    // Height of the cone from its rim down to the bore wall: a 12 mm countersink at 90° over a 6
    // mm hole is (6 - 3) / tan 45° = 3 deep.
    e = (hole.countersink->diameter / 2.0 - r) / std::tan(radians(hole.countersink->angle) / 2.0);
  } else if (hole.counterdrill) {
    word = "counterdrill";
    // The cone sits below a cylindrical part, so both lengths add up: 9 mm wide, 3 deep and 118°
    // over a 6 mm hole gives about 0.9 + 3 = 3.9.
    e = (hole.counterdrill->diameter / 2.0 - r) / std::tan(radians(hole.counterdrill->angle) / 2.0) +
        hole.counterdrill->depth;
  } else {
    return {};
  }
  // An entry as deep as the hole is refused as well, since some bore must remain below it.
  if (e >= depth - kDepthSlack) {
    return Fail(fmt::format("the {} depth ({}) must be less than the hole depth ({})", word, num(e), num(depth)));
  }
  return {};
}

}  // namespace lv::part
