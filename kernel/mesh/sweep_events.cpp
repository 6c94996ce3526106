#include "kernel/mesh/sweep_events.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "kernel/core/numeric.hpp"

namespace lv::mesh {
namespace {

void add_events(std::vector<SweepEvent>& out, const IndexedMesh& mesh, std::uint32_t which,
                const lv::core::Vector3& axis) {
  for (std::size_t i = 0; i < mesh.triangles.size(); ++i) {
    const auto& t = mesh.triangles[i];
    const lv::core::Point3& p0 = corner_position(mesh, t[0]);
    const lv::core::Point3& p1 = corner_position(mesh, t[1]);
    const lv::core::Point3& p2 = corner_position(mesh, t[2]);
    if (sweep_degenerate(p0, p1, p2)) continue;
    add_triangle_events(out, {p0, p1, p2}, which, static_cast<std::uint32_t>(i), axis);
  }
}

}  // namespace

std::vector<SweepEvent> triangle_sweep_events(const IndexedMesh& first, const IndexedMesh& second,
                                              const lv::core::Vector3& axis) {
  std::vector<SweepEvent> out;
  out.reserve(2 * (first.triangles.size() + second.triangles.size()));
  add_events(out, first, 0, axis);
  add_events(out, second, 1, axis);
  return out;
}

namespace {

// The common case (two different numbers) decided first.
struct EventLess {
  bool operator()(const SweepEvent& a, const SweepEvent& b) const noexcept {
    if (a.value < b.value) return true;
    if (b.value < a.value) return false;
    return sweep_event_before(a, b);
  }
};

// Below this many events a plain merge sort costs no more than the buckets.
constexpr std::size_t kFewEvents = 64;
// Events per bucket on average, and the most a bucket sorts by insertion.
constexpr std::size_t kEventsPerBucket = 2;
constexpr std::size_t kInsertionBucket = 16;

// Sorts by distributing the events over buckets of equal width between the
// smallest and largest value and sorting each bucket, or answers false (and
// leaves the events as they are) where a value is not finite or the width
// is not a usable number. The bucket of a value is (value - smallest) *
// scale, rounded down: rounding keeps the order of its operands, so a
// larger value never falls in an earlier bucket and equal values (the two
// zeros among them) in the same one. The distribution keeps the input
// order within a bucket and each bucket is sorted stably, so the result is
// the stable sort's.
bool sort_by_buckets(std::vector<SweepEvent>& events) {
  const std::size_t n = events.size();
  double lo = events.front().value;
  double hi = lo;
  bool finite = true;
  for (const SweepEvent& e : events) {
    finite = finite && std::isfinite(e.value);
    lo = e.value < lo ? e.value : lo;
    hi = hi < e.value ? e.value : hi;
  }
  const double width = hi - lo;
  if (!finite || !std::isfinite(width) || !(width > 0.0)) return false;
  const std::size_t buckets = n / kEventsPerBucket;
  const double scale = static_cast<double>(buckets) / width;
  if (!std::isfinite(scale)) return false;
  // Every quotient is a number from 0 to about `buckets`; one beyond the
  // last bucket (by rounding) goes into it.
  const auto last_bucket = static_cast<double>(buckets - 1);
  std::vector<std::uint32_t> bucket_of(n);
  std::vector<std::uint32_t> at(buckets + 1, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const double q = (events[i].value - lo) * scale;
    const std::size_t b = q < last_bucket ? static_cast<std::size_t>(q) : buckets - 1;
    bucket_of[i] = static_cast<std::uint32_t>(b);
    ++at[b + 1];
  }
  for (std::size_t b = 0; b < buckets; ++b) at[b + 1] += at[b];
  const std::vector<SweepEvent> source = events;
  std::vector<std::uint32_t> next(at.begin(), at.end() - 1);
  for (std::size_t i = 0; i < n; ++i) events[next[bucket_of[i]]++] = source[i];
  // Within a bucket every value is a number: ties are decided as the sweep
  // order decides them.
  const auto before = [](const SweepEvent& a, const SweepEvent& b) {
    if (a.value != b.value) return a.value < b.value;
    if (a.end != b.end) return !a.end;
    if (a.mesh != b.mesh) return a.mesh < b.mesh;
    return a.triangle < b.triangle;
  };
  for (std::size_t b = 0; b < buckets; ++b) {
    SweepEvent* const first = events.data() + at[b];
    SweepEvent* const last = events.data() + at[b + 1];
    if (static_cast<std::size_t>(last - first) > kInsertionBucket) {
      std::stable_sort(first, last, before);
      continue;
    }
    for (SweepEvent* i = first + 1; i < last; ++i) {
      const SweepEvent e = *i;
      SweepEvent* j = i;
      for (; j != first && before(e, *(j - 1)); --j) *j = *(j - 1);
      *j = e;
    }
  }
  return true;
}

}  // namespace

void sort_sweep_events(std::vector<SweepEvent>& events) {
  if (events.size() >= kFewEvents && events.size() <= std::numeric_limits<std::uint32_t>::max() &&
      sort_by_buckets(events)) {
    return;
  }
  std::stable_sort(events.begin(), events.end(), EventLess{});
}

}  // namespace lv::mesh
