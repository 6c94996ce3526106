#pragma once
// How evaluation passes through a Processor: points through the transform
// with the projective divide, derivative vectors through its linear part,
// normals through the inverse transpose, and the orientation flag exchanging
// a surface's u and v (or running a curve backwards over its entity's range).
//
// The rules are written over an entity evaluator so that every family of
// kinds (the kernel's, the STEP reader's, the parameter-space conics) shares
// them.

#include <cstddef>
#include <optional>
#include <utility>

#include "kernel/core/fault.hpp"
#include "kernel/core/matrix.hpp"
#include "kernel/core/vector.hpp"

namespace lv::geometry {

// M = Q D U by Gram-Schmidt on the columns; none when a squared remainder is
// <= 0 (a NaN one passes and gives NaN factors).
[[nodiscard]] std::optional<core::ColumnDecomposition<core::Matrix4>> matrix4_gram_schmidt(const core::Matrix4& m);

// max(|d0|, |d1|, |d2|) / |d3| from the decomposition's diagonal (NaN entries
// after the first skipped); none when the decomposition fails.
[[nodiscard]] std::optional<double> transform_scale(const core::Matrix4& m);
// max(|d0|, |d1|, |d2|) of a plane transform, the homogeneous column included.
[[nodiscard]] std::optional<double> transform_scale(const core::Matrix3& m);

// The tolerance an entity is divided with: tol / transform_scale. Stops with
// "transform matrix must be invertible!" when the columns are dependent.
[[nodiscard]] double processor_division_tolerance(const core::Matrix4& m, double tol);
[[nodiscard]] double processor_division_tolerance(const core::Matrix3& m, double tol);

// The entity's unit normal n0 (already negated for a false orientation)
// carried through the transform: (M^T)^-1 n0 / det M, normalised. Stops with
// "invalid transform" when M is singular.
[[nodiscard]] core::Vector3 processor_normal(const core::Matrix4& m, core::Vector3 n0);

// core::inverse(m), kept for the thread's last few matrices by their bits:
// the points of a search on a processor surface come one after another for
// one transform, and the inverse depends on the matrix alone, so the inverse
// found again is the one formed anew (none for a singular matrix, as there).
// The answer is the thread's kept one: it stands until the thread's next
// call, so a caller copies it to keep it longer.
[[nodiscard]] const std::optional<core::Matrix4>& remembered_inverse(const core::Matrix4& m);

// The entity's parameters of a processor surface's (u, v).
[[nodiscard]] constexpr std::pair<double, double> entity_parameters(bool orientation, double u,
                                                                    double v) noexcept {
  return orientation ? std::pair{u, v} : std::pair{v, u};
}

// The entity's derivative orders of a processor surface's (m, n).
[[nodiscard]] constexpr std::pair<std::size_t, std::size_t> entity_orders(bool orientation, std::size_t m,
                                                                          std::size_t n) noexcept {
  return orientation ? std::pair{m, n} : std::pair{n, m};
}

// A processor surface's partial derivative (m, n) from the entity's
// derivative `entity_der(a, b, s, t)` (orders and parameters in the entity's
// own order): (0, 0) is the point with the projective divide, every other
// order a vector through the linear part.
template <class EntityDer>
[[nodiscard]] core::Vector3 processor_surface_der_mn(const core::Matrix4& m, bool orientation, std::size_t i,
                                                     std::size_t j, double u, double v,
                                                     const EntityDer& entity_der) {
  const auto [s, t] = entity_parameters(orientation, u, v);
  const auto [a, b] = entity_orders(orientation, i, j);
  const core::Vector3 e = entity_der(a, b, s, t);
  if (i == 0 && j == 0) return core::to_vector(core::transform_point(m, core::to_point(e)));
  return core::transform_vector(m, e);
}

// A processor surface's unit normal from the entity's unit normal at (s, t).
template <class EntityNormal>
[[nodiscard]] core::Vector3 processor_surface_normal(const core::Matrix4& m, bool orientation, double u, double v,
                                                     const EntityNormal& entity_normal) {
  const auto [s, t] = entity_parameters(orientation, u, v);
  const core::Vector3 n0 = entity_normal(s, t);
  return processor_normal(m, orientation ? n0 : -n0);
}

// A processor curve's parameter on its entity: t, or a + b - t backwards.
[[nodiscard]] constexpr double entity_curve_parameter(bool orientation, std::pair<double, double> range,
                                                      double t) noexcept {
  return orientation ? t : range.first + range.second - t;
}

// A 3D processor curve's point: the entity point at the mapped parameter
// through the transform with the projective divide.
template <class EntityPoint>
[[nodiscard]] core::Point3 processor_curve_subs(const core::Matrix4& m, bool orientation,
                                                std::pair<double, double> range, double t,
                                                const EntityPoint& entity_point) {
  return core::transform_point(m, entity_point(entity_curve_parameter(orientation, range, t)));
}

// Its first derivative: the entity derivative through the linear part,
// negated when the curve runs backwards.
template <class EntityDer>
[[nodiscard]] core::Vector3 processor_curve_der(const core::Matrix4& m, bool orientation,
                                                std::pair<double, double> range, double t,
                                                const EntityDer& entity_der) {
  const core::Vector3 d = core::transform_vector(m, entity_der(entity_curve_parameter(orientation, range, t)));
  return orientation ? d : -d;
}

// The parameters of a point on a processor surface: the point is carried
// back through the inverse transform, the entity searched in its own frame
// and a found pair exchanged for a false orientation. A singular transform
// stops the operation (a fault without text of its own).
template <class EntitySearch>
[[nodiscard]] std::optional<std::pair<double, double>> processor_surface_search(const core::Matrix4& m,
                                                                                bool orientation,
                                                                                core::Point3 point,
                                                                                const EntitySearch& search) {
  const auto inv = core::inverse(m);
  if (!inv) throw core::KernelFault();
  const std::optional<std::pair<double, double>> found = search(core::transform_point(*inv, point));
  if (!found) return std::nullopt;
  return entity_parameters(orientation, found->first, found->second);
}

}  // namespace lv::geometry
