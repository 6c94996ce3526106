#include "kernel/geometry/interpolation.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "kernel/core/quadrature.hpp"
#include "kernel/geometry/basis.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/dense_solve.hpp"

namespace lv::geometry {

namespace {

// One collocation matrix (the basis rows at the parameters) and one
// elimination per component of P.
// Equality to the last bit (a memo's inputs are the same or they are not).
bool same_bits(double a, double b) noexcept {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

bool same_bits(const core::Point3& a, const core::Point3& b) noexcept {
  return same_bits(a.x, b.x) && same_bits(a.y, b.y) && same_bits(a.z, b.z);
}

bool same_bits(std::span<const double> a, std::span<const double> b) noexcept {
  if (a.size() != b.size()) return false;
  std::uint64_t differ = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    differ |= std::bit_cast<std::uint64_t>(a[i]) ^ std::bit_cast<std::uint64_t>(b[i]);
  }
  return differ == 0;
}

template <ControlPoint P>
std::expected<BsplineCurve<P>, GeometryError> interpolate(const KnotVec& knots,
                                                          std::span<const std::pair<double, P>> pairs,
                                                          const std::vector<BasisValues>* known = nullptr,
                                                          std::vector<BasisValues>* kept = nullptr,
                                                          BandedSteps* kept_steps = nullptr) {
  const std::size_t m = knots.size();
  const std::size_t n = pairs.size();
  if (n >= m) return std::unexpected(GeometryError{TooShortKnotVector{m, n}});
  const std::size_t degree = m - n - 1;
  // Row k: the basis values at t_k from their span offset.
  std::vector<BasisValues> found;
  if (known == nullptr) {
    found.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
      auto basis = bspline_basis_functions(knots, degree, 0, pairs[k].first);
      if (!basis) return std::unexpected(basis.error());
      found.push_back(std::move(*basis));
    }
  }
  const std::vector<BasisValues>& rows = known != nullptr ? *known : found;
  std::vector<std::size_t> first(n), last(n);
  for (std::size_t k = 0; k < n; ++k) {
    first[k] = std::min(rows[k].start, n - 1);
    last[k] = first[k];
    for (std::size_t j = 0; j < rows[k].values.size() && rows[k].start + j < n; ++j) last[k] = rows[k].start + j;
  }
  if (kept != nullptr && kept != known) *kept = rows;
  // Each row's basis values as stored, zero past the last column.
  const auto each_entry = [&](auto&& put) {
    for (std::size_t k = 0; k < n; ++k) {
      for (std::size_t j = 0; j < rows[k].values.size() && rows[k].start + j < n; ++j) {
        put(k, rows[k].start + j, rows[k].values[j]);
      }
    }
  };
  std::vector<P> points(n);
  if (n > 0 && std::is_sorted(first.begin(), first.end()) && std::is_sorted(last.begin(), last.end())) {
    // All components at once over the bands: the unknowns of the dense
    // elimination, bit for bit.
    auto matrix = BandedRows::make(first, last);
    if (!matrix) return std::unexpected(GeometryError{GaussianEliminationFailure{}});
    each_entry([&](std::size_t r, std::size_t c, double v) { matrix->at(r, c) = v; });
    std::vector<VectorOf<P>> rhs;
    rhs.reserve(n);
    for (const auto& pair : pairs) rhs.push_back(as_vector(pair.second));
    std::optional<std::vector<VectorOf<P>>> solution;
    if constexpr (std::is_same_v<P, core::Point3>) {
      solution = kept_steps != nullptr ? banded_elimination(*matrix, std::move(rhs), *kept_steps)
                                       : banded_elimination(*matrix, std::move(rhs));
    } else {
      solution = banded_elimination(*matrix, std::move(rhs));
    }
    if (!solution) return std::unexpected(GeometryError{GaussianEliminationFailure{}});
    for (std::size_t j = 0; j < n; ++j) points[j] = detail::from_vector<P>((*solution)[j]);
    return bspline_curve_new(knots, std::move(points));
  }
  std::vector<double> matrix(n * n, 0.0);
  each_entry([&](std::size_t r, std::size_t c, double v) { matrix[r * n + c] = v; });
  // Parameters out of order: the dense elimination, component by component.
  for (std::size_t k = 0; k < P::kDim && n > 0; ++k) {
    std::vector<std::vector<double>> system(n);
    for (std::size_t i = 0; i < n; ++i) {
      system[i].assign(matrix.begin() + static_cast<std::ptrdiff_t>(i * n),
                       matrix.begin() + static_cast<std::ptrdiff_t>(i * n + n));
      system[i].push_back(pairs[i].second[k]);
    }
    const auto solution = gaussian_elimination(system);
    if (!solution) return std::unexpected(GeometryError{GaussianEliminationFailure{}});
    for (std::size_t j = 0; j < n; ++j) points[j][k] = (*solution)[j];
  }
  return bspline_curve_new(knots, std::move(points));
}

// The Gauss-Legendre nodes of each step's length along its local curve.
constexpr std::size_t kArcLengthNodes = 8;

// The length of step i along the local curve through the `stencil` points
// from `first`, at nodes spaced by `steps` from the stencil's first point
// (Newton's divided differences in place, the curve's speed integrated by
// the rule). S is the stencil where the compiler knows it (the whole
// stencil of kArcLengthDegree + 1 points, every step's but those of the
// shortest lists), 0 where it is read at run time: the same operations in
// the same order, so the same bits.
template <std::size_t S>
double local_length(std::size_t stencil, std::span<const core::Point3> points, const std::vector<double>& steps,
                    std::size_t first, std::size_t i, const core::QuadratureRule& rule) {
  const std::size_t m = S != 0 ? S : stencil;
  std::array<double, kArcLengthDegree + 1> x{};
  std::array<core::Vector3, kArcLengthDegree + 1> c{};
  x[0] = 0.0;
#pragma GCC unroll 8
  for (std::size_t k = 1; k < m; ++k) x[k] = x[k - 1] + steps[first + k - 1];
#pragma GCC unroll 8
  for (std::size_t k = 0; k < m; ++k) c[k] = points[first + k] - points[first];
#pragma GCC unroll 8
  for (std::size_t order = 1; order < m; ++order) {
#pragma GCC unroll 8
    for (std::size_t k = m - 1; k >= order; --k) c[k] = (c[k] - c[k - 1]) / (x[k] - x[k - order]);
  }
  const double lo = x[i - first];
  const double hi = x[i - first + 1];
  double length = 0.0;
  const std::size_t nodes = S != 0 ? kArcLengthNodes : rule.nodes.size();
  for (std::size_t q = 0; q < nodes; ++q) {
    const double t = lo + (hi - lo) * rule.nodes[q];
    core::Vector3 value = c[m - 1];
    core::Vector3 speed{};
#pragma GCC unroll 8
    for (std::size_t j = m - 1; j > 0; --j) {
      const std::size_t k = j - 1;
      speed = speed * (t - x[k]) + value;
      value = value * (t - x[k]) + c[k];
    }
    length += rule.weights[q] * core::magnitude(speed);
  }
  return length * (hi - lo);
}

}  // namespace

std::expected<BsplineCurve<core::Point3>, GeometryError> bspline_curve_interpolate(
    const KnotVec& knots, std::span<const std::pair<double, core::Point3>> pairs) {
  return interpolate(knots, pairs);
}

std::expected<NurbsCurve, GeometryError> bspline_curve_interpolate(
    const KnotVec& knots, std::span<const std::pair<double, core::Vector4>> pairs) {
  return interpolate(knots, pairs);
}

bool same_parameters(std::span<const double> known, std::span<const std::pair<double, core::Point3>> pairs) noexcept {
  if (known.size() != pairs.size()) return false;
  std::uint64_t differ = 0;
  for (std::size_t i = 0; i < known.size(); ++i) {
    differ |= std::bit_cast<std::uint64_t>(known[i]) ^ std::bit_cast<std::uint64_t>(pairs[i].first);
  }
  return differ == 0;
}

std::expected<BsplineCurve<core::Point3>, GeometryError> bspline_curve_interpolate(
    const KnotVec& knots, std::span<const std::pair<double, core::Point3>> pairs, const InterpolationRows* known,
    InterpolationRows* kept) {
  const bool reuse =
      known != nullptr && same_bits(known->knots, knots.knots) && same_parameters(known->parameters, pairs);
  if (reuse && known->solve.solved) {
    // The same matrix: its elimination's steps on these points.
    std::vector<core::Vector3> rhs;
    rhs.reserve(pairs.size());
    for (const auto& pair : pairs) rhs.push_back(as_vector(pair.second));
    auto solution = banded_replay(known->solve, std::move(rhs));
    if (!solution) return std::unexpected(GeometryError{GaussianEliminationFailure{}});
    std::vector<core::Point3> points(pairs.size());
    for (std::size_t j = 0; j < points.size(); ++j) points[j] = detail::from_vector<core::Point3>((*solution)[j]);
    auto curve = bspline_curve_new(knots, std::move(points));
    if (kept != nullptr && kept != known) {
      if (curve) {
        *kept = *known;
      } else {
        *kept = InterpolationRows{};
      }
    }
    return curve;
  }
  if (kept != nullptr) kept->solve = BandedSteps{};
  auto curve = interpolate(knots, pairs, reuse ? &known->rows : nullptr, kept != nullptr ? &kept->rows : nullptr,
                           kept != nullptr ? &kept->solve : nullptr);
  if (kept != nullptr) {
    if (curve) {
      kept->knots = knots.knots;
      kept->parameters.resize(pairs.size());
      for (std::size_t i = 0; i < pairs.size(); ++i) kept->parameters[i] = pairs[i].first;
    } else {
      *kept = InterpolationRows{};
    }
  }
  return curve;
}

std::vector<double> averaged_inner_knots(std::span<const double> parameters, std::size_t degree) {
  std::vector<double> out;
  const std::size_t n = parameters.size();
  if (degree == 0 || n <= degree + 1) return out;
  out.reserve(n - degree - 1);
  for (std::size_t l = 1; l + degree < n; ++l) {
    double sum = 0.0;
    for (std::size_t k = l; k < l + degree; ++k) sum += parameters[k];
    out.push_back(sum / static_cast<double>(degree));
  }
  return out;
}

std::optional<std::vector<double>> chord_length_parameters(std::span<const core::Point3> points) {
  if (points.empty()) return std::nullopt;
  std::vector<double> chords;
  chords.reserve(points.size());
  double total = 0.0;
  for (std::size_t i = 1; i < points.size(); ++i) {
    chords.push_back(core::distance(points[i - 1], points[i]));
    total += chords.back();
  }
  std::vector<double> out{0.0};
  if (points.size() == 1) return out;
  // Coincident points would divide 0 by 0, and a NaN parameter would slip
  // through every later range test: neither makes a curve.
  if (!(total > 0.0) || !std::isfinite(total)) return std::nullopt;
  out.reserve(points.size());
  for (const double d : chords) out.push_back(out.back() + d / total);
  return out;
}

std::optional<std::vector<double>> arc_length_parameters(std::span<const core::Point3> points) {
  ArcLengthMemo memo;
  return arc_length_parameters(points, memo);
}

std::optional<std::vector<double>> arc_length_parameters(std::span<const core::Point3> points, ArcLengthMemo& memo) {
  ArcLengthMemo before = std::move(memo);
  memo = ArcLengthMemo{};
  if (points.empty()) return std::nullopt;
  const std::size_t n = points.size();
  std::vector<double> steps(n - 1);
  for (std::size_t i = 0; i + 1 < n; ++i) {
    steps[i] = core::distance(points[i], points[i + 1]);
    if (!(steps[i] > 0.0) || !std::isfinite(steps[i])) return std::nullopt;
  }
  std::array<std::vector<double>, kArcLengthPasses + 1> found;
  std::size_t reused = 0;
  const std::size_t stencil = std::min(kArcLengthDegree + 1, n);
  if (n > 2) {
    // Each point's place among the memo's points, where the memo's points
    // run through these in order (inserted ones have none).
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::vector<std::size_t> was(n, kNone);
    if (before.stencil == stencil) {
      for (std::size_t k = 0, j = 0; k < n && j < before.points.size(); ++k) {
        if (same_bits(points[k], before.points[j])) was[k] = j++;
      }
    }
    // The local curve: of degree kArcLengthDegree (or one less than the
    // points), through that many points about the step, centred on it where
    // the points reach. Its speed is a polynomial's length: the rule leaves
    // an error far below the local curve's own.
    const core::QuadratureRule rule = core::gauss_legendre_rule(kArcLengthNodes);
    std::vector<double> lengths(n - 1);
    for (std::size_t pass = 0; pass < kArcLengthPasses; ++pass) {
      const std::vector<double>& old_steps = before.steps[pass];
      const std::vector<double>& old_lengths = before.steps[pass + 1];
      const std::size_t old_n = before.points.size();
      for (std::size_t i = 0; i + 1 < n; ++i) {
        const std::size_t first = std::min(i - std::min(i, (stencil - 2) / 2), n - stencil);
        // The memo's step on the same stencil at the same place in it, at
        // the same nodes: its length is this one's, bit for bit.
        if (const std::size_t j = was[first]; j != kNone && old_lengths.size() + 1 == old_n) {
          const std::size_t old_first =
              std::min(j + (i - first) - std::min(j + (i - first), (stencil - 2) / 2), old_n - stencil);
          bool same = old_first == j;
          for (std::size_t k = 1; same && k < stencil; ++k) same = was[first + k] == j + k;
          for (std::size_t k = 0; same && k + 1 < stencil; ++k) same = same_bits(steps[first + k], old_steps[j + k]);
          if (same) {
            lengths[i] = old_lengths[j + (i - first)];
            ++reused;
            continue;
          }
        }
        lengths[i] = stencil == kArcLengthDegree + 1
                         ? local_length<kArcLengthDegree + 1>(kArcLengthDegree + 1, points, steps, first, i, rule)
                         : local_length<0>(stencil, points, steps, first, i, rule);
        if (!(lengths[i] > 0.0) || !std::isfinite(lengths[i])) return std::nullopt;
        // A local curve through points spaced very unevenly (a few far
        // apart, then many close where the curve turns back) swings far off
        // them, and its length is no measure of the step: the step keeps the
        // length it had.
        if (lengths[i] > kArcLengthMostStretch * steps[i]) lengths[i] = steps[i];
      }
      found[pass] = steps;
      steps.swap(lengths);
    }
  }
  std::vector<double> out{0.0};
  out.reserve(n);
  for (const double d : steps) out.push_back(out.back() + d);
  if (n > 2) {
    found[kArcLengthPasses] = std::move(steps);
    memo.points.assign(points.begin(), points.end());
    memo.stencil = stencil;
    memo.steps = std::move(found);
    memo.reused = reused;
  }
  return out;
}

std::optional<NurbsCurve> interpolate_points_chord(std::span<const core::Point3> points) {
  const auto parameters = chord_length_parameters(points);
  if (!parameters) return std::nullopt;
  const std::size_t n = points.size();
  const std::size_t degree = std::min<std::size_t>(n - 1, 3);
  std::vector<double> knots(degree + 1, 0.0);
  for (const double k : averaged_inner_knots(*parameters, degree)) knots.push_back(k);
  knots.insert(knots.end(), degree + 1, 1.0);
  std::vector<std::pair<double, core::Point3>> pairs;
  pairs.reserve(n);
  for (std::size_t i = 0; i < n; ++i) pairs.emplace_back((*parameters)[i], points[i]);
  auto curve = bspline_curve_interpolate(KnotVec{std::move(knots)}, pairs);
  if (!curve) return std::nullopt;
  return NurbsCurve{std::move(curve->knot_vec), points_to_homogeneous(curve->control_points)};
}

}  // namespace lv::geometry
