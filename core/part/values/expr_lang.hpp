#pragma once

// The expression language of numeric fields: tokens, the parsed tree, its
// evaluation against the evaluated parameters, and the single entry point
// `expr_to_number` through which every numeric field becomes a number.
// Lengths are millimetres and angles degrees by convention of the field;
// the trigonometric functions work in degrees.

#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "core/part/values/expr.hpp"

namespace lv::part {

// Nesting bound of parsed trees. The parser recurses once per parenthesis,
// sign, power and call, the evaluator once per tree level; a text nested
// deeper than this is refused with a message instead of exhausting the stack.
inline constexpr std::size_t kMaxExprDepth = 256;

struct ExprTree;

// Owning pointer that copies its pointee: gives the recursive tree value
// semantics.
template <typename T>
class ExprBox {
 public:
  explicit ExprBox(T value) : ptr_(std::make_unique<T>(std::move(value))) {}
  ExprBox(const ExprBox& other) : ptr_(std::make_unique<T>(*other.ptr_)) {}
  ExprBox(ExprBox&&) noexcept = default;
  ExprBox& operator=(const ExprBox& other) {
    if (this != &other) ptr_ = std::make_unique<T>(*other.ptr_);
    return *this;
  }
  ExprBox& operator=(ExprBox&&) noexcept = default;
  ~ExprBox() = default;

  const T& operator*() const { return *ptr_; }
  const T* operator->() const { return ptr_.get(); }
  friend bool operator==(const ExprBox& a, const ExprBox& b) { return *a == *b; }

 private:
  std::unique_ptr<T> ptr_;
};

struct ExprNumber {
  double value = 0.0;
  friend bool operator==(const ExprNumber&, const ExprNumber&) = default;
};
struct ExprNameRef {
  std::string name;
  friend bool operator==(const ExprNameRef&, const ExprNameRef&) = default;
};
struct ExprNegation {
  ExprBox<ExprTree> operand;
  friend bool operator==(const ExprNegation&, const ExprNegation&) = default;
};
struct ExprInfix {
  char op = '+';  // one of + - * / ^
  ExprBox<ExprTree> left;
  ExprBox<ExprTree> right;
  friend bool operator==(const ExprInfix&, const ExprInfix&) = default;
};
struct ExprCall {
  std::string function;
  std::vector<ExprTree> args;
  friend bool operator==(const ExprCall&, const ExprCall&) = default;
};

struct ExprTree {
  std::variant<ExprNumber, ExprNameRef, ExprNegation, ExprInfix, ExprCall> node;
  friend bool operator==(const ExprTree&, const ExprTree&) = default;
};

// One entry of the function table; arity 0 stands for "one or more".
struct ExprFunction {
  std::string_view name;
  int arity;
};
inline constexpr ExprFunction kExprFunctions[] = {
    {"sqrt", 1}, {"abs", 1},  {"min", 0},  {"max", 0},    {"sin", 1},
    {"cos", 1},  {"tan", 1},  {"asin", 1}, {"acos", 1},   {"atan", 1},
    {"atan2", 2}, {"round", 1}, {"floor", 1}, {"ceil", 1},
};

inline constexpr double kExprPi = 3.141592653589793;

// The evaluated parameters of one document: a value for every parameter that
// could be computed and, for every one that could not, the reason. The error
// table is ordered by name (bytewise).
struct ParameterScope {
  std::unordered_map<std::string, double> values;
  std::map<std::string, std::string> errors;
};

// Answers a name with its value, or nothing when the name is unknown.
using ExprLookup = std::function<std::optional<double>(std::string_view)>;

// Tokenises and parses one whole expression text; the first error met, in
// text order, is the result.
std::expected<ExprTree, std::string> tokenize_expr(std::string_view text);

// The names the tree refers to (not function names), each once, in order of
// first appearance in a left-to-right walk; `pi` is never listed.
std::vector<std::string> collect_expr_names(const ExprTree& tree);
// Appends to `names` the names of the tree not already in it.
void collect_expr_names(const ExprTree& tree, std::vector<std::string>& names);

// Whether a parsed expression refers to the parameter `name` (whole names,
// case-sensitive); a text that did not parse refers to nothing.
bool expr_mentions_name(const std::expected<ExprTree, std::string>& parsed, std::string_view name);

std::expected<double, std::string> eval_expr(const ExprTree& tree, const ExprLookup& lookup);

// The entry point for all callers: a number must be finite; a text is parsed
// and evaluated against the scope, its errors wrapped as
// `in expression "<text>": <cause>`.
std::expected<double, std::string> expr_to_number(const ParameterScope& scope, const Expr& expr);

// True for `pi` and exactly the 14 function names (case-sensitive).
bool is_reserved_expr_name(std::string_view name);

// Evaluates two expressions of a point; an error reads "<label>[0]: ..." or
// "<label>[1]: ...".
std::expected<std::pair<double, double>, std::string> eval_point2(const Expr& u, const Expr& v,
                                                                  const ParameterScope& scope,
                                                                  std::string_view label);

}  // namespace lv::part
