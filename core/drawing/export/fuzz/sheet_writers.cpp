// The sheet writers on sheets made of arbitrary bytes (any text, any double,
// any layer): the PDF's cross-reference entries must land on their object
// headers, the SVG must be well-formed XML and every DXF group code must be
// a line of three characters.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/drawing/export/dxf_writer.hpp"
#include "core/drawing/export/pdf_writer.hpp"
#include "core/drawing/export/svg_writer.hpp"
#include "kernel/core/utf8.hpp"

namespace {

using namespace lv::drawing::sheet;

class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  double real() {
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = (bits << 8) | byte();
    double d = 0.0;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
  Point2 point() { return {real(), real()}; }
  std::string text() {
    const std::size_t n = byte() % 16;
    std::string s;
    for (std::size_t i = 0; i < n && !empty(); ++i) s += static_cast<char>(byte());
    return s;
  }
  std::vector<Point2> points() {
    std::vector<Point2> pts(byte() % 6);
    for (auto& p : pts) p = point();
    return pts;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

SheetShape shape(Bytes& b) {
  switch (b.byte() % 6) {
    case 0: return SheetLine{b.point(), b.point()};
    case 1: return SheetPolyline{b.points(), (b.byte() & 1) != 0};
    case 2: return SheetArc{b.point(), b.real(), b.real(), b.real()};
    case 3: return SheetCircle{b.point(), b.real()};
    case 4: {
      SheetText t{b.point(), b.real(), b.text()};
      t.anchor = static_cast<TextAnchor>(b.byte() % 3);
      t.rot = b.real();
      t.bold = (b.byte() & 1) != 0;
      return t;
    }
    default: return SheetFill{b.points()};
  }
}

void check_pdf(const std::string& pdf) {
  const auto sx = pdf.rfind("startxref\n");
  if (sx == std::string::npos) __builtin_trap();
  const std::size_t xref = std::stoul(pdf.substr(sx + 10));
  if (pdf.compare(xref, 5, "xref\n") != 0) __builtin_trap();
  std::size_t at = pdf.find("0000000000 65535 f \n", xref) + 20;
  for (std::size_t n = 1; pdf.compare(at, 7, "trailer") != 0; ++n, at += 20) {
    const auto header = fmt::format("{} 0 obj\n", n);
    if (pdf.compare(std::stoul(pdf.substr(at, 10)), header.size(), header) != 0) __builtin_trap();
  }
}

// Well-formed as far as the writer's markup goes: tags and text alternate,
// every "&" opens one of the four entities, the only control characters are
// tab, line feed and carriage return, the text is well-formed UTF-8 without U+FFFE and U+FFFF,
// and every group that opens closes inside the one root.
void check_svg(const std::string& svg) {
  if (!svg.starts_with("<svg ") || !svg.ends_with("\n</svg>\n")) __builtin_trap();
  bool in_tag = false;
  std::size_t groups = 0;
  for (std::size_t i = 0; i < svg.size();) {
    const std::string_view rest = std::string_view(svg).substr(i);
    if (rest.starts_with("<g ")) ++groups;
    if (rest.starts_with("</g>") && groups-- == 0) __builtin_trap();
    const char c = svg[i];
    if (c == '<' || c == '>') {
      if (in_tag != (c == '>')) __builtin_trap();
      in_tag = c == '<';
    } else if (c == '&') {
      if (!rest.starts_with("&amp;") && !rest.starts_with("&lt;") && !rest.starts_with("&gt;") &&
          !rest.starts_with("&quot;")) {
        __builtin_trap();
      }
    } else if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      __builtin_trap();
    }
    const std::size_t at = i;
    const char32_t cp = lv::core::next_utf8_code_point(svg, i);
    if ((cp == lv::core::kReplacementCharacter && rest.substr(0, i - at) != "\xEF\xBF\xBD") || cp == 0xFFFE ||
        cp == 0xFFFF) {
      __builtin_trap();
    }
  }
  if (in_tag || groups != 0) __builtin_trap();
}

void check_dxf(const std::string& dxf) {
  std::size_t at = 0;
  while (at < dxf.size()) {
    const auto code_end = dxf.find('\n', at);
    const auto value_end = code_end == std::string::npos ? code_end : dxf.find('\n', code_end + 1);
    if (value_end == std::string::npos || code_end - at != 3) __builtin_trap();
    at = value_end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes b(data, size);
  SheetLayout sheet{.id = "s1", .width = b.real(), .height = b.real()};
  while (!b.empty() && sheet.items.size() < 256) {
    SheetItem item{.shape = shape(b)};
    item.layer = static_cast<SheetLayer>(b.byte() % kSheetLayerCount);
    sheet.items.push_back(std::move(item));
  }
  check_pdf(lv::drawing::exporting::write_drawing_pdf({sheet, sheet}, sheet.items.empty() ? "" : "t\n)"));
  check_svg(lv::drawing::exporting::write_drawing_svg(sheet, sheet.items.empty() ? "" : "t<&\x01"));
  check_dxf(lv::drawing::exporting::write_drawing_dxf(sheet));
  return 0;
}
