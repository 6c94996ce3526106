/*
 * Checks describe_json_error, which blanks quoted text in an error message and adds its position,
 * and the pair decode_base64 and encode_base64url. Inputs and expected results sit in tables or
 * single expectations. The last test joins the pair: it encodes the 256 byte values, maps the text
 * to the other alphabet and decodes it again.
 */
#include "kernel/json/error.hpp"

#include <gtest/gtest.h>

#include "kernel/json/base64.hpp"
#include "kernel/json/json.hpp"

namespace lv::json {
namespace {

TEST(DescribeJsonError, CutsOutTheUsersData) {
  // Backquoted text of 40 characters is kept and 41 is replaced, so these two lengths fix the
  // limit.
  const std::string name40(40, 'a');
  const std::string name41(41, 'a');
  struct Case {
    JsonError error;
    std::string shown;
  };
  const Case cases[] = {
      {{"expected `,` or `}`", 3, 5}, "expected `,` or `…` at line 3 column 5"},
      {{"missing field `schema`", 0, 0}, "missing field `schema`"},
      {{"invalid type: string \"secret\", expected a string", 0, 0},
       "invalid type: string \"…\", expected a string"},
      {{"invalid type: string \"\", expected f64", 2, 1}, "invalid type: string \"…\", expected f64 at line 2 column 1"},
      {{"unknown field `" + name40 + "`, expected `a`", 0, 0}, "unknown field `" + name40 + "`, expected `a`"},
      {{"unknown field `" + name41 + "`, expected `a`", 0, 0}, "unknown field `…`, expected `a`"},
      {{"unknown variant `a b,c-d.e_f`", 0, 0}, "unknown variant `a b,c-d.e_f`"},
      {{"unknown variant `a/b`", 0, 0}, "unknown variant `…`"},
      {{"unknown variant ``", 0, 0}, "unknown variant ``"},
      // A quote without partner: everything after it is dropped.
      {{"feature 'a': \"unclosed and more", 4, 2}, "feature 'a': \"…"},
      {{"'suppressed' must be a boolean, got \"yes\"", 0, 0}, "'suppressed' must be a boolean, got \"…\""},
      {{"control character (\\u0000-\\u001F) found while parsing a string", 1, 3},
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error.message);
    EXPECT_EQ(describe_json_error(c.error), c.shown);
  }
}

TEST(DecodeBase64, Lenient) {
  const std::vector<std::uint8_t> hello = {'h', 'e', 'l', 'l', 'o'};
  EXPECT_EQ(decode_base64("aGVsbG8="), hello);
  EXPECT_EQ(decode_base64("aGVsbG8"), hello);
  // Whitespace and `=` are skipped wherever they stand.
  EXPECT_EQ(decode_base64(" a G\nV s\r\tb\fG 8 = = "), hello);
  EXPECT_EQ(decode_base64("=a=GVsbG8"), hello);
  EXPECT_FALSE(decode_base64("aGVs-bG8"));
  EXPECT_FALSE(decode_base64("aGVs_bG8"));
  EXPECT_FALSE(decode_base64("aGVs\x80"));
  // One character carries 6 bits, too few for a byte, and still counts as success with no bytes.
  EXPECT_EQ(decode_base64("a"), std::vector<std::uint8_t>{});
  EXPECT_EQ(decode_base64(""), std::vector<std::uint8_t>{});
  // 2 and 4 left-over bits are dropped.
  EXPECT_EQ(decode_base64("/w"), std::vector<std::uint8_t>{0xFF});
  EXPECT_EQ(decode_base64("//8"), (std::vector<std::uint8_t>{0xFF, 0xFF}));
  // The values 62, 63, 62, 63 give 24 bits, which split into FB FF BF.
  EXPECT_EQ(decode_base64("+/+/"), (std::vector<std::uint8_t>{0xFB, 0xFF, 0xBF}));
}

TEST(EncodeBase64Url, UrlSafeAlphabetWithoutPadding) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string text;
  };
  const Case cases[] = {
      {{}, ""},
      {{'f'}, "Zg"},
      {{'f', 'o'}, "Zm8"},
      {{'f', 'o', 'o'}, "Zm9v"},
      {{'f', 'o', 'o', 'b', 'a', 'r'}, "Zm9vYmFy"},
      // The two characters where the alphabets differ.
      {{0xFB, 0xFF, 0xBF}, "-_-_"},
      {{0xFF}, "_w"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(encode_base64url(c.bytes), c.text);
  }
  std::vector<std::uint8_t> all(256);
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i);
  std::string text = encode_base64url(all);
  // 256 bytes are 85 groups of three and one spare byte: 85 * 4 + 2 = 342 characters.
  EXPECT_EQ(text.size(), 342u);
  // The decoder refuses `-` and `_`, so they are mapped back first; the absent padding needs no
  // repair.
  for (char& ch : text) ch = ch == '-' ? '+' : ch == '_' ? '/' : ch;
  EXPECT_EQ(decode_base64(text), all);
}

}  // namespace
}  // namespace lv::json
