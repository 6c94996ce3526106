/*
 * Builds the whole file in one string as pairs of a group code and a value: header, tables, an
 * empty block section, then the entities. The tables come first because entities refer to layers
 * by name, and layers to line types. The main loop visits the items with WriteEntity, which
 * appends through a Groups object made for that one item. Afterwards the loop asks that object
 * whether a number was not finite and, if so, cuts the string back to where the item began.
 */
#include "core/drawing/export/dxf_writer.hpp"

#include <cmath>

#include "core/drawing/export/pens.hpp"
#include "core/drawing/sheet/text_metrics.hpp"
#include "core/dxf/group_pair.hpp"
#include "kernel/core/utf8.hpp"

namespace lv::drawing::exporting {

using namespace sheet;

namespace {

constexpr double kFullTurn = 360.0;

// A row of the line type table, held as the text to write. The total is the sum of the element
// lengths without their signs (CENTER: 8 + 1.5 + 1.5 + 1.5 = 12.5), the count is the number of
// elements filled in, and a negative element is a gap.
struct LineType {
  std::string_view name;
  std::string_view description;
  std::string_view count;
  std::string_view total;
  std::array<std::string_view, 4> elements;
};
constexpr std::array<LineType, 3> kLineTypes{{
    {"CONTINUOUS", "Solid line", "0", "0", {}},
    {"DASHED", "__ __ __", "2", "4.5", {"3", "-1.5"}},
    {"CENTER", "____ _ ____", "4", "12.5", {"8", "-1.5", "1.5", "-1.5"}},
}};

struct Layer {
  std::string_view name;
  std::string_view colour;
  std::string_view line_type;
};
// The names must cover every dxf_layer that layer_pen can return, and the last column must name a
// row of kLineTypes.
constexpr std::array<Layer, 7> kLayers{{
    {"VISIBLE", "7", "CONTINUOUS"},
    {"HIDDEN", "8", "DASHED"},
    {"CENTER", "1", "CENTER"},
    {"DIM", "3", "CONTINUOUS"},
    {"TEXT", "7", "CONTINUOUS"},
    {"BORDER", "7", "CONTINUOUS"},
    {"HATCH", "9", "CONTINUOUS"},
}};

// Group pairs of one entity; a number that is not finite marks it.
class Groups {
 public:
  // The sink writes into this object's own number_ by way of scratch_, so the declaration order of
  // the members matters: each is bound to the one before it.
  explicit Groups(std::string& out) : out_(out), scratch_(number_), sink_(scratch_) {}
  Groups& pair(int code, std::string_view value) {
    dxf::append_group_pair(out_, code, value);
    return *this;
  }
  // A value that is not finite leaves scratch_ empty: the pair is written without a value, and
  // finite() stays false from then on.
  Groups& real(int code, double value) {
    scratch_.clear();
    sink_.number(value);
    return pair(code, scratch_);
  }
  Groups& point(int x_code, Point2 p) { return real(x_code, p.x).real(x_code + 10, p.y).pair(x_code + 20, "0"); }
  bool finite() const noexcept { return sink_.finite(); }

 private:
  std::string& out_;
  std::string number_;
  std::string& scratch_;
  NumberSink sink_;
};

// An angle reduced into [0, 360).
double turn_angle(double degrees) {
  // fmod keeps the sign of its argument: -90 stays -90 and becomes 270, while 450 becomes 90.
  double a = std::fmod(degrees, kFullTurn);
  if (a < 0.0) a += kFullTurn;
  // fmod of a tiny negative angle can round up to a whole turn.
  return a >= kFullTurn ? 0.0 : a;
}

struct WriteEntity {
  Groups& g;
  std::string_view layer;

  void head(std::string_view type) const { g.pair(0, type).pair(8, layer); }

  void operator()(const SheetLine& l) const {
    head("LINE");
    g.point(10, l.a).point(11, l.b);
  }
  void operator()(const SheetPolyline& p) const {
    if (p.pts.size() < 2) return;
    head("POLYLINE");
    // Code 66 announces that vertices follow; they run up to the SEQEND entity.
    g.pair(66, "1").pair(10, "0").pair(20, "0").pair(30, "0").pair(70, p.closed ? "1" : "0");
    for (const auto& pt : p.pts) {
      head("VERTEX");
      g.point(10, pt);
    }
    head("SEQEND");
  }
  void operator()(const SheetArc& a) const {
    // A clockwise arc is the counter-clockwise one from its far end.
    const double start = a.sweep < 0.0 ? a.start + a.sweep : a.start;
    // A start of 30 with a sweep of -120 becomes start -90 and sweep 120, written as 270 to 30.
    const double sweep = std::abs(a.sweep);
    head("ARC");
    g.point(10, a.c).real(40, a.r);
    // One test covers a bad start, a bad sweep and a sum that overflows. Handing the sum to real()
    // marks the entity, so the caller drops it.
    if (!std::isfinite(start + sweep)) {
      g.real(50, start + sweep);
      return;
    }
    g.real(50, turn_angle(start)).real(51, turn_angle(start + sweep));
  }
  void operator()(const SheetCircle& c) const {
    head("CIRCLE");
    g.point(10, c.c).real(40, c.r);
  }
  void operator()(const SheetText& t) const {
    head("TEXT");
    g.point(10, t.p).real(40, t.h).pair(1, dxf_sheet_text(t.text));
    // Deliberately `!= 0.0`: a NaN rotation reaches the sink and drops the item.
    if (t.rot != 0.0) g.real(50, t.rot);
    if (t.anchor != TextAnchor::Start) {
      // With a justification other than left, readers place the text by the second point, so the
      // anchor is repeated under code 11.
      g.pair(72, t.anchor == TextAnchor::Middle ? "1" : "2").point(11, t.p);
    }
  }
  void operator()(const SheetFill& f) const {
    if (f.pts.size() < 3) return;
    head("SOLID");
    // SOLID has four corners; a triangle repeats its third point as the fourth.
    g.point(10, f.pts[0]).point(11, f.pts[1]).point(12, f.pts[2]).point(13, f.pts.size() > 3 ? f.pts[3] : f.pts[2]);
  }
};

}  // namespace

std::string dxf_sheet_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const char32_t c = core::next_utf8_code_point(text, i);
    // Control characters end up as "?": a line feed inside a value would end its line early and
    // shift all the pairs after it.
    if (c >= 32 && c <= 126) {
      out += static_cast<char>(c);
    } else if (c == U'°') {
      out += "%%d";
    } else if (c == U'±') {
      out += "%%p";
    } else if (c == U'Ø' || c == U'ø') {
      out += "%%c";
    } else {
      out += '?';
    }
  }
  return out;
}

std::string write_drawing_dxf(const SheetLayout& sheet) {
  std::string out;
  out.reserve(4096 + sheet.items.size() * 96);
  Groups g(out);
  // A sheet size that is not finite is written as 0: the header must stay readable.
  const double w = std::isfinite(sheet.width) ? sheet.width : 0.0;
  const double h = std::isfinite(sheet.height) ? sheet.height : 0.0;
  g.pair(0, "SECTION").pair(2, "HEADER");
  g.pair(9, "$ACADVER").pair(1, "AC1009");
  g.pair(9, "$INSUNITS").pair(70, "4");
  g.pair(9, "$EXTMIN").pair(10, "0").pair(20, "0");
  g.pair(9, "$EXTMAX").real(10, w).real(20, h);
  g.pair(9, "$LIMMIN").pair(10, "0").pair(20, "0");
  g.pair(9, "$LIMMAX").real(10, w).real(20, h);
  g.pair(9, "$LTSCALE").pair(40, "1");
  g.pair(0, "ENDSEC");

  g.pair(0, "SECTION").pair(2, "TABLES");
  // The table counts, 3 here and 7 for the layers, are literals and must follow the sizes of
  // kLineTypes and kLayers.
  g.pair(0, "TABLE").pair(2, "LTYPE").pair(70, "3");
  for (const auto& lt : kLineTypes) {
    g.pair(0, "LTYPE").pair(2, lt.name).pair(70, "0").pair(3, lt.description).pair(72, "65").pair(73, lt.count);
    g.pair(40, lt.total);
    for (const auto e : lt.elements) {
      // Empty strings are unused slots of the fixed array; CONTINUOUS has nothing else.
      if (!e.empty()) g.pair(49, e);
    }
  }
  g.pair(0, "ENDTAB");
  g.pair(0, "TABLE").pair(2, "LAYER").pair(70, "7");
  for (const auto& layer : kLayers) {
    g.pair(0, "LAYER").pair(2, layer.name).pair(70, "0").pair(62, layer.colour).pair(6, layer.line_type);
  }
  g.pair(0, "ENDTAB");
  g.pair(0, "TABLE").pair(2, "STYLE").pair(70, "1");
  g.pair(0, "STYLE").pair(2, "STANDARD").pair(70, "0").pair(40, "0").pair(41, "1").pair(50, "0").pair(71, "0");
  g.pair(42, "3.5").pair(3, "txt").pair(4, "");
  g.pair(0, "ENDTAB");
  g.pair(0, "ENDSEC");

  g.pair(0, "SECTION").pair(2, "BLOCKS").pair(0, "ENDSEC");

  g.pair(0, "SECTION").pair(2, "ENTITIES");
  for (const auto& item : sheet.items) {
    const std::size_t mark = out.size();
    // A new object for each item, because the mark for a bad number is never reset.
    Groups entity(out);
    std::visit(WriteEntity{entity, layer_pen(item.layer).dxf_layer}, item.shape);
    if (!entity.finite()) out.resize(mark);
  }
  g.pair(0, "ENDSEC");
  g.pair(0, "EOF");
  return out;
}

}  // namespace lv::drawing::exporting
