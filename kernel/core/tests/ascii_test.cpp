#include "kernel/core/ascii.hpp"

#include <gtest/gtest.h>

namespace lv::core {
namespace {

// Only A-Z and a-z change case: the bytes beside them in the table and
// every byte above 0x7F (a UTF-8 letter's lead or continuation byte) keep
// theirs, whatever the process locale.
TEST(Ascii, CaseReachesAsciiLettersOnly) {
  EXPECT_EQ(ascii_lower("STEP.Stp@[`{\xC3\x84\xC4"), "step.stp@[`{\xC3\x84\xC4");
  EXPECT_EQ(ascii_upper("step.stp@[`{\xC3\xA4\xE4"), "STEP.STP@[`{\xC3\xA4\xE4");

  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {"Lvcad", "lVCAD", true},
      {"", "", true},
      {"stp", "step", false},
      {"@", "`", false},  // 0x40 and 0x60: 32 apart, not letters
      {"[", "{", false},
      {"\xC3\x84", "\xC3\xA4", false},  // two cases of one non-ASCII letter stay apart
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " / " << c.b);
    EXPECT_EQ(ascii_equal_ignoring_case(c.a, c.b), c.equal);
    EXPECT_EQ(ascii_equal_ignoring_case(c.b, c.a), c.equal);
  }
}

TEST(Ascii, HexDigitsAndAsciiText) {
  struct Case {
    char c;
    int value;
  };
  // Each range's ends and the bytes just past them.
  const Case cases[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15}, {'/', -1},
                        {':', -1}, {'`', -1}, {'g', -1}, {'@', -1}, {'G', -1}, {'\xB0', -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(static_cast<unsigned char>(c.c)));
    EXPECT_EQ(ascii_hex_value(c.c), c.value);
  }
  EXPECT_TRUE(is_ascii(""));
  EXPECT_TRUE(is_ascii("LINE\x7F"));
  EXPECT_FALSE(is_ascii("TEXT\x80"));
  EXPECT_FALSE(is_ascii("\xC3\xA4x"));
}

// The C locale's six white space bytes and no other: not the byte before tab
// or after carriage return, and not the Latin-1 no-break space.
TEST(Ascii, SpaceAndTrim) {
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const bool space = b == ' ' || (b >= 0x09 && b <= 0x0D);
    EXPECT_EQ(is_ascii_space(c), space) << b;
    EXPECT_EQ(kAsciiSpace.find(c) != std::string_view::npos, space) << b;
  }
  EXPECT_EQ(trim_ascii_space(" \t x y \v\r\n"), "x y");
  EXPECT_EQ(trim_ascii_space(" \f "), "");
  EXPECT_EQ(trim_ascii_space("\xA0x\x08"), "\xA0x\x08");
}

}  // namespace
}  // namespace lv::core
