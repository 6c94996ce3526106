#pragma once
// Division of the STEP reader's curves and of parameter-space curves into
// polylines whose chords stay within a tolerance of the curve: the
// increasing parameters from the range's start to its end and the curve
// points there. Straight kinds divide at their vertices, conics in their
// unit frame, free-form kinds through the kernel's adaptive divisions (depth
// 100, 65,536 splits per call).
//
// No division is a distinct answer (none), never an empty list: a
// tolerance below 1e-6 or not a number, a conic whose transform cannot be
// decomposed, or a polyline range whose inner vertices fall outside the
// polyline. Cancellation surfaces from the adaptive divisions' check points.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kernel/core/fault.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/curve_division.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/io/step_geometry.hpp"

namespace lv::io {

// The smallest tolerance a division accepts.
inline constexpr double kMinCurveDivisionTolerance = 1e-6;

// The division of a converted curve over [t0, t1]. When the switch
// KN_PROFILE_CURVE_DIVISION is set (read on every call), each call writes
// "trace bool curve_division kind={} points={} tol={} elapsed_ms={:.3}" to
// standard error; a surface curve or intersection curve divides its held
// curve through the same operation, so the inner line comes first.
[[nodiscard]] std::optional<geometry::Division<core::Point3>> divide_curve_traced(const step_geometry::Curve& curve,
                                                                                 double t0, double t1, double tol);

// The same division, stopping the operation (a KernelFault) where the
// guarded form declines: a tolerance below 1e-6 for conics, splines and
// parameter curves (lines and polylines accept any), or a range outside a
// polyline. Callers that may hold such input use divide_curve_traced.
[[nodiscard]] geometry::Division<core::Point3> curve_parameter_division_in_step(const step_geometry::Curve& curve,
                                                                              double t0, double t1, double tol);

// The division of a parameter-space curve over [t0, t1].
[[nodiscard]] std::optional<geometry::Division<core::Point2>> curve2d_parameter_division(const geometry::Curve2D& curve,
                                                                                        double t0, double t1,
                                                                                        double tol);

// A conic divided in its unit frame with the tolerance divided by the
// transform's scale (largest of the first three Gram-Schmidt lengths over
// the fourth), its points carried back through the transform; parameters
// increase from t0 to t1 whatever the orientation.
[[nodiscard]] std::optional<geometry::Division<core::Point3>> step_conic_parameter_division(
    const step_geometry::Conic& conic, double t0, double t1, double tol);

// The adaptive division of the surface point S(C(t)) of a parameter curve C
// on a surface S over [t0, t1], started from the points at both ends. A
// tolerance below 1e-6 stops the operation with "tolerance must be no less
// than 0.000001": callers that may hold one use divide_curve_traced.
[[nodiscard]] geometry::Division<core::Point3> step_parameter_curve_division(const geometry::Curve2D& curve,
                                                                           const step_geometry::Surface& surface,
                                                                           double t0, double t1, double tol);

// Appends vertices i .. j (inclusive; nothing when j < i). Indices outside
// the vertex list stop the operation with a KernelFault.
template <class P>
void extend_polyline_points(std::vector<P>& out, std::span<const P> vertices, std::int64_t i, std::int64_t j) {
  if (j < i) return;
  if (i < 0 || static_cast<std::uint64_t>(j) >= vertices.size()) {
    throw core::KernelFault("polyline vertex index out of range");
  }
  out.insert(out.end(), vertices.begin() + i, vertices.begin() + j + 1);
}

// The (u, v) on one face's surface of an intersection curve's points at a
// list of parameters, yielded one at a time. Each point is located from the
// leader's point and tangent (the projection onto both surfaces, else the
// nearest point of the intersection) and answered on whichever of the two
// surfaces equals the face's surface, the first one first. The sequence
// ends at the first parameter it cannot map and raises its failure flag: a
// consumer must read failed() after collecting and discard the partial list.
class IntersectionCurveFaceUv {
 public:
  // The curve, the surface and the parameters must outlive the sequence.
  IntersectionCurveFaceUv(const step_geometry::IntersectionCurve& curve, const step_geometry::Surface& face_surface,
                          std::span<const double> parameters);

  // The next (u, v), or none at the end or after a failure.
  [[nodiscard]] std::optional<core::Point2> next();
  [[nodiscard]] bool failed() const noexcept { return failed_; }

 private:
  const step_geometry::IntersectionCurve* curve_;
  const step_geometry::Surface* face_surface_;
  std::span<const double> parameters_;
  std::size_t index_ = 0;
  bool failed_ = false;
};

[[nodiscard]] IntersectionCurveFaceUv intersection_curve_face_uv(const step_geometry::IntersectionCurve& curve,
                                                                 const step_geometry::Surface& face_surface,
                                                                 std::span<const double> parameters);

// Every (u, v) of the sequence, or none when it failed part-way.
[[nodiscard]] std::optional<std::vector<core::Point2>> collect_intersection_curve_face_uv(
    const step_geometry::IntersectionCurve& curve, const step_geometry::Surface& face_surface,
    std::span<const double> parameters);

}  // namespace lv::io
