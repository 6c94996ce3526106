#include "kernel/core/golden_search.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "kernel/core/math_constants.hpp"

namespace lv::core {
namespace {

constexpr GoldenSearchRule kFull{.max_steps = 100};

TEST(GoldenSearch, FindsKnownMinimaUnderEveryAnswer) {
  struct Case {
    const char* name;
    std::function<double(double)> f;
    double lower, upper;
    double place, value;
    double place_tolerance;
  };
  const Case cases[] = {
      {"parabola", [](double x) { return (x - 0.3) * (x - 0.3) + 2.0; }, -1.0, 1.0, 0.3, 2.0, 1e-7},
      {"cosine", [](double x) { return std::cos(x); }, 2.0, 4.0, kPi, -1.0, 1e-7},
      {"kink", [](double x) { return std::fabs(x - 0.123456789); }, 0.0, 1.0, 0.123456789, 0.0, 1e-12},
      {"quartic", [](double x) { return std::pow(x + 2.0, 4.0) - 1.0; }, -5.0, 0.0, -2.0, -1.0, 1e-3},
      {"exp rise", [](double x) { return std::exp(x) - 2.0 * x; }, -3.0, 3.0, std::log(2.0), 2.0 - 2.0 * std::log(2.0),
       1e-7},
      {"far interval", [](double x) { return (x - 1e6) * (x - 1e6); }, 1e6 - 3.0, 1e6 + 1.0, 1e6, 0.0, 1e-3},
  };
  const GoldenAnswer answers[] = {GoldenAnswer::BetterProbe, GoldenAnswer::Midpoint};
  for (const auto& c : cases) {
    for (const GoldenAnswer answer : answers) {
      SCOPED_TRACE(testing::Message() << c.name << " answer " << static_cast<int>(answer));
      GoldenSearchRule rule = kFull;
      rule.answer = answer;
      const GoldenMinimum m = golden_section_minimum(c.f, c.lower, c.upper, rule);
      EXPECT_NEAR(m.place, c.place, c.place_tolerance);
      EXPECT_NEAR(m.value, c.value, 1e-12);
      // The value answered is the function's at the place answered.
      EXPECT_EQ(m.value, c.f(m.place));
      EXPECT_GE(m.place, c.lower);
      EXPECT_LE(m.place, c.upper);
    }
  }
}

// A minimum at an end of the interval: the bracket closes on it (the end
// itself stays one of the bracket's), and asking for the ends answers the
// end exactly.
TEST(GoldenSearch, EndPointMinimaAreAnsweredByTheEnds) {
  const auto rising = [](double x) { return x * x * x + x; };  // least at the lower end on [0.5, 2]
  const auto falling = [](double x) { return -std::sqrt(x); };  // least at the upper end on [1, 9]
  for (const GoldenEnds ends : {GoldenEnds::Bracket, GoldenEnds::Interval}) {
    SCOPED_TRACE(static_cast<int>(ends));
    const GoldenSearchRule rule{.max_steps = 60, .ends = ends};
    const GoldenMinimum low = golden_section_minimum(rising, 0.5, 2.0, rule);
    EXPECT_EQ(low.place, 0.5);
    EXPECT_EQ(low.value, 0.625);
    const GoldenMinimum high = golden_section_minimum(falling, 1.0, 9.0, rule);
    EXPECT_EQ(high.place, 9.0);
    EXPECT_EQ(high.value, -3.0);
  }
  // Without the ends the answer is inside, a step's narrowing from the end.
  const GoldenMinimum inside = golden_section_minimum(rising, 0.5, 2.0, {.max_steps = 60});
  EXPECT_GT(inside.place, 0.5);
  EXPECT_LT(inside.place, 0.5 + 1e-11);
}

// Of two dips, the search follows the probes into one; only the interval's
// ends stand against it, the last bracket's do not reach the other dip.
TEST(GoldenSearch, IntervalEndsBeatALocalMinimum) {
  // A shallow dip at 0.6 (-1) the probes fall into, and a fall to -2 at the lower end.
  const auto f = [](double x) { return x < 0.2 ? -2.0 + 10.0 * x : -(1.0 - 25.0 * (x - 0.6) * (x - 0.6)); };
  const GoldenMinimum local = golden_section_minimum(f, 0.0, 1.0, {.max_steps = 80, .ends = GoldenEnds::Bracket});
  EXPECT_NEAR(local.place, 0.6, 1e-7);
  const GoldenMinimum global =
      golden_section_minimum(f, 0.0, 1.0, {.max_steps = 80, .ends = GoldenEnds::Interval});
  EXPECT_EQ(global.place, 0.0);
  EXPECT_EQ(global.value, -2.0);
}

// On a flat function every pair of probes is equal: the side the rule keeps
// on equal values walks the bracket to that end.
TEST(GoldenSearch, FlatFunctionFollowsTheEqualSide) {
  const auto flat = [](double) { return 5.0; };
  const GoldenMinimum lower = golden_section_minimum(flat, 0.0, 1.0, {.max_steps = 80, .equal_keeps_lower = true});
  const GoldenMinimum upper = golden_section_minimum(flat, 0.0, 1.0, {.max_steps = 80, .equal_keeps_lower = false});
  EXPECT_LT(lower.place, 1e-12);
  EXPECT_GT(upper.place, 1.0 - 1e-12);
  EXPECT_EQ(lower.value, 5.0);
  EXPECT_EQ(upper.value, 5.0);
  // The ends do not replace an equal answer.
  const GoldenMinimum with_ends = golden_section_minimum(
      flat, 0.0, 1.0, {.max_steps = 10, .answer = GoldenAnswer::Midpoint, .ends = GoldenEnds::Interval});
  EXPECT_GT(with_ends.place, 0.0);
  EXPECT_LT(with_ends.place, 1.0);
}

// The widths stop the search before a step; the step cap bounds it. Counted
// by the calls of the function: two probes, then one a step, then one for
// the midpoint.
TEST(GoldenSearch, StopRuleCountsSteps) {
  struct Case {
    GoldenSearchRule rule;
    double lower, upper;
    int calls;
  };
  // 0.618^n < 1e-3 from n = 15; relative to the larger magnitude 100.
  const Case cases[] = {
      {{.max_steps = 40, .answer = GoldenAnswer::Midpoint}, 0.0, 1.0, 2 + 40 + 1},
      {{.max_steps = 0, .answer = GoldenAnswer::Midpoint}, 0.0, 1.0, 2 + 0 + 1},
      {{.max_steps = 40, .absolute_width = 1e-3, .answer = GoldenAnswer::Midpoint}, 0.0, 1.0, 2 + 15 + 1},
      {{.max_steps = 10, .absolute_width = 1e-3, .answer = GoldenAnswer::Midpoint}, 0.0, 1.0, 2 + 10 + 1},
      {{.max_steps = 40, .relative_width = 1e-5, .answer = GoldenAnswer::Midpoint}, 99.0, 100.0, 2 + 15 + 1},
      // The larger of the two widths decides.
      {{.max_steps = 40, .absolute_width = 1e-9, .relative_width = 1e-5, .answer = GoldenAnswer::Midpoint},
       99.0, 100.0, 2 + 15 + 1},
      // An interval already narrower takes no step; one given backwards is narrower than any width.
      {{.max_steps = 40, .absolute_width = 2.0, .answer = GoldenAnswer::Midpoint}, 0.0, 1.0, 2 + 0 + 1},
      {{.max_steps = 40, .absolute_width = 1e-3, .answer = GoldenAnswer::Midpoint}, 1.0, 0.0, 2 + 0 + 1},
      {{.max_steps = 40, .ends = GoldenEnds::Bracket}, 0.0, 1.0, 2 + 40 + 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "steps " << c.rule.max_steps << " widths " << c.rule.absolute_width << " "
                                    << c.rule.relative_width << " on [" << c.lower << ", " << c.upper << "]");
    int calls = 0;
    const GoldenMinimum m = golden_section_minimum(
        [&](double x) {
          ++calls;
          return (x - 0.7) * (x - 0.7);
        },
        c.lower, c.upper, c.rule);
    EXPECT_EQ(calls, c.calls);
    EXPECT_TRUE(std::isfinite(m.place));
  }
}

// A value that is not a number never wins over one that is: a hole in the
// function (NaN on a span) that a first probe falls in, on either side,
// neither draws the search away from the minimum nor becomes the answer;
// and an answer that is not a number gives way to an end that is.
TEST(GoldenSearch, NonFiniteValuesNeverWin) {
  struct Case {
    double hole_lower, hole_upper;  // the span where f is NaN
    double place;                   // the least number
  };
  // The first probes on [0, 1] are at 0.382 and 0.618.
  const Case cases[] = {{0.55, 0.7, 0.3}, {0.3, 0.45, 0.8}};
  for (const auto& c : cases) {
    const auto holed = [&](double x) {
      return x > c.hole_lower && x < c.hole_upper ? kNaN : (x - c.place) * (x - c.place);
    };
    for (const bool equal_keeps_lower : {true, false}) {
      for (const GoldenAnswer answer : {GoldenAnswer::BetterProbe, GoldenAnswer::Midpoint}) {
        SCOPED_TRACE(testing::Message() << "least at " << c.place << " keeps lower " << equal_keeps_lower
                                        << " answer " << static_cast<int>(answer));
        const GoldenMinimum m = golden_section_minimum(
            holed, 0.0, 1.0,
            {.max_steps = 80, .equal_keeps_lower = equal_keeps_lower, .answer = answer, .ends = GoldenEnds::Bracket});
        EXPECT_NEAR(m.place, c.place, 1e-7);
        EXPECT_FALSE(std::isnan(m.value));
      }
    }
  }
  // Not a number everywhere but at the upper end: that end is the answer.
  const auto only_end = [](double x) { return x == 2.0 ? 7.0 : kNaN; };
  const GoldenMinimum end = golden_section_minimum(
      only_end, 1.0, 2.0, {.max_steps = 20, .answer = GoldenAnswer::Midpoint, .ends = GoldenEnds::Interval});
  EXPECT_EQ(end.place, 2.0);
  EXPECT_EQ(end.value, 7.0);
}

// A stop given the bracket and the least value so far: a search for the
// nearest point to a pole stops once the bracket is a quarter of the
// distance found. The least value weighed is the answer: the start's when
// no probe beats it; the probes' otherwise, each weighed before its step
// (the one the last allowed step makes is not: the steps ran out).
TEST(GoldenSearch, LeastSeenStopsOnTheValueFoundSoFar) {
  struct Call {
    double place, value;
  };
  struct Case {
    const char* name;
    double miss;        // the least distance, at 0.3
    double lower, upper;
    GoldenMinimum start;
    int max_steps;
  };
  const auto distance = [](double miss) {
    return [miss](double t) { return std::hypot(t - 0.3, miss); };
  };
  const Case cases[] = {
      {"beside", 1e-3, 0.0, 1.0, {0.5, std::hypot(0.2, 1e-3)}, 60},
      {"through", 0.0, 0.0, 1.0, {0.5, 0.2}, 60},    // the stop never holds: the steps run out
      {"few steps", 1e-3, 0.0, 1.0, {0.5, std::hypot(0.2, 1e-3)}, 5},
      {"start wins", 1e-3, 0.0, 1.0, {0.3, 1e-3}, 60},
      {"empty", 1e-3, 0.4, 0.4, {0.4, std::hypot(0.1, 1e-3)}, 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto f = distance(c.miss);
    std::vector<Call> calls;
    std::vector<double> least_given;
    const GoldenMinimum m = golden_section_minimum(
        [&](double t) {
          calls.push_back({t, f(t)});
          return calls.back().value;
        },
        c.lower, c.upper, {.max_steps = c.max_steps, .answer = GoldenAnswer::LeastSeen},
        [&](double lower, double upper, double least) {
          least_given.push_back(least);
          return upper - lower <= 0.25 * least;
        },
        c.start);
    // The least given to the stop never rises, and the answer is the last one given.
    for (std::size_t k = 1; k < least_given.size(); ++k) EXPECT_LE(least_given[k], least_given[k - 1]);
    if (!least_given.empty()) EXPECT_EQ(m.value, least_given.back());
    // The answer is the least of the start and the calls but the last (the first such).
    GoldenMinimum want = c.start;
    const bool steps_ran_out = static_cast<int>(calls.size()) == 2 + c.max_steps;
    for (std::size_t k = 0; k + (steps_ran_out ? 1 : 0) < calls.size(); ++k) {
      if (calls[k].value < want.value) want = {calls[k].place, calls[k].value};
    }
    if (c.lower == c.upper) EXPECT_EQ(calls.size(), 2u);  // an empty bracket takes no step
    EXPECT_EQ(m.place, want.place);
    EXPECT_EQ(m.value, want.value);
    if (c.miss > 0.0 && c.max_steps == 60 && c.lower < c.upper) {
      EXPECT_FALSE(steps_ran_out);
      EXPECT_LE(std::fabs(m.place - 0.3), 0.25 * m.value);
    }
  }
  // Under another answer the stop is given the better probe's value.
  std::vector<double> given;
  const auto f = distance(0.0);
  (void)golden_section_minimum(f, 0.0, 1.0, {.max_steps = 3}, [&](double, double, double v) {
    given.push_back(v);
    return false;
  });
  ASSERT_EQ(given.size(), 3u);
  EXPECT_EQ(given[0], std::min(f(1.0 - kInverseGoldenRatio), f(kInverseGoldenRatio)));
}

}  // namespace
}  // namespace lv::core
