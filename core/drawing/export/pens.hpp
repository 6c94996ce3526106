#pragma once
// What the sheet files share: each layer's pen (line width and dash pattern
// in mm, SVG group and DXF layer) and the number sink that writes the files'
// numbers and notices the ones no reader accepts.

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "core/drawing/sheet/sheet_items.hpp"

namespace lv::drawing::exporting {

using sheet::SheetLayer;

struct LayerPen {
  double width = 0.0;              // mm
  std::span<const double> dash{};  // mm, on and off; empty for solid
  std::string_view svg_group{};
  std::string_view dxf_layer{};
};

const LayerPen& layer_pen(SheetLayer layer);

// Millimetres to PDF points.
inline constexpr double kPointsPerMm = 72.0 / 25.4;

// Appends numbers in the export form to an item's text. A number that is not
// finite is not written and marks the item, which the writer then leaves
// out: "NaN" or "inf" would make a file no reader opens.
class NumberSink {
 public:
  explicit NumberSink(std::string& out) : out_(out) {}
  NumberSink& number(double value);
  NumberSink& text(std::string_view text) {
    out_ += text;
    return *this;
  }
  NumberSink& ch(char c) {
    out_ += c;
    return *this;
  }
  bool finite() const noexcept { return finite_; }
  std::string& out() noexcept { return out_; }

 private:
  std::string& out_;
  bool finite_ = true;
};

}  // namespace lv::drawing::exporting
