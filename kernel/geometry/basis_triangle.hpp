#pragma once
// The Cox-de Boor triangle behind every basis evaluation: the knot span,
// the reciprocal span lengths and the level-by-level recursion for the
// orders asked. basis.cpp builds its entry points on it; the surface
// evaluators run it inline where the degrees and orders are known, so that
// one evaluation of a net is one call. Internal to the geometry module.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "kernel/geometry/basis.hpp"

namespace lv::geometry::basis_run {

// The steps of a run are always inlined into it: the runs are the hot path
// of every evaluation, and a call per level or per list of reciprocals
// would cost more than the step.


// Knot windows up to this long are counted rather than halved.
inline constexpr std::size_t kLinearSpanWindow = 32;
// Reciprocal span lengths of degrees up to this live on the stack.
inline constexpr std::size_t kStackTriangleDegree = 30;
// The degree of a triangle run that reads its degree at run time.
inline constexpr std::size_t kAnyDegree = ~std::size_t{0};
// Bernstein spans are run as such up to this degree: the binomial
// coefficients up to it are exact doubles, and their rows fit the stack.
inline constexpr std::size_t kBernsteinDegree = 30;

// Pascal's triangle up to kBernsteinDegree: kBinomials[n][k] = C(n, k),
// every entry an exact integer.
inline constexpr auto kBinomials = [] {
  std::array<std::array<double, kBernsteinDegree + 1>, kBernsteinDegree + 1> c{};
  for (std::size_t n = 0; n <= kBernsteinDegree; ++n) {
    c[n][0] = 1.0;
    for (std::size_t k = 1; k <= n; ++k) c[n][k] = c[n - 1][k - 1] + (k < n ? c[n - 1][k] : 0.0);
  }
  return c;
}();

// 1/x, and 0 for an exactly empty span so that its term drops out of the
// recursion (a NaN counts as non-empty).
// Branch-free: the quotient is formed and then discarded for an empty span,
// as clamped ends make those common and hard to predict.
inline double inv(double x) noexcept {
  const double r = 1.0 / x;
  return x == 0.0 ? 0.0 : r;
}

// x := inv(x) over a list. Two lanes at a time: each lane is the same
// correctly rounded division as the scalar one, so the values are too.
[[gnu::always_inline]] inline void reciprocals_in_place(double* x, std::size_t n) noexcept {
  using Double2 = double __attribute__((vector_size(16)));
  std::size_t i = 0;
  for (; i + 2 <= n; i += 2) {
    Double2 d;
    std::memcpy(&d, x + i, sizeof d);
    const Double2 zero = {0.0, 0.0};
    const Double2 one = {1.0, 1.0};
    const Double2 r = d == zero ? zero : one / d;
    std::memcpy(x + i, &r, sizeof r);
  }
  if (i < n) x[i] = inv(x[i]);
}

// The knot span of t: the largest index s with k[s] <= t, so that the basis is
// continuous from the right at interior knots. Below the first knot (or for a
// NaN t) the first non-empty span is used; at or beyond the last knot the last
// non-empty span is, and the polynomials of those spans are extrapolated.
// Knot vectors are sorted, so the searches are binary.
// Inlined into the triangle's set-up, which is inlined into every entry point.
[[gnu::always_inline]] inline std::size_t knot_span(const std::vector<double>& k, double t) {
  const std::size_t last = k.size() - 1;
  const double key = k[0] <= t ? t : k[0];
  // The last index with k[s] <= key (k[0] <= key holds). Long vectors are
  // halved branch-free down to a window of kLinearSpanWindow knots (the
  // parameters of a tessellation or a search jump between spans, and a
  // mispredicted branch per halving would cost more than the recursion);
  // the window is then counted, compares that do not wait on each other.
  // Knot vectors are sorted, so this is the scan from the back; an unsorted
  // one still stays in bounds.
  std::size_t s = 0;
  std::size_t n = k.size();
  while (n > kLinearSpanWindow) {
    const std::size_t half = n / 2;
    s = k[s + half] <= key ? s + half : s;
    n -= half;
  }
  // k[s] <= key: the count of the window's other knots at or below the key
  // is the step to the span. Counted two knots at a time, four a step in two
  // counts of their own (each lane is the same comparison, and the counts
  // are integers, so their sum is the same in any order).
  using Double2 = double __attribute__((vector_size(16)));
  using Count2 = std::int64_t __attribute__((vector_size(16)));
  const Double2 keys = {key, key};
  Count2 lanes = {0, 0};
  Count2 more = {0, 0};
  const double* const window = k.data() + s;
  std::size_t j = 1;
  for (; j + 4 <= n; j += 4) {
    Double2 d, e;
    std::memcpy(&d, window + j, sizeof d);
    std::memcpy(&e, window + j + 2, sizeof e);
    lanes += d <= keys;  // -1 where the knot is at or below the key
    more += e <= keys;
  }
  if (j + 2 <= n) {
    Double2 d;
    std::memcpy(&d, window + j, sizeof d);
    lanes += d <= keys;
    j += 2;
  }
  lanes += more;
  std::size_t below = static_cast<std::size_t>(-(lanes[0] + lanes[1]));
  if (j < n) below += window[j] <= key ? 1 : 0;
  s += below;
  if (s == last) {
    // The right end belongs to the last non-empty span. k[0] differs from
    // k[last], so the run stops before index 0.
    std::size_t e = 1;
    while (e < last && k[last - e] == k[last]) ++e;
    s = last - e;
  }
  return s;
}

// The reciprocal span lengths of a thread's last few triangle runs of a
// degree read at run time, kRecentMinDegree to kRecentWideDegree, each with
// what it was made of: the degree, the knot count, the span and the bits of
// the knots about the span (every knot the differences read). A run that
// matches all of them takes the same quotients it would compute. find
// leaves the slot to fill when nothing matches, and keep fills it. A
// degree-14 run divides 133 times, and the searches and divisions of a net
// come back to its few spans. The degrees known to the compiler (1, 2, 3, 5
// and 7) divide too few times for the search to pay: a cubic run's twelve
// quotients are six paired divisions, fewer instructions than a search of
// the runs (~86 a call where a cubic net's two directions alternate).
// The spans and knot counts sit in arrays of their own, so that the search
// reads a run's knots only where both match, and it starts at the run that
// answered last: a surface's evaluations come back to the same span many
// times in a row. Any matching run holds the same quotients, so the order of
// the search decides nothing but its length.
inline constexpr std::size_t kRecentMinDegree = 4;
inline constexpr std::size_t kRecentWideDegree = 16;
inline constexpr std::size_t kRecentRuns = 8;
template <std::size_t MaxDegree>
class RecentReciprocalsUpTo {
 public:
  const double* find(std::size_t p, std::size_t len, std::size_t s, const double* knots, std::size_t n) noexcept {
    for (std::size_t k = 0; k < kRecentRuns; ++k) {
      const std::size_t i = (last_ + k) % kRecentRuns;
      if (spans_[i] != s || lens_[i] != len) continue;
      const Run& run = runs_[i];
      if (run.used && run.p == p && run.n == n && same_bits(run.knots.data(), knots, n)) {
        last_ = i;
        return run.reciprocals.data();
      }
    }
    const std::size_t slot = next_;
    next_ = (next_ + 1) % kRecentRuns;
    Run& fill = runs_[slot];
    fill.used = false;
    fill.p = p;
    fill.n = n;
    spans_[slot] = s;
    lens_[slot] = len;
    std::memcpy(fill.knots.data(), knots, n * sizeof(double));
    filling_ = &fill;
    return nullptr;
  }
  void keep(const double* reciprocals, std::size_t count) noexcept {
    if (filling_ == nullptr) return;
    std::memcpy(filling_->reciprocals.data(), reciprocals, count * sizeof(double));
    filling_->used = true;
    filling_ = nullptr;
  }

 private:
  // Bit equality of every knot, without stopping early: the lists are short
  // (a degree-14 run's are 30 knots long), and two are compared a step.
  static bool same_bits(const double* a, const double* b, std::size_t n) noexcept {
    using Bits2 = std::uint64_t __attribute__((vector_size(16)));
    Bits2 differ2 = {0, 0};
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) {
      Bits2 x, y;
      std::memcpy(&x, a + i, sizeof x);
      std::memcpy(&y, b + i, sizeof y);
      differ2 |= x ^ y;
    }
    std::uint64_t differ = differ2[0] | differ2[1];
    if (i < n) differ |= std::bit_cast<std::uint64_t>(a[i]) ^ std::bit_cast<std::uint64_t>(b[i]);
    return differ == 0;
  }
  struct Run {
    bool used = false;
    std::size_t p = 0, n = 0;
    std::array<double, 2 * MaxDegree + 2> knots{};
    std::array<double, MaxDegree*(MaxDegree + 5) / 2 + 1> reciprocals{};
  };
  // A knot count of zero marks a slot never filled: a run's knots are never
  // empty.
  std::array<std::size_t, kRecentRuns> spans_{};
  std::array<std::size_t, kRecentRuns> lens_{};
  std::array<Run, kRecentRuns> runs_{};
  std::size_t next_ = 0;
  std::size_t last_ = 0;
  Run* filling_ = nullptr;
};

using RecentWideReciprocals = RecentReciprocalsUpTo<kRecentWideDegree>;

inline RecentWideReciprocals& recent_wide_reciprocals() noexcept {
  thread_local RecentWideReciprocals recent;
  return recent;
}

// The orders a triangle run produces: min_order .. max_order as given at
// run time.
struct OrderRange {
  std::size_t min_order;
  std::size_t max_order;
  [[nodiscard]] std::size_t low() const noexcept { return min_order; }
  [[nodiscard]] std::size_t high() const noexcept { return max_order; }
};

// Orders 0 .. Top known to the compiler (the point with its first or second
// derivatives, which every surface evaluation asks for), so that a run of a
// known degree has no order left to test.
template <std::size_t Top>
struct LowOrders {
  static constexpr std::size_t low() noexcept { return 0; }
  static constexpr std::size_t high() noexcept { return Top; }
};

// Doubles of reciprocal scratch a run of degree p needs: at most q + 2 per
// level q (indices lo .. hi + 1 with hi - lo <= q).
constexpr std::size_t reciprocal_scratch(std::size_t p) noexcept { return p * (p + 5) / 2 + 1; }

// Row r - low() of a run receives order r: a list of row starts, or rows
// `stride` doubles apart from `base`.
struct RowList {
  double* const* starts;
  [[nodiscard]] double* operator()(std::size_t r) const noexcept { return starts[r]; }
};
struct StridedRows {
  double* base;
  std::size_t stride;
  [[nodiscard]] double* operator()(std::size_t r) const noexcept { return base + r * stride; }
};

// One evaluation of the Cox-de Boor triangle for the orders min_order ..
// max_order (at most the degree) at t, level by level. The value levels are
// shared: order r branches off after level p - r and runs the derivative
// recursion on its own copy from there. The reciprocal span lengths of a level
// are computed once and used by every order that passes the level, so a point
// with two derivatives costs the divisions of one order. Each order's values
// are those of the recursion run for that order alone, bit for bit.
class BasisTriangle {
 public:
  // Inlined into each entry point, as are the tests that pick a run: the
  // triangle then lives in registers up to the run's call.
  [[gnu::always_inline]] BasisTriangle(const std::vector<double>& k, std::size_t p, double t)
      : kp_(k.data()), len_(k.size()), p_(p), t_(t), s_(knot_span(k, t)),
        start_(s_ >= p ? s_ - p : 0) {}

  // out[r - min_order] receives order r; min_order <= max_order <= p.
  void run(std::size_t min_order, std::size_t max_order, BasisValues* out) const {
    std::array<double*, kMaxBasisOrders> rows;
    for (std::size_t r = min_order; r <= max_order; ++r) {
      out[r - min_order].values.assign_zeros(p_ + 2);
      rows[r - min_order] = out[r - min_order].values.data();
    }
    run_rows(OrderRange{min_order, max_order}, RowList{rows.data()});
    for (std::size_t r = min_order; r <= max_order; ++r) {
      out[r - min_order].values.truncate(size());
      out[r - min_order].start = start_;
    }
  }

  // The same into plain rows: rows(r - orders.low()) holds at least p + 2
  // doubles and receives order r, for the orders up to the degree (those
  // above it are not run). Entries 0 .. size() - 1 of each row are the
  // result. Inlined into each entry point: the common case is a span of a
  // small degree with its whole levels, one call.
  template <class Orders, class Rows>
  [[gnu::always_inline]] void run_rows(Orders orders, Rows rows) const {
    // The common small degrees (and the quintics, and the curves of degree 7
    // the STEP export fits) run with the degree known to the compiler: the
    // same steps in the same order, their loops unrolled.
    switch (p_) {
      case 1:
        return run_rows_of<1>(orders, rows);
      case 2:
        return run_rows_of<2>(orders, rows);
      case 3:
        return run_rows_of<3>(orders, rows);
      case 5:
        return run_rows_of<5>(orders, rows);
      case 7:
        return run_rows_of<7>(orders, rows);
      default:
        return run_general_rows<kAnyDegree>(orders, rows);
    }
  }

  // Whether the functions of the span are the Bernstein polynomials of its
  // degree over it: whole levels, a non-empty span, and every knot they
  // read (k[s - p + 1] .. k[s + p]) at one of its two ends, as on every
  // span of a piecewise Bezier knot vector (a loft's net across its
  // sections). For the degrees the triangle runs at run time, up to
  // kBernsteinDegree.
  // The knots are read only once the span's levels are known whole, so
  // that a vector too short for its degree (an invalid curve, whose span
  // can lie before the first knot) is never read outside; of the knots, the
  // one before the span is compared first: every other span of a high
  // degree (a C2 loft's) is told by that one comparison.
  [[nodiscard, gnu::always_inline]] bool bernstein_span() const noexcept {
    return p_ <= kBernsteinDegree && full_levels() && kp_[s_ + 1 - p_] == kp_[s_] && kp_[s_] < kp_[s_ + 1] &&
           kp_[s_ + p_] == kp_[s_ + 1];
  }

  // The rows where bernstein_span() holds, in O(p) a row instead of the
  // triangle's O(p^2): with x = (t - a) / (b - a) and y = (b - t) / (b - a)
  // over the span [a, b], order r is the Bernstein row of degree d = p - r,
  // C(d, j) x^j y^(d - j), differenced r times (the derivative of a degree-q
  // row is q / (b - a) times the differences of its degree q - 1 row). The
  // same polynomials as the triangle's, to rounding. Two entries a step:
  // each lane performs the scalar steps' rounded operations in their order,
  // so the rows do not depend on the pairing.
  template <class Orders, class Rows>
  [[gnu::always_inline]] void run_bernstein_rows(Orders orders, Rows rows) const {
    using Double2 = double __attribute__((vector_size(16)));
    const std::size_t p = p_;
    const std::size_t min_order = orders.low();
    const std::size_t max_order = std::min(orders.high(), p);
    const double a = kp_[s_];
    const double b = kp_[s_ + 1];
    const double h = 1.0 / (b - a);
    const double x = (t_ - a) * h;
    const double y = (b - t_) * h;
    // xs[j] = x^j and ys[k] = y^(p - k), each power the one before times x
    // or y; the padding past p keeps the pairs below in bounds.
    std::array<double, kBernsteinDegree + 2> xs;
    std::array<double, kBernsteinDegree + 2> ys;
    xs[0] = 1.0;
    ys[p] = 1.0;
    for (std::size_t i = 1; i <= p; ++i) {
      xs[i] = xs[i - 1] * x;
      ys[p - i] = ys[p - i + 1] * y;
    }
    xs[p + 1] = 0.0;
    ys[p + 1] = 0.0;
    // The rows of the differences: entry j + 1 holds entry j, entries 0 and
    // past the row's last are zeros.
    std::array<double, kBernsteinDegree + 4> left;
    std::array<double, kBernsteinDegree + 4> right;
    for (std::size_t r = min_order; r <= max_order; ++r) {
      double* const row = rows(r - min_order);
      const std::size_t d = p - r;
      const double* const c = kBinomials[d].data();
      // C(d, j) x^j y^(d - j), with y^(d - j) = ys[r + j].
      double* const first = r == 0 ? row : left.data() + 1;
      const auto bernstein = [&](std::size_t j) __attribute__((always_inline)) {
        Double2 cj, xj, yj;
        std::memcpy(&cj, c + j, sizeof cj);
        std::memcpy(&xj, xs.data() + j, sizeof xj);
        std::memcpy(&yj, ys.data() + r + j, sizeof yj);
        const Double2 out = cj * xj * yj;
        std::memcpy(first + j, &out, sizeof out);
      };
      std::size_t j = 0;
      for (; j + 2 <= d + 1; j += 2) bernstein(j);
      if (j <= d) first[j] = c[j] * xs[j] * ys[r + j];
      if (r == 0) {
        row[p + 1] = 0.0;
        continue;
      }
      // Degree q - 1 to q: entry j is f (entry j - 1 - entry j) of the row
      // below, whose entries -1 and q - 1 are zero.
      double* from = left.data();
      double* to = right.data();
      from[0] = 0.0;
      for (std::size_t q = d + 1; q <= p; ++q) {
        from[q + 1] = 0.0;
        const double f = static_cast<double>(q) * h;
        const Double2 ff = {f, f};
        double* const out = q == p ? row : to + 1;
        std::size_t k = 0;
        for (; k + 2 <= q + 1; k += 2) {
          Double2 lo, hi;
          std::memcpy(&lo, from + k, sizeof lo);
          std::memcpy(&hi, from + k + 1, sizeof hi);
          const Double2 step = ff * (lo - hi);
          std::memcpy(out + k, &step, sizeof step);
        }
        if (k <= q) out[k] = f * (from[k] - from[k + 1]);
        to[0] = 0.0;
        std::swap(from, to);
      }
      row[p + 1] = 0.0;
    }
  }

  template <std::size_t P, class Orders, class Rows>
  [[gnu::always_inline]] void run_rows_of(Orders orders, Rows rows) const {
    if (full_levels()) return run_full_rows<P>(orders, rows);
    run_general_rows<P>(orders, rows);
  }

  // The run over any span, for degree P or for the triangle's own degree
  // when P is kAnyDegree, with its reciprocal scratch on the stack, or on
  // the heap for degrees above kStackTriangleDegree. A Bernstein span of a
  // degree read at run time is told here, out of line, so that the inlined
  // dispatch above stays as small as it was for the low degrees every
  // evaluator runs.
  template <std::size_t P, class Orders, class Rows>
  [[gnu::noinline]] void run_general_rows(Orders orders, Rows rows) const {
    if constexpr (P == kAnyDegree) {
      if (bernstein_span()) return run_bernstein_rows(orders, rows);
    }
    if constexpr (P != kAnyDegree) {
      std::array<double, reciprocal_scratch(P)> reciprocals;
      general_rows<P>(orders, rows, reciprocals.data());
    } else if (p_ <= kStackTriangleDegree) {
      std::array<double, reciprocal_scratch(kStackTriangleDegree)> reciprocals;
      general_rows<P>(orders, rows, reciprocals.data());
    } else {
      std::vector<double> reciprocals(reciprocal_scratch(p_));
      general_rows<P>(orders, rows, reciprocals.data());
    }
  }

  // The reciprocal span lengths of the run at this span, level by level as
  // the run takes them, into iv (reciprocal_scratch(p) doubles, for degree P
  // or the triangle's own degree); returns their count.
  template <std::size_t P>
  [[gnu::always_inline]] std::size_t form_reciprocals(double* iv) const noexcept {
    const std::size_t p = P == kAnyDegree ? p_ : P;
    std::size_t count = 0;
    for (std::size_t q = 1; q <= p; ++q) {
      std::size_t lo, hi;
      if (!level_range(q, lo, hi)) continue;
      for (std::size_t j = lo; j <= hi + 1; ++j) iv[count++] = kp_[j + q] - kp_[j];
    }
    reciprocals_in_place(iv, count);
    return count;
  }

  // run_general_rows' work; iv holds reciprocal_scratch(p) doubles.
  template <std::size_t P, class Orders, class Rows>
  [[gnu::always_inline]] void general_rows(Orders orders, Rows rows, double* iv) const {
    const std::size_t p = P == kAnyDegree ? p_ : P;
    const std::size_t min_order = orders.low();
    const std::size_t max_order = std::min(orders.high(), p);
    // The lowest order branches off last: its row carries the value levels.
    double* const v = rows(0);
    for (std::size_t j = 0; j < p + 2; ++j) v[j] = 0.0;
    v[s_ - start_] = 1.0;

    // The reciprocal span lengths of every level first: they do not depend
    // on each other, so the divisions overlap (two at a time where the
    // target allows) instead of waiting level by level. They depend on the
    // knots about the span alone, so a run of a degree read at run time,
    // kRecentMinDegree to kRecentWideDegree, takes them from the thread's
    // recent runs where those knots match bit for bit.
    const double* level = nullptr;
    // Every knot the differences read: k[s - p] .. k[s + p + 1], within
    // the vector.
    [[maybe_unused]] const std::size_t first = s_ >= p ? s_ - p : 0;
    [[maybe_unused]] const std::size_t last = std::min(s_ + p + 1, len_ - 1);
    RecentWideReciprocals* wide = nullptr;
    if constexpr (P == kAnyDegree) {
      if (p >= kRecentMinDegree && p <= kRecentWideDegree) {
        wide = &recent_wide_reciprocals();
        level = wide->find(p, len_, s_, kp_ + first, last - first + 1);
      }
    }
    if (level == nullptr) {
      const std::size_t count = form_reciprocals<P>(iv);
      level = iv;
      if (wide != nullptr) wide->keep(iv, count);
    }
    if constexpr (P == kAnyDegree) {
      // Whole levels (lo = s - q and hi = s at every level): the same steps
      // with every entry at a fixed offset from the span, as in full_rows.
      if (full_levels()) {
        const double* const ks = kp_ + s_;
        const double t = t_;
        for (std::size_t q = 1; q <= p; ++q) {
          const std::size_t branching = p - q + 1;
          if (branching > min_order && branching <= max_order) {
            double* const to = rows(branching - min_order);
            std::memcpy(to, v, (p + 2) * sizeof(double));
          }
          const std::size_t first_branched = std::max(branching, min_order + 1);
          for (std::size_t r = first_branched; r <= max_order; ++r) {
            whole_derivative_level(rows(r - min_order) + (p - q), q, level);
          }
          if (q + min_order <= p) {
            whole_value_level(v + (p - q), q, ks, t, level);
          } else {
            whole_derivative_level(v + (p - q), q, level);
          }
          level += q + 2;
        }
        return;
      }
    }

    // The levels take their reciprocals in the order they were formed.
    for (std::size_t q = 1; q <= p; ++q) {
      // Order p - q + 1 has had its value levels 1 .. q - 1 and branches now.
      const std::size_t branching = p - q + 1;
      if (branching > min_order && branching <= max_order) {
        double* const to = rows(branching - min_order);
        std::memcpy(to, v, (p + 2) * sizeof(double));
      }
      std::size_t lo, hi;
      if (!level_range(q, lo, hi)) continue;
      // Raw pointers keep the loops free of bounds bookkeeping; every index
      // stays inside the knots (j + q <= len - 1) and the rows (<= p + 1).
      const std::size_t first_branched = std::max(branching, min_order + 1);
      for (std::size_t r = first_branched; r <= max_order; ++r) {
        derivative_level(rows(r - min_order), q, lo, hi, level);
      }
      if (q + min_order <= p) {
        value_level(v, q, lo, hi, level);
      } else {
        derivative_level(v, q, lo, hi, level);
      }
      level += hi - lo + 2;
    }
  }

  // Whether every level's range is whole, lo = s - q and hi = s: the span
  // has p knots before it and p + 1 after it, as every span of a clamped
  // knot vector has.
  [[nodiscard, gnu::always_inline]] bool full_levels() const noexcept { return s_ >= p_ && len_ >= p_ + 2 && s_ <= len_ - 2 - p_; }

  // run_rows_of<P> where full_levels() holds. Every index is then a fixed
  // offset from the span (row entry i - start = p - q + m for i = s - q + m,
  // knot k[s + d] = ks[d]), so with the degree known the loops unroll
  // completely, and with the orders known too no order is tested. The same
  // steps as the general run in the same order (the reciprocals level by
  // level, lo first; each level's updates lo first), so the same bits.
  template <std::size_t P, class Orders, class Rows>
  [[gnu::noinline]] void run_full_rows(Orders orders, Rows rows) const {
    full_rows<P>(orders, rows);
  }

  // run_full_rows' work, for the evaluators that run it inline: with the
  // degree, the orders and the row stride known there, the rows can stay in
  // registers between the triangle and the sums that read them.
  template <std::size_t P, class Orders, class Rows>
  [[gnu::always_inline]] void full_rows(Orders orders, Rows rows) const {
    constexpr std::size_t p = P;
    constexpr std::ptrdiff_t pd = static_cast<std::ptrdiff_t>(P);
    const std::size_t min_order = orders.low();
    const std::size_t max_order = std::min(orders.high(), p);
    const double* const ks = kp_ + s_;
    const double t = t_;
    double* const v = rows(0);
#pragma GCC unroll 8
    for (std::size_t j = 0; j < p + 2; ++j) v[j] = 0.0;
    v[p] = 1.0;

    constexpr std::size_t kCount = p * (p + 5) / 2;
    std::array<double, reciprocal_scratch(P)> iv;
    std::size_t count = 0;
#pragma GCC unroll 8
    for (std::ptrdiff_t q = 1; q <= pd; ++q) {
      // j = s - q + m: k[j + q] - k[j].
#pragma GCC unroll 8
      for (std::ptrdiff_t m = 0; m <= q + 1; ++m) iv[count++] = ks[m] - ks[m - q];
    }
    reciprocals_in_place(iv.data(), kCount);
    const double* level = iv.data();

#pragma GCC unroll 8
    for (std::size_t q = 1; q <= p; ++q) {
      const std::size_t branching = p - q + 1;
      if (branching > min_order && branching <= max_order) {
        double* const to = rows(branching - min_order);
#pragma GCC unroll 8
        for (std::size_t j = 0; j < p + 2; ++j) to[j] = v[j];
      }
      const std::size_t first_branched = std::max(branching, min_order + 1);
#pragma GCC unroll 8
      for (std::size_t r = first_branched; r <= max_order; ++r) {
        full_derivative_level<P>(rows(r - min_order), q, level);
      }
      if (q + min_order <= p) {
        // value_level with lo = s - q.
        double* const b = v + (p - q);
        double a = (t - ks[-static_cast<std::ptrdiff_t>(q)]) * level[0];
#pragma GCC unroll 8
        for (std::size_t m = 0; m <= q; ++m) {
          const double r = (ks[m + 1] - t) * level[m + 1];
          b[m] = a * b[m] + r * b[m + 1];
          a = 1.0 - r;
        }
      } else {
        full_derivative_level<P>(v, q, level);
      }
      level += q + 2;
    }
  }

  // value_level with lo = s - q, hi = s, from the level's first entry b
  // (row entry p - q), knot k[s + d] at ks[d]. Two entries a step: entry m
  // reads entries m and m + 1 as the level found them (m + 1 is written
  // after it), and its left factor is 1 - r of entry m - 1, which depends on
  // the knots alone; so each lane performs the scalar update's rounded
  // operations in the same order and the level comes out the same bits.
  // For the high degrees the general run takes (a loft's 14), whose levels
  // are long.
  [[gnu::always_inline]] static void whole_value_level(double* b, std::size_t q, const double* ks, double t,
                                                       const double* iv) noexcept {
    using Double2 = double __attribute__((vector_size(16)));
    double a = (t - ks[-static_cast<std::ptrdiff_t>(q)]) * iv[0];
    const Double2 tt = {t, t};
    std::size_t m = 0;
    for (; m + 1 <= q; m += 2) {
      Double2 k, g, here, next;
      std::memcpy(&k, ks + m + 1, sizeof k);
      std::memcpy(&g, iv + m + 1, sizeof g);
      std::memcpy(&here, b + m, sizeof here);
      std::memcpy(&next, b + m + 1, sizeof next);
      const Double2 r = (k - tt) * g;
      const Double2 left = {a, 1.0 - r[0]};
      const Double2 out = left * here + r * next;
      std::memcpy(b + m, &out, sizeof out);
      a = 1.0 - r[1];
    }
    if (m == q) {
      const double r = (ks[m + 1] - t) * iv[m + 1];
      b[m] = a * b[m] + r * b[m + 1];
    }
  }

  // derivative_level with lo = s - q, hi = s, from the level's first entry
  // b (row entry p - q).
  [[gnu::always_inline]] static void whole_derivative_level(double* b, std::size_t q, const double* iv) noexcept {
    const double qd = static_cast<double>(q);
    double a = iv[0];
#pragma GCC unroll 4
    for (std::size_t m = 0; m <= q; ++m) {
      const double g = iv[m + 1];
      b[m] = qd * (a * b[m] - g * b[m + 1]);
      a = g;
    }
  }

  // derivative_level with lo = s - q, hi = s.
  template <std::size_t P>
  [[gnu::always_inline]] static void full_derivative_level(double* row, std::size_t q, const double* iv) noexcept {
    const double qd = static_cast<double>(q);
    double* const b = row + (P - q);
    double a = iv[0];
#pragma GCC unroll 8
    for (std::size_t m = 0; m <= q; ++m) {
      const double g = iv[m + 1];
      b[m] = qd * (a * b[m] - g * b[m + 1]);
      a = g;
    }
  }

  [[nodiscard]] std::size_t start() const noexcept { return start_; }
  // Entries per row: p + 1, fewer where the window runs past the last basis
  // function.
  [[nodiscard]] std::size_t size() const noexcept { return std::min(p_ + 1, len_ - 1 - p_ - start_); }

 private:
  // b[j] stands for basis index start + j; iv[j - lo] = inv(k[j + q] - k[j]).
  [[gnu::always_inline]] void value_level(double* b, std::size_t q, std::size_t lo, std::size_t hi,
                   const double* iv) const noexcept {
    const double* const k = kp_;
    double a = (t_ - k[lo]) * iv[0];
    for (std::size_t i = lo; i <= hi; ++i) {
      const double r = (k[i + q + 1] - t_) * iv[i + 1 - lo];
      b[i - start_] = a * b[i - start_] + r * b[i - start_ + 1];
      a = 1.0 - r;
    }
  }

  [[gnu::always_inline]] void derivative_level(double* b, std::size_t q, std::size_t lo, std::size_t hi,
                        const double* iv) const noexcept {
    const double qd = static_cast<double>(q);
    double a = iv[0];
    for (std::size_t i = lo; i <= hi; ++i) {
      const double g = iv[i + 1 - lo];
      b[i - start_] = qd * (a * b[i - start_] - g * b[i - start_ + 1]);
      a = g;
    }
  }

  // Indices of basis functions updated at level q: max(s - q, 0) ..
  // min(s, len - 2 - q), possibly empty.
  [[gnu::always_inline]] bool level_range(std::size_t q, std::size_t& lo, std::size_t& hi) const noexcept {
    lo = s_ >= q ? s_ - q : 0;
    if (len_ < q + 2) return false;
    hi = std::min(s_, len_ - 2 - q);
    return lo <= hi;
  }

  const double* kp_;
  std::size_t len_;
  std::size_t p_;
  double t_;
  std::size_t s_;
  std::size_t start_;
};

}  // namespace lv::geometry::basis_run
