#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "boolean_fixtures.hpp"
#include "kernel/adapter/mass_properties.hpp"
#include "kernel/adapter/validity.hpp"
#include "kernel/boolean/pipeline.hpp"
#include "kernel/boolean/result_shells.hpp"
#include "kernel/cancel/cancel_token.hpp"

namespace lv::boolean {
namespace {

using core::Point3;

constexpr double kPipelineTol = 0.002;

const topology::Solid& solid(const api::BodyHandle& b) { return test::solid(b); }

// The volume of a result, after the validity check.
double checked_volume(const topology::Solid& s) {
  const auto report = adapter::check_solid_validity(s);
  EXPECT_TRUE(report.valid) << report.problem.value_or("");
  const auto body = api::BodyHandle::make<topology::SolidBody>(s);
  const auto props = adapter::body_mass_properties(body);
  EXPECT_TRUE(props);
  return props ? props->volume : std::nan("");
}

TEST(BooleanPipeline, CubeMinusThroughCylinder) {
  const auto cube = *modeling::make_box({0, 0, 0}, {10, 10, 10});
  const auto cyl = *modeling::make_cylinder({5, 5, -5}, {0, 0, 1}, 2, 20);
  const auto cut = pipeline_cut(kPipelineTol, solid(cube), solid(cyl));
  ASSERT_TRUE(cut) << boolean_error_display(cut.error());
  EXPECT_NEAR(checked_volume(*cut), 1000 - 40 * std::numbers::pi, 1e-8 * (1000 - 40 * std::numbers::pi));
  const auto inter = pipeline_intersect(kPipelineTol, solid(cube), solid(cyl));
  ASSERT_TRUE(inter) << boolean_error_display(inter.error());
  EXPECT_NEAR(checked_volume(*inter), 40 * std::numbers::pi, 1e-8 * 40 * std::numbers::pi);
}

// A run asked for one shell builds and sews that one alone, face for face as
// a run of both builds it.
TEST(BooleanPipeline, OneShellAskedForIsTheSameShell) {
  const auto cube = *modeling::make_box({0, 0, 0}, {10, 10, 10});
  const auto cyl = *modeling::make_cylinder({5, 5, 5}, {0, 0, 1}, 2, 20);
  const auto fa = gather_boolean_faces(solid(cube));
  const auto fb = gather_boolean_faces(solid(cyl));
  const auto both = boolean_pipeline(fa, fb, kPipelineTol);
  const auto inter = boolean_pipeline(fa, fb, kPipelineTol, PipelineOutput::Intersection);
  const auto uni = boolean_pipeline(fa, fb, kPipelineTol, PipelineOutput::Union);
  ASSERT_TRUE(both && inter && uni);
  ASSERT_FALSE(both->intersection.empty());
  ASSERT_FALSE(both->union_shell.empty());
  EXPECT_TRUE(inter->union_shell.empty());
  EXPECT_TRUE(uni->intersection.empty());
  const auto volume = [](const std::vector<topology::Face>& faces) {
    auto s = finish_boolean_result("and", faces);
    EXPECT_TRUE(s);
    return s ? checked_volume(*s) : std::nan("");
  };
  EXPECT_EQ(inter->intersection.size(), both->intersection.size());
  EXPECT_EQ(uni->union_shell.size(), both->union_shell.size());
  EXPECT_EQ(volume(inter->intersection), volume(both->intersection));
  EXPECT_EQ(volume(uni->union_shell), volume(both->union_shell));
}

TEST(BooleanPipeline, CubeAndSphereOnItsCorner) {
  const auto cube = *modeling::make_box({0, 0, 0}, {10, 10, 10});
  const auto ball = *modeling::make_sphere({0, 0, 0}, 5);
  const auto inter = pipeline_intersect(kPipelineTol, solid(cube), solid(ball));
  ASSERT_TRUE(inter) << boolean_error_display(inter.error());
  const double expected = 125 * std::numbers::pi / 6;
  EXPECT_NEAR(checked_volume(*inter), expected, 1e-8 * expected);
}

// Coaxial sides of unlike radii on a turned axis: the strips of both side
// meshes have boxes that meet along the whole length, but the sides lie
// apart and find no curve. Radius gaps well beyond the meshes' reach and
// near it give the closed forms alike.
TEST(BooleanPipeline, CoaxialSidesOfUnlikeRadii) {
  const core::Vector3 axis = core::normalize(core::Vector3{1, 2, 3});
  constexpr double kOuter = 4.0;
  constexpr double kLength = 10.0;
  for (const double gap : {0.5, 0.05, 0.01}) {
    SCOPED_TRACE(testing::Message() << "gap=" << gap);
    const double inner = kOuter - gap;
    const auto a = *modeling::make_cylinder({1, 2, 3}, axis, kOuter, kLength);
    const auto b = *modeling::make_cylinder(Point3{1, 2, 3} - axis * 2.0, axis, inner, kLength + 4.0);
    const double pi = std::numbers::pi;
    const double both = pi * inner * inner * kLength;
    const struct {
      const char* name;
      std::expected<topology::Solid, BooleanError> result;
      double expected;
    } cases[] = {
        {"intersect", pipeline_intersect(kPipelineTol, solid(a), solid(b)), both},
        {"cut", pipeline_cut(kPipelineTol, solid(a), solid(b)), pi * kOuter * kOuter * kLength - both},
        {"union", pipeline_union(kPipelineTol, solid(a), solid(b)),
         pi * kOuter * kOuter * kLength + pi * inner * inner * 4.0},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      ASSERT_TRUE(c.result) << boolean_error_display(c.result.error());
      EXPECT_NEAR(checked_volume(*c.result), c.expected, 1e-8 * pi * kOuter * kOuter * kLength);
    }
  }
}

TEST(BooleanPipeline, RefusalsAndCounters) {
  const auto a = *modeling::make_box({0, 0, 0}, {1, 1, 1});
  const auto b = *modeling::make_box({5, 0, 0}, {6, 1, 1});
  const auto fa = gather_boolean_faces(solid(a));
  const auto fb = gather_boolean_faces(solid(b));
  EXPECT_FALSE(boolean_pipeline(fa, fb, 0.0));
  EXPECT_FALSE(boolean_pipeline(fa, fb, -1.0));
  // Apart: no pair, the polygons still counted; the union holds both boxes.
  boolean_counters() = {};
  const auto shells = boolean_pipeline(fa, fb, kPipelineTol);
  ASSERT_TRUE(shells);
  EXPECT_EQ(boolean_counters().pairs, 0u);
  EXPECT_EQ(boolean_counters().pair_polygons, 0u);
  EXPECT_EQ(boolean_counters().polygons, 24u);
  EXPECT_TRUE(shells->intersection.empty());
  const auto u = pipeline_union(kPipelineTol, solid(a), solid(b));
  ASSERT_TRUE(u);
  EXPECT_EQ(u->boundaries.size(), 2u);
  EXPECT_NEAR(checked_volume(*u), 2.0, 1e-9);
  cancel::CancelToken token;
  token.cancel();
  const cancel::ScopedCancelToken scope(token);
  EXPECT_THROW((void)boolean_pipeline(fa, fb, kPipelineTol), core::Cancelled);
}

TEST(FacePairPrefilter, BoxesAndPlanes) {
  const FaceBox a{true, {0, 0, 0}, {1, 1, 0}};
  const FaceBox touching{true, {1, 0, 0}, {2, 1, 0}};
  const FaceBox apart{true, {1.01, 0, 0}, {2, 1, 0}};
  const FaceBox none{};
  const FacePlane floor{{0, 0, 0}, {0, 0, 1}};
  const FacePlane wall{{0, 0, 0}, {1, 0, 0}};
  EXPECT_TRUE(face_pair_prefilter(a, touching, std::nullopt, std::nullopt, kPipelineTol));
  EXPECT_FALSE(face_pair_prefilter(a, apart, std::nullopt, std::nullopt, kPipelineTol));
  EXPECT_TRUE(face_pair_prefilter(a, none, std::nullopt, std::nullopt, kPipelineTol));
  // One plane: never a pair, whatever the boxes; facing apart counts too.
  EXPECT_FALSE(face_pair_prefilter(a, touching, floor, floor, kPipelineTol));
  EXPECT_FALSE(face_pair_prefilter(none, none, floor, FacePlane{{3, 3, 0.001}, {0, 0, -1}}, kPipelineTol));
  EXPECT_TRUE(face_pair_prefilter(none, none, floor, FacePlane{{3, 3, 0.02}, {0, 0, 1}}, kPipelineTol));
  EXPECT_TRUE(face_pair_prefilter(a, touching, floor, wall, kPipelineTol));
  // A floor 1e5 wide and a face turned 5e-8 rad about the x axis through
  // the floor's origin: the normals within 1e-7 and the origin on both
  // planes, yet the turned face rises 5e-3 over its width, 2.5 tolerances,
  // and crosses the floor along the x axis. Lying flat, it is the floor.
  const double turn = 5e-8;
  const FaceBox wide{true, {0, 0, 0}, {1e5, 1e5, 0}};
  const FaceBox rising{true, {0, 0, 0}, {1e5, 1e5, 1e5 * turn}};
  const FacePlane turned{{0, 0, 0}, core::normalize(core::Vector3{0, -turn, 1})};
  EXPECT_TRUE(face_pair_prefilter(wide, rising, floor, turned, kPipelineTol));
  EXPECT_TRUE(face_pair_prefilter(rising, wide, turned, floor, kPipelineTol));
  EXPECT_FALSE(face_pair_prefilter(wide, wide, floor, floor, kPipelineTol));
  // A mesh without positions: an inverted box that meets nothing.
  const FaceBox empty{true, {1e300, 1e300, 1e300}, {-1e300, -1e300, -1e300}};
  EXPECT_FALSE(face_pair_prefilter(a, empty, std::nullopt, std::nullopt, kPipelineTol));
}

TEST(LadderRungs, NineInterleaved) {
  const double a[] = {0.002, 0.004, 0.001, 0.01, 0.03, 0.0004};
  const double b[] = {2e-5, 2e-6, 1e-4};
  const std::vector<Rung> expected{{1, 0.002}, {0, 2e-5 * 50}, {1, 0.004}, {0, 2e-6 * 50}, {1, 0.001},
                                   {0, 1e-4 * 50}, {1, 0.01},  {1, 0.03},     {1, 0.0004}};
  EXPECT_EQ(ladder_rungs(a, b, 50), expected);
  EXPECT_TRUE(ladder_rungs({}, b, 50).empty());
}

}  // namespace
}  // namespace lv::boolean

#include <oneapi/tbb/global_control.h>

#include <cstdlib>
#include <cstring>

#include "kernel/topology/body_text.hpp"
#include "kernel/topology/compressed.hpp"

namespace lv::boolean {
namespace {

// Every point, curve sample and face flag of the result's index form.
std::vector<double> fingerprint(const topology::Solid& s) {
  std::vector<double> out;
  for (const auto& shell : topology::compress_solid(s).boundaries) {
    for (const auto& p : shell.vertices) out.insert(out.end(), {p.x, p.y, p.z});
    for (const auto& e : shell.edges) {
      out.insert(out.end(), {static_cast<double>(e.vertices[0]), static_cast<double>(e.vertices[1])});
      const auto [t0, t1] = geometry::curve_range_tuple(e.curve);
      const auto mid = geometry::curve_subs(e.curve, 0.5 * (t0 + t1));
      out.insert(out.end(), {mid.x, mid.y, mid.z});
    }
    for (const auto& f : shell.faces) {
      out.push_back(f.orientation ? 1 : 0);
      for (const auto& w : f.boundaries) {
        for (const auto& u : w) out.insert(out.end(), {static_cast<double>(u.index), u.orientation ? 1.0 : 0.0});
      }
    }
  }
  return out;
}

TEST(BooleanPipeline, SameResultOnOneThreadAndOnAll) {
  const auto cube = *modeling::make_box({0, 0, 0}, {10, 10, 10});
  const auto cyl = *modeling::make_cylinder({5, 4, -5}, {0.1, 0, 1}, 2, 20);
  const auto all = pipeline_cut(kPipelineTol, solid(cube), solid(cyl));
  ASSERT_TRUE(all) << boolean_error_display(all.error());
  std::optional<std::expected<topology::Solid, BooleanError>> one;
  {
    const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
    one = pipeline_cut(kPipelineTol, solid(cube), solid(cyl));
  }
  ASSERT_TRUE(*one);
  const auto a = fingerprint(*all);
  const auto b = fingerprint(**one);
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(double)), 0);
  // The body texts too, byte for byte.
  const auto text_all = topology::serialize_body(api::BodyHandle::make<topology::SolidBody>(*all));
  const auto text_one = topology::serialize_body(api::BodyHandle::make<topology::SolidBody>(**one));
  ASSERT_TRUE(text_all && text_one);
  EXPECT_EQ(*text_all, *text_one);
}

TEST(BooleanPipelineTrace, PhaseLinesInOrder) {
  // The switch is read once per process: the run goes to a freshly started
  // child process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("LUMOVESSA_LADDER_TRACE", "", 1);
        const auto cube = *modeling::make_box({0, 0, 0}, {10, 10, 10});
        const auto cyl = *modeling::make_cylinder({5, 5, -5}, {0, 0, 1}, 2, 20);
        const bool ok = pipeline_cut(kPipelineTol, solid(cube), solid(cyl)).has_value();
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0),
      "PHASE imprint [0-9]+\\.[0-9]{3}s\n"
      "PHASE mesh [0-9]+\\.[0-9]{3}s\n"
      "PHASE ls\\.prefilter [0-9]+\\.[0-9]{3}s\n"
      "PHASE ls\\.curves\\(par\\) [0-9]+\\.[0-9]{3}s\n"
      "PHASE ls\\.pairs [0-9]+ curves [0-9]+\n"
      "PHASE ls\\.insert\\(serial\\) [0-9]+\\.[0-9]{3}s\n"
      "PHASE loops_store [0-9]+\\.[0-9]{3}s\n"
      "PHASE edge_polylines [0-9]+\\.[0-9]{3}s\n"
      "PHASE divide [0-9]+\\.[0-9]{3}s\n"
      "PHASE classify [0-9]+\\.[0-9]{3}s\n"
      "PHASE sew_prep [0-9]+\\.[0-9]{3}s\n"
      "PHASE sew [0-9]+\\.[0-9]{3}s\n");
}

}  // namespace
}  // namespace lv::boolean

namespace lv::boolean {
namespace {

TEST(BooleanPipeline, FlushCubesOffsetAlongX) {
  // Two unit cubes offset by 0.5: their y and z sides lie in common planes.
  const auto a = *modeling::make_box({0, 0, 0}, {1, 1, 1});
  const auto b = *modeling::make_box({0.5, 0, 0}, {1.5, 1, 1});
  struct Case {
    const char* name;
    std::expected<topology::Solid, BooleanError> (*op)(double, const topology::Solid&, const topology::Solid&, double,
                                                        core::Point3);
    double volume;
  };
  const Case cases[] = {{"union", pipeline_union, 1.5}, {"intersection", pipeline_intersect, 0.5},
                        {"cut", pipeline_cut, 0.5}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const auto r = k.op(kPipelineTol, solid(a), solid(b), 1.0, {});
    ASSERT_TRUE(r) << boolean_error_display(r.error());
    ASSERT_EQ(r->boundaries.size(), 1u);
    EXPECT_NEAR(checked_volume(*r), k.volume, 1e-9 * k.volume);
  }
}

TEST(BooleanPipeline, StackedBoxesWithOffsetFootprints) {
  // B sits on A's top face, shifted in x and y: one shell.
  const auto a = *modeling::make_box({0, 0, 0}, {2, 2, 1});
  const auto b = *modeling::make_box({1, 1, 1}, {3, 3, 2});
  const auto u = pipeline_union(kPipelineTol, solid(a), solid(b));
  ASSERT_TRUE(u) << boolean_error_display(u.error());
  EXPECT_EQ(u->boundaries.size(), 1u);
  EXPECT_NEAR(checked_volume(*u), 8.0, 1e-9 * 8);
}

}  // namespace
}  // namespace lv::boolean
