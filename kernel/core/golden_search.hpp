#pragma once
// The golden-section search for a minimum of a function of one variable on
// a bracket: each step drops the part of the bracket beyond the worse of two
// probes, which keeps the better probe at the golden place of what is left,
// so that a step costs one value. It finds the minimum of a function that
// falls and then rises on the bracket (a local one otherwise). The callers
// (nearest points on curves and loops, the extremes of faces and edges)
// differ in how they stop and what they take as the answer; those are the
// rule's, so that each keeps the values it always found. A caller whose stop
// depends on the best value found so far (a bracket narrow against the
// distance found) gives the search a stop predicate besides the rule.

#include <algorithm>
#include <cmath>
#include <concepts>
#include <optional>
#include <type_traits>

namespace lv::core {

// The point of the final bracket a search answers with.
enum class GoldenAnswer {
  BetterProbe,  // the better of the two probes (the one whose side was kept, on equal values)
  Midpoint,     // the middle of the bracket, with its value
  // The least value weighed: the start's (when one is given, else the
  // first probes') and the two probes' before each step, while the bracket
  // is not empty (the first smaller one wins, the lower probe first). The
  // probe the last step allowed makes is not weighed: the steps ran out.
  LeastSeen,
};

// The ends that also stand against the answer once the steps are done (one
// replaces the answer only with a strictly smaller value, the lower end
// first).
enum class GoldenEnds {
  None,
  Bracket,   // the final bracket's
  Interval,  // the interval the search started on
};

// The inverse of the golden ratio, (sqrt(5) - 1) / 2, correctly rounded.
inline constexpr double kInverseGoldenRatio = 0.6180339887498949;

struct GoldenSearchRule {
  // The most steps; each narrows the bracket by the golden ratio.
  int max_steps = 100;
  // The search stops before a step once the bracket's width (upper less
  // lower) is below the larger of the absolute width and the relative width
  // times the larger magnitude of its ends, or is not a number (zero for
  // both widths: it takes every step).
  double absolute_width = 0.0;
  double relative_width = 0.0;
  // Of two probes with equal values, whether the part of the bracket below
  // the upper probe is kept (else the part above the lower one). Near a
  // smooth minimum the probes' values round to the same number long before
  // the bracket is a rounding wide, so this side decides the last digits.
  bool equal_keeps_lower = true;
  GoldenAnswer answer = GoldenAnswer::BetterProbe;
  GoldenEnds ends = GoldenEnds::None;
  // The fraction of the bracket between a probe and the far end. Near a
  // smooth minimum the answer is fixed only to about the square root of the
  // rounding, and moves with the last bit of this fraction: a caller whose
  // answers were always found with another rounding of it keeps that one.
  double inverse_ratio = kInverseGoldenRatio;
};

// A place and the function's value there.
struct GoldenMinimum {
  double place = 0.0;
  double value = 0.0;
};

namespace golden_detail {

// Whether value a is better than value b: smaller, or a number where b is
// not (a value that is not a number never wins over one that is).
constexpr bool better(double a, double b) noexcept { return a < b || (b != b && a == a); }

// Whether a search keeps the part of the bracket below the upper probe,
// given the probes' values f1 (lower) and f2 (upper).
constexpr bool keeps_lower(double f1, double f2, bool equal_keeps_lower) noexcept {
  if (better(f1, f2)) return true;
  if (better(f2, f1)) return false;
  return equal_keeps_lower;
}

// The stop of a search that has none besides its rule's.
struct NeverStop {
  constexpr bool operator()(double, double, double) const noexcept { return false; }
};

}  // namespace golden_detail

// The least value of f found by a golden-section search on [lower, upper]
// under the rule, with its place. f is called on places inside the
// interval (and on its ends when the rule asks for them). Besides the
// rule's widths, the search stops before a step once stop(lower, upper,
// least) holds for the bracket and the least value weighed so far (under
// LeastSeen; the better probe's otherwise). `start` is a place already
// known, with its value, that a LeastSeen answer weighs first.
template <class F, class Stop = golden_detail::NeverStop>
  requires std::invocable<const F&, double> && std::predicate<const Stop&, double, double, double>
[[nodiscard]] GoldenMinimum golden_section_minimum(const F& f, double lower, double upper,
                                                   const GoldenSearchRule& rule, const Stop& stop = {},
                                                   std::optional<GoldenMinimum> start = std::nullopt) {
  const double first_lower = lower, first_upper = upper;
  const double g = rule.inverse_ratio;
  double x1 = upper - g * (upper - lower);
  double x2 = lower + g * (upper - lower);
  double f1 = f(x1), f2 = f(x2);
  const bool by_width = rule.absolute_width > 0.0 || rule.relative_width > 0.0;
  const bool least_seen = rule.answer == GoldenAnswer::LeastSeen;
  GoldenMinimum least = start ? *start : GoldenMinimum{x1, f1};
  for (int step = 0; step < rule.max_steps; ++step) {
    if (least_seen) {
      if (!(upper > lower)) break;
      if (golden_detail::better(f1, least.value)) least = {x1, f1};
      if (golden_detail::better(f2, least.value)) least = {x2, f2};
    }
    if (by_width) {
      const double width = std::max(rule.absolute_width,
                                    rule.relative_width * std::max(std::fabs(lower), std::fabs(upper)));
      if (!(upper - lower >= width)) break;
    }
    if constexpr (!std::is_same_v<Stop, golden_detail::NeverStop>) {
      const double so_far =
          least_seen ? least.value : golden_detail::keeps_lower(f1, f2, rule.equal_keeps_lower) ? f1 : f2;
      if (stop(lower, upper, so_far)) break;
    }
    if (golden_detail::keeps_lower(f1, f2, rule.equal_keeps_lower)) {
      upper = x2;
      x2 = x1;
      f2 = f1;
      x1 = upper - g * (upper - lower);
      f1 = f(x1);
    } else {
      lower = x1;
      x1 = x2;
      f1 = f2;
      x2 = lower + g * (upper - lower);
      f2 = f(x2);
    }
  }
  GoldenMinimum best;
  if (least_seen) {
    best = least;
  } else if (rule.answer == GoldenAnswer::Midpoint) {
    best.place = (lower + upper) / 2.0;
    best.value = f(best.place);
  } else {
    best = golden_detail::keeps_lower(f1, f2, rule.equal_keeps_lower) ? GoldenMinimum{x1, f1}
                                                                      : GoldenMinimum{x2, f2};
  }
  if (rule.ends != GoldenEnds::None) {
    const bool own = rule.ends == GoldenEnds::Bracket;
    for (const double end : {own ? lower : first_lower, own ? upper : first_upper}) {
      const double value = f(end);
      if (golden_detail::better(value, best.value)) best = {end, value};
    }
  }
  return best;
}

}  // namespace lv::core
