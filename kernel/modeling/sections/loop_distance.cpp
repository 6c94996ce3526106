/*
 * Measures chains of segments by arc length and cuts loops at given points. A table of running
 * lengths turns a distance into a segment index and a length fraction, which the point and tangent
 * functions then evaluate on the chain. The table passed to them has to come from that same chain.
 * Splitting goes the opposite way: each point is projected to its nearest location, snapped to a
 * vertex where close, and the sorted locations are cut in one forward pass.
 */
#include "kernel/modeling/sections/loop_distance.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kernel/core/golden_search.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/modeling/sections/segments.hpp"

namespace lv::sections {

namespace {

using core::Point3;
using core::Vector3;

// Nearest-point search: samples per segment, and the golden-section search
// between the samples beside the nearest (80 steps, answering the middle of
// the last bracket).
constexpr std::size_t kClosestSamples = 64;
constexpr core::GoldenSearchRule kClosestSearch{.max_steps = 80, .answer = core::GoldenAnswer::Midpoint};
// Central-difference step of a cubic's tangent, in length fraction.
constexpr double kCubicTangentStep = 1e-6;
// Split fractions stay this far inside a segment; points this close to the
// part already cut off lie at the current vertex.
constexpr double kSplitMargin = 1e-9;
constexpr double kSameFraction = 1e-12;
constexpr double kMinScale = 1e-9;
constexpr double kMinLength = 1e-300;

Vector3 unit_or_x(Vector3 v) {
  const double m = core::magnitude(v);
  if (!(m > kDegenerateLength) || !std::isfinite(m)) return Vector3::unit_x();
  return v / m;
}

}  // namespace

ArcLengthTable cumulative_lengths(std::span<const Segment3> chain) {
  ArcLengthTable t;
  t.table.reserve(chain.size() + 1);
  t.table.push_back(0.0);
  double running = 0.0;
  for (const Segment3& s : chain) {
    running += segment_length(s);
    t.table.push_back(running);
  }
  t.total = running;
  return t;
}

// With the table {0, 2, 5}, s = 3 finds 5 as the first entry above it, so the span is 1 and the
// fraction (3 - 2) / 3. A distance exactly on an inner vertex, here 2, belongs to the segment that
// starts there.
std::pair<std::size_t, double> locate_distance(std::span<const double> table, double s) {
  // An empty chain has no span; its one table entry is not read past.
  if (table.size() < 2) return {0, 0.0};
  const double total = table.back();
  s = std::clamp(s, 0.0, total);
  // std::clamp passes NaN through; the search would then run to the last segment with a NaN
  // fraction.
  if (std::isnan(s)) s = 0.0;
  const auto it = std::upper_bound(table.begin(), table.end(), s);
  std::size_t i = it == table.begin() ? 0 : static_cast<std::size_t>(it - table.begin()) - 1;
  // At s = total nothing in the table is larger, so the index lands on the last entry, which
  // starts no segment.
  i = std::min(i, table.size() - 2);
  const double len = table[i + 1] - table[i];
  if (!(len > 0.0)) return {i, 0.0};
  return {i, std::clamp((s - table[i]) / len, 0.0, 1.0)};
}

Point3 loop_point_at_distance(std::span<const Segment3> chain, std::span<const double> table, double s) {
  if (chain.empty()) return Point3::origin();
  const auto [i, t] = locate_distance(table, s);
  return segment_point_at(chain[std::min(i, chain.size() - 1)], t);
}

ChainEvaluator::ChainEvaluator(std::span<const Segment3> chain) {
  segments_.reserve(chain.size());
  lengths_.table.reserve(chain.size() + 1);
  lengths_.table.push_back(0.0);
  double running = 0.0;
  for (const Segment3& s : chain) {
    segments_.emplace_back(s);
    running += segments_.back().length();
    lengths_.table.push_back(running);
  }
  lengths_.total = running;
}

Point3 ChainEvaluator::point_at_distance(double s) const {
  if (segments_.empty()) return Point3::origin();
  const auto [i, t] = locate_distance(lengths_.table, s);
  return segments_[std::min(i, segments_.size() - 1)].point_at(t);
}

Vector3 loop_tangent_at_distance(std::span<const Segment3> chain, std::span<const double> table, double s) {
  if (chain.empty()) return Vector3::unit_x();
  const auto [i, t] = locate_distance(table, s);
  const Segment3& seg = chain[std::min(i, chain.size() - 1)];
  if (const auto* l = std::get_if<segment::Line>(&seg)) return unit_or_x(l->to - l->from);
  if (std::holds_alternative<segment::Arc>(seg)) {
    const auto f = segment_arc_frame(seg);
    if (!f) return Vector3::unit_x();
    const double phi = t * f->sweep;
    // Derivative of the circle point in phi, without the radius because the result is normalised;
    // phi = 0 gives y_axis.
    return unit_or_x(f->y_axis * std::cos(phi) - f->x_axis * std::sin(phi));
  }
  // Clamping to [0, 1] makes the difference one-sided at the ends instead of leaving the segment.
  const Vector3 d = segment_point_at(seg, std::min(t + kCubicTangentStep, 1.0)) -
                    segment_point_at(seg, std::max(t - kCubicTangentStep, 0.0));
  const double m = core::magnitude(d);
  if (m > kDegenerateLength && std::isfinite(m)) return d / m;
  return segment_end_tangents(seg).first;
}

LoopLocation closest_point_on_loop(std::span<const Segment3> chain, Point3 p) {
  LoopLocation best{0, 0.0, std::numeric_limits<double>::infinity()};
  bool found = false;
  for (std::size_t i = 0; i < chain.size(); ++i) {
    const SegmentEvaluator seg(chain[i]);
    const auto dist = [&](double t) { return core::distance(seg.point_at(t), p); };
    double bt = 0.0;
    double bd = dist(0.0);
    for (std::size_t k = 1; k <= kClosestSamples; ++k) {
      const double t = static_cast<double>(k) / static_cast<double>(kClosestSamples);
      const double d = dist(t);
      if (d < bd) {
        bd = d;
        bt = t;
      }
    }
    const double step = 1.0 / static_cast<double>(kClosestSamples);
    // The bracket spans one sample on either side: a best sample at 10/64 is refined between 9/64
    // and 11/64.
    const auto [mid, md] =
        core::golden_section_minimum(dist, std::max(bt - step, 0.0), std::min(bt + step, 1.0), kClosestSearch);
    // The search answers the middle of a bracket, so an exact end such as 0 or 1 is kept unless
    // the refined point is strictly nearer.
    if (md < bd) {
      bd = md;
      bt = mid;
    }
    if (!found || bd < best.distance) {
      best = {i, bt, bd};
      found = true;
    }
  }
  return best;
}

double boundary_scale(std::span<const SectionLoop> loops) {
  Point3 lo{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
            std::numeric_limits<double>::infinity()};
  Point3 hi{-lo.x, -lo.y, -lo.z};
  bool any = false;
  for (const auto& loop : loops) {
    for (const Segment3& s : loop) {
      for (const double t : {0.0, 0.25, 0.5, 0.75, 1.0}) {
        const Point3 p = segment_point_at(s, t);
        lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
        hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
        any = true;
      }
    }
  }
  if (!any) return kMinScale;
  return core::fmax_skip_nan(core::distance(lo, hi), kMinScale);
}

std::pair<SectionLoop, std::vector<std::size_t>> split_loop_at_points(const SectionLoop& loop,
                                                                     std::span<const Point3> points, double snap) {
  struct Record {
    std::size_t segment;
    double fraction;
    std::size_t point;
  };
  std::vector<std::size_t> index(points.size(), 0);
  if (loop.empty()) return {loop, index};
  const std::size_t count = loop.size();
  std::vector<Record> records;
  records.reserve(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    LoopLocation at = closest_point_on_loop(loop, points[i]);
    const double len = std::max(segment_length(loop[at.segment]), kMinLength);
    // snap is a length, hence the products. On a segment of length 10 with snap 0.1, fraction
    // 0.995 leaves 0.05 to the end and so moves to the next segment's start.
    if (snap >= at.fraction * len) {
      at.fraction = 0.0;
    } else if (at.fraction >= 1.0 || snap >= (1.0 - at.fraction) * len) {
      // The end of the last segment is vertex 0, hence the modulo.
      at.segment = (at.segment + 1) % count;
      at.fraction = 0.0;
    }
    records.push_back({at.segment, at.fraction, i});
  }
  // The cutting pass below only moves forward through the records, so they need loop order.
  std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
    if (a.segment != b.segment) return a.segment < b.segment;
    return core::total_order_less(a.fraction, b.fraction);
  });
  SectionLoop out;
  std::size_t r = 0;
  for (std::size_t q = 0; q < count; ++q) {
    Segment3 rest = loop[q];
    double cut = 0.0;
    for (; r < records.size() && records[r].segment == q; ++r) {
      const double t = records[r].fraction;
      // Also takes fraction 0 and repeated points: they get the index of the piece about to be
      // written, and no new cut is made.
      if (t <= cut + kSameFraction) {
        index[records[r].point] = out.size();
        continue;
      }
      // The fraction is rescaled to what is left: cuts at 0.25 and 0.5 become 0.25 of the whole
      // and then 0.25 / 0.75 = 1/3 of the rest.
      const double f = std::clamp((t - cut) / (1.0 - cut), kSplitMargin, 1.0 - kSplitMargin);
      auto [first, second] = split_segment(rest, f);
      out.push_back(std::move(first));
      index[records[r].point] = out.size();
      rest = std::move(second);
      cut = t;
    }
    out.push_back(std::move(rest));
  }
  return {std::move(out), std::move(index)};
}

// Both the order and the segments have to turn for the ends to keep meeting: A-B, B-C becomes C-B,
// B-A.
std::vector<Segment3> reverse_segments(std::span<const Segment3> chain) {
  std::vector<Segment3> out;
  out.reserve(chain.size());
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) out.push_back(reversed_segment(*it));
  return out;
}

}  // namespace lv::sections
