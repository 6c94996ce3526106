#include "kernel/core/sip_hash.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace lv::core {
namespace {

TEST(SipHash, ReferenceVectorAndStreaming) {
  // The reference vector of SipHash-2-4: key 00..0f, message 00..0e.
  std::vector<std::uint8_t> message(15);
  for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<std::uint8_t>(i);
  SipHasher<2, 4> reference(0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL);
  reference.write(message);
  EXPECT_EQ(reference.finish(), 0xa129ca6149be45e5ULL);

  // Writing in pieces is writing the whole.
  std::vector<std::uint8_t> bytes(37);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
  SipHasher13 whole;
  whole.write(bytes);
  SipHasher13 pieces;
  pieces.write(std::span(bytes).subspan(0, 3));
  pieces.write(std::span(bytes).subspan(3, 9));
  pieces.write(std::span(bytes).subspan(12));
  EXPECT_EQ(pieces.finish(), whole.finish());

  // The text hash is the content's bytes and 0xFF; the content hash its
  // length first: the two differ for one text.
  SipHasher13 text;
  text.write(std::string_view("abc"));
  text.write_u8(0xff);
  EXPECT_EQ(text_hash("abc"), text.finish());
  EXPECT_NE(text_hash("abc"), content_hash(std::vector<std::uint8_t>{'a', 'b', 'c'}));
  EXPECT_NE(text_hash("abc"), text_hash("abd"));
  EXPECT_EQ(hash_text(0xabcULL), "0000000000000abc");
}

TEST(SipHash, KeyZeroDigestsOfTheOneThreeVariant) {
  struct Case {
    std::string_view message;
    std::uint64_t digest;
  };
  for (const Case& c : {Case{"", 0xd1fba762150c532cULL}, Case{"abc", 0xc03bc3a0042630f2ULL}}) {
    SipHasher13 h;
    h.write(c.message);
    EXPECT_EQ(h.finish(), c.digest) << c.message;
  }
}

}  // namespace
}  // namespace lv::core
