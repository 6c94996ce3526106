// STEP files written by another system: each imports as one exact, valid
// solid with the volume the writer reads back from its own file. Among them
// are the faces other systems write without seam edges: a sphere and a torus
// of one face, a cone closed at its apex, B-spline sides closed in one
// direction. Written back by this kernel, each file reads back the same,
// with no edge along its surface's seam and every loop the right way round.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "kernel/adapter/mass_properties.hpp"
#include "kernel/adapter/step_export.hpp"
#include "kernel/adapter/step_import.hpp"
#include "kernel/adapter/tests/step_file_checks.hpp"
#include "kernel/adapter/validity.hpp"
#include "kernel/geometry/surface_search.hpp"
#include "kernel/io/step_edge_form.hpp"
#include "kernel/boolean/boolean_driver.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/modeling/tests/test_support.hpp"

namespace lv::adapter {
namespace {

std::string sample_bytes(const std::string& name) {
  std::ifstream in(LV_TEST_DATA_DIR + "/step-samples/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The first thing wrong with the file's import, or nothing.
std::string import_fault(const std::string& bytes, double volume) {
  const auto result = import_step(bytes);
  if (!result.has_value()) return "refused: " + result.error().message;
  if (result->bodies.size() != 1) return "bodies: " + std::to_string(result->bodies.size());
  if (!result->warnings.empty()) return "warning: " + result->warnings.front();
  for (const auto& n : result->notices) {
    if (n.warning) return "notice: " + n.message;
  }
  const auto& body = result->bodies.front();
  if (!body.exact) return "not exact";
  const auto report = check_validity(body.body);
  if (!report.valid) return "invalid: " + report.problem.value_or("");
  const auto mass = body_mass_properties(body.body);
  if (!mass.has_value()) return "mass: " + mass.error().message;
  if (!(std::abs(mass->volume - volume) <= 1e-6 * volume)) {
    return "volume " + std::to_string(mass->volume) + " instead of " + std::to_string(volume);
  }
  return {};
}

std::vector<std::string> comma_items(const std::string& list) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (std::size_t at = 0; at <= list.size(); ++at) {
    if (at == list.size() || list[at] == ',') {
      out.push_back(list.substr(from, at - from));
      from = at + 1;
    }
  }
  return out;
}

// One knot direction of a spline written clamped (end multiplicities
// degree + 1) rewritten as other systems write a periodic spline: end
// multiplicities degree and 1, one knot more at each end past the range,
// as far beyond it as the span at the other end is wide. The spline is the
// same over its range knot p .. knot n: next to a range end repeated degree
// times, the knot outside takes no part in it. A direction not clamped is
// left as it is.
void unclamp_direction(long degree, std::string& multiplicities, std::string& knots) {
  std::vector<long> m;
  for (const std::string& item : comma_items(multiplicities)) m.push_back(std::stol(item));
  std::vector<double> k;
  for (const std::string& item : comma_items(knots)) k.push_back(std::stod(item));
  if (m.size() < 2 || m.size() != k.size() || m.front() != degree + 1 || m.back() != degree + 1) return;
  const std::size_t last = k.size() - 1;
  m.front() = degree;
  m.back() = degree;
  m.insert(m.begin(), 1);
  m.push_back(1);
  const double before = k.front() - (k[last] - k[last - 1]);
  const double after = k[last] + (k[1] - k[0]);
  k.insert(k.begin(), before);
  k.push_back(after);
  multiplicities.clear();
  knots.clear();
  for (std::size_t i = 0; i < m.size(); ++i) {
    multiplicities += fmt::format("{}{}", i == 0 ? "" : ",", m[i]);
    knots += fmt::format("{}{:.17E}", i == 0 ? "" : ",", k[i]);
  }
}

// The last `count` parenthesised lists of an entity, each between a comma
// and the comma before its knot form: [open, close) of each list's items,
// first to last; none when the entity does not end so.
std::optional<std::vector<std::pair<std::size_t, std::size_t>>> last_lists(const std::string& entity,
                                                                          std::size_t count) {
  std::size_t at = entity.rfind(',');
  if (at == std::string::npos) return std::nullopt;
  std::vector<std::pair<std::size_t, std::size_t>> lists(count);
  for (std::size_t i = count; i-- > 0;) {
    if (at == 0 || entity[at - 1] != ')') return std::nullopt;
    const std::size_t open = entity.rfind('(', at - 1);
    if (open == std::string::npos || open == 0 || entity[open - 1] != ',') return std::nullopt;
    lists[i] = {open + 1, at - 1};
    at = open - 1;
  }
  return lists;
}

// The file with every B-spline curve, surface and parameter curve given by
// its knots rewritten in each clamped direction by unclamp_direction, as
// OCCT writes back a file of closed splines it has read.
std::string with_unclamped_end_knots(const std::string& text) {
  static const std::regex curve(R"(^#\d+=B_SPLINE_CURVE_WITH_KNOTS\('[^']*',(\d+),)");
  static const std::regex surface(R"(^#\d+=B_SPLINE_SURFACE_WITH_KNOTS\('[^']*',(\d+),(\d+),)");
  std::string out;
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t end = std::min(text.find(';', from), text.size());
    std::string entity = text.substr(from, end - from);
    std::string compact;
    for (const char c : entity) {
      if (c != '\n' && c != '\r' && c != ' ') compact += c;
    }
    std::smatch m;
    const bool is_surface = std::regex_search(compact, m, surface);
    if (is_surface || std::regex_search(compact, m, curve)) {
      const std::size_t directions = is_surface ? 2 : 1;
      if (const auto lists = last_lists(compact, 2 * directions)) {
        std::vector<std::string> items;
        for (const auto& [a, b] : *lists) items.push_back(compact.substr(a, b - a));
        for (std::size_t d = 0; d < directions; ++d) {
          unclamp_direction(std::stol(m[1 + d].str()), items[d], items[directions + d]);
        }
        std::string rewritten = compact.substr(0, lists->front().first - 1);
        for (std::size_t i = 0; i < items.size(); ++i) rewritten += fmt::format("{}({})", i == 0 ? "" : ",", items[i]);
        entity = "\n" + rewritten + compact.substr(lists->back().second + 1);
      }
    }
    out += entity;
    if (end < text.size()) out += ';';
    from = end + 1;
  }
  return out;
}

struct Sample {
  const char* file;
  double volume;
};

const Sample kSamples[] = {
    {"box.step", 6000.0},
    {"cylinder.step", 942.477796},
    {"sphere.step", 1436.75504},
    {"torus.step", 1776.52879},
    {"cone.step", 376.991118},
    {"lprofile.step", 992.0},
    {"plate_hole_cut.step", 7497.34518},
    {"box_cut_sphere.step", 943.451332},
    {"steinmetz.step", 341.333333},
    {"cyl_union_cyl.step", 1361.891},
    {"box_fillet12.step", 5804.69611},
    {"box_chamfer3.step", 5885.33333},
    {"cyl_rim_fillet.step", 928.324987},
    {"loft3_bspline.step", 2099.17279},
    // The writer's own reading; the revolved profile integrates to
    // 1439.37627 (2.5e-7 above it).
    {"revolve_bspline.step", 1439.37591},
};

TEST(StepSamples, ImportAsOneExactSolidWithTheirVolume) {
  for (const Sample& c : kSamples) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(import_fault(sample_bytes(c.file), c.volume), "");
  }
}

// The samples with splines, each spline's clamped ends rewritten as OCCT
// writes a closed spline back (the loft's closed side and its rims among
// them): the same solid, exact and valid, of the volume read from the
// sample to 1e-9. The side read over its whole knot span, past its range,
// was not tessellated and the loft was kept as a mesh.
// The ball, the ring and the cylinder, whose edges all run along lines of
// their surfaces' charts, import with the volume and area of their closed
// forms to the rounding of the sums.
TEST(StepSamples, RoundSolidsHaveTheirClosedFormVolumeAndArea) {
  constexpr double pi = std::numbers::pi;
  struct Case {
    const char* name;
    double volume;
    double area;
  };
  const Case cases[] = {{"sphere.step", 4.0 / 3.0 * pi * 343.0, 4.0 * pi * 49.0},
                        {"torus.step", 2.0 * pi * pi * 10.0 * 9.0, 4.0 * pi * pi * 10.0 * 3.0},
                        {"cylinder.step", pi * 25.0 * 12.0, 2.0 * pi * 5.0 * 17.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = import_step(sample_bytes(c.name));
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->bodies.size(), 1u);
    ASSERT_TRUE(result->bodies.front().exact);
    const auto mass = body_mass_properties(result->bodies.front().body);
    ASSERT_TRUE(mass.has_value());
    EXPECT_NEAR(mass->volume, c.volume, 4e-15 * c.volume);
    EXPECT_NEAR(mass->area, c.area, 4e-15 * c.area);
  }
}

TEST(StepSamples, SplinesWithUnclampedEndKnotsReadAsTheirClampedForm) {
  std::size_t rewritten = 0;
  for (const Sample& c : kSamples) {
    SCOPED_TRACE(c.file);
    const std::string bytes = sample_bytes(c.file);
    const std::string unclamped = with_unclamped_end_knots(bytes);
    if (unclamped == bytes) continue;
    ++rewritten;
    const auto original = import_step(bytes);
    ASSERT_TRUE(original.has_value()) << original.error().message;
    ASSERT_EQ(original->bodies.size(), 1u);
    const auto volume = body_mass_properties(original->bodies.front().body);
    ASSERT_TRUE(volume.has_value()) << volume.error().message;
    EXPECT_EQ(import_fault(unclamped, volume->volume), "");
    const auto read = import_step(unclamped);
    ASSERT_TRUE(read.has_value()) << read.error().message;
    ASSERT_EQ(read->bodies.size(), 1u);
    const auto mass = body_mass_properties(read->bodies.front().body);
    ASSERT_TRUE(mass.has_value()) << mass.error().message;
    EXPECT_NEAR(mass->volume, volume->volume, 1e-9 * volume->volume);
  }
  // The fillets, the crossed cylinders' rims, the loft and the revolved
  // profile.
  EXPECT_EQ(rewritten, 6u);
}

TEST(StepSamples, WrittenBackWholeWithEdgesOffTheirSeams) {
  for (const Sample& c : kSamples) {
    SCOPED_TRACE(c.file);
    const auto imported = import_step(sample_bytes(c.file));
    ASSERT_TRUE(imported.has_value()) << imported.error().message;
    ASSERT_EQ(imported->bodies.size(), 1u);
    const std::vector<api::BodyHandle> bodies{imported->bodies.front().body};
    const auto text = export_step(bodies, c.file);
    ASSERT_TRUE(text.has_value()) << text.error().message;
    EXPECT_EQ(testing::count_entities(*text, "MANIFOLD_SOLID_BREP"), 1u);
    EXPECT_EQ(testing::edges_off_their_vertices(*text), std::vector<std::string>{});
    EXPECT_EQ(testing::edges_along_seams(*text), std::vector<std::string>{});
    EXPECT_EQ(testing::loops_against_their_faces(*text), std::vector<std::string>{});
    EXPECT_EQ(import_fault(*text, c.volume), "");
  }
}

// The crossed cylinders' meeting edges are another system's B-splines,
// fitted through points on both cylinders and standing up to 1.2e-8 off
// them between those points (within the file's 1e-7, past the writer's
// 7.8e-9 for their size), on them at the quarters. Written back, each
// curved edge lies on both of its faces' surfaces within the writer's
// tolerance at every 64th: found again where the two surfaces meet, as an
// edge off its surfaces is. Kept as it was, it stood where no
// parameter-space curve could follow it within the tolerance, and each was
// fitted to the most pieces and then again at the fallback. (The file's
// straight edges along the cylinders stand 1.1e-8 off them as well; a
// straight edge is written as its line.)
TEST(StepSamples, CrossedCylindersWrittenBackWithTheirCurvedEdgesOnBothFaces) {
  const auto imported = import_step(sample_bytes("cyl_union_cyl.step"));
  ASSERT_TRUE(imported.has_value()) << imported.error().message;
  ASSERT_EQ(imported->bodies.size(), 1u);
  const auto text = export_step(std::vector<api::BodyHandle>{imported->bodies.front().body}, "crossed");
  ASSERT_TRUE(text.has_value()) << text.error().message;
  std::vector<std::string> faults;
  const auto shells = testing::written_shells(*text, faults);
  ASSERT_EQ(faults, std::vector<std::string>{});
  ASSERT_EQ(shells.size(), 1u);
  const topology::CompressedShell& shell = shells.front();
  std::vector<std::vector<std::size_t>> faces_of(shell.edges.size());
  for (std::size_t f = 0; f < shell.faces.size(); ++f) {
    for (const auto& loop : shell.faces[f].boundaries) {
      for (const auto& use : loop) faces_of.at(use.index).push_back(f);
    }
  }
  std::size_t curved = 0;
  for (std::size_t e = 0; e < shell.edges.size(); ++e) {
    const geometry::Curve& curve = shell.edges[e].curve;
    if (std::holds_alternative<geometry::Line>(curve)) continue;
    ++curved;
    const auto [t0, t1] = geometry::curve_range_tuple(curve);
    std::vector<core::Point3> points;
    for (int k = 0; k <= 64; ++k) points.push_back(geometry::curve_subs(curve, t0 + (t1 - t0) * k / 64.0));
    const double tol = io::step_fit_tolerance(points_size(points));
    for (const std::size_t f : faces_of[e]) {
      const geometry::Surface& surface = shell.faces[f].surface;
      double off = 0.0;
      for (const core::Point3& p : points) {
        const auto uv = geometry::surface_search_nearest_parameter(surface, p, std::nullopt, 100);
        ASSERT_TRUE(uv.has_value());
        off = std::max(off, core::distance(geometry::surface_subs(surface, uv->first, uv->second), p));
      }
      EXPECT_LE(off, tol) << "edge " << e << " on face " << f;
    }
  }
  // The four arcs where the cylinders meet and the rims.
  EXPECT_GE(curved, 4u);
}

// The revolved B-spline side integrates exactly: pi times the integral of
// x(t)^2 z'(t) over its profile is 1439.3762698881098 (to 17 digits), and
// the solid's volume is that as read and as written back and read again.
// Off by parts per million where a seam's edge or a parameter line across
// the profile's knots was integrated by one rule over the whole profile.
TEST(StepSamples, RevolvedSplineSideHasItsClosedFormVolume) {
  constexpr double kVolume = 1439.3762698881098;
  const auto first = import_step(sample_bytes("revolve_bspline.step"));
  ASSERT_TRUE(first.has_value()) << first.error().message;
  ASSERT_EQ(first->bodies.size(), 1u);
  const auto text = export_step(std::vector<api::BodyHandle>{first->bodies.front().body}, "revolve");
  ASSERT_TRUE(text.has_value()) << text.error().message;
  const auto again = import_step(*text);
  ASSERT_TRUE(again.has_value()) << again.error().message;
  ASSERT_EQ(again->bodies.size(), 1u);
  for (const auto* result : {&*first, &*again}) {
    ASSERT_TRUE(result->bodies.front().exact);
    const auto mass = body_mass_properties(result->bodies.front().body);
    ASSERT_TRUE(mass.has_value()) << mass.error().message;
    EXPECT_NEAR(mass->volume, kVolume, 1e-12 * kVolume);
  }
}

// Booleans take the revolved spline side as read: a box on one side of a
// plane through the axis halves the solid (the profile is the same at every
// angle), and a slab below z = 7 keeps pi times the profile's integral up
// to that height, 845.32380672519134 (the cut keeps the rest). Union and
// intersection add up to the two volumes. The same holds with every face's
// surface in the other parameter order (the revolution's angle first, as a
// file may write it).
TEST(StepSamples, BooleansOnTheRevolvedSplineSideHaveClosedFormVolumes) {
  constexpr double kVolume = 1439.3762698881098;
  constexpr double kBelowSeven = 845.32380672519134;
  const auto imported = import_step(sample_bytes("revolve_bspline.step"));
  ASSERT_TRUE(imported.has_value()) << imported.error().message;
  ASSERT_EQ(imported->bodies.size(), 1u);
  const api::BodyHandle read = imported->bodies.front().body;
  const api::BodyHandle turned = modeling::testing::faces_turned_over(read);
  const auto volume = [](const std::expected<api::BodyHandle, api::KernelError>& body) {
    EXPECT_TRUE(body.has_value()) << body.error().message;
    if (!body) return 0.0;
    const auto mass = body_mass_properties(*body);
    EXPECT_TRUE(mass.has_value()) << mass.error().message;
    return mass ? mass->volume : 0.0;
  };
  struct Case {
    const char* name;
    core::Point3 low;
    core::Point3 high;
    double inside;
  };
  const Case cases[] = {
      {"half by a plane through the axis", {0, -20, -1}, {20, 20, 13}, 0.5 * kVolume},
      {"slab across the spline side", {-20, -20, -1}, {20, 20, 7}, kBelowSeven},
  };
  for (const bool over : {false, true}) {
    SCOPED_TRACE(over ? "faces turned over" : "as read");
    const api::BodyHandle& solid = over ? turned : read;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const auto box = modeling::make_box(c.low, c.high);
      ASSERT_TRUE(box.has_value());
      const double box_volume = (c.high.x - c.low.x) * (c.high.y - c.low.y) * (c.high.z - c.low.z);
      const double common = volume(boolean::boolean(solid, *box, boolean::BooleanOp::Intersect));
      const double rest = volume(boolean::boolean(solid, *box, boolean::BooleanOp::Cut));
      const double both = volume(boolean::boolean(solid, *box, boolean::BooleanOp::Union));
      EXPECT_NEAR(common, c.inside, 1e-9 * kVolume);
      EXPECT_NEAR(rest, kVolume - c.inside, 1e-9 * kVolume);
      EXPECT_NEAR(both + common, kVolume + box_volume, 1e-9 * (kVolume + box_volume));
    }
  }
}

}  // namespace
}  // namespace lv::adapter
