#include "kernel/boolean/ring_index.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kernel/boolean/boolean_constants.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/core/segment_distance.hpp"

namespace lv::boolean {

namespace {

// The reach of the distance grid beyond tol, as a share of the coordinates'
// size: far above the rounding of a point-to-segment distance.
constexpr double kRingMarginShare = 1e-9;
// Segments per band and per cell, on average, that the index aims at.
constexpr double kSegmentsPerBin = 2.0;
constexpr std::size_t kMaxBins = 4096;

// As inside_rings counts it.
bool crosses(core::Point2 p, core::Point2 a, core::Point2 b) {
  return (p.y < a.y) != (p.y < b.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x;
}

// floor((v - from) / step) clamped to [0, n - 1]; monotonic in v, so a
// value inside a range falls in a bin between those of the range's ends.
std::size_t bin(double v, double from, double step, std::size_t n) {
  const double f = std::floor((v - from) / step);
  if (!(f > 0.0)) return 0;
  if (f >= static_cast<double>(n - 1)) return n - 1;
  return static_cast<std::size_t>(f);
}

}  // namespace

template <class Visit>
RingIndex::BinLists RingIndex::bin_lists(std::size_t bins, std::size_t segments, const Visit& visit) {
  BinLists out;
  out.start.assign(bins + 1, 0);
  for (std::size_t k = 0; k < segments; ++k) visit(k, [&](std::size_t bin) { ++out.start[bin + 1]; });
  for (std::size_t i = 0; i < bins; ++i) out.start[i + 1] += out.start[i];
  out.items.resize(out.start[bins]);
  std::vector<std::size_t> next(out.start.begin(), out.start.end() - 1);
  for (std::size_t k = 0; k < segments; ++k) {
    visit(k, [&](std::size_t bin) { out.items[next[bin]++] = static_cast<std::uint32_t>(k); });
  }
  return out;
}

RingIndex::RingIndex(std::span<const Ring> rings, double tol) : tol_(tol) {
  bool all_finite = std::isfinite(tol);
  std::size_t total = 0;
  for (const Ring& r : rings) total += r.size();
  segments_.reserve(total);
  for (const Ring& r : rings) {
    for (std::size_t i = 0; i < r.size(); ++i) {
      segments_.push_back({r[i], r[(i + 1) % r.size()]});
      all_finite = all_finite && core::all_finite(r[i]);
    }
  }
  if (!all_finite || segments_.empty() || segments_.size() >= UINT32_MAX) return;
  plain_ = false;
  constexpr double inf = std::numeric_limits<double>::infinity();
  core::Point2 lo{inf, inf};
  core::Point2 hi{-inf, -inf};
  for (const Segment& s : segments_) {
    for (const core::Point2& p : {s.a, s.b}) {
      lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
      hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
    }
  }
  const double size = std::max({std::abs(lo.x), std::abs(lo.y), std::abs(hi.x), std::abs(hi.y), 1.0});
  const double reach = std::abs(tol) + kRingMarginShare * size;
  const auto bins = [&](double n) {
    return std::clamp<std::size_t>(static_cast<std::size_t>(n), 1, kMaxBins);
  };
  const double count = static_cast<double>(segments_.size());

  const std::size_t band_count = bins(count / kSegmentsPerBin);
  std::vector<double> ends;
  ends.reserve(2 * segments_.size());
  for (const Segment& s : segments_) {
    if (s.a.y == s.b.y) continue;  // never crossed: (p.y < a.y) equals (p.y < b.y)
    ends.push_back(s.a.y);
    ends.push_back(s.b.y);
  }
  std::sort(ends.begin(), ends.end(), core::total_order_less);
  // An edge at every band_count-th share of the sorted ends, each above the
  // one before (ends repeated many times make fewer, fuller bands).
  for (std::size_t i = 1; i < band_count && !ends.empty(); ++i) {
    const double edge = ends[i * ends.size() / band_count];
    if (band_edges_.empty() || edge > band_edges_.back()) band_edges_.push_back(edge);
  }
  bands_ = bin_lists(band_edges_.size() + 1, segments_.size(), [&](std::size_t k, const auto& add) {
    const Segment& s = segments_[k];
    if (s.a.y == s.b.y) return;
    const double top = std::max(s.a.y, s.b.y);
    const std::size_t first = band_of(std::min(s.a.y, s.b.y));
    std::size_t last = band_of(top);
    // A point crosses only below the segment's top (p.y < top): a band
    // whose lower edge is the top holds no such point. The edges are ends,
    // so this is common: a cap circle's chords on a cylinder's developed
    // side have ends at a few values a rounding apart, and without this
    // every chord was listed in the band over the whole side, and every
    // point there went through them all.
    if (last > first && band_edges_[last - 1] == top) --last;
    for (std::size_t b = first; b <= last; ++b) add(b);
  });

  lo_ = {lo.x - reach, lo.y - reach};
  hi_ = {hi.x + reach, hi.y + reach};
  const std::size_t side = bins(std::sqrt(count / kSegmentsPerBin));
  columns_ = side;
  rows_ = side;
  cell_width_ = (hi_.x - lo_.x) / static_cast<double>(columns_);
  cell_height_ = (hi_.y - lo_.y) / static_cast<double>(rows_);
  if (!(cell_width_ > 0.0) || !(cell_height_ > 0.0) || !std::isfinite(cell_width_) || !std::isfinite(cell_height_)) {
    plain_ = true;
    return;
  }
  cells_ = bin_lists(columns_ * rows_, segments_.size(), [&](std::size_t k, const auto& add) {
    const Segment& s = segments_[k];
    const std::size_t c0 = column_of(std::min(s.a.x, s.b.x) - reach);
    const std::size_t c1 = column_of(std::max(s.a.x, s.b.x) + reach);
    const std::size_t r0 = row_of(std::min(s.a.y, s.b.y) - reach);
    const std::size_t r1 = row_of(std::max(s.a.y, s.b.y) + reach);
    for (std::size_t r = r0; r <= r1; ++r) {
      for (std::size_t c = c0; c <= c1; ++c) add(r * columns_ + c);
    }
  });
}

// Monotonic in y, so a value inside a range falls in a band between those
// of the range's ends.
std::size_t RingIndex::band_of(double y) const {
  return static_cast<std::size_t>(std::upper_bound(band_edges_.begin(), band_edges_.end(), y) - band_edges_.begin());
}
std::size_t RingIndex::column_of(double x) const { return bin(x, lo_.x, cell_width_, columns_); }
std::size_t RingIndex::row_of(double y) const { return bin(y, lo_.y, cell_height_, rows_); }

bool RingIndex::inside(core::Point2 p) const {
  bool odd = false;
  if (plain_ || !std::isfinite(p.y)) {
    for (const Segment& s : segments_) {
      if (crosses(p, s.a, s.b)) odd = !odd;
    }
    return odd;
  }
  // Only a segment whose y range holds p.y can cross; the band of p.y
  // lists every such segment once.
  for (const std::uint32_t k : bands_.at(band_of(p.y))) {
    if (crosses(p, segments_[k].a, segments_[k].b)) odd = !odd;
  }
  return odd;
}

bool RingIndex::near(core::Point2 p) const {
  if (plain_ || !core::all_finite(p)) {
    return std::any_of(segments_.begin(), segments_.end(),
                       [&](const Segment& s) { return core::segment_distance(p, s.a, s.b, kMinLength2) < tol_; });
  }
  // Beyond the grid no segment comes within tol; inside, the cell of p
  // lists every segment whose grown box holds p.
  if (p.x < lo_.x || p.x > hi_.x || p.y < lo_.y || p.y > hi_.y) return false;
  for (const std::uint32_t k : cells_.at(row_of(p.y) * columns_ + column_of(p.x))) {
    if (core::segment_distance(p, segments_[k].a, segments_[k].b, kMinLength2) < tol_) return true;
  }
  return false;
}

}  // namespace lv::boolean
