#pragma once
// Accelerator texts ("Shift+CmdOrCtrl+Z") parsed into a chord of modifiers
// and one key. Names are read without regard to case: CmdOrCtrl (also
// CommandOrControl) is Command on macOS and Control elsewhere; Ctrl (also
// Control) is the Control key; Super is the Meta key; Alt; Shift. Keys are
// a letter, a digit, ASCII punctuation, Tab or F1 to F24. Anything else is
// a parse error. White space around each part is ignored.

#include <expected>
#include <string>
#include <string_view>

namespace lv::menu {

#if defined(__APPLE__)
inline constexpr bool kCmdOrCtrlIsControl = false;
#else
inline constexpr bool kCmdOrCtrlIsControl = true;
#endif

struct Chord {
  bool command = false;  // macOS Command (CmdOrCtrl there)
  bool control = false;
  bool super = false;
  bool alt = false;
  bool shift = false;
  // "A" to "Z", "0" to "9", one ASCII punctuation character, "Tab", "F1" to "F24".
  std::string key;

  friend bool operator==(const Chord&, const Chord&) = default;
};

std::expected<Chord, std::string> parse_accelerator(std::string_view text,
                                                    bool cmd_or_ctrl_is_control = kCmdOrCtrlIsControl);

// The chord in the portable key-sequence text: modifiers in the order
// Ctrl, Meta, Alt, Shift, then the key ("Ctrl+Shift+Z"). `command` writes
// "Ctrl" and `control` "Meta" on macOS, where that is how the toolkit names them.
std::string chord_text(const Chord& chord, bool mac = !kCmdOrCtrlIsControl);

}  // namespace lv::menu
