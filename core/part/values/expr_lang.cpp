/*
 * Turns the text of a parameter expression into a tree and the tree into a finite number. Text
 * passes through tokenize into a flat token list, which the recursive-descent Parser turns into an
 * ExprTree; eval_node then walks that tree and asks a lookup for the names it meets.
 * expr_to_number joins these steps for an Expr and checks a ParameterScope for invalid parameters
 * between parsing and evaluating. Failures travel as message strings and the first one ends the
 * work. kMaxExprDepth limits parser recursion, tree height and evaluation depth alike.
 */
#include "core/part/values/expr_lang.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/part/values/text_util.hpp"
#include "kernel/core/ascii.hpp"
#include "kernel/core/number_format.hpp"

namespace lv::part {
namespace {

// Angles are in degrees on the expression side, while the standard library works in radians: these
// factors convert arguments going in and inverse results coming out.
constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;
// Added with the argument's sign before truncation: rounds halves away from
// zero without turning 0.49999999999999994 into 1 (as adding 0.5 would).
constexpr double kRoundBias = 0.49999999999999994;

std::string too_deep_message() {
  return fmt::format("expression is nested too deeply (more than {} levels)", kMaxExprDepth);
}

enum class TokenKind { Number, Name, Operator };

struct Token {
  TokenKind kind;
  double number = 0.0;
  std::string text;  // name text, or the operator character
};

// Names are limited to ASCII, so an accented letter ends a name and is then reported as an
// unexpected character.
bool is_name_start(char c) { return core::is_ascii_letter(c) || c == '_'; }
bool is_name_char(char c) { return is_name_start(c) || core::is_ascii_digit(c); }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool is_operator(char c) {
  return c == '(' || c == ')' || c == '*' || c == '+' || c == ',' || c == '-' || c == '/' ||
         c == '^';
}

// The character starting at `pos`, whole when it is a UTF-8 sequence.
std::string character_at(std::string_view text, std::size_t pos) {
  // Used for error messages only. It copies a whole multi-byte character so that the message does
  // not carry half of one; a sequence that is cut short or has a wrong continuation byte becomes
  // U+FFFD.
  const auto lead = static_cast<unsigned char>(text[pos]);
  std::size_t len = 1;
  // The lead byte gives the length: 0xC3, which starts "é" (C3 A9), gives 2. Bytes 0x80 to 0xC1
  // and those above 0xF4 cannot start a character, so they keep length 1 and end in the
  // replacement branch below.
  if (lead >= 0xF0 && lead <= 0xF4) len = 4;
  else if (lead >= 0xE0 && lead < 0xF0) len = 3;
  else if (lead >= 0xC2 && lead < 0xE0) len = 2;
  if (len > 1) {
    if (pos + len > text.size()) return "\xEF\xBF\xBD";
    for (std::size_t i = 1; i < len; ++i) {
      const auto cont = static_cast<unsigned char>(text[pos + i]);
      if ((cont & 0xC0) != 0x80) return "\xEF\xBF\xBD";
    }
  } else if (lead >= 0x80) {
    return "\xEF\xBF\xBD";
  }
  return std::string(text.substr(pos, len));
}

std::expected<std::vector<Token>, std::string> tokenize(std::string_view text) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const char c = text[i];
    if (is_space(c)) {
      ++i;
      continue;
    }
    // A dot starts a number only when a digit follows, so ".5" is a number while a lone "." is an
    // unexpected character.
    if (core::is_ascii_digit(c) || (c == '.' && i + 1 < n && core::is_ascii_digit(text[i + 1]))) {
      const std::size_t start = i;
      while (i < n && (core::is_ascii_digit(text[i]) || text[i] == '.')) ++i;
      // The exponent is taken only if a digit follows the 'e' and its optional sign. "2e3" is one
      // number, but "2em" gives the number 2 and the name "em", because `i` moves past the 'e'
      // only once a digit has been seen.
      if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < n && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < n && core::is_ascii_digit(text[j])) {
          while (j < n && core::is_ascii_digit(text[j])) ++j;
          i = j;
        }
      }
      std::string digits(text.substr(start, i - start));
      // The scan above accepts digits and dots in whatever arrangement, so "1.2.3" arrives here in
      // one piece and it is the conversion that decides whether it is a number.
      const auto value = convert_decimal_chars(digits);
      if (!value) return std::unexpected(fmt::format("invalid number '{}'", digits));
      tokens.push_back({TokenKind::Number, *value, {}});
      continue;
    }
    if (is_name_start(c)) {
      const std::size_t start = i;
      while (i < n && is_name_char(text[i])) ++i;
      tokens.push_back({TokenKind::Name, 0.0, std::string(text.substr(start, i - start))});
      continue;
    }
    if (is_operator(c)) {
      tokens.push_back({TokenKind::Operator, 0.0, std::string(1, c)});
      ++i;
      continue;
    }
    return std::unexpected(fmt::format("unexpected character '{}'", character_at(text, i)));
  }
  // Text that is empty or only white space stops here, so the parser gets at least one token from
  // tokenize_expr.
  if (tokens.empty()) return std::unexpected(std::string("empty expression"));
  return tokens;
}

// Returns null for an unknown name; callers use that both to refuse calls and to tell reserved
// names.
const ExprFunction* find_function(std::string_view name) {
  for (const auto& f : kExprFunctions) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

// A parsed subtree with its height, so that left-deep chains (1+1+1+...)
// are bounded as well as nested ones.
struct Parsed {
  ExprTree tree;
  std::size_t height;
};

using ParseResult = std::expected<Parsed, std::string>;

// Grammar, loosest binding first: expression() handles + and -, term() handles * and /, unary()
// handles signs and ^, primary() handles numbers, names, calls and parentheses. `pos_` moves
// forward only, and `depth_` counts the active expression() and unary() frames. The token vector
// is held by reference and must outlive the parser.
class Parser {
 public:
  explicit Parser(const std::vector<Token>& tokens) : tokens_(tokens) {}

  std::expected<ExprTree, std::string> parse_all() {
    auto result = expression();
    if (!result) return std::unexpected(result.error());
    // Tokens left over mean that two operands stand side by side or a parenthesis has no partner.
    // There is no implied multiplication: "2 x" fails with "unexpected name 'x'".
    if (pos_ < tokens_.size()) {
      const Token& t = tokens_[pos_];
      switch (t.kind) {
        case TokenKind::Number:
          return std::unexpected(fmt::format("unexpected number {}", core::format_display(t.number)));
        case TokenKind::Operator:
          return std::unexpected(fmt::format("unexpected '{}'", t.text));
        case TokenKind::Name:
          return std::unexpected(fmt::format("unexpected name '{}'", t.text));
      }
    }
    return std::move(result->tree);
  }

 private:
  // Counts recursive descents; released on every return.
  struct DepthGuard {
    explicit DepthGuard(std::size_t& d) : depth(d) { ++depth; }
    ~DepthGuard() { --depth; }
    std::size_t& depth;
  };

  bool at_operator(char op) const {
    return pos_ < tokens_.size() && tokens_[pos_].kind == TokenKind::Operator &&
           tokens_[pos_].text[0] == op;
  }

  static ParseResult infix(char op, Parsed left, Parsed right) {
    // The loops in expression() and term() build long chains without recursing, so `depth_` does
    // not see them. "1+1+1" reaches height 3, and a plain sum of n numbers reaches height n, which
    // is what the limit is compared with.
    const std::size_t height = 1 + std::max(left.height, right.height);
    if (height > kMaxExprDepth) return std::unexpected(too_deep_message());
    return Parsed{ExprTree{ExprInfix{op, ExprBox<ExprTree>(std::move(left.tree)),
                                     ExprBox<ExprTree>(std::move(right.tree))}},
                  height};
  }

  ParseResult expression() {
    DepthGuard guard(depth_);
    // Parentheses and call arguments come back through here, so each pair costs two counts, one
    // here and one in unary(). "((1))" reaches a count of 6 although its tree has height 1; the
    // height check alone would not bound the recursion.
    if (depth_ > kMaxExprDepth) return std::unexpected(too_deep_message());
    auto left = term();
    if (!left) return left;
    while (at_operator('+') || at_operator('-')) {
      const char op = tokens_[pos_++].text[0];
      auto right = term();
      if (!right) return right;
      // Folding into `left` at every step makes equal operators group from the left: 10-4-3 is
      // (10-4)-3 = 3.
      left = infix(op, std::move(*left), std::move(*right));
      if (!left) return left;
    }
    return left;
  }

  ParseResult term() {
    auto left = unary();
    if (!left) return left;
    while (at_operator('*') || at_operator('/')) {
      const char op = tokens_[pos_++].text[0];
      // Operands come from unary(), so a sign may follow an operator directly, as in "6*-2".
      auto right = unary();
      if (!right) return right;
      left = infix(op, std::move(*left), std::move(*right));
      if (!left) return left;
    }
    return left;
  }

  ParseResult unary() {
    DepthGuard guard(depth_);
    if (depth_ > kMaxExprDepth) return std::unexpected(too_deep_message());
    while (at_operator('+')) ++pos_;
    // Leading plus signs were skipped without leaving a node; only a minus changes the tree.
    if (at_operator('-')) {
      ++pos_;
      // The operand is a full unary(), which takes in a following '^'. The minus therefore applies
      // last: -2^2 is -(2^2) = -4. Repeated signs also work: --3 gives 3.
      auto operand = unary();
      if (!operand) return operand;
      const std::size_t height = operand->height + 1;
      if (height > kMaxExprDepth) return std::unexpected(too_deep_message());
      return Parsed{ExprTree{ExprNegation{ExprBox<ExprTree>(std::move(operand->tree))}}, height};
    }
    auto base = primary();
    if (!base) return base;
    if (at_operator('^')) {
      ++pos_;
      // Reading the exponent with unary() allows a negative one, as in 2^-1 = 0.5, and makes
      // powers group from the right: 2^3^2 is 2^(3^2) = 512.
      auto exponent = unary();
      if (!exponent) return exponent;
      return infix('^', std::move(*base), std::move(*exponent));
    }
    return base;
  }

  ParseResult primary() {
    if (pos_ >= tokens_.size()) return std::unexpected(std::string("unexpected end of expression"));
    const Token& t = tokens_[pos_];
    switch (t.kind) {
      case TokenKind::Number:
        ++pos_;
        return Parsed{ExprTree{ExprNumber{t.number}}, 1};
      case TokenKind::Name:
        ++pos_;
        // The parenthesis alone decides between call and name. A function name without one parses
        // as an ordinary name and is looked up like a parameter when evaluated.
        if (at_operator('(')) return call(t.text);
        return Parsed{ExprTree{ExprNameRef{t.text}}, 1};
      case TokenKind::Operator:
        break;
    }
    // Catches an operator where an operand should begin: "2**3" reports the second '*'.
    if (t.text[0] != '(') return std::unexpected(fmt::format("unexpected '{}'", t.text));
    ++pos_;
    auto inner = expression();
    if (!inner) return inner;
    if (!at_operator(')')) return std::unexpected(std::string("missing ')'"));
    ++pos_;
    // The inner tree is returned as it is; parentheses shape the tree but add neither a node nor
    // height.
    return inner;
  }

  // At the opening parenthesis of a call to `name`.
  ParseResult call(const std::string& name) {
    const ExprFunction* function = find_function(name);
    // Checked before the arguments are parsed, so an unknown function is reported ahead of
    // mistakes inside its parentheses.
    if (function == nullptr) return std::unexpected(fmt::format("unknown function '{}'", name));
    ++pos_;  // '('
    ExprCall node{name, {}};
    std::size_t height = 1;
    if (at_operator(')')) {
      ++pos_;
    } else {
      while (true) {
        // After a comma another argument is required: in "max(1,)" this call meets the ')' and
        // reports it as unexpected.
        auto arg = expression();
        if (!arg) return arg;
        // A call stands one above its tallest argument; without arguments it keeps height 1.
        height = std::max(height, arg->height + 1);
        if (height > kMaxExprDepth) return std::unexpected(too_deep_message());
        node.args.push_back(std::move(arg->tree));
        if (at_operator(',')) {
          ++pos_;
          continue;
        }
        if (at_operator(')')) {
          ++pos_;
          break;
        }
        return std::unexpected(fmt::format("expected ',' or ')' in call to {}", name));
      }
    }
    const std::size_t count = node.args.size();
    // Arity 0 in the function table means one or more arguments, not none. Other values must match
    // exactly.
    if (function->arity == 0) {
      if (count == 0) return std::unexpected(fmt::format("{}() needs at least one argument", name));
    } else if (count != static_cast<std::size_t>(function->arity)) {
      return std::unexpected(
          fmt::format("{}() takes {} argument(s), got {}", name, function->arity, count));
    }
    return Parsed{ExprTree{std::move(node)}, height};
  }

  const std::vector<Token>& tokens_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
};

// eval_node applies this to every node's result, so an overflow or NaN stops where it arises.
// atan(10^400) fails at the power instead of turning infinity into 90.
std::expected<double, std::string> finite(double value) {
  if (!std::isfinite(value)) return std::unexpected(std::string("result is not a finite number"));
  return value;
}

std::expected<double, std::string> apply_function(const std::string& name,
                                                  const std::vector<double>& args) {
  const auto out_of_range = [&] { return fmt::format("{}() argument out of range", name); };
  if (name == "min" || name == "max") {
    const bool is_min = name == "min";
    // Starting from the opposite infinity lets the first finite argument replace it. An empty list
    // would return that infinity, but eval_node refuses a call without arguments before coming
    // here.
    double acc = is_min ? std::numeric_limits<double>::infinity()
                        : -std::numeric_limits<double>::infinity();
    for (double a : args) {
      if (is_min ? a < acc : a > acc) acc = a;
    }
    return acc;
  }
  const double x = args.empty() ? 0.0 : args[0];
  if (name == "sqrt") {
    // Refused here so that the message names the function; the NaN from std::sqrt would give only
    // the general message about a result that is not finite.
    if (x < 0.0) return std::unexpected(out_of_range());
    return std::sqrt(x);
  }
  if (name == "abs") return std::fabs(x);
  if (name == "sin") return std::sin(x * kDegToRad);
  if (name == "cos") return std::cos(x * kDegToRad);
  if (name == "tan") return std::tan(x * kDegToRad);
  if (name == "asin" || name == "acos") {
    if (std::fabs(x) > 1.0) return std::unexpected(out_of_range());
    return (name == "asin" ? std::asin(x) : std::acos(x)) * kRadToDeg;
  }
  if (name == "atan") return std::atan(x) * kRadToDeg;
  // The first argument is y and the second x, as in the standard library: atan2(1, -1) is 135
  // degrees.
  if (name == "atan2") return std::atan2(x, args.at(1)) * kRadToDeg;
  // The bias takes the sign of x, so both directions round away from zero at a half: 2.5 gives 3
  // and -2.5 gives -3.
  if (name == "round") return std::trunc(x + std::copysign(kRoundBias, x));
  if (name == "floor") return std::floor(x);
  if (name == "ceil") return std::ceil(x);
  // Reached when a name passes find_function but has no branch above; a function added to the
  // table needs one here too.
  return std::unexpected(fmt::format("unknown function '{}'", name));
}

std::expected<double, std::string> eval_node(const ExprTree& tree, const ExprLookup& lookup,
                                             std::size_t depth) {
  // The root counts as depth 1, the same scale as Parsed::height, so a tree the parser accepted
  // passes. The check matters for trees built in other ways.
  if (depth > kMaxExprDepth) return std::unexpected(too_deep_message());
  std::expected<double, std::string> result = std::visit(
      [&](const auto& node) -> std::expected<double, std::string> {
        using T = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<T, ExprNumber>) {
          return node.value;
        } else if constexpr (std::is_same_v<T, ExprNameRef>) {
          // Tested before the lookup, so a parameter called "pi" cannot replace the constant.
          if (node.name == "pi") return kExprPi;
          // An empty lookup is allowed and makes every name but "pi" unknown.
          const auto value = lookup ? lookup(node.name) : std::nullopt;
          if (!value) return std::unexpected(fmt::format("unknown name '{}'", node.name));
          return *value;
        } else if constexpr (std::is_same_v<T, ExprNegation>) {
          auto v = eval_node(*node.operand, lookup, depth + 1);
          if (!v) return v;
          return -*v;
        } else if constexpr (std::is_same_v<T, ExprInfix>) {
          auto l = eval_node(*node.left, lookup, depth + 1);
          if (!l) return l;
          auto r = eval_node(*node.right, lookup, depth + 1);
          if (!r) return r;
          switch (node.op) {
            case '+': return *l + *r;
            case '-': return *l - *r;
            case '*': return *l * *r;
            case '/':
              // Matches negative zero as well. Without it the quotient would be infinite or NaN
              // and finite() would report it less precisely.
              if (*r == 0.0) return std::unexpected(std::string("division by zero"));
              return *l / *r;
            // A negative base with a fractional exponent, such as (-8)^0.5, yields NaN, which
            // finite() turns into an error below.
            case '^': return std::pow(*l, *r);
            default:
              return std::unexpected(fmt::format("unexpected '{}'", node.op));
          }
        } else {
          std::vector<double> args;
          args.reserve(node.args.size());
          for (const auto& arg : node.args) {
            auto v = eval_node(arg, lookup, depth + 1);
            if (!v) return v;
            args.push_back(*v);
          }
          // Trees built by hand may break the arity the parser enforces.
          const ExprFunction* f = find_function(node.function);
          if (f == nullptr) return std::unexpected(fmt::format("unknown function '{}'", node.function));
          if (f->arity == 0 ? args.empty() : args.size() != static_cast<std::size_t>(f->arity)) {
            return std::unexpected(fmt::format("{}() takes {} argument(s), got {}", node.function,
                                               f->arity, args.size()));
          }
          return apply_function(node.function, args);
        }
      },
      tree.node);
  if (!result) return result;
  return finite(*result);
}

void collect_names(const ExprTree& tree, std::vector<std::string>& names) {
  std::visit(
      [&](const auto& node) {
        using T = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<T, ExprNameRef>) {
          // Keeps the order of first use and drops repeats: "b+a*b+pi" gives b, a. Function names
          // are not collected, only their arguments are searched.
          if (node.name != "pi" && std::find(names.begin(), names.end(), node.name) == names.end()) {
            names.push_back(node.name);
          }
        } else if constexpr (std::is_same_v<T, ExprNegation>) {
          collect_names(*node.operand, names);
        } else if constexpr (std::is_same_v<T, ExprInfix>) {
          collect_names(*node.left, names);
          collect_names(*node.right, names);
        } else if constexpr (std::is_same_v<T, ExprCall>) {
          for (const auto& arg : node.args) collect_names(arg, names);
        }
      },
      tree.node);
}

}  // namespace

std::expected<ExprTree, std::string> tokenize_expr(std::string_view text) {
  auto tokens = tokenize(text);
  if (!tokens) return std::unexpected(tokens.error());
  // Despite its name the function also parses. `tokens` stays alive until parse_all returns, as
  // the parser's reference requires.
  return Parser(*tokens).parse_all();
}

std::vector<std::string> collect_expr_names(const ExprTree& tree) {
  std::vector<std::string> names;
  collect_names(tree, names);
  return names;
}

void collect_expr_names(const ExprTree& tree, std::vector<std::string>& names) {
  // Adds to what `names` already holds and skips names present there, so one list can gather the
  // names of several expressions without repeats.
  collect_names(tree, names);
}

bool expr_mentions_name(const std::expected<ExprTree, std::string>& parsed, std::string_view name) {
  // Text that does not parse counts as mentioning nothing. "pi" and function names also give
  // false, since collect_names leaves them out.
  if (!parsed) return false;
  for (const auto& used : collect_expr_names(*parsed))
    if (used == name) return true;
  return false;
}

std::expected<double, std::string> eval_expr(const ExprTree& tree, const ExprLookup& lookup) {
  return eval_node(tree, lookup, 1);
}

std::expected<double, std::string> expr_to_number(const ParameterScope& scope, const Expr& expr) {
  if (const auto number = expr.number()) {
    // A stored number bypasses the evaluator and its finite() check, so infinity and NaN are
    // refused here.
    if (!std::isfinite(*number)) {
      return std::unexpected(fmt::format("{} is not a finite number", core::format_display(*number)));
    }
    return *number;
  }
  const std::string& text = *expr.text();
  const auto wrap = [&](const std::string& cause) {
    return fmt::format("in expression \"{}\": {}", text, cause);
  };
  auto tree = tokenize_expr(text);
  if (!tree) return std::unexpected(wrap(tree.error()));
  // Known parameter errors are looked up before evaluation, so the message gives the parameter's
  // own fault instead of calling it an unknown name. With several invalid parameters, the one used
  // first in the text is reported.
  for (const auto& name : collect_expr_names(*tree)) {
    const auto it = scope.errors.find(name);
    if (it != scope.errors.end()) {
      return std::unexpected(fmt::format("parameter '{}' is invalid: {}", name, it->second));
    }
  }
  auto value = eval_expr(*tree, [&](std::string_view name) -> std::optional<double> {
    const auto it = scope.values.find(std::string(name));
    if (it == scope.values.end()) return std::nullopt;
    return it->second;
  });
  // Parse and evaluation errors are both shown with the expression text; "1/0" gives: in
  // expression "1/0": division by zero.
  if (!value) return std::unexpected(wrap(value.error()));
  return *value;
}

bool is_reserved_expr_name(std::string_view name) {
  // The comparison is exact, including case, as it is when eval_node and the parser resolve these
  // names.
  return name == "pi" || find_function(name) != nullptr;
}

std::expected<std::pair<double, double>, std::string> eval_point2(const Expr& u, const Expr& v,
                                                                  const ParameterScope& scope,
                                                                  std::string_view label) {
  auto first = expr_to_number(scope, u);
  // The index in the message tells which coordinate failed: 0 for u, 1 for v. When both are bad
  // only u is reported, because v is not evaluated.
  if (!first) return std::unexpected(fmt::format("{}[0]: {}", label, first.error()));
  auto second = expr_to_number(scope, v);
  if (!second) return std::unexpected(fmt::format("{}[1]: {}", label, second.error()));
  return std::pair{*first, *second};
}

}  // namespace lv::part
