// The STEP load entry and driver: decoding, the parse, the nesting scan of
// a failed parse, the conversion of the first DATA section, and the texts
// of a failed load.

#include "kernel/io/step_load.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kernel/core/utf8.hpp"
#include "kernel/core/white_space.hpp"
#include "kernel/io/faceted_shells.hpp"

namespace lv::io {
namespace {

// ---- Decoding --------------------------------------------------------------------

std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      out.push_back(ch);
    } else {
      out.push_back(static_cast<char>(0xC0 | (b >> 6)));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

// ---- Conversion -----------------------------------------------------------------

// Converts instances one by one. The lines of refused instances are written
// when the conversion ends, so that a file the parser later refuses writes
// none.
class ModelBuilder {
 public:
  void add(const EntityInstance& instance) {
    max_id_ = std::max(max_id_, instance.id);
    auto r = insert_entity_instance(model_, instance);
    if (!r) {
      refused_ += to_string(r.error());
      refused_ += '\n';
    }
  }

  StepModel finish() {
    if (!refused_.empty()) {
      std::fwrite(refused_.data(), 1, refused_.size(), stderr);
      std::fflush(stderr);
    }
    // Faceted faces become ordinary boundary records under ids past the
    // file's own.
    const std::uint64_t next = max_id_ == std::numeric_limits<std::uint64_t>::max() ? max_id_ : max_id_ + 1;
    build_faceted_shells(model_, next);
    return std::move(model_);
  }

 private:
  StepModel model_;
  std::string refused_;
  std::uint64_t max_id_ = 0;
};

class FirstSectionSink final : public ExchangeSink {
 public:
  explicit FirstSectionSink(ModelBuilder& builder) : builder_(builder) {}
  void instance(std::size_t data_section, const EntityInstance& instance) override {
    if (data_section == 0) builder_.add(instance);
  }

 private:
  ModelBuilder& builder_;
};

// ---- Parser failures ------------------------------------------------------------

// The caret line's column: its character count when it is white space and
// then exactly one "^" as the last byte; 0 otherwise.
std::uint64_t caret_column(std::string_view line) {
  if (line.empty() || line.back() != '^') return 0;
  std::uint64_t chars = 0;
  std::size_t i = 0;
  const std::size_t last = line.size() - 1;
  while (i < last) {
    const auto b = static_cast<unsigned char>(line[i]);
    char32_t c = b;
    int extra = b < 0x80 ? 0 : (b >= 0xF0 ? 3 : (b >= 0xE0 ? 2 : 1));
    if (extra > 0) c = b & (0x3F >> extra);
    ++i;
    while (extra-- > 0 && i < last) c = (c << 6) | (static_cast<unsigned char>(line[i++]) & 0x3F);
    if (!core::is_unicode_white_space(c)) return 0;
    ++chars;
  }
  return chars + 1;
}

bool context_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '_';
}

// The bytes the nesting scan acts on; every other byte is stepped over in
// a tight loop (most of a file is numbers, names and references).
constexpr std::array<bool, 256> make_nesting_bytes() {
  std::array<bool, 256> t{};
  for (const unsigned char c : {'\n', '\'', '/', '(', ')'}) t[c] = true;
  return t;
}
constexpr std::array<bool, 256> kNestingBytes = make_nesting_bytes();

// The first scan byte at or after p, or end: sixteen bytes at a time where
// the vector instructions are there (the lowest set bit of the mask of
// matches is the first match in the text), byte by byte for the rest.
const char* next_nesting_byte(const char* p, const char* end) noexcept {
#if defined(__SSE2__)
  const __m128i open = _mm_set1_epi8('(');
  const __m128i close = _mm_set1_epi8(')');
  const __m128i quote = _mm_set1_epi8('\'');
  const __m128i newline = _mm_set1_epi8('\n');
  const __m128i slash = _mm_set1_epi8('/');
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hits = _mm_or_si128(
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, open), _mm_cmpeq_epi8(v, close)), _mm_cmpeq_epi8(v, quote)),
        _mm_or_si128(_mm_cmpeq_epi8(v, newline), _mm_cmpeq_epi8(v, slash)));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask != 0) return p + std::countr_zero(mask);
    p += 16;
  }
#endif
  while (p < end && !kNestingBytes[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

constexpr std::string_view kFrameHeader = "0: at line ";
constexpr std::size_t kMaxContextBytes = 64;

}  // namespace

std::optional<StepLoadError> check_step_nesting(std::string_view text) {
  std::uint64_t line = 1;
  std::uint64_t depth = 0;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    p = next_nesting_byte(p, end);
    if (p == end) return std::nullopt;
    const char c = *p++;
    switch (c) {
      case '\n':
        ++line;
        break;
      case '\'':
        // A string literal; two apostrophes in a row stand for one.
        for (;;) {
          if (p >= end) return std::nullopt;
          const char s = *p++;
          if (s == '\n') {
            ++line;
          } else if (s == '\'') {
            if (p < end && *p == '\'') {
              ++p;
            } else {
              break;
            }
          }
        }
        break;
      case '/':
        if (p < end && *p == '*') {
          ++p;
          for (;;) {
            if (p >= end) return std::nullopt;
            const char s = *p++;
            if (s == '\n') {
              ++line;
            } else if (s == '*' && p < end && *p == '/') {
              ++p;
              break;
            }
          }
        }
        break;
      case '(':
        if (++depth > kStepNestingLimit) return StepLoadError{step_load_error::TooDeep{kStepNestingLimit, line}};
        break;
      case ')':
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return std::nullopt;
}

StepModel convert_step_model(std::span<const EntityInstance> instances) {
  ModelBuilder builder;
  for (const EntityInstance& instance : instances) builder.add(instance);
  return builder.finish();
}

std::expected<StepModel, StepLoadError> load_step(std::string_view bytes) {
  std::string decoded;
  std::string_view text = bytes;
  if (!core::valid_utf8(bytes)) {
    // One invalid sequence anywhere reads the whole file as Latin-1.
    decoded = latin1_to_utf8(bytes);
    text = decoded;
  }
  ModelBuilder builder;
  FirstSectionSink sink(builder);
  auto sections = parse_exchange_structure(text, sink);
  if (!sections) {
    // A text the parser reads whole nests its lists no deeper than the
    // limit (its every parenthesis outside strings and comments opens or
    // closes one of them), so only a failed parse is scanned for nesting:
    // a text nested too deep anywhere is refused as such, wherever the
    // parser stopped, as when the scan ran first.
    if (auto deep = check_step_nesting(text)) return std::unexpected(std::move(*deep));
    return std::unexpected(step_parse_error(sections.error()));
  }
  if (*sections == 0) return std::unexpected(StepLoadError{step_load_error::Syntax{"DATA section", 0, 0}});
  return builder.finish();
}

StepLoadError step_parse_error(const RecordReadError& error) {
  const std::string text = to_string(error);
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    std::string_view line(text.data() + start, nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = nl + 1;
  }
  step_load_error::Syntax syntax;
  const auto header = std::find_if(lines.begin(), lines.end(),
                                   [](std::string_view l) { return l.starts_with(kFrameHeader); });
  if (header == lines.end()) return syntax;
  const std::string_view rest = header->substr(kFrameHeader.size());
  std::size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  std::uint64_t line = 0;
  if (digits > 0) {
    const auto r = std::from_chars(rest.data(), rest.data() + digits, line);
    if (r.ec != std::errc()) line = 0;
  }
  syntax.line = line;
  const auto caret = header + 2;
  if (header + 1 < lines.end() && caret < lines.end()) syntax.column = caret_column(*caret);
  const std::size_t in = rest.find(", in ");
  if (in != std::string_view::npos) {
    std::string_view context = rest.substr(in + 5);
    while (!context.empty() && context.back() == ':') context.remove_suffix(1);
    if (!context.empty() && context.size() <= kMaxContextBytes && std::all_of(context.begin(), context.end(), context_char)) {
      syntax.context = std::string(context);
    }
  }
  return syntax;
}

std::string step_load_error_text(const StepLoadError& error) {
  if (const auto* s = std::get_if<step_load_error::Syntax>(&error)) {
    std::string out = "not a valid STEP file: syntax error";
    if (s->line != 0) {
      out += fmt::format(" at line {}", s->line);
      if (s->column != 0) out += fmt::format(", column {}", s->column);
    }
    if (s->context) out += fmt::format(" (in {})", *s->context);
    return out;
  }
  if (const auto* d = std::get_if<step_load_error::TooDeep>(&error)) {
    return fmt::format("STEP file nests parameter lists deeper than {} levels (line {}); refusing to parse it",
                       d->limit, d->line);
  }
  return "STEP conversion error: " + std::get<step_load_error::Conversion>(error).message;
}

}  // namespace lv::io
