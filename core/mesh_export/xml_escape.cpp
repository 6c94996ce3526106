/*
 * Walks the text once, copying, escaping or replacing one character at a time at the end of the
 * caller's string; xml_escape is the same walk into a new string.
 */
#include "core/mesh_export/xml_escape.hpp"

#include "kernel/core/utf8.hpp"

namespace lv::mesh_export {
namespace {

constexpr char kForbiddenReplacement = '?';

bool allowed_in_xml(char32_t c) {
  if (c < 0x20) return c == '\t' || c == '\n' || c == '\r';
  return c != 0xFFFE && c != 0xFFFF;
}

}  // namespace

void append_xml_escaped(std::string& out, std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char b = s[i];
    if (b >= 0x80) {
      char32_t cp = 0;
      const std::size_t len = core::decode_utf8_sequence(s + i, text.size() - i, cp);
      // Length 0 means that no well-formed sequence starts here. One byte is then consumed, so the
      // loop moves on and the next byte is tried afresh.
      if (len == 0) {
        out += kForbiddenReplacement;
        ++i;
      } else {
        if (allowed_in_xml(cp)) {
          out.append(text.data() + i, len);
        } else {
          out += kForbiddenReplacement;
        }
        i += len;
      }
      continue;
    }
    switch (b) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += allowed_in_xml(b) ? static_cast<char>(b) : kForbiddenReplacement;
    }
    ++i;
  }
}

std::string xml_escape(std::string_view text) {
  std::string out;
  // A first guess only: escapes make the text longer, as "&" grows from one byte to five.
  out.reserve(text.size());
  append_xml_escaped(out, text);
  return out;
}

}  // namespace lv::mesh_export
