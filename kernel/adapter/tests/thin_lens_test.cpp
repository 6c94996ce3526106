// A thin lens read from STEP text: a plane disk closed by a spherical cap of
// height 1e-3 down to 1e-6 on a ball of radius up to 5e7, its centre that
// far from the body. Its volume over the exact faces against the closed form
// of a cap, pi H^2 (3 R - H) / 3, with H and R those of the doubles the text
// gives (the cap's height is the sum of the radius and the centre's height,
// exact in doubles, and the rim's radius follows from both).

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include <fmt/format.h>

#include "kernel/adapter/mass_properties.hpp"
#include "kernel/adapter/step_import.hpp"
#include "kernel/core/vector.hpp"

namespace lv::adapter {
namespace {

using core::Point3;
using core::Vector3;

struct LensPlacement {
  const char* name;
  Point3 base;    // the disk's centre
  Vector3 axis;   // towards the cap
  Vector3 along;  // to the disk's one vertex
};

struct ThinLens {
  double height = 0.0;  // of the cap, as the doubles give it
  double radius = 0.0;  // of the ball
  double rim = 0.0;
  std::string step;
};

ThinLens thin_lens(double nominal_height, const LensPlacement& at) {
  ThinLens lens;
  lens.radius = (100.0 + nominal_height * nominal_height) / (2.0 * nominal_height);
  const double centre = nominal_height - lens.radius;
  lens.height = lens.radius + centre;
  lens.rim = std::sqrt((lens.radius - centre) * lens.height);
  const auto p = [](const Point3& q) { return fmt::format("({:.17g},{:.17g},{:.17g})", q.x, q.y, q.z); };
  const auto d = [](const Vector3& q) { return fmt::format("({:.17g},{:.17g},{:.17g})", q.x, q.y, q.z); };
  const Point3 c = at.base + at.axis * centre;
  const Point3 v = at.base + at.along * lens.rim;
  lens.step = fmt::format(
      "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('','',(''),(''),'','','');\n"
      "FILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\nENDSEC;\nDATA;\n"
      "#1=CARTESIAN_POINT('',{0});\n#2=DIRECTION('',{1});\n#3=DIRECTION('',{2});\n"
      "#4=AXIS2_PLACEMENT_3D('',#1,#2,#3);\n#5=PLANE('',#4);\n#6=CARTESIAN_POINT('',{3});\n"
      "#7=AXIS2_PLACEMENT_3D('',#6,#2,#3);\n#8=SPHERICAL_SURFACE('',#7,{4:.17g});\n#9=CIRCLE('',#4,{5:.17g});\n"
      "#10=CARTESIAN_POINT('',{6});\n#11=VERTEX_POINT('',#10);\n#12=EDGE_CURVE('',#11,#11,#9,.T.);\n"
      "#13=ORIENTED_EDGE('',*,*,#12,.F.);\n#14=EDGE_LOOP('',(#13));\n#15=FACE_BOUND('',#14,.T.);\n"
      "#16=ADVANCED_FACE('',(#15),#5,.F.);\n#17=ORIENTED_EDGE('',*,*,#12,.T.);\n#18=EDGE_LOOP('',(#17));\n"
      "#19=FACE_BOUND('',#18,.T.);\n#20=ADVANCED_FACE('',(#19),#8,.T.);\n#21=CLOSED_SHELL('',(#16,#20));\n"
      "#22=MANIFOLD_SOLID_BREP('',#21);\nENDSEC;\nEND-ISO-10303-21;\n",
      p(at.base), d(at.axis), d(at.along), p(c), lens.radius, lens.rim, p(v));
  return lens;
}

double cap_volume(const ThinLens& lens) {
  const long double h = lens.height;
  const long double r = lens.radius;
  return static_cast<double>(std::numbers::pi_v<long double> * h * h * (3.0L * r - h) / 3.0L);
}

double imported_volume(const std::string& step) {
  const auto result = import_step(step);
  if (!result.has_value() || result->bodies.size() != 1 || !result->bodies.front().exact) return NAN;
  const auto mass = body_mass_properties(result->bodies.front().body);
  return mass.has_value() ? mass->volume : NAN;
}

// Placed where every coordinate of the ball's centre is a double (the moves
// are whole multiples of the spacing of doubles at the centre's distance,
// the turns quarter turns), the lens is the one the closed form measures:
// its volume within 1e-9 of it.
TEST(ThinLensVolume, PlacedExactlyMatchesTheCapToTheLastDigits) {
  const LensPlacement placements[] = {
      {"as given", {0, 0, 0}, {0, 0, 1}, {1, 0, 0}},
      {"moved", {3, -2, 0.5}, {0, 0, 1}, {1, 0, 0}},
      {"turned over", {0, 0, 0}, {0, 0, -1}, {0, 1, 0}},
      {"turned onto x", {0, 0, 0}, {-1, 0, 0}, {0, 0, 1}},
      {"turned and moved", {1, 0.25, -4}, {0, 1, 0}, {0, 0, -1}},
  };
  for (const double h : {1e-3, 1e-4, 1e-5, 1e-6}) {
    for (const LensPlacement& at : placements) {
      const ThinLens lens = thin_lens(h, at);
      const double expected = cap_volume(lens);
      const double volume = imported_volume(lens.step);
      EXPECT_NEAR(volume / expected - 1.0, 0.0, 1e-9) << "H " << h << ", " << at.name;
    }
  }
}

// Turned about a slanted axis, the ball's centre 5e7 away is stored to the
// spacing of doubles there, half an ulp of the radius in each coordinate:
// the cap's height is that uncertain, and its volume twice as much
// relatively as its height. Within that (and 1e-9) of the closed form.
TEST(ThinLensVolume, TurnedAnyWayIsRightToTheStoredCentre) {
  const Vector3 axis = core::normalize(Vector3{2, 3, 6});
  const Vector3 along = core::normalize(core::cross(axis, Vector3{1, 0, 0}));
  const LensPlacement at{"slanted", {1.5, -0.75, 2}, axis, along};
  for (const double h : {1e-3, 1e-4, 1e-5, 1e-6}) {
    const ThinLens lens = thin_lens(h, at);
    const double spacing = std::nextafter(lens.radius, INFINITY) - lens.radius;
    const double limit = 1e-9 + 4.0 * spacing / lens.height;
    const double expected = cap_volume(lens);
    const double volume = imported_volume(lens.step);
    EXPECT_NEAR(volume / expected - 1.0, 0.0, limit) << "H " << h;
  }
}

}  // namespace
}  // namespace lv::adapter
