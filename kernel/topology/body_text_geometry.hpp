#pragma once
// The curves, parameter-space curves, knot vectors and surfaces of the body
// text. Each kind is written externally tagged ({"Kind":payload}) straight
// into the output text and read in one pass from the token stream; a failure
// is the reader's message with its position.

#include <expected>

#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/json/error.hpp"
#include "kernel/json/text_reader.hpp"
#include "kernel/json/writer.hpp"

namespace lv::topology {

void curve_to_json(json::JsonWriter& w, const geometry::Curve& curve);
void curve2d_to_json(json::JsonWriter& w, const geometry::Curve2D& curve);
void parameter_curve_to_json(json::JsonWriter& w, const geometry::ParameterCurve& curve);
void knot_vec_to_json(json::JsonWriter& w, const geometry::KnotVec& knots);
void surface_to_json(json::JsonWriter& w, const geometry::Surface& surface);

std::expected<geometry::Curve, json::JsonError> curve_from_json(json::TextReader& r);
std::expected<geometry::Curve2D, json::JsonError> curve2d_from_json(json::TextReader& r);
std::expected<geometry::ParameterCurve, json::JsonError> parameter_curve_from_json(json::TextReader& r);
std::expected<geometry::IntersectionCurve, json::JsonError> intersection_curve_from_json(json::TextReader& r);
// A JSON array of numbers that never decreases ("This knot vector is not
// sorted." otherwise).
std::expected<geometry::KnotVec, json::JsonError> knot_vec_from_json(json::TextReader& r);
std::expected<geometry::Surface, json::JsonError> surface_from_json(json::TextReader& r);

}  // namespace lv::topology
