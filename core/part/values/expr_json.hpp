#pragma once

// JSON form of the shared member types: `Expr`, `ExprPoint2`, `ExprPoint3`,
// lists of points, ids and entity numbers, and the word sets.
//
// Arrays with elements to spare: the feature records (and sketches) refuse
// them with "invalid length {n}, expected {m} elements in sequence"; the
// part document's own records (plane specifications of references, face
// styles) with "invalid length {n}, expected fewer elements in array". The
// readers take the caller's convention as `too_long`, the feature form by
// default, and hand it down to every nested array.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/part/values/expr.hpp"
#include "kernel/json/record.hpp"
#include "kernel/json/value.hpp"
#include "kernel/json/writer.hpp"

namespace lv::part {

using json::TooLongArray;

// A JSON number (integers converted) or a text kept unchanged; anything
// else gives "data did not match any variant of untagged enum Expr".
std::expected<Expr, json::JsonError> read_expr(const json::JsonValue& v);
std::expected<ExprPoint2, json::JsonError> read_expr_point2(
    const json::JsonValue& v, TooLongArray too_long = TooLongArray::ElementsInSequence);
std::expected<ExprPoint3, json::JsonError> read_expr_point3(
    const json::JsonValue& v, TooLongArray too_long = TooLongArray::ElementsInSequence);
// A list of points of any length ("... expected a sequence" when no array).
std::expected<std::vector<ExprPoint3>, json::JsonError> read_expr_point3_list(
    const json::JsonValue& v, TooLongArray too_long = TooLongArray::ElementsInSequence);
// A list of texts (feature ids).
std::expected<std::vector<std::string>, json::JsonError> read_id_list(const json::JsonValue& v);
// A list of unsigned 32-bit face or edge numbers.
std::expected<std::vector<std::uint32_t>, json::JsonError> read_entity_numbers(const json::JsonValue& v);

// Written form: a text as a JSON string; a number by the integral rule
// (5.0 as 5, 0.1 as 0.1, 9e15 and above with fraction or exponent); a
// number that is not finite as null.
void write_expr(json::JsonWriter& w, const Expr& e);
void write_expr_point2(json::JsonWriter& w, const ExprPoint2& p);
void write_expr_point3(json::JsonWriter& w, const ExprPoint3& p);
void write_expr_point3_list(json::JsonWriter& w, const std::vector<ExprPoint3>& points);
void write_entity_numbers(json::JsonWriter& w, const std::vector<std::uint32_t>& ids);
json::JsonValue expr_to_value(const Expr& e);
json::JsonValue expr_point2_to_value(const ExprPoint2& p);
json::JsonValue expr_point3_to_value(const ExprPoint3& p);
json::JsonValue expr_point3_list_to_value(const std::vector<ExprPoint3>& points);
json::JsonValue entity_numbers_to_value(const std::vector<std::uint32_t>& ids);

// ---- Word sets ----------------------------------------------------------------
// Each enumeration lists its enumerators in the order of its word array.

enum class SolidOperation { New, Add, Cut, Intersect };
inline constexpr std::array<std::string_view, 4> kSolidOperationWords{"new", "add", "cut", "intersect"};

enum class AxisName { X, Y, Z };
inline constexpr std::array<std::string_view, 3> kAxisNameWords{"X", "Y", "Z"};

enum class SignedAxis { PlusX, MinusX, PlusY, MinusY, PlusZ, MinusZ };
inline constexpr std::array<std::string_view, 6> kSignedAxisWords{"+X", "-X", "+Y", "-Y", "+Z", "-Z"};
using AxisDirection = SignedAxis;

enum class BoundsSide { MaxX, MinX, MaxY, MinY, MaxZ, MinZ };
inline constexpr std::array<std::string_view, 6> kBoundsSideWords{"max_x", "min_x", "max_y",
                                                                  "min_y", "max_z", "min_z"};
using BoundsPlane = BoundsSide;

enum class SurfaceKind { Plane, Cylinder, Cone, Sphere, Torus, Freeform };
inline constexpr std::array<std::string_view, 6> kSurfaceKindWords{"plane", "cylinder", "cone",
                                                                   "sphere", "torus", "freeform"};

enum class EdgeType { Line, Circle, Curve };
inline constexpr std::array<std::string_view, 3> kEdgeTypeWords{"line", "circle", "curve"};

// The word set of each enumeration, for the generic word reading and writing.
template <class E>
struct WordSet;
template <> struct WordSet<SolidOperation> { static constexpr const auto& words = kSolidOperationWords; };
template <> struct WordSet<AxisName> { static constexpr const auto& words = kAxisNameWords; };
template <> struct WordSet<SignedAxis> { static constexpr const auto& words = kSignedAxisWords; };
template <> struct WordSet<BoundsSide> { static constexpr const auto& words = kBoundsSideWords; };
template <> struct WordSet<SurfaceKind> { static constexpr const auto& words = kSurfaceKindWords; };
template <> struct WordSet<EdgeType> { static constexpr const auto& words = kEdgeTypeWords; };

// A word by the common word rules (a text, or an object whose single member
// is the word with null or {} as value).
template <class E>
std::expected<E, json::JsonError> read_word_of(const json::JsonValue& v) {
  auto index = json::read_word(v, WordSet<E>::words);
  if (!index) return std::unexpected(std::move(index.error()));
  return static_cast<E>(*index);
}

template <class E>
std::string_view word_text(E e) {
  return WordSet<E>::words.at(static_cast<std::size_t>(e));
}

}  // namespace lv::part

// Type-directed reading (RecordReader::field<T>): the feature form.
namespace lv::json {
template <>
struct JsonRead<part::Expr> {
  static std::expected<part::Expr, JsonError> read(const JsonValue& v) { return part::read_expr(v); }
};
template <>
struct JsonRead<part::ExprPoint2> {
  static std::expected<part::ExprPoint2, JsonError> read(const JsonValue& v) {
    return part::read_expr_point2(v);
  }
};
template <>
struct JsonRead<part::ExprPoint3> {
  static std::expected<part::ExprPoint3, JsonError> read(const JsonValue& v) {
    return part::read_expr_point3(v);
  }
};
template <class E>
  requires requires { part::WordSet<E>::words; }
struct JsonRead<E> {
  static std::expected<E, JsonError> read(const JsonValue& v) { return part::read_word_of<E>(v); }
};
}  // namespace lv::json
