// Booleans on imported bodies whose sphere faces reach round more of their
// sphere than the kernel's own quarter lunes: seven eighths of a ball (its
// sphere face brought in as a lune of three quarters of the sphere between
// two half meridians and an eighth beside it) and a box less a half ball
// (a hemisphere bounded by a great circle through both poles). Wires through
// a pole of such a face were carried into its parameters the nearer way
// round the pole, which bounds the narrower piece of the sphere: the three
// quarter lune was meshed, divided and measured as the quarter lune beside
// it, and every Boolean that reached it failed ("not oriented and closed",
// "no boundary shells") or came out with the wrong volume. Each case is
// checked by inclusion-exclusion and by the closed form of the common part.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "boolean_fixtures.hpp"
#include "kernel/adapter/mass_properties.hpp"
#include "kernel/adapter/step_import.hpp"
#include "kernel/adapter/validity.hpp"
#include "kernel/boolean/boolean_driver.hpp"
#include "kernel/boolean/pipeline.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/modeling/primitives.hpp"

namespace lv::boolean {
namespace {

using core::kPi;

// The one body of a file among the adapter's test data.
api::BodyHandle adapter_data_body(const std::string& name) {
  const auto path = (std::filesystem::path(LV_TEST_DATA_DIR) / "../../../adapter/tests/data" / name).lexically_normal();
  std::ifstream in(path, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto r = adapter::import_step(bytes);
  if (!r || r->bodies.size() != 1 || !r->bodies.front().exact) throw std::runtime_error("cannot import " + name);
  return r->bodies.front().body;
}

double volume_of_body(const api::BodyHandle& body) { return adapter::body_mass_properties(body)->volume; }

// The part of a ball of radius r that a coaxial cylinder of radius a takes.
double bored_core(double r, double a) { return 4.0 * kPi / 3.0 * (r * r * r - std::pow(r * r - a * a, 1.5)); }

// A cap of height h of a ball of radius r.
double cap(double r, double h) { return kPi * h * h * (3.0 * r - h) / 3.0; }

struct WideSphereCase {
  std::string what;
  api::BodyHandle tool;
  double common;  // the closed form of the intersection
};

// Each operation of the body and the tool is a valid solid; the
// intersection has its closed form, the cut and the union what
// inclusion-exclusion leaves.
void expect_cases(const api::BodyHandle& body, double volume, const std::vector<WideSphereCase>& cases) {
  for (const WideSphereCase& c : cases) {
    SCOPED_TRACE(c.what);
    const double tool = volume_of_body(c.tool);
    const double expected[] = {c.common, volume - c.common, volume + tool - c.common};
    const BooleanOp ops[] = {BooleanOp::Intersect, BooleanOp::Cut, BooleanOp::Union};
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE(std::string(boolean_op_word(ops[k])));
      const auto r = boolean(body, c.tool, ops[k]);
      ASSERT_TRUE(r) << r.error().message;
      const auto report = adapter::check_solid_validity(test::solid(*r));
      EXPECT_TRUE(report.valid) << report.problem.value_or("");
      EXPECT_NEAR(volume_of_body(*r), expected[k], 1e-7 * (volume + tool));
    }
  }
}

// The imported ball of radius 10 less the octant x, y, z > 0. Its sphere
// faces mesh to seven eighths of the sphere (the mesh's chords a little
// short of it), and tools through its poles (the south pole inside the
// three quarter lune, the north pole a corner of it), below it and beside
// it cut, join and meet it as the ball's closed forms say.
TEST(WideSphereFaces, SevenEighthsOfABall) {
  const double r = 10.0;
  const api::BodyHandle body = adapter_data_body("import-cases/ball_octant_cut.step");
  const double volume = 7.0 / 8.0 * 4.0 * kPi * r * r * r / 3.0;
  ASSERT_NEAR(volume_of_body(body), volume, 1e-9 * volume);

  const auto& faces = test::solid(body).boundaries.at(0).faces;
  const auto meshed = tessellate_faces_best_of_two(faces, 0.01);
  double sphere_area = 0.0;
  for (std::size_t i = 0; i < faces.size(); ++i) {
    if (!std::holds_alternative<geometry::SphericalSurface>(faces[i].surface())) continue;
    const auto mesh = meshed.at(i).mesh->copy();
    ASSERT_TRUE(mesh);
    for (const auto& t : mesh->triangles) {
      const core::Point3 a = mesh->positions.at(t[0].pos);
      const core::Vector3 ab = mesh->positions.at(t[1].pos) - a;
      sphere_area += 0.5 * core::magnitude(core::cross(ab, mesh->positions.at(t[2].pos) - a));
    }
  }
  const double whole = 7.0 / 8.0 * 4.0 * kPi * r * r;
  EXPECT_LT(sphere_area, whole);
  EXPECT_GT(sphere_area, 0.995 * whole);

  const double a = 1.5;
  expect_cases(body, volume,
               {
                   // Through both poles: the core less its eighth in the octant.
                   {"cylinder through both poles", modeling::make_cylinder({0, 0, -20}, {0, 0, 1}, a, 40).value(),
                    7.0 / 8.0 * bored_core(r, a)},
                   {"cylinder from the centre through the south pole",
                    modeling::make_cylinder({0, 0, 0}, {0, 0, -1}, a, 20).value(), bored_core(r, a) / 2.0},
                   {"cylinder from the centre through the north pole",
                    modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, a, 20).value(), 3.0 / 8.0 * bored_core(r, a)},
                   {"cylinder along x", modeling::make_cylinder({-20, 0, 0}, {1, 0, 0}, a, 40).value(),
                    7.0 / 8.0 * bored_core(r, a)},
                   {"box below, across the ball", modeling::make_box({-15, -15, -20}, {15, 15, -5}).value(),
                    cap(r, 5.0)},
                   {"box below, off the axis", modeling::make_box({-15, -12, -20}, {14, 15, -7}).value(), cap(r, 3.0)},
                   {"ball on the south pole", modeling::make_sphere({0, 0, -10}, 5).value(),
                    test::lens_volume(r, 5.0, 10.0)},
                   // Beside it, off the poles, where x < 0: a whole lens (the
                   // quarter lune's mesh stood in for the face and lay apart
                   // from the ball).
                   {"ball beside", modeling::make_sphere({-10, -1, 0.5}, 4).value(),
                    test::lens_volume(r, 4.0, std::sqrt(101.25))},
                   // The lens lies above z = 6: the octant takes a quarter of it.
                   {"ball on the north pole", modeling::make_sphere({0, 0, 10}, 4).value(),
                    0.75 * test::lens_volume(r, 4.0, 10.0)},
               });
}

// The box [0, 10]^3 less the half ball of radius 3 about (10, 5, 5): its
// hemisphere is bounded by the great circle x = 10 through both poles of
// the sphere. A cylinder along z through both poles, one along x through
// the hemisphere's deepest point, a box below and a ball on that point.
TEST(WideSphereFaces, BoxLessAHalfBall) {
  const api::BodyHandle body = adapter_data_body("step-samples/box_cut_sphere.step");
  const double volume = 1000.0 - 18.0 * kPi;
  ASSERT_NEAR(volume_of_body(body), volume, 1e-9 * volume);
  const double half_core = bored_core(3.0, 1.0) / 2.0;
  expect_cases(body, volume,
               {
                   {"cylinder through both poles", modeling::make_cylinder({10, 5, -5}, {0, 0, 1}, 1, 20).value(),
                    5.0 * kPi - half_core},
                   {"cylinder along x", modeling::make_cylinder({-5, 5, 5}, {1, 0, 0}, 1, 20).value(),
                    10.0 * kPi - half_core},
                   // The box's slab z < 4 less the half ball's cap below it.
                   {"box below", modeling::make_box({5, -1, -5}, {15, 11, 4}).value(), 200.0 - cap(3.0, 2.0) / 2.0},
                   {"ball on the hemisphere", modeling::make_sphere({7, 5, 5}, 1.5).value(),
                    4.0 * kPi * 1.5 * 1.5 * 1.5 / 3.0 - test::lens_volume(3.0, 1.5, 3.0)},
               });
}

}  // namespace
}  // namespace lv::boolean

namespace lv::boolean {
namespace {

// A ball of radius 10 about the origin written as two lunes of its sphere
// between the half meridians at longitudes 0 and 270 degrees (in the planes
// y = 0, x > 0 and x = 0, y < 0), joined at both poles: a lune of three
// quarters of the sphere and one of a quarter, each bounded by one loop of
// the two half circles, counter-clockwise seen from outside.
std::string ball_of_two_lunes_step() {
  return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('','',(''),(''),'','','');\n"
         "FILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\nENDSEC;\nDATA;\n"
         "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=DIRECTION('',(0.,0.,1.));\n#3=DIRECTION('',(1.,0.,0.));\n"
         "#4=AXIS2_PLACEMENT_3D('',#1,#2,#3);\n#5=SPHERICAL_SURFACE('',#4,10.);\n"
         "#6=DIRECTION('',(0.,-1.,0.));\n#7=AXIS2_PLACEMENT_3D('',#1,#6,#3);\n#8=CIRCLE('',#7,10.);\n"
         "#9=DIRECTION('',(-1.,0.,0.));\n#10=AXIS2_PLACEMENT_3D('',#1,#9,#6);\n#11=CIRCLE('',#10,10.);\n"
         "#12=CARTESIAN_POINT('',(0.,0.,-10.));\n#13=VERTEX_POINT('',#12);\n"
         "#14=CARTESIAN_POINT('',(0.,0.,10.));\n#15=VERTEX_POINT('',#14);\n"
         "#16=EDGE_CURVE('',#13,#15,#8,.T.);\n#17=EDGE_CURVE('',#13,#15,#11,.T.);\n"
         "#18=ORIENTED_EDGE('',*,*,#16,.T.);\n#19=ORIENTED_EDGE('',*,*,#17,.F.);\n#20=EDGE_LOOP('',(#18,#19));\n"
         "#21=FACE_OUTER_BOUND('',#20,.T.);\n#22=ADVANCED_FACE('',(#21),#5,.T.);\n"
         "#23=ORIENTED_EDGE('',*,*,#17,.T.);\n#24=ORIENTED_EDGE('',*,*,#16,.F.);\n#25=EDGE_LOOP('',(#23,#24));\n"
         "#26=FACE_OUTER_BOUND('',#25,.T.);\n#27=ADVANCED_FACE('',(#26),#5,.T.);\n"
         "#28=CLOSED_SHELL('',(#22,#27));\n#29=MANIFOLD_SOLID_BREP('',#28);\nENDSEC;\nEND-ISO-10303-21;\n";
}

// The ball of a lune of three quarters and one of a quarter measures as
// the ball, and boxes near its north pole (a slab over the pole, one across
// the wide lune off the axis, one across the meridian at longitude 0)
// give all four operations as the closed form of a cap says or, without
// one, as the kernel's own ball (quarter lunes) gives the common part,
// and inclusion-exclusion the rest.
TEST(WideSphereFaces, BallOfTwoLunesWrittenAsStepText) {
  const double r = 10.0;
  const auto imported = adapter::import_step(ball_of_two_lunes_step());
  ASSERT_TRUE(imported) << imported.error().message;
  ASSERT_EQ(imported->bodies.size(), 1u);
  ASSERT_TRUE(imported->bodies.front().exact);
  const api::BodyHandle body = imported->bodies.front().body;
  const double volume = 4.0 * kPi * r * r * r / 3.0;
  ASSERT_NEAR(volume_of_body(body), volume, 1e-9 * volume);
  const api::BodyHandle own_ball = modeling::make_sphere({0, 0, 0}, r).value();
  const struct {
    const char* what;
    api::BodyHandle tool;
    std::optional<double> common;
  } cases[] = {
      {"slab over the pole", modeling::make_box({-15, -15, 6}, {15, 15, 15}).value(), cap(r, 4.0)},
      {"box across the wide lune", modeling::make_box({-6, 1, 7}, {-1, 5, 12}).value(), std::nullopt},
      {"box across the meridian at 0", modeling::make_box({2, -2, 8}, {5, 2, 12}).value(), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const double tool = volume_of_body(c.tool);
    double common = 0.0;
    if (c.common) {
      common = *c.common;
    } else {
      const auto own = boolean(own_ball, c.tool, BooleanOp::Intersect);
      ASSERT_TRUE(own) << own.error().message;
      common = volume_of_body(*own);
    }
    const struct {
      const char* what;
      api::BodyHandle a;
      api::BodyHandle b;
      BooleanOp op;
      double expected;
    } ops[] = {
        {"intersect", body, c.tool, BooleanOp::Intersect, common},
        {"ball less box", body, c.tool, BooleanOp::Cut, volume - common},
        {"box less ball", c.tool, body, BooleanOp::Cut, tool - common},
        {"union", body, c.tool, BooleanOp::Union, volume + tool - common},
    };
    for (const auto& o : ops) {
      SCOPED_TRACE(o.what);
      const auto result = boolean(o.a, o.b, o.op);
      ASSERT_TRUE(result) << result.error().message;
      const auto report = adapter::check_solid_validity(test::solid(*result));
      EXPECT_TRUE(report.valid) << report.problem.value_or("");
      EXPECT_NEAR(volume_of_body(*result), o.expected, 1e-7 * (volume + tool));
    }
  }
}

}  // namespace
}  // namespace lv::boolean
