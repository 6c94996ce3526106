#include "core/drawing/export/pens.hpp"

#include <cmath>

#include "core/drawing/sheet/text_metrics.hpp"

namespace lv::drawing::exporting {

namespace {

constexpr std::array<double, 2> kHiddenDash{3.0, 1.5};
constexpr std::array<double, 4> kCenterDash{8.0, 1.5, 1.5, 1.5};

// In the order of the layers. In the SVG and DXF files title shares its
// name with border and tangent with visible; they differ only by width.
const std::array<LayerPen, sheet::kSheetLayerCount> kPens{{
    {0.7, {}, "border", "BORDER"},
    {0.35, {}, "border", "BORDER"},
    {0.5, {}, "visible", "VISIBLE"},
    {0.25, kHiddenDash, "hidden", "HIDDEN"},
    {0.18, {}, "visible", "VISIBLE"},
    {0.18, kCenterDash, "center", "CENTER"},
    {0.18, {}, "dim", "DIM"},
    {0.25, {}, "text", "TEXT"},
    {0.13, {}, "hatch", "HATCH"},
}};

}  // namespace

const LayerPen& layer_pen(SheetLayer layer) { return kPens.at(static_cast<std::size_t>(layer)); }

NumberSink& NumberSink::number(double value) {
  if (std::isfinite(value)) {
    sheet::append_export_number(out_, value);
  } else {
    finite_ = false;
  }
  return *this;
}

}  // namespace lv::drawing::exporting
