#pragma once
// Which keyboard accelerators the page may put on menu items: F1 to F24 on
// their own, anything else only with a primary modifier (Cmd, Ctrl, Super
// and their long and combined names). Alt and Shift alone are no primary
// modifiers, so the page cannot take over plain typing or Alt+F4.

#include <string_view>

namespace lv::menu {

// Splits at every "+", white space trimmed from each part (empty parts
// kept). One part: 2 or 3 bytes, "F" or "f" and a number from 1 to 24
// (digits, optionally after one "+"). Several: a part before the last is a
// primary modifier word (ASCII case ignored) and the last part is not empty.
bool is_allowed_accelerator(std::string_view accelerator);

}  // namespace lv::menu
