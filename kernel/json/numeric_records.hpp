#pragma once
// The numeric records of the body text: Point2, Point3, Vector3, Vector4,
// Matrix3 and Matrix4 as JSON objects with one member per component ("x",
// "y", "z", "w"; matrices by columns, "x" the first), every component a
// double by the number rule (non-finite written null).
//
// Reading follows the body-text record rules: object or positional array,
// members in any order, unknown members skipped, a repeated member refused,
// positions in every message.

#include <expected>
#include <string>

#include "kernel/core/matrix.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/json/error.hpp"
#include "kernel/json/text_reader.hpp"
#include "kernel/json/writer.hpp"

namespace lv::json {

void write_point2(JsonWriter& w, const core::Point2& p);
void write_point3(JsonWriter& w, const core::Point3& p);
void write_vector3(JsonWriter& w, const core::Vector3& v);
void write_vector4(JsonWriter& w, const core::Vector4& v);
void write_matrix3(JsonWriter& w, const core::Matrix3& m);
void write_matrix4(JsonWriter& w, const core::Matrix4& m);

std::expected<core::Point2, JsonError> read_point2(TextReader& r);
std::expected<core::Point3, JsonError> read_point3(TextReader& r);
std::expected<core::Vector3, JsonError> read_vector3(TextReader& r);
std::expected<core::Vector4, JsonError> read_vector4(TextReader& r);
std::expected<core::Matrix3, JsonError> read_matrix3(TextReader& r);
std::expected<core::Matrix4, JsonError> read_matrix4(TextReader& r);

}  // namespace lv::json
