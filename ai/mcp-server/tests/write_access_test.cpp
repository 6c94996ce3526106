/*
 * Runs check_write_path, file_holds_kind and write_places against real files, folders and links on
 * disk. A Tree lays out the folders and sample files, points HOME at its own home folder and
 * undoes both when it goes. Its places() gives the allowed folders that the path checks are made
 * against. One test walks a table of paths with their outcome, one varies the allowed folders, and
 * one writes byte samples and asks which kind each holds.
 */
#include "ai/mcp-server/src/server/write_access.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace lv::mcp {
namespace {

namespace fs = std::filesystem;

// The stream is a temporary, closed at the end of its statement, so the bytes are on file before
// the caller goes on to check them. Binary mode keeps the sizes exact, which the 48 bytes expected
// of old.step rely on.
void write(const fs::path& p, std::string_view bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// A small tree: a home folder (with the places other programs keep their
// settings), a temporary folder, a declared root elsewhere, a link from the
// home folder to /etc, and existing files of several kinds.
struct Tree {
  // The process id keeps test programs running side by side apart. Trees within one process share
  // the same path, so only one may exist at a time: a second would delete the first one's files.
  Tree() : base(fs::temp_directory_path() / fmt::format("lv-write-access-{}", ::getpid())) {
    fs::remove_all(base);
    fs::create_directories(home / "out");
    fs::create_directories(temp);
    fs::create_directories(root / "cad");
    // A folder with a file's ending: its name fits the STEP kind, so the refusal must come from
    // its being a folder.
    fs::create_directories(home / "out" / "folder.step");
    fs::create_symlink("/etc", home / "etc-link");
    // 14 + 8 + 8 + 18 = 48 bytes, the size quoted in the expected refusal; changing this text
    // means changing that number too.
    write(home / "out" / "old.step", "ISO-10303-21;\nHEADER;\nENDSEC;\nEND-ISO-10303-21;\n");
    write(home / "out" / "notes.step", "shopping list\n");
    // One case names this file as own_file in another spelling, out/../out/plate.lvcad under the
    // uncanonical home path, and expects it to be accepted without overwrite.
    write(home / "out" / "plate.lvcad", "{\"features\": [], \"schema\": \"lumovessa.part/1\"}");
    write(home / "out" / "report.json", R"({"schemaVersion":1,"spec":{},"summary":{},"edges":[]})");
    write(home / "out" / "other.json", R"({"name":"not a report"})");
    // No sheets.dxf exists beside it. With numbered_siblings set, asking for sheets.dxf must still
    // be refused, and the refusal names this file.
    write(home / "out" / "sheets-1.dxf", "  0\nSECTION\n  2\nENTITIES\n  0\nENDSEC\n  0\nEOF\n");
    write(home / "out" / "empty.stl", "");
    // Copied into a string of its own, since the pointer from getenv may no longer be valid after
    // setenv.
    old_home = std::getenv("HOME") ? std::optional<std::string>(std::getenv("HOME")) : std::nullopt;
    setenv("HOME", home.c_str(), 1);
  }
  ~Tree() {
    if (old_home) {
      setenv("HOME", old_home->c_str(), 1);
    } else {
      // HOME that was unset goes back to unset, which is not the same as set to an empty string.
      unsetenv("HOME");
    }
    // remove_all deletes etc-link itself and does not follow it, so /etc is left alone.
    fs::remove_all(base);
  }
  // fs::canonical needs existing paths, so this works only while the tree stands. It also resolves
  // links in the system's temporary path, and the expected strings are built from canonical paths
  // in the same way.
  WritePlaces places() const {
    return WritePlaces{fs::canonical(home), {fs::canonical(temp)}, {fs::canonical(root)}};
  }
  // `rest` must be relative, because an absolute path would replace the home folder when joined.
  // It need not exist: only the home folder is made canonical.
  std::string in_home(std::string_view rest) const { return (fs::canonical(home) / rest).string(); }

  fs::path base;
  fs::path home = base / "home";
  fs::path temp = base / "tmp";
  fs::path root = base / "elsewhere";
  std::optional<std::string> old_home;
};

// One row of the table: an accepted path must equal `expected` in full, a refusal need only begin
// with it.
struct Case {
  const char* what;
  std::string path;
  FileKind kind;
  WriteOptions options;
  // The path written, or the start of the refusal.
  std::string expected;
  bool refused;
};

TEST(WriteAccess, PlacesAndFiles) {
  const Tree t;
  const std::string home = fs::canonical(t.home).string();
  const std::string temp = fs::canonical(t.temp).string();
  const std::string root = fs::canonical(t.root).string();
  // The dot-dot row climbs five steps: with a temporary folder of /tmp/lv-write-access-7/tmp, four
  // of them undo x, tmp, lv-write-access-7 and tmp, and the fifth stays at the root, giving
  // /etc/hostname.step. A system temporary folder more than two levels deep would not reach /etc.
  // Rows that refuse another kind of file or a folder set overwrite, to show that the option does
  // not open them.
  const std::vector<Case> cases = {
      {"normalised into the home folder", home + "/out/./x/../plate.step", FileKind::Step, {}, home + "/out/plate.step",
       false},
      {"the temporary folder", temp + "/a.stl", FileKind::Stl, {}, temp + "/a.stl", false},
      {"a declared root", root + "/cad/a.step", FileKind::Step, {}, root + "/cad/a.step", false},
      {"dot-dot out of the temporary folder", temp + "/x/../../../../../etc/hostname.step", FileKind::Step, {},
       "/etc/hostname.step is in the system folder /etc", true},
      {"a system file as STL", "/etc/passwd.stl", FileKind::Stl, {}, "/etc/passwd.stl is in the system folder /etc",
       true},
      {"a system file as a part", "/etc/passwd.lvcad", FileKind::Part, {},
       "/etc/passwd.lvcad is in the system folder /etc", true},
      {"a link out of the home folder", home + "/etc-link/x.step", FileKind::Step, {},
       "/etc/x.step is in the system folder /etc", true},
      {"outside every place", "/mnt/lv-nowhere/a.step", FileKind::Step, {},
       "/mnt/lv-nowhere/a.step is outside the folders an AI client may write to", true},
      {"a hidden folder", home + "/.config/app/x.step", FileKind::Step, {},
       home + "/.config/app/x.step is inside " + home + "/.config, a hidden", true},
      {"a hidden folder deeper down", home + "/out/.git/x.step", FileKind::Step, {},
       home + "/out/.git/x.step is inside " + home + "/out/.git, a hidden", true},
      {"a dotfile", home + "/.bashrc.json", FileKind::SurfaceReport, {}, home + "/.bashrc.json is inside", true},
      {"the home folder's Library", home + "/Library/Application Support/x.step", FileKind::Step, {},
       home + "/Library/Application Support/x.step is inside " + home + "/Library, where programs keep", true},
      {"a settings file name", home + "/out/package.json", FileKind::SurfaceReport, {},
       "package.json is the name of another program's settings file", true},
      {"an existing file of the kind", home + "/out/old.step", FileKind::Step, {},
       home + "/out/old.step already exists (a STEP file, 48 bytes). Ask the user", true},
      {"replaced with overwrite", home + "/out/old.step", FileKind::Step, {.overwrite = true}, home + "/out/old.step",
       false},
      {"an existing file of another kind", home + "/out/notes.step", FileKind::Step, {.overwrite = true},
       home + "/out/notes.step exists and is not a STEP file; it is never replaced.", true},
      {"a folder", home + "/out/folder.step", FileKind::Step, {.overwrite = true},
       home + "/out/folder.step is a folder", true},
      {"the model's own file", home + "/out/plate.lvcad", FileKind::Part,
       {.own_file = t.home.string() + "/out/../out/plate.lvcad"}, home + "/out/plate.lvcad", false},
      {"another part", home + "/out/plate.lvcad", FileKind::Part, {.own_file = home + "/out/other.lvcad"},
       home + "/out/plate.lvcad already exists (a Lumovessa part file", true},
      {"a report replaced", home + "/out/report.json", FileKind::SurfaceReport, {.overwrite = true},
       home + "/out/report.json", false},
      {"JSON that is no report", home + "/out/other.json", FileKind::SurfaceReport, {.overwrite = true},
       home + "/out/other.json exists and is not a surface analysis report file", true},
      {"an empty file still needs overwrite", home + "/out/empty.stl", FileKind::Stl, {}, home + "/out/empty.stl already exists",
       true},
      {"a sheet file beside the path", home + "/out/sheets.dxf", FileKind::Dxf, {.numbered_siblings = true},
       home + "/out/sheets-1.dxf already exists (a DXF file", true},
      {"sheet files replaced", home + "/out/sheets.dxf", FileKind::Dxf,
       {.overwrite = true, .numbered_siblings = true}, home + "/out/sheets.dxf", false},
      {"a file path that names a folder", home + "/out/", FileKind::Step, {}, home + "/out/ names a folder", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = check_write_path(c.path, c.kind, c.options, t.places());
    if (c.refused) {
      // ASSERT rather than EXPECT, because the lines below read error(), which is there only on a
      // refusal. A failure here ends the whole test, so later rows are not tried.
      ASSERT_FALSE(r) << *r;
      EXPECT_EQ(r.error().kind, control::ControlErrorKind::BadRequest);
      EXPECT_TRUE(r.error().detail.starts_with(c.expected)) << r.error().detail;
    } else {
      ASSERT_TRUE(r) << r.error().detail;
      EXPECT_EQ(*r, c.expected);
    }
  }
}

TEST(WriteAccess, DeclaredRootsOpenNoSystemFolder) {
  const Tree t;
  WritePlaces places = t.places();
  // /etc is declared outright and also lies under "/", yet the system folder rule must win over
  // both.
  places.roots = {"/etc", "/"};
  const auto r = check_write_path("/etc/x.step", FileKind::Step, {}, places);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().detail.starts_with("/etc/x.step is in the system folder /etc")) << r.error().detail;
  // The root "/" opens what is neither system nor hidden.
  places.roots = {"/"};
  // The first test has this same path refused as outside every place; here the root "/" alone
  // makes the difference.
  const auto elsewhere = check_write_path("/mnt/lv-nowhere/a.step", FileKind::Step, {}, places);
  ASSERT_TRUE(elsewhere) << elsewhere.error().detail;
  EXPECT_EQ(*elsewhere, "/mnt/lv-nowhere/a.step");
  // A declared "/" is kept; a home folder of "/" would open everything and is not.
  EXPECT_EQ(write_places({"/"}).roots, std::vector<fs::path>{"/"});
  // Without a home folder the home rules fall away, not the others.
  places = WritePlaces{std::nullopt, {fs::canonical(t.temp)}, {}};
  // The tree's home lies beside its temporary folder, not in it, so once the home place is gone no
  // allowed folder covers this path.
  EXPECT_FALSE(check_write_path(t.in_home("out/x.step"), FileKind::Step, {}, places));
}

TEST(WriteAccess, FileKinds) {
  const Tree t;
  // `bytes` is only a view, so the text behind it must outlive the samples; binary_stl is declared
  // before them for that.
  struct Sample {
    FileKind kind;
    std::string_view bytes;
    bool holds;
  };
  // A binary STL starts with an 80-byte header and a 4-byte little-endian triangle count, 84 bytes
  // together.
  std::string binary_stl(84, '\0');
  // The lowest byte of the count: one triangle.
  binary_stl[80] = 1;
  // One triangle takes 50 bytes, so the whole file is 134. The sample cut to 120 still promises a
  // triangle but holds only 36 of its bytes, and must be turned down.
  binary_stl += std::string(50, '\0');
  // Most kinds have a near miss beside the good sample: both 3MF samples open with the ZIP
  // signature and differ only in the entry name, and the part and assembly samples differ in the
  // schema value.
  const Sample samples[] = {
      {FileKind::Step, "\xEF\xBB\xBF  ISO-10303-21;\nHEADER;", true},
      {FileKind::Step, "ISO-10303-28 xml", false},
      {FileKind::Stl, binary_stl, true},
      {FileKind::Stl, std::string_view(binary_stl).substr(0, 120), false},
      {FileKind::Stl, "solid plate\n facet normal 0 0 1\n", true},
      {FileKind::ThreeMf, "PK\x03\x04....3D/3dmodel.model....", true},
      {FileKind::ThreeMf, "PK\x03\x04....word/document.xml....", false},
      {FileKind::Obj, "# made here\nmtllib a.mtl\no body\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", true},
      {FileKind::Obj, "[section]\nkey = value\n", false},
      {FileKind::Dxf, "999\ncomment\n  0\nSECTION\n  2\nHEADER\n", true},
      {FileKind::Dxf, "0\nnot a drawing\n", false},
      {FileKind::Pdf, "%PDF-1.7\n", true},
      {FileKind::Pdf, "PDF-1.7\n", false},
      {FileKind::Svg, "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\">", true},
      {FileKind::Svg, "<html><body></body></html>", false},
      {FileKind::Part, "{\"schema\": \"lumovessa.part/1\", \"name\": \"P\"}", true},
      {FileKind::Part, "{\"schema\": \"lumovessa.assembly/1\"}", false},
      {FileKind::Assembly, "{\"schema\": \"lumovessa.assembly/1\"}", true},
      {FileKind::Drawing, "{\"schema\": \"lumovessa.drawing/2\"}", true},
      {FileKind::SurfaceReport, R"({"schemaVersion":1,"spec":{},"summary":{}})", true},
      {FileKind::SurfaceReport, R"({"mcpServers":{"x":{}}})", false},
  };
  int n = 0;
  for (const Sample& s : samples) {
    // The names carry no ending, so nothing but the bytes can tell the kind.
    const fs::path file = t.temp / fmt::format("sample-{}", ++n);
    write(file, s.bytes);
    EXPECT_EQ(file_holds_kind(file, s.kind), s.holds) << file_kind_name(s.kind) << " sample " << n;
  }
  // A part whose schema member is written last, after a long body.
  const fs::path long_part = t.temp / "long.lvcad";
  // The 200000 spaces push the schema member far from the start, so a check that looked only at
  // the first few kilobytes would miss it.
  write(long_part, "{\"features\": [" + std::string(200000, ' ') + "], \"schema\": \"lumovessa.part/1\"}");
  EXPECT_TRUE(file_holds_kind(long_part, FileKind::Part));
  // A file that is not there gives a plain false.
  EXPECT_FALSE(file_holds_kind(t.temp / "missing.step", FileKind::Step));
}

}  // namespace
}  // namespace lv::mcp
