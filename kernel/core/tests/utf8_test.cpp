/*
 * Checks UTF-8 decoding, encoding, validation and lossy repair, then the trimming of Unicode white
 * space. One case table drives the decoder, the validator and the repair, which holds them to the
 * same view of what is ill formed.
 */
#include "kernel/core/utf8.hpp"
#include "kernel/core/white_space.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using lv::core::kReplacementCharacter;

// The loop has no step of its own: next_utf8_code_point moves i on, by a single byte where the
// input is ill formed. If it left i in place the loop would not end.
std::vector<char32_t> decode_all(std::string_view s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) out.push_back(lv::core::next_utf8_code_point(s, i));
  return out;
}

std::string encode_all(const std::vector<char32_t>& code_points) {
  std::string out;
  for (const char32_t c : code_points) lv::core::append_utf8(out, c);
  return out;
}

TEST(Utf8, DecodesWellFormedAndReplacesEachBadByte) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<char32_t> code_points;
    bool valid;
  };
  // A broken sequence is not replaced as a unit: the cut off E2 82 gives two replacement
  // characters and the surrogate ED A0 80 gives three.
  const std::vector<Case> cases = {
      {"ascii", "aZ", {U'a', U'Z'}, true},
      {"two bytes", "\xC3\xA9", {0xE9}, true},
      {"three bytes", "\xE2\x82\xAC", {0x20AC}, true},
      {"four bytes", "\xF0\x9F\x98\x80", {0x1F600}, true},
      {"largest", "\xF4\x8F\xBF\xBF", {0x10FFFF}, true},
      {"overlong two", "\xC0\xAF", {kReplacementCharacter, kReplacementCharacter}, false},
      {"overlong three", "\xE0\x80\xAF", {kReplacementCharacter, kReplacementCharacter, kReplacementCharacter}, false},
      {"surrogate", "\xED\xA0\x80", {kReplacementCharacter, kReplacementCharacter, kReplacementCharacter}, false},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80",
       {kReplacementCharacter, kReplacementCharacter, kReplacementCharacter, kReplacementCharacter}, false},
      {"stray continuation", "a\x80z", {U'a', kReplacementCharacter, U'z'}, false},
      {"cut off", "x\xE2\x82", {U'x', kReplacementCharacter, kReplacementCharacter}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_all(c.bytes), c.code_points);
    EXPECT_EQ(lv::core::valid_utf8(c.bytes), c.valid);
    // Repair must equal decoding and encoding again, so well-formed text comes back byte for byte.
    EXPECT_EQ(lv::core::lossy_utf8(c.bytes), encode_all(c.code_points));
  }
}

// The checker skips runs of eight ASCII bytes at once: a bad or a
// multi-byte sequence at every place in and after such a run is still read.
TEST(Utf8, ValidityAtEveryPlaceOfLongAsciiRuns) {
  // Offsets 0 to 17 cover two full runs of eight and the first two places after them.
  for (std::size_t at = 0; at <= 17; ++at) {
    SCOPED_TRACE(at);
    const std::string run(at, 'a');
    // The pieces are joined with + because \x80 directly before "bcdef" would take those letters
    // as further hex digits.
    EXPECT_FALSE(lv::core::valid_utf8(run + "\x80" + "bcdefghij"));
    EXPECT_FALSE(lv::core::valid_utf8(run + "\xE2\x82"));
    EXPECT_TRUE(lv::core::valid_utf8(run + "\xE2\x82\xAC" + "bcdefghij"));
    EXPECT_TRUE(lv::core::valid_utf8(run));
  }
}

TEST(Utf8, EncodingRoundTripsAtEveryLengthBoundary) {
  // The first and last code points of each encoded length, from one byte to four.
  for (const char32_t c : {0x0u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
    std::string s;
    lv::core::append_utf8(s, c);
    SCOPED_TRACE(static_cast<unsigned>(c));
    EXPECT_EQ(s.size(), c < 0x80 ? 1u : c < 0x800 ? 2u : c < 0x10000 ? 3u : 4u);
    std::size_t i = 0;
    EXPECT_EQ(lv::core::next_utf8_code_point(s, i), c);
    // The index must land just past the sequence, or a loop like the one in decode_all would read
    // its tail as stray bytes.
    EXPECT_EQ(i, s.size());
  }
}

}  // namespace

namespace {

TEST(Utf8, TrimsUnicodeWhiteSpaceAtBothEnds) {
  struct Case {
    std::string_view text;
    std::string_view trimmed;
  };
  // Trimming stops at the first visible character from each end, so the space inside "a b" stays.
  // An ill-formed byte stops it too, which keeps the spaces next to each \xFF.
  const Case cases[] = {
      {"", ""},
      {" \t\n\r\v\f", ""},
      {" core\n", "core"},
      {"core\xC2\xA0", "core"},                      // no-break space
      {"\xE3\x80\x80" "a b\xE2\x80\xA8", "a b"},     // ideographic space, line separator
      {"\xE2\x80\x8B" "x", "\xE2\x80\x8B" "x"},      // zero-width space is not White_Space
      {"\xFF x \xFF", "\xFF x \xFF"},                // bad bytes are kept as visible
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lv::core::trim_unicode_white_space(c.text), c.trimmed);
  }
  // U+0085 is a control character that still counts as white space, and it lies outside ASCII.
  EXPECT_TRUE(lv::core::is_unicode_white_space(0x85));
  EXPECT_FALSE(lv::core::is_unicode_white_space(0x200B));
}

}  // namespace
