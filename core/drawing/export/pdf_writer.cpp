/*
 * Assembles the file from a list of numbered objects whose position in the list fixes their
 * number, then writes them out while noting byte offsets for the cross-reference table. Each
 * page's content comes from page_content, which visits the sheet's items with DrawItem in sheet
 * millimetres under one scaling matrix. Stroked items share a PenState, so that width and dash are
 * written only when they change. An item with a number that is not finite is cut out again,
 * together with its effect on that state.
 */
#include "core/drawing/export/pdf_writer.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>
#include <optional>

#include <fmt/format.h>

#include "core/drawing/export/pens.hpp"
#include "core/drawing/sheet/text_metrics.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/core/utf8.hpp"

namespace lv::drawing::exporting {

using namespace sheet;

namespace {

using lv::core::kRadiansPerDegree;
// Control distance of a quarter circle as a fraction of the radius: 4/3 · tan(90° / 4).
constexpr double kQuarterCircleKappa = 0.5522847498307935;
constexpr double kDegreesPerCurve = 90.0;
// Sweeps beyond one turn draw the full circle; tracing it again adds nothing
// but curves (and a huge sweep would mean millions of them).
constexpr double kMaxSweep = 360.0;
// Catalog, page tree, two fonts and document information, as objects 1 to 5. The object numbers
// written as literals below depend on this count.
constexpr std::size_t kFixedObjects = 5;

// Appends the text in parentheses. Characters that are neither printable ASCII nor known to
// winansi_glyph become "?".
void append_literal(std::string& out, std::string_view text) {
  out += '(';
  std::size_t i = 0;
  while (i < text.size()) {
    const char32_t c = core::next_utf8_code_point(text, i);
    unsigned byte = '?';
    if (c >= 32 && c <= 126) {
      byte = static_cast<unsigned>(c);
    } else if (const auto g = winansi_glyph(c)) {
      byte = g->code;
    }
    if (byte == '(' || byte == ')' || byte == '\\') {
      out += '\\';
      out += static_cast<char>(byte);
    } else if (byte < 32 || byte > 126) {
      out += '\\';
      // Always three octal digits, so that a digit following in the text is not read as part of
      // the escape. Byte 216 gives 3, 3, 0.
      out += static_cast<char>('0' + ((byte >> 6) & 7));
      out += static_cast<char>('0' + ((byte >> 3) & 7));
      out += static_cast<char>('0' + (byte & 7));
    } else {
      out += static_cast<char>(byte);
    }
  }
  out += ')';
}

// The graphics state carried from stroked item to stroked item of a page.
struct PenState {
  // No pen has a negative width, so the first stroked item of a page always writes its own.
  double width = -1.0;
  std::vector<double> dash{1.0};  // no layer has this pattern
};

void set_pen(NumberSink& s, PenState& state, const LayerPen& pen) {
  if (pen.width != state.width) {
    s.number(pen.width).text(" w\n");
    state.width = pen.width;
  }
  // The four-iterator form also compares lengths. A solid pen after a dashed one differs here and
  // writes "[] 0 d", which turns dashing off.
  if (!std::equal(pen.dash.begin(), pen.dash.end(), state.dash.begin(), state.dash.end())) {
    s.ch('[');
    for (std::size_t i = 0; i < pen.dash.size(); ++i) {
      if (i > 0) s.ch(' ');
      s.number(pen.dash[i]);
    }
    s.text("] 0 d\n");
    state.dash.assign(pen.dash.begin(), pen.dash.end());
  }
}

void point(NumberSink& s, double x, double y) { s.number(x).ch(' ').number(y); }

// One cubic from angle a0 to a1 (radians) with the control distance k.
void curve(NumberSink& s, Point2 c, double r, double a0, double a1, double k) {
  // Expects the current point to be at a0 already. The control points lie on the tangents at both
  // ends, k forward from the start and k back from the end; a negative k serves clockwise curves.
  const double c0 = std::cos(a0), s0 = std::sin(a0), c1 = std::cos(a1), s1 = std::sin(a1);
  s.ch(' ');
  point(s, c.x + r * c0 - k * s0, c.y + r * s0 + k * c0);
  s.ch(' ');
  point(s, c.x + r * c1 + k * s1, c.y + r * s1 - k * c1);
  s.ch(' ');
  point(s, c.x + r * c1, c.y + r * s1);
  s.text(" c");
}

// Needs at least one point; both callers have checked for more before they get here.
void path(NumberSink& s, const std::vector<Point2>& pts) {
  point(s, pts[0].x, pts[0].y);
  s.text(" m");
  for (std::size_t i = 1; i < pts.size(); ++i) {
    s.ch(' ');
    point(s, pts[i].x, pts[i].y);
    s.text(" l");
  }
}

struct DrawItem {
  NumberSink& s;
  PenState& state;
  const LayerPen& pen;

  void operator()(const SheetLine& l) const {
    set_pen(s, state, pen);
    point(s, l.a.x, l.a.y);
    s.text(" m ");
    point(s, l.b.x, l.b.y);
    s.text(" l S\n");
  }
  void operator()(const SheetPolyline& p) const {
    if (p.pts.size() < 2) return;
    set_pen(s, state, pen);
    path(s, p.pts);
    s.text(p.closed ? " s\n" : " S\n");
  }
  void operator()(const SheetArc& a) const {
    // This has to come before the clamp, which would turn an infinite sweep into a full circle.
    // Writing the number only marks the item, and page_content then removes it.
    if (!std::isfinite(a.sweep)) {
      s.number(a.sweep);
      return;
    }
    set_pen(s, state, pen);
    const double sweep = std::clamp(a.sweep, -kMaxSweep, kMaxSweep);
    // A sweep of 100 gives 2 curves of 50 degrees each. A sweep of 0 would give none, and the
    // division below needs at least 1.
    const auto n = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(std::abs(sweep) / kDegreesPerCurve)));
    const double step = sweep / static_cast<double>(n) * kRadiansPerDegree;
    const double start = a.start * kRadiansPerDegree;
    // Takes the sign of the step, so clockwise arcs need no case of their own. For a step of 90
    // degrees it equals kQuarterCircleKappa times the radius.
    const double k = 4.0 / 3.0 * std::tan(step / 4.0) * a.r;
    point(s, a.c.x + a.r * std::cos(start), a.c.y + a.r * std::sin(start));
    s.text(" m");
    for (std::size_t i = 0; i < n; ++i) {
      const double a0 = start + static_cast<double>(i) * step;
      curve(s, a.c, a.r, a0, a0 + step, k);
    }
    s.text(" S\n");
  }
  void operator()(const SheetCircle& c) const {
    set_pen(s, state, pen);
    const double k = kQuarterCircleKappa * c.r;
    point(s, c.c.x + c.r, c.c.y);
    s.text(" m");
    for (int i = 0; i < 4; ++i) {
      const double a0 = static_cast<double>(i) * std::numbers::pi / 2.0;
      curve(s, c.c, c.r, a0, a0 + std::numbers::pi / 2.0, k);
    }
    s.text(" s\n");
  }
  void operator()(const SheetText& t) const {
    // The height of a text is that of its capitals, while the font size refers to the whole em,
    // hence the division.
    const double fs = t.h / kCapHeightEm;
    // The advance counts thousandths of the font size: 2000 at size 5 is 10 mm wide, so d is -5
    // for a middle anchor and -10 for an end anchor.
    const double w = static_cast<double>(text_advance(t.text, t.bold)) / 1000.0 * fs;
    const double d = t.anchor == TextAnchor::Start ? 0.0 : t.anchor == TextAnchor::Middle ? -w / 2.0 : -w;
    const double rot = t.rot * kRadiansPerDegree;
    const double cs = std::cos(rot), sn = std::sin(rot);
    s.text(t.bold ? "BT /F2 " : "BT /F1 ").number(fs).text(" Tf ");
    s.number(cs).ch(' ').number(sn).ch(' ').number(-sn).ch(' ').number(cs).ch(' ');
    // PDF text starts at its left end, so the anchor is moved by d along the rotated baseline: at
    // 90 degrees a d of -5 starts the text 5 mm below its point.
    point(s, t.p.x + cs * d, t.p.y + sn * d);
    s.text(" Tm ");
    append_literal(s.out(), t.text);
    s.text(" Tj ET\n");
  }
  // Sets no pen: filling uses only the fill colour from the head of the page.
  void operator()(const SheetFill& f) const {
    if (f.pts.size() < 3) return;
    path(s, f.pts);
    s.text(" h f\n");
  }
};

// Bytes of content a typical item takes, for the first capacity.
constexpr std::size_t kContentBytesPerItem = 64;

std::string page_content(const SheetLayout& sheet) {
  std::string out;
  out.reserve(128 + sheet.items.size() * kContentBytesPerItem);
  NumberSink head(out);
  // The matrix scales millimetres to points, so coordinates, pen widths and font sizes below are
  // all written in millimetres. It also sets round caps and joins, and black for strokes and
  // fills.
  head.text("q ").number(kPointsPerMm).text(" 0 0 ").number(kPointsPerMm).text(" 0 0 cm 1 J 1 j 0 G 0 g\n");
  PenState state;
  for (const auto& item : sheet.items) {
    const std::size_t mark = out.size();
    const PenState before = state;
    NumberSink s(out);
    std::visit(DrawItem{s, state, layer_pen(item.layer)}, item.shape);
    if (!s.finite()) {
      out.resize(mark);
      // The removed text may have held a pen change. Without this, the next item would rely on a
      // width or dash that is no longer in the file.
      state = before;
    }
  }
  out += "Q\n";
  return out;
}

// Sheet size in points; a size that is not finite gives an empty page box.
std::string page_box_number(double mm) {
  return std::isfinite(mm) ? format_export_number(mm * kPointsPerMm) : std::string("0");
}

}  // namespace

std::string pdf_string_literal(std::string_view text) {
  std::string out;
  append_literal(out, text);
  return out;
}

std::string write_drawing_pdf(const std::vector<SheetLayout>& sheets, std::string_view title) {
  // An object's dictionary and, for a page's content, its stream, which is
  // written into the file where it stands rather than copied into the body.
  struct PdfObject {
    std::string dict;
    std::optional<std::string> stream{};
  };
  // Entry n is object n + 1, so the order of the push_back calls is part of the format: the
  // references "2 0 R" to "5 0 R" rely on it.
  std::vector<PdfObject> objects;
  objects.reserve(kFixedObjects + 2 * sheets.size());
  std::string kids;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    if (i > 0) kids += ' ';
    // Sheet i has its page at 6 + 2i and its content at 7 + 2i: two sheets give pages 6 and 8 with
    // contents 7 and 9.
    fmt::format_to(std::back_inserter(kids), "{} 0 R", 6 + 2 * i);
  }
  objects.push_back({"<< /Type /Catalog /Pages 2 0 R >>"});
  objects.push_back({fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, sheets.size())});
  objects.push_back({"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"});
  objects.push_back({"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>"});
  objects.push_back(
      {"<< /Title " + pdf_string_literal(title) + " /Producer (Lumovessa) /Creator (Lumovessa drawings) >>"});
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    const auto& sheet = sheets[i];
    objects.push_back({fmt::format(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {} {}] /Resources << /Font << /F1 3 0 R /F2 4 0 R >> >> "
        "/Contents {} 0 R >>",
        page_box_number(sheet.width), page_box_number(sheet.height), 7 + 2 * i)});
    std::string content = page_content(sheet);
    // The initializers run from left to right, so the size is read before the content is moved
    // away.
    objects.push_back({fmt::format("<< /Length {} >>", content.size()), std::move(content)});
  }

  std::size_t total = 64;
  for (const auto& o : objects) total += o.dict.size() + (o.stream ? o.stream->size() : 0) + 64;
  std::string out;
  out.reserve(total);
  // The four bytes above 127 tell transfer tools that the file is binary.
  out += "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  offsets.reserve(objects.size());
  for (std::size_t n = 0; n < objects.size(); ++n) {
    // Offsets count from the first byte of the file and must point at the object's header line.
    offsets.push_back(out.size());
    fmt::format_to(std::back_inserter(out), "{} 0 obj\n", n + 1);
    out += objects[n].dict;
    if (objects[n].stream) {
      out += "\nstream\n";
      out += *objects[n].stream;
      // The line feed before "endstream" is not counted in /Length.
      out += "\nendstream";
    }
    out += "\nendobj\n";
  }
  const std::size_t xref = out.size();
  // Object 0 is the head of the free list, so the count is one more than the objects: 8 for a
  // single sheet.
  fmt::format_to(std::back_inserter(out), "xref\n0 {}\n0000000000 65535 f \n", objects.size() + 1);
  // Each entry must be exactly 20 bytes, including the space before the line feed, because readers
  // compute an entry's position from its number.
  for (const auto offset : offsets) fmt::format_to(std::back_inserter(out), "{:010} 00000 n \n", offset);
  fmt::format_to(std::back_inserter(out),
                 "trailer\n<< /Size {} /Root 1 0 R /Info 5 0 R >>\nstartxref\n{}\n%%EOF\n", objects.size() + 1, xref);
  return out;
}

}  // namespace lv::drawing::exporting
