/*
 * Checks how the source of an import feature becomes bytes, a name and a key. The fixture lays out
 * a folder tree and an ImportContext that points into it; a path source is resolved against the
 * context's folder and then read, while an embedded source is looked up in a map. Resolving
 * accepts a file that does not exist; the error comes at loading. The file name taken from a path
 * and the id computed from content are tested without the fixture.
 */
#include "core/part/import_source.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace lv::part {
namespace {

namespace fs = std::filesystem;

// outside.step lies one level above the part's folder so that tests can try to leave it. The
// process id and test name in the root's name keep parallel runs apart.
class ImportSources : public testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("lv_import_" + std::to_string(::getpid()) + "_" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    folder = root / "parts";
    fs::create_directories(folder / "sub");
    write(folder / "sub" / "model.step", "STEP");
    write(root / "outside.step", "OUT");
    write(folder / "notes.txt", "text");
    context.folder = folder;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  static void write(const fs::path& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }
  fs::path root;
  fs::path folder;
  ImportContext context;
};

TEST_F(ImportSources, PathRules) {
  struct Case {
    std::string path;
    std::string expected;  // resolved path, or the message
    bool ok;
  };
  // Both links have a .step name: one leads out of the folder, the other to a text file. Their
  // refusal below shows that the link's target is judged, not just its name.
  fs::create_symlink(root / "outside.step", folder / "link.step");
  fs::create_symlink(folder / "notes.txt", folder / "sneaky.step");
  const std::string not_step = " is not a STEP file (only .step and .stp files can be imported)";
  const std::string outside = " points outside the part's folder; use an absolute path";
  // Blanks around the path are cut and letter case in the extension is ignored, but "./" stays in
  // the result. ".." is refused even where the path ends up inside the folder again. The extension
  // is tested first, so "sub/.." gets the STEP message. ".step" fails because a name whose one dot
  // comes first has no extension.
  const Case cases[] = {
      {"sub/./model.step", (folder / "sub/./model.step").string(), true},
      {"  sub/model.STEP ", (folder / "sub/model.STEP").string(), true},
      {"missing.Stp", (folder / "missing.Stp").string(), true},
      {"/abs/missing.step", "/abs/missing.step", true},
      {"sub/../sub/model.step", "relative source path 'sub/../sub/model.step'" + outside, false},
      {"link.step", "relative source path 'link.step'" + outside, false},
      {"sneaky.step", "source path 'sneaky.step'" + not_step, false},
      {"model.step.bak", "source path 'model.step.bak'" + not_step, false},
      {".step", "source path '.step'" + not_step, false},
      {"/parts/", "source path '/parts/'" + not_step, false},
      {"sub/..", "source path 'sub/..'" + not_step, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = resolve_source_path(context, c.path);
    ASSERT_EQ(r.has_value(), c.ok) << (r ? r->string() : r.error());
    EXPECT_EQ(r ? r->string() : r.error(), c.expected);
  }
  // Without a folder a relative path cannot be resolved, and this is reported before the ".." in
  // it.
  const ImportContext unsaved;
  auto r = resolve_source_path(unsaved, "../x.step");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "relative source path '../x.step' needs the part to be saved first (or give an absolute path)");
}

TEST_F(ImportSources, EmbeddedSources) {
  EmbeddedFiles files;
  files["e1"] = EmbeddedFile{"stored.step", std::make_shared<const std::vector<std::uint8_t>>(3, 7)};
  // The context holds a plain pointer, so the map must outlive the loads below.
  context.embedded = &files;
  auto stored = load_import_source(context, ImportSource{.embedded = "e1"});
  ASSERT_TRUE(stored.has_value()) << stored.error();
  EXPECT_EQ(stored->key, "e1");
  EXPECT_EQ(stored->name, "stored.step");
  EXPECT_EQ(stored->bytes.get(), files["e1"].bytes.get());  // shared, not copied
  EXPECT_EQ(load_import_source(context, ImportSource{.embedded = "e1", .name = "shown.step"})->name, "shown.step");

  struct Case {
    ImportSource source;
    bool with_files;
    const char* expected;
  };
  // Giving both is refused even though e1 exists. A context without a map gives the same message
  // as a map without the id.
  const Case cases[] = {
      {{.embedded = "e1", .path = "a.step"}, true, "source: give either embedded or path, not both"},
      {{}, true, "source needs embedded (a stored file id) or path"},
      {{.embedded = "e2"}, true, "the embedded file 'e2' is missing from this part (re-import the STEP file)"},
      {{.embedded = "e1"}, false, "the embedded file 'e1' is missing from this part (re-import the STEP file)"},
  };
  for (const auto& c : cases) {
    ImportContext ctx = context;
    if (!c.with_files) ctx.embedded = nullptr;
    auto r = load_import_source(ctx, c.source);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.expected);
  }
}

TEST_F(ImportSources, LinkedFilesAreKeyedBySizeAndTime) {
  const fs::path file = folder / "sub" / "model.step";
  auto first = load_import_source(context, ImportSource{.path = "sub/model.step"});
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(first->name, "model.step");
  EXPECT_EQ(std::string(first->bytes->begin(), first->bytes->end()), "STEP");
  auto stamp = file_stamp(file);
  ASSERT_TRUE(stamp.has_value());
  // The key holds the path, then the size, then more that changes with the file's time; 4 is the
  // length of "STEP".
  EXPECT_TRUE(first->key.starts_with("path:" + file.string() + ":4:")) << first->key;
  EXPECT_NE(stamp->modified, 0u);
  EXPECT_EQ(load_import_source(context, ImportSource{.path = "sub/model.step"})->key, first->key);
  // Touching the file (same content) changes the key.
  fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
  EXPECT_NE(load_import_source(context, ImportSource{.path = "sub/model.step"})->key, first->key);

  auto missing = load_import_source(context, ImportSource{.path = "gone.step"});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "source file " + (folder / "gone.step").string() + ": No such file or directory");
  // One byte past the limit; growing the file this way avoids writing 512 MB of data.
  fs::resize_file(file, kMaxReadFileBytes + 1);
  auto big = load_import_source(context, ImportSource{.path = "sub/model.step"});
  ASSERT_FALSE(big.has_value());
  EXPECT_EQ(big.error(), "source file " + file.string() + ": the file is larger than 512 MB");
}

// A trailing slash is passed over, but ".." and the root hold no usable name and a byte that is
// not UTF-8 spoils one, so these fall back to "model.step".
TEST(StepSourceFileName, LastNormalName) {
  EXPECT_EQ(step_source_file_name("/parts/bracket.step"), "bracket.step");
  EXPECT_EQ(step_source_file_name("/parts/sub/"), "sub");
  EXPECT_EQ(step_source_file_name("/parts/.."), "model.step");
  EXPECT_EQ(step_source_file_name("/"), "model.step");
  EXPECT_EQ(step_source_file_name("/p/\xff.step"), "model.step");
}

}  // namespace
}  // namespace lv::part

namespace lv::part {
namespace {

TEST(StepContentId, TwoFnvDigestsOfTheBytes) {
  const auto id = [](std::string_view text) {
    return step_content_id(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  };
  // A fixed value guards against a changed algorithm, which a comparison of two computed ids would
  // not notice.
  EXPECT_EQ(id("abc"), "step-e71fa2190541574b7bab84f7414451ac");
  // Empty: the first digest is the start value; the second its halves swapped.
  EXPECT_EQ(id(""), "step-cbf29ce48422232584222325cbf29ce4");
  // One changed byte changes both halves.
  const std::string a = id("ISO-10303-21;"), b = id("ISO-10303-22;");
  // The id is "step-" (5 characters) and two digests of 16 hex digits, so the digests start at 5
  // and 21.
  EXPECT_NE(a.substr(5, 16), b.substr(5, 16));
  EXPECT_NE(a.substr(21), b.substr(21));
}

}  // namespace
}  // namespace lv::part
