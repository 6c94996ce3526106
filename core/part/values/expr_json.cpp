/*
 * Converts the numeric members of part documents between JSON and the `Expr` types, with one
 * reader and two kinds of output. Readers return the value or a JsonError, and a failure in a
 * nested element is passed up as it came. Points of two and three coordinates share
 * read_expr_array, which fixes the length check and the order of complaints. On the way out, the
 * write_ functions stream into a JsonWriter while the _to_value functions build a JsonValue, both
 * splitting an Expr into text or number the same way.
 */
#include "core/part/values/expr_json.hpp"

#include <fmt/format.h>

namespace lv::part {
namespace {

using json::JsonError;
using json::JsonValue;

template <std::size_t N>
std::expected<std::array<Expr, N>, JsonError> read_expr_array(const JsonValue& v, TooLongArray too_long) {
  const std::string expected = fmt::format("an array of length {}", N);
  const json::JsonArray* a = v.as_array();
  if (a == nullptr) return std::unexpected(json::json_error(json::invalid_type(json::describe_value(v), expected)));
  std::array<Expr, N> out;
  // Elements are read before the length is judged, so a bad element is reported ahead of a wrong
  // length. With N = 2, [true] fails on its element, not on being short, and [1, 2, true] fails on
  // its length because the third element is never read.
  const std::size_t present = std::min(a->size(), N);
  for (std::size_t i = 0; i < present; ++i) {
    auto e = read_expr((*a)[i]);
    if (!e) return std::unexpected(std::move(e.error()));
    out[i] = std::move(*e);
  }
  if (a->size() < N) return std::unexpected(json::json_error(json::invalid_length(a->size(), expected)));
  if (a->size() > N) {
    // Only the wording of the expectation depends on `too_long`; an array with elements to spare
    // is refused under either convention.
    const std::string longer = too_long == TooLongArray::ElementsInSequence
                                   ? json::elements_in_sequence_text(N)
                                   : std::string(json::kFewerElementsInArray);
    return std::unexpected(json::json_error(json::invalid_length(a->size(), longer)));
  }
  return out;
}

}  // namespace

std::expected<Expr, json::JsonError> read_expr(const json::JsonValue& v) {
  if (const auto* n = v.as_number()) return Expr(json::number_to_f64(*n));
  // The text is not parsed here, so a malformed expression such as "2*" is read without complaint
  // and fails only when it is evaluated.
  if (const auto* s = v.as_string()) return Expr(*s);
  return std::unexpected(json::json_error(json::untagged_mismatch("Expr")));
}

std::expected<ExprPoint2, json::JsonError> read_expr_point2(const json::JsonValue& v, TooLongArray too_long) {
  auto a = read_expr_array<2>(v, too_long);
  if (!a) return std::unexpected(std::move(a.error()));
  return ExprPoint2{std::move((*a)[0]), std::move((*a)[1])};
}

std::expected<ExprPoint3, json::JsonError> read_expr_point3(const json::JsonValue& v, TooLongArray too_long) {
  auto a = read_expr_array<3>(v, too_long);
  if (!a) return std::unexpected(std::move(a.error()));
  return ExprPoint3{std::move((*a)[0]), std::move((*a)[1]), std::move((*a)[2])};
}

std::expected<std::vector<ExprPoint3>, json::JsonError> read_expr_point3_list(const json::JsonValue& v,
                                                                             TooLongArray too_long) {
  return json::read_sequence<ExprPoint3>(v, [&](const JsonValue& e) { return read_expr_point3(e, too_long); });
}

std::expected<std::vector<std::string>, json::JsonError> read_id_list(const json::JsonValue& v) {
  // Each element only has to satisfy read_string; the rules of check_user_id are not applied to
  // these ids.
  return json::read_sequence<std::string>(v, [](const JsonValue& e) { return json::read_string(e); });
}

std::expected<std::vector<std::uint32_t>, json::JsonError> read_entity_numbers(const json::JsonValue& v) {
  return json::read_sequence<std::uint32_t>(v, [](const JsonValue& e) -> std::expected<std::uint32_t, JsonError> {
    auto n = json::read_u32(e);
    if (!n) return std::unexpected(std::move(n.error()));
    return static_cast<std::uint32_t>(*n);
  });
}

void write_expr(json::JsonWriter& w, const Expr& e) {
  if (const auto* text = e.text()) {
    w.string(*text);
  } else {
    // The dereference holds because an Expr is either text or number, and the text case was taken
    // above.
    w.model_number(*e.number());
  }
}

void write_expr_point2(json::JsonWriter& w, const ExprPoint2& p) {
  // The order u, v must match read_expr_point2, which takes element 0 as u and element 1 as v.
  w.begin_array();
  write_expr(w, p.u);
  write_expr(w, p.v);
  w.end_array();
}

void write_expr_point3(json::JsonWriter& w, const ExprPoint3& p) {
  w.begin_array();
  write_expr(w, p.x);
  write_expr(w, p.y);
  write_expr(w, p.z);
  w.end_array();
}

void write_expr_point3_list(json::JsonWriter& w, const std::vector<ExprPoint3>& points) {
  w.begin_array();
  for (const auto& p : points) write_expr_point3(w, p);
  w.end_array();
}

void write_entity_numbers(json::JsonWriter& w, const std::vector<std::uint32_t>& ids) {
  w.begin_array();
  for (auto id : ids) w.unsigned_integer(id);
  w.end_array();
}

json::JsonValue expr_to_value(const Expr& e) {
  // Must make the same choice as write_expr, or a document built as a value would differ from one
  // that is streamed.
  if (const auto* text = e.text()) return JsonValue(*text);
  return json::model_number(*e.number());
}

json::JsonValue expr_point2_to_value(const ExprPoint2& p) {
  return JsonValue(json::JsonArray{expr_to_value(p.u), expr_to_value(p.v)});
}

json::JsonValue expr_point3_to_value(const ExprPoint3& p) {
  return JsonValue(json::JsonArray{expr_to_value(p.x), expr_to_value(p.y), expr_to_value(p.z)});
}

json::JsonValue expr_point3_list_to_value(const std::vector<ExprPoint3>& points) {
  json::JsonArray a;
  a.reserve(points.size());
  for (const auto& p : points) a.push_back(expr_point3_to_value(p));
  return JsonValue(std::move(a));
}

json::JsonValue entity_numbers_to_value(const std::vector<std::uint32_t>& ids) {
  json::JsonArray a;
  a.reserve(ids.size());
  for (auto id : ids) a.emplace_back(id);
  return JsonValue(std::move(a));
}

}  // namespace lv::part
