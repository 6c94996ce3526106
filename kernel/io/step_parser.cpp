/*
 * Parses the text of an exchange structure in one forward pass and hands each DATA-section
 * instance to a sink once its closing `;` is read. Token readers advance one shared cursor; the
 * first that cannot go on records position, context and expectation and returns false, which
 * travels up until the report is built. Parameter values wait on a pending stack until their list
 * closes, then move as a block into a node arena that is cleared for the next instance. A keeping
 * sink copies these short-lived instances into a lasting structure and links its records in a
 * final step after a successful parse.
 */
#include "kernel/io/step_parser.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <optional>
#include <system_error>

namespace lv::io {
namespace {

// Byte classes of the tokenizer, one table lookup per byte on the hot path.
enum : std::uint8_t { kSpace = 1, kDigit = 2, kWord = 4 };

constexpr std::array<std::uint8_t, 256> make_classes() {
  std::array<std::uint8_t, 256> t{};
  for (unsigned char c : {' ', '\t', '\r', '\n', '\f', '\v'}) t[c] = kSpace;
  // Digits carry the word bit too, so names may contain them, while is_word_start refuses them as
  // a first character.
  for (int c = '0'; c <= '9'; ++c) t[static_cast<unsigned>(c)] = kDigit | kWord;
  for (int c = 'A'; c <= 'Z'; ++c) t[static_cast<unsigned>(c)] = kWord;
  for (int c = 'a'; c <= 'z'; ++c) t[static_cast<unsigned>(c)] = kWord;
  t[static_cast<unsigned char>('_')] = kWord;
  return t;
}
constexpr std::array<std::uint8_t, 256> kClasses = make_classes();

// The cast matters where char is signed: a byte such as 0xC3 would otherwise be a negative index.
inline bool is_space(char c) { return (kClasses[static_cast<unsigned char>(c)] & kSpace) != 0; }
inline bool is_digit(char c) { return (kClasses[static_cast<unsigned char>(c)] & kDigit) != 0; }
inline bool is_word(char c) { return (kClasses[static_cast<unsigned char>(c)] & kWord) != 0; }
inline bool is_word_start(char c) { return is_word(c) && !is_digit(c); }

// Source lines longer than this are cut in the tokenizer's report; an error
// beyond it is reported by line alone.
constexpr std::size_t kMaxTraceLineBytes = 4096;
// Extra input is quoted up to this many bytes.
constexpr std::size_t kMaxExtraInputBytes = 64;

// Node indices are 32-bit; close_list checks the arena against this bound before it adds to it.
constexpr std::uint32_t kMaxNodes = std::numeric_limits<std::uint32_t>::max() - 1;

// A real whose digits, read as one integer, and whose power of ten are both
// exact doubles is their one correctly rounded product or quotient: the
// double from_chars gives, without its second reading of the digits. Every
// real of at most 15 digits takes this path while its power of ten is within
// 10^22: nearly all that another system writes (13 significant digits) and
// the short ones the exporter writes (its shortest round trips run to 17).
constexpr int kExactPowerOfTen = 22;
constexpr std::array<double, kExactPowerOfTen + 1> kExactPowersOfTen = {
    1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19,
    1e20, 1e21, 1e22};
// Decimal integers of this many digits are below 2^53, exact doubles.
constexpr std::ptrdiff_t kExactDigits = 15;
// An exponent's digits are read up to this value; any larger one is far out
// of the exact range and left to from_chars.
constexpr int kExponentCap = 100000;

// Counts characters by leaving out continuation bytes (10xxxxxx), so a two-byte character moves
// the caret by one column, not two.
std::size_t utf8_chars(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

// Cuts `s` to at most `max` bytes without splitting a character.
std::string_view cut_utf8(std::string_view s, std::size_t max) {
  if (s.size() <= max) return s;
  // s[n] is the first byte dropped. If it continues a character, the cut moves back to the lead
  // byte: with max 64 and a two-byte character at bytes 63 and 64, n becomes 63 and the whole
  // character is left out.
  std::size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

// The tokenizer's report for a failure at `offset`: one frame for the
// innermost context and, inside a section, one for the section.
std::string failure_trace(std::string_view text, std::size_t offset, std::string_view context,
                          std::string_view section, std::string_view expected) {
  // The line number is worked out here from the offset, so the parser keeps no line counter while
  // it reads. An offset on a line break belongs to the line which that break ends.
  offset = std::min(offset, text.size());
  const std::string_view before = text.substr(0, offset);
  const std::size_t line = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n')) + 1;
  const std::size_t nl = before.rfind('\n');
  const std::size_t line_start = nl == std::string_view::npos ? 0 : nl + 1;
  std::size_t line_end = text.find('\n', line_start);
  if (line_end == std::string_view::npos) line_end = text.size();
  std::string_view source = text.substr(line_start, line_end - line_start);
  if (!source.empty() && source.back() == '\r') source.remove_suffix(1);

  std::string trace;
  auto frame = [&](int number, std::string_view ctx, bool with_expected) {
    trace += fmt::format("{}: at line {}, in {}:\n", number, line, ctx);
    trace.append(cut_utf8(source, kMaxTraceLineBytes));
    trace += '\n';
    if (offset - line_start <= kMaxTraceLineBytes) {
      trace.append(utf8_chars(text.substr(line_start, offset - line_start)), ' ');
      trace += "^\n";
    }
    if (with_expected && !expected.empty()) {
      trace.append(expected);
      trace += '\n';
    }
    trace += '\n';
  };
  frame(0, context, true);
  // A failure whose context is the section itself gets a single frame, and so does one outside any
  // section, where `section` is empty.
  if (!section.empty() && section != context) frame(1, section, false);
  return trace;
}

class Parser {
 public:
  // One object serves one run, since nothing rewinds p_ or sections_. Once a method returns false
  // the parse is over, so the cursor and the working vectors may be left halfway.
  Parser(std::string_view text, ExchangeSink& sink)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), sink_(sink) {}

  std::expected<std::size_t, RecordReadError> run() {
    if (!parse_file()) {
      // Looked at before the failure fields, because this path returns false without calling
      // fail() and fail_at_ is still null.
      if (extra_input_) {
        const std::string_view rest(p_, static_cast<std::size_t>(end_ - p_));
        return std::unexpected(RecordReadError{record_error::ExtraInput{std::string(cut_utf8(rest, kMaxExtraInputBytes))}});
      }
      const std::string_view text(begin_, static_cast<std::size_t>(end_ - begin_));
      return std::unexpected(RecordReadError{record_error::Tokenize{failure_trace(
          text, static_cast<std::size_t>(fail_at_ - begin_), fail_context_, section_, fail_expected_)}});
    }
    return sections_;
  }

 private:
  // ---- Failures ------------------------------------------------------------

  bool fail(const char* at, std::string_view context, std::string_view expected) {
    // The context is kept as a view and must outlive the parse; callers pass literals or section_,
    // which itself views literals.
    fail_at_ = at;
    fail_context_ = context;
    fail_expected_ = expected;
    return false;
  }

  // ---- Tokens --------------------------------------------------------------

  bool skip_space() {
    // Alternates between blanks and comments until neither follows. The end of the text counts as
    // success, so callers compare p_ with end_ before reading a byte.
    for (;;) {
      while (p_ < end_ && is_space(*p_)) ++p_;
      if (end_ - p_ >= 2 && p_[0] == '/' && p_[1] == '*') {
        const char* c = p_ + 2;
        for (;;) {
          c = static_cast<const char*>(std::memchr(c, '*', static_cast<std::size_t>(end_ - c)));
          if (c == nullptr || c + 1 >= end_) return fail(p_, "comment", "expected `*/`");
          if (c[1] == '/') break;
          ++c;
        }
        p_ = c + 2;
        continue;
      }
      return true;
    }
  }

  bool expect_char(char c, std::string_view context, std::string_view expected) {
    // Skipping blanks first puts the caret at the unexpected token instead of the gap before it.
    if (!skip_space()) return false;
    if (p_ >= end_ || *p_ != c) return fail(p_, context, expected);
    ++p_;
    return true;
  }

  // A section word: letters, digits, "_" and "-" ("END-ISO-10303-21").
  std::string_view section_word() {
    // Moves the cursor even when the word is not the wanted one, and may return an empty view;
    // callers keep the start to report from it or go back to it.
    const char* s = p_;
    while (p_ < end_ && (is_word(*p_) || *p_ == '-')) ++p_;
    return {s, static_cast<std::size_t>(p_ - s)};
  }

  // An entity keyword: a standard keyword, or "!" and one (user defined).
  std::string_view keyword() {
    // An empty result means no keyword was found, and the cursor is back where it was even if a
    // `!` had been read. In a user-defined keyword the `!` stays part of the view.
    const char* s = p_;
    if (p_ < end_ && *p_ == '!') ++p_;
    if (p_ >= end_ || !is_word_start(*p_)) {
      p_ = s;
      return {};
    }
    while (p_ < end_ && is_word(*p_)) ++p_;
    return {s, static_cast<std::size_t>(p_ - s)};
  }

  bool unsigned_number(std::uint64_t& value, std::string_view context) {
    const char* s = p_;
    while (p_ < end_ && is_digit(*p_)) ++p_;
    // An empty digit run comes back from from_chars as an error and needs no test of its own.
    // Leading zeros are accepted: `#0012` gives 12.
    const auto res = std::from_chars(s, p_, value);
    if (res.ec == std::errc::result_out_of_range) return fail(s, context, "expected an instance number below 2^64");
    if (res.ec != std::errc() || res.ptr != p_) return fail(s, context, "expected an instance number");
    return true;
  }

  // ---- Scalars -------------------------------------------------------------

  bool number(ParameterNode& node) {
    // Scans the whole literal first, then converts it. A point or an exponent alone makes it a
    // real: `5` is an Integer, `5.` and `5E2` are Reals.
    const char* s = p_;
    const char* q = p_;
    const bool negative = *q == '-';
    if (*q == '+' || *q == '-') ++q;
    const char* digits = q;
    while (q < end_ && is_digit(*q)) ++q;
    if (q == digits) return fail(s, "parameter list", "expected digits");
    const char* whole_end = q;
    const char* fraction = q;
    bool real = false;
    bool negative_exponent = false;
    if (q < end_ && *q == '.') {
      real = true;
      fraction = ++q;
      while (q < end_ && is_digit(*q)) ++q;
    }
    const char* fraction_end = q;
    // Capped after each digit, so the next multiplication by ten cannot overflow an int however
    // long the exponent is.
    int exponent = 0;
    if (q < end_ && (*q == 'E' || *q == 'e')) {
      real = true;
      ++q;
      if (q < end_ && (*q == '+' || *q == '-')) negative_exponent = *q++ == '-';
      const char* exp_digits = q;
      while (q < end_ && is_digit(*q)) exponent = std::min(exponent * 10 + (*q++ - '0'), kExponentCap);
      if (q == exp_digits) return fail(q, "parameter list", "expected exponent digits");
    }
    // A real of at most 15 digits in all holds an integer below 2^53 in them;
    // the scan above accepts only what from_chars reads whole, so this path
    // has no failure of its own.
    const auto whole_digits = whole_end - digits;
    const auto fraction_digits = fraction_end - fraction;
    // An exponent at the cap may no longer be the written one, so it must not be used here.
    // Leading zeros count towards the 15 digits.
    if (real && whole_digits + fraction_digits <= kExactDigits && exponent < kExponentCap) {
      // Each fraction digit taken into the integer costs one power of ten: `12.50` becomes 1250
      // with scale -2, so 1250 / 100 = 12.5; `2.5E3` becomes 25 with scale 2, so 25 * 100 = 2500.
      const int scale = (negative_exponent ? -exponent : exponent) - static_cast<int>(fraction_digits);
      if (scale >= -kExactPowerOfTen && scale <= kExactPowerOfTen) {
        std::uint64_t significand = 0;
        for (const char* c = digits; c < whole_end; ++c) significand = significand * 10 + static_cast<unsigned>(*c - '0');
        for (const char* c = fraction; c < fraction_end; ++c) {
          significand = significand * 10 + static_cast<unsigned>(*c - '0');
        }
        const double digits_value = static_cast<double>(significand);
        // A negative scale divides by the exact power. Multiplying by its inverse would round
        // twice, as 0.01 has no exact double.
        const double v = scale >= 0 ? digits_value * kExactPowersOfTen[static_cast<std::size_t>(scale)]
                                    : digits_value / kExactPowersOfTen[static_cast<std::size_t>(-scale)];
        node.kind = ParameterKind::Real;
        // The sign is applied to the finished value, so `-0.` yields negative zero.
        node.real = negative ? -v : v;
        p_ = q;
        return true;
      }
    }
    // from_chars takes no leading "+".
    const char* from = *s == '+' ? s + 1 : s;
    if (real) {
      double v = 0.0;
      const auto res = std::from_chars(from, q, v);
      if (res.ec == std::errc::result_out_of_range) {
        // Below the smallest double: zero of the written sign.
        if (!negative_exponent) return fail(s, "parameter list", "expected a real within the double range");
        v = *s == '-' ? -0.0 : 0.0;
      } else if (res.ec != std::errc() || res.ptr != q) {
        return fail(s, "parameter list", "expected a real");
      }
      node.kind = ParameterKind::Real;
      node.real = v;
    } else {
      // The minus sign is part of the range read, so -9223372036854775808 fits although its digits
      // alone would not.
      std::int64_t v = 0;
      const auto res = std::from_chars(from, q, v);
      if (res.ec == std::errc::result_out_of_range) {
        return fail(s, "parameter list", "expected an integer within 64 bits");
      }
      if (res.ec != std::errc() || res.ptr != q) return fail(s, "parameter list", "expected an integer");
      node.kind = ParameterKind::Integer;
      node.integer = v;
    }
    p_ = q;
    return true;
  }

  // After the opening apostrophe. Doubled apostrophes stand for one; line
  // breaks inside the literal are not part of its text.
  bool string(ParameterNode& node) {
    // The first pass finds the closing apostrophe and notes whether the raw bytes already are the
    // text. If so, the node views them in place; otherwise it gets an owned copy: `'it''s'` has 5
    // raw bytes inside and decodes to the 4 of `it's`.
    const char* open = p_ - 1;
    const char* s = p_;
    bool plain = true;
    const char* q = s;
    for (;;) {
      while (q < end_ && *q != '\'' && *q != '\n' && *q != '\r') ++q;
      if (q >= end_) return fail(open, "string", "expected `'`");
      if (*q == '\'') {
        // A pair is stepped over as a unit. In `''''` the middle two stand for one apostrophe and
        // the fourth closes the string.
        if (q + 1 < end_ && q[1] == '\'') {
          plain = false;
          q += 2;
          continue;
        }
        break;
      }
      plain = false;
      ++q;
    }
    if (static_cast<std::size_t>(q - s) > std::numeric_limits<std::uint32_t>::max()) {
      return fail(open, "string", "expected a shorter string");
    }
    node.kind = ParameterKind::String;
    if (plain) {
      node.text = s;
      node.length = static_cast<std::uint32_t>(q - s);
    } else {
      // Held through a pointer because decoded_ may grow: moving a short std::string would move
      // its inline characters and leave node.text dangling.
      auto decoded = std::make_unique<std::string>();
      decoded->reserve(static_cast<std::size_t>(q - s));
      for (const char* c = s; c < q; ++c) {
        if (*c == '\n' || *c == '\r') continue;
        decoded->push_back(*c);
        // Steps over the second apostrophe of a pair; the first pass ensures that an apostrophe
        // inside this range has its partner.
        if (*c == '\'') ++c;
      }
      node.text = decoded->data();
      node.length = static_cast<std::uint32_t>(decoded->size());
      decoded_.push_back(std::move(decoded));
    }
    p_ = q + 1;
    return true;
  }

  bool scalar(ParameterNode& node) {
    // Chooses the reader by the first byte, so the caller must have skipped blanks and checked
    // that p_ is before end_.
    const char c = *p_;
    switch (c) {
      case '$':
        ++p_;
        node.kind = ParameterKind::NotProvided;
        return true;
      case '*':
        ++p_;
        node.kind = ParameterKind::Omitted;
        return true;
      case '\'':
        ++p_;
        return string(node);
      case '#':
      case '@': {
        const char* s = p_++;
        node.kind = ParameterKind::Reference;
        // The byte after the sign decides: `#12` is Entity 12, `@7` is Value 7, `#PI` is
        // ConstantEntity `PI`. id and text share a union, so reference_kind tells which of them
        // may be read.
        if (p_ < end_ && is_digit(*p_)) {
          node.reference_kind = c == '#' ? ReferenceKind::Entity : ReferenceKind::Value;
          return unsigned_number(node.id, "parameter list");
        }
        const char* name = p_;
        while (p_ < end_ && is_word(*p_)) ++p_;
        if (p_ == name) return fail(s, "parameter list", "expected an instance number or a constant name");
        node.reference_kind = c == '#' ? ReferenceKind::ConstantEntity : ReferenceKind::ConstantValue;
        node.text = name;
        node.length = static_cast<std::uint32_t>(p_ - name);
        return true;
      }
      case '.': {
        const char* s = p_++;
        const char* word = p_;
        while (p_ < end_ && is_word(*p_)) ++p_;
        // The word must touch both dots, which the view leaves out. `.5` also lands here and fails
        // for want of a second dot, since a real needs a digit before its point.
        if (p_ == word || p_ >= end_ || *p_ != '.') return fail(s, "enumeration", "expected `.NAME.`");
        node.kind = ParameterKind::Enumeration;
        node.text = word;
        node.length = static_cast<std::uint32_t>(p_ - word);
        ++p_;
        return true;
      }
      case '"': {
        // A binary literal is kept as the text of its hexadecimal digits.
        const char* s = p_++;
        const char* hex = p_;
        while (p_ < end_ && (is_digit(*p_) || (*p_ >= 'A' && *p_ <= 'F'))) ++p_;
        if (p_ == hex || p_ >= end_ || *p_ != '"') return fail(s, "parameter list", "expected a binary literal");
        node.kind = ParameterKind::String;
        node.text = hex;
        node.length = static_cast<std::uint32_t>(p_ - hex);
        ++p_;
        return true;
      }
      default:
        if (c == '+' || c == '-' || is_digit(c)) return number(node);
        return fail(p_, "parameter list", "expected a parameter");
    }
  }

  // ---- Parameter lists -----------------------------------------------------

  struct Open {
    // An index, not a pointer, since pending_ may reallocate while the list is open.
    std::uint32_t start;  // first pending element
    const char* keyword;  // typed value, or null for a plain list
    std::uint32_t keyword_length;
  };

  // Closes the innermost open list; its value becomes an element of the
  // list around it, or the result when it was the outermost.
  bool close_list() {
    // Inner lists close first, and each list's elements move as one block. With an empty arena and
    // `(1,A(2),(3,4))`, closing A puts 2 in node 0, closing the inner list puts 3 and 4 in nodes 1
    // and 2, and closing the outer one puts 1, the typed value and the inner list in nodes 3 to 5.
    const Open o = open_.back();
    open_.pop_back();
    const std::size_t count = pending_.size() - o.start;
    // The 2 leaves room for a list node inside a typed value and for the root node that
    // parameter_list appends.
    if (nodes_.size() + count + 2 > kMaxNodes) return fail(p_, "parameter list", "expected fewer parameters");
    ParameterNode value;
    if (o.keyword != nullptr && count == 1) {
      // A typed value of one parameter holds that parameter.
      value.kind = ParameterKind::Typed;
      value.text = o.keyword;
      value.length = o.keyword_length;
      value.inner = static_cast<std::uint32_t>(nodes_.size());
      nodes_.push_back(pending_[o.start]);
    } else {
      // A keyword with no parameter or several gets a list of them as its inner value, so `A(2,3)`
      // ends up in the same shape as `A((2,3))`.
      ParameterNode list;
      list.kind = ParameterKind::List;
      list.first[0] = static_cast<std::uint32_t>(nodes_.size());
      list.first[1] = static_cast<std::uint32_t>(count);
      nodes_.insert(nodes_.end(), pending_.begin() + o.start, pending_.end());
      if (o.keyword != nullptr) {
        value.kind = ParameterKind::Typed;
        value.text = o.keyword;
        value.length = o.keyword_length;
        value.inner = static_cast<std::uint32_t>(nodes_.size());
        nodes_.push_back(list);
      } else {
        value = list;
      }
    }
    // The elements now live in nodes_, and one value standing for the whole list takes their place
    // on the stack.
    pending_.resize(o.start);
    pending_.push_back(value);
    return true;
  }

  // Parses a parameter list whose "(" was just read; its list node is
  // appended to the arena and its index returned in `index`. `depth` is the
  // number of parentheses open around it.
  bool parameter_list(std::uint32_t& index, std::size_t depth) {
    // Nesting is tracked in open_ instead of by recursion, so it costs no call stack. The heights
    // on entry mark where this call's own entries begin; the loop ends when open_ is back at its
    // height.
    const std::size_t base_depth = open_.size();
    const std::size_t base_pending = pending_.size();
    open_.push_back({static_cast<std::uint32_t>(pending_.size()), nullptr, 0});
    // The state decides what may come next: `()` passes because `)` may follow AfterOpen, `(1,)`
    // fails because it may not follow AfterComma, and `(1 2)` fails because a value needs `,` or
    // `)` after it.
    enum class State { AfterOpen, AfterComma, AfterValue } state = State::AfterOpen;
    for (;;) {
      if (!skip_space()) return false;
      if (p_ >= end_) return fail(p_, "parameter list", "expected `)`");
      const char c = *p_;
      if (state == State::AfterValue) {
        if (c == ',') {
          ++p_;
          state = State::AfterComma;
          continue;
        }
        if (c != ')') return fail(p_, "parameter list", "expected `,` or `)`");
      }
      if (c == ')') {
        if (state == State::AfterComma) return fail(p_, "parameter list", "expected a parameter");
        ++p_;
        if (!close_list()) return false;
        state = State::AfterValue;
        if (open_.size() == base_depth) break;
        continue;
      }
      if (c == '(' || c == '!' || is_word_start(c)) {
        const char* kw = nullptr;
        std::uint32_t kw_len = 0;
        if (c != '(') {
          const std::string_view k = keyword();
          if (!skip_space()) return false;
          if (p_ >= end_ || *p_ != '(') return fail(p_, "parameter list", "expected `(` after a keyword");
          kw = k.data();
          kw_len = static_cast<std::uint32_t>(k.size());
        }
        // Counts the parentheses around this list, the lists open in it and the one about to open.
        // At depth 0 the 256th level passes and the 257th fails.
        if (depth + (open_.size() - base_depth) + 1 > kMaxParameterNesting) {
          return fail(p_, "parameter list", "expected parameter lists nested at most 256 levels");
        }
        ++p_;
        open_.push_back({static_cast<std::uint32_t>(pending_.size()), kw, kw_len});
        state = State::AfterOpen;
        continue;
      }
      ParameterNode node;
      if (!scalar(node)) return false;
      pending_.push_back(node);
      state = State::AfterValue;
    }
    // The outermost list closed last, so its value is on top of pending_ and becomes the last node
    // of this list's part of the arena.
    index = static_cast<std::uint32_t>(nodes_.size());
    nodes_.push_back(pending_.back());
    pending_.resize(base_pending);
    return true;
  }

  // A record "KEYWORD(...)" whose keyword starts at the current position.
  bool record(std::size_t depth, std::string_view context) {
    if (!skip_space()) return false;
    const std::string_view k = keyword();
    if (k.empty()) return fail(p_, context, "expected an entity keyword");
    if (!expect_char('(', context, "expected `(`")) return false;
    std::uint32_t index = 0;
    if (!parameter_list(index, depth)) return false;
    // Stores an index because the next record of a complex instance can still grow nodes_ and move
    // it.
    slots_.push_back({k, index});
    return true;
  }

  // Clearing keeps the vectors' capacity for the next instance. Parameters and decoded strings
  // that a sink was shown become invalid here.
  void reset_instance() {
    nodes_.clear();
    pending_.clear();
    open_.clear();
    decoded_.clear();
    slots_.clear();
    records_.clear();
  }

  // ---- Sections ------------------------------------------------------------

  bool header_section() {
    section_ = "HEADER section";
    if (!expect_char(';', section_, "expected `;` after HEADER")) return false;
    for (;;) {
      if (!skip_space()) return false;
      const char* s = p_;
      // ENDSEC would also pass as an entity keyword, so it is tried first; any other word is given
      // back for record() to read. Header records are checked for syntax and dropped.
      if (section_word() == "ENDSEC") break;
      p_ = s;
      reset_instance();
      if (!record(0, section_)) return false;
      if (!expect_char(';', section_, "expected `;`")) return false;
    }
    reset_instance();
    return expect_char(';', section_, "expected `;` after ENDSEC");
  }

  // Reads `#5=A(1);` as one record and `#6=(A(1)B(2));` as a complex instance of two. The sink is
  // called after the `;`, so it gets no half-read instance, but those before a later syntax error
  // have already been delivered.
  bool instance() {
    const char* s = p_;
    ++p_;  // '#'
    std::uint64_t id = 0;
    if (p_ >= end_ || !is_digit(*p_)) return fail(s, "entity instance", "expected an instance number");
    if (!unsigned_number(id, "entity instance")) return false;
    if (!expect_char('=', "entity instance", "expected `=`")) return false;
    if (!skip_space()) return false;
    // Must run before the first record and not between the records of a complex instance, which
    // share one arena.
    reset_instance();
    bool complex = false;
    if (p_ < end_ && *p_ == '(') {
      complex = true;
      ++p_;
      for (;;) {
        if (!skip_space()) return false;
        if (p_ < end_ && *p_ == ')') {
          ++p_;
          break;
        }
        // Depth 1 accounts for the parenthesis around the partial records.
        if (!record(1, "entity instance")) return false;
      }
    } else if (!record(0, "entity instance")) {
      return false;
    }
    if (!expect_char(';', "entity instance", "expected `;`")) return false;
    // nodes_ no longer grows for this instance, so views on its address can be built now.
    records_.reserve(slots_.size());
    for (const auto& [k, index] : slots_) records_.push_back({k, Parameter(nodes_.data(), index)});
    // sections_ goes up when a section ends, so here it is the zero-based index of the current
    // one.
    sink_.instance(sections_, EntityInstance{id, complex, records_});
    return true;
  }

  bool data_section() {
    section_ = "DATA section";
    if (!skip_space()) return false;
    if (p_ < end_ && *p_ == '(') {
      // Edition 3 section parameters: read and dropped.
      ++p_;
      reset_instance();
      std::uint32_t index = 0;
      if (!parameter_list(index, 0)) return false;
    }
    if (!expect_char(';', section_, "expected `;` after DATA")) return false;
    for (;;) {
      if (!skip_space()) return false;
      if (p_ < end_ && *p_ == '#') {
        if (!instance()) return false;
        continue;
      }
      const char* s = p_;
      if (section_word() != "ENDSEC") return fail(s, section_, "expected an entity instance or ENDSEC");
      if (!expect_char(';', section_, "expected `;` after ENDSEC")) return false;
      break;
    }
    reset_instance();
    // Counted even if the section held no instance, so the total can exceed the number of sections
    // a sink has heard of.
    ++sections_;
    return true;
  }

  // Requires the opening line, one HEADER, zero or more DATA sections and the closing line, in
  // that order. Without a DATA section the parse succeeds with a count of 0.
  bool parse_file() {
    section_ = {};
    if (!skip_space()) return false;
    const char* s = p_;
    if (section_word() != "ISO-10303-21") return fail(s, "exchange structure", "expected `ISO-10303-21;`");
    if (!expect_char(';', "exchange structure", "expected `;`")) return false;
    if (!skip_space()) return false;
    s = p_;
    if (section_word() != "HEADER") return fail(s, "exchange structure", "expected `HEADER;`");
    if (!header_section()) return false;
    for (;;) {
      // Cleared so that a failure between sections is not reported as inside the previous one.
      section_ = {};
      if (!skip_space()) return false;
      s = p_;
      const std::string_view word = section_word();
      if (word == "DATA") {
        if (!data_section()) return false;
        continue;
      }
      if (word == "END-ISO-10303-21") break;
      return fail(s, "exchange structure", "expected `DATA;` or `END-ISO-10303-21;`");
    }
    if (!expect_char(';', "exchange structure", "expected `;`")) return false;
    // Blanks and comments may follow the closing line. An unclosed comment there is a tokenizer
    // failure; other bytes are extra input.
    if (!skip_space()) return false;
    if (p_ != end_) {
      extra_input_ = true;
      return false;
    }
    return true;
  }

  const char* begin_;
  const char* p_;
  const char* end_;
  ExchangeSink& sink_;
  std::size_t sections_ = 0;

  std::vector<ParameterNode> nodes_;
  // Finished elements of the lists still open, those of the innermost list last.
  std::vector<ParameterNode> pending_;
  std::vector<Open> open_;
  std::vector<std::unique_ptr<std::string>> decoded_;
  // Keyword and root node index of each record read so far in the instance.
  std::vector<std::pair<std::string_view, std::uint32_t>> slots_;
  std::vector<PartialRecord> records_;

  const char* fail_at_ = nullptr;
  std::string_view fail_context_;
  std::string fail_expected_;
  std::string_view section_;
  bool extra_input_ = false;
};

// Copies every instance into an `ExchangeStructure`.
class KeepingSink final : public ExchangeSink {
 public:
  // Works in two phases because the vectors of out_ grow during the parse: instance() notes
  // indices, and finish() turns them into pointers and spans. Keywords and plain strings stay
  // views, so the parsed text has to be out_.text itself.
  explicit KeepingSink(ExchangeStructure& out) : out_(out) {}

  void instance(std::size_t data_section, const EntityInstance& instance) override {
    // A section without instances causes no call, so index 2 may follow index 0 and leave an empty
    // entry between them.
    if (out_.data_sections.size() <= data_section) out_.data_sections.resize(data_section + 1);
    Kept k{data_section, instance.id, instance.is_complex, slots_.size(), instance.records.size()};
    for (const auto& r : instance.records) {
      const std::uint32_t index = static_cast<std::uint32_t>(out_.nodes.size());
      // Takes the root's place before its children are added. copy() may reallocate out_.nodes, so
      // the result is held in a local and stored by index.
      out_.nodes.emplace_back();
      const ParameterNode copied = copy(r.parameter);
      out_.nodes[index] = copied;
      slots_.push_back({r.keyword, index});
    }
    kept_.push_back(k);
  }

  void finish() {
    // Call once, after the last instance. Pointers into out_.nodes are taken when it has stopped
    // growing, and spans over out_.records when that is filled in turn.
    for (const auto& [k, index] : slots_) out_.records.push_back({k, Parameter(out_.nodes.data(), index)});
    for (const Kept& k : kept_) {
      out_.data_sections[k.section].push_back(
          {k.id, k.is_complex, std::span<const PartialRecord>(out_.records).subspan(k.first, k.count)});
    }
  }

 private:
  struct Kept {
    std::size_t section;
    std::uint64_t id;
    bool is_complex;
    // Start of a range in slots_. finish() adds records in the same order, so the range also fits
    // out_.records.
    std::size_t first;
    std::size_t count;
  };

  // Tells a view of the kept text from a string the parser decoded, which it frees at its next
  // reset and which therefore needs a copy.
  bool in_text(const char* p) const {
    const char* b = out_.text.data();
    return p >= b && p <= b + out_.text.size();
  }

  ParameterNode copy(const Parameter& src) {
    // Returns the node with its indices rewritten for out_.nodes, and the caller stores it. The
    // recursion is bounded because the parser limits nesting. Kinds without a case hold plain
    // values or views of the kept text and pass unchanged.
    ParameterNode n = src.node();
    switch (n.kind) {
      case ParameterKind::String:
        if (!in_text(n.text)) {
          out_.decoded.push_back(std::make_unique<std::string>(src.text()));
          n.text = out_.decoded.back()->data();
        }
        break;
      case ParameterKind::Typed: {
        const std::uint32_t index = static_cast<std::uint32_t>(out_.nodes.size());
        out_.nodes.emplace_back();
        const ParameterNode inner = copy(src.inner());
        out_.nodes[index] = inner;
        n.inner = index;
        break;
      }
      case ParameterKind::List: {
        const std::uint32_t first = static_cast<std::uint32_t>(out_.nodes.size());
        // The whole block is set aside before an element is copied, so nested lists append behind
        // it and the elements stay contiguous, as Parameter's operator[] needs.
        out_.nodes.resize(out_.nodes.size() + src.size());
        for (std::size_t i = 0; i < src.size(); ++i) {
          const ParameterNode element = copy(src[i]);
          out_.nodes[first + i] = element;
        }
        n.first[0] = first;
        break;
      }
      default:
        break;
    }
    return n;
  }

  ExchangeStructure& out_;
  std::vector<std::pair<std::string_view, std::uint32_t>> slots_;
  std::vector<Kept> kept_;
};

}  // namespace

std::expected<std::size_t, RecordReadError> parse_exchange_structure(std::string_view text, ExchangeSink& sink) {
  Parser parser(text, sink);
  return parser.run();
}

std::expected<std::unique_ptr<ExchangeStructure>, RecordReadError> parse_step_text(std::string_view text) {
  // Heap-allocated so that the structure keeps its address when returned: moving a short
  // std::string could move the bytes that keywords and strings view.
  auto out = std::make_unique<ExchangeStructure>();
  out->text.assign(text);
  KeepingSink sink(*out);
  // Reads the copy, not the argument, so the result does not depend on the caller's buffer.
  auto sections = parse_exchange_structure(out->text, sink);
  if (!sections) return std::unexpected(std::move(sections.error()));
  sink.finish();
  // Adds empty sections at the end: if the last of three DATA sections has no instance, the sink
  // has made at most two entries and this makes it three.
  out->data_sections.resize(std::max(out->data_sections.size(), *sections));
  return out;
}

}  // namespace lv::io
