/*
 * Draws feature control frames, datum symbols and surface finish marks by appending lines,
 * outlines, fills and texts to the caller's list. The width functions and the drawing functions
 * share the same cell measures and the same reading of datum texts, so a frame is drawn exactly as
 * wide as feature_control_frame_width reports. Outlines, dividers and leaders go on the Dim layer,
 * the characteristic glyphs and modifier circles on Text.
 */
#include "core/drawing/layout/symbols.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/drawing/layout/anchors.hpp"
#include "core/drawing/layout/layout_support.hpp"
#include "core/drawing/sheet/text_metrics.hpp"
#include "kernel/core/white_space.hpp"

namespace lv::drawing::layout {

namespace {

using core::Point2;
using core::Vector2;
using sheet::LayoutItem;
using sheet::SheetLayer;
using sheet::TextAnchor;

constexpr double kTextHeight = 3.5;
// Half of kTextHeight: it centres the text both in a 7 high cell, measured from the lower edge,
// and in the datum box, measured down from the centre.
constexpr double kTextBaseline = 1.75;
constexpr double kCellPadding = 3.0;
// Room for the gap and the circle, 0.8 + 2 * 2.17 = 5.14, with 0.2 to spare; it must follow if
// either of them changes.
constexpr double kModifierAllowance = 5.34;
constexpr double kMinToleranceCell = 10.0;
constexpr double kMinDatumCell = 7.0;
// Measured from the frame's left edge, not from that of the tolerance cell.
constexpr double kToleranceInset = 8.5;
constexpr double kModifierGap = 0.8;
constexpr double kModifierRadius = 2.17;
// Half the text height, so that the circle is level with the middle of the text beside it.
constexpr double kModifierCentreRise = 1.75;
constexpr double kModifierLetterRise = 0.63;
constexpr double kDatumBoxHeight = 7.0;
constexpr double kTriangleHalfBase = 1.7;
constexpr double kTriangleApex = 2.9;
constexpr double kSurfaceTextHeight = 2.5;

void line(std::vector<LayoutItem>& out, Point2 a, Point2 b, SheetLayer layer) {
  add_item(out, sheet::SheetLine{a, b}, layer);
}

// The glyph of a characteristic centred at c, on layer "text".
void draw_characteristic(std::vector<LayoutItem>& out, GdtCharacteristic ch, Point2 c) {
  const auto at = [&](double x, double y) { return Point2{c.x + x, c.y + y}; };
  const auto seg = [&](double x0, double y0, double x1, double y1) { line(out, at(x0, y0), at(x1, y1), SheetLayer::Text); };
  const auto circle = [&](double r) { add_item(out, sheet::SheetCircle{c, r}, SheetLayer::Text); };
  const auto tick = [&](double tx, double ty, double dx, double dy, double length, double width) {
    // push_layout_tick takes no layer, so the items it appended are found from the old size of the
    // list and moved to Text.
    const std::size_t before = out.size();
    sheet::push_layout_tick(out, at(tx, ty), {dx, dy}, length, width);
    for (std::size_t i = before; i < out.size(); ++i) out[i].layer = SheetLayer::Text;
  };
  switch (ch) {
    case GdtCharacteristic::Straightness:
      seg(-2.17, 0, 2.17, 0);
      break;
    case GdtCharacteristic::Flatness:
      add_item(out, sheet::SheetPolyline{{at(-2.387, -1.085), at(1.085, -1.085), at(2.387, 1.085), at(-1.085, 1.085)},
                                          true},
                     SheetLayer::Text);
      break;
    case GdtCharacteristic::Circularity:
      circle(1.8228);
      break;
    case GdtCharacteristic::Cylindricity: {
      circle(1.302);
      // The two slanted lines run at 60 degrees and touch the circle: (-kx, 0.651) is its point at
      // 150 degrees, and the other line is the same turned half round about the centre. Changing
      // the radius means changing kx and 0.651 with it.
      constexpr double kx = 1.127565075727339;
      constexpr double sx = 1.1935;
      constexpr double sy = 2.067202638833455;
      seg(-kx - sx, 0.651 - sy, -kx + sx, 0.651 + sy);
      seg(kx - sx, -0.651 - sy, kx + sx, -0.651 + sy);
      break;
    }
    case GdtCharacteristic::ProfileLine:
      add_item(out, sheet::SheetArc{at(0, -1.085), 1.953, 0.0, 180.0}, SheetLayer::Text);
      break;
    case GdtCharacteristic::ProfileSurface:
      add_item(out, sheet::SheetArc{at(0, -1.085), 1.953, 0.0, 180.0}, SheetLayer::Text);
      seg(-1.953, -1.085, 1.953, -1.085);
      break;
    case GdtCharacteristic::Perpendicularity:
      seg(-2.17, -1.953, 2.17, -1.953);
      seg(0, -1.953, 0, 2.17);
      break;
    case GdtCharacteristic::Parallelism:
      seg(-1.953, -1.953, -0.217, 2.17);
      seg(0.217, -1.953, 1.953, 2.17);
      break;
    case GdtCharacteristic::Angularity:
      seg(-2.17, -1.736, 2.17, -1.736);
      seg(-2.17, -1.736, 1.953, 1.519);
      break;
    case GdtCharacteristic::Position:
      circle(1.302);
      seg(-2.17, 0, 2.17, 0);
      seg(0, -2.17, 0, 2.17);
      break;
    case GdtCharacteristic::Concentricity:
      circle(0.9548);
      circle(1.953);
      break;
    case GdtCharacteristic::Symmetry:
      seg(-2.17, 0, 2.17, 0);
      seg(-1.302, 1.302, 1.302, 1.302);
      seg(-1.302, -1.302, 1.302, -1.302);
      break;
    case GdtCharacteristic::Runout:
      seg(-1.519, -1.953, 1.085, 1.519);
      tick(1.6492, 2.2568, 0.6, 0.8, 1.519, 1.085);
      break;
    case GdtCharacteristic::TotalRunout:
      seg(-2.387, -1.953, 1.519, -1.953);
      seg(-2.387, -1.953, -0.434, 1.302);
      seg(-0.217, -1.953, 1.736, 1.302);
      tick(0.0434, 2.17, 0.5, 0.866, 1.302, 0.9548);
      tick(2.2134, 2.17, 0.5, 0.866, 1.302, 0.9548);
      break;
  }
}

// A datum that does not parse is kept whole as letters without a modifier, so it still gets a cell
// and is shown as written.
DatumRef datum_or_raw(std::string_view datum) {
  auto parsed = parse_datum_ref(datum);
  if (parsed) return std::move(*parsed);
  return {std::string(datum), std::nullopt};
}

}  // namespace

// A missing tolerance reads as zero. The diameter sign is part of the string, so the cell width
// accounts for it.
std::string fcf_tolerance_text(const Annotation& frame) {
  const std::string value = sheet::format_number(frame.tolerance.value_or(0.0), 3);
  return frame.diameter ? "Ø" + value : value;
}

// A text 8 wide gives 11, or 16.34 with a modifier; one 5 wide gives 8 and is raised to the
// minimum of 10.
double tolerance_cell_width(const Annotation& frame) {
  double w = sheet::text_width(fcf_tolerance_text(frame), kTextHeight) + kCellPadding;
  if (frame.modifier) w += kModifierAllowance;
  return std::max(w, kMinToleranceCell);
}

double datum_cell_width(std::string_view datum) {
  const DatumRef d = datum_or_raw(datum);
  double w = sheet::text_width(d.letters, kTextHeight) + kCellPadding;
  if (d.modifier) w += kModifierAllowance;
  return std::max(w, kMinDatumCell);
}

// Adds up the same cells that draw_feature_control_frame steps through, so the last datum cell
// ends at the outline's right side.
double feature_control_frame_width(const Annotation& frame) {
  double w = kSymbolCellWidth + tolerance_cell_width(frame);
  for (const auto& d : frame.datums) w += datum_cell_width(d);
  return w;
}

// x is the left edge of the circle, not its centre, and baseline is that of the text beside it.
// The letter's height equals the radius, which keeps it inside the circle.
void draw_material_modifier(std::vector<LayoutItem>& out, MaterialModifier modifier, double x, double baseline) {
  add_item(out, sheet::SheetCircle{{x + kModifierRadius, baseline + kModifierCentreRise}, kModifierRadius},
                 SheetLayer::Text);
  sheet::push_layout_text(out, {x + kModifierRadius, baseline + kModifierLetterRise},
                          modifier == MaterialModifier::M ? "M" : "L", TextAnchor::Middle, false, kModifierRadius);
}

// corner is the lower left one; the frame extends right and up from it.
void draw_feature_control_frame(std::vector<LayoutItem>& out, const Annotation& frame, Point2 corner) {
  const double x = corner.x;
  const double y = corner.y;
  const double tol_width = tolerance_cell_width(frame);
  const double w = feature_control_frame_width(frame);
  add_item(out, sheet::SheetPolyline{{{x, y}, {x + w, y}, {x + w, y + kFrameHeight}, {x, y + kFrameHeight}}, true},
                 SheetLayer::Dim);
  if (frame.characteristic) draw_characteristic(out, *frame.characteristic, {x + 3.5, y + 3.5});
  line(out, {x + kSymbolCellWidth, y}, {x + kSymbolCellWidth, y + kFrameHeight}, SheetLayer::Dim);
  const double baseline = y + kTextBaseline;
  const std::string tol = fcf_tolerance_text(frame);
  sheet::push_layout_text(out, {x + kToleranceInset, baseline}, tol, TextAnchor::Start, false, kTextHeight);
  if (frame.modifier) {
    // Follows the end of the tolerance text, not the cell's right side, so in a cell raised to its
    // minimum the spare room stays at the right.
    draw_material_modifier(out, *frame.modifier, x + kToleranceInset + sheet::text_width(tol, kTextHeight) + kModifierGap,
                           baseline);
  }
  double cell = x + kSymbolCellWidth + tol_width;
  for (const auto& datum : frame.datums) {
    const double wd = datum_cell_width(datum);
    // Only the left divider of each cell is drawn; the next cell or the outline closes it.
    line(out, {cell, y}, {cell, y + kFrameHeight}, SheetLayer::Dim);
    const DatumRef d = datum_or_raw(datum);
    const double letters = sheet::text_width(d.letters, kTextHeight);
    const double m = d.modifier ? kModifierAllowance : 0.0;
    // Letters and modifier are centred as one group: letters 2.5 wide with a modifier in a cell of
    // 10.84 start 1.5 in.
    const double lx = cell + (wd - letters - m) / 2.0;
    sheet::push_layout_text(out, {lx, baseline}, d.letters, TextAnchor::Start, false, kTextHeight);
    if (d.modifier) draw_material_modifier(out, *d.modifier, lx + letters + kModifierGap, baseline);
    cell += wd;
  }
}

// label is the centre of the text box, and anchor the middle of the triangle's base, which lies
// along direction.
void draw_datum_symbol(std::vector<LayoutItem>& out, std::string_view text, Point2 label, Point2 anchor,
                       Vector2 direction) {
  const double w = std::max(sheet::text_width(text, kTextHeight) + kCellPadding, kSymbolCellWidth);
  const SheetRect box{label.x - w / 2.0, label.y - kDatumBoxHeight / 2.0, label.x + w / 2.0,
                      label.y + kDatumBoxHeight / 2.0};
  add_item(out, sheet::SheetPolyline{{{box.x0, box.y0}, {box.x1, box.y0}, {box.x1, box.y1}, {box.x0, box.y1}}, true},
                 SheetLayer::Dim);
  sheet::push_layout_text(out, {label.x, label.y - kTextBaseline}, text, TextAnchor::Middle, false, kTextHeight);
  const Vector2 t = unit_or_x(direction);
  Vector2 n{t.y, -t.x};
  // Picks the normal on the label's side, so that the triangle points at its box. For direction
  // (1, 0) the first choice is (0, -1); a label above the anchor turns it to (0, 1). A label level
  // with the base turns it as well.
  if (!(core::dot(label - anchor, n) > 0.0)) n = {-t.y, t.x};
  const Point2 apex = anchor + n * kTriangleApex;
  add_item(out, sheet::SheetFill{{anchor + t * kTriangleHalfBase, anchor - t * kTriangleHalfBase, apex}},
                 SheetLayer::Dim);
  // Ends at the apex, as the filled triangle covers the rest of the way to the anchor.
  line(out, box_attachment_point(box, apex), apex, SheetLayer::Dim);
}

// p is the tip of the mark. The short leg is 5 long at 120 degrees and the long one 10 at 60
// degrees.
void draw_surface_symbol(std::vector<LayoutItem>& out, Point2 p, SurfaceFinishProcess process, std::string_view text) {
  const Point2 short_end = p + Vector2{-2.5000000000000004, 4.330127018922193};
  const Point2 long_end = p + Vector2{5.000000000000001, 8.660254037844386};
  line(out, p, short_end, SheetLayer::Dim);
  line(out, p, long_end, SheetLayer::Dim);
  if (process == SurfaceFinishProcess::Removal) {
    // The bar runs from the short leg's end to the middle of the long leg, closing a triangle with
    // sides of 5.
    line(out, short_end, short_end + Vector2{5.000000000000001, 0.0}, SheetLayer::Dim);
  } else if (process == SurfaceFinishProcess::NoRemoval) {
    // The circle touches both legs: its centre is 2.742 above the tip, and half of that, its
    // distance from either leg, is the radius.
    add_item(out, sheet::SheetCircle{p + Vector2{0.0, 2.742413778650723}, 1.3712068893253613}, SheetLayer::Dim);
  }
  if (text.empty()) return;
  const double w = sheet::text_width(text, kSurfaceTextHeight);
  // The shelf is 2 longer than the text, which starts 1 in, so 1 is left at each end.
  line(out, long_end, long_end + Vector2{w + 2.0, 0.0}, SheetLayer::Dim);
  sheet::push_layout_text(out, long_end + Vector2{1.0, 0.8}, text, TextAnchor::Start, false, kSurfaceTextHeight);
}

}  // namespace lv::drawing::layout
