/*
 * Checks how file paths from the user are allowed or refused. A path is first turned into a key by
 * normalize_user_path, and PathAccess compares grants by that key alone, so differences in case or
 * doubled slashes don't matter. Grants last for the session or are also remembered in
 * known-paths.json, which load reads back; seed_from_recent fills the list when there was no such
 * file. check_path_access and check_write_access add the document registry to this, so files of
 * open models pass without a grant.
 */
#include "bindings/desktop-plugin/path_access.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/document/part_loading.hpp"
#include "kernel/interface/kernel_interface.hpp"
#include "lv_test_temp_folder.hpp"

namespace lv::desktop_plugin {
namespace {

namespace fs = std::filesystem;

using test_support::TempFolder;

TEST(NormalizeUserPath, Keys) {
  struct Case {
    std::string path;
    std::optional<std::string> key;
  };
  // The first path loses its doubled slash, its "." segment and its trailing slash, and is then
  // lower-cased. In the Greek case the sigma before "/" ends a word and takes its final form,
  // while the one before ".lvcad" does not, since letters follow the dot. A byte that isn't UTF-8
  // becomes U+FFFD. Relative paths and any ".." have no key at all.
  const Case cases[] = {
      {"/Work/Parts//./Bracket.LVCAD/", "/work/parts/bracket.lvcad"},
      {"/work/parts/bracket.lvcad", "/work/parts/bracket.lvcad"},
      {"/", "/"},
      {"//", "/"},
      {"/ÄÖ/Straße.STEP", "/äö/straße.step"},
      // Full mappings: a word-final sigma, scripts beyond Greek and Cyrillic.
      {"/ΟΔΟΣ/ΑΣ.lvcad", "/οδος/ασ.lvcad"},
      {"/Ա/\xC7\x84.step", "/ա/\xC7\x86.step"},
      {std::string("/a/\xff.step"), "/a/\xef\xbf\xbd.step"},
      {"/a/../b", std::nullopt},
      {"/a/..", std::nullopt},
      {"parts/x.step", std::nullopt},
      {"x.step", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(normalize_user_path(c.path), c.key);
  }
}

TEST(PathAccess, GrantsByKeyOnly) {
  PathAccess access;
  access.grant_path("/Users/U/Parts/B.lvcad", false);
  access.grant_path("/Work/Parts", false);
  // This grant and the next have no key and are dropped without an error, so even the very same
  // text is refused below.
  access.grant_path("x.step", false);
  access.grant_path("/Work/../Work/y.step", false);
  EXPECT_TRUE(access.is_path_granted("/users/u/parts//b.LVCAD"));
  EXPECT_TRUE(access.is_path_granted("/Work/Parts/"));
  // A grant is for one exact key: the folder /Work/Parts doesn't open what is in it, and a file
  // opens neither its folder nor a longer name that starts the same.
  for (std::string_view refused : {"/Work/Parts/x.step", "/Work/../Work/y.step", "/Work/y.step", "x.step", "",
                                   "/users/u/parts/b.lvcad.tmp", "/users/u/parts"}) {
    EXPECT_FALSE(access.is_path_granted(refused)) << refused;
  }
  EXPECT_TRUE(access.remembered().empty());
}

TEST(PathAccess, AWriteIsCheckedOnTheFileItWrites) {
  auto state = document::make_lumovessa_state(std::make_shared<interface::KernelObject>());
  PathAccess access;
  // Both grants are picked so that the path passed in and the path written differ in some of the
  // cases.
  access.grant_path("/a/model", false);
  access.grant_path("/a/m.step.stl", false);
  struct Case {
    std::string path;
    std::string ext;
    bool passes;
  };
  // The extension is added unless the path already ends in it, and the result is what needs the
  // grant. So "/a/m.step" with "stl" passes through the grant for /a/m.step.stl, but with "step"
  // it stays /a/m.step, which nobody granted.
  const Case cases[] = {
      {"/a/model", "lvcad", false},  // writes /a/model.lvcad
      {"/a/m.step", "stl", true},    // writes /a/m.step.stl
      {"/a/m.step", "step", false},  // writes /a/m.step itself
      {"/a/M.STEP", "stl", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " + " + c.ext);
    EXPECT_EQ(check_write_access(access, state->registry, c.path, c.ext).has_value(), c.passes);
  }
}

TEST(PathAccess, CheckAcceptsGrantsAndOpenModelFilesOnly) {
  auto state = document::make_lumovessa_state(std::make_shared<interface::KernelObject>());
  PathAccess access;
  auto refused = check_path_access(access, state->registry, "/Work/Open.lvcad");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), document::bad_request(std::string(kPathNotGrantedMessage)));
  EXPECT_EQ(refused.error().message,
            "this path was not chosen in a file dialog, dropped on the window or opened from the OS in this session: "
            "choose the file again");
  // A model open from a file may always be read and saved over its file.
  ASSERT_TRUE(document::load_part_document(*state, part::empty_part_document("P"), fs::path("/Work/Open.lvcad"),
                                           false, {}, std::nullopt));
  // The open model's file is matched by key as well, so case doesn't matter, but a longer name
  // built on it is still refused.
  EXPECT_TRUE(check_path_access(access, state->registry, "/work/open.LVCAD").has_value());
  EXPECT_FALSE(check_path_access(access, state->registry, "/work/open.lvcad.step").has_value());
  access.grant_path("/Else/a.step", false);
  EXPECT_TRUE(check_path_access(access, state->registry, "/else/A.step").has_value());
}

TEST(PathAccess, RememberedListAndItsFile) {
  TempFolder folder;
  PathAccess access;
  access.load(folder.path);
  EXPECT_TRUE(access.seeding_pending());  // no file yet
  access.grant_path("/Work/a.step", true);
  access.grant_path("/Work/b.lvcad", true);
  // Granting a path again moves it to the front and adds no second entry: b was newest, now the
  // list is a, b.
  access.grant_path("/Work/a.step", true);
  EXPECT_EQ(folder.read("known-paths.json"), R"(["/Work/a.step","/Work/b.lvcad"])");
  access.grant_path("/work/B.LVCAD", true);  // same key: the newer text replaces the older
  EXPECT_EQ(folder.read("known-paths.json"), R"(["/work/B.LVCAD","/Work/a.step"])");
  access.grant_path("/Work/save\"d\t.lvcad", false);  // session only
  EXPECT_TRUE(access.is_path_granted("/work/save\"d\t.lvcad"));
  EXPECT_EQ(access.remembered().size(), 2u);
  access.grant_path("/Work/q\"\x01.step", true);
  EXPECT_EQ(folder.read("known-paths.json"), "[\"/Work/q\\\"\\u0001.step\",\"/work/B.LVCAD\",\"/Work/a.step\"]");
  EXPECT_FALSE(fs::exists(folder.path / "known-paths.json.tmp"));

  // A second instance stands for the next session. It knows the remembered paths but not the
  // session-only one.
  PathAccess later;
  later.load(folder.path);
  EXPECT_FALSE(later.seeding_pending());
  EXPECT_TRUE(later.is_path_granted("/work/a.step"));
  EXPECT_FALSE(later.is_path_granted("/Work/save\"d\t.lvcad"));
}

TEST(PathAccess, TheOldestOf201RememberedGrantsLosesItsGrant) {
  TempFolder folder;
  PathAccess access;
  access.load(folder.path);
  // Counts from 0 to 200, which is 201 grants for 200 places. Dropping off the list also takes the
  // grant away, so /p/0.step is refused even within this session.
  for (int i = 0; i <= 200; ++i) access.grant_path("/p/" + std::to_string(i) + ".step", true);
  EXPECT_FALSE(access.is_path_granted("/p/0.step"));
  EXPECT_TRUE(access.is_path_granted("/p/1.step"));
  EXPECT_TRUE(access.is_path_granted("/p/200.step"));
  const auto remembered = access.remembered();
  ASSERT_EQ(remembered.size(), kRememberedPathsKept);
  EXPECT_EQ(remembered.front(), "/p/200.step");
  EXPECT_EQ(remembered.back(), "/p/1.step");
}

TEST(PathAccess, Loading) {
  struct Case {
    std::string name;
    std::string text;
    std::size_t loaded;
  };
  std::string many = "[";
  for (int i = 0; i < 250; ++i) many += (i ? ",\"/m/" : "\"/m/") + std::to_string(i) + "\"";
  many += "]";
  // The filler alone is as long as the limit, so with the brackets, quotes and prefix the file is
  // over it.
  std::string huge = "[\"/h/" + std::string(kKnownPathsMaxBytes, 'x') + "\"]";
  // Broken content rejects the file as a whole, so "/a" is lost along with the 5 beside it.
  // Strings that merely have no key are dropped one by one, and "/ok" survives.
  const Case cases[] = {
      {"first 200 of 250", many, 200},
      {"over 1 MiB", huge, 0},
      {"not an array", R"({"a": 1})", 0},
      {"a number inside", R"(["/a", 5])", 0},
      {"trailing text", R"(["/a"] x)", 0},
      {"keyless entries dropped", "  [\"/a/../b\", \"rel\", \"/ok\"]\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    folder.write("known-paths.json", c.text);
    PathAccess access;
    access.load(folder.path);
    EXPECT_EQ(access.remembered().size(), c.loaded);
    // A file that can't be used still counts as present, so the recent list doesn't fill in for
    // it.
    EXPECT_FALSE(access.seeding_pending());
  }
  TempFolder folder;
  folder.write("known-paths.json", many);
  PathAccess access;
  access.load(folder.path);
  // The list is kept from its front, where the newest entries are: 0 to 199 stay, 200 to 249 go.
  EXPECT_TRUE(access.is_path_granted("/m/199"));
  EXPECT_FALSE(access.is_path_granted("/m/200"));
}

TEST(PathAccess, SeedingFromTheRecentListHappensOnce) {
  TempFolder folder;
  PathAccess access;
  access.load(folder.path);
  std::vector<std::string> recent;
  // Twelve entries, of which seeding takes the first ten, /r/0 to /r/9, in the order given.
  for (int i = 0; i < 12; ++i) recent.push_back("/r/" + std::to_string(i));
  access.seed_from_recent(recent);
  EXPECT_TRUE(access.is_path_granted("/r/9"));
  EXPECT_FALSE(access.is_path_granted("/r/10"));
  EXPECT_EQ(access.remembered().front(), "/r/0");
  // The first seeding used up the one chance, so this call changes nothing.
  access.seed_from_recent({"/late"});
  EXPECT_FALSE(access.is_path_granted("/late"));
}

}  // namespace
}  // namespace lv::desktop_plugin
