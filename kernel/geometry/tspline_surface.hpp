#pragma once
// T-spline surfaces: every control point of a T-mesh carries a bicubic
// blending function over five local knots in u (the mesh's s) and five in v
// (its t), read off the mesh by casting rays along its connections. The
// surface is the blend of the points normalised by the sum of the blending
// functions:
//
//   S(u, v) = sum_i B_i(u, v) P_i / sum_i B_i(u, v),  B_i = N(U_i; u) N(V_i; v).
//
// The local knot vectors are inferred once per mesh, on the first
// evaluation, and kept in the mesh's cache; a failed inference stops the
// running kernel operation with a KernelFault.

#include <array>
#include <cstddef>
#include <expected>

#include "kernel/core/matrix.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/geometry_error.hpp"
#include "kernel/geometry/tmesh.hpp"

namespace lv::geometry {

// Central-difference step of the derivatives above the analytic orders.
inline constexpr double kTsplineDifferenceStep = 1.0e-6;
// Orders handled in closed form: the basis up to its second derivative, the
// surface up to (2, 2).
inline constexpr std::size_t kTsplineAnalyticOrder = 2;

// The two knot intervals a ray from `point` meets in direction d: the first
// two knot lines crossed, an edge condition counting its interval once and
// then zero.
[[nodiscard]] std::expected<std::array<double, 2>, GeometryError> tmesh_cast_ray(const Tmesh& mesh,
                                                                                 std::size_t point,
                                                                                 TmeshDirection d);

// Infers every point's local knot vectors and stores them in the mesh's
// cache as a whole. On error the cache is left as it was.
std::expected<void, GeometryError> tmesh_generate_knot_vectors(const Tmesh& mesh);

// The cubic B-spline basis function over the knots t at x; zero outside the
// half-open support [t0, t4).
[[nodiscard]] double tspline_cubic_basis(const std::array<double, 5>& t, double x);
// Its k-th derivative: closed form up to k = 2, central differences of the
// order below beyond.
[[nodiscard]] double tspline_basis_der(const std::array<double, 5>& t, std::size_t k, double x);

// The point S(u, v); an empty mesh or a point outside every support gives NaN.
[[nodiscard]] core::Point3 tspline_surface_subs(const Tmesh& mesh, double u, double v);
// The partial derivative (m, n) for m, n <= 2; (0, 0) is the point.
[[nodiscard]] core::Vector3 tspline_surface_eval(const Tmesh& mesh, std::size_t m, std::size_t n, double u, double v);
// The partial derivative (m, n) of any order: above the analytic orders a
// central difference of the order one lower, lowering m first.
[[nodiscard]] core::Vector3 tspline_surface_numeric_ders(const Tmesh& mesh, std::size_t m, std::size_t n, double u,
                                                         double v);

// The T-spline kind of Surface: a surface over its own T-mesh. Copying the
// surface copies the mesh.
class TsplineSurface {
 public:
  TsplineSurface() = default;
  explicit TsplineSurface(Tmesh mesh) : mesh_(std::move(mesh)) {}

  [[nodiscard]] const Tmesh& mesh() const noexcept { return mesh_; }
  [[nodiscard]] Tmesh& mesh() noexcept { return mesh_; }

 private:
  Tmesh mesh_;
};

[[nodiscard]] inline core::Point3 tspline_surface_subs(const TsplineSurface& s, double u, double v) {
  return tspline_surface_subs(s.mesh(), u, v);
}
[[nodiscard]] inline core::Vector3 tspline_surface_eval(const TsplineSurface& s, std::size_t m, std::size_t n,
                                                        double u, double v) {
  return tspline_surface_eval(s.mesh(), m, n, u, v);
}
[[nodiscard]] inline core::Vector3 tspline_surface_numeric_ders(const TsplineSurface& s, std::size_t m,
                                                                std::size_t n, double u, double v) {
  return tspline_surface_numeric_ders(s.mesh(), m, n, u, v);
}
// A copy with u and v exchanged.
[[nodiscard]] TsplineSurface tspline_surface_inverted(const TsplineSurface& s);
// A copy with every control point mapped by m.
[[nodiscard]] TsplineSurface tspline_surface_transformed(const TsplineSurface& s, const core::Matrix4& m);

}  // namespace lv::geometry
