#include "core/drawing/export/pdf_writer.hpp"

#include <cmath>
#include <limits>
#include <sstream>

#include "core/drawing/export/tests/support.hpp"
#include "core/drawing/sheet/text_metrics.hpp"

namespace lv::drawing::exporting {
namespace {

using namespace testing_support;

constexpr const char* kHead = "q 2.8346 0 0 2.8346 0 0 cm 1 J 1 j 0 G 0 g\n";

std::string content_of(const std::vector<SheetItem>& items) {
  SheetLayout s{.width = 100, .height = 100, .items = items};
  return pdf_stream(write_drawing_pdf({s}, "x"), 7);
}

// Every cross-reference entry points at its object's header and startxref
// at the table.
void expect_sound_xref(const std::string& pdf) {
  const auto sx = pdf.rfind("startxref\n");
  ASSERT_NE(sx, std::string::npos);
  const std::size_t xref = std::stoul(pdf.substr(sx + 10));
  ASSERT_EQ(pdf.compare(xref, 5, "xref\n"), 0);
  std::istringstream in(pdf.substr(xref + 5));
  std::size_t first = 0, size = 0;
  in >> first >> size;
  std::string line;
  std::getline(in, line);
  std::getline(in, line);
  EXPECT_EQ(line, "0000000000 65535 f ");
  for (std::size_t n = 1; n < size; ++n) {
    std::getline(in, line);
    ASSERT_EQ(line.size(), 19u) << line;
    const std::size_t offset = std::stoul(line.substr(0, 10));
    const auto header = fmt::format("{} 0 obj\n", n);
    EXPECT_EQ(pdf.compare(offset, header.size(), header), 0) << "object " << n;
  }
}

TEST(PdfWriter, OneLineSheetByteForByte) {
  const auto pdf = write_drawing_pdf({one_line_sheet()}, "T");
  EXPECT_EQ(pdf.size(), 911u);
  EXPECT_TRUE(pdf.starts_with("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"));
  EXPECT_EQ(pdf_stream(pdf, 7), "q 2.8346 0 0 2.8346 0 0 cm 1 J 1 j 0 G 0 g\n0.5 w\n[] 0 d\n10 10 m 20 20 l S\nQ\n");
  EXPECT_NE(pdf.find("7 0 obj\n<< /Length 76 >>\nstream\n"), std::string::npos);
  EXPECT_NE(pdf.find("2 0 obj\n<< /Type /Pages /Kids [6 0 R] /Count 1 >>\nendobj\n"), std::string::npos);
  EXPECT_NE(pdf.find("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 841.8898 595.2756] /Resources << /Font << "
                     "/F1 3 0 R /F2 4 0 R >> >> /Contents 7 0 R >>"),
            std::string::npos);
  EXPECT_NE(pdf.find("<< /Title (T) /Producer (Lumovessa) /Creator (Lumovessa drawings) >>"), std::string::npos);
  EXPECT_TRUE(pdf.ends_with("trailer\n<< /Size 8 /Root 1 0 R /Info 5 0 R >>\nstartxref\n676\n%%EOF\n"));
  expect_sound_xref(pdf);
}

TEST(PdfWriter, PenChangesOnlyWhenTheLayerDiffers) {
  const auto content = content_of({
      item(SheetLine{{0, 0}, {1, 0}}, SheetLayer::Visible),
      item(SheetText{{0, 0}, 2.5, "a"}, SheetLayer::Text),
      item(SheetLine{{0, 0}, {1, 0}}, SheetLayer::Tangent),
      item(SheetLine{{0, 0}, {1, 0}}, SheetLayer::Hidden),
      item(SheetLine{{0, 0}, {1, 0}}, SheetLayer::Hidden),
      item(SheetLine{{0, 0}, {1, 0}}, SheetLayer::Center),
      item(SheetLine{{0, 0}, {1, 0}}, SheetLayer::Dim),
  });
  EXPECT_EQ(content, std::string(kHead) +
                         "0.5 w\n[] 0 d\n0 0 m 1 0 l S\n"
                         "BT /F1 3.4819 Tf 1 0 0 1 0 0 Tm (a) Tj ET\n"
                         "0.18 w\n0 0 m 1 0 l S\n"
                         "0.25 w\n[3 1.5] 0 d\n0 0 m 1 0 l S\n0 0 m 1 0 l S\n"
                         "0.18 w\n[8 1.5 1.5 1.5] 0 d\n0 0 m 1 0 l S\n"
                         "[] 0 d\n0 0 m 1 0 l S\nQ\n");
}

TEST(PdfWriter, ArcsCirclesPathsAndFills) {
  struct Case { SheetShape shape; std::size_t curves; const char* draw; };
  const Case cases[] = {
      {SheetArc{{0, 0}, 10, 0, 90}, 1, "10 0 m 10 5.5228 5.5228 10 0 10 c S\n"},
      {SheetArc{{0, 0}, 10, 0, 91}, 2, nullptr},
      {SheetArc{{0, 0}, 10, 30, 0}, 1, "8.6603 5 m 8.6603 5 8.6603 5 8.6603 5 c S\n"},
      {SheetArc{{0, 0}, 10, 90, -90}, 1, "0 10 m 5.5228 10 10 5.5228 10 0 c S\n"},
      {SheetArc{{0, 0}, 1, 0, 1e300}, 4, nullptr},
      {SheetCircle{{5, 5}, 2}, 4, nullptr},
      {SheetPolyline{{{0, 0}, {1, 0}, {1, 1}}, true}, 0, "0 0 m 1 0 l 1 1 l s\n"},
      {SheetPolyline{{{0, 0}, {1, 0}}, false}, 0, "0 0 m 1 0 l S\n"},
      {SheetFill{{{0, 0}, {1, 0}, {0, 1}}}, 0, "0 0 m 1 0 l 0 1 l h f\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape.index());
    const auto content = content_of({item(c.shape, SheetLayer::Dim)});
    EXPECT_EQ(count(content, " c") - 1, c.curves);  // less the " cm" of the head
    if (c.draw) {
      EXPECT_TRUE(content.ends_with(c.draw + std::string("Q\n"))) << content;
    }
  }
  EXPECT_TRUE(content_of({item(SheetCircle{{5, 5}, 2}, SheetLayer::Dim)}).ends_with(" s\nQ\n"));
}

TEST(PdfWriter, ItemsThatCannotBeDrawnAreLeftOut) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto content = content_of({
      item(SheetPolyline{{{0, 0}}, false}, SheetLayer::Visible),
      item(SheetFill{{{0, 0}, {1, 1}}}, SheetLayer::Dim),
      item(SheetLine{{nan, 0}, {1, 1}}, SheetLayer::Hidden),
      item(SheetArc{{0, 0}, 1, 0, inf}, SheetLayer::Hidden),
      item(SheetCircle{{1e308, 0}, 1e308}, SheetLayer::Hidden),  // its first point overflows
      item(SheetText{{0, 0}, 2.5, "a", TextAnchor::Start, nan}, SheetLayer::Text),
      item(SheetLine{{0, 0}, {1, 1}}, SheetLayer::Hidden),
  });
  // The pen of a dropped item is not taken as written.
  EXPECT_EQ(content, std::string(kHead) + "0.25 w\n[3 1.5] 0 d\n0 0 m 1 1 l S\nQ\n");
}

TEST(PdfWriter, TextPlacementAndFonts) {
  const auto content = content_of({
      item(SheetText{{100, 50}, 3.5, "Ø10", TextAnchor::End, 0, true}, SheetLayer::Text),
      item(SheetText{{0, 0}, 0.718, "AA", TextAnchor::Middle, 90, false}, SheetLayer::Text),
  });
  // Bold widths: Ø 778, 1 and 0 556 each; size 3.5 / 0.718.
  const double fs = 3.5 / 0.718;
  const double w = 1.890 * fs;
  EXPECT_NE(content.find(fmt::format("BT /F2 4.8747 Tf 1 0 0 1 {} 50 Tm (\\33010) Tj ET\n",
                                     format_export_number(100 - w))),
            std::string::npos)
      << content;
  // Rotated 90 degrees: the anchor offset runs along +y; width 1.334 em at size 1.
  EXPECT_NE(content.find("BT /F1 1 Tf 0 1 -1 0 0 -0.667 Tm (AA) Tj ET\n"), std::string::npos) << content;
}

TEST(PdfWriter, StringLiterals) {
  struct Case { const char* text; const char* literal; };
  const Case cases[] = {
      {"", "()"},
      {"(Ø10)", "(\\(\\33010\\))"},
      {"a\\b", "(a\\\\b)"},
      {"90°", "(90\\260)"},
      {"α\n\t", "(?\?\?)"},
      {"\u2014\u2022", "(\\227\\225)"},
      {"\xFF", "(?)"},
  };
  for (const auto& c : cases) EXPECT_EQ(pdf_string_literal(c.text), c.literal) << c.text;
}

TEST(PdfWriter, PageTree) {
  const auto three = write_drawing_pdf({one_line_sheet(), one_line_sheet(), one_line_sheet()}, "");
  EXPECT_NE(three.find("<< /Type /Pages /Kids [6 0 R 8 0 R 10 0 R] /Count 3 >>"), std::string::npos);
  EXPECT_NE(three.find("/Contents 11 0 R"), std::string::npos);
  EXPECT_NE(three.find("<< /Size 12 /Root 1 0 R /Info 5 0 R >>"), std::string::npos);
  expect_sound_xref(three);

  const auto none = write_drawing_pdf({}, "Empty (draft)");
  EXPECT_NE(none.find("<< /Type /Pages /Kids [] /Count 0 >>"), std::string::npos);
  EXPECT_NE(none.find("/Title (Empty \\(draft\\))"), std::string::npos);
  EXPECT_NE(none.find("5 0 obj\n"), std::string::npos);
  EXPECT_EQ(none.find("6 0 obj\n"), std::string::npos);
  EXPECT_NE(none.find("<< /Size 6 "), std::string::npos);
  expect_sound_xref(none);
}

}  // namespace
}  // namespace lv::drawing::exporting
