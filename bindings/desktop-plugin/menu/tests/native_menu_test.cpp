/*
 * Tests the menu bar and the accelerator chords without a native toolkit. RecordingBuilder stands
 * in for the real builder and keeps what was created as nodes, which flatten turns into text lines
 * that can be compared with the expected bar. Further tests cover the platform where CmdOrCtrl is
 * Control, a builder that refuses an item, and the parsing and printing of chords. Each test makes
 * its own builder, so none depends on another.
 */
#include "bindings/desktop-plugin/menu/native_menu.hpp"

#include <gtest/gtest.h>

#include <set>

#include "bindings/desktop-plugin/menu/accelerator_chord.hpp"
#include "bindings/desktop-plugin/menu/recent_menu.hpp"
#include "bindings/desktop-plugin/menu/tests/recording_builder.hpp"

namespace lv::menu {
namespace {

using testing::RecordedNode;
using testing::RecordingBuilder;

// The brackets set standard items apart from custom ones in the flattened lines. The switch has no
// default, so a compiler can warn when a new StandardItem is not handled.
std::string standard_name(StandardItem s) {
  switch (s) {
    case StandardItem::Separator: return "—";
    case StandardItem::Services: return "[Services]";
    case StandardItem::Hide: return "[Hide]";
    case StandardItem::HideOthers: return "[Hide Others]";
    case StandardItem::ShowAll: return "[Show All]";
    case StandardItem::Minimize: return "[Minimize]";
    case StandardItem::Maximize: return "[Maximize]";
    case StandardItem::FullScreen: return "[Full Screen]";
    case StandardItem::Cut: return "[Cut]";
    case StandardItem::Copy: return "[Copy]";
    case StandardItem::Paste: return "[Paste]";
    case StandardItem::SelectAll: return "[Select All]";
  }
  return "?";
}

// One line per entry: "id|label|accelerator" (a trailing "|off" when
// disabled), a standard item by name, a submenu as "> title" with its
// entries indented.
void flatten(const RecordingBuilder& b, MenuHandle h, const std::string& indent, std::vector<std::string>& out) {
  // Children are read in their recorded order, so the comparison checks positions as well as
  // contents. at() throws for a handle that was never recorded, which fails the test.
  for (const MenuHandle child : b.nodes.at(h).children) {
    const RecordedNode& n = b.nodes.at(child);
    switch (n.kind) {
      case RecordedNode::Kind::Item:
        // An item without an accelerator leaves the last field empty, as in "about|About
        // Lumovessa|".
        out.push_back(indent + n.item.id + "|" + n.item.label + "|" + n.item.accelerator.value_or("") +
                      (n.item.enabled ? "" : "|off"));
        break;
      case RecordedNode::Kind::Standard: out.push_back(indent + standard_name(n.standard)); break;
      case RecordedNode::Kind::Submenu:
        out.push_back(indent + "> " + n.title);
        // Each level adds two spaces: File is at none, its Export submenu at two and the STEP item
        // at four.
        flatten(b, child, indent + "  ", out);
        break;
      // A bar is not expected inside a menu; this line would make the comparison fail if one
      // turned up.
      case RecordedNode::Kind::Bar: out.push_back("bar?"); break;
    }
  }
}

// Pins the complete bar, so a change to any label, id, accelerator or position in
// native_menu_layout needs the same change in the list here.
TEST(NativeMenu, BarAsDataWithEveryItemIdLabelAndAccelerator) {
  RecordingBuilder builder;
  // The flag is given outright so that the result is the same on each platform. With false,
  // Previous View keeps its default accelerator.
  const auto menu = build_native_menu(builder, /*cmd_or_ctrl_is_control=*/false);
  // The ASSERT ends the test on failure, so menu is read below only when it holds a value.
  ASSERT_TRUE(menu.has_value()) << menu.error();
  std::vector<std::string> lines;
  flatten(builder, menu->bar, "", lines);
  // Accelerators appear as written in the layout, not as resolved chords, hence "CmdOrCtrl"
  // instead of a key name.
  const std::vector<std::string> expected = {
      "> Lumovessa", "  about|About Lumovessa|", "  check_updates|Check for Updates…||off", "  —",
      "  preferences|Settings…|CmdOrCtrl+,", "  —", "  sign_in|Sign In…||off", "  sign_out|Sign Out||off", "  —",
      "  [Services]", "  —", "  [Hide]", "  [Hide Others]", "  [Show All]", "  —", "  quit|Quit Lumovessa|CmdOrCtrl+Q",
      "> File", "  new_part|New Part|CmdOrCtrl+N", "  new_drawing|New Drawing…|",
      "  new_assembly|New Assembly|Shift+CmdOrCtrl+N", "  open|Open…|CmdOrCtrl+O", "  > Open Recent",
      "  import_dxf|Import DXF…|", "  —", "  close|Close|CmdOrCtrl+W", "  save|Save|CmdOrCtrl+S",
      "  save_as|Save As…|Shift+CmdOrCtrl+S", "  —", "  > Export", "    export_step|STEP…|CmdOrCtrl+E",
      "    export_stl|STL…|", "    export_3mf|3MF…|", "    export_obj|OBJ…|", "    —",
      "    export_sketch_dxf|Sketch as DXF…|", "    —", "    export_pdf|Drawing as PDF…|",
      "    export_dxf|Drawing as DXF…|",
      "> Edit", "  undo|Undo|CmdOrCtrl+Z", "  redo|Redo|Shift+CmdOrCtrl+Z", "  —", "  rebuild|Rebuild|CmdOrCtrl+B",
      "  force_rebuild|Force Rebuild|Shift+CmdOrCtrl+B", "  —", "  [Cut]", "  [Copy]", "  [Paste]", "  [Select All]",
      "> View", "  view_front|Front|CmdOrCtrl+1", "  view_back|Back|CmdOrCtrl+2", "  view_left|Left|CmdOrCtrl+3",
      "  view_right|Right|CmdOrCtrl+4", "  view_top|Top|CmdOrCtrl+5", "  view_bottom|Bottom|CmdOrCtrl+6",
      "  view_iso|Isometric|CmdOrCtrl+7", "  view_normal_to|Normal To|CmdOrCtrl+8",
      "  view_orientation|View Orientation…|", "  view_previous|Previous View|Ctrl+Shift+Z", "  fit_all|Fit All|",
      "  > Modify", "    nav_rotate|Rotate|", "    nav_pan|Pan|", "    nav_zoom|Zoom In/Out|",
      "    zoom_to_area|Zoom to Area|", "    nav_roll|Roll View|", "    —", "    zoom_in|Zoom In|",
      "    zoom_out|Zoom Out|", "    zoom_to_selection|Zoom to Selection|", "    —",
      "    view_magnifier|Magnifying Glass|", "  —", "  display_shaded_edges|Shaded with Edges|",
      "  display_shaded|Shaded|", "  display_wireframe|Wireframe|", "  display_hidden_lines|Hidden Lines|", "  —",
      "  toggle_projection|Toggle Perspective / Orthographic|", "  toggle_section|Section View|",
      "  toggle_silhouettes|Silhouette Edges|", "  —", "  toggle_left_panel|Toggle Left Panel|",
      "  toggle_right_panel|Toggle Right Panel|", "  toggle_touch_mode|Touch Mode|", "  —",
      "  command_palette|Command Palette…|CmdOrCtrl+K",
      "> AI", "  connect_ai|Connect AI assistant…|", "  ai_help|AI assistant help|",
      "> Window", "  next_model|Next Model|Ctrl+Tab", "  previous_model|Previous Model|Ctrl+Shift+Tab", "  —",
      "  [Minimize]", "  [Maximize]", "  —", "  [Full Screen]",
      "> Help", "  shortcuts|Keyboard Shortcuts|CmdOrCtrl+/", "  licenses|Third-Party Licenses|",
      "  website|Lumovessa Website|", "  —", "  contact_support|Contact Support|", "  report_bug|Report a Bug…|"};
  EXPECT_EQ(lines, expected);

  // 65 custom items, each id once, all of them visited by the accelerator walk.
  std::set<std::string> ids;
  // This goes through all recorded nodes and not just those reachable from the bar, so an item
  // created twice, or created and never placed, is noticed too.
  for (const auto& [handle, node] : builder.nodes)
    if (node.kind == RecordedNode::Kind::Item) {
      // insert reports false for an id already in the set, so a repeated id fails here and is
      // named in the message.
      EXPECT_TRUE(ids.insert(node.item.id).second) << node.item.id;
    }
  EXPECT_EQ(ids.size(), kCustomItemCount);
  // Compared with the count above, this shows that the walk neither misses an item nor visits one
  // twice.
  EXPECT_EQ(menu->custom_items.size(), kCustomItemCount);
  EXPECT_EQ(menu->custom_items.front().first, "report_bug");  // the last entry of Help comes first
  ASSERT_EQ(menu->stateful.size(), 3u);
  EXPECT_EQ(menu->stateful[0].first, "check_updates");
  EXPECT_EQ(menu->stateful[2].first, "sign_out");
  EXPECT_EQ(builder.nodes.at(menu->open_recent).title, "Open Recent");
  // These titles guard the fixed indices 5 and 6 in build_native_menu: a menu inserted before Help
  // would register the wrong ones.
  EXPECT_EQ(builder.nodes.at(builder.window_menu).title, "Window");
  EXPECT_EQ(builder.nodes.at(builder.help_menu).title, "Help");
}

// Covers the case where Redo and Previous View would both come out as control, shift and Z.
TEST(NativeMenu, PreviousViewHasNoDefaultWhereItWouldShadowRedo) {
  RecordingBuilder builder;
  const auto menu = build_native_menu(builder, /*cmd_or_ctrl_is_control=*/true);
  ASSERT_TRUE(menu.has_value()) << menu.error();
  EXPECT_FALSE(builder.find("view_previous")->chord.has_value());
  // Every remaining default is a distinct chord.
  std::set<std::string> chords;
  // Comparing chords and not texts is what finds a clash, since "Ctrl+Shift+Z" and
  // "Shift+CmdOrCtrl+Z" are different texts for the same keys here. Nodes without a chord are
  // skipped.
  for (const auto& [handle, node] : builder.nodes)
    if (node.chord) {
      EXPECT_TRUE(chords.insert(chord_text(*node.chord, false)).second) << node.item.id;
    }
  // Redo is the one of the pair that keeps the keys.
  EXPECT_EQ(chord_text(*builder.find("redo")->chord, false), "Ctrl+Shift+Z");
  EXPECT_EQ(chord_text(*builder.find("next_model")->chord, false), "Ctrl+Tab");
}

TEST(NativeMenu, FailingBuilderEndsTheBuildWithItsError) {
  // The ids fail at different stages: check_updates among the items made first, export_obj inside
  // a nested submenu, report_bug in the last menu before the bar is created, and quit in the
  // application menu after it.
  for (const char* refused : {"check_updates", "export_obj", "report_bug", "quit"}) {
    SCOPED_TRACE(refused);
    RecordingBuilder builder;
    builder.refuse_id = refused;
    const auto menu = build_native_menu(builder);
    ASSERT_FALSE(menu.has_value());
    // The text must arrive exactly as the builder gave it, with nothing added on the way up
    // through the nested calls.
    EXPECT_EQ(menu.error(), std::string("cannot create ") + refused);
  }
}

// Each accepted text is parsed and printed again, so one table covers both parse_accelerator and
// chord_text.
TEST(AcceleratorChord, ParsesTheSyntaxAndRefusesEverythingElse) {
  struct Case {
    const char* text;
    const char* chord;  // chord_text on Linux, or the error
    bool ok;
  };
  // "Shift+CmdOrCtrl+z" shows that the output order is fixed and the letter is raised. "Cmd" is
  // refused here although is_allowed_accelerator takes it as a primary modifier. Error texts quote
  // the part as typed, without changing its case.
  const Case cases[] = {
      {"CmdOrCtrl+S", "Ctrl+S", true},
      {"Shift+CmdOrCtrl+z", "Ctrl+Shift+Z", true},
      {"commandorcontrol+,", "Ctrl+,", true},
      {"Control+Shift+Tab", "Ctrl+Shift+Tab", true},
      {"Super+Alt+F24", "Meta+Alt+F24", true},
      {"F5", "F5", true},
      {"CmdOrCtrl+/", "Ctrl+/", true},
      {"Ctrl+7", "Ctrl+7", true},
      {" Ctrl + Shift +k ", "Ctrl+Shift+K", true},
      {"F25", "unknown key `F25` in accelerator `F25`", false},
      {"F0", "unknown key `F0` in accelerator `F0`", false},
      {"Ctrl+Space", "unknown key `Space` in accelerator `Ctrl+Space`", false},
      {"Cmd+S", "unknown modifier `Cmd` in accelerator `Cmd+S`", false},
      {"Hyper+S", "unknown modifier `Hyper` in accelerator `Hyper+S`", false},
      {"CmdOrCtrl+", "accelerator `CmdOrCtrl+` has no key", false},
      {"", "empty accelerator", false},
      {"Ctrl+é", "unknown key `é` in accelerator `Ctrl+é`", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Passing true, and false to chord_text below, fixes the non-macOS reading, so the table holds
    // on each platform.
    const auto chord = parse_accelerator(c.text, true);
    // Must be an ASSERT: the next line reads the value or the error according to c.ok, and reading
    // the one that is not there is undefined. A mismatch also ends the remaining cases.
    ASSERT_EQ(chord.has_value(), c.ok);
    EXPECT_EQ(c.ok ? chord_text(*chord, false) : chord.error(), c.chord);
  }
  // On macOS CmdOrCtrl is Command, which the toolkit calls Ctrl, and Ctrl is Meta.
  EXPECT_EQ(chord_text(*parse_accelerator("Ctrl+Shift+Z", false), true), "Meta+Shift+Z");
  // Parsing sets command and shift, and chord_text with mac true writes command as "Ctrl". The
  // line before sets control instead, which comes out as "Meta", so the two stay distinct on
  // macOS.
  EXPECT_EQ(chord_text(*parse_accelerator("Shift+CmdOrCtrl+Z", false), true), "Ctrl+Shift+Z");
}

}  // namespace
}  // namespace lv::menu
