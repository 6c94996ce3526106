#pragma once
// Small helpers shared by the drawers and stages of this folder (not a
// public interface): appending a layout item, a unit direction with a
// fallback, and text substitution.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/drawing/sheet/sheet_items.hpp"
#include "kernel/core/vector.hpp"

namespace lv::drawing::layout {

// Below this length a direction has no usable sense.
inline constexpr double kMinDirectionLength = 1e-12;

// Emplaced in place: building the variant in a braced temporary makes g++
// 12 warn about a string it thinks uninitialised.
template <class Shape>
void add_item(std::vector<sheet::LayoutItem>& out, Shape shape, sheet::SheetLayer layer) {
  auto& item = out.emplace_back();
  item.layer = layer;
  item.shape.template emplace<Shape>(std::move(shape));
}

// The unit vector along v, or +x when v is not longer than 1e-12.
[[nodiscard]] inline core::Vector2 unit_or_x(core::Vector2 v) {
  const double len = core::magnitude(v);
  return len > kMinDirectionLength ? v / len : core::Vector2{1, 0};
}

// The text with every occurrence of `what` replaced by `with`.
[[nodiscard]] inline std::string replace_all(std::string_view text, std::string_view what, std::string_view with) {
  std::string out;
  for (std::size_t at = 0;;) {
    const auto next = text.find(what, at);
    if (next == std::string_view::npos) {
      out += text.substr(at);
      return out;
    }
    out += text.substr(at, next - at);
    out += with;
    at = next + what.size();
  }
}

}  // namespace lv::drawing::layout
