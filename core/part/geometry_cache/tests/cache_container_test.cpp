/*
 * Pins down the geometry cache's key, its size limit, its counted blobs and its JSON header. The
 * key tests feed a SHA-256 by hand and compare digests, so a change in the preamble, the order or
 * the separators fails here. The blob tests move one cursor through a payload, where each read
 * continues after the previous one. The header tests write a sample, read it back in object and in
 * array form, and then try texts that have to be refused.
 */
#include "core/part/geometry_cache/cache_container.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "core/part/document_json.hpp"
#include "kernel/core/sha256.hpp"

namespace lv::part {
namespace {

namespace fs = std::filesystem;

// The span only borrows the characters, so the text has to outlive it. Here it views literals, or
// strings that live through the call.
std::span<const std::uint8_t> text_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

Feature box_feature(std::string id) {
  return Feature{.id = std::move(id), .kind = BoxFeature{.size = {Expr{10.0}, Expr{10.0}, Expr{10.0}}}};
}

Feature linked_import(std::string id, std::string path) {
  return Feature{.id = std::move(id), .kind = ImportFeature{.source = {.path = std::move(path)}}};
}

TEST(GeometryCacheKey, DigestOfPreambleAndDocumentText) {
  PartDocument doc = empty_part_document("plate");
  doc.features.push_back(box_feature("f1"));
  core::Sha256 hash;
  // The format line and the kernel name come first, each closed by a newline, and the document's
  // JSON follows. Changing the number 3 therefore changes every key.
  hash.write("lvcad-geometry-cache 3\nlumovessa-kernel\n");
  hash.write(part_json(doc));
  EXPECT_EQ(geometry_cache_key("lumovessa-kernel", doc, {}), core::sha256_hex(hash.finish()));
  EXPECT_NE(geometry_cache_key("other-kernel", doc, {}), geometry_cache_key("lumovessa-kernel", doc, {}));
  // Reordering features changes the document text and so the key.
  PartDocument swapped = doc;
  swapped.features.push_back(box_feature("f2"));
  PartDocument reordered = swapped;
  // Both documents hold the same two features, so the order is the one thing that can tell the
  // keys apart.
  std::swap(reordered.features[0], reordered.features[1]);
  EXPECT_NE(geometry_cache_key("k", swapped, {}), geometry_cache_key("k", reordered, {}));
}

TEST(GeometryCacheKey, LinkedFilesEnterByContent) {
  // The process id keeps parallel runs out of each other's folder, and the removal clears what an
  // earlier run with the same id may have left.
  const fs::path folder = fs::temp_directory_path() / ("lv_cache_key_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  // The stream is a temporary that closes at the end of the statement, so the text is on disk
  // before the next key is computed.
  const auto write = [&](std::string_view text) { std::ofstream(folder / "part.step", std::ios::binary) << text; };
  PartDocument doc = empty_part_document("linked");
  doc.features.push_back(linked_import("f1", "part.step"));
  const ImportContext context{.folder = folder};

  // The linked file does not exist yet. A key is still produced, and it has to differ from the one
  // made once the file can be read.
  const std::string missing = geometry_cache_key("k", doc, context);
  EXPECT_EQ(geometry_cache_key("k", doc, context), missing);  // stable while the failure lasts

  write("ISO-10303-21; abc");
  const std::string first = geometry_cache_key("k", doc, context);
  EXPECT_NE(first, missing);
  // Both texts have the same length and differ in the last letter, so the key cannot rest on the
  // size alone.
  write("ISO-10303-21; abd");
  const std::string edited = geometry_cache_key("k", doc, context);
  EXPECT_NE(edited, first);

  // The record fed for the file: tag, path, zero, content id.
  core::Sha256 hash;
  hash.write("lvcad-geometry-cache 3\nk\n");
  hash.write(part_json(doc));
  // The length is given because the literal contains a zero: newline, six letters and the zero
  // make 8 bytes. Without it the view would end before the zero and the digest would differ.
  hash.write(std::string_view("\nlinked\0", 8));
  // The path enters as the document writes it, without the temporary folder, so moving a part
  // together with its linked file keeps the key.
  hash.write("part.step");
  hash.write(std::string_view("\0", 1));
  hash.write(step_content_id(text_bytes("ISO-10303-21; abd")));
  EXPECT_EQ(edited, core::sha256_hex(hash.finish()));

  // An embedded source adds nothing beyond the document text.
  PartDocument embedded = empty_part_document("linked");
  // The context holds no embedded files, yet the key is computed: the id stands in the document
  // text and no stored bytes are looked up.
  embedded.features.push_back(Feature{.id = "f1", .kind = ImportFeature{.source = {.embedded = "step-x"}}});
  core::Sha256 plain;
  plain.write("lvcad-geometry-cache 3\nk\n");
  plain.write(part_json(embedded));
  EXPECT_EQ(geometry_cache_key("k", embedded, context), core::sha256_hex(plain.finish()));
  fs::remove_all(folder);
}

TEST(GeometryCacheLimit, ScalesWithinBounds) {
  struct Case {
    std::uint64_t compressed;
    std::uint64_t limit;
  };
  // The limit is 256 times the compressed size, held between 64 MiB and 512 MiB: 300000 gives
  // 76800000, while 1000 would give 256000 and is raised to 67108864. The last case is 2^56, whose
  // product is exactly 2^64; a plain multiplication would wrap to 0 and return the lower bound.
  const Case cases[] = {
      {0, 67108864},          {1000, 67108864},          {300000, 76800000},
      {1048576, 268435456},   {2097152, 536870912},      {UINT64_MAX, 536870912},
      {UINT64_MAX / 256 + 1, 536870912},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.compressed);
    EXPECT_EQ(geometry_cache_limit(c.compressed), c.limit);
  }
}

TEST(CacheBlob, FramingAndTruncation) {
  std::vector<std::uint8_t> payload;
  append_cache_blob(payload, text_bytes("hello"));
  // An empty blob still writes its count, so it reads back as present and empty.
  append_cache_blob(payload, {});
  CacheCursor cursor{payload};
  const auto a = read_cache_blob(cursor);
  ASSERT_TRUE(a);
  EXPECT_EQ(std::string(a->begin(), a->end()), "hello");
  const auto b = read_cache_blob(cursor);
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->empty());
  EXPECT_TRUE(cursor.rest.empty());
  // At the end of the payload a read is an error and not an empty blob, so the two cannot be
  // confused.
  EXPECT_EQ(read_cache_blob(cursor).error(), "truncated geometry cache");

  // The count takes 8 bytes, lowest byte first. In the third row count + 8 wraps to 7 and in the
  // fourth to 0; both would pass a comparison with the 9 bytes at hand, so the check must not add
  // before comparing.
  const std::vector<std::vector<std::uint8_t>> bad = {
      {1, 0, 0, 0, 0, 0, 0},                                  // count cut short
      {6, 0, 0, 0, 0, 0, 0, 0, 'a', 'b', 'c', 'd', 'e'},      // one byte missing
      {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 'x'},  // count + 8 overflows
      {0xf8, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 'x'},  // count + 8 is exactly 2^64
  };
  for (const auto& bytes : bad) {
    CacheCursor c{bytes};
    const auto blob = read_cache_blob(c);
    ASSERT_FALSE(blob);
    EXPECT_EQ(blob.error(), "truncated geometry cache");
  }
}

// Some optional members are set and others left out, and the sketch and thread lists stay empty,
// so the round trip covers absent values too.
CacheHeader sample_header() {
  CacheHeader h;
  h.key = "abc";
  h.features = {{"f1", FeatureStatus::Ok, "1 region(s); fully defined", 12.5},
                {"f2", FeatureStatus::Error, "boom", 0}};
  h.planes = {{"p1", FrameReport{{0, 0, 5}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}};
  h.references = {{"ref1", std::nullopt, "unknown plane"}};
  h.holes = {CachedHole{.feature = "f3", .body = "b0", .kind = "counterbore", .diameter = 6.6}};
  h.bodies = {CachedBody{.id = "b0", .name = "Body 1", .face_count = 6, .edge_count = 12, .triangle_count = 12,
                         .volume = 6000}};
  return h;
}

TEST(CacheHeader, WrittenHeaderReadsBackInBothForms) {
  const CacheHeader h = sample_header();
  const std::string text = write_cache_header(h);
  EXPECT_TRUE(text.starts_with(R"({"format":3,"key":"abc","features":[)")) << text;
  const auto object = read_cache_header(text_bytes(text));
  ASSERT_TRUE(object) << json::to_string(object.error());
  EXPECT_EQ(*object, h);

  // The array form gives the members by position, without names. The holes are cut out of the
  // written text: 8 is the length of the quoted name with its colon, and the cut ends before the
  // threads member. The blank in front and the newline and tab behind must be accepted.
  const std::string array =
      R"( [3,"abc",[["f1","ok","1 region(s); fully defined",12.5],["f2","error","boom",0]],[],)"
      R"([{"id":"p1","frame":{"origin":[0,0,5],"uAxis":[1,0,0],"vAxis":[0,1,0],"normal":[0,0,1]}}],)"
      R"([{"id":"ref1","error":"unknown plane"}],)" +
      text.substr(text.find("\"holes\":") + 8, text.find(",\"threads\"") - text.find("\"holes\":") - 8) +
      R"(,[],[{"id":"b0","name":"Body 1","faceCount":6,"edgeCount":12,"triangleCount":12,"volume":6000}]])"
      "\n\t";
  const auto positional = read_cache_header(text_bytes(array));
  ASSERT_TRUE(positional) << json::to_string(positional.error());
  EXPECT_EQ(*positional, h);
}

TEST(CacheHeader, MemberRules) {
  // Threads and bodies are left out of this shared piece so that a case can drop one of them.
  const std::string empty_lists = R"("features":[],"sketches":[],"planes":[],"references":[],"holes":[],)";
  const auto read = [](const std::string& text) { return read_cache_header(text_bytes(text)); };

  // An unknown member is skipped together with its nested value. Format 2 is read without
  // complaint, so telling formats apart is left to the caller.
  const auto unknown = read(R"({"extra":{"a":[1]},"format":2,"key":"k",)" + empty_lists + R"("threads":[],"bodies":[]})");
  ASSERT_TRUE(unknown) << json::to_string(unknown.error());
  EXPECT_EQ(unknown->format, 2u);

  struct Case {
    std::string text;
    std::string error_start;
  };
  // Each text breaks one rule. 4294967296 is 2^32, one more than the format number can hold, and
  // the array has 8 of the 9 positions.
  const Case cases[] = {
      {R"({"format":3,"key":"k",)" + empty_lists + R"("bodies":[]})", "missing field `threads`"},
      {R"({"format":3,"format":3,"key":"k",)" + empty_lists + R"("threads":[],"bodies":[]})",
       "duplicate field `format`"},
      {R"({"format":-1,"key":"k",)" + empty_lists + R"("threads":[],"bodies":[]})", "invalid value: integer `-1`"},
      {R"({"format":4294967296,"key":"k",)" + empty_lists + R"("threads":[],"bodies":[]})",
       "invalid value: integer `4294967296`"},
      {R"({"format":3,"key":"k",)" + empty_lists + R"("threads":[],"bodies":[]} {})", "trailing characters"},
      {R"([3,"k",[],[],[],[],[],[]])", "invalid length 8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto h = read(c.text);
    ASSERT_FALSE(h);
    EXPECT_TRUE(h.error().message.starts_with(c.error_start)) << h.error().message;
  }
  // The largest 32-bit value is still accepted, which fixes the upper edge from the other side.
  EXPECT_TRUE(read(R"({"format":4294967295,"key":"k",)" + empty_lists + R"("threads":[],"bodies":[]})"));
}

}  // namespace
}  // namespace lv::part
