// The value readers every holder field uses, the identifier form of
// enumeration words and the text forms of parameters.

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "kernel/core/number_format.hpp"
#include "kernel/io/step_read_detail.hpp"
#include "kernel/json/error.hpp"

namespace lv::io {
namespace {

// ---- Letters ---------------------------------------------------------------------
//
// Case mapping for the scripts STEP texts meet in practice: ASCII, Latin-1
// and Latin Extended-A, Greek and Cyrillic. Other letters have no case here;
// an identifier containing them matches no enumeration name anyway, so only
// the wording of the refusal depends on it.

// Latin Extended-A alternates upper and lower case in pairs, with a few
// letters outside the pattern.
bool latin_extended_a_upper(char32_t c) {
  if (c == 0x178) return true;
  if (c == 0x138 || c == 0x149 || c == 0x17F) return false;
  if (c <= 0x137 || (c >= 0x14A && c <= 0x177)) return c % 2 == 0;
  return c % 2 == 1;
}

bool is_upper(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  if (c >= 0xC0 && c <= 0xDE) return c != 0xD7;
  if (c >= 0x100 && c <= 0x17F) return latin_extended_a_upper(c);
  if (c >= 0x391 && c <= 0x3A9) return c != 0x3A2;
  return c >= 0x400 && c <= 0x42F;
}

bool is_lower(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z';
  if (c >= 0xDF && c <= 0xFF) return c != 0xF7;
  if (c >= 0x100 && c <= 0x17F) return !latin_extended_a_upper(c);
  if (c >= 0x3B1 && c <= 0x3C9) return true;
  return c >= 0x430 && c <= 0x45F;
}

char32_t to_upper(char32_t c) {
  if (!is_lower(c)) return c;
  if (c < 0x80) return c - 32;
  if (c == 0xDF || c == 0x138 || c == 0x149) return c;  // no single upper-case letter
  if (c == 0xFF) return 0x178;
  if (c == 0x17F) return 'S';
  if (c >= 0xE0 && c <= 0xFE) return c - 32;
  if (c >= 0x100 && c <= 0x17F) return c - 1;
  if (c >= 0x3B1 && c <= 0x3C9) return c == 0x3C2 ? 0x3A3 : c - 32;
  if (c >= 0x430 && c <= 0x44F) return c - 32;
  return c - 80;  // U+0450..U+045F
}

char32_t to_lower(char32_t c) {
  if (!is_upper(c)) return c;
  if (c < 0x80) return c + 32;
  if (c == 0x178) return 0xFF;
  if (c >= 0xC0 && c <= 0xDE) return c + 32;
  if (c >= 0x100 && c <= 0x17F) return c + 1;
  if (c >= 0x391 && c <= 0x3A9) return c + 32;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  return c + 80;  // U+0400..U+040F
}

bool is_alphanumeric(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  // Outside ASCII, letters of every script count; the Latin-1 signs do not.
  return c >= 0xC0 ? (c != 0xD7 && c != 0xF7) : (c == 0xAA || c == 0xB5 || c == 0xBA);
}

// Decodes one character of valid UTF-8 text (the loader's texts always are).
char32_t next_char(std::string_view s, std::size_t& i) {
  const auto b = static_cast<unsigned char>(s[i++]);
  if (b < 0x80) return b;
  int extra = b >= 0xF0 ? 3 : (b >= 0xE0 ? 2 : 1);
  char32_t c = b & (0x3F >> extra);
  while (extra-- > 0 && i < s.size()) c = (c << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  return c;
}

void put_char(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// A text in double quotes with quotes, backslashes and control characters
// escaped by a backslash. The runs between the characters escaped are
// copied whole.
void append_quoted(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != 0x7F && c != '"' && c != '\\') continue;
    out.append(text, run, i - run);
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case 0:
        out += "\\0";
        break;
      default:
        out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
    }
  }
  out.append(text, run, text.size() - run);
  out.push_back('"');
}

std::string_view reference_kind_name(ReferenceKind kind) {
  switch (kind) {
    case ReferenceKind::Entity:
      return "Entity";
    case ReferenceKind::Value:
      return "Value";
    case ReferenceKind::ConstantEntity:
      return "ConstantEntity";
    case ReferenceKind::ConstantValue:
      return "ConstantValue";
  }
  return "Entity";
}

// The identifier an enumeration field compares: the converted word, or the
// name of a reference's kind.
std::string identifier_of(Parameter v) {
  if (v.is(ParameterKind::Reference)) return std::string(reference_kind_name(v.reference_kind()));
  return enumeration_identifier(v.text());
}

void append_parameter_text(std::string& out, Parameter v, std::size_t limit) {
  if (out.size() >= limit) return;
  switch (v.kind()) {
    case ParameterKind::Typed:
      out += "Typed { keyword: ";
      append_quoted(out, v.keyword());
      out += ", parameter: ";
      append_parameter_text(out, v.inner(), limit);
      out += " }";
      return;
    case ParameterKind::Integer:
      out += fmt::format("Integer({})", v.integer());
      return;
    case ParameterKind::Real:
      out += "Real(";
      core::append_debug(out, v.real());
      out += ')';
      return;
    case ParameterKind::String:
      out += "String(";
      append_quoted(out, v.text());
      out += ')';
      return;
    case ParameterKind::Enumeration:
      out += "Enumeration(";
      append_quoted(out, v.text());
      out += ')';
      return;
    case ParameterKind::List:
      out += "List([";
      for (std::size_t i = 0; i < v.size() && out.size() < limit; ++i) {
        if (i > 0) out += ", ";
        append_parameter_text(out, v[i], limit);
      }
      out += "])";
      return;
    case ParameterKind::Reference:
      out += "Ref(";
      out += reference_kind_name(v.reference_kind());
      out += '(';
      if (v.reference_kind() == ReferenceKind::Entity || v.reference_kind() == ReferenceKind::Value) {
        out += fmt::format("{}", v.reference_id());
      } else {
        append_quoted(out, v.reference_name());
      }
      out += "))";
      return;
    case ParameterKind::NotProvided:
      out += "NotProvided";
      return;
    case ParameterKind::Omitted:
      out += "Omitted";
      return;
  }
}

}  // namespace

std::string enumeration_identifier(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_word = false;
  // Whether the last letter written in lower case was lower case in the text.
  bool last_lower_was_lower = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const char32_t c = next_char(text, i);
    if (!is_alphanumeric(c)) {
      in_word = false;
      continue;
    }
    if (c >= '0' && c <= '9') {
      out.push_back(static_cast<char>(c));
      in_word = false;
      continue;
    }
    if (!in_word || (is_upper(c) && last_lower_was_lower)) {
      put_char(out, to_upper(c));
      in_word = true;
      last_lower_was_lower = false;
      continue;
    }
    put_char(out, to_lower(c));
    last_lower_was_lower = is_lower(c);
  }
  return out;
}

std::string describe_parameter(Parameter value) {
  switch (value.kind()) {
    case ParameterKind::Typed:
      return std::string(json::kFoundMap);
    case ParameterKind::Integer:
      return json::describe_signed(value.integer());
    case ParameterKind::Real:
      return json::describe_float(value.real());
    case ParameterKind::String: {
      std::string out = "string ";
      append_quoted(out, value.text());
      return out;
    }
    case ParameterKind::Enumeration:
    case ParameterKind::Reference:
      return "enum";
    case ParameterKind::List:
      return std::string(json::kFoundSequence);
    case ParameterKind::NotProvided:
    case ParameterKind::Omitted:
      return "Option value";
  }
  return "enum";
}

std::string parameter_text(Parameter value) {
  std::string out;
  append_parameter_text(out, value, std::string::npos);
  return out;
}

namespace {

void append_component_text(std::string& out, const PartialRecord& record, std::size_t limit) {
  out += "Record { name: ";
  append_quoted(out, record.keyword);
  out += ", parameter: ";
  append_parameter_text(out, record.parameter, limit);
  out += " }";
}

// Cuts `text` to at most `chars` characters.
void cut_chars(std::string& text, std::size_t chars) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (seen++ == chars) {
      text.resize(i);
      return;
    }
  }
}

}  // namespace

std::string component_text(const PartialRecord& record) {
  std::string out;
  append_component_text(out, record, std::string::npos);
  return out;
}

std::string record_text(std::span<const PartialRecord> records) {
  std::string out = "[";
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i > 0) out += ", ";
    append_component_text(out, records[i], std::string::npos);
  }
  out += ']';
  return out;
}

namespace {

// The instance's text, written until at least `limit` bytes are out (each
// list and record stops at the first element past them): its first
// `limit` bytes are the whole text's.
std::string diagnostic_text_within(const EntityInstance& instance, std::size_t limit) {
  std::string out;
  if (instance.is_complex) {
    out = "[";
    for (std::size_t i = 0; i < instance.records.size() && out.size() < limit; ++i) {
      if (i > 0) out += ", ";
      append_component_text(out, instance.records[i], limit);
    }
    out += ']';
  } else if (!instance.records.empty()) {
    append_component_text(out, instance.records.front(), limit);
  }
  return out;
}

}  // namespace

std::string diagnostic_text(const EntityInstance& instance, std::size_t chars) {
  // Written to `chars` bytes first: where those are ASCII they are the
  // first `chars` characters. Only a text with a longer character among
  // them is written again, to four bytes a character (the longest).
  // A text shorter than that is whole already; an ASCII one is cut right
  // after those bytes, without counting its characters.
  std::string out = diagnostic_text_within(instance, chars);
  if (out.size() < chars) return out;
  if (std::none_of(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(chars),
                   [](char c) { return (static_cast<unsigned char>(c) & 0x80) != 0; })) {
    out.resize(chars);
    return out;
  }
  out = diagnostic_text_within(instance, chars * 4);
  cut_chars(out, chars);
  return out;
}

std::optional<std::vector<std::uint64_t>> read_entity_reference_list(Parameter value) {
  if (!value.is(ParameterKind::List)) return std::nullopt;
  std::vector<std::uint64_t> ids;
  ids.reserve(std::min(value.size(), detail::kMaxListReserveBytes / sizeof(std::uint64_t)));
  for (std::size_t i = 0; i < value.size(); ++i) {
    const Parameter e = value[i];
    if (!e.is(ParameterKind::Reference) || e.reference_kind() != ReferenceKind::Entity) return std::nullopt;
    ids.push_back(e.reference_id());
  }
  return ids;
}

std::expected<double, ReadError> read_real(Parameter value) {
  double out = 0.0;
  if (auto r = detail::Field<double>::read(value, out); !r) return std::unexpected(std::move(r.error()));
  return out;
}

std::expected<std::int64_t, ReadError> read_integer(Parameter value) {
  std::int64_t out = 0;
  if (auto r = detail::Field<std::int64_t>::read(value, out); !r) return std::unexpected(std::move(r.error()));
  return out;
}

std::expected<std::string, ReadError> read_string(Parameter value) {
  std::string out;
  if (auto r = detail::Field<std::string>::read(value, out); !r) return std::unexpected(std::move(r.error()));
  return out;
}

std::expected<std::optional<std::string>, ReadError> read_optional_string(Parameter value) {
  if (value.is(ParameterKind::NotProvided) || value.is(ParameterKind::Omitted)) return std::optional<std::string>{};
  auto s = read_string(value);
  if (!s) return std::unexpected(std::move(s.error()));
  return std::optional<std::string>(std::move(*s));
}

std::expected<bool, ReadError> read_boolean(Parameter value) {
  if (value.is(ParameterKind::Enumeration)) {
    // The raw word, unconverted: .true. is refused here.
    const std::string_view w = value.text();
    if (w == "T" || w == "TRUE") return true;
    if (w == "F" || w == "FALSE") return false;
  }
  return std::unexpected(detail::invalid_type(value, "a boolean"));
}

std::expected<step_types::Logical, ReadError> read_logical(Parameter value) {
  using step_types::Logical;
  if (!value.is(ParameterKind::Enumeration) && !value.is(ParameterKind::Reference)) {
    return std::unexpected(detail::invalid_type(value, "enum Logical"));
  }
  const std::string id = identifier_of(value);
  if (id == "T" || id == "True") return Logical::True;
  if (id == "F" || id == "False") return Logical::False;
  if (id == "U" || id == "Unknown") return Logical::Unknown;
  static constexpr std::string_view kForms[] = {"T", "True", "F", "False", "U", "Unknown"};
  return std::unexpected(ReadError{json::unknown_field(id, json::expected_list(kForms))});
}

std::expected<std::size_t, ReadError> read_enumeration(Parameter value, std::span<const std::string_view> names,
                                                        std::string_view expected) {
  if (!value.is(ParameterKind::Enumeration) && !value.is(ParameterKind::Reference)) {
    return std::unexpected(detail::invalid_type(value, expected));
  }
  const std::string id = identifier_of(value);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == id) return i;
  }
  return std::unexpected(ReadError{json::unknown_variant(id, json::expected_list(names))});
}

namespace detail {

ReadError option_place_holder_error(std::string_view qualified_name) {
  return {json::invalid_type("Option value", fmt::format("PlaceHolder<{}>", qualified_name))};
}

ReadError place_holder_enumeration_error(Parameter value) {
  const std::string id = enumeration_identifier(value.text());
  if (id == "Entity" || id == "Value" || id == "ConstantEntity" || id == "ConstantValue") {
    return {"invalid type: unit variant, expected newtype variant"};
  }
  return {"Invalid key while deserializing PlaceHolder"};
}

}  // namespace detail
}  // namespace lv::io
