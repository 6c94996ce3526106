/*
 * Runs each text through xml_escape and append_xml_escaped and compares both with one written-out
 * result, so the two cannot drift apart.
 */
#include "core/mesh_export/xml_escape.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lv::mesh_export {
namespace {

TEST(XmlEscape, MarkupCharactersAndWhatXmlCannotHold) {
  struct Case {
    const char* what;
    std::string text;
    std::string expected;
  };
  // The zero byte is added as a separate string because a C literal would end at it. Broken UTF-8
  // is counted by byte: E2 80 at the end gives two "?", while the "(" after a stray C3 is kept.
  const Case cases[] = {
      {"plain", "Bracket 2", "Bracket 2"},
      {"the four escapes, apostrophe kept", "a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e'f"},
      {"an escape is not escaped twice over", "&amp;", "&amp;amp;"},
      {"tab, line feed and carriage return stay", "a\tb\nc\rd", "a\tb\nc\rd"},
      {"other controls are one ? each", std::string("a\x01" "b\x1f\x7f", 5) + std::string(1, '\0'),
       "a?b?\x7f?"},
      {"multi-byte characters stay", "M\xC3\xB6tor \xE2\x80\xBA \xF0\x9F\x94\xA9", "M\xC3\xB6tor \xE2\x80\xBA \xF0\x9F\x94\xA9"},
      {"U+FFFE and U+FFFF", "a\xEF\xBF\xBE" "b\xEF\xBF\xBF", "a?b?"},
      {"U+FFFD stays", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
      {"stray bytes are one ? each", "a\xFF\xC3(b", "a?" "?(b"},
      {"a character cut at the end", "ab\xE2\x80", "ab??"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(xml_escape(c.text), c.expected);
    // Starts non-empty to show that text already in the string is kept.
    std::string appended = "x";
    append_xml_escaped(appended, c.text);
    EXPECT_EQ(appended, "x" + c.expected);
  }
}

}  // namespace
}  // namespace lv::mesh_export
