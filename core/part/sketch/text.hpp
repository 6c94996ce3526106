#pragma once
// Single-line sketch text laid out with the embedded outline fonts: every
// glyph contour becomes one closed Bezier chain. No shaping: each character
// is placed by its own advance width.

#include <expected>
#include <string>
#include <vector>

#include "core/part/sketch/curve.hpp"
#include "core/part/sketch/entity.hpp"

namespace lv::part {

struct TextOutline {
  std::vector<SketchCurve> curves;
  // Characters without a glyph, each once, in order of first appearance.
  std::vector<char32_t> missing;
  // The laid-out advance in millimetres, before rotation.
  double width = 0.0;
};

std::expected<TextOutline, std::string> text_to_curves(const TextEntity& text);

}  // namespace lv::part
