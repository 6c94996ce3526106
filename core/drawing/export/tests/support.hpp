#pragma once
// Sheets and checks shared by the writer tests.

#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/drawing/sheet/sheet_items.hpp"

namespace lv::drawing::exporting::testing_support {

using namespace sheet;

inline SheetItem item(SheetShape shape, SheetLayer layer) { return {.shape = std::move(shape), .layer = layer}; }

// 297 x 210 with one visible line (10, 10)-(20, 20).
inline SheetLayout one_line_sheet() {
  SheetLayout s{.id = "s1", .width = 297, .height = 210};
  s.items.push_back(item(SheetLine{{10, 10}, {20, 20}}, SheetLayer::Visible));
  return s;
}

// An A3 sheet with every kind on every layer and texts beyond ASCII.
inline SheetLayout full_a3_sheet() {
  SheetLayout s{.id = "s1", .width = 420, .height = 297};
  auto add = [&](SheetShape shape, SheetLayer layer) { s.items.push_back(item(std::move(shape), layer)); };
  add(SheetPolyline{{{10, 10}, {410, 10}, {410, 287}, {10, 287}}, true}, SheetLayer::Border);
  add(SheetPolyline{{{0, 0}, {420, 0}, {420, 297}, {0, 297}}, true}, SheetLayer::Title);
  add(SheetLine{{240, 10}, {240, 50}}, SheetLayer::Title);
  add(SheetLine{{50, 150}, {150, 150}}, SheetLayer::Visible);
  add(SheetArc{{100, 150}, 20, 0, 180}, SheetLayer::Visible);
  add(SheetCircle{{100, 200}, 15}, SheetLayer::Visible);
  add(SheetLine{{50, 140}, {150, 140}}, SheetLayer::Hidden);
  add(SheetLine{{50, 130}, {150, 130}}, SheetLayer::Tangent);
  add(SheetLine{{100, 120}, {100, 230}}, SheetLayer::Center);
  add(SheetLine{{50, 100}, {150, 100}}, SheetLayer::Dim);
  add(SheetFill{{{50, 100}, {53, 100.5}, {53, 99.5}}}, SheetLayer::Dim);
  add(SheetArc{{200, 150}, 30, 350, 20}, SheetLayer::Dim);
  add(SheetText{{100, 103}, 3.5, "Ø10 ±0.1 90°", TextAnchor::Middle, 0, false}, SheetLayer::Text);
  add(SheetText{{250, 30}, 5, "GEAR HOUSING", TextAnchor::Start, 0, true}, SheetLayer::Text);
  add(SheetText{{250, 20}, 2.5, "Größe ÄÖÜ", TextAnchor::End, 0, false}, SheetLayer::Text);
  add(SheetText{{30, 150}, 3.5, "SECTION A-A", TextAnchor::Start, 90, false}, SheetLayer::Text);
  add(SheetPolyline{{{60, 160}, {70, 170}}, false}, SheetLayer::Hatch);
  return s;
}

inline std::size_t count(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string_view::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// The content stream of the page whose content object is `object`.
inline std::string pdf_stream(std::string_view pdf, std::size_t object) {
  const auto head = pdf.find(fmt::format("\n{} 0 obj\n", object));
  if (head == std::string_view::npos) return "<no object>";
  const auto begin = pdf.find("stream\n", head) + 7;
  const auto end = pdf.find("\nendstream", begin);
  return std::string(pdf.substr(begin, end - begin));
}

}  // namespace lv::drawing::exporting::testing_support
