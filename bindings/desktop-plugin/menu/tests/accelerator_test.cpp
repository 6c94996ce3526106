/*
 * Checks is_allowed_accelerator against a table of texts, covering function keys at both ends of
 * their range, spacing, empty parts and near misses of modifier names.
 */
#include "bindings/desktop-plugin/menu/accelerator.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lv::menu {
namespace {

TEST(Accelerator, AllowedOnlyWithAPrimaryModifierOrAsAFunctionKey) {
  struct Case {
    std::string text;
    bool allowed;
  };
  // "F+5" is refused because it splits into "F" and "5", with no primary modifier before the last
  // part, and "F001" because it has four bytes. "Shift++Ctrl+K" passes: its empty part is skipped
  // and Ctrl is still found.
  const Case cases[] = {
      {"CmdOrCtrl+S", true},  {"Ctrl+Shift+Z", true}, {"super+k", true},   {"F12", true},
      {"f7", true},           {"F01", true},          {"F+5", false},      {"F24", true},
      {"Shift+Cmd+K", true},  {" cmd + K ", true},    {"Shift++Ctrl+K", true},
      {"CommandOrControl+,", true},
      {"F0", false},          {"F25", false},         {"F001", false},     {"K", false},
      {"Shift+A", false},     {"Alt+F4", false},      {"Shift+F5", false}, {"Cmd+", false},
      {"Cmd+ ", false},       {"+S", false},          {"", false},         {"F", false},
      {"Option+K", false},    {"Ctrlx+K", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_allowed_accelerator(c.text), c.allowed) << '"' << c.text << '"';
}

}  // namespace
}  // namespace lv::menu
