// Files laid out as CAD programs write them (R12, R2000, R2007), read in
// their ASCII form and in the binary form the fixture writer makes of the
// same groups.

#include <gtest/gtest.h>

#include <fstream>
#include <numbers>

#include "core/dxf/inspect.hpp"
#include "core/dxf/reader.hpp"
#include "core/dxf/sketch_import.hpp"
#include "core/dxf/tests/dxf_fixture.hpp"

namespace lv::dxf {
namespace {

using part::Vec2;

// Binary mode hands the bytes over as stored; a text-mode stream on Windows would turn CR LF into
// LF. If the file can't be opened, the test is marked as failed and an empty string comes back, so
// the caller carries on.
std::string file_text(const std::string& name) {
  std::ifstream in(LV_TEST_DATA_DIR + "/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The same groups in the binary form.
std::string as_binary(const std::string& ascii) {
  auto groups = read_dxf_groups(ascii);
  EXPECT_TRUE(groups.has_value());
  testing::FixtureWriter w(true);
  // Groups are replayed in file order, because in DXF a group's meaning depends on the record it
  // follows.
  for (const DxfPair& p : groups->pairs) w.group(p.code, p.value());
  return std::move(w.text());
}

// One drawing for each form of the same file. The tests look closely at the ASCII one and leave it
// to read_both to show that the binary one matches.
struct Both {
  DxfDrawing ascii;
  DxfDrawing binary;
};

// The match covers the version, layers, warnings, skipped counts, and the layer and kind of the
// shapes by position. Coordinates, text content and units are not compared here.
Both read_both(const std::string& name) {
  const std::string text = file_text(name);
  auto a = read_dxf(text);
  auto b = read_dxf(as_binary(text));
  EXPECT_TRUE(a.has_value()) << (a ? "" : a.error());
  EXPECT_TRUE(b.has_value()) << (b ? "" : b.error());
  // A failed read is replaced by an empty drawing, so the comparisons below still run and report
  // instead of dereferencing a result that holds an error.
  Both both{a ? std::move(*a) : DxfDrawing{}, b ? std::move(*b) : DxfDrawing{}};
  EXPECT_FALSE(both.ascii.binary);
  EXPECT_TRUE(both.binary.binary);
  EXPECT_EQ(both.ascii.version, both.binary.version);
  EXPECT_EQ(both.ascii.layers, both.binary.layers);
  EXPECT_EQ(both.ascii.warnings, both.binary.warnings);
  EXPECT_EQ(both.ascii.skipped, both.binary.skipped);
  EXPECT_EQ(both.ascii.shapes.size(), both.binary.shapes.size());
  // The size check above does not stop the function, so the loop has to end at the shorter list.
  for (std::size_t i = 0; i < std::min(both.ascii.shapes.size(), both.binary.shapes.size()); ++i) {
    EXPECT_EQ(both.ascii.shapes[i].layer_name(), both.binary.shapes[i].layer_name()) << i;
    EXPECT_EQ(both.ascii.shapes[i].kind(), both.binary.shapes[i].kind()) << i;
  }
  return both;
}

// Names come out in drawing order, so comparing with an expected list checks the order of the
// shapes as well as their types.
std::vector<std::string> kinds(const DxfDrawing& d) {
  std::vector<std::string> out;
  for (const DxfShape& s : d.shapes) out.emplace_back(dxf_shape_kind_name(s));
  return out;
}

std::vector<std::string> texts(const DxfDrawing& d) {
  std::vector<std::string> out;
  for (const DxfShape& s : d.shapes) {
    if (const auto* t = std::get_if<DxfText>(&s.geometry)) out.push_back(*t->text);
  }
  return out;
}

// This is a view, not a copy: the string must outlive the span. That is why the tests keep the
// file in a named local before calling the importer.
std::span<const std::uint8_t> file_bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(DxfRealWorld, R12WithLatin1Text) {
  const auto both = read_both("r12_bracket.dxf");
  const DxfDrawing& d = both.ascii;
  EXPECT_EQ(d.version, "AC1009");
  // With no unit in the file, the import further down assumes millimetres and has to say so in a
  // warning.
  EXPECT_FALSE(d.insunits.has_value());
  EXPECT_EQ(d.layers, (std::vector<DxfLayer>{{"0", 7, false, false}, {"KONTUR", 1, false, false},
                                             {"MASSE", 3, false, true}}));
  EXPECT_EQ(kinds(d), (std::vector<std::string>{"line", "arc", "line", "line", "line", "circle", "circle", "text",
                                                "line"}));
  // The block's circle on layer 0 takes the insert's layer.
  EXPECT_EQ(d.shapes[5].layer_name(), "KONTUR");
  EXPECT_EQ(d.skipped, (DxfCounts{{"ATTDEF", 2}}));
  // The literal is split because a hex escape swallows every hex digit after it: \x98 followed
  // directly by 6 would be read as \x986. The expected bytes are UTF-8.
  EXPECT_EQ(texts(d), std::vector<std::string>{"Blech 2 mm, \xC3\x98" "6 Bohrungen, Gr\xC3\xB6\xC3\x9F" "e A"});
  const auto& corner = std::get<part::ArcCurve>(*d.shapes[1].curve());
  EXPECT_NEAR(corner.radius, 10, 1e-9);
  EXPECT_NEAR(corner.sweep, std::numbers::pi / 2, 1e-9);

  // MASSE is off: its text and line stay out of the import.
  const std::string text = file_text("r12_bracket.dxf");
  auto r = import_dxf_sketch(file_bytes(text), {});
  ASSERT_TRUE(r.has_value()) << r.error();
  // The drawing has nine shapes; without the text and one of the five lines, seven are left: 1 + 2
  // + 4.
  EXPECT_EQ(r->counts, (DxfCounts{{"arc", 1}, {"circle", 2}, {"line", 4}}));
  EXPECT_EQ(r->warnings,
            std::vector<std::string>{"the file does not state its units ($INSUNITS); millimetres are assumed"});
  // The rounded corner's computed end misses (100, 10) by a rounding
  // error: the line end there moves onto it.
  EXPECT_EQ(r->merged_points, 1u);
  const auto& arc = std::get<part::ArcEntity>(r->entities[1]);
  // Compared exactly, without a tolerance, because merging must leave both entities with the very
  // same coordinates.
  EXPECT_EQ(std::get<part::LineEntity>(r->entities[2]).start, arc.end);
}

TEST(DxfRealWorld, R2000WithHandlesClassesObjectsAndNestedArrays) {
  const auto both = read_both("r2000_plate.dxf");
  const DxfDrawing& d = both.ascii;
  EXPECT_EQ(d.version, "AC1015");
  // In $INSUNITS the value 4 stands for millimetres, which the inspection below reports as "mm".
  EXPECT_EQ(d.insunits, 4);
  ASSERT_EQ(d.layers.size(), 4u);
  EXPECT_EQ(d.layers[3], (DxfLayer{"Defpoints", 7, false, true}));
  std::map<std::string, int> per_kind;
  std::map<std::string, int> per_layer;
  for (const DxfShape& s : d.shapes) {
    ++per_kind[std::string(dxf_shape_kind_name(s))];
    ++per_layer[s.layer_name()];
  }
  EXPECT_EQ(per_kind, (std::map<std::string, int>{
                          {"arc", 1}, {"circle", 8}, {"ellipse", 1}, {"line", 11}, {"spline", 1}, {"text", 3}}));
  EXPECT_EQ(per_layer, (std::map<std::string, int>{{"Defpoints", 8}, {"Holes", 8}, {"Outline", 9}}));
  EXPECT_EQ(d.skipped, (DxfCounts{{"DIMENSION", 1}, {"HATCH", 1}}));
  EXPECT_EQ(texts(d), (std::vector<std::string>{"Plate", "Thickness 3 mm, holes \xC3\x98" "4", "1/2 scale"}));
  // The last hole: row 2 (y 10 + 30), column 4 (x 20 + 3 * 20).
  std::vector<Vec2> centres;
  for (const DxfShape& s : d.shapes) {
    // curve() can be null, so it is tested before get_if. Circles are held as ArcCurve too, hence
    // the radius picks out the holes.
    if (const auto* a = s.curve() ? std::get_if<part::ArcCurve>(s.curve()) : nullptr; a && a->radius == 2.0) {
      centres.push_back(a->center);
    }
  }
  ASSERT_EQ(centres.size(), 8u);
  EXPECT_EQ(centres.back(), (Vec2{80, 40}));

  const std::string text = file_text("r2000_plate.dxf");
  auto inspection = inspect_dxf_bytes(file_bytes(text), std::nullopt, std::nullopt);
  ASSERT_TRUE(inspection.has_value());
  EXPECT_EQ(inspection->units, "mm");
  EXPECT_TRUE(inspection->warnings.empty());
  ASSERT_TRUE(inspection->extents.has_value());
  EXPECT_NEAR((*inspection->extents)[1].y, 100, 0.5);  // the half-circle top of the outline

  auto r = import_dxf_sketch(file_bytes(text), {});
  ASSERT_TRUE(r.has_value()) << r.error();
  // Three of the eleven lines remain. The eight that are gone match the eight shapes on Defpoints,
  // whose last layer flag is set like that of MASSE in the R12 file.
  EXPECT_EQ(r->counts, (DxfCounts{
                           {"arc", 1}, {"circle", 8}, {"ellipse", 1}, {"line", 3}, {"spline", 1}, {"text", 3}}));
  // front() is evaluated only if the expectation fails, so it is not called on an empty list.
  EXPECT_TRUE(r->warnings.empty()) << r->warnings.front();
}

TEST(DxfRealWorld, R2007WithUtf8TextInInches) {
  const auto both = read_both("r2007_gasket.dxf");
  const DxfDrawing& d = both.ascii;
  EXPECT_EQ(d.version, "AC1021");
  EXPECT_EQ(d.layers.at(1).name, "Dichtung \xC3\xBC" "ber");
  EXPECT_EQ(texts(d), (std::vector<std::string>{"Ma\xC3\x9F \xC3\x98" "30 \xE2\x80\x93 Dichtung",
                                                "Temp \xC2\xB1 5\xC2\xB0" "C", "Hinweis: \xC3\xA4\xC3\xB6\xC3\xBC"}));
  // Extrusion (0, 0, -1): the arc's centre mirrors to (1, 0) and it runs
  // clockwise from (0.5, 0).
  const auto& arc = std::get<part::ArcCurve>(*d.shapes[1].curve());
  EXPECT_NEAR(arc.center.x, 1, 1e-12);
  EXPECT_NEAR(arc.sweep, -std::numbers::pi / 2, 1e-12);
  const Vec2 start = part::curve_point_at(arc, 0);
  EXPECT_NEAR(start.x, 0.5, 1e-12);
  EXPECT_EQ(std::get<DxfText>(d.shapes[3].geometry).align, 1);

  const std::string text = file_text("r2007_gasket.dxf");
  auto r = import_dxf_sketch(file_bytes(text), {});
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->units, "in");
  EXPECT_EQ(r->scale_to_mm, 25.4);
  // The radius in the file is 1.5 inches: 1.5 * 25.4 = 38.1. Entities are therefore in
  // millimetres, while units still names the unit of the file.
  EXPECT_NEAR(std::get<part::CircleEntity>(r->entities[0]).radius, 38.1, 1e-12);
}

}  // namespace
}  // namespace lv::dxf
