#include "core/part/sketch/spline.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace lv::part {

namespace {

constexpr std::uint32_t kMaxDegree = 9;
constexpr double kPivotFloor = 1e-300;

double knot_tolerance(double u) { return (std::fabs(u) + 1.0) * 1e-12; }

// A sequence with a movable gap: inserting at positions that only move
// forward costs O(1) amortised, which is how Bezier extraction inserts its
// knots and control points (left to right).
template <typename T>
class GapBuffer {
 public:
  explicit GapBuffer(std::vector<T> items) : buf_(std::move(items)), gap_start_(buf_.size()), gap_end_(buf_.size()) {}

  std::size_t size() const { return buf_.size() - (gap_end_ - gap_start_); }
  const T& operator[](std::size_t i) const { return i < gap_start_ ? buf_[i] : buf_[i + (gap_end_ - gap_start_)]; }
  T& operator[](std::size_t i) { return i < gap_start_ ? buf_[i] : buf_[i + (gap_end_ - gap_start_)]; }

  void insert(std::size_t pos, const T& value) {
    if (gap_start_ == gap_end_) grow();
    while (gap_start_ > pos) buf_[--gap_end_] = buf_[--gap_start_];
    while (gap_start_ < pos) buf_[gap_start_++] = buf_[gap_end_++];
    buf_[gap_start_++] = value;
  }

 private:
  void grow() {
    const std::size_t tail = buf_.size() - gap_end_;
    const std::size_t extra = std::max<std::size_t>(16, buf_.size());
    buf_.resize(buf_.size() + extra);
    std::move_backward(buf_.begin() + static_cast<std::ptrdiff_t>(gap_end_),
                       buf_.begin() + static_cast<std::ptrdiff_t>(gap_end_ + tail), buf_.end());
    gap_end_ += extra;
  }

  std::vector<T> buf_;
  std::size_t gap_start_;
  std::size_t gap_end_;
};

// The first index in [lo, hi) where pred turns true, pred being false then
// true along the range.
template <typename Pred>
std::size_t first_index(std::size_t lo, std::size_t hi, Pred pred) {
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (pred(mid)) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

// The knots within knot_tolerance(u) of u, as the index range [first, last).
// Knots are sorted, and k - u rounds monotonically in k, so these knots are
// contiguous: the same knots a scan of the whole vector finds.
std::pair<std::size_t, std::size_t> knots_near(const GapBuffer<double>& knots, double u) {
  const double tol = knot_tolerance(u);
  const std::size_t first = first_index(0, knots.size(), [&](std::size_t i) { return knots[i] - u >= -tol; });
  const std::size_t last = first_index(first, knots.size(), [&](std::size_t i) { return knots[i] - u > tol; });
  return {first, last};
}

// Inserts u once (Boehm's rule) into the knots and control points.
// `window` is scratch space, kept by the caller between insertions.
void insert_knot(std::size_t p, GapBuffer<Homog>& pts, GapBuffer<double>& knots, double u,
                 std::vector<Homog>& window) {
  const std::size_t m = pts.size();
  // The span: below the domain's end the last i in [p, m) with
  // knots[i] <= u < knots[i + 1]; at or past it the last i in (p, m) with
  // knots[i] < u; p when there is none.
  std::size_t j = p;
  if (u >= knots[m]) {
    const std::size_t below = first_index(0, knots.size(), [&](std::size_t i) { return !(knots[i] < u); });
    if (below > 0 && std::min(below - 1, m - 1) > p) j = std::min(below - 1, m - 1);
  } else {
    const std::size_t above = first_index(0, knots.size(), [&](std::size_t i) { return u < knots[i]; });
    if (above > 0 && above - 1 >= p && above - 1 < m) j = above - 1;
  }
  // The new points j - p + 1 .. j from the old ones, then the old point j
  // and those after it move up by one.
  window.clear();
  for (std::size_t i = j + 1 - p; i <= j; ++i) {
    const double den = knots[i + p] - knots[i];
    const double alpha = std::fabs(den) < kPivotFloor ? 0.0 : (u - knots[i]) / den;
    window.push_back(lerp(pts[i - 1], pts[i], alpha));
  }
  pts.insert(j, Homog{});
  for (std::size_t k = 0; k < window.size(); ++k) pts[j + 1 - p + k] = window[k];
  knots.insert(j + 1, u);
}

// The fit's linear system A D = R, eliminated as a dense matrix would be
// (partial pivoting, the later row among equal magnitudes, rows with a zero
// factor left alone) but storing only the entries that are or become
// non-zero. Skipped entries are exactly those a dense elimination would
// subtract zero from, so the results are the same, while a fit through many
// points costs neither n^2 memory nor n^3 time: the matrix is tridiagonal
// (cyclic for closed splines) and fills in only along its last row and
// column.
struct SparseSystem {
  explicit SparseSystem(std::size_t size)
      : n(size), rows(size), rhs(size), in_column(size), order(size), place(size) {
    for (std::size_t i = 0; i < n; ++i) order[i] = place[i] = i;
  }

  void add(std::size_t row, std::size_t col, double value) { entry(row, col) += value; }

  std::optional<std::vector<Vec2>> solve() {
    for (std::size_t e = 0; e < n; ++e) {
      // Pivot: the largest magnitude in column e at or below place e, the
      // latest place among equals.
      std::size_t pivot_place = e;
      double best = std::fabs(value(order[e], e));
      for (std::size_t row : in_column[e]) {
        if (place[row] <= e) continue;
        const double mag = std::fabs(value(row, e));
        if (mag > best || (mag == best && place[row] > pivot_place)) {
          best = mag;
          pivot_place = place[row];
        }
      }
      if (!(best >= kPivotFloor)) return std::nullopt;
      if (pivot_place != e) {
        const std::size_t a = order[e], b = order[pivot_place];
        std::swap(order[e], order[pivot_place]);
        place[a] = pivot_place;
        place[b] = e;
      }
      const std::size_t prow = order[e];
      const double pivot = value(prow, e);
      // The rows below with an entry in column e, in ascending place as a
      // dense sweep visits them.
      std::vector<std::size_t> targets;
      for (std::size_t row : in_column[e])
        if (place[row] > e) targets.push_back(row);
      std::sort(targets.begin(), targets.end(), [&](std::size_t a, std::size_t b) { return place[a] < place[b]; });
      const auto pivot_entries = rows[prow];
      for (std::size_t row : targets) {
        const double f = value(row, e) / pivot;
        if (f == 0.0) continue;
        for (const auto& [col, pv] : pivot_entries)
          if (col >= e) entry(row, col) -= f * pv;
        rhs[row] = rhs[row] - f * rhs[prow];
      }
    }
    std::vector<Vec2> d(n);
    for (std::size_t i = n; i-- > 0;) {
      const std::size_t row = order[i];
      Vec2 acc = rhs[row];
      for (const auto& [col, v] : rows[row])
        if (col > i) acc = acc - v * d[col];
      d[i] = acc / value(row, i);
      if (!std::isfinite(d[i].x) || !std::isfinite(d[i].y)) return std::nullopt;
    }
    return d;
  }

  double value(std::size_t row, std::size_t col) const {
    const auto& r = rows[row];
    const auto it = std::lower_bound(r.begin(), r.end(), col, [](const auto& e, std::size_t c) { return e.first < c; });
    return it != r.end() && it->first == col ? it->second : 0.0;
  }

  double& entry(std::size_t row, std::size_t col) {
    auto& r = rows[row];
    auto it = std::lower_bound(r.begin(), r.end(), col, [](const auto& e, std::size_t c) { return e.first < c; });
    if (it == r.end() || it->first != col) {
      it = r.insert(it, {col, 0.0});
      in_column[col].push_back(row);
    }
    return it->second;
  }

  std::size_t n;
  // Entries of each stored row, sorted by column.
  std::vector<std::vector<std::pair<std::size_t, double>>> rows;
  std::vector<Vec2> rhs;
  // The stored rows that have an entry in each column.
  std::vector<std::vector<std::size_t>> in_column;
  // order[place] is the stored row at that place after the swaps so far;
  // place[row] is its inverse.
  std::vector<std::size_t> order;
  std::vector<std::size_t> place;
};

}  // namespace

std::vector<double> default_spline_knots(std::size_t n, std::uint32_t p, bool closed) {
  std::vector<double> knots;
  if (closed) {
    const std::size_t count = n + 2 * static_cast<std::size_t>(p) + 1;
    knots.reserve(count);
    for (std::size_t i = 0; i < count; ++i) knots.push_back(static_cast<double>(i));
    return knots;
  }
  const std::size_t inner = n > p + 1 ? n - p - 1 : 0;
  const double last = n > p ? static_cast<double>(n - p) : 0.0;
  knots.assign(static_cast<std::size_t>(p) + 1, 0.0);
  for (std::size_t i = 1; i <= inner; ++i) knots.push_back(static_cast<double>(i));
  knots.insert(knots.end(), static_cast<std::size_t>(p) + 1, last);
  return knots;
}

std::expected<std::vector<BezierSegment>, std::string> bspline_to_beziers(std::uint32_t degree,
                                                                         std::vector<Homog> pts,
                                                                         std::vector<double> knots) {
  const std::size_t p = degree;
  if (p == 0) return std::unexpected("spline degree must be at least 1");
  const std::size_t m = pts.size();
  if (m < p + 1) return std::unexpected(fmt::format("a degree {} spline needs at least {} control points", p, p + 1));
  if (knots.size() != m + p + 1)
    return std::unexpected(fmt::format("knot vector needs {} values (points + degree + 1), got {}", m + p + 1, knots.size()));
  for (std::size_t i = 0; i < knots.size(); ++i) {
    if ((i > 0 && knots[i] < knots[i - 1]) || !std::isfinite(knots[i]))
      return std::unexpected("knots must be finite and non-decreasing");
  }
  const double a = knots[p];
  const double b = knots[m];
  if (!(a < b)) return std::unexpected("the knot vector has an empty domain");
  std::vector<double> kept;
  for (double u : knots) {
    if (u < a || u > b) continue;
    if (kept.empty() || std::fabs(u - kept.back()) > knot_tolerance(u)) kept.push_back(u);
  }
  if (kept.size() < 2) return std::unexpected("the knot vector has an empty domain");

  GapBuffer<Homog> points(std::move(pts));
  GapBuffer<double> knot_buf(std::move(knots));
  std::vector<Homog> window;
  for (double u : kept) {
    auto near = knots_near(knot_buf, u);
    std::size_t s = near.second - near.first;
    for (std::size_t round = 0; s < p && round < p + 2; ++round) {
      insert_knot(p, points, knot_buf, u, window);
      near = knots_near(knot_buf, u);
      s = near.second - near.first;
    }
  }

  std::vector<BezierSegment> segments;
  segments.reserve(kept.size() - 1);
  for (std::size_t k = 0; k + 1 < kept.size(); ++k) {
    // The last knot equal to u within the tolerance.
    const auto [first, last] = knots_near(knot_buf, kept[k]);
    const std::size_t e = first < last ? last - 1 : knot_buf.size();
    if (e >= points.size() || e < p) return std::unexpected("invalid knot vector");
    BezierSegment segment;
    segment.reserve(p + 1);
    for (std::size_t i = e - p; i <= e; ++i) segment.push_back(points[i]);
    segments.push_back(std::move(segment));
  }
  return segments;
}

std::expected<BezierChain, std::string> fit_spline_curve(const std::vector<Vec2>& pts, bool closed,
                                                         std::optional<Vec2> t0, std::optional<Vec2> t1) {
  const std::size_t n = pts.size();
  if (!closed && n < 2) return std::unexpected("a open fit spline needs at least 2 points");
  if (closed && n < 3) return std::unexpected("a closed fit spline needs at least 3 points");
  const std::size_t m = closed ? n : n - 1;
  std::vector<double> h(m);
  double total = 0.0;
  for (std::size_t i = 0; i < m; ++i) {
    const double len = dist(pts[i], pts[(i + 1) % n]);
    if (!(std::isfinite(len) && len > 0.0))
      return std::unexpected(fmt::format("spline points {} and {} coincide", i, (i + 1) % n));
    h[i] = len;
    total += len;
  }
  for (double& x : h) x /= total;

  SparseSystem sys(n);
  for (std::size_t j = 0; j < n; ++j) {
    const bool interior = closed || (j > 0 && j + 1 < n);
    if (interior) {
      const std::size_t q = (j + n - 1) % n;
      const std::size_t rr = (j + 1) % n;
      sys.add(j, q, h[j]);
      sys.add(j, j, 2.0 * (h[q] + h[j]));
      sys.add(j, rr, h[q]);
      sys.rhs[j] = 3.0 * ((h[q] / h[j]) * (pts[rr] - pts[j]) + (h[j] / h[q]) * (pts[j] - pts[q]));
    } else if (j == 0) {
      if (t0) {
        sys.add(0, 0, 1.0);
        sys.rhs[0] = (3.0 / h[0]) * *t0;
      } else {
        sys.add(0, 0, 2.0);
        sys.add(0, 1, 1.0);
        sys.rhs[0] = (3.0 / h[0]) * (pts[1] - pts[0]);
      }
    } else {
      if (t1) {
        sys.add(n - 1, n - 1, 1.0);
        sys.rhs[n - 1] = (-3.0 / h[n - 2]) * *t1;
      } else {
        sys.add(n - 1, n - 2, 1.0);
        sys.add(n - 1, n - 1, 2.0);
        sys.rhs[n - 1] = (3.0 / h[n - 2]) * (pts[n - 1] - pts[n - 2]);
      }
    }
  }
  const auto d = sys.solve();
  if (!d) return std::unexpected("the spline points cannot be interpolated");

  BezierChain chain;
  chain.segments.reserve(m);
  for (std::size_t i = 0; i < m; ++i) {
    const std::size_t k = (i + 1) % n;
    chain.segments.push_back({homog(pts[i]), homog(pts[i] + (h[i] / 3.0) * (*d)[i]),
                              homog(pts[k] - (h[i] / 3.0) * (*d)[k]), homog(pts[k])});
  }
  return chain;
}

std::expected<BezierChain, std::string> spline_entity_curve(const SplineEntity& s) {
  for (const auto& p : s.points)
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::unexpected("spline points must be finite");
  const std::size_t n = s.points.size();
  if (s.kind == SplineKind::Control) {
    if (s.start_tangent || s.end_tangent)
      return std::unexpected("tangent handles are for fit splines (the control polygon sets the tangents)");
    if (n < 2) return std::unexpected("a control spline needs at least 2 points");
    const std::uint32_t p = s.degree ? *s.degree : static_cast<std::uint32_t>(std::min<std::size_t>(3, n - 1));
    if (p < 1 || p > kMaxDegree) return std::unexpected(fmt::format("spline degree must be 1 to 9 (got {})", p));
    std::vector<double> w(n, 1.0);
    if (s.weights) {
      if (s.weights->size() != n)
        return std::unexpected(fmt::format("{} weights for {} points", s.weights->size(), n));
      for (double x : *s.weights)
        if (!(std::isfinite(x) && x > 0.0)) return std::unexpected("spline weights must be > 0");
      w = *s.weights;
    }
    std::vector<Homog> ctrl;
    ctrl.reserve(n + p);
    for (std::size_t i = 0; i < n; ++i) ctrl.push_back(homog(s.points[i], w[i]));
    if (s.knots) {
      auto segs = bspline_to_beziers(p, std::move(ctrl), *s.knots);
      if (!segs) return std::unexpected(segs.error());
      return BezierChain{std::move(*segs)};
    }
    if (n < p + 1u)
      return std::unexpected(s.closed ? fmt::format("a closed degree {} spline needs at least {} points", p, p + 1)
                                      : fmt::format("a degree {} spline needs at least {} points", p, p + 1));
    if (s.closed)
      for (std::size_t i = 0; i < p; ++i) ctrl.push_back(ctrl[i]);
    auto segs = bspline_to_beziers(p, std::move(ctrl), default_spline_knots(n, p, s.closed));
    if (!segs) return std::unexpected(segs.error());
    return BezierChain{std::move(*segs)};
  }
  if (s.degree || s.knots || s.weights)
    return std::unexpected("degree, knots and weights are for control-point splines (kind \"control\")");
  if (s.closed && (s.start_tangent || s.end_tangent))
    return std::unexpected("a closed fit spline has no end tangents");
  return fit_spline_curve(s.points, s.closed, s.start_tangent, s.end_tangent);
}

}  // namespace lv::part
