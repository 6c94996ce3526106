#pragma once
// Parameter values as AI clients send them: `Expr`, a number in the
// parameter's unit or an expression text over parameter names, and the
// `values` map of set_parameters (name -> Expr, visited in byte order of
// the names), turned into set_parameter operations and the change's
// heading.

#include <expected>
#include <map>
#include <string>
#include <variant>

#include "ai/mcp-server/src/server/arg_record.hpp"
#include "kernel/json/value.hpp"

namespace lv::mcp::modeling {

// A number (read from any JSON number) or an expression text, kept as
// written; no tag in JSON.
struct Expr {
  std::variant<double, std::string> value;
  bool operator==(const Expr&) const = default;
};

// Ordered by the names' bytes: "Width" < "_wall" < "width".
using ParameterValues = std::map<std::string, Expr>;

// The JSON form: a number always as a float (120 goes out as 120.0), an
// expression as its text.
json::JsonValue expr_value(const Expr& expr);

// "120", "-3", "12.5", "0.1", "100000000000000000000": whole numbers below
// 1e15 as integers (negative zero as 0), others the shortest decimal that
// reads back the same, never with an exponent.
std::string decimal_text(double value);

// One {"op": "set_parameter", "name", "value"} per entry in name order, or
// the refusal of the first faulty entry (an invalid name, a blank
// expression).
std::expected<json::JsonArray, std::string> set_parameter_ops(const ParameterValues& values);

// "Set hole_d = \"m6_clear + 0.2\", width = 120".
std::string set_parameters_heading(const ParameterValues& values);

}  // namespace lv::mcp::modeling

namespace lv::mcp::args {

template <>
struct ArgType<modeling::Expr> {
  static json::JsonValue schema(SchemaBuilder& b);
  static std::expected<modeling::Expr, json::JsonError> read(const json::JsonValue& v);
};

// {"type": "object", "additionalProperties": {"$ref": "#/$defs/Expr"}}.
template <>
struct ArgType<modeling::ParameterValues> {
  static json::JsonValue schema(SchemaBuilder& b);
  static std::expected<modeling::ParameterValues, json::JsonError> read(const json::JsonValue& v);
};

}  // namespace lv::mcp::args
