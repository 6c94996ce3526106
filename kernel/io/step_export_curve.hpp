#pragma once
// The curve in space that a STEP file is given for an edge whose kernel
// curve is a parameter-space curve on a surface (the files carry no
// parameter-space curves of their own), and for a surface of revolution
// turned from one; and the curve every edge curve is prepared as before the
// writer sees it. It must lie on the edge's faces as closely as the file's
// length uncertainty allows: readers place the edge on its faces from it.

#include <optional>

#include "kernel/geometry/geometry_kinds.hpp"

namespace lv::io {

// Pieces into which the parameter curve is first divided, doubled until the
// interpolant meets the tolerance or reaches the most pieces.
inline constexpr std::size_t kExportCurveFirstPieces = 16;
inline constexpr std::size_t kExportCurveMostPieces = 1024;
// The largest distance, between samples, from the parameter curve's points
// allowed to the written curve: this fraction of the curve's extent plus
// step_fit_floor of its model's size, so that tiny curves are held to the
// same absolute bound.
inline constexpr double kExportCurveTolerance = 1e-9;

// What a fit tolerance adds to a curve's extent before taking its share: a
// millimetre, or the size of the model (the diagonal of its shell's
// vertices) where that is smaller and known. Held to a millimetre, the
// curves of a model 0.01 across stood 1e-7 of its size off, and a reader
// read its volume as far off.
inline constexpr double kStepFitFloor = 1.0;
[[nodiscard]] inline double step_fit_floor(double model_size) noexcept {
  return model_size > 0.0 && model_size < kStepFitFloor ? model_size : kStepFitFloor;
}

// A cubic spline over [0, 1] through the parameter curve's points at evenly
// spaced parameters of each smooth stretch of its parameter-space curve
// (between the knots of a spline or the vertices of a polyline), the
// stretches joined with corners at their common points, its parameter
// running with the curve's (a stretch too short for a spline's range, its
// knots within the knot tolerance, written over twice that tolerance). With
// 16 pieces on a single stretch it passes through the points at
// t0 + k (t1 - t0) / 16.
// Where no such spline meets the tolerance (or none can be made), the
// first-degree curve through those 17 points.
// Its tolerance takes the floor of `model_size` (step_fit_floor).
[[nodiscard]] geometry::NurbsCurve parameter_curve_for_step(const geometry::ParameterCurve& curve,
                                                            double model_size = kStepFitFloor);

// The parameter curve as the same curve in space, where it has one: in a
// plane's parameters, which the plane maps affinely, a line as a line, a
// polyline as the spline of degree one, a spline or rational spline on its
// mapped control points (each the same point at every parameter), an
// ellipse arc as its rational quadratic on the mapped centre and axes (its
// parameter not the angle), running the same way. None for any other curve,
// which parameter_curve_for_step fits.
[[nodiscard]] std::optional<geometry::Curve> parameter_curve_exactly_in_space(const geometry::ParameterCurve& curve);

// The curve the writer receives for an edge curve: lines and B-spline
// curves as they are, a parameter curve as the rational B-spline curve
// through its samples (never a PCURVE), an intersection curve with the same
// surfaces, no parameter-space boundaries and its leader prepared the same
// way; fitted within the tolerance of a model of `model_size`.
[[nodiscard]] geometry::Curve curve_for_step_export(const geometry::Curve& curve, double model_size = kStepFitFloor);

}  // namespace lv::io
