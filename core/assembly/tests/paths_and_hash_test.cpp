#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/assembly/paths.hpp"
#include "core/assembly/sip_hash.hpp"

namespace lv::assembly {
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

TEST(SourcePaths, ComponentsAndEquality) {
  EXPECT_EQ(path_components("/a//b/./c/"), (std::vector<std::string_view>{"/", "a", "b", "c"}));
  EXPECT_EQ(path_components("./a/../b"), (std::vector<std::string_view>{"a", "..", "b"}));
  EXPECT_TRUE(same_source_path("a/./b.lvcad", "a/b.lvcad"));
  EXPECT_TRUE(same_source_path("a//b.lvcad", "a/b.lvcad"));
  EXPECT_FALSE(same_source_path("a/../a/b.lvcad", "a/b.lvcad"));
  EXPECT_FALSE(same_source_path("a/B.lvcad", "a/b.lvcad"));
  EXPECT_FALSE(same_source_path("/a/b.lvcad", "a/b.lvcad"));
  EXPECT_EQ(source_path_key("/a//./b"), "/a/b");
  EXPECT_EQ(source_path_key("a/./b/"), "a/b");
}

TEST(SourcePaths, ExtensionsPrefixesAndDisplay) {
  struct Case {
    const char* path;
    const char* extension;  // nullptr for none
  };
  const Case cases[] = {{"/p/a.lvcad", "lvcad"}, {"/p/.step", nullptr}, {"x.step.bak", "bak"}, {"/", nullptr},
                        {"a/..", nullptr},       {"a/b.c/", "c"},       {"noext", nullptr}, {"a/.", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto ext = last_name_extension(c.path);
    if (c.extension == nullptr) {
      EXPECT_FALSE(ext);
    } else {
      EXPECT_EQ(ext, c.extension);
    }
  }
  EXPECT_EQ(path_after_prefix("/home/u/p/parts/a.lvcad", "/home/u/p"), "parts/a.lvcad");
  EXPECT_EQ(path_after_prefix("/home/u/p/../shared/c.lvcad", "/home/u/p"), "../shared/c.lvcad");
  EXPECT_EQ(path_after_prefix("/home/u/px/a.lvcad", "/home/u/p"), std::nullopt);
  EXPECT_EQ(path_after_prefix("/home/u/p", "/home/u/p"), "");
  EXPECT_EQ(path_after_prefix("/a/b", ""), std::nullopt);
  EXPECT_EQ(display_path("/p/\xC3\xA4.lvcad"), "/p/\xC3\xA4.lvcad");
  EXPECT_EQ(display_path("/p/\xFF\xC3.lvcad"), "/p/\xEF\xBF\xBD\xEF\xBF\xBD.lvcad");
  EXPECT_EQ(display_path("/p/\xE2\x82.x"), "/p/\xEF\xBF\xBD.x");
}

}  // namespace
}  // namespace lv::assembly
