// Boolean results written to STEP and read back through the kernel's
// interfaces: every solid comes back whole (a cavity as a void of its one
// solid), exact, valid and facing out, with its volume; and each file is
// written so that a reader taking every face as written needs no guess (no
// edge along its surface's seam, every loop with its face on its left, every
// edge curve from its start vertex to its end vertex).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kernel/adapter/tests/step_file_checks.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/interface/kernel_interface.hpp"
#include "kernel/interface/tests/random_step_cases.hpp"
#include "kernel/interface/tests/step_offset_edges.hpp"
#include "kernel/topology/body.hpp"

namespace lv::interface {
namespace {

using api::BodyHandle;
using core::Point3;
namespace profile = sections::profile;
using boolean::BooleanOp;

using lv::core::kPi;

const KernelObject kRoundTripKernel;
const Modeler& kRoundTripModeler = kRoundTripKernel.modeler();

BodyHandle value(std::expected<BodyHandle, api::KernelError> body) {
  if (!body) throw std::runtime_error(body.error().message);
  return *body;
}

// The profile in the plane through `at` spanned by x and z, turned once
// about the z axis through `at`.
BodyHandle turned(Point3 at, const sections::ProfilePath& path) {
  const sections::PlaneFrame xz{at, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
  return value(kRoundTripModeler.revolve(value(kRoundTripModeler.face_from_profile(xz, path, {})), at, {0, 0, 1}, 360));
}

BodyHandle torus(Point3 center, double large, double small) {
  return turned(center, profile::Circle{{large, 0}, small});
}

// A cone standing on its base disc of radius r, apex h above it.
BodyHandle cone(Point3 base, double r, double h) {
  return turned(base, profile::Segments{{0, 0}, {profile::Line{{r, 0}}, profile::Line{{0, h}}}});
}

struct Read {
  std::string text;
  std::size_t solids = 0;  // MANIFOLD_SOLID_BREP and BREP_WITH_VOIDS written
  std::vector<adapter::ImportedBody> bodies;
  double volume = 0.0;  // of every body read back
};

// The body written, checked as a reader sees the file, and read back: every
// body exact, one per solid written.
Read write_and_read(const BodyHandle& body) {
  Read out;
  const auto text = kRoundTripModeler.export_step(std::vector{body}, "part");
  EXPECT_TRUE(text.has_value()) << text.error().message;
  if (!text) return out;
  out.text = *text;
  out.solids = adapter::testing::count_entities(out.text, "MANIFOLD_SOLID_BREP") +
               adapter::testing::count_entities(out.text, "BREP_WITH_VOIDS");
  EXPECT_EQ(adapter::testing::edges_off_their_vertices(out.text), std::vector<std::string>{});
  EXPECT_EQ(adapter::testing::edges_along_seams(out.text), std::vector<std::string>{});
  EXPECT_EQ(adapter::testing::loops_against_their_faces(out.text), std::vector<std::string>{});
  const auto imported = kRoundTripModeler.extensions().import_step(out.text);
  EXPECT_TRUE(imported.has_value()) << imported.error().message;
  if (!imported) return out;
  EXPECT_EQ(imported->warnings, std::vector<std::string>{});
  out.bodies = imported->bodies;
  EXPECT_EQ(out.bodies.size(), out.solids);
  // An exact body has passed the import's validity check (closed,
  // oriented, enclosing a positive volume).
  for (const adapter::ImportedBody& b : out.bodies) {
    EXPECT_TRUE(b.exact) << b.name;
    const auto mass = kRoundTripModeler.body_mass_properties(b.body);
    EXPECT_TRUE(mass.has_value());
    if (mass) out.volume += mass->volume;
  }
  return out;
}

double volume_of(const BodyHandle& body) { return kRoundTripModeler.body_mass_properties(body).value().volume; }

std::size_t shells_of(const BodyHandle& body) {
  const auto* solid = body.as<topology::SolidBody>();
  return solid == nullptr ? 0 : solid->solid.boundaries.size();
}

TEST(StepRoundTrip, CavityOfASphereIsAVoidOfItsSolid) {
  const BodyHandle hollow = value(kRoundTripModeler.boolean(value(kRoundTripModeler.make_sphere({0, 0, 0}, 5)),
                                                   value(kRoundTripModeler.make_box({-1, -1, -1}, {1, 1, 1})), BooleanOp::Cut));
  const double volume = 4.0 / 3.0 * kPi * 125.0 - 8.0;
  ASSERT_NEAR(volume_of(hollow), volume, 1e-9 * volume);
  const Read read = write_and_read(hollow);
  EXPECT_EQ(adapter::testing::count_entities(read.text, "BREP_WITH_VOIDS"), 1u);
  EXPECT_EQ(adapter::testing::count_entities(read.text, "MANIFOLD_SOLID_BREP"), 0u);
  ASSERT_EQ(read.bodies.size(), 1u);
  EXPECT_EQ(shells_of(read.bodies[0].body), 2u);
  // A void facing the wrong way would add the cube instead.
  EXPECT_NEAR(read.volume, volume, 1e-9 * volume);
}

// A body is copied only when it is placed more than once and every
// placement is a rotation and a translation; otherwise each placement is
// written as a moved body of its own. Either way every placed body reads
// back exact with its volume at its place.
TEST(StepRoundTrip, PlacedBodiesCopiedOnlyWhenEveryPlacementIsRigid) {
  const BodyHandle box = value(kRoundTripModeler.make_box({0, 0, 0}, {1, 2, 3}));
  const Point3 centre{0.5, 1.0, 1.5};
  core::Matrix4 turned = core::Matrix4::identity();
  turned.x = {0, 0, 1, 0};
  turned.z = {-1, 0, 0, 0};
  turned.w = {5, 5, 5, 1};
  core::Matrix4 mirrored = core::Matrix4::identity();
  mirrored.x = {-1, 0, 0, 0};
  const core::Matrix4 moved = core::Matrix4::from_translation({0, 0, 9});
  struct Case {
    const char* name;
    std::vector<core::Matrix4> places;
    std::size_t copies;  // MAPPED_ITEMs written
    std::size_t solids;  // MANIFOLD_SOLID_BREPs written
  };
  const Case cases[] = {
      {"placed twice", {moved, turned}, 2, 1},
      {"placed once", {moved}, 0, 1},
      {"placed once at the identity", {core::Matrix4::identity()}, 0, 1},
      {"placed twice, once mirrored", {turned, mirrored}, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PlacedBody> placed;
    std::vector<Point3> centres;
    for (const core::Matrix4& m : c.places) {
      placed.push_back({box, m});
      const core::Vector4 p = m * core::Vector4{centre.x, centre.y, centre.z, 1.0};
      centres.push_back({p.x, p.y, p.z});
    }
    const auto text = kRoundTripModeler.export_step_placed(placed, "assembly");
    ASSERT_TRUE(text.has_value()) << text.error().message;
    EXPECT_EQ(adapter::testing::count_entities(*text, "MAPPED_ITEM"), c.copies);
    EXPECT_EQ(adapter::testing::count_entities(*text, "MANIFOLD_SOLID_BREP"), c.solids);
    const auto imported = kRoundTripModeler.extensions().import_step(*text);
    ASSERT_TRUE(imported.has_value()) << imported.error().message;
    ASSERT_EQ(imported->bodies.size(), c.places.size());
    for (const adapter::ImportedBody& b : imported->bodies) {
      EXPECT_TRUE(b.exact) << b.name;
      const auto mass = kRoundTripModeler.body_mass_properties(b.body);
      ASSERT_TRUE(mass.has_value());
      EXPECT_NEAR(mass->volume, 6.0, 1e-12);
      const auto at = std::find_if(centres.begin(), centres.end(),
                                   [&](Point3 p) { return core::distance(p, mass->centroid) < 1e-12; });
      ASSERT_NE(at, centres.end()) << b.name;
      centres.erase(at);
    }
  }
}

TEST(StepRoundTrip, CurvedSolidsJoinedAndCut) {
  struct Case {
    const char* name;
    BodyHandle a;
    BodyHandle b;
    BooleanOp op;
  };
  const Case cases[] = {
      {"sphere and torus", value(kRoundTripModeler.make_sphere({0, 0, 0}, 5)), torus({0, 0, 0}, 6, 3), BooleanOp::Union},
      {"cone with its apex out of a box", cone({0, 0, 0}, 3, 6), value(kRoundTripModeler.make_box({-4, -4, -1}, {4, 4, 3})),
       BooleanOp::Cut},
      {"sphere with a cylinder through it", value(kRoundTripModeler.make_sphere({0, 0, 0}, 4)),
       value(kRoundTripModeler.make_cylinder({0, 0, -5}, {0, 0, 1}, 1.5, 10)), BooleanOp::Cut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = kRoundTripModeler.boolean(c.a, c.b, c.op);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    const double volume = volume_of(*result);
    const Read read = write_and_read(*result);
    EXPECT_EQ(read.solids, 1u);
    EXPECT_NEAR(read.volume, volume, 1e-6 * volume);
  }
}

// A loft of circles (its side a B-spline net, written as four quadrants
// that meet tangentially) with a blind radial hole across the line where two
// quadrants meet: the hole cuts that line into two edges, each written as a
// piece of the line's curve with a line in each quadrant's parameters over
// the whole line. Read with those curves (they share the piece's
// parameter), the edges are the spline on both quadrants; read without
// them, as the meeting of two tangent surfaces, one quadrant measured no
// volume and the solid read 3.5e-4 short. The same with the spline edges
// moved 1e-7 of the size off their faces, as other writers' fits keep off.
TEST(StepRoundTrip, LoftWithAHoleAcrossItsQuadrantsReadsItsVolume) {
  const auto plane = [](double z) { return sections::PlaneFrame{{0, 0, z}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}; };
  const std::vector<sections::PlanarProfile> rings{{{}, profile::Circle{{0, 0}, 4.0}, plane(0)},
                                                   {{}, profile::Circle{{0, 0}, 6.0}, plane(4)},
                                                   {{}, profile::Circle{{0, 0}, 4.0}, plane(8)}};
  const BodyHandle loft = value(kRoundTripModeler.loft(rings, false));
  const BodyHandle body = value(kRoundTripModeler.boolean(
      loft, value(kRoundTripModeler.make_cylinder({3, 0, 4}, {1, 0, 0}, 0.6, 10)), BooleanOp::Cut));
  const double volume = volume_of(body);
  const auto text = kRoundTripModeler.export_step(std::vector{body}, "part");
  ASSERT_TRUE(text.has_value()) << text.error().message;
  for (const double offset : {0.0, 1e-7}) {
    SCOPED_TRACE(::testing::Message() << "offset " << offset);
    const auto imported = kRoundTripModeler.extensions().import_step(interface::testing::offset_spline_edges(*text, offset));
    ASSERT_TRUE(imported.has_value()) << imported.error().message;
    EXPECT_EQ(imported->warnings, std::vector<std::string>{});
    ASSERT_EQ(imported->bodies.size(), 1u);
    EXPECT_TRUE(imported->bodies[0].exact);
    EXPECT_NEAR(volume_of(imported->bodies[0].body), volume, 1e-9 * volume);
  }
}

// A union of two cones whose top face has two edges close by, written at a
// millimetre's size and below: each file reads back as one exact body with
// its volume. Held to an absolute wire tolerance, the copies 0.005 and
// 0.0005 across read as faces whose boundaries cross themselves (edges a
// few thousandths of the model's size apart) and were kept as meshes.
TEST(StepRoundTrip, SmallCopiesOfAConeUnionReadBackExact) {
  constexpr std::uint64_t kConeUnionSeed = 434889;
  for (const double scale : {1.0, 1e-3, 1e-4}) {
    SCOPED_TRACE(::testing::Message() << "scale " << scale);
    const random_cases::Case c = random_cases::case_of(kRoundTripModeler, kConeUnionSeed, true, scale);
    const BodyHandle result = value(kRoundTripModeler.boolean(c.a.body, c.b.body, c.op));
    const double volume = volume_of(result);
    const Read read = write_and_read(result);
    EXPECT_EQ(read.solids, 1u);
    EXPECT_NEAR(read.volume, volume, 1e-7 * volume);
  }
}

// Random Boolean results of boxes, cylinders, cones, spheres and tori. The
// volume read back agrees with the one in memory to 1e-5: intersection
// edges are written as their leader curves, which follow the exact meeting
// of two surfaces only to the Boolean's own tolerance.
TEST(StepRoundTrip, RandomBooleanResults) {
  constexpr std::uint32_t kSeed = 3;
  constexpr int kResults = 6;
  SCOPED_TRACE(::testing::Message() << "seed " << kSeed);
  std::mt19937 random(kSeed);
  std::uniform_real_distribution<double> place(-1.5, 1.5);
  std::uniform_real_distribution<double> size(2.0, 3.5);
  std::uniform_int_distribution<int> kind_of(0, 4);
  std::uniform_int_distribution<int> op_of(0, 2);
  const char* kinds[] = {"box", "cylinder", "cone", "sphere", "torus"};
  const char* op_names[] = {"union", "cut", "intersection"};
  const auto make = [&](int kind) {
    const Point3 c{place(random), place(random), place(random)};
    const double s = size(random);
    switch (kind) {
      case 0:
        return value(
            kRoundTripModeler.make_box({c.x - s / 2, c.y - s / 3, c.z - s / 4}, {c.x + s / 2, c.y + s / 3, c.z + s / 4}));
      case 1: return value(kRoundTripModeler.make_cylinder(c, core::normalize(core::Vector3{place(random), place(random), 2.0}),
                                                  s / 2, s));
      case 2: return cone(c, s / 1.5, s);
      case 3: return value(kRoundTripModeler.make_sphere(c, s / 1.5));
      default: return torus(c, s, s / 3);
    }
  };
  int written = 0;
  for (int i = 0; written < kResults && i < 4 * kResults; ++i) {
    const int ka = kind_of(random);
    const int kb = kind_of(random);
    const int op = op_of(random);
    const BodyHandle a = make(ka);
    const BodyHandle b = make(kb);
    const BooleanOp ops[] = {BooleanOp::Union, BooleanOp::Cut, BooleanOp::Intersect};
    const auto result = kRoundTripModeler.boolean(a, b, ops[op]);
    // Results the Boolean refuses, or empty ones, are not the writer's.
    if (!result) continue;
    const auto validity = kRoundTripModeler.check_validity(*result);
    if (!validity || !validity->valid) continue;
    SCOPED_TRACE(::testing::Message() << "result " << i << ": " << kinds[ka] << " " << op_names[op] << " "
                                      << kinds[kb]);
    ++written;
    const double volume = volume_of(*result);
    const Read read = write_and_read(*result);
    EXPECT_GE(read.solids, 1u);
    EXPECT_NEAR(read.volume, volume, 1e-5 * volume);
  }
  EXPECT_EQ(written, kResults);
}

}  // namespace
}  // namespace lv::interface
