/*
 * Pins down the rules for paths and addresses with tables of inputs and expected results, one
 * table per function. These cover which documents may be opened, how an export name gets its
 * extension, which file URLs become paths and which download addresses are kept. The last test
 * looks up the MCP program in a real temporary folder, changing the folder step by step, so the
 * order of its statements matters.
 */
#include "bindings/desktop-plugin/shell/links.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bindings/desktop-plugin/shell/build_settings.hpp"

namespace lv::shell {
namespace {

namespace fs = std::filesystem;

TEST(Links, OpenableDocuments) {
  struct Case {
    std::string path;
    bool openable;
  };
  // The last extension of the last path component decides, whatever its case. A trailing slash or
  // "/." is ignored, but ".." names no document. A name that only starts with a dot, like ".step",
  // has no extension, and a byte that is not valid UTF-8 does not match.
  const Case cases[] = {
      {"Part.STEP", true},       {"b.Stp", true},          {"x.LVCAD", true},        {"/a/PART.LVCAD", true},
      {"a.Step", true},          {"d/e.lvasm", true},      {"f.LvDrw", true},        {"/a/b.step/", true},
      {"/a/b.step/.", true},     {".step", false},         {"step", false},          {"a.step.bak", false},
      {"model.step.bak", false}, {"notes.txt", false},     {"a.", false},            {"/", false},
      {".", false},              {"/a/b.step/..", false},  {"..", false},            {"", false},
      {"a.st\xffp", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_openable_document_path(c.path), c.openable) << '"' << c.path << '"';
}

TEST(Links, EnsureExtension) {
  struct Case {
    std::string path, extension, result;
  };
  // Leading dots of the wanted extension are dropped, so "..csv" means csv. A match keeps the
  // path's own spelling; otherwise the extension is appended and never replaces another: data.txt
  // becomes data.txt.csv.
  const Case cases[] = {
      {"drawing.PDF", "pdf", "drawing.PDF"}, {"drawing", ".pdf", "drawing.pdf"}, {"data.csv", "csv", "data.csv"},
      {"data.CSV", "..csv", "data.CSV"},     {"data", "csv", "data.csv"},        {"data.txt", "csv", "data.txt.csv"},
      {"part.txt", "step", "part.txt.step"}, {"/a/.csv", "csv", "/a/.csv.csv"},
  };
  for (const Case& c : cases) EXPECT_EQ(ensure_extension(c.path, c.extension), c.result) << c.path;
}

TEST(Links, FileUrls) {
  struct Case {
    std::string url;
    std::optional<std::string> path;
  };
  // Only an empty host or localhost, in any case, counts as this machine, and the two slashes are
  // required. Escapes are decoded, an encoded null byte is refused, and query and fragment are
  // dropped.
  const Case cases[] = {
      {"file:///data/my%20part.lvcad", "/data/my part.lvcad"},
      {"file://localhost/data/x.step", "/data/x.step"},
      {"FILE://LocalHost/data/x.step", "/data/x.step"},
      {"file://server/data/x.step", std::nullopt},
      {"file:/data/x.step", std::nullopt},
      {"file://", std::nullopt},
      {"https://localhost/x.step", std::nullopt},
      {"file:///a/%00.step", std::nullopt},
      {"file:///a/b.step?x#y", "/a/b.step"},
  };
  for (const Case& c : cases) EXPECT_EQ(file_url_to_path(c.url), c.path) << c.url;
}

TEST(Links, DownloadUrls) {
  struct Case {
    std::optional<std::string> url;
    std::optional<std::string> kept;
  };
  const Case cases[] = {
      {" https://dl.example.org/app/1.2.dmg \n", "https://dl.example.org/app/1.2.dmg"},
      {"HTTPS://DL.Example.ORG/App", "https://dl.example.org/App"},
      {"https://example.org", "https://example.org/"},
      {"https://example.org:443/x", "https://example.org/x"},
      {"https://example.org/a/./b/../c?q=a b#f g", "https://example.org/a/c?q=a%20b#f%20g"},
      {"https://example.org/a b/\xc3\xa9", "https://example.org/a%20b/%C3%A9"},
      {"https://example.org/a\\b", "https://example.org/a/b"},
      {std::nullopt, std::nullopt},
      {"http://example.org/x", std::nullopt},
      {"ftp://example.org/x", std::nullopt},
      {"https://other.org/x", std::nullopt},
      {"https://example.org.evil.com/x", std::nullopt},
      {"https://evil.com\\@example.org/x", std::nullopt},
      {"https://user@example.org/x", std::nullopt},
      {"https://user:pw@example.org/x", std::nullopt},
      {"https://:pw@example.org/x", std::nullopt},
      {"https://example.org:8443/x", std::nullopt},
      {"https://example.org:80/x", std::nullopt},
      {"https://exam%70le.org/x", std::nullopt},
      {"https:example.org/x", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url.value_or("(none)"));
    std::optional<std::string_view> given;
    // The view points into the table's string, which outlives the call; an absent address stays
    // distinct from an empty one, though both are refused.
    if (c.url) given = *c.url;
    EXPECT_EQ(vet_download_url(given, "dl.example.org", "example.org"), c.kept);
  }
  // The build's own hosts.
  const std::string own = "https://" + std::string(download_host()) + "/x";
  EXPECT_EQ(trusted_download_url(own), own);
  EXPECT_EQ(trusted_download_url("https://" + std::string(web_host()) + ":444/x"), std::nullopt);
}

TEST(Links, McpCommandBesideTheProgramOrInRelease) {
  const fs::path root = fs::temp_directory_path() / ("lv-mcp-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "debug");
  fs::create_directories(root / "release");
  // This program file is never created; the lookup needs only the folder it would be in.
  const fs::path program = root / "debug" / "lumovessa-desktop";
  EXPECT_EQ(resolve_mcp_command_from(program), std::nullopt);
  fs::create_directories(root / "debug" / "lumovessa-mcp" / "x");  // a folder is not the program
  EXPECT_EQ(resolve_mcp_command_from(program), std::nullopt);
  std::ofstream(root / "release" / "lumovessa-mcp") << "";
  // An empty file without execute rights is enough to be found. Comparing canonical paths matters
  // where the temporary folder is reached through a link.
  EXPECT_EQ(resolve_mcp_command_from(program), fs::canonical(root / "release" / "lumovessa-mcp").string());
  fs::remove_all(root / "debug" / "lumovessa-mcp");
  std::ofstream(root / "debug" / "lumovessa-mcp") << "";
  // The release copy still exists here, so this shows that the one beside the program wins.
  EXPECT_EQ(resolve_mcp_command_from(program), fs::canonical(root / "debug" / "lumovessa-mcp").string());
  EXPECT_EQ(resolve_mcp_command_from(""), std::nullopt);
  fs::remove_all(root);
}

}  // namespace
}  // namespace lv::shell
