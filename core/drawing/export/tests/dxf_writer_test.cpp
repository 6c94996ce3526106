#include "core/drawing/export/dxf_writer.hpp"

#include <limits>

#include "core/drawing/export/tests/support.hpp"
#include "core/dxf/inspect.hpp"
#include "core/dxf/reader.hpp"

namespace lv::drawing::exporting {
namespace {

using namespace testing_support;

std::string entities_of(const std::vector<SheetItem>& items) {
  SheetLayout s{.width = 100, .height = 100, .items = items};
  const auto dxf = write_drawing_dxf(s);
  const auto begin = dxf.find("  2\nENTITIES\n") + 13;
  return dxf.substr(begin, dxf.find("  0\nENDSEC\n  0\nEOF\n") - begin);
}

TEST(DxfWriter, OneLineSheet) {
  const auto dxf = write_drawing_dxf(one_line_sheet());
  EXPECT_EQ(dxf.size(), 1120u);
  EXPECT_TRUE(dxf.starts_with("  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1009\n  9\n$INSUNITS\n 70\n4\n"));
  EXPECT_NE(dxf.find("  9\n$EXTMAX\n 10\n297\n 20\n210\n"), std::string::npos);
  EXPECT_NE(dxf.find("  0\nLTYPE\n  2\nCENTER\n 70\n0\n  3\n____ _ ____\n 72\n65\n 73\n4\n 40\n12.5\n 49\n8\n 49\n-1.5\n"
                     " 49\n1.5\n 49\n-1.5\n"),
            std::string::npos);
  EXPECT_NE(dxf.find("  0\nLAYER\n  2\nHIDDEN\n 70\n0\n 62\n8\n  6\nDASHED\n"), std::string::npos);
  EXPECT_NE(dxf.find(" 42\n3.5\n  3\ntxt\n  4\n\n  0\nENDTAB\n"), std::string::npos);
  EXPECT_TRUE(dxf.ends_with("  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n  8\nVISIBLE\n 10\n10\n 20\n10\n 30\n0\n 11\n20\n 21\n20\n"
                            " 31\n0\n  0\nENDSEC\n  0\nEOF\n"));
}

TEST(DxfWriter, Entities) {
  struct Case { SheetShape shape; SheetLayer layer; const char* groups; };
  const Case cases[] = {
      {SheetArc{{1, 2}, 3, 350, 20}, SheetLayer::Dim,
       "  0\nARC\n  8\nDIM\n 10\n1\n 20\n2\n 30\n0\n 40\n3\n 50\n350\n 51\n10\n"},
      {SheetArc{{0, 0}, 1, -90, 90}, SheetLayer::Center,
       "  0\nARC\n  8\nCENTER\n 10\n0\n 20\n0\n 30\n0\n 40\n1\n 50\n270\n 51\n0\n"},
      // Clockwise: the same arc from its far end.
      {SheetArc{{0, 0}, 1, 90, -90}, SheetLayer::Visible,
       "  0\nARC\n  8\nVISIBLE\n 10\n0\n 20\n0\n 30\n0\n 40\n1\n 50\n0\n 51\n90\n"},
      {SheetCircle{{1, 1}, 0.5}, SheetLayer::Tangent, "  0\nCIRCLE\n  8\nVISIBLE\n 10\n1\n 20\n1\n 30\n0\n 40\n0.5\n"},
      {SheetText{{5, 6}, 3.5, "Ø10 ±0.1", TextAnchor::Start, 0, true}, SheetLayer::Text,
       "  0\nTEXT\n  8\nTEXT\n 10\n5\n 20\n6\n 30\n0\n 40\n3.5\n  1\n%%c10 %%p0.1\n"},
      {SheetText{{5, 6}, 2.5, "ø90°α", TextAnchor::Middle, 90}, SheetLayer::Text,
       "  0\nTEXT\n  8\nTEXT\n 10\n5\n 20\n6\n 30\n0\n 40\n2.5\n  1\n%%c90%%d?\n 50\n90\n 72\n1\n 11\n5\n 21\n6\n 31\n0\n"},
      {SheetText{{5, 6}, 2.5, "x", TextAnchor::End}, SheetLayer::Title,
       "  0\nTEXT\n  8\nBORDER\n 10\n5\n 20\n6\n 30\n0\n 40\n2.5\n  1\nx\n 72\n2\n 11\n5\n 21\n6\n 31\n0\n"},
      {SheetFill{{{0, 0}, {1, 0}, {0, 1}}}, SheetLayer::Dim,
       "  0\nSOLID\n  8\nDIM\n 10\n0\n 20\n0\n 30\n0\n 11\n1\n 21\n0\n 31\n0\n 12\n0\n 22\n1\n 32\n0\n 13\n0\n 23\n1\n 33\n0\n"},
      {SheetPolyline{{{0, 0}, {1, 2}}, true}, SheetLayer::Hatch,
       "  0\nPOLYLINE\n  8\nHATCH\n 66\n1\n 10\n0\n 20\n0\n 30\n0\n 70\n1\n  0\nVERTEX\n  8\nHATCH\n 10\n0\n 20\n0\n"
       " 30\n0\n  0\nVERTEX\n  8\nHATCH\n 10\n1\n 20\n2\n 30\n0\n  0\nSEQEND\n  8\nHATCH\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.groups);
    EXPECT_EQ(entities_of({item(c.shape, c.layer)}), c.groups);
  }
}

TEST(DxfWriter, ItemsThatCannotBeWrittenAreLeftOut) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(entities_of({
                item(SheetPolyline{{{0, 0}}, false}, SheetLayer::Visible),
                item(SheetFill{{{0, 0}, {1, 1}}}, SheetLayer::Dim),
                item(SheetLine{{0, inf}, {1, 1}}, SheetLayer::Visible),
                item(SheetArc{{0, 0}, 1, 0, nan}, SheetLayer::Visible),
                item(SheetText{{0, 0}, 1, "a", TextAnchor::Start, nan}, SheetLayer::Text),
                item(SheetPolyline{{{0, 0}, {nan, 1}}, false}, SheetLayer::Visible),
            }),
            "");
}

TEST(DxfWriter, TextConversion) {
  EXPECT_EQ(dxf_sheet_text("Ø10 ±0.1"), "%%c10 %%p0.1");
  EXPECT_EQ(dxf_sheet_text("µ\x7F\n\xFF~"), "????~");
}

TEST(DxfWriter, OurReaderReadsTheLayersAndKinds) {
  const auto dxf = write_drawing_dxf(full_a3_sheet());
  const auto drawing = dxf::read_dxf(std::string_view(dxf));
  ASSERT_TRUE(drawing) << drawing.error();
  std::vector<std::string> layers;
  for (const auto& l : drawing->layers) layers.push_back(l.name);
  EXPECT_EQ(layers, (std::vector<std::string>{"VISIBLE", "HIDDEN", "CENTER", "DIM", "TEXT", "BORDER", "HATCH"}));

  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(dxf.data()), dxf.size());
  const auto inspection = dxf::inspect_dxf_bytes(bytes, std::nullopt, std::nullopt);
  ASSERT_TRUE(inspection);
  EXPECT_EQ(inspection->version, "AC1009");
  EXPECT_EQ(inspection->skipped, (dxf::DxfCounts{{"SOLID", 1}}));
  std::map<std::string, std::uint64_t> per_layer;
  for (const auto& l : inspection->layers) per_layer[l.name] = l.entities;
  // The reader counts shapes: a closed four-point polyline is four lines.
  EXPECT_EQ(per_layer, (std::map<std::string, std::uint64_t>{
                           {"BORDER", 9}, {"CENTER", 1}, {"DIM", 2}, {"HATCH", 1}, {"HIDDEN", 1}, {"TEXT", 4},
                           {"VISIBLE", 4}}));
}

}  // namespace
}  // namespace lv::drawing::exporting
