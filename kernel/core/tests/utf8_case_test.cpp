/*
 * Checks lowercasing of UTF-8 text, including mappings that depend on nearby letters or change the
 * number of bytes, and that a second pass alters nothing.
 */
#include "kernel/core/utf8_case.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lv::core {
namespace {

TEST(Utf8ToLower, FullMappingsWithTheirContext) {
  struct Case {
    const char* label;
    std::string text;
    std::string expected;
  };
  // In ΟΔΟΣ.STEP the full stop is skipped and S follows as a cased letter, so the sigma becomes σ;
  // in the closing ΟΔΟΣ. nothing follows and it becomes ς. A lone Σ has no letter before it and
  // gives σ.
  const Case cases[] = {
      {"ASCII", "/Users/U/Parts//B.LVCAD", "/users/u/parts//b.lvcad"},
      {"empty", "", ""},
      {"Latin-1 and Latin Extended-A", "ÀÉÎÕÜ ĀĞŁŒŽ", "àéîõü āğłœž"},
      // Final only where no cased letter follows, "." and the like skipped.
      {"final sigma ends a word", "ΟΔΟΣ/ΟΔΟΣ.STEP ΟΔΟΣ.", "οδος/οδοσ.step οδος."},
      {"sigma inside a word and alone", "ΣΟΦΙΑ Σ", "σοφια σ"},
      {"dotted capital I takes a combining dot", "İ", "i\xCC\x87"},
      {"Latin Extended-B digraph", "\xC7\x84", "\xC7\x86"},  // Ǆ -> ǆ
      {"Armenian", "\xD4\xB1", "\xD5\xA1"},                // Ա -> ա
      {"Georgian Mtavruli", "\xE1\xB2\x90", "\xE1\x83\x90"},  // Ა -> ა
      {"beyond the basic plane", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},  // Deseret
      {"Kelvin and ohm signs", "\xE2\x84\xAA\xE2\x84\xA6", "k\xCF\x89"},
      {"no case: kept", "日本/数学", "日本/数学"},
      {"ill-formed bytes, one U+FFFD each", "A\xFF\xC3(", "a\xEF\xBF\xBD\xEF\xBF\xBD("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(utf8_to_lower(c.text), c.expected);
  }
}

// The first pass writes ς and a combining dot after i, and the second must keep both as they are.
TEST(Utf8ToLower, LoweringTwiceChangesNothing) {
  for (const std::string text : {"ΟΔΟΣ ΣΟΦΙΑ", "İSTANBUL", "ǅungla", "Straße"}) {
    SCOPED_TRACE(text);
    const std::string once = utf8_to_lower(text);
    EXPECT_EQ(utf8_to_lower(once), once);
  }
}

}  // namespace
}  // namespace lv::core
