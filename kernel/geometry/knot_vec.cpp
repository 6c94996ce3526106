#include "kernel/geometry/knot_vec.hpp"

#include <algorithm>
#include <cmath>

#include "kernel/core/fault.hpp"

namespace lv::geometry {

namespace {

// Short lists (the circle's 12 knots, a sphere meridian's 8) are sorted in
// place without the temporary buffer of the general stable sort.
constexpr std::size_t kInsertionSortLimit = 20;

void insertion_sort(std::vector<double>& v) {
  for (std::size_t i = 1; i < v.size(); ++i) {
    const double x = v[i];
    std::size_t j = i;
    while (j > 0 && v[j - 1] > x) {
      v[j] = v[j - 1];
      --j;
    }
    v[j] = x;
  }
}

// Number of knots of the whole vector within kKnotTolerance of value.
std::size_t count_near(const KnotVec& k, double value) {
  return static_cast<std::size_t>(std::count_if(k.begin(), k.end(), [value](double x) {
    return std::abs(x - value) <= kKnotTolerance;
  }));
}

bool is_clamped(const KnotVec& k, std::size_t degree) {
  return !k.empty() && count_near(k, k.front()) > degree && count_near(k, k.back()) > degree;
}

}  // namespace

KnotVec knot_vector_from_vec(std::vector<double> values) {
  if (values.size() <= 1) return KnotVec{std::move(values)};
  if (std::any_of(values.begin(), values.end(), [](double x) { return std::isnan(x); })) {
    throw core::KernelFault("A knot vector cannot hold a NaN value.");
  }
  if (values.size() <= kInsertionSortLimit) {
    insertion_sort(values);
  } else {
    std::stable_sort(values.begin(), values.end());
  }
  return KnotVec{std::move(values)};
}

std::expected<KnotVec, GeometryError> knot_vector_try_from_sorted(std::vector<double> values) {
  // A comparison involving NaN is deliberately accepted, as for equal knots.
  for (std::size_t i = 1; i < values.size(); ++i) {
    if (values[i - 1] > values[i]) return std::unexpected(GeometryError{NotSortedVector{}});
  }
  return KnotVec{std::move(values)};
}

KnotVec bezier_knot_vector(std::size_t degree) {
  std::vector<double> v(degree + 1, 0.0);
  v.resize(2 * (degree + 1), 1.0);
  return KnotVec{std::move(v)};
}

KnotVec uniform_knot_vector(std::size_t degree, std::size_t divisions) {
  std::vector<double> v(degree + 1, 0.0);
  if (divisions >= 2) {
    v.reserve(2 * (degree + 1) + divisions - 1);
    for (std::size_t i = 1; i < divisions; ++i) {
      v.push_back(static_cast<double>(i) / static_cast<double>(divisions));
    }
  }
  v.insert(v.end(), degree + 1, 1.0);
  return KnotVec{std::move(v)};
}

SingleMulti knot_vector_to_single_multi(const KnotVec& knots) {
  SingleMulti result;
  if (knots.empty()) return result;
  std::size_t run = 1;
  for (std::size_t i = 1; i < knots.size(); ++i) {
    // Neighbours only: a chain of close knots is one run even if its ends are
    // further apart than the tolerance.
    if (std::abs(knots[i - 1] - knots[i]) <= kKnotTolerance) {
      ++run;
    } else {
      result.values.push_back(knots[i - 1]);
      result.multiplicities.push_back(run);
      run = 1;
    }
  }
  result.values.push_back(knots.back());
  result.multiplicities.push_back(run);
  return result;
}

std::expected<KnotVec, GeometryError> knot_vector_from_single_multi(
    std::vector<double> values, std::vector<std::size_t> multiplicities) {
  for (std::size_t i = 1; i < values.size(); ++i) {
    if (values[i - 1] > values[i]) return std::unexpected(GeometryError{NotSortedVector{}});
  }
  const std::size_t n = std::min(values.size(), multiplicities.size());
  // Multiplicities come from exchanged files: refuse totals no knot vector can
  // hold before trying to allocate them.
  std::size_t total = 0;
  for (std::size_t j = 0; j < n; ++j) {
    if (multiplicities[j] > kMaxKnots - total) {
      throw core::KernelFault(
          "The knot multiplicities add up to more knots than a knot vector can hold.");
    }
    total += multiplicities[j];
  }
  std::vector<double> knots;
  knots.reserve(total);
  for (std::size_t j = 0; j < n; ++j) knots.insert(knots.end(), multiplicities[j], values[j]);
  return KnotVec{std::move(knots)};
}

std::expected<void, GeometryError> knot_vector_concat(KnotVec& self, const KnotVec& other,
                                                      std::size_t degree) {
  if (!is_clamped(self, degree) || !is_clamped(other, degree)) {
    return std::unexpected(GeometryError{NotClampedKnotVector{}});
  }
  const double back = self.back();
  const double front = other.front();
  // Accepted only for back <= front <= back + tolerance: the second vector may
  // start a little after the first ends, never before it.
  if (back > front || std::abs(front - back) > kKnotTolerance) {
    return std::unexpected(GeometryError{DifferentBackFront{back, front}});
  }
  // The clamping test guarantees more than degree + 1 knots in self.
  self.knots.resize(self.size() - (degree + 1));
  self.knots.insert(self.knots.end(), other.begin(), other.end());
  return {};
}

KnotVec& knot_vector_invert(KnotVec& self) {
  if (self.empty()) return self;
  const double sum = self.front() + self.back();
  std::reverse(self.knots.begin(), self.knots.end());
  for (double& k : self.knots) k = sum - k;
  return self;
}

std::expected<void, GeometryError> knot_vector_normalize(KnotVec& self) {
  // Written so that a NaN range fails too.
  if (self.empty() || !(self.back() - self.front() > kKnotTolerance)) {
    return std::unexpected(GeometryError{ZeroRange{}});
  }
  const double first = self.front();
  const double range = self.back() - first;
  for (double& k : self.knots) k = (k - first) / range;
  return {};
}

}  // namespace lv::geometry
