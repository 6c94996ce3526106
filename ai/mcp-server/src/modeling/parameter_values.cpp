/*
 * Reads a JSON map of parameter names to numbers or expression texts and turns it into
 * `set_parameter` operations and a readable heading. ArgType::read builds the typed map and lets
 * bad names and blank expressions through; set_parameter_ops refuses those, and
 * set_parameters_heading words the same map without checking it. Whether a value was read as a
 * number or as text decides its later form, both in the operation's JSON and in the heading's
 * quotes.
 */
#include "ai/mcp-server/src/modeling/parameter_values.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>

#include "ai/mcp-server/src/modeling/part_change.hpp"
#include "kernel/core/number_format.hpp"
#include "kernel/core/white_space.hpp"
#include "kernel/json/error.hpp"

namespace lv::mcp::modeling {

namespace {
using json::JsonArray;
using json::JsonObject;
using json::JsonValue;

// Whole numbers at or above this are written as decimals, not as integers.
constexpr double kWholeNumberLimit = 1e15;
}  // namespace

JsonValue expr_value(const Expr& expr) {
  if (const double* x = std::get_if<double>(&expr.value)) return json::plain_number(*x);
  return JsonValue(std::get<std::string>(expr.value));
}

// 120.0 equals its own trunc and prints as 120, while 12.5 does not and goes to format_display.
// The limit keeps the cast well inside the int64 range, and the cast drops the sign of -0.0.
std::string decimal_text(double value) {
  if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < kWholeNumberLimit) {
    return fmt::format("{}", static_cast<std::int64_t>(value));
  }
  return core::format_display(value);
}

std::expected<JsonArray, std::string> set_parameter_ops(const ParameterValues& values) {
  JsonArray ops;
  for (const auto& [name, expr] : values) {
    if (!valid_parameter_name(name)) {
      // Returning here discards the operations built so far, so a caller gets a complete batch or
      // none.
      return std::unexpected(fmt::format(
          "parameter name \"{}\" is invalid; use letters, digits and _ and start with a letter or _", name));
    }
    // The trimmed text serves the blank test alone: " " is refused, but " a + 1 " is sent with its
    // spaces.
    if (const std::string* text = std::get_if<std::string>(&expr.value);
        text != nullptr && core::trim_unicode_white_space(*text).empty()) {
      return std::unexpected(fmt::format("value of \"{}\" is an empty expression", name));
    }
    JsonObject op;
    op.insert("op", "set_parameter");
    op.insert("name", name);
    op.insert("value", expr_value(expr));
    ops.push_back(std::move(op));
  }
  return ops;
}

std::string set_parameters_heading(const ParameterValues& values) {
  std::string text = "Set ";
  bool first = true;
  for (const auto& [name, expr] : values) {
    if (!first) text += ", ";
    first = false;
    if (const double* x = std::get_if<double>(&expr.value)) {
      fmt::format_to(std::back_inserter(text), "{} = {}", name, decimal_text(*x));
    } else {
      fmt::format_to(std::back_inserter(text), "{} = \"{}\"", name, std::get<std::string>(expr.value));
    }
  }
  return text;
}

}  // namespace lv::mcp::modeling

namespace lv::mcp::args {

using json::JsonArray;
using json::JsonObject;
using json::JsonValue;

JsonValue ArgType<modeling::Expr>::schema(SchemaBuilder&) {
  JsonObject o;
  o.insert("type", JsonArray{JsonValue("number"), JsonValue("string")});
  return JsonValue(std::move(o));
}

// A string stays text even when it holds digits: "120" becomes an expression and is shown in
// quotes, while 120 becomes a double. Other JSON kinds are refused.
std::expected<modeling::Expr, json::JsonError> ArgType<modeling::Expr>::read(const JsonValue& v) {
  if (auto x = v.as_f64(); x && v.is_number()) return modeling::Expr{*x};
  if (const std::string* t = v.as_string()) return modeling::Expr{*t};
  return std::unexpected(json::json_error(json::untagged_mismatch("Expr")));
}

JsonValue ArgType<modeling::ParameterValues>::schema(SchemaBuilder& b) {
  JsonObject o;
  o.insert("type", "object");
  o.insert("additionalProperties", ArgType<modeling::Expr>::schema(b));
  return o;
}

std::expected<modeling::ParameterValues, json::JsonError> ArgType<modeling::ParameterValues>::read(const JsonValue& v) {
  const JsonObject* o = v.as_object();
  if (o == nullptr) return std::unexpected(json::json_error(json::invalid_type(json::describe_value(v), "a map")));
  modeling::ParameterValues out;
  for (const json::JsonMember& m : *o) {
    auto expr = ArgType<modeling::Expr>::read(m.value);
    if (!expr) return std::unexpected(std::move(expr.error()));
    // emplace keeps an entry that is already there, so if a key came twice the first value would
    // stay.
    out.emplace(m.key, std::move(*expr));
  }
  return out;
}

}  // namespace lv::mcp::args
