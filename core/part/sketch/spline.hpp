#pragma once
// Splines of the sketch: fit splines (interpolating cubics through points)
// and control-point splines (rational B-splines of degree 1 to 9), both
// turned into Bezier chains.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/part/sketch/curve.hpp"
#include "core/part/sketch/entity.hpp"

namespace lv::part {

std::expected<BezierChain, std::string> spline_entity_curve(const SplineEntity& spline);

// The C2 cubic through the points, parameterised by normalised chord length
// while solving; one segment per pair of consecutive points.
std::expected<BezierChain, std::string> fit_spline_curve(const std::vector<Vec2>& points, bool closed,
                                                         std::optional<Vec2> start_handle,
                                                         std::optional<Vec2> end_handle);

// Clamped uniform knots (open) or uniform unclamped knots over the n + p
// wrapped control points (closed).
std::vector<double> default_spline_knots(std::size_t n, std::uint32_t p, bool closed);

// Bezier segments of a B-spline over its domain, by knot insertion.
std::expected<std::vector<BezierSegment>, std::string> bspline_to_beziers(std::uint32_t p,
                                                                         std::vector<Homog> points,
                                                                         std::vector<double> knots);

}  // namespace lv::part
