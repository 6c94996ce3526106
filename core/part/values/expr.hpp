#pragma once

// Numeric members of part documents: a plain number or the text of an
// expression over the part's parameters. Reading keeps the text unchanged;
// it is parsed and evaluated only when the part regenerates.

#include <concepts>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace lv::part {

struct Expr {
  // Alternatives in their defined order: number, then expression text.
  std::variant<double, std::string> value{0.0};

  Expr() = default;
  Expr(double number) : value(number) {}  // NOLINT: implicit by design
  // Whole numbers too, so that a literal 0 is the number, not a null text.
  template <std::integral I>
    requires(!std::same_as<I, bool>)
  Expr(I number) : value(static_cast<double>(number)) {}  // NOLINT
  Expr(std::string text) : value(std::move(text)) {}      // NOLINT
  Expr(const char* text) : value(std::string(text != nullptr ? text : "")) {}  // NOLINT

  bool is_number() const { return value.index() == 0; }
  bool is_text() const { return value.index() == 1; }
  // The number, or nothing for an expression text.
  std::optional<double> number() const {
    if (const auto* n = std::get_if<double>(&value)) return *n;
    return std::nullopt;
  }
  // The expression text, or null for a number.
  const std::string* text() const { return std::get_if<std::string>(&value); }

  friend bool operator==(const Expr&, const Expr&) = default;
};

// A point or vector in the coordinates of a sketch plane, [u, v].
struct ExprPoint2 {
  Expr u;
  Expr v;
  friend bool operator==(const ExprPoint2&, const ExprPoint2&) = default;
};

// A point or vector in model space, [x, y, z], in millimetres.
struct ExprPoint3 {
  Expr x;
  Expr y;
  Expr z;
  friend bool operator==(const ExprPoint3&, const ExprPoint3&) = default;
};

}  // namespace lv::part
