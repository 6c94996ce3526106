#pragma once
// Appending one item to a scratch list of layout items (shared by the
// drawers of this folder; not a public interface).

#include <utility>
#include <vector>

#include "core/drawing/sheet/sheet_items.hpp"

namespace lv::drawing::layout {

// Emplaced in place: building the variant in a braced temporary makes g++
// 12 warn about a string it thinks uninitialised.
template <class Shape>
void add_item(std::vector<sheet::LayoutItem>& out, Shape shape, sheet::SheetLayer layer) {
  auto& item = out.emplace_back();
  item.layer = layer;
  item.shape.template emplace<Shape>(std::move(shape));
}

}  // namespace lv::drawing::layout
