/*
 * Computes the rows of derivative vectors that an end condition prescribes along one section
 * curve, one vector per control point. The condition is sampled along the curve, a least-squares
 * fit turns the samples into control vectors with both end vectors held fixed, and these are then
 * weighted into homogeneous form. The tangent row is always fitted; the curvature row follows the
 * same path only when the condition asks for curvature.
 */
#include "kernel/modeling/derivative_rows.hpp"

#include <cmath>

#include "kernel/geometry/basis.hpp"

namespace lv::modeling {

namespace {

using core::Vector3;
using core::Vector4;

// Samples per control point (and one more) along a conditioned curve.
constexpr std::size_t kRowSamplesPerPoint = 8;
// Absolute floor, not relative to the matrix entries, below which a pivot counts as zero.
constexpr double kRowMinPivot = 1e-300;

api::KernelError cannot_fit() {
  return api::KernelError::invalid("loft end condition: cannot fit the boundary derivatives");
}

}  // namespace

// Solves the normal equations for the interior vectors only, by elimination with row pivoting.
// Params and vectors are paired by index, and surplus entries of the longer list are ignored.
std::expected<std::vector<Vector3>, api::KernelError> fit_rows_with_fixed_ends(const geometry::NurbsCurve& curve,
                                                                              std::span<const double> params,
                                                                              std::span<const Vector3> vectors,
                                                                              Vector3 first, Vector3 last) {
  const std::size_t n = curve.control_points.size();
  // With one or two control points nothing is free, so the samples are not read; a single point
  // takes the last vector.
  if (n == 1) return std::vector<Vector3>{last};
  if (n == 2) return std::vector<Vector3>{first, last};
  const std::size_t m = n - 2;
  std::vector<std::vector<double>> a(m, std::vector<double>(m, 0.0));
  std::vector<Vector3> r(m, Vector3::zero());
  const std::size_t samples = std::min(params.size(), vectors.size());
  const std::size_t degree = geometry::bspline_curve_degree(curve);
  for (std::size_t k = 0; k < samples; ++k) {
    const std::vector<double> basis =
        geometry::spread_basis_values(geometry::bspline_basis_functions_or_panic(curve.knot_vec, degree, 0, params[k]));
    std::vector<double> rational(n, 0.0);
    double w = 0.0;
    for (std::size_t j = 0; j < n && j < basis.size(); ++j) w += basis[j] * curve.control_points[j].w;
    // Dividing by w gives the curve's rational basis, which sums to one. Basis values 0.25, 0.5,
    // 0.25 with weights 1, 2, 1 give w = 1.5 and 1/6, 2/3, 1/6.
    for (std::size_t j = 0; j < n && j < basis.size(); ++j) rational[j] = basis[j] * curve.control_points[j].w / w;
    // The share of the fixed end vectors is known, so it moves to the right-hand side and only the
    // remainder is fitted.
    const Vector3 rest = vectors[k] - first * rational[0] - last * rational[n - 1];
    for (std::size_t i = 1; i + 1 < n; ++i) {
      if (rational[i] == 0.0) continue;
      r[i - 1] += rest * rational[i];
      for (std::size_t j = 1; j + 1 < n; ++j) a[i - 1][j - 1] += rational[i] * rational[j];
    }
  }
  for (std::size_t q = 0; q < m; ++q) {
    std::size_t pivot = q;
    double largest = std::abs(a[q][q]);
    for (std::size_t row = q + 1; row < m; ++row) {
      // On equal magnitudes the later row wins.
      if (std::abs(a[row][q]) >= largest) {
        pivot = row;
        largest = std::abs(a[row][q]);
      }
    }
    // Negated so that a NaN pivot is refused as well. An empty sample list leaves the matrix zero
    // and is refused here too.
    if (!(largest >= kRowMinPivot)) return std::unexpected(cannot_fit());
    std::swap(a[q], a[pivot]);
    std::swap(r[q], r[pivot]);
    for (std::size_t row = q + 1; row < m; ++row) {
      const double f = a[row][q] / a[q][q];
      if (f == 0.0) continue;
      for (std::size_t c = q; c < m; ++c) a[row][c] -= f * a[q][c];
      r[row] -= r[q] * f;
    }
  }
  std::vector<Vector3> x(m, Vector3::zero());
  // Back substitution from the last row up. The decrement inside the condition lets the unsigned
  // index reach row 0 and stop: m = 2 visits 1, then 0.
  for (std::size_t row = m; row-- > 0;) {
    Vector3 s = r[row];
    for (std::size_t c = row + 1; c < m; ++c) s -= x[c] * a[row][c];
    x[row] = s / a[row][row];
  }
  std::vector<Vector3> out{first};
  out.insert(out.end(), x.begin(), x.end());
  out.push_back(last);
  return out;
}

std::vector<Vector4> rows_to_homogeneous(std::span<const Vector4> control_points, std::span<const Vector3> vectors) {
  std::vector<Vector4> out;
  const std::size_t n = std::min(control_points.size(), vectors.size());
  out.reserve(n);
  // The zero fourth coordinate means that the weight does not change across the boundary, so
  // dividing by the curve's weight gives back the fitted vectors. Weight 2 and vector (1, 0, 3)
  // give (2, 0, 6, 0).
  for (std::size_t i = 0; i < n; ++i) out.push_back(core::extend(vectors[i] * control_points[i].w, 0.0));
  return out;
}

std::expected<EndDerivativeRows, api::KernelError> end_derivative_rows(const LoftEndFrame& frame,
                                                                      const std::vector<BoundaryDirection>& vertices,
                                                                      std::size_t i, const geometry::NurbsCurve& curve) {
  if (frame.spec == nullptr) throw core::KernelFault("derivative rows of an end without a condition");
  const LoftEndSpec& spec = *frame.spec;
  const std::size_t n = curve.control_points.size();
  const BoundaryDirection& v0 = vertices.at(i);
  // Wraps around the closed section: with four vertices, segment 3 ends at vertex 0. Neighbouring
  // segments thus take the same vector at their common corner.
  const BoundaryDirection& v1 = vertices.at((i + 1) % vertices.size());
  const double s = frame.scale;
  std::vector<double> params;
  std::vector<BoundaryDirection> samples;
  // Shorter curves are fixed by their end vectors alone, so sampling them would be wasted.
  if (n >= 3) {
    const double t0 = curve.knot_vec.front();
    const double t1 = curve.knot_vec.back();
    const std::size_t count = kRowSamplesPerPoint * (n + 1);
    for (std::size_t k = 0; k < count; ++k) {
      // Midpoints of equal steps, so the ends, already fixed by the vertices, are not sampled.
      // Three control points on [0, 1] give 32 samples from 1/64 to 63/64.
      const double t = t0 + (static_cast<double>(k) + 0.5) * (t1 - t0) / static_cast<double>(count);
      const auto pt = curve_point_and_tangent(curve, t);
      if (!pt) return std::unexpected(api::KernelError::invalid("loft end condition: degenerate section curve"));
      auto b = face_condition_at_point(spec, pt->first, pt->first, pt->second, frame.direction);
      if (!b) return std::unexpected(std::move(b.error()));
      params.push_back(t);
      samples.push_back(*b);
    }
  }
  std::vector<Vector3> tangents;
  tangents.reserve(samples.size());
  for (const auto& b : samples) tangents.push_back(b.direction * s);
  auto tangent = fit_rows_with_fixed_ends(curve, params, tangents, v0.direction * s, v1.direction * s);
  if (!tangent) return std::unexpected(std::move(tangent.error()));
  EndDerivativeRows rows;
  rows.tangent = rows_to_homogeneous(curve.control_points, *tangent);
  if (spec.curvature) {
    std::vector<Vector3> bends;
    bends.reserve(samples.size());
    // A second derivative grows with the square of the speed: scale 2 and curvature 0.5 give a
    // bend of length 2 along a unit normal. The end vectors below use the same factor, so they
    // agree with the samples.
    for (const auto& b : samples) bends.push_back(b.normal * (s * s * b.curvature));
    auto curvature = fit_rows_with_fixed_ends(curve, params, bends, v0.normal * (s * s * v0.curvature),
                                              v1.normal * (s * s * v1.curvature));
    if (!curvature) return std::unexpected(std::move(curvature.error()));
    rows.curvature = rows_to_homogeneous(curve.control_points, *curvature);
  }
  return rows;
}

}  // namespace lv::modeling
