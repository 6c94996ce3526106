/*
 * Splits TOML text into statements with byte offsets, so that a caller can find or cut an entry
 * without rewriting the rest. One forward pass moves a single position through the text:
 * document() takes a header or a key and value at a time, and the read and skip methods each leave
 * the position just after what they consumed. Keys are decoded and inline tables are kept as
 * trees, while other values are merely stepped over to find their end. The first error ends the
 * scan with its byte position and no partial result.
 */
#include "bindings/desktop-plugin/services/ai_clients/toml_scan.hpp"

#include "kernel/core/ascii.hpp"
#include "kernel/core/utf8.hpp"

namespace lv::ai_clients {
namespace {

// Deeper nesting than any parser we validate with accepts.
constexpr std::size_t kMaxDepth = 256;

bool bare_key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  // Blank and comment lines give no statement. The path of the latest header is kept in `table`
  // and put before the keys that follow it. Repeated keys or tables are not checked here; each
  // gives its own statement.
  std::expected<std::vector<TomlStatement>, std::string> document() {
    std::vector<TomlStatement> statements;
    std::vector<std::string> table;
    while (pos_ < text_.size()) {
      const std::size_t line_start = pos_;
      skip_blank();
      if (pos_ >= text_.size()) break;
      if (newline()) continue;
      if (peek() == '#') {
        skip_comment();
        if (!end_of_line()) return fail();
        continue;
      }
      TomlStatement s;
      // Taken before the indentation was skipped, so the range covers the line from its first
      // byte.
      s.line_start = line_start;
      if (peek() == '[') {
        const bool array = peek(1) == '[';
        pos_ += array ? 2 : 1;
        auto key = read_key();
        if (!key) return std::unexpected(key.error());
        skip_blank();
        // The closing brackets of an array header must be adjacent, as the opening ones are.
        if (!take(']') || (array && !take(']'))) return fail();
        s.kind = array ? TomlStatementKind::ArrayTable : TomlStatementKind::Table;
        s.path = *key;
        table = std::move(*key);
      } else {
        auto entry = read_entry(0);
        if (!entry) return std::unexpected(entry.error());
        s.kind = TomlStatementKind::KeyValue;
        // Tells header parts from the key's own. Under [a.b], the line c.d = 1 gets the path a, b,
        // c, d and a table_depth of 2.
        s.table_depth = table.size();
        s.path = table;
        s.path.insert(s.path.end(), entry->key.begin(), entry->key.end());
        s.entry = std::move(*entry);
      }
      skip_blank();
      if (peek() == '#') skip_comment();
      if (!end_of_line()) return fail();
      // The line ending is already consumed, so line_start to line_end spans whole lines,
      // including every line of a multi-line value.
      s.line_end = pos_;
      statements.push_back(std::move(s));
    }
    return statements;
  }

 private:
  // Gives NUL past the end, so callers can look ahead without a bounds check. A NUL in the text
  // looks the same, which is why take() and the loops test pos_ as well.
  char peek(std::size_t ahead = 0) const {
    return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
  }
  bool take(char c) {
    if (peek() != c || pos_ >= text_.size()) return false;
    ++pos_;
    return true;
  }
  std::unexpected<std::string> fail() const {
    return std::unexpected("unexpected text at byte " + std::to_string(pos_));
  }
  void skip_blank() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }
  void skip_comment() {
    while (pos_ < text_.size() && text_[pos_] != '\n' && !(text_[pos_] == '\r' && peek(1) == '\n')) ++pos_;
  }
  // Takes LF or CRLF. A lone carriage return is not a line ending, so it fails outside comments
  // and strings.
  bool newline() {
    if (peek() == '\n') {
      ++pos_;
      return true;
    }
    if (peek() == '\r' && peek(1) == '\n') {
      pos_ += 2;
      return true;
    }
    return false;
  }
  // A statement ends at a line feed or at the end of the text.
  bool end_of_line() { return pos_ >= text_.size() || newline(); }
  // White space, line feeds and comments (inside arrays).
  void skip_space_and_comments() {
    for (;;) {
      skip_blank();
      if (newline()) continue;
      if (peek() == '#') {
        skip_comment();
        continue;
      }
      return;
    }
  }

  // Reads a dotted key into decoded parts, with blanks allowed around the dots: a . "b.c" gives
  // the two parts a and b.c. Blanks after the last part are consumed too.
  std::expected<std::vector<std::string>, std::string> read_key() {
    std::vector<std::string> parts;
    for (;;) {
      skip_blank();
      auto part = read_simple_key();
      if (!part) return std::unexpected(part.error());
      parts.push_back(std::move(*part));
      skip_blank();
      if (!take('.')) return parts;
    }
  }

  // A double-quoted key has its escapes decoded, a single-quoted one is taken literally, and a
  // bare one must have at least one character. Quoted keys may be empty.
  std::expected<std::string, std::string> read_simple_key() {
    if (peek() == '"') {
      ++pos_;
      return read_basic_body();
    }
    if (peek() == '\'') {
      ++pos_;
      const auto end = text_.find('\'', pos_);
      if (end == std::string_view::npos) return fail();
      std::string key(text_.substr(pos_, end - pos_));
      pos_ = end + 1;
      return key;
    }
    const std::size_t start = pos_;
    while (pos_ < text_.size() && bare_key_char(text_[pos_])) ++pos_;
    if (pos_ == start) return fail();
    return std::string(text_.substr(start, pos_ - start));
  }

  // A one-line basic string after its opening quote, decoded.
  std::expected<std::string, std::string> read_basic_body() {
    std::string out;
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      const char e = peek();
      ++pos_;
      switch (e) {
        case 'b': out += '\b'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'f': out += '\f'; break;
        case 'r': out += '\r'; break;
        case 'e': out += '\x1b'; break;
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case 'x':
        case 'u':
        case 'U': {
          const std::size_t digits = e == 'x' ? 2 : e == 'u' ? 4 : 8;
          char32_t cp = 0;
          for (std::size_t i = 0; i < digits; ++i) {
            const int h = core::ascii_hex_value(peek());
            if (h < 0) return fail();
            cp = cp * 16 + static_cast<char32_t>(h);
            ++pos_;
          }
          // Surrogates and values above 0x10FFFF are not Unicode scalar values and have no valid
          // UTF-8 form.
          if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return fail();
          core::append_utf8(out, cp);
          break;
        }
        default:
          return fail();
      }
    }
    return fail();
  }

  // key = value, the value's end left at pos_.
  std::expected<TomlEntry, std::string> read_entry(std::size_t depth) {
    TomlEntry entry;
    skip_blank();
    entry.start = pos_;
    auto key = read_key();
    if (!key) return std::unexpected(key.error());
    entry.key = std::move(*key);
    skip_blank();
    if (!take('=')) return fail();
    skip_blank();
    entry.value_start = pos_;
    if (peek() == '{') {
      // Kept as a tree rather than skipped, so entries written inline can be located like those
      // under a header.
      auto table = read_inline_table(depth + 1);
      if (!table) return std::unexpected(table.error());
      entry.table = std::make_shared<TomlInlineTable>(std::move(*table));
    } else if (auto skipped = skip_value(depth); !skipped) {
      return std::unexpected(skipped.error());
    }
    entry.value_end = pos_;
    return entry;
  }

  std::expected<TomlInlineTable, std::string> read_inline_table(std::size_t depth) {
    if (depth > kMaxDepth) return fail();
    TomlInlineTable table;
    table.open = pos_++;
    // Line feeds are tolerated inside, as newer TOML allows.
    skip_space_and_comments();
    if (peek() != '}') {
      for (;;) {
        skip_space_and_comments();
        auto entry = read_entry(depth);
        if (!entry) return std::unexpected(entry.error());
        table.entries.push_back(std::move(*entry));
        skip_space_and_comments();
        if (!take(',')) break;
        // A comma may be followed directly by the closing brace, so {a = 1,} is accepted, while
        // {,} fails because an entry must come first.
        skip_space_and_comments();
        if (peek() == '}') break;
      }
    }
    skip_space_and_comments();
    if (peek() != '}') return fail();
    table.close = pos_++;
    return table;
  }

  // Moves past one value without decoding it. The depth grows with each nested array or table, and
  // the limit keeps hostile or broken text from exhausting the stack through recursion.
  std::expected<void, std::string> skip_value(std::size_t depth) {
    if (depth > kMaxDepth) return fail();
    const char c = peek();
    if (c == '{') {
      // A table inside an array is parsed just to find its end; its entries are not reported.
      auto table = read_inline_table(depth + 1);
      if (!table) return std::unexpected(table.error());
      return {};
    }
    if (c == '[') {
      ++pos_;
      for (;;) {
        skip_space_and_comments();
        if (take(']')) return {};
        if (auto element = skip_value(depth + 1); !element) return element;
        skip_space_and_comments();
        if (take(',')) continue;
        if (take(']')) return {};
        return fail();
      }
    }
    if (c == '"' || c == '\'') return skip_string(c);
    // Numbers, booleans, dates and times: up to a separator. A date followed
    // by one space and a time is one value.
    const std::size_t start = pos_;
    for (;;) {
      while (pos_ < text_.size()) {
        const char v = text_[pos_];
        if (v == ' ' || v == '\t' || v == '\r' || v == '\n' || v == ',' || v == ']' || v == '}' || v == '#') break;
        ++pos_;
      }
      const std::string_view word = text_.substr(start, pos_ - start);
      // In 2024-01-02 03:04:05 the first word has ten characters with dashes at 4 and 7, and a
      // digit follows the space, so the time is read as well. The word is then longer than ten,
      // which ends the loop. In 2024-01-02 # note the space ends the value.
      const bool date = word.size() == 10 && core::is_ascii_digit(word[0]) && word[4] == '-' && word[7] == '-';
      if (date && peek() == ' ' && core::is_ascii_digit(peek(1))) {
        ++pos_;
        continue;
      }
      break;
    }
    // Nothing before a separator or the end means the value is missing, as in a = or [,].
    if (pos_ == start) return fail();
    return {};
  }

  std::expected<void, std::string> skip_string(char quote) {
    // Two quotes without a third are an empty one-line string, which the branch below closes at
    // once.
    const bool multi_line = peek(1) == quote && peek(2) == quote;
    if (!multi_line) {
      ++pos_;
      while (pos_ < text_.size()) {
        const char c = text_[pos_++];
        if (c == quote) return {};
        // Steps over the escaped character, so \" does not end the string. Single-quoted strings
        // have no escapes.
        if (quote == '"' && c == '\\') ++pos_;
      }
      return fail();
    }
    pos_ += 3;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (quote == '"' && c == '\\') {
        pos_ += 2;
        continue;
      }
      if (c == quote) {
        // A run of three or more quotes closes the string; up to two of
        // them belong to its content.
        std::size_t run = 0;
        while (peek(run) == quote) ++run;
        // After the opening quotes, a""""" ends in a run of five: two belong to the text and three
        // close it. A run of one or two is content, and the scan goes on.
        pos_ += run;
        if (run >= 3) return {};
        continue;
      }
      ++pos_;
    }
    return fail();
  }

  // A view, so the text must outlive the scanner.
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

// The offsets refer to exactly this text; after an edit that shifts bytes, scan again before using
// them.
std::expected<std::vector<TomlStatement>, std::string> scan_toml(std::string_view text) {
  return Scanner(text).document();
}

}  // namespace lv::ai_clients
