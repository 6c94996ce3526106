// read_image_file, save_image_file and save_text_file over the loopback on
// real files: the access rules, the checks in their order, the content
// sniffing and decoding, and writes that never leave a file half-replaced.

#include "bindings/desktop-plugin/image_file_commands.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bindings/desktop-plugin/loopback.hpp"
#include "bindings/desktop-plugin/tests/command_fixture.hpp"
#include "core/part/part_file.hpp"
#include "lv_test_child.hpp"

namespace lv::desktop_plugin {
namespace {

namespace fs = std::filesystem;
using testing::fresh_state;
using testing::TempFolder;

// Calls the read and save commands through a Loopback on files in a temporary folder, and compares
// the exact JSON replies and the bytes on disk. A path is opened up by a grant in the app's paths
// or, for reading only, by an image reference in an open part. Grants are therefore made before
// the calls, and cases without one expect the refusal text below. Saves that must fail while
// writing run in a child process with a file size limit. The last test calls the sniffing and data
// URL functions directly.
constexpr std::string_view kImageNotGranted =
    R"({"code":"bad_request","message":"this path was not chosen in a file dialog, dropped on the window or opened from the OS in this session: choose the file again"})";
// The full eight-byte PNG signature. Saving demands all eight bytes, as the case with seven shows,
// while sniffing on reads is content with the first four.
const std::string kPng8("\x89PNG\r\n\x1a\n", 8);

std::string base64(std::string_view bytes) { return part::encode_base64(std::vector<std::uint8_t>(bytes.begin(), bytes.end())); }

// The text with each "{}" replaced by the path.
std::string with_path(std::string text, std::string_view path) {
  // The search resumes behind the inserted path, so a "{}" inside the path itself is not replaced
  // again and the loop ends.
  for (std::size_t at = text.find("{}"); at != std::string::npos; at = text.find("{}", at + path.size())) {
    text.replace(at, 2, path);
  }
  return text;
}

// The doubled braces are fmt's escape for single ones. The message goes in without JSON escaping,
// so it must not hold quotes or backslashes.
std::string error(std::string_view code, std::string_view message) {
  return fmt::format(R"({{"code":"{}","message":"{}"}})", code, message);
}

TEST(ImageFiles, ReadsGrantedImagesAsDataUrls) {
  TempFolder temp;
  Loopback loop(fresh_state());
  const auto grant = [&](const fs::path& p) { loop.app()->paths->grant_path(p.string(), false); };
  const std::string png = kPng8 + "rest of a png";
  const std::string jpeg("\xFF\xD8\xFF\xE0jfif", 8);
  struct Case {
    std::string name;
    std::string bytes;
    bool ok;
    std::string reply;  // {} stands for the path
  };
  // Content decides the type, not the name: photo.jpg with PNG bytes is answered as image/png.
  // Three bytes are enough for JPEG; FF D8 FF split into six-bit groups is 63, 61, 35, 63, which
  // base64 writes as "/9j/". An empty or too short file is unsupported, not an I/O error.
  const Case cases[] = {
      {"photo.jpg", png, true, R"("data:image/png;base64,)" + base64(png) + "\""},
      {"photo.png", jpeg, true, R"("data:image/jpeg;base64,)" + base64(jpeg) + "\""},
      {"three.jpg", "\xFF\xD8\xFF", true, R"("data:image/jpeg;base64,/9j/")"},
      {"anim.gif", "GIF89a..", false, error("unsupported", "{} is not a PNG or JPEG image")},
      {"empty.png", "", false, error("unsupported", "{} is not a PNG or JPEG image")},
      {"two.png", "\x89P", false, error("unsupported", "{} is not a PNG or JPEG image")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = temp.write(c.name, c.bytes);
    grant(file);
    const Reply reply = loop.call("read_image_file", fmt::format(R"({{"path":"{}"}})", file.string()));
    EXPECT_EQ(reply.ok, c.ok);
    EXPECT_EQ(reply.json, with_path(c.reply, file.string()));
  }
  const fs::path missing = temp.path / "missing.png";
  // A grant does not need the file to exist. With it the call gets past the access check, and the
  // reply is about the missing file instead of the refused path.
  grant(missing);
  EXPECT_EQ(loop.call("read_image_file", fmt::format(R"({{"path":"{}"}})", missing.string())).json,
            error("not_found", missing.string() + ": No such file or directory"));
}

TEST(ImageFiles, TwentyFiveMegabytesAreTheLimit) {
  TempFolder temp;
  Loopback loop(fresh_state());
  std::string bytes = kPng8;
  // Padded to exactly the limit, which still passes; the one byte added below makes the second
  // file too large.
  bytes.resize(kMaxImageFileBytes, 'x');
  const fs::path limit = temp.write("limit.png", bytes);
  bytes.push_back('x');
  const fs::path over = temp.write("over.png", bytes);
  loop.app()->paths->grant_path(limit.string(), false);
  loop.app()->paths->grant_path(over.string(), false);
  const Reply read = loop.call("read_image_file", fmt::format(R"({{"path":"{}"}})", limit.string()));
  ASSERT_TRUE(read.ok);
  // Two quotes, the prefix, and four characters for each three bytes begun. The +2 rounds up: 8
  // bytes would give 4 * (10 / 3) = 12 characters.
  EXPECT_EQ(read.json.size(), 2 + kPngDataUrlPrefix.size() + 4 * ((kMaxImageFileBytes + 2) / 3));
  // The signature and one 'x' make nine bytes, hence the twelve characters up to "Ggp4"; "eHh4" is
  // the next "xxx".
  EXPECT_TRUE(read.json.starts_with("\"data:image/png;base64,iVBORw0KGgp4eHh4"));
  EXPECT_EQ(loop.call("read_image_file", fmt::format(R"({{"path":"{}"}})", over.string())).json,
            error("bad_request", over.string() + " is larger than 25 MB"));
}

TEST(ImageFiles, ReferenceImagesOfOpenPartsMayBeRead) {
  TempFolder temp;
  Loopback loop(fresh_state());
  const fs::path photo = temp.write("Photo.png", kPng8);
  // Two references to the same photo, one by its plain path and one through "x/..", so that the
  // second spelling can be shown to be refused even though a reference uses it.
  const std::string document = fmt::format(
      R"({{"document":{{"schema":"lumovessa.part/1","name":"Traced","units":"mm","features":[],"references":[)"
      R"({{"id":"ref1","name":"Photo","image":{{"path":"{}"}},"plane":{{"base":"XY"}},)"
      R"("placement":{{"origin":[0,0],"width":100,"rotation":0}}}},)"
      R"({{"id":"ref2","name":"Dotted","image":{{"path":"{}"}},"plane":{{"base":"XY"}},)"
      R"("placement":{{"origin":[0,0],"width":100,"rotation":0}}}}]}}}})",
      photo.string(), (temp.path / "x" / ".." / "Photo.png").string());
  const Reply created = loop.call("new_part", document);
  // Later reads depend on this part being open; without it they would all be refused and the test
  // would say nothing about references.
  ASSERT_TRUE(created.ok) << created.json;
  const auto read = [&](const std::string& path) {
    return loop.call("read_image_file", fmt::format(R"({{"path":"{}"}})", path));
  };
  // Not granted, but the open part's reference names it (letter case and a
  // "." component do not matter to the comparison).
  EXPECT_EQ(read(photo.string()).json, R"("data:image/png;base64,)" + base64(kPng8) + "\"");
  EXPECT_TRUE(read((temp.path / "." / "Photo.png").string()).ok);
  const fs::path other_case = temp.path / "photo.PNG";
  // The reply is not_found and not a refusal: the path passed the access check with its case
  // ignored, and then the file system, which tells the two names apart, had no such file.
  EXPECT_EQ(read(other_case.string()).json, error("not_found", other_case.string() + ": No such file or directory"));
  // A relative path or one through ".." never passes, even where a
  // reference names it.
  EXPECT_EQ(read("Photo.png").json, kImageNotGranted);
  EXPECT_EQ(read((temp.path / "x" / ".." / "Photo.png").string()).json, kImageNotGranted);
  // A reference opens up the one file it names, not the folder around it.
  EXPECT_EQ(read((temp.path / "other.png").string()).json, kImageNotGranted);
  // Saving to it needs a grant of its own.
  EXPECT_EQ(loop.call("save_image_file", fmt::format(R"({{"path":"{}","dataUrl":"data:image/png;base64,{}"}})",
                                                     photo.string(), base64(kPng8)))
                .json,
            kImageNotGranted);
}

TEST(ImageFiles, SavesImagesAndTexts) {
  TempFolder temp;
  Loopback loop(fresh_state());
  const std::string png = kPng8 + "IHDR";
  const std::string encoded = base64(png);
  struct Case {
    std::string command;
    std::string name;  // in the folder; "/" first for a path as given
    std::string data;  // dataUrl or contents
    bool grant;
    std::string reply;  // {} stands for the path
    std::string written;
  };
  // The 12 bytes encode to 16 characters, cut here into pieces of 4, 8 and 4 with line breaks and
  // a space between them. The decoder has to skip that whitespace.
  const std::string wrapped = encoded.substr(0, 4) + "\n " + encoded.substr(4, 8) + "\r\n" + encoded.substr(12);
  std::string unpadded = encoded;
  while (unpadded.back() == '=') unpadded.pop_back();
  // The granted cases d.png.txt and rel.png show that a grant does not excuse a wrong path. Only
  // the last extension counts, in any letter case. The media type in the URL is matched exactly,
  // so image/PNG fails. The "-" and "_" of the URL-safe alphabet are invalid base64, and whatever
  // decodes must begin with the whole PNG signature, which an empty payload does not.
  const Case cases[] = {
      {"save_image_file", "a.png", "data:image/png;base64," + encoded, true, R"({"path":"{}"})", png},
      {"save_image_file", "b.PNG", "data:image/png;base64," + wrapped, true, R"({"path":"{}"})", png},
      {"save_image_file", "c.png", "data:image/png;base64," + unpadded, true, R"({"path":"{}"})", png},
      {"save_image_file", "d.png.txt", "data:image/png;base64," + encoded, true,
       error("bad_request", "images must be saved to an absolute .png path"), ""},
      {"save_image_file", "/rel.png", "data:image/png;base64," + encoded, true,
       error("bad_request", "images must be saved to an absolute .png path"), ""},
      {"save_image_file", "e.png", "data:image/png;base64," + encoded, false, std::string(kImageNotGranted), ""},
      {"save_image_file", "f.png", "data:image/PNG;base64," + encoded, true, error("parse", "expected a PNG data URL"), ""},
      {"save_image_file", "g.png", "data:image/png;base64,iVBO-w0K", true, error("parse", "invalid base64"), ""},
      {"save_image_file", "h.png", "data:image/png;base64,iVBO_w0K", true, error("parse", "invalid base64"), ""},
      {"save_image_file", "i.png", "data:image/png;base64,", true, error("parse", "not a PNG image"), ""},
      {"save_image_file", "j.png", "data:image/png;base64," + base64(kPng8.substr(0, 7)), true,
       error("parse", "not a PNG image"), ""},
      {"save_image_file", "k.png", "data:image/png;base64," + base64("GIF89a..."), true, error("parse", "not a PNG image"), ""},
      {"save_text_file", "bom.CSV", "a,b\n1,2\n", true, R"({"path":"{}"})", "a,b\n1,2\n"},
      {"save_text_file", "notes.txt", "", true, R"({"path":"{}"})", ""},
      {"save_text_file", "report.JSON", "{\n  \"a\": 1\n}", true, R"({"path":"{}"})", "{\n  \"a\": 1\n}"},
      {"save_text_file", "r.xml", "<a/>", true, error("bad_request", "text exports must be absolute .csv, .txt or .json paths"), ""},
      {"save_text_file", "/rel.csv", "x", true, error("bad_request", "text exports must be absolute .csv, .txt or .json paths"), ""},
      {"save_text_file", "s.csv", "x", false, std::string(kImageNotGranted), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Dropping the slash leaves a relative path such as "rel.png", which is refused even with a
    // grant.
    const std::string path = c.name.front() == '/' ? c.name.substr(1) : (temp.path / c.name).string();
    if (c.grant) loop.app()->paths->grant_path(path, false);
    const std::string key = c.command == "save_image_file" ? "dataUrl" : "contents";
    // Built as an object and not by formatting, because the contents hold quotes and line breaks
    // that need JSON escaping.
    json::JsonObject args;
    args.insert("path", path);
    args.insert(key, c.data);
    const Reply reply = loop.call(c.command, json::to_compact_text(args));
    EXPECT_EQ(reply.json, with_path(c.reply, path));
    if (reply.ok) {
      EXPECT_EQ(temp.read(c.name), c.written);
    } else {
      // A refused save must not create even an empty file.
      EXPECT_FALSE(fs::exists(path));
    }
  }
  // Nothing but the saved files: no temporary is left behind.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(temp.path)) names.push_back(entry.path().filename().string());
  // Directory order is unspecified. The sort is by byte, which puts "b.PNG" before "bom.CSV"
  // because '.' is less than 'o'.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.png", "b.PNG", "bom.CSV", "c.png", "notes.txt", "report.JSON"}));
}

TEST(ImageFiles, AFailedSaveLeavesTheOldFile) {
  TempFolder temp;
  // Both old files are 100 bytes, well under the child's limit, while the new contents are 5000
  // bytes or more and cannot fit.
  const std::string old_text(100, 'o');
  const std::string old_png = kPng8 + std::string(92, 'p');
  const fs::path text = temp.write("report.csv", old_text);
  const fs::path image = temp.write("view.png", old_png);
  // The saves run in a child whose files may not grow past 1000 bytes, so
  // the writes stop part-way.
  const std::string replies = test_support::run_with_file_size_limit(1000, [&] {
    std::string out;
    Loopback loop(fresh_state());
    loop.app()->paths->grant_path(text.string(), false);
    loop.app()->paths->grant_path(image.string(), false);
    json::JsonObject save_text;
    save_text.insert("path", text.string());
    save_text.insert("contents", std::string(5000, 'n'));
    out += loop.call("save_text_file", json::to_compact_text(save_text)).json + "\n";
    json::JsonObject save_image;
    save_image.insert("path", image.string());
    // Starts with a real signature so that the save gets past the content check and fails in the
    // write.
    save_image.insert("dataUrl", "data:image/png;base64," + base64(kPng8 + std::string(5000, 'n')));
    out += loop.call("save_image_file", json::to_compact_text(save_image)).json + "\n";
    return out;
  });
  // "File too large" is the system's text for EFBIG, the error of a write that passes the file
  // size limit.
  EXPECT_EQ(replies, error("io", fmt::format("cannot write {}: File too large", text.string())) + "\n" +
                         error("io", fmt::format("cannot write {}: File too large", image.string())) + "\n");
  EXPECT_EQ(temp.read("report.csv"), old_text);
  EXPECT_EQ(temp.read("view.png"), old_png);
  // The partly written temporary has to be removed on failure as well as the old file kept.
  EXPECT_FALSE(fs::exists(temp.path / "report.csv.tmp"));
  EXPECT_FALSE(fs::exists(temp.path / "view.png.tmp"));
}

TEST(ImageFiles, SniffingAndDataUrls) {
  struct Case {
    std::string head;
    std::optional<std::string> type;
  };
  const Case cases[] = {
      {"\x89PNG", "image/png"}, {"\x89PN", std::nullopt}, {"\xFF\xD8\xFF", "image/jpeg"},
      {"\xFF\xD8", std::nullopt}, {"GIF8", std::nullopt}, {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> bytes(c.head.begin(), c.head.end());
    const auto type = sniff_image_type(bytes);
    // Turned into an optional string, so that "no type" and a wrong type both compare directly
    // with the table.
    EXPECT_EQ(type ? std::optional<std::string>(*type) : std::nullopt, c.type) << c.head;
  }
  // Eight bytes would normally encode to twelve characters ending in one "="; the eleven given
  // here show that the padding may be missing.
  EXPECT_EQ(png_from_data_url("data:image/png;base64,iVBORw0KGgo").value(),
            std::vector<std::uint8_t>(kPng8.begin(), kPng8.end()));
  // Whitespace is tolerated inside the payload but not in front of the prefix.
  EXPECT_EQ(png_from_data_url(" data:image/png;base64,iVBORw0KGgo").error().message, "expected a PNG data URL");
}

}  // namespace
}  // namespace lv::desktop_plugin
