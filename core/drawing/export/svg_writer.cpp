/*
 * Writes one sheet as an SVG document in millimetres, with a white background and the items
 * collected into one group per layer. The main loop goes through the layers in order and, for
 * each, through all items, so later layers are painted over earlier ones. WriteElement turns an
 * item into an element, flipping y because sheets count upwards and SVG downwards. Items with a
 * number that is not finite are cut out again, along with a group tag written just for them.
 */
#include "core/drawing/export/svg_writer.hpp"

#include <cmath>
#include <numbers>

#include "core/drawing/export/pens.hpp"
#include "core/drawing/sheet/text_metrics.hpp"
#include "core/mesh_export/xml_escape.hpp"
#include "kernel/core/math_constants.hpp"

namespace lv::drawing::exporting {

using namespace sheet;

namespace {

using lv::core::kRadiansPerDegree;
constexpr double kLargeArcSweep = 180.0;

// Attributes and points of one item; `h` is the sheet height for the flip.
struct WriteElement {
  NumberSink& s;
  // Must be finite, or every flipped coordinate would mark its item. At a height of 594, a y of 10
  // becomes 584.
  double h;

  // The name goes out unescaped and has to be a plain attribute name.
  void attr(std::string_view name, double value) const { s.ch(' ').text(name).text("=\"").number(value).ch('"'); }
  void points(const std::vector<Point2>& pts) const {
    s.text(" points=\"");
    for (std::size_t i = 0; i < pts.size(); ++i) {
      if (i > 0) s.ch(' ');
      s.number(pts[i].x).ch(',').number(h - pts[i].y);
    }
    s.ch('"');
  }

  void operator()(const SheetLine& l) const {
    s.text("<line");
    attr("x1", l.a.x);
    attr("y1", h - l.a.y);
    attr("x2", l.b.x);
    attr("y2", h - l.b.y);
    s.text("/>\n");
  }
  void operator()(const SheetPolyline& p) const {
    s.text(p.closed ? "<polygon" : "<polyline");
    points(p.pts);
    s.text("/>\n");
  }
  void operator()(const SheetArc& a) const {
    // A clockwise arc is the counter-clockwise one from its far end.
    const double start = a.sweep < 0.0 ? a.start + a.sweep : a.start;
    const double sweep = std::abs(a.sweep);
    const double a0 = start * kRadiansPerDegree;
    // A start of 30 with a sweep of -120 runs from -90 to 30 degrees.
    const double a1 = (start + sweep) * kRadiansPerDegree;
    s.text("<path d=\"M").number(a.c.x + a.r * std::cos(a0)).ch(' ').number(h - (a.c.y + a.r * std::sin(a0)));
    // The large-arc flag picks the longer way round: 0 for a sweep of 120, 1 for 270. The last
    // flag is 0 because a counter-clockwise arc still looks counter-clockwise after the flip, and
    // SVG counts that direction as negative.
    s.text(" A").number(a.r).ch(' ').number(a.r).text(" 0 ").ch(sweep > kLargeArcSweep ? '1' : '0').text(" 0 ");
    s.number(a.c.x + a.r * std::cos(a1)).ch(' ').number(h - (a.c.y + a.r * std::sin(a1))).text("\"/>\n");
  }
  void operator()(const SheetCircle& c) const {
    s.text("<circle");
    attr("cx", c.c.x);
    attr("cy", h - c.c.y);
    attr("r", c.r);
    s.text("/>\n");
  }
  void operator()(const SheetText& t) const {
    s.text("<text");
    attr("x", t.p.x);
    attr("y", h - t.p.y);
    s.text(" font-family=\"Helvetica, Arial, sans-serif\"");
    attr("font-size", t.h / kCapHeightEm);
    // The viewer applies the anchor, so no text width is needed here. Fill and stroke override
    // those of the group, which are set for outlines.
    s.text(" text-anchor=\"").text(anchor_word(t.anchor)).text("\" fill=\"#000\" stroke=\"none\"");
    if (t.bold) s.text(" font-weight=\"bold\"");
    // Deliberately `!= 0.0`: a NaN rotation reaches the sink and drops the item.
    if (t.rot != 0.0) {
      // SVG angles turn clockwise, hence the minus sign. The centre is the flipped anchor, so the
      // text turns about its own point.
      s.text(" transform=\"rotate(").number(-t.rot).ch(' ').number(t.p.x).ch(' ').number(h - t.p.y).text(")\"");
    }
    s.ch('>');
    mesh_export::append_xml_escaped(s.out(), t.text);
    s.text("</text>\n");
  }
  void operator()(const SheetFill& f) const {
    s.text("<polygon");
    points(f.pts);
    s.text(" fill=\"#000\" stroke=\"none\"/>\n");
  }
};

}  // namespace

std::string write_drawing_svg(const SheetLayout& sheet, std::string_view title) {
  std::string out;
  out.reserve(512 + sheet.items.size() * 80);
  // A sheet size that is not finite is written as 0: the root must stay readable.
  const double w = std::isfinite(sheet.width) ? sheet.width : 0.0;
  const double h = std::isfinite(sheet.height) ? sheet.height : 0.0;
  // Shares the string with the sinks of the items. Its own mark is never asked for, which is why
  // width and height are made finite first.
  NumberSink head(out);
  head.text("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"").number(w).text("mm\" height=\"").number(h);
  head.text("mm\" viewBox=\"0 0 ").number(w).ch(' ').number(h).text("\">\n<title>");
  mesh_export::append_xml_escaped(out, title);
  head.text("</title>\n<rect x=\"0\" y=\"0\" width=\"").number(w).text("\" height=\"").number(h);
  head.text("\" fill=\"#ffffff\"/>\n");

  for (std::size_t layer = 0; layer < kSheetLayerCount; ++layer) {
    const auto& pen = layer_pen(static_cast<SheetLayer>(layer));
    bool open = false;
    for (const auto& item : sheet.items) {
      if (static_cast<std::size_t>(item.layer) != layer) continue;
      // Start of the item including a group tag that may be written for it; `element` below is the
      // start without the tag.
      const std::size_t mark = out.size();
      if (!open) {
        head.text("<g id=\"").text(pen.svg_group).text("\" fill=\"none\" stroke=\"#000\" stroke-width=\"");
        head.number(pen.width).text("\" stroke-linecap=\"round\" stroke-linejoin=\"round\"");
        if (!pen.dash.empty()) {
          head.text(" stroke-dasharray=\"");
          for (std::size_t i = 0; i < pen.dash.size(); ++i) {
            if (i > 0) head.ch(' ');
            head.number(pen.dash[i]);
          }
          head.ch('"');
        }
        head.text(">\n");
      }
      const std::size_t element = out.size();
      NumberSink s(out);
      std::visit(WriteElement{s, h}, item.shape);
      if (s.finite()) {
        // Set only once an item is kept. If the first one is dropped, its group tag goes too and
        // the next item writes it anew, so a layer without usable items leaves no empty group.
        open = true;
      } else {
        out.resize(open ? element : mark);
      }
    }
    if (open) out += "</g>\n";
  }
  out += "</svg>\n";
  return out;
}

}  // namespace lv::drawing::exporting
