#pragma once

// Named parameters of part and assembly documents and their evaluation into a
// ParameterScope, in dependency order and independent of their list order.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/part/values/expr.hpp"
#include "core/part/values/expr_lang.hpp"
#include "kernel/json/error.hpp"
#include "kernel/json/value.hpp"
#include "kernel/json/writer.hpp"

namespace lv::part {

// Longest chain of parameters that use one another. A deeper chain (only a
// crafted file has one) gives its deepest member an error instead of growing
// without bound; it also bounds the length of a cycle message.
inline constexpr std::size_t kMaxParameterDepth = 1000;

struct Parameter {
  std::string name;
  Expr value;
  std::optional<std::string> unit;  // "mm", "deg" or "" (plain counts and ratios)
  std::optional<double> min;        // slider range only; does not bound the value
  std::optional<double> max;
  std::optional<std::string> description;
  friend bool operator==(const Parameter&, const Parameter&) = default;
};

// Name rule: an ASCII letter or '_' followed by ASCII letters, digits or '_'.
// Reserved names (`is_reserved_expr_name`) pass this rule; callers test both.
bool is_valid_parameter_name(std::string_view name);

// The check that reading a document applies to its parameter list: the first
// name that is invalid or reserved gives "invalid parameter name '<name>'",
// the first repeated name "duplicate parameter '<name>'".
std::optional<std::string> check_parameter_names(const std::vector<Parameter>& parameters);

// Evaluates the whole list; never fails. Each parameter ends with a value or
// an error message (a syntax error, a cycle, a dependency on a broken
// parameter, an unknown name, a failed evaluation, a repeated name).
ParameterScope evaluate_parameters(const std::vector<Parameter>& parameters);

// Working tables of one evaluation, shared by the resolutions of all names.
struct ParameterResolution {
  enum class State { InProgress, Finished };
  // Parsed definition of each distinct name, or its syntax message.
  std::unordered_map<std::string, std::variant<ExprTree, std::string>> definitions;
  std::unordered_map<std::string, State> states;
  ParameterScope scope;
};

// Resolves one name depth-first against the working tables: every parameter
// its expression uses first, then the name itself. Walks the dependencies
// with an explicit stack of at most kMaxParameterDepth names.
void resolve_parameter_order(const std::string& name, ParameterResolution& tables);

// JSON form: an object with the six members (`name` and `value` required)
// or an array of them in declaration order.
std::expected<Parameter, json::JsonError> read_parameter(const json::JsonValue& v);
// A JSON array of parameters ("... expected a sequence" otherwise).
std::expected<std::vector<Parameter>, json::JsonError> read_parameters(const json::JsonValue& v);
// Members in declaration order, the optional ones only when present; `min`
// and `max` as floats.
void write_parameter(json::JsonWriter& w, const Parameter& p);
json::JsonValue parameter_to_value(const Parameter& p);

}  // namespace lv::part
