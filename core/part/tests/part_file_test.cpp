/*
 * Checks that a part survives being written and read back, and that a save that fails leaves the
 * previous file as it was. A document, the embedded files it names and an optional geometry cache
 * become one JSON text, which goes to a temporary beside the target and is then renamed over it;
 * opening goes the other way. importing_part and importing_files belong together, because saving
 * needs a map entry for each id the document names. Further tests cover base64, UTF-8, limited
 * reading and file extensions.
 */
#include "core/part/part_file.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "core/part/document_json.hpp"
#include "kernel/json/json.hpp"
#include "lv_test_files.hpp"

namespace lv::part {
namespace {

namespace fs = std::filesystem;

// Works from the view's length, so zero bytes are kept; characters outside ASCII become the byte
// values 128 to 255.
SharedBytes bytes_of(std::string_view text) {
  return std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end());
}

class TempDir : public testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("lv_part_file_" + std::to_string(::getpid()) + "_" +
           testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path dir;
};

// A validated part with two import features over one embedded file each, and
// a third naming the first file again.
PartDocument importing_part() {
  PartDocument doc = empty_part_document("Bracket");
  doc.parameters.push_back(Parameter{.name = "h", .value = Expr(12.5), .unit = "mm"});
  doc.features.push_back(Feature{.id = "f1", .kind = ImportFeature{.source = {.embedded = "step-a"}}});
  doc.features.push_back(Feature{.id = "f2", .kind = ImportFeature{.source = {.embedded = "step-b"}}});
  doc.features.push_back(Feature{.id = "f3", .kind = ImportFeature{.source = {.embedded = "step-a"}}});
  doc.features.push_back(Feature{.id = "f4", .kind = BoxFeature{.size = {Expr("h"), Expr(2.0), Expr(3.0)}}});
  // Validation fills in the missing feature names in place, so tests compare against a document
  // that already has them.
  EXPECT_EQ(validate_part_document(doc), std::nullopt);
  return doc;
}

EmbeddedFiles importing_files() {
  EmbeddedFiles files;
  files["step-a"] = EmbeddedFile{"a.step", bytes_of("ISO-10303-21;\nHEADER;\xc3\xa9\n")};
  // The explicit length 9 keeps what follows the zero byte, which would otherwise end the view.
  // The literal is split because the b of "binary" is a hex digit and would join the escape before
  // it. 0xff makes the bytes invalid UTF-8, so they are stored as base64.
  files["step-b"] = EmbeddedFile{"b.stp", bytes_of(std::string_view("\xff\x00\x01" "binary", 9))};
  files["unused"] = EmbeddedFile{"c.step", bytes_of("x")};
  return files;
}

TEST_F(TempDir, SaveAndOpenRoundTrip) {
  const PartDocument doc = importing_part();
  const GeometryCacheEntry cache{"abc123", {0, 1, 2, 250, 255}};
  const fs::path path = dir / "bracket.lvcad";
  ASSERT_TRUE(save_part_file(path, doc, importing_files(), cache).has_value());
  EXPECT_FALSE(fs::exists(dir / "bracket.lvcad.tmp"));
  const std::string text = test_support::read_file(path);
  // Text bytes are kept as text, others as base64; only named files are
  // stored.
  EXPECT_NE(text.find(R"("text": "ISO-10303-21;\nHEADER;é\n")"), std::string::npos) << text;
  // The bytes ff 00 01 give /wAB, "bin" gives Ymlu and "ary" gives YXJ5.
  EXPECT_NE(text.find(R"("base64": "/wABYmluYXJ5")"), std::string::npos) << text;
  EXPECT_EQ(text.find("unused"), std::string::npos);

  auto loaded = open_part_file(path);
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  EXPECT_EQ(loaded->document, doc);
  // Three features name two files between them, as step-a is used twice. The cache entry is not
  // counted here, since it is handed back in geometry_cache.
  ASSERT_EQ(loaded->embedded.size(), 2u);
  EXPECT_EQ(loaded->embedded.at("step-a").name, "a.step");
  EXPECT_EQ(*loaded->embedded.at("step-a").bytes, *importing_files().at("step-a").bytes);
  EXPECT_EQ(*loaded->embedded.at("step-b").bytes, *importing_files().at("step-b").bytes);
  EXPECT_EQ(loaded->geometry_cache, cache);
  // Saving what was opened gives the same bytes.
  auto again = serialize_part_file(loaded->document, loaded->embedded, loaded->geometry_cache);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, text);
}

TEST_F(TempDir, SavedFileIsThePrettyValueWithSortedKeys) {
  PartDocument doc = empty_part_document("P");
  auto text = serialize_part_file(doc, {}, std::nullopt);
  ASSERT_TRUE(text.has_value());
  // Empty lists of features and parameters are written, while unset optional members, empty
  // references and an empty set of embedded files are left out. The text ends with a newline.
  EXPECT_EQ(*text,
            "{\n  \"features\": [],\n  \"name\": \"P\",\n  \"parameters\": [],\n  \"schema\": \"lumovessa.part/1\",\n"
            "  \"units\": \"mm\"\n}\n");
}

TEST_F(TempDir, MissingEmbeddedFileIsRefused) {
  EmbeddedFiles files = importing_files();
  files.erase("step-b");
  auto text = serialize_part_file(importing_part(), files, std::nullopt);
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error(), "embedded file 'step-b' is missing");
}

TEST_F(TempDir, EmbeddedFileUnderTheCacheKeyIsNotOverwritten) {
  PartDocument doc = empty_part_document("P");
  // This id is also the one the cache would be stored under. On such a clash the embedded file is
  // kept and the cache is left out, and loading still takes the entry for a file despite its id.
  doc.features.push_back(Feature{.id = "f1", .kind = ImportFeature{.source = {.embedded = "lvcad-geometry-cache"}}});
  EmbeddedFiles files;
  files["lvcad-geometry-cache"] = EmbeddedFile{"odd.step", bytes_of("STEP DATA")};
  auto text = serialize_part_file(doc, files, GeometryCacheEntry{"k", {1, 2}});
  ASSERT_TRUE(text.has_value());
  auto loaded = load_part_file(*text);
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  ASSERT_EQ(loaded->embedded.count("lvcad-geometry-cache"), 1u);
  EXPECT_EQ(*loaded->embedded.at("lvcad-geometry-cache").bytes, *files.at("lvcad-geometry-cache").bytes);
  EXPECT_FALSE(loaded->geometry_cache.has_value());
}

TEST_F(TempDir, NonFiniteNumberIsRefusedAndTheFileKept) {
  const fs::path path = dir / "p.lvcad";
  PartDocument doc = importing_part();
  ASSERT_TRUE(save_part_file(path, doc, importing_files(), std::nullopt).has_value());
  const std::string before = test_support::read_file(path);
  // JSON has no form for NaN. The fourth feature is the box and y is the second of its sizes,
  // hence features[3].size[1] in the message.
  std::get<BoxFeature>(doc.features[3].kind).size.y = Expr(std::numeric_limits<double>::quiet_NaN());
  auto saved = save_part_file(path, doc, importing_files(), std::nullopt);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), "cannot save the part: features[3].size[1] is not a finite number (NaN or infinity)");
  EXPECT_EQ(test_support::read_file(path), before);
  EXPECT_FALSE(fs::exists(dir / "p.lvcad.tmp"));
}

TEST_F(TempDir, FailedWriteLeavesTheTargetAlone) {
  // A rename that fails (the target is a folder) removes the temporary.
  const fs::path folder = dir / "folder.lvcad";
  // A folder that is not empty cannot be replaced by renaming a file onto it, so the write fails
  // at its last step.
  fs::create_directories(folder / "inside");
  EXPECT_FALSE(write_file_atomic(folder, "new").has_value());
  EXPECT_TRUE(fs::is_directory(folder / "inside"));
  EXPECT_FALSE(fs::exists(dir / "folder.lvcad.tmp"));
}

TEST_F(TempDir, SaveKilledWhileWritingLeavesThePreviousFileReadable) {
  const fs::path path = dir / "p.lvcad";
  const PartDocument old_doc = importing_part();
  ASSERT_TRUE(save_part_file(path, old_doc, importing_files(), std::nullopt).has_value());
  const std::string before = test_support::read_file(path);

  // A child process saves a larger document under a file-size limit: the
  // system kills it (SIGXFSZ) in the middle of writing the temporary.
  PartDocument big = old_doc;
  // Makes the text far longer than the limit set below, so that the write is cut off partway.
  for (int i = 0; i < 2000; ++i) big.parameters.push_back(Parameter{.name = "p" + std::to_string(i), .value = Expr(i)});
  // The limit and signal setting apply to the child alone, so the parent can save normally later
  // on. The child leaves through _exit, which skips exit handlers inherited from the parent;
  // getting that far means it was not killed, and the WIFSIGNALED check then fails.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_DFL);
    // The old size plus 100 bytes lets the write begin before the signal arrives; a limit of zero
    // would leave nothing half written.
    const rlimit limit{static_cast<rlim_t>(before.size() + 100), static_cast<rlim_t>(before.size() + 100)};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    (void)save_part_file(path, big, importing_files(), std::nullopt);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
  EXPECT_TRUE(fs::exists(dir / "p.lvcad.tmp"));  // left behind, half written

  EXPECT_EQ(test_support::read_file(path), before);
  auto reopened = open_part_file(path);
  ASSERT_TRUE(reopened.has_value()) << reopened.error();
  EXPECT_EQ(reopened->document, old_doc);
  // The next save overwrites the stale temporary.
  ASSERT_TRUE(save_part_file(path, big, importing_files(), std::nullopt).has_value());
  EXPECT_FALSE(fs::exists(dir / "p.lvcad.tmp"));
  EXPECT_EQ(open_part_file(path)->document.parameters.size(), big.parameters.size());
}

TEST(LoadPartFile, EmbeddedEntries) {
  // The format member tells cache entries from files, whatever their id is. Decoded, b holds "hi",
  // c the bytes 0, 1, 2 and d the bytes 3, 4.
  auto file = load_part_file(R"({"schema":"lumovessa.part/1","name":"P","embedded":{
      "a":{"format":"step","text":"hello"},
      "b":{"name":"b.stp","format":"step","base64":"aGk="},
      "c":{"format":"lvcad-geometry-cache","key":"k1","base64":"AAEC"},
      "d":{"format":"lvcad-geometry-cache","key":"k2","base64":"AwQ="}}})");
  ASSERT_TRUE(file.has_value()) << file.error();
  ASSERT_EQ(file->embedded.size(), 2u);
  EXPECT_EQ(file->embedded.at("a").name, "model.step");
  EXPECT_EQ(std::string(file->embedded.at("a").bytes->begin(), file->embedded.at("a").bytes->end()), "hello");
  EXPECT_EQ(file->embedded.at("b").name, "b.stp");
  EXPECT_EQ(std::string(file->embedded.at("b").bytes->begin(), file->embedded.at("b").bytes->end()), "hi");
  // The later cache entry (in key order) wins.
  EXPECT_EQ(file->geometry_cache, (GeometryCacheEntry{"k2", {3, 4}}));
  // A damaged cache entry is dropped without error.
  auto damaged = load_part_file(
      R"({"schema":"s","name":"P","embedded":{"c":{"format":"lvcad-geometry-cache","key":"k","base64":"-"}}})");
  // Schema "s" is no obstacle: loading does not judge it and leaves that to validation.
  ASSERT_TRUE(damaged.has_value());
  EXPECT_FALSE(damaged->geometry_cache.has_value());
}

TEST(LoadPartFile, ErrorTexts) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // Syntax comes first, then the document, then the embedded files. "_" is not in the base64
  // alphabet used here. Column 35 is the "]" right after the string, counting from 1. With nested
  // arrays, the bracket at column 128 is the first one refused.
  const Case cases[] = {
      {R"({"schema":"s","name":"P","embedded":[]})", "'embedded' must be an object"},
      {R"({"schema":"s","name":"P","embedded":{"a":{"format":"step"}}})", "embedded file 'a' has no data"},
      {R"({"schema":"s","name":"P","embedded":{"a":3}})", "embedded file 'a' has no data"},
      {R"({"schema":"s","name":"P","embedded":{"a":{"base64":"a_b"}}})", "embedded file 'a': invalid base64"},
      // The document is read before the embedded files.
      {R"({"schema":"s","embedded":[]})", "missing field `name`"},
      {R"({"schema":"s","name":"P","units":"inch \"x\"","zoom":1})",
       "unknown field `zoom`, expected one of `schema`, `name`, `units`, `parameters`, `features`, `rollback`, "
       "`references`, `material`, `appearance`, `bodyStyles`"},
      {R"({"schema":"s","name":7})", "invalid type: integer `7`, expected a string"},
      {R"({"schema":"s","name":"secret text"]})", "expected `,` or `…` at line 1 column 35"},
      {"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["
       "[[[[[[[[[[[[[[[[[[[[[[[[[[[[",
       "recursion limit exceeded at line 1 column 128"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto file = load_part_file(c.text);
    ASSERT_FALSE(file.has_value());
    EXPECT_EQ(file.error(), c.expected);
  }
}

TEST(PartFileText, Base64AndUtf8) {
  struct Case {
    std::string bytes;
    const char* base64;
  };
  // The inputs cover each padding: lengths 1, 2 and 3 give two, one and no "=". The bytes fb ff
  // split into the six-bit groups 62, 63 and 60, which are "+", "/" and "8".
  const Case cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {std::string("\xfb\xff", 2), "+/8="}};
  for (const auto& c : cases) {
    const std::vector<std::uint8_t> bytes(c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(encode_base64(bytes), c.base64);
    EXPECT_EQ(json::decode_base64(encode_base64(bytes)), bytes);
  }
  EXPECT_TRUE(is_valid_utf8("plain \xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"));
  // In order: an overlong form of "/", a surrogate (U+D800), a code point above U+10FFFF, a
  // sequence cut short, a continuation byte alone and a byte that UTF-8 does not use. Accepting
  // one would let bytes that are not text be saved as text.
  for (std::string_view bad : {"\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82", "\x80", "\xff"}) {
    EXPECT_FALSE(is_valid_utf8(bad)) << testing::PrintToString(std::string(bad));
  }
}

TEST_F(TempDir, ReadFileLimited) {
  const fs::path path = dir / "f.bin";
  test_support::write_file(path, "abc");
  auto bytes = read_file_limited(path);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ((*bytes)->size(), 3u);
  // A sparse file past the limit is refused before anything is read.
  fs::resize_file(path, kMaxReadFileBytes + 1);
  auto big = read_file_limited(path);
  ASSERT_FALSE(big.has_value());
  EXPECT_EQ(big.error(), "the file is larger than 512 MB");
  auto missing = read_file_limited(dir / "none");
  ASSERT_FALSE(missing.has_value());
  // The reader gives the bare system text; open_part_file puts "cannot read" and the path in front
  // of it.
  EXPECT_EQ(missing.error(), "No such file or directory");
  auto opened = open_part_file(dir / "none");
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error(), "cannot read " + (dir / "none").string() + ": No such file or directory");
}

}  // namespace
}  // namespace lv::part

namespace lv::part {
namespace {

TEST(WithDefaultExtension, AddsTheExtensionOnlyWhereTheLastNameLacksIt) {
  struct Case {
    const char* path;
    const char* ext;
    const char* expected;
  };
  // Letter case is ignored, and .stp is accepted where step is asked for. A dot in a folder name
  // does not count, nor does a leading one, so ".lvcad" gets the extension again. The extension is
  // added to the text as it stands, even after ".." and "/", and a different one is kept:
  // model.lvcad becomes model.lvcad.lvasm.
  const Case cases[] = {
      {"drawing", "lvdrw", "drawing.lvdrw"},
      {"a/b.Lvdrw", "lvdrw", "a/b.Lvdrw"},
      {"model.LVASM", "lvasm", "model.LVASM"},
      {"model", "lvasm", "model.lvasm"},
      {"model.lvcad", "lvasm", "model.lvcad.lvasm"},
      {"m.STP", "step", "m.STP"},
      {"m.stp", "stl", "m.stp.stl"},
      {"m.step", "stl", "m.step.stl"},
      {"sheet.pdf", "dxf", "sheet.pdf.dxf"},
      {".lvcad", "lvcad", ".lvcad.lvcad"},
      {"dir.old/model", "lvcad", "dir.old/model.lvcad"},
      {"/d/part.lvcad", "lvcad", "/d/part.lvcad"},
      {"..", "lvcad", "...lvcad"},
      {"/", "lvcad", "/.lvcad"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.path << " + " << c.ext);
    // Comparing native() checks the exact characters; comparing paths would go by their parts and
    // hide a difference such as a doubled slash.
    EXPECT_EQ(with_default_extension(c.path, c.ext).native(), c.expected);
  }
}

}  // namespace
}  // namespace lv::part
