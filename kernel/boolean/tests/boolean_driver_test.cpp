#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>
#include <numbers>
#include <optional>
#include <variant>

#include "boolean_fixtures.hpp"
#include "kernel/core/math_constants.hpp"
#include "scripted_runner.hpp"
#include "kernel/adapter/face_sampling.hpp"
#include "kernel/adapter/mass_properties.hpp"
#include "kernel/adapter/validity.hpp"
#include "kernel/api/crash_guard.hpp"
#include "kernel/boolean/boolean_driver.hpp"
#include "kernel/boolean/boolean_constants.hpp"
#include "kernel/boolean/coincident_faces.hpp"
#include "kernel/boolean/driver_utilities.hpp"
#include "kernel/boolean/ladder.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/mesh/mesh_volume.hpp"
#include "kernel/meshing/piece_summary.hpp"
#include "kernel/topology/body_text.hpp"
#include "kernel/modeling/transform_body.hpp"
#include "kernel/modeling/revolve.hpp"

#include <tbb/global_control.h>

namespace lv::boolean {
namespace {

using core::Point3;
using lv::core::kPi;

using test::box;

// The volume of a valid result.
double volume(const api::BodyHandle& body) {
  const auto& s = test::solid(body);
  const auto report = adapter::check_solid_validity(s);
  EXPECT_TRUE(report.valid) << report.problem.value_or("");
  const auto props = adapter::body_mass_properties(body);
  EXPECT_TRUE(props);
  return props ? props->volume : std::nan("");
}

std::string message(const std::expected<api::BodyHandle, api::KernelError>& r) {
  return r ? std::string("success") : r.error().message;
}

TEST(BooleanDriver, BoxVolumes) {
  struct Case {
    const char* name;
    api::BodyHandle a;
    api::BodyHandle b;
    BooleanOp op;
    double volume;
  };
  const auto cube = box({0, 0, 0}, {10, 10, 10});
  const auto through = modeling::make_cylinder({5, 5, -5}, {0, 0, 1}, 2, 20).value();
  const Case cases[] = {
      {"offset union", box({0, 0, 0}, {1, 1, 1}), box({0.5, 0, 0}, {1.5, 1, 1}), BooleanOp::Union, 1.5},
      {"offset intersect", box({0, 0, 0}, {1, 1, 1}), box({0.5, 0, 0}, {1.5, 1, 1}), BooleanOp::Intersect, 0.5},
      {"offset cut", box({0, 0, 0}, {1, 1, 1}), box({0.5, 0, 0}, {1.5, 1, 1}), BooleanOp::Cut, 0.5},
      {"through hole", cube, through, BooleanOp::Cut, 1000 - 40 * kPi},
      {"corner", cube, box({9.5, 9.5, 9.5}, {19.5, 19.5, 19.5}), BooleanOp::Intersect, 0.125},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = boolean(c.a, c.b, c.op);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_NEAR(volume(*r), c.volume, 1e-6 * c.volume);
  }
}

// The decisions before the ladder on coaxial cylinders of one radius along
// a tilted axis: one inside the other is its union's or its intersection's
// answer whole, and a cut of it from the other is the pipeline's; the
// inner one cut by the outer one is empty. Cylinders that overlap along
// part of their length go on for every operation.
TEST(BooleanDriver, AlignAndDecideOnCoaxialCylinders) {
  const core::Vector3 axis = core::normalize(core::Vector3{1, -2, 2});
  const Point3 o{1, 2, 3};
  const auto cylinder = [&](double from, double length) {
    return test::solid(modeling::make_cylinder(o + axis * from, axis, 2, length).value());
  };
  const topology::Solid outer = cylinder(0, 10);
  const topology::Solid inner = cylinder(2, 4);
  const topology::Solid across = cylinder(6, 8);
  enum class Kind { Whole, Empty, GoOn };
  const struct {
    const char* name;
    const topology::Solid& a;
    const topology::Solid& b;
    BooleanOp op;
    Kind kind;
    double volume;  // of the answer made whole
  } cases[] = {
      {"union with one inside", outer, inner, BooleanOp::Union, Kind::Whole, 40 * kPi},
      {"union inside the other", inner, outer, BooleanOp::Union, Kind::Whole, 40 * kPi},
      {"intersection with one inside", outer, inner, BooleanOp::Intersect, Kind::Whole, 16 * kPi},
      {"intersection inside the other", inner, outer, BooleanOp::Intersect, Kind::Whole, 16 * kPi},
      {"cut of one inside", outer, inner, BooleanOp::Cut, Kind::GoOn, 0},
      {"cut inside the other", inner, outer, BooleanOp::Cut, Kind::Empty, 0},
      {"union across", outer, across, BooleanOp::Union, Kind::GoOn, 0},
      {"intersection across", outer, across, BooleanOp::Intersect, Kind::GoOn, 0},
      {"cut across", outer, across, BooleanOp::Cut, Kind::GoOn, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const double scale = boolean_scale(c.a.boundaries, c.b.boundaries);
    const AlignAnswer answer =
        align_and_decide(c.a, c.b, c.op, scale, tessellation_tolerance(scale), kSameSurfaceShare * scale);
    switch (c.kind) {
      case Kind::Whole: {
        ASSERT_TRUE(std::holds_alternative<topology::Solid>(answer));
        const auto body = api::BodyHandle::make<topology::SolidBody>(std::get<topology::Solid>(answer));
        EXPECT_NEAR(volume(body), c.volume, 1e-3 * c.volume);
        break;
      }
      case Kind::Empty:
        ASSERT_TRUE(std::holds_alternative<EmptyResult>(answer));
        EXPECT_EQ(std::get<EmptyResult>(answer).reason, "the tool covers the whole body");
        break;
      case Kind::GoOn:
        EXPECT_TRUE(std::holds_alternative<GoOn>(answer));
        break;
    }
  }
}

// Tubes of one rod whose bores differ: the probes push their samples 0.1
// into each tube, across a band between the bores thinner than that. With
// bores 1e-3 apart in radius or 0.01 apart in axis the tube of the wider
// bore was taken for inside the other (its cut empty, the union and the
// intersection one tube whole); the decision is left to the pipeline, with
// the gap, and is kept where the bores lie farther apart than the probes'
// depth.
TEST(BooleanDriver, AlignAndDecideOnBoresAHairApart) {
  const auto rod = modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, 5, 10).value();
  const auto tube = [&](Point3 c, double r) {
    const auto bore = modeling::make_cylinder({c.x, c.y, -1}, {0, 0, 1}, r, 12).value();
    return test::solid(boolean(rod, bore, BooleanOp::Cut).value());
  };
  const topology::Solid narrow = tube({0, 0, 0}, 3);
  const topology::Solid wider = tube({0, 0, 0}, 3.001);
  const topology::Solid off_axis = tube({0.006, 0.008, 0}, 3);
  const topology::Solid far_wider = tube({0, 0, 0}, 3.5);
  const struct {
    const char* name;
    const topology::Solid& a;
    const topology::Solid& b;
    BooleanOp op;
    std::optional<double> gap;  // none: the tube of the wider bore answered whole
  } cases[] = {
      {"cut of the wider bore's tube", wider, narrow, BooleanOp::Cut, 1e-3},
      {"union with the wider bore's tube", narrow, wider, BooleanOp::Union, 1e-3},
      {"intersection with a bore off the axis", narrow, off_axis, BooleanOp::Intersect, 0.01},
      {"union with a bore wider than the probes' depth", narrow, far_wider, BooleanOp::Union, std::nullopt},
  };
  // The same at a ten-thousandth and a hundred thousand times the size: the
  // gaps come out as shares of the model (the bodies as they are, not a
  // normalised copy). (At the ten-thousandth the probes' depth stands on
  // their tessellation's floor, 0.001, deeper than the far bore's gap.)
  for (const double k : {1.0, 1e-4, 1e5}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << " at " << k);
      const topology::Solid a = transform_solid(c.a, core::Matrix4::from_scale(k));
      const topology::Solid b = transform_solid(c.b, core::Matrix4::from_scale(k));
      const double scale = boolean_scale(a.boundaries, b.boundaries);
      const AlignAnswer answer =
          align_and_decide(a, b, c.op, scale, tessellation_tolerance(scale), kSameSurfaceShare * scale);
      if (!c.gap) {
        if (k >= 1.0) EXPECT_TRUE(std::holds_alternative<topology::Solid>(answer));
        continue;
      }
      ASSERT_TRUE(std::holds_alternative<GoOn>(answer));
      const GoOn& on = std::get<GoOn>(answer);
      EXPECT_TRUE(on.curved_overlap);
      ASSERT_TRUE(on.nested_gap);
      EXPECT_NEAR(*on.nested_gap / k, *c.gap, 1e-9);
    }
  }
}

TEST(BooleanDriver, ThroughHoleSeamsAreExact) {
  const auto cube = box({0, 0, 0}, {10, 10, 10});
  const auto through = modeling::make_cylinder({5, 5, -5}, {0, 0, 1}, 2, 20).value();
  const auto r = boolean(cube, through, BooleanOp::Cut);
  ASSERT_TRUE(r);
  for (const auto& shell : test::solid(*r).boundaries) {
    for (const auto& face : shell.faces) {
      for (const auto& wire : face.boundaries) {
        for (const auto& edge : wire.edges) {
          EXPECT_FALSE(std::holds_alternative<geometry::IntersectionCurve>(edge.curve()));
        }
      }
    }
  }
}

// A plate 400 x 200 x 10 with holes of radius 4 cut by tools 400 long: each
// hole wall is a short band of a long rational quarter-cylinder surface.
// The validity check measures on a mesh at 0.005 of the body's size, where
// the wall's edges are single chords: the wall's far corners were carried
// into its domain on the surface's continuation past the quarter, the
// triangles turned over, and each hole measured about -2e4 instead of
// -503. The coarse mesh's volume lies between the exact one and that of
// square holes (the inscribed polygon, four chords).
TEST(BooleanDriver, LongToolHolesOnACoarseMesh) {
  const double r = 4;
  const double t = 10;
  api::BodyHandle plate = box({0, 0, 0}, {400, 200, t});
  const Point3 centres[] = {{50, 50, 0}, {150, 150, 0}, {250, 50, 0}, {350, 150, 0}};
  for (const Point3 c : centres) {
    const auto tool = modeling::make_cylinder({c.x, c.y, -195}, {0, 0, 1}, r, 400).value();
    auto cut = boolean(plate, tool, BooleanOp::Cut);
    ASSERT_TRUE(cut) << cut.error().message;
    plate = *cut;
  }
  const double holes = std::size(centres);
  const double exact = 400 * 200 * t - holes * kPi * r * r * t;
  EXPECT_NEAR(volume(plate), exact, 1e-6 * exact);
  const auto& shells = test::solid(plate).boundaries;
  double coarse = 0;
  for (const auto& face : meshing::sample_faces(shells.at(0).faces, 0.005 * adapter::shells_size(shells)).faces) {
    ASSERT_TRUE(face.mesh);
    const auto mesh = face.mesh->copy();
    ASSERT_TRUE(mesh);
    coarse += mesh::face_mesh_integrals(*mesh, face.orientation, {200, 100, 5}).volume;
  }
  EXPECT_GE(coarse, exact);
  EXPECT_LE(coarse, 400 * 200 * t - holes * 2 * r * r * t);
}

TEST(BooleanDriver, DisjointBoxes) {
  const auto a = box({0, 0, 0}, {1, 1, 1});
  const auto b = box({3, 0, 0}, {4, 1, 1});
  const auto u = boolean(a, b, BooleanOp::Union);
  ASSERT_TRUE(u) << u.error().message;
  EXPECT_EQ(test::solid(*u).boundaries.size(), 2u);
  EXPECT_NEAR(volume(*u), 2.0, 1e-9);
  const auto i = boolean(a, b, BooleanOp::Intersect);
  ASSERT_TRUE(i) << i.error().message;
  EXPECT_TRUE(test::solid(*i).boundaries.empty());
}

TEST(BooleanDriver, IdenticalSpheres) {
  const auto a = modeling::make_sphere({0, 0, 0}, 5).value();
  const auto b = modeling::make_sphere({0, 0, 0}, 5).value();
  const double ball = adapter::body_mass_properties(a)->volume;
  for (const BooleanOp op : {BooleanOp::Union, BooleanOp::Intersect}) {
    const auto r = boolean(a, b, op);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_NEAR(volume(*r), ball, 1e-9 * ball);
  }
  const auto cut = boolean(a, b, BooleanOp::Cut);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().message, "boolean cut: the result is empty (the tool covers the whole body)");
  EXPECT_FALSE(cut.error().hint);
  EXPECT_EQ(cut.error().kind, api::KernelErrorKind::InvalidArgument);
}

TEST(BooleanDriver, RodInTheBoreOfATube) {
  const auto outer = modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, 4, 10).value();
  const auto bore = modeling::make_cylinder({0, 0, -1}, {0, 0, 1}, 2, 12).value();
  const auto tube = boolean(outer, bore, BooleanOp::Cut);
  ASSERT_TRUE(tube) << tube.error().message;
  const auto rod = modeling::make_cylinder({0, 0, 2}, {0, 0, 1}, 2, 6).value();
  const auto touch = boolean(rod, *tube, BooleanOp::Intersect);
  ASSERT_FALSE(touch);
  EXPECT_EQ(touch.error().message,
            "boolean intersect: the result is empty (the bodies only touch along a shared curved face)");
  const auto kept = boolean(rod, *tube, BooleanOp::Cut);
  ASSERT_TRUE(kept) << kept.error().message;
  EXPECT_NEAR(volume(*kept), adapter::body_mass_properties(rod)->volume, 1e-9);
}

TEST(BooleanDriver, CylinderLyingOnACubeTouchesAlongALine) {
  const auto cube = box({0, 0, 0}, {10, 10, 10});
  const auto rod = modeling::make_cylinder({-2, 5, 12}, {1, 0, 0}, 2, 14).value();
  const auto line = tangent_contact_line(test::solid(cube), test::solid(rod));
  ASSERT_TRUE(line);
  EXPECT_NEAR(line->start.x, 0, 0.25);
  EXPECT_NEAR(line->end.x, 10, 0.25);
  test::expect_near({0, line->start.y, line->start.z}, {0, 5, 10}, 1e-9);
  const auto r = boolean(cube, rod, BooleanOp::Union);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("boolean union failed: face 5 of the first body (planar) is tangent to face"),
            std::string::npos)
      << r.error().message;
  EXPECT_NE(r.error().message.find("; the result would touch itself along that line (a non-manifold edge), which a "
                                   "solid cannot represent"),
            std::string::npos);
  EXPECT_EQ(r.error().hint,
            "move the bodies apart or let them overlap (e.g. by 0.01 mm) so the faces cross instead of touching");
}

TEST(BooleanDriver, CancelledAndCrashed) {
  const auto a = box({0, 0, 0}, {1, 1, 1});
  const auto b = box({0.5, 0.2, 0.2}, {1.5, 0.8, 0.8});
  {
    const cancel::CancelToken token;
    token.cancel();
    cancel::ScopedCancelToken scope(token);
    const auto r = boolean(a, b, BooleanOp::Union);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), api::KernelError::cancelled());
  }
  {
    api::ScopedGuardProbe probe([](std::string_view label) {
      if (label == "cut") throw core::KernelFault("probe");
    });
    const auto r = boolean(a, b, BooleanOp::Cut);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, api::KernelErrorKind::KernelCrashed);
    EXPECT_EQ(r.error().message, "kernel crashed during cut: probe");
  }
}

TEST(BooleanDriver, LadderFailureNamesTheStepsLeftOut) {
  // Cubes offset along every axis: no coplanar faces, no contact line. The
  // ladder's rungs and the coarse run fail as scripted (10 = the coarse
  // run, not a ladder rung); see the ladder's test for the prediction.
  const auto a = box({0, 0, 0}, {1, 1, 1});
  const auto b = box({0.5, 0.5, 0.5}, {1.5, 1.5, 1.5});
  const std::vector<Rung> rungs = ladder_rung_list(core::magnitude(core::Vector3{1.5, 1.5, 1.5}));
  const std::string same = "boolean union failed: invalid output shell for `or`: no boundary shells.";
  struct Case {
    const char* script;
    std::uint64_t polygons;
    std::vector<std::size_t> ran;
    std::string message;
  };
  const Case cases[] = {
      {"EEEEEEE", 10'000'000, {0, 1, 2, 4, 5, 6, 9},
       same + " (tried 6 of 9 tolerance steps; the same failure repeated and the finer steps would take very long "
              "on shapes this size)"},
      {"NNNNNNNE", 10'000'000, {0, 1, 2, 3, 4, 5, 6, 9},
       "boolean union failed: failed to convert temporary shell for `piece 6`. (tried 7 of 9 tolerance steps; the "
       "finer steps would take very long on shapes this size)"},
      {"EEEEEEEEEE", 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, same},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    test::ScriptedRunner runner{c.script, c.polygons, rungs, {}};
    const auto r = boolean_driver(test::solid(a), test::solid(b), BooleanOp::Union, std::chrono::steady_clock::now(),
                                  std::ref(runner));
    EXPECT_EQ(message(r), c.message);
    EXPECT_EQ(runner.ran, c.ran);
    if (!r) {
      EXPECT_EQ(r.error().hint,
                "the kernel could not intersect these shapes at any tolerance; avoid tangent or nearly coincident "
                "faces");
    }
  }
}

TEST(BooleanDriver, FaultInARungGoesToTheCoarseRun) {
  const auto a = box({0, 0, 0}, {1, 1, 1});
  const auto b = box({0.5, 0.5, 0.5}, {1.5, 1.5, 1.5});
  const std::vector<Rung> rungs = ladder_rung_list(core::magnitude(core::Vector3{1.5, 1.5, 1.5}));
  // A fault in the first rung or a later one; the coarse run at 0.05 then
  // gives the union.
  for (const char* script : {"XR", "EEXR"}) {
    SCOPED_TRACE(script);
    test::ScriptedRunner runner{script, 0, rungs, {}};
    const auto r = boolean_driver(test::solid(a), test::solid(b), BooleanOp::Union, std::chrono::steady_clock::now(),
                                  std::ref(runner));
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(runner.ran.back(), rungs.size());
    EXPECT_NEAR(volume(*r), 2 - 0.125, 1e-6);
  }
  // When the coarse run fails too, the failure is the crash, without steps
  // (the statistics of an earlier ladder run on this thread do not count).
  ladder_stats() = {9, 1, 8, true};
  test::ScriptedRunner runner{"EEXE", 10'000'000, rungs, {}};
  const auto r = boolean_driver(test::solid(a), test::solid(b), BooleanOp::Union, std::chrono::steady_clock::now(),
                                std::ref(runner));
  EXPECT_EQ(message(r), "boolean union failed: kernel crashed");
}

// The union of the boxes [0, s]^3 and [s/2, 3s/2]^3 after a ladder that
// faulted, its coarse run scripted: each script's result stands or is
// refused with the ladder's failure; one that stands has the union's volume.
void expect_coarse_unions(double s, std::initializer_list<std::pair<const char*, bool>> scripts, double slack) {
  const auto a = box({0, 0, 0}, {s, s, s});
  const auto b = box({s / 2, s / 2, s / 2}, {1.5 * s, 1.5 * s, 1.5 * s});
  const std::vector<Rung> rungs = ladder_rung_list(core::magnitude(core::Vector3{1.5 * s, 1.5 * s, 1.5 * s}));
  for (const auto& [script, stands] : scripts) {
    SCOPED_TRACE(script);
    test::ScriptedRunner runner{script, 0, rungs, {}};
    const auto r = boolean_driver(test::solid(a), test::solid(b), BooleanOp::Union, std::chrono::steady_clock::now(),
                                  std::ref(runner));
    EXPECT_EQ(runner.ran.back(), rungs.size());
    ASSERT_EQ(r.has_value(), stands) << (r ? "" : r.error().message);
    if (r) {
      EXPECT_NEAR(volume(*r), (2 - 0.125) * s * s * s, slack);
    } else {
      EXPECT_EQ(message(r), "boolean union failed: kernel crashed");
    }
  }
}

// The coarse run after a failed ladder is held to the operation's bounds:
// a result far outside them (a flattened ball for the union of two boxes)
// is refused with the ladder's failure, while one whose edge stands off
// its face by less than the run's tolerance (0.05; the bend 2.5e-3) is
// taken, as a rung that coarse would take it.
TEST(BooleanDriver, CoarseRunHeldToTheOperationsBounds) {
  expect_coarse_unions(1, {{"XT", false}, {"XO", true}}, 2 * test::kBentEdgeRise);
}

// And to the rule for a last resort's edge ends: after a ladder that
// faulted, a union whose vertex stands 0.2 off its edges' ends (four of the
// coarse run's tolerances, beyond the two at which it joins points) is
// refused, though its volume is right; moved 1e-3, or 0.2 by a run that
// imprinted coincident faces (whose reach is ten tolerances), it stands.
TEST(BooleanDriver, CoarseRunHeldToTheEndGapRule) {
  expect_coarse_unions(10, {{"XH", false}, {"XG", true}, {"XJ", true}}, 1e-6);
}

// So is it to the checks a rung's result is held to for its faces left to
// their meshes: after a ladder that failed at every rung, a result whose
// smallest face is meshed to nothing while its wires enclose it twice
// (the volume a hair off, inside the bounds) is refused, as is one whose
// smallest face's edge stands off it by one and a half times the run's
// tolerance (the operands' faces all exact); one whose edge is bent by
// less than that stands, its face measured over its mesh.
TEST(BooleanDriver, CoarseRunHeldToTheRungsFaceChecks) {
  const auto big = box({0, 0, 0}, {10, 10, 10});
  const auto small = box({9.9, 4.9, 4.9}, {10.3, 5.1, 5.1});
  const std::vector<Rung> rungs = ladder_rung_list(core::magnitude(core::Vector3{10.3, 10, 10}));
  for (const auto& [script, stands] :
       {std::pair{"EEEEEEEEED", false}, std::pair{"EEEEEEEEEB", false}, std::pair{"EEEEEEEEEO", true}}) {
    SCOPED_TRACE(script);
    test::ScriptedRunner runner{script, 0, rungs, {}};
    const auto r = boolean_driver(test::solid(big), test::solid(small), BooleanOp::Union,
                                  std::chrono::steady_clock::now(), std::ref(runner));
    EXPECT_EQ(runner.ran.size(), 10u);
    ASSERT_EQ(r.has_value(), stands) << (r ? "" : r.error().message);
    if (r) {
      EXPECT_NEAR(volume(*r), 1000 + 0.3 * 0.2 * 0.2, 0.2);
    } else {
      EXPECT_EQ(message(r).rfind("boolean union failed: invalid output shell for `or`: no boundary shells.", 0), 0u)
          << message(r);
    }
  }
}

// Nor does it stand where a vertex of it lies where the operation puts
// none: after a ladder that faulted, the coarse run's intersection of a
// ball of radius 10 and the box [-7, 7]^3 answered as the box itself (its
// volume, 2744, within the bounds; its corners 2.1 outside the ball) is
// refused with the ladder's failure, while the box [-5, 5]^3 inside the
// ball stands as their intersection, and so do the coarse run's own
// answers for a box through the ball's top and for the octant.
TEST(BooleanDriver, CoarseRunHeldToWhereTheOperationPutsVertices) {
  const auto ball = modeling::make_sphere({0, 0, 0}, 10.0).value();
  const auto crossing = box({-7, -7, -7}, {7, 7, 7});
  const auto inside = box({-5, -5, -5}, {5, 5, 5});
  const auto top = box({-5, -5, -5}, {5, 5, 15});
  const auto octant = box({0, 0, 0}, {20, 20, 20});
  const struct {
    const char* name;
    const api::BodyHandle* box;
    const api::BodyHandle* answer;  // none: the coarse run's own
    bool stands;
    double volume;  // NaN: not measured
  } cases[] = {
      {"a corner kept outside the ball", &crossing, &crossing, false, std::nan("")},
      {"the top's own coarse run", &top, nullptr, true, std::nan("")},
      {"the octant's own coarse run", &octant, nullptr, true, 4.0 / 3.0 * kPi * 1000.0 / 8.0},
      {"the box inside the ball", &inside, &inside, true, 1000.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t calls = 0;
    const AttemptRunner runner = [&](const AttemptContext& context, Rung rung) -> AttemptResult {
      if (calls++ == 0) throw core::KernelFault("scripted fault");
      if (c.answer == nullptr) return run_pipeline_attempt(context, rung);
      return {transform_solid(test::solid(*c.answer), core::Matrix4::identity()), {}};
    };
    const auto r = boolean_driver(test::solid(*c.box), test::solid(ball), BooleanOp::Intersect,
                                  std::chrono::steady_clock::now(), runner);
    EXPECT_EQ(calls, 2u);
    ASSERT_EQ(r.has_value(), c.stands) << message(r);
    if (!r) EXPECT_EQ(message(r), "boolean intersect failed: kernel crashed");
    if (r && !std::isnan(c.volume)) EXPECT_NEAR(volume(*r), c.volume, 1e-6 * c.volume);
  }
}

// The coarse run's empty cut of a box by its copy turned about a line
// through its middle, after a ladder that failed at every rung: turned
// 2e-7 rad, the tilted faces' rungs could split the slivers (2e-6 thick at
// most, within the plane tolerance), and the empty answer is refused with
// the rungs' failure; turned 5e-9 rad, finer than any rung splits, the
// slivers within the plane tolerance are nothing to the kernel, and the
// empty cut stands.
TEST(BooleanDriver, CoarseEmptyCutStandsOnlyWhereNoRungSplitsTheSlivers) {
  const auto a = box({0, 0, 0}, {10, 10, 10});
  for (const auto& [angle, stands] : {std::pair{2e-7, false}, std::pair{5e-9, true}}) {
    SCOPED_TRACE(angle);
    const auto b =
        modeling::transform_body(a, modeling::rotation_about_axis({5, 5, 5}, core::normalize(core::Vector3{1, 2, 3}), angle))
            .value();
    // Every call fails first, to count the ladder's rungs; then the coarse
    // run, the last call, answers nothing.
    test::ScriptedRunner count{std::string(64, 'E'), 0, {}, {}};
    (void)boolean_driver(test::solid(a), test::solid(b), BooleanOp::Cut, std::chrono::steady_clock::now(),
                         std::ref(count));
    ASSERT_GE(count.ran.size(), 2u);
    test::ScriptedRunner runner{std::string(count.ran.size() - 1, 'E') + "I", 0, {}, {}};
    const auto r = boolean_driver(test::solid(a), test::solid(b), BooleanOp::Cut, std::chrono::steady_clock::now(),
                                  std::ref(runner));
    EXPECT_EQ(runner.ran.size(), count.ran.size());
    ASSERT_EQ(r.has_value(), stands) << (r ? "" : r.error().message);
    if (r) {
      const auto solid = topology::solid_of(*r);
      ASSERT_TRUE(solid);
      EXPECT_TRUE((*solid)->boundaries.empty());
    } else {
      EXPECT_EQ(message(r).rfind("boolean cut failed: invalid output shell for `or`: no boundary shells.", 0), 0u)
          << message(r);
    }
  }
}

TEST(BooleanDriver, CoplanarDiagnosis) {
  // Two boxes sharing the plane x = 1 face to face, and flush tops at z = 1.
  const auto a = box({0, 0, 0}, {1, 1, 1});
  const auto b = box({1, 0.2, 0}, {2, 0.8, 1});
  const auto text = coplanar_diagnosis(test::solid(a), test::solid(b));
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("lie in the same plane ("), std::string::npos) << *text;
  EXPECT_EQ(text->find("-0"), std::string::npos) << *text;
  EXPECT_FALSE(coplanar_diagnosis(test::solid(a), test::solid(box({3, 3, 3}, {4, 4, 4}))));
  // A copy turned by 1e-6 rad about a tilted axis through the middle: its
  // faces' normals agree with the box's to nine places and their planes lie
  // within 1e-6 of the scale, but they cross the box's faces, not lie in
  // their planes.
  const auto turned =
      modeling::transform_body(a, modeling::rotation_about_axis({0.5, 0.5, 0.5}, core::normalize(core::Vector3{1, 2, 3}), 1e-6))
          .value();
  EXPECT_FALSE(coplanar_diagnosis(test::solid(a), test::solid(turned)));
  // A cylinder and its copy turned by 1e-6 rad about the chord between two
  // vertices of its four-arc base: the bases meet along the chord at that
  // angle (the copy's corners all on one side of the cylinder's base), and
  // the tops cross.
  const auto cylinder = modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, 10, 10).value();
  const core::Point3 p{0, -10, 0};
  const core::Point3 q{10, 0, 0};
  const auto hinged =
      modeling::transform_body(cylinder, modeling::rotation_about_axis(p, core::normalize(q - p), 1e-6)).value();
  EXPECT_FALSE(coplanar_diagnosis(test::solid(cylinder), test::solid(hinged)));
}


TEST(BooleanDriver, SameBodyTextOnOneThreadAndOnAll) {
  const auto cube = box({0, 0, 0}, {10, 10, 10});
  const auto rod = modeling::make_cylinder({5, 4, -5}, {0.1, 0, 1}, 2, 20).value();
  const auto all = boolean(cube, rod, BooleanOp::Cut);
  ASSERT_TRUE(all) << all.error().message;
  std::optional<std::expected<api::BodyHandle, api::KernelError>> one;
  {
    const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
    one = boolean(cube, rod, BooleanOp::Cut);
  }
  ASSERT_TRUE(*one);
  const auto text_all = topology::serialize_body(*all);
  const auto text_one = topology::serialize_body(**one);
  ASSERT_TRUE(text_all && text_one);
  EXPECT_EQ(*text_all, *text_one);
}

TEST(BooleanDriverTrace, LinesInOrder) {
  // The switch is read once per process: the run goes to a freshly started
  // child process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("LUMOVESSA_LADDER_TRACE", "", 1);
        const auto a = box({0, 0, 0}, {1, 1, 1});
        const auto b = box({0.5, 0.25, 0.25}, {1.5, 0.75, 0.75});
        std::exit(boolean(a, b, BooleanOp::Union) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0),
      "^ADAPTER align\\+decide [0-9]+\\.[0-9]{3}s faces 6x6\n"
      "PHASE .*"
      "LADDER volumes\\+first rung [0-9]+\\.[0-9]{3}s\n"
      "LADDER check volume [0-9]+\\.[0-9]{3}s\n"
      "LADDER rung normalized=true tol=0\\.002 [0-9]+\\.[0-9]{3}s polygons=[0-9]+ pairs=[0-9]+ "
      "pair_polygons=[0-9]+ -> ok\n"
      "ADAPTER tangent_contact_line [0-9]+\\.[0-9]{3}s\n"
      "ADAPTER exact_seams [0-9]+\\.[0-9]{3}s\n"
      "ADAPTER boolean union total [0-9]+\\.[0-9]{3}s\n$");
}

}  // namespace
}  // namespace lv::boolean
