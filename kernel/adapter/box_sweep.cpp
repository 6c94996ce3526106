#include "kernel/adapter/box_sweep.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "kernel/core/numeric.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/curve_nearest.hpp"

namespace lv::adapter {
namespace {

using core::Point3;

std::optional<std::pair<double, double>> bounded_range(const geometry::Curve& curve) {
  const geometry::ParameterRange range = geometry::curve_parameter_range(curve);
  using Kind = geometry::ParameterBound::Kind;
  if (range.first.kind == Kind::Unbounded || range.second.kind == Kind::Unbounded) return std::nullopt;
  return std::pair{range.first.value, range.second.value};
}

double sample_parameter(std::size_t i, std::pair<double, double> range) {
  const double last = static_cast<double>(kCoincidenceSamples - 1);
  return (static_cast<double>(i) * (range.second - range.first)) / last + range.first;
}

// Sorts `keyed` (each key beside its distinct position, so that no two
// entries are equal and every correct sort gives the one order) by merging
// its runs. The boxes of a wire's segments come in the order of the wire,
// along which the minimum x rises and falls in a few long runs: a run that
// falls is turned round, then neighbouring runs are merged pairwise until
// one is left, about n times the logarithm of the run count, where a
// general sort compares about n log n times.
void sort_keyed_by_runs(std::vector<std::pair<std::int64_t, std::size_t>>& keyed) {
  const std::size_t n = keyed.size();
  if (n < 2) return;
  std::vector<std::size_t> starts;
  std::size_t i = 0;
  while (i < n) {
    starts.push_back(i);
    std::size_t j = i + 1;
    if (j < n && keyed[j] < keyed[i]) {
      while (j + 1 < n && keyed[j + 1] < keyed[j]) ++j;
      std::reverse(keyed.begin() + static_cast<std::ptrdiff_t>(i), keyed.begin() + static_cast<std::ptrdiff_t>(j + 1));
    } else {
      while (j < n && !(keyed[j] < keyed[j - 1])) ++j;
      --j;
    }
    i = j + 1;
  }
  if (starts.size() == 1) return;
  starts.push_back(n);
  std::vector<std::pair<std::int64_t, std::size_t>> other(n);
  while (starts.size() > 2) {
    std::vector<std::size_t> merged;
    merged.reserve(starts.size() / 2 + 2);
    std::size_t r = 0;
    for (; r + 2 < starts.size(); r += 2) {
      const auto at = [&](std::size_t k) { return keyed.begin() + static_cast<std::ptrdiff_t>(k); };
      std::merge(at(starts[r]), at(starts[r + 1]), at(starts[r + 1]), at(starts[r + 2]),
                 other.begin() + static_cast<std::ptrdiff_t>(starts[r]));
      merged.push_back(starts[r]);
    }
    if (r + 1 < starts.size()) {
      // An odd run out is carried over as it is.
      std::copy(keyed.begin() + static_cast<std::ptrdiff_t>(starts[r]), keyed.end(),
                other.begin() + static_cast<std::ptrdiff_t>(starts[r]));
      merged.push_back(starts[r]);
    }
    merged.push_back(n);
    keyed.swap(other);
    starts.swap(merged);
  }
}

}  // namespace

std::vector<BoxPair> overlapping_box_pairs(std::span<const api::BoundingBox> boxes, double tolerance) {
  // Each box's totalOrder key of its minimum x beside its position: sorted
  // as pairs, equal keys keep their positions' order, the stable order,
  // with each key formed once instead of at every comparison.
  std::vector<std::pair<std::int64_t, std::size_t>> order(boxes.size());
  for (std::size_t i = 0; i < boxes.size(); ++i) order[i] = {core::total_order_key(boxes[i].min.x), i};
  sort_keyed_by_runs(order);
  // The boxes in that order, each with its maximum corner moved out by the
  // tolerance once (the sums the tests compare with), side by side so that
  // the scan reads them in turn.
  struct Swept {
    double min_x, min_y, min_z;
    double max_x, max_y, max_z;
  };
  std::vector<Swept> swept(order.size());
  for (std::size_t j = 0; j < order.size(); ++j) {
    const api::BoundingBox& b = boxes[order[j].second];
    swept[j] = {b.min.x, b.min.y, b.min.z, b.max.x + tolerance, b.max.y + tolerance, b.max.z + tolerance};
  }
  std::vector<BoxPair> pairs;
  pairs.reserve(2 * order.size());
  for (std::size_t j = 0; j < swept.size(); ++j) {
    const std::size_t ja = order[j].second;
    const Swept& a = swept[j];
    for (std::size_t k = j + 1; k < swept.size(); ++k) {
      const Swept& b = swept[k];
      // Later boxes start no further left in total order; a NaN start never
      // stops the scan since the comparison fails.
      if (b.min_x > a.max_x) break;
      const bool overlap = b.min_y <= a.max_y && a.min_y <= b.max_y && b.min_z <= a.max_z && a.min_z <= b.max_z;
      if (overlap) {
        const std::size_t kb = order[k].second;
        pairs.emplace_back(std::min(ja, kb), std::max(ja, kb));
      }
    }
  }
  return pairs;
}

std::optional<double> curve_within(const geometry::Curve& a, const geometry::Curve& b, double tolerance) {
  const auto ra = bounded_range(a);
  if (!ra) return std::nullopt;
  const auto rb = bounded_range(b);
  if (!rb) return std::nullopt;

  std::array<double, kCoincidenceSamples> params{};
  std::array<Point3, kCoincidenceSamples> samples{};
  for (std::size_t j = 0; j < kCoincidenceSamples; ++j) {
    params[j] = sample_parameter(j, *rb);
    samples[j] = geometry::curve_subs(b, params[j]);
  }

  const double limit = kCoincidenceFactor * tolerance;
  double v = 0.0;
  for (std::size_t i = 0; i < kCoincidenceSamples; ++i) {
    const Point3 p = geometry::curve_subs(a, sample_parameter(i, *ra));
    std::size_t nearest = 0;
    double best = core::distance2(samples[0], p);
    for (std::size_t j = 1; j < kCoincidenceSamples; ++j) {
      const double d2 = core::distance2(samples[j], p);
      if (core::total_order_less(d2, best)) {
        best = d2;
        nearest = j;
      }
    }
    double d = std::numeric_limits<double>::quiet_NaN();
    const auto s = geometry::curve_search_nearest_parameter(b, p, params[nearest], kCoincidenceSearchTrials);
    if (s && rb->first <= *s && *s <= rb->second) {
      d = core::distance(p, geometry::curve_subs(b, *s));
    } else {
      for (const Point3& q : samples) d = core::fmin_skip_nan(d, core::distance(p, q));
    }
    v = core::fmax_skip_nan(v, d);
    if (std::isnan(v) || v > limit) return std::nullopt;
  }
  return v;
}

std::optional<double> curve_within(const topology::SharedCell<geometry::Curve>& a,
                                   const topology::SharedCell<geometry::Curve>& b, double tolerance) {
  const geometry::Curve ca = a.get();
  const geometry::Curve cb = b.get();
  return curve_within(ca, cb, tolerance);
}

}  // namespace lv::adapter
