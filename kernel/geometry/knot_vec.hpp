#pragma once
// Knot vectors: the non-decreasing parameter lists under every B-spline and
// NURBS curve and surface of the kernel.

#include <cstddef>
#include <expected>
#include <utility>
#include <vector>

#include "kernel/geometry/geometry_error.hpp"

namespace lv::geometry {

// Knots within this distance of each other count as one where runs are merged,
// ends are recognised or multiplicities are counted.
inline constexpr double kKnotTolerance = 1e-6;

// Upper bound on the length of a knot vector expanded from multiplicities.
inline constexpr std::size_t kMaxKnots = std::size_t{1} << 26;

// A non-decreasing list of knots. Every vector that leaves the constructors
// below is sorted; the list itself is public because insertion, splitting and
// elevation rewrite it in place.
struct KnotVec {
  std::vector<double> knots;

  [[nodiscard]] std::size_t size() const noexcept { return knots.size(); }
  [[nodiscard]] bool empty() const noexcept { return knots.empty(); }
  // Unchecked element access for the evaluation loops; callers keep i < size().
  [[nodiscard]] double operator[](std::size_t i) const noexcept { return knots[i]; }
  [[nodiscard]] double front() const noexcept { return knots.front(); }
  [[nodiscard]] double back() const noexcept { return knots.back(); }
  [[nodiscard]] auto begin() const noexcept { return knots.begin(); }
  [[nodiscard]] auto end() const noexcept { return knots.end(); }

  friend bool operator==(const KnotVec&, const KnotVec&) = default;
};

// Distinct knot values with their multiplicities, the exchange form of a knot
// vector.
struct SingleMulti {
  std::vector<double> values;
  std::vector<std::size_t> multiplicities;

  friend bool operator==(const SingleMulti&, const SingleMulti&) = default;
};

// Sorts the values ascending (stable). A NaN value has no place in a knot
// vector: it stops the running operation with a KernelFault.
[[nodiscard]] KnotVec knot_vector_from_vec(std::vector<double> values);

// Takes values that must already be non-decreasing; NotSortedVector otherwise.
[[nodiscard]] std::expected<KnotVec, GeometryError> knot_vector_try_from_sorted(
    std::vector<double> values);

// degree + 1 zeros followed by degree + 1 ones.
[[nodiscard]] KnotVec bezier_knot_vector(std::size_t degree);

// degree + 1 zeros, the interior knots i / divisions, degree + 1 ones.
[[nodiscard]] KnotVec uniform_knot_vector(std::size_t degree, std::size_t divisions);

// Runs of neighbouring knots within kKnotTolerance become one value (the run's
// last knot) with the run's length as multiplicity.
[[nodiscard]] SingleMulti knot_vector_to_single_multi(const KnotVec& knots);

// Expands values by multiplicities; NotSortedVector when the values descend.
// Multiplicities adding up to more than kMaxKnots are an internal fault.
[[nodiscard]] std::expected<KnotVec, GeometryError> knot_vector_from_single_multi(
    std::vector<double> values, std::vector<std::size_t> multiplicities);

// Joins two clamped knot vectors of the given degree end to front: self loses
// its last degree + 1 knots and receives every knot of other. Self is left
// untouched on NotClampedKnotVector or DifferentBackFront.
std::expected<void, GeometryError> knot_vector_concat(KnotVec& self, const KnotVec& other,
                                                      std::size_t degree);

// Reverses the vector within its own range: knot i becomes
// (first + last) - knot (n - 1 - i).
KnotVec& knot_vector_invert(KnotVec& self);

// Maps the vector onto [0, 1]: knot k becomes (k - first) / (last - first).
// ZeroRange, and the vector untouched, when last - first is not above
// kKnotTolerance (an empty vector included).
std::expected<void, GeometryError> knot_vector_normalize(KnotVec& self);

}  // namespace lv::geometry
