/*
 * Tells whether the page may use an accelerator text, by splitting it at each "+" and judging the
 * trimmed parts. It is a filter and not a parser: words before the last part that it does not know
 * are passed over, and the last part is not checked to be a key, so "Hyper+Ctrl+Foo" is allowed
 * here while parse_accelerator refuses it. Nothing is kept between calls.
 */
#include "bindings/desktop-plugin/menu/accelerator.hpp"

#include <array>
#include <charconv>
#include <string>
#include <vector>

#include "core/part/values/text_util.hpp"
#include "kernel/core/white_space.hpp"

namespace lv::menu {
namespace {

constexpr std::array<std::string_view, 7> kPrimaryModifiers = {"cmd",     "ctrl",      "super",           "control",
                                                               "command", "cmdorctrl", "commandorcontrol"};
constexpr int kHighestFunctionKey = 24;
constexpr std::size_t kShortestFunctionKey = 2;  // "F1"
constexpr std::size_t kLongestFunctionKey = 3;   // "F24"

bool is_function_key(std::string_view part) {
  if (part.size() < kShortestFunctionKey || part.size() > kLongestFunctionKey) return false;
  if (part.front() != 'F' && part.front() != 'f') return false;
  std::string_view number = part.substr(1);
  if (number.front() == '+') number.remove_prefix(1);
  if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos) return false;
  int value = 0;
  // At most two digits are left here, so the value cannot overflow; "F01" reads as 1.
  std::from_chars(number.data(), number.data() + number.size(), value);
  return value >= 1 && value <= kHighestFunctionKey;
}

}  // namespace

bool is_allowed_accelerator(std::string_view accelerator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const auto plus = accelerator.find('+', start);
    // On the last pass plus is npos, and substr cuts the huge count down to the rest of the text.
    // After a trailing "+" start equals the size, which still gives a valid, empty part.
    parts.push_back(core::trim_unicode_white_space(accelerator.substr(start, plus - start)));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (parts.size() == 1) return is_function_key(parts.front());
  if (parts.back().empty()) return false;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (parts[i].empty()) continue;
    const std::string lower = part::ascii_lower(parts[i]);
    for (const std::string_view word : kPrimaryModifiers) {
      if (lower == word) return true;
    }
  }
  return false;
}

}  // namespace lv::menu
