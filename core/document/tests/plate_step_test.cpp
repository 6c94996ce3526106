// A user's plate exported as STEP: a 120 x 80 x 10 plate with R5 corners,
// a chamfered top edge, a pocket and holes is written with its holes and
// corners as cylinders, the chamfer's corners as cones and its round edges
// as circles, no surface or curve as a B-spline, below 150 KB, and the
// independent reader (OCCT, where its development packages are installed)
// reads it as one valid solid of the part's volume, which is the closed
// form's.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include <fmt/format.h>

#include "core/document/mass_properties.hpp"
#include "core/document/model_export.hpp"
#include "core/document/tests/part_fixture.hpp"

namespace lv::document {
namespace {

constexpr std::string_view kPlate = R"([
  {"id": "s", "type": "sketch", "plane": {"base": "XY"},
   "profiles": [{"kind": "path", "start": [0, 0], "segments": [{"line": [120, 0]}, {"line": [120, 80]}, {"line": [0, 80]}, {"line": [0, 0]}]}]},
  {"id": "body", "type": "extrude", "sketch": "s", "distance": 10, "operation": "new"},
  {"id": "corners", "type": "fillet", "edges": {"parallel": "Z"}, "radius": 5},
  {"id": "edge", "type": "chamfer", "edges": {"plane": "max_z"}, "distance": 1},
  {"id": "sp", "type": "sketch", "plane": {"base": "XY", "offset": 6},
   "profiles": [{"kind": "path", "start": [40, 25], "segments": [{"line": [80, 25]}, {"line": [80, 55]}, {"line": [40, 55]}, {"line": [40, 25]}]}]},
  {"id": "pocket", "type": "extrude", "sketch": "sp", "distance": 4, "operation": "cut"},
  {"id": "holes", "type": "hole", "plane": {"base": "XY", "offset": 10},
   "points": [[10, 10], [110, 10], [10, 70], [110, 70], [60, 12], [60, 68]], "diameter": 6.6, "through": true}
])";

std::size_t count(const std::string& text, std::string_view kind) {
  std::size_t n = 0;
  const std::string needle = fmt::format(" = {}(", kind);
  for (std::size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
  return n;
}

// Instances of a kind anywhere, also as a record of a complex entity (a
// rational B-spline is one).
std::size_t records(const std::string& text, std::string_view kind) {
  std::size_t n = 0;
  const std::string needle = fmt::format("{}(", kind);
  for (std::size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) {
    const char before = p == 0 ? ' ' : text[p - 1];
    if (before == ' ' || before == '\n') ++n;
  }
  return n;
}

TEST(PlateStep, HolesAsCylindersAndReadBackWhole) {
  auto state = make_lumovessa_state(std::make_shared<interface::KernelObject>());
  const std::string id = testing::open_part(*state, testing::part_with(kPlate));
  const auto mass = body_mass_properties(*state, id, std::nullopt);
  ASSERT_TRUE(mass.has_value()) << mass.error().message;
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / fmt::format("lv_plate_{}.step", ::getpid());
  const auto exported = export_model_file(*state, id, file.string(), mesh_export::ExportFormat::Step);
  ASSERT_TRUE(exported.has_value()) << exported.error().message;
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::printf("plate: %zu bytes, %zu faces, volume %.9f\n", text.size(), count(text, "ADVANCED_FACE"), mass->volume);
  // The closed form: the rounded rectangle's prism, less the chamfer (its
  // triangle along the straight edges and turned about each corner's axis,
  // Pappus), the pocket and the holes.
  const double pi = std::acos(-1.0);
  const double chamfer = 0.5 * (2 * 110 + 2 * 70) + 0.5 * 2 * pi * (14.0 / 3.0);
  const double closed = (120 * 80 - (4 - pi) * 25) * 10 - chamfer - 40 * 30 * 4 - 6 * pi * 3.3 * 3.3 * 10;
  EXPECT_NEAR(mass->volume, closed, 1e-9 * closed);
  // Six holes and four corners, each at least one cylinder face; every
  // hole's and corner's rims are circles; the chamfer turns about each
  // corner's axis as a cone.
  EXPECT_GE(count(text, "CYLINDRICAL_SURFACE"), 10u);
  EXPECT_EQ(count(text, "CONICAL_SURFACE"), 4u);
  EXPECT_GE(count(text, "CIRCLE"), 12u);
  EXPECT_EQ(records(text, "B_SPLINE_SURFACE"), 0u);
  EXPECT_EQ(records(text, "B_SPLINE_CURVE"), 0u);
  EXPECT_EQ(records(text, "B_SPLINE_CURVE_WITH_KNOTS"), 0u);
  EXPECT_LT(text.size(), 150000u);
#ifdef LV_OCCT_STEP_READER
  std::FILE* pipe = ::popen(fmt::format("{} '{}'", LV_OCCT_STEP_READER, file.string()).c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string line;
  for (int c; (c = std::fgetc(pipe)) != EOF && c != '\n';) line.push_back(static_cast<char>(c));
  ::pclose(pipe);
  EXPECT_NE(line.find("\"valid\":true"), std::string::npos) << line;
  EXPECT_NE(line.find("\"solids\":1"), std::string::npos) << line;
  const std::size_t at = line.find("\"volume\":");
  ASSERT_NE(at, std::string::npos) << line;
  const double volume = std::strtod(line.c_str() + at + 9, nullptr);
  EXPECT_NEAR(volume, mass->volume, 1e-9 * mass->volume) << line;
#endif
  if (!std::getenv("LV_KEEP_PLATE")) std::filesystem::remove(file);
}

}  // namespace
}  // namespace lv::document
