#pragma once
// Reading rules that the assembly records share: the text readers of the
// member types (expressions, numbers, words, the part records a component or
// a mate reference holds) and the value-side counterparts where the JSON
// layer's generic ones differ.
//
// Assembly text is read straight from the bytes with json::TextReader, in
// text order, so that a member named twice is refused and every error
// carries its line and column. Where a part record is read from assembly
// text, its value is captured (repeated names refused) and handed to the
// part's own value reader; an error of that reader stands where the value
// ends.

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/part/document.hpp"
#include "core/part/values/expr.hpp"
#include "core/part/values/material.hpp"
#include "core/part/values/parameters.hpp"
#include "core/part/values/selectors.hpp"
#include "kernel/json/error.hpp"
#include "kernel/json/record.hpp"
#include "kernel/json/text_reader.hpp"
#include "kernel/json/value.hpp"

namespace lv::assembly {

template <class T>
using Read = std::expected<T, json::JsonError>;
using Status = std::expected<void, json::JsonError>;

// Binds the value of a read to `var`, or returns its error.
#define LV_ASM_TRY(var, expr) \
  auto var = (expr);          \
  if (!var) return std::unexpected(std::move(var.error()))
// Returns the error of a status, if any.
#define LV_ASM_CHECK(expr) \
  if (auto lv_asm_status_ = (expr); !lv_asm_status_) return std::unexpected(std::move(lv_asm_status_.error()))

// A value reader's error placed where the text reader stands.
json::JsonError at_reader(const json::TextReader& r, const json::JsonError& error);

// ---- Expressions and numbers ------------------------------------------------

// A JSON number gives a number, a string an expression text; any other value
// is read whole and fails with "data did not match any variant of untagged
// enum Expr".
Read<part::Expr> read_expr_text(json::TextReader& r);
// null gives nothing; otherwise read_expr_text.
Read<std::optional<part::Expr>> read_opt_expr_text(json::TextReader& r);
// Exactly three Expr: "invalid length {n}, expected an array of length 3"
// when shorter, "trailing characters" when longer.
Read<part::ExprPoint3> read_expr_triple_text(json::TextReader& r);
// The value form: a longer array fails with "invalid length {n}, expected
// fewer elements in array".
Read<part::ExprPoint3> expr_triple_from_value(const json::JsonValue& v);

// Exactly N numbers, "an array of length N".
template <std::size_t N>
Read<std::array<double, N>> read_number_array_text(json::TextReader& r);
template <std::size_t N>
Read<std::array<double, N>> number_array_from_value(const json::JsonValue& v);

// null gives nothing; otherwise a string.
Read<std::optional<std::string>> read_opt_string_text(json::TextReader& r);

// ---- Words --------------------------------------------------------------------
//
// A word without payload (a mate kind, an axis or plane name) is a string,
// or an object whose single member is the word with null as its value
// (json::read_text_word, json::read_unit_word).

template <class E>
Read<E> read_word_text_of(json::TextReader& r) {
  LV_ASM_TRY(i, json::read_text_word(r, part::WordSet<E>::words));
  return static_cast<E>(*i);
}
template <class E>
Read<E> word_from_value_of(const json::JsonValue& v) {
  LV_ASM_TRY(i, json::read_unit_word(v, part::WordSet<E>::words));
  return static_cast<E>(*i);
}

// ---- Captured values ------------------------------------------------------------

// What a captured value does with a member name repeated in one object.
enum class RepeatedMembers {
  // Refused at once with "duplicate field `{}`" after the repeated key.
  Refuse,
  // Read on; the capture says a name was repeated.
  Note,
};

struct CapturedValue {
  json::JsonValue value{};
  bool repeated = false;
};

// Reads one whole value of any kind into a tree.
Read<CapturedValue> capture_value_text(json::TextReader& r, RepeatedMembers repeats);

// ---- Part records inside assembly text --------------------------------------------

// A parameter: an object of `name`, `value`, `unit`, `min`, `max`,
// `description` or an array of them ("struct Parameter with 6 elements").
Read<part::Parameter> read_parameter_text(json::TextReader& r);
// A JSON array of parameters.
Read<std::vector<part::Parameter>> read_parameter_list(json::TextReader& r);
// null gives nothing; a text a library material, an object a custom one;
// anything else, and a custom material that repeats a member, "data did not
// match any variant of untagged enum MaterialSpec".
Read<std::optional<part::MaterialSpec>> read_opt_material_spec(json::TextReader& r);
Read<part::FaceSelector> read_face_selector_text(json::TextReader& r);
Read<part::EdgeSelector> read_edge_selector_text(json::TextReader& r);
// A part model stored in assembly text: the part file's members and rules,
// a repeated member refused everywhere outside the features; each feature
// captured and read by the part's feature reader (the last of a repeated
// member kept, as in a part file).
Read<part::PartDocument> read_embedded_part_text(json::TextReader& r);

// ---- Implementation of the templates ------------------------------------------------

namespace detail {
std::string array_of_length_text(std::size_t n);
}

template <std::size_t N>
Read<std::array<double, N>> read_number_array_text(json::TextReader& r) {
  std::array<double, N> out{};
  const std::string expected = detail::array_of_length_text(N);
  LV_ASM_CHECK(json::read_text_tuple(r, N, expected, [&](std::size_t i) -> Status {
    LV_ASM_TRY(x, r.read_f64());
    out[i] = *x;
    return {};
  }));
  return out;
}

template <std::size_t N>
Read<std::array<double, N>> number_array_from_value(const json::JsonValue& v) {
  return json::read_fixed_array<double, N>(v, json::read_f64, json::TooLongArray::FewerElementsInArray);
}

}  // namespace lv::assembly
