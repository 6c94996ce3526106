/*
 * Runs build_recent_menu against a builder that only records, and checks the entries left under
 * the submenu. Each test creates the submenu, fills it and flattens its children to short text
 * lines, so that order, labels and enabled state are compared in one step. One test goes through a
 * table of file lists; the other makes the builder refuse an item halfway through a fill.
 */
#include "bindings/desktop-plugin/menu/recent_menu.hpp"

#include <gtest/gtest.h>

#include "bindings/desktop-plugin/menu/tests/recording_builder.hpp"

namespace lv::menu {
namespace {

using testing::RecordedNode;
using testing::RecordingBuilder;

// The submenu's entries as "id|label" lines ("—" for a separator, "|off" when disabled).
std::vector<std::string> recorded(const RecordingBuilder& b, MenuHandle submenu) {
  std::vector<std::string> out;
  // Lookups use at(), which throws for an unknown handle, so a child that was never created fails
  // the test instead of adding an empty node.
  for (const MenuHandle h : b.nodes.at(submenu).children) {
    const RecordedNode& n = b.nodes.at(h);
    if (n.kind == RecordedNode::Kind::Standard) {
      out.push_back("—");
    } else {
      out.push_back(n.item.id + "|" + n.item.label + (n.item.enabled ? "" : "|off"));
    }
  }
  return out;
}

TEST(RecentMenu, ItemsForTheRecentList) {
  struct Case {
    const char* what;
    std::vector<RecentFile> files;
    std::vector<std::string> expected;
  };
  // A parent folder is added only to names that occur twice, and only where there is one:
  // "/part.lvcad" stays bare while its namesake becomes "part.lvcad — x".
  const Case cases[] = {
      {"empty", {}, {"recent_empty|No Recent Files|off"}},
      {"same name in two folders, a third name plain",
       {{"/a/x/part.lvcad", "part.lvcad"}, {"/b/y/part.lvcad", "part.lvcad"}, {"/b/y/gear.lvcad", "gear.lvcad"}},
       {"open_recent:0|part.lvcad — x", "open_recent:1|part.lvcad — y", "open_recent:2|gear.lvcad", "—",
        "clear_recent|Clear Menu"}},
      {"same name, one at the root",
       {{"/part.lvcad", "part.lvcad"}, {"/a/x/part.lvcad", "part.lvcad"}},
       {"open_recent:0|part.lvcad", "open_recent:1|part.lvcad — x", "—", "clear_recent|Clear Menu"}},
      {"ampersands doubled",
       {{"/r/R&D.lvcad", "R&D.lvcad"}},
       {"open_recent:0|R&&D.lvcad", "—", "clear_recent|Clear Menu"}},
      {"parent name with invalid UTF-8",
       {{"/a/b\xff/p.lvcad", "p.lvcad"}, {"/c/p.lvcad", "p.lvcad"}},
       {"open_recent:0|p.lvcad — b\uFFFD", "open_recent:1|p.lvcad — c", "—", "clear_recent|Clear Menu"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingBuilder builder;
    // Dereferenced unchecked because the recording builder's create_submenu has no failing path.
    const MenuHandle submenu = *builder.create_submenu("Open Recent", {});
    // A previous fill is replaced, not appended to.
    ASSERT_TRUE(build_recent_menu(builder, submenu, std::vector<RecentFile>{{"/old/o.lvcad", "o.lvcad"}}));
    // The first fill left three entries (file, separator, clear); the whole list is compared, so
    // any of them surviving fails the case.
    ASSERT_TRUE(build_recent_menu(builder, submenu, c.files));
    EXPECT_EQ(recorded(builder, submenu), c.expected);
  }
}

TEST(RecentMenu, BuilderFailureIsReturned) {
  RecordingBuilder builder;
  const MenuHandle submenu = *builder.create_submenu("Open Recent", {});
  builder.refuse_id = "open_recent:1";
  const std::vector<RecentFile> files{{"/a.lvcad", "a.lvcad"}, {"/b.lvcad", "b.lvcad"}};
  const auto built = build_recent_menu(builder, submenu, files);
  ASSERT_FALSE(built.has_value());
  EXPECT_EQ(built.error(), "cannot create open_recent:1");
  // A failed fill is not rolled back: the entry appended before the refusal stays, and no
  // separator or clear entry follows it.
  EXPECT_EQ(recorded(builder, submenu), std::vector<std::string>{"open_recent:0|a.lvcad"});
}

}  // namespace
}  // namespace lv::menu
