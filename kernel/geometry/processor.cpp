#include "kernel/geometry/processor.hpp"

#include <cmath>

#include "kernel/core/fault.hpp"
#include "kernel/core/numeric.hpp"

namespace lv::geometry {

std::optional<core::ColumnDecomposition<core::Matrix4>> matrix4_gram_schmidt(const core::Matrix4& m) {
  return core::detail::gram_schmidt(m, /*nan_fails=*/false);
}

std::optional<double> transform_scale(const core::Matrix4& m) {
  const auto d = matrix4_gram_schmidt(m);
  if (!d) return std::nullopt;
  double s = std::abs(d->scale(0, 0));
  s = core::fmax_skip_nan(s, std::abs(d->scale(1, 1)));
  s = core::fmax_skip_nan(s, std::abs(d->scale(2, 2)));
  return s / std::abs(d->scale(3, 3));
}

std::optional<double> transform_scale(const core::Matrix3& m) {
  const auto d = core::detail::gram_schmidt(m, /*nan_fails=*/false);
  if (!d) return std::nullopt;
  double s = std::abs(d->scale(0, 0));
  s = core::fmax_skip_nan(s, std::abs(d->scale(1, 1)));
  return core::fmax_skip_nan(s, std::abs(d->scale(2, 2)));
}

namespace {
constexpr const char* kNotInvertible = "transform matrix must be invertible!";
}  // namespace

double processor_division_tolerance(const core::Matrix4& m, double tol) {
  const auto s = transform_scale(m);
  if (!s) throw core::KernelFault(kNotInvertible);
  return tol / *s;
}

double processor_division_tolerance(const core::Matrix3& m, double tol) {
  const auto s = transform_scale(m);
  if (!s) throw core::KernelFault(kNotInvertible);
  return tol / *s;
}

core::Vector3 processor_normal(const core::Matrix4& m, core::Vector3 n0) {
  const auto inv = core::inverse(core::transpose(m));
  if (!inv) throw core::KernelFault("invalid transform");
  const core::Vector3 w = (*inv * core::Vector4{n0.x, n0.y, n0.z, 0.0}).truncate() / core::determinant(m);
  return w * (1.0 / std::sqrt(core::dot(w, w)));
}

}  // namespace lv::geometry
