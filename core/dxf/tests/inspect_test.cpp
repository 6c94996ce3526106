/*
 * Inspects hand-built drawings and checks the summary: entity counts, layers, extents, preview,
 * warnings and the JSON form. Most tests go through the local inspect(), which writes the groups
 * as ASCII and calls inspect_dxf_bytes(); the failure test calls that function itself, and the
 * last test reads a binary file from disk. Tests that expect no warnings state a unit, in the
 * header or as the argument, since a drawing without one adds a warning.
 */
#include "core/dxf/inspect.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

#include "core/dxf/tests/dxf_fixture.hpp"

namespace lv::dxf {
namespace {

using testing::ascii_dxf;
using testing::entities_file;
using testing::G;
using testing::Groups;
using testing::section;

// A view, not a copy: the string must outlive every use of the span.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

DxfInspection inspect(const Groups& file, std::optional<std::string_view> units = std::nullopt,
                      std::optional<double> scale = std::nullopt) {
  const std::string text = ascii_dxf(file);
  auto r = inspect_dxf_bytes(bytes_of(text), units, scale);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
  // An empty result on failure avoids moving from an expected that holds no value; the EXPECT
  // above has already recorded the error.
  return r ? std::move(*r) : DxfInspection{};
}

TEST(DxfInspection, CircleInMillimetresAndInches) {
  const Groups file = entities_file(testing::circle(0, 0, 10), testing::header_insunits(4));
  const auto mm = inspect(file);
  EXPECT_EQ(mm.counts, (DxfCounts{{"circle", 1}}));
  ASSERT_TRUE(mm.extents.has_value());
  EXPECT_NEAR((*mm.extents)[0].x, -10, 1e-9);
  EXPECT_NEAR((*mm.extents)[0].y, -10, 0.05);  // samples of the circle, not the exact curve
  EXPECT_NEAR((*mm.extents)[1].x, 10, 0.05);
  EXPECT_NEAR((*mm.extents)[1].y, 10, 0.05);
  EXPECT_EQ(mm.units, "mm");
  EXPECT_TRUE(mm.warnings.empty());
  ASSERT_EQ(mm.preview.size(), 1u);
  EXPECT_EQ(mm.preview[0].layer, "0");

  // The unit argument outranks the header when scaling: -10 inches gives -254 mm.
  const auto in = inspect(file, "in");
  ASSERT_TRUE(in.extents.has_value());
  EXPECT_NEAR((*in.extents)[0].x, -254, 1e-9);
  EXPECT_NEAR((*in.extents)[1].y, (*mm.extents)[1].y * 25.4, 1e-9);
  EXPECT_EQ(in.units, "mm");  // the file's own unit
  EXPECT_TRUE(in.warnings.empty());

  // With the drawing in millimetres, a scale of 2 turns the edge at -10 into -20.
  const auto scaled = inspect(file, std::nullopt, 2.0);
  EXPECT_NEAR((*scaled.extents)[0].x, -20, 1e-9);
}

TEST(DxfInspection, UnitsWarning) {
  const Groups plain = entities_file(testing::line(0, 0, 1, 1));
  const std::string warning = "the file does not state its units ($INSUNITS); millimetres are assumed";
  EXPECT_EQ(inspect(plain).warnings, std::vector<std::string>{warning});
  // A scale does not count as a unit, so the warning stays; naming a unit, as in the next check,
  // removes it.
  EXPECT_EQ(inspect(plain, std::nullopt, 3.0).warnings, std::vector<std::string>{warning});
  EXPECT_TRUE(inspect(plain, "cm").warnings.empty());
  // A code without a name counts as no declaration.
  const auto miles = inspect(entities_file(testing::line(0, 0, 1, 1), testing::header_insunits(3)));
  EXPECT_EQ(miles.warnings, std::vector<std::string>{warning});
  EXPECT_FALSE(miles.units.has_value());
}

TEST(DxfInspection, LayerSummaryOrder) {
  const Groups tables = testing::layer_table({{{2, "Z"}, {62, "-3"}},
                                              {{2, "Unused"}, {62, "7"}, {70, "1"}},
                                              {{2, "Z"}, {62, "4"}}});
  const Groups shapes = testing::line(0, 0, 1, 0, "Z") + testing::line(0, 0, 1, 0, "b") +
                        testing::line(0, 0, 1, 0, "Z") + testing::line(0, 0, 1, 0, "B") +
                        testing::line(0, 0, 1, 0, "\xC3\xA9");
  const auto r = inspect(entities_file(shapes, tables));
  // Table entries come first in table order, even the unused and the repeated one, and both lines
  // on Z count for the first Z. Layers known only from entities follow in byte order, so B (0x42)
  // precedes b (0x62) and the two-byte character (0xC3) comes last. A negative colour means off:
  // -3 gives colour 3 with the layer off.
  const std::vector<DxfLayerSummary> layers{
      {"Z", 2, 3, false, true},  {"Unused", 0, 7, true, false}, {"Z", 0, 4, false, false},
      {"B", 1, std::nullopt, false, false}, {"b", 1, std::nullopt, false, false},
      {"\xC3\xA9", 1, std::nullopt, false, false}};
  EXPECT_EQ(r.layers, layers);
}

TEST(DxfInspection, PointsAndTextsHaveExtentsButNoPreview) {
  const auto r = inspect(entities_file(Groups{{0, "POINT"}, {10, "-1"}, {20, "2"}} +
                                       Groups{{0, "TEXT"}, {1, "A"}, {10, "3"}, {20, "4"}, {40, "5"}}),
                         "mm");
  EXPECT_EQ(r.counts, (DxfCounts{{"point", 1}, {"text", 1}}));
  ASSERT_TRUE(r.extents.has_value());
  EXPECT_EQ((*r.extents)[0], (part::Vec2{-1, 2}));
  // The text adds its insertion point and its height: 4 + 5 = 9 for y, while x stays at 3 because
  // no text width is counted.
  EXPECT_EQ((*r.extents)[1], (part::Vec2{3, 9}));
  EXPECT_TRUE(r.preview.empty());
  EXPECT_TRUE(r.warnings.empty());
}

TEST(DxfInspection, EmptyDrawing) {
  const auto r = inspect(testing::layer_table({{{2, "A"}}}) + section("ENTITIES", {}) + testing::eof(), "mm");
  EXPECT_TRUE(r.counts.empty());
  EXPECT_TRUE(r.preview.empty());
  EXPECT_FALSE(r.extents.has_value());
  EXPECT_EQ(r.layers, (std::vector<DxfLayerSummary>{{"A", 0, std::nullopt, false, false}}));
  // Absent values leave their keys out: there is no version, extents, colour or warnings, and no
  // units either, since the mm argument is not a declaration of the file.
  EXPECT_EQ(dxf_inspection_json(r),
            R"j({"binary":false,"layers":[{"name":"A","entities":0}],"counts":{},"preview":[]})j");
}

TEST(DxfInspection, PreviewBudget) {
  // A full circle flattens to 21 points: 2380 of them fill 49,980 of the
  // 50,000 points, the next circle does not fit, a later line does.
  Groups shapes;
  for (int i = 0; i < 2381; ++i) shapes = shapes + testing::circle(i, 0, 1);
  shapes = shapes + testing::line(0, 0, 1, 1, "L");
  const auto r = inspect(entities_file(shapes), "mm");
  // 2380 circles plus the line, 49,982 points in all: a shape that does not fit is left out whole,
  // and later ones are still tried.
  ASSERT_EQ(r.preview.size(), 2381u);
  EXPECT_EQ(r.preview[0].points.size(), 21u);
  EXPECT_EQ(r.preview.back().layer, "L");
  std::size_t total = 0;
  for (const auto& p : r.preview) total += p.points.size();
  EXPECT_LE(total, kDxfPreviewBudget);
  EXPECT_EQ(r.warnings, std::vector<std::string>{"the preview shows part of the drawing"});
  ASSERT_TRUE(r.extents.has_value());
  EXPECT_NEAR((*r.extents)[1].x, 2381, 1e-9);  // the left-out circle still counts for the extents
}

TEST(DxfInspection, JsonForm) {
  const Groups file = section("HEADER", {{9, "$ACADVER"}, {1, "AC1015"}, {9, "$INSUNITS"}, {70, "4"}}) +
                      testing::layer_table({{{2, "W"}, {62, "-2"}, {70, "1"}}}) +
                      section("ENTITIES", testing::line(0, 0, 2, 1, "W") + Groups{{0, "HATCH"}, {8, "W"}} +
                                              Groups{{0, "SPLINE"}, {8, "W"}}) +
                      testing::eof();
  const auto r = inspect(file);
  // The delimiter j is needed because the SPLINE key contains a closing parenthesis followed by a
  // quote, which would end a plain raw string. HATCH and the SPLINE without points go to "skipped"
  // and do not count for the layer, so W has one entity.
  EXPECT_EQ(dxf_inspection_json(r),
            R"j({"version":"AC1015","binary":false,"units":"mm","layers":[{"name":"W","entities":1,"color":2,)j"
            R"j("frozen":true,"off":true}],"counts":{"line":1},"skipped":{"HATCH":1,"SPLINE (invalid)":1},)j"
            R"j("extents":[[0.0,0.0],[2.0,1.0]],"warnings":["a spline on layer 'W' was skipped: no control or fit )j"
            R"j(points"],"preview":[{"layer":"W","points":[[0.0,0.0],[2.0,1.0]]}]})j");
  // Numbers that are not finite are written as null.
  DxfInspection odd;
  odd.preview.push_back({"0", {{NAN, INFINITY}}});
  EXPECT_EQ(dxf_inspection_json(odd),
            R"j({"binary":false,"layers":[],"counts":{},"preview":[{"layer":"0","points":[[null,null]]}]})j");
}

TEST(DxfInspection, Failures) {
  struct Case {
    std::string name;
    std::string bytes;
    std::optional<std::string> units;
    document::CommandError error;
  };
  Groups many;
  // The loop runs to 200000 inclusive, which gives 200001 records, one over the limit; the points
  // need no coordinates to be counted.
  for (int i = 0; i <= 200000; ++i) many.push_back({0, "POINT"});
  const Case cases[] = {
      {"not DXF", "hello\nworld\n", std::nullopt,
       {document::ErrorKind::BadRequest, "line 1: expected a group code (not a DXF file?)", {}}},
      {"unknown units", ascii_dxf(entities_file({})), "inch",
       {document::ErrorKind::BadRequest, "unknown units 'inch' (use mm, cm, m, in, ft or um)", {}}},
      {"too large", ascii_dxf(entities_file(many)), std::nullopt,
       {document::ErrorKind::BadRequest, "the drawing has more than 200000 entities (after expanding blocks)", {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = inspect_dxf_bytes(bytes_of(c.bytes), c.units, std::nullopt);
    ASSERT_FALSE(r.has_value());
    // Compares the error as a whole, so kind and message must both match.
    EXPECT_EQ(r.error(), c.error);
  }
}

TEST(DxfInspection, ReadsTheFile) {
  // The process id in the name keeps apart test processes that run at the same time.
  const auto dir = std::filesystem::temp_directory_path() / ("lv-dxf-inspect-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto path = dir / "plate.dxf";
  {
    // The enclosing block closes the stream, so all bytes are written before the file is read.
    // Binary mode matters on platforms that translate line ends, which would damage the CR LF in
    // the sentinel.
    std::ofstream out(path, std::ios::binary);
    out << testing::binary_dxf(entities_file(testing::circle(1, 1, 1), testing::header_insunits(4)));
  }
  auto r = inspect_dxf_core(path, std::nullopt, std::nullopt);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->binary);
  EXPECT_EQ(r->counts.at("circle"), 1u);
  auto missing = inspect_dxf_core(dir / "none.dxf", std::nullopt, std::nullopt);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, document::ErrorKind::NotFound);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace lv::dxf
