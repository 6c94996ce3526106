// The texts of the three document files, as saves and recovery snapshots
// store them, checked against the writers they use.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/assembly/assembly_file.hpp"
#include "core/document/values/saved_file.hpp"
#include "core/drawing/document.hpp"
#include "core/part/part_file.hpp"
#include "kernel/json/writer.hpp"

namespace lv::document {
namespace {

namespace fs = std::filesystem;

// Copies the text one char to one byte, so 0xff and 0xfe arrive unchanged whether or not they form
// valid text.
part::SharedBytes bytes_of(std::string_view text) {
  return std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end());
}

// Numbers the features f1, f2 and so on in list order. An id given twice makes two features that
// point at the same embedded file, and an empty list gives a part without features.
part::PartDocument importing(std::initializer_list<std::string> ids) {
  part::PartDocument doc = part::empty_part_document("P");
  int n = 0;
  for (const std::string& id : ids) {
    part::ImportFeature f;
    f.source.embedded = id;
    doc.features.push_back({.id = "f" + std::to_string(++n), .kind = f});
  }
  return doc;
}

TEST(PartFileText, EmbeddedEntries) {
  // Both files go into the calls below even where no feature refers to them, so an entry in the
  // output shows that the features, not this map, decide what is embedded.
  const part::EmbeddedFiles files{{"step-a", {"a.step", bytes_of("ISO-10303-21;\n")}},
                                  {"step-b", {"b.step", bytes_of("\xff\xfe")}}};
  // Nothing to embed: no "embedded" member at all; a line break ends the text.
  const auto plain = part::serialize_part_file(importing({}), files, std::nullopt);
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->find("\"embedded\""), std::string::npos);
  EXPECT_TRUE(plain->ends_with("}\n"));

  // The cache entry is written although the part imports nothing. Its bytes 1, 2, 3 split into the
  // 6-bit groups 0, 16, 8, 3, which base64 spells AQID.
  const auto cached = part::serialize_part_file(importing({}), {}, part::GeometryCacheEntry{"k1", {1, 2, 3}});
  ASSERT_TRUE(cached.has_value());
  EXPECT_NE(cached->find("  \"embedded\": {\n"
                         "    \"lvcad-geometry-cache\": {\n"
                         "      \"base64\": \"AQID\",\n"
                         "      \"format\": \"lvcad-geometry-cache\",\n"
                         "      \"key\": \"k1\",\n"
                         "      \"name\": \"geometry cache\"\n"
                         "    }\n"
                         "  },\n"),
            std::string::npos)
      << *cached;

  // ASCII under "text", bytes that are no UTF-8 under "base64"; two imports
  // of one file make one entry.
  const auto both = part::serialize_part_file(importing({"step-a", "step-b", "step-a"}), files, std::nullopt);
  ASSERT_TRUE(both.has_value());
  // The bytes ff fe give the 6-bit groups 63, 63 and 56, hence "//4" and one padding sign. The
  // line break in the STEP text is escaped as \n within the JSON string.
  EXPECT_NE(both->find("    \"step-a\": {\n"
                       "      \"format\": \"step\",\n"
                       "      \"name\": \"a.step\",\n"
                       "      \"text\": \"ISO-10303-21;\\n\"\n"
                       "    },\n"
                       "    \"step-b\": {\n"
                       "      \"base64\": \"//4=\",\n"
                       "      \"format\": \"step\",\n"
                       "      \"name\": \"b.step\"\n"
                       "    }\n"),
            std::string::npos)
      << *both;
  // Members in byte order of their names, not in declaration order.
  EXPECT_LT(both->find("\"embedded\""), both->find("\"features\""));

  // An id that is not in the map fails the whole serialisation; the feature is not written with a
  // dangling reference.
  const auto missing = part::serialize_part_file(importing({"x"}), files, std::nullopt);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "embedded file 'x' is missing");
}

TEST(AssemblyFileText, ComponentPathsRelativeToTheTargetFolder) {
  // The process id in the name keeps test processes that run at the same time out of each other's
  // folder.
  const fs::path folder = fs::temp_directory_path() / ("lv-file-text-" + std::to_string(::getpid()));
  fs::create_directories(folder / "parts");
  assembly::AssemblyDocument doc{.name = "A"};
  // Four positions relative to the target folder: directly in it, in a subfolder, outside it, and
  // a path that is relative already. None of these part files is created, so only their paths
  // matter.
  doc.components = {{.id = "c1", .source = assembly::PathSource{(folder / "plate.lvcad").string()}},
                    {.id = "c2", .source = assembly::PathSource{(folder / "parts" / "pin.lvcad").string()}},
                    {.id = "c3", .source = assembly::PathSource{"/elsewhere/bolt.lvcad"}},
                    {.id = "c4", .source = assembly::PathSource{"rel/nut.lvcad"}}};
  const auto text = assembly::serialize_assembly_file(doc, folder);
  // Removed before the first assertion, because a failing ASSERT returns at once and would leave
  // the folder behind.
  fs::remove_all(folder);
  ASSERT_TRUE(text.has_value()) << text.error();
  EXPECT_NE(text->find("\"path\": \"plate.lvcad\""), std::string::npos) << *text;
  EXPECT_NE(text->find("\"path\": \"parts/pin.lvcad\""), std::string::npos);
  // A path outside the folder stays absolute and is not rewritten with leading ".." steps.
  EXPECT_NE(text->find("\"path\": \"/elsewhere/bolt.lvcad\""), std::string::npos);
  EXPECT_NE(text->find("\"path\": \"rel/nut.lvcad\""), std::string::npos);
  EXPECT_TRUE(text->ends_with("}\n"));
  // A snapshot passes no folder: the paths stay as they are.
  const auto kept = assembly::serialize_assembly_file(doc, std::nullopt);
  ASSERT_TRUE(kept.has_value());
  EXPECT_NE(kept->find("\"path\": \"" + (folder / "plate.lvcad").string() + "\""), std::string::npos);
}

TEST(DrawingFileText, NoSheetsMemberAndNoFinalLineBreak) {
  const auto text = drawing::serialize_drawing_file(drawing::DrawingDocument{});
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->find("\"sheets\""), std::string::npos);
  EXPECT_TRUE(text->ends_with("}"));
  // The members come in a fixed order with the schema first, unlike the part file, which sorts
  // them by name.
  EXPECT_TRUE(text->starts_with("{\n  \"schema\": \"lumovessa.drawing/1\",\n  \"name\": \"Drawing\",\n  \"sheet\": {"));
}

TEST(SavedFile, RecordOfARelativeSave) {
  // The relative path is completed from the current directory, and the text's three bytes are the
  // two braces and the line break. No file has to exist for the record.
  const SavedFile record = saved_file_record("out/p.lvcad", 4, "{}\n");
  EXPECT_EQ(record.path, (fs::current_path() / "out/p.lvcad").string());
  EXPECT_EQ(record.revision, 4u);
  EXPECT_EQ(record.bytes, 3u);
  EXPECT_EQ(record.sha256, "ca3d163bab055381827226140568f3bef7eaac187cebd76878e0b63e9e442356");
  // Every byte counts, the final line break too.
  EXPECT_NE(saved_file_record("/a/p.lvcad", 4, "{}").sha256, record.sha256);
  EXPECT_EQ(saved_file_record("/a/p.lvcad", 4, "{}").path, "/a/p.lvcad");

  std::string out;
  json::JsonWriter w(out);
  write_saved_file(w, {.path = "/a/p.lvcad", .revision = 2, .bytes = 3, .sha256 = "ab"});
  // The streaming writer keeps the order path, revision, bytes, sha256, while the value form below
  // sorts by name and leaves out the revision and hash that were not set.
  EXPECT_EQ(out, R"({"path":"/a/p.lvcad","revision":2,"bytes":3,"sha256":"ab"})");
  EXPECT_EQ(json::to_compact_text(saved_file_value({.path = "/a/p.lvcad", .bytes = 3})),
            R"({"bytes":3,"path":"/a/p.lvcad"})");
}

}  // namespace
}  // namespace lv::document
