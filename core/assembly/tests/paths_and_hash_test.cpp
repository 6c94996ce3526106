/*
 * Pins down how source paths are split, compared, keyed and shown, purely as text: the paths used
 * here need not exist. Equality, keys and prefix tests work on whole components.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/assembly/paths.hpp"

namespace lv::assembly {
namespace {

TEST(SourcePaths, ComponentsAndEquality) {
  EXPECT_EQ(path_components("/a//b/./c/"), (std::vector<std::string_view>{"/", "a", "b", "c"}));
  EXPECT_EQ(path_components("./a/../b"), (std::vector<std::string_view>{"a", "..", "b"}));
  EXPECT_TRUE(same_source_path("a/./b.lvcad", "a/b.lvcad"));
  EXPECT_TRUE(same_source_path("a//b.lvcad", "a/b.lvcad"));
  // ".." is kept as a component and not folded away, so two spellings that may reach the same file
  // still differ here.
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
  // A leading dot starts a name, not an extension, so ".step" has none. A trailing slash is
  // ignored: "a/b.c/" gives "c".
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
  // "px" begins with the text "p" but is another component.
  EXPECT_EQ(path_after_prefix("/home/u/px/a.lvcad", "/home/u/p"), std::nullopt);
  EXPECT_EQ(path_after_prefix("/home/u/p", "/home/u/p"), "");
  EXPECT_EQ(path_after_prefix("/a/b", ""), std::nullopt);
  EXPECT_EQ(display_path("/p/\xC3\xA4.lvcad"), "/p/\xC3\xA4.lvcad");
  // FF and the lone lead byte C3 each become U+FFFD, while the cut-off sequence E2 82 below
  // becomes a single one.
  EXPECT_EQ(display_path("/p/\xFF\xC3.lvcad"), "/p/\xEF\xBF\xBD\xEF\xBF\xBD.lvcad");
  EXPECT_EQ(display_path("/p/\xE2\x82.x"), "/p/\xEF\xBF\xBD.x");
}

}  // namespace
}  // namespace lv::assembly
