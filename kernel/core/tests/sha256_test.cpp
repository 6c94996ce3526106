/*
 * Checks SHA-256 against known digests, and that cutting the input into several writes leaves the
 * digest unchanged. Each message gets a new hasher, which takes its writes and is then finished
 * once.
 */
#include "kernel/core/sha256.hpp"

#include <string>

#include <gtest/gtest.h>

namespace lv::core {
namespace {

std::string hex_of(std::string_view text) {
  Sha256 h;
  h.write(text);
  return sha256_hex(h.finish());
}

// The examples published with the standard, and the padding boundaries.
TEST(Sha256, PublishedVectors) {
  struct Case {
    std::string input;
    std::string digest;
  };
  // The third input is 56 bytes long: with the 0x80 byte and the 8-byte length it no longer fits
  // one 64-byte block, so the padding runs into a second.
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopq"
       "rstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.size());
    EXPECT_EQ(hex_of(c.input), c.digest);
  }
}

TEST(Sha256, PiecewiseWritesEqualOneWrite) {
  std::string text;
  for (int i = 0; i < 300; ++i) text.push_back(static_cast<char>(i * 7));
  const std::string whole = hex_of(text);
  // These sizes lie around the 64-byte block and the 56-byte padding point, so writes leave a
  // block part full, fill it exactly or run past it.
  for (const std::size_t piece : {1u, 3u, 55u, 56u, 63u, 64u, 65u, 129u}) {
    SCOPED_TRACE(piece);
    Sha256 h;
    for (std::size_t i = 0; i < text.size(); i += piece) h.write(std::string_view(text).substr(i, piece));
    EXPECT_EQ(sha256_hex(h.finish()), whole);
  }
}

}  // namespace
}  // namespace lv::core
