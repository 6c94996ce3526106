#include "kernel/adapter/mass_properties.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>

#include "kernel/adapter/shell.hpp"
#include "kernel/adapter/tests/fixtures.hpp"
#include "kernel/adapter/tests/shell_fixtures.hpp"
#include "kernel/adapter/validity.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/meshing/exact_integrals.hpp"
#include "kernel/meshing/solid_box.hpp"
#include "kernel/meshing/tests/body_fixtures.hpp"
#include "kernel/topology/body.hpp"

namespace lv::adapter {
namespace {

using api::BodyHandle;
using core::Point3;
using topology::Face;
using topology::Solid;

using lv::core::kPi;

BodyHandle body_of(Solid solid) { return BodyHandle::make<topology::SolidBody>(std::move(solid)); }

void expect_point(const Point3& p, const Point3& q, double tol) {
  EXPECT_NEAR(p.x, q.x, tol);
  EXPECT_NEAR(p.y, q.y, tol);
  EXPECT_NEAR(p.z, q.z, tol);
}

TEST(MassProperties, CubeIsExactEitherWayRound) {
  const auto outward = body_mass_properties(body_of(testing::box_solid(10)));
  ASSERT_TRUE(outward.has_value());
  EXPECT_NEAR(outward->volume, 1000.0, 1e-9);
  EXPECT_NEAR(outward->area, 600.0, 1e-9);
  expect_point(outward->centroid, {5, 5, 5}, 1e-12);
  EXPECT_EQ(outward->bbox_min, (Point3{0, 0, 0}));
  EXPECT_EQ(outward->bbox_max, (Point3{10, 10, 10}));

  Solid inward = testing::box_solid(10, {-2, 3, 4});
  for (Face& f : inward.boundaries[0].faces) f.orientation = false;
  const auto turned = body_mass_properties(body_of(inward));
  ASSERT_TRUE(turned.has_value());
  EXPECT_NEAR(turned->volume, -1000.0, 1e-9);
  EXPECT_NEAR(turned->area, 600.0, 1e-9);
  expect_point(turned->centroid, {3, 8, 9}, 1e-12);
}

TEST(MassProperties, PassTolerancesFollowTheBoxDiagonal) {
  struct Case { double diagonal; double fine; };
  const Case cases[] = {{std::sqrt(300.0), 3.4641016151377544e-4}, {4.99, 1e-4}, {0.0, 1e-4}, {1000.0, 0.02}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.diagonal);
    EXPECT_NEAR(mass_chord_tolerance(c.diagonal), c.fine, 1e-15);
  }
  EXPECT_NEAR(kCoarseMassFactor * mass_chord_tolerance(std::sqrt(300.0)), 1.3856406460551018e-3, 1e-15);
}

TEST(MassProperties, DegenerateEmptyAndMeshOnlyBodies) {
  // A square and its reverse enclose nothing: no centroid.
  topology::testing::PolyhedronBuilder b({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  Face top = b.face({0, 1, 2, 3});
  Face bottom = top;
  bottom.orientation = false;
  Solid flat;
  flat.boundaries.push_back(topology::Shell{{top, bottom}});
  const auto zero = body_mass_properties(body_of(flat));
  ASSERT_TRUE(zero.has_value());
  EXPECT_EQ(zero->volume, 0.0);
  EXPECT_NEAR(zero->area, 2.0, 1e-12);
  EXPECT_EQ(zero->centroid, (Point3{0, 0, 0}));

  const auto empty = body_mass_properties(body_of(Solid{}));
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error(), api::KernelError::invalid("empty solid"));

  const api::MassProperties stored{{0, 0, 0}, {1, 2, 3}, 5.5, 7.25, {0.5, 1, 1.5}};
  EXPECT_EQ(body_mass_properties(BodyHandle::make<api::MeshOnlyBody>(api::MeshBuffers{}, stored, "r")), stored);
  const auto no_box =
      body_mass_properties(BodyHandle::make<api::MeshOnlyBody>(api::MeshBuffers{}, api::BoundingBox::empty(), "r"));
  EXPECT_EQ(no_box.error(), api::KernelError::invalid("empty mesh-only body"));

  const auto face = body_mass_properties(BodyHandle::make<topology::FaceBody>(top));
  EXPECT_EQ(face.error().message, "expected a solid, got a face");
  EXPECT_EQ(face.error().kind, api::KernelErrorKind::WrongBodyKind);
}

TEST(MassProperties, FacesWithoutAMeshFallBackOrFail) {
  const Solid cube = testing::box_solid(2);
  const meshing::TessellationPasses real = meshing::default_passes();
  // The first pass leaves face 3 without a mesh: the fallback meshes it.
  meshing::TessellationPasses holey = real;
  holey.first = [&](std::span<const Face> faces, const meshing::TessellationParams& p) {
    meshing::MeshedShell shell = real.first(faces, p);
    if (shell.faces.size() > 3) shell.faces[3].mesh.reset();
    return shell;
  };
  const auto mended = mass_integrals_pass(cube, 0.01, holey);
  ASSERT_TRUE(mended.has_value());
  EXPECT_NEAR(mended->volume, 8.0, 1e-12);

  // Neither method meshes anything.
  meshing::TessellationPasses none;
  none.first = [&](std::span<const Face> faces, const meshing::TessellationParams&) {
    return meshing::MeshedShell{std::vector<meshing::MeshedFace>(faces.size())};
  };
  none.fallback = none.first;
  const auto failed = mass_integrals_pass(cube, 0.01, none);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), api::KernelError::invalid("a face could not be tessellated for mass properties"));

  // A crashed first pass hands the shell to the fallback.
  meshing::TessellationPasses crashing = real;
  crashing.first = [](std::span<const Face>, const meshing::TessellationParams&) -> meshing::MeshedShell {
    throw core::KernelFault("first pass crashed");
  };
  EXPECT_NEAR(mass_integrals_pass(cube, 0.01, crashing)->volume, 8.0, 1e-12);
  EXPECT_EQ(mass_integrals_pass(Solid{}, 0.01)->volume, 0.0);
}

TEST(MassProperties, CurvedSolidsMatchTheirClosedForms) {
  struct Case {
    const char* name;
    topology::Shell shell;
    double volume;
    double area;
    Point3 centroid;
  };
  const Case cases[] = {
      {"sphere r 10", meshing::testing::sphere_shell(10), 4.0 / 3.0 * kPi * 1000.0, 4.0 * kPi * 100.0, {0, 0, 0}},
      {"cylinder r 5 h 10", meshing::testing::cylinder_shell(5, 10), kPi * 25.0 * 10.0,
       2.0 * kPi * 25.0 + 2.0 * kPi * 5.0 * 10.0, {0, 0, 5}},
      {"cone r 3 h 4", meshing::testing::cone_shell(3, 4), kPi * 9.0 * 4.0 / 3.0, kPi * 9.0 + kPi * 3.0 * 5.0,
       {0, 0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Solid solid;
    solid.boundaries.push_back(c.shell);
    const auto props = body_mass_properties(body_of(solid));
    ASSERT_TRUE(props.has_value()) << props.error().message;
    EXPECT_NEAR(props->volume / c.volume, 1.0, 1e-13);
    EXPECT_NEAR(props->area / c.area, 1.0, 1e-13);
    const double size = std::cbrt(c.volume);
    expect_point(props->centroid, c.centroid, 1e-13 * size);
  }
}

// A spheroid is a sphere under a scaling that no chart follows: its faces
// are measured over their meshes, extrapolated from the two passes, while
// a flat face beside them stays exact; both about one reference point.
TEST(MassProperties, FacesWithoutAChartAreMeasuredOverTheirMeshes) {
  const double a = 4.0, c = 6.0;
  const geometry::Surface spheroid = geometry::SphericalSurface{
      geometry::Sphere{{0, 0, 0}, a}, core::Matrix4::from_nonuniform_scale(1.0, 1.0, c / a), true};
  topology::Vertex e0({a, 0, 0}), e1({-a, 0, 0});
  const auto eq0 = topology::Edge::make(e0, e1, meshing::testing::arc({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, a, 0, kPi));
  const auto eq1 =
      topology::Edge::make(e1, e0, meshing::testing::arc({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, a, kPi, 2 * kPi));
  topology::Wire north, south;
  north.edges = {eq0, eq1};
  south.edges = {eq1.inverse(), eq0.inverse()};
  const Face top = Face::try_new({north}, spheroid).value();
  const Face bottom = Face::try_new({south}, spheroid).value();
  const Face disc = Face::try_new({south}, geometry::Plane{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}).value();

  const double e = std::sqrt(1.0 - a * a / (c * c));
  const double whole_area = 2.0 * kPi * a * a * (1.0 + c / (a * e) * std::asin(e));
  struct Case {
    const char* name;
    std::vector<Face> faces;
    std::size_t meshed;
    double volume;
    double area;
    Point3 centroid;
  };
  const Case cases[] = {
      {"spheroid", {top, bottom}, 2, 4.0 / 3.0 * kPi * a * a * c, whole_area, {0, 0, 0}},
      {"half spheroid on a disc", {top, disc}, 1, 2.0 / 3.0 * kPi * a * a * c, whole_area / 2.0 + kPi * a * a,
       {0, 0, 3.0 * c / 8.0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Solid solid;
    solid.boundaries.push_back(topology::Shell{k.faces});
    EXPECT_EQ(meshing::exact_solid_integrals(solid.boundaries, {}).unserved.size(), k.meshed);
    const auto props = body_mass_properties(body_of(solid));
    ASSERT_TRUE(props.has_value()) << props.error().message;
    EXPECT_NEAR(props->volume / k.volume, 1.0, 1e-5);
    EXPECT_NEAR(props->area / k.area, 1.0, 1e-5);
    expect_point(props->centroid, k.centroid, 1e-5 * c);
  }
}

TEST(MassProperties, TorusPassesCombineToTheClosedForm) {
  // A torus face without boundary edges: its box comes from its surface, and
  // the whole closed surface is integrated exactly; its mesh passes at the
  // tolerances of its box combine towards the same numbers.
  Solid torus;
  torus.boundaries.push_back(meshing::testing::torus_shell(20, 5));
  const auto exact = body_mass_properties(body_of(torus));
  ASSERT_TRUE(exact.has_value()) << exact.error().message;
  EXPECT_NEAR(exact->volume, 2.0 * kPi * kPi * 20.0 * 25.0, 1e-9 * 2.0 * kPi * kPi * 20.0 * 25.0);
  const double t = mass_chord_tolerance(core::distance(Point3{-25, -25, -5}, Point3{25, 25, 5}));
  const auto coarse = mass_integrals_pass(torus, kCoarseMassFactor * t);
  const auto fine = mass_integrals_pass(torus, t);
  const auto combined = combine_mass_passes(coarse, fine);
  ASSERT_TRUE(combined.has_value());
  const double volume = 2.0 * kPi * kPi * 20.0 * 25.0;
  const double area = 4.0 * kPi * kPi * 20.0 * 5.0;
  EXPECT_NEAR(combined->volume / volume, 1.0, 5e-4);
  EXPECT_NEAR(combined->area / area, 1.0, 5e-4);
  EXPECT_LT(std::fabs(combined->volume - volume), std::fabs(coarse->volume - volume));
  EXPECT_NEAR(combined->moment.x / volume, 0.0, 1e-3);
  EXPECT_NEAR(combined->moment.z / volume, 0.0, 1e-3);
}

TEST(MassProperties, CombiningThePasses) {
  const api::KernelError coarse_error = api::KernelError::invalid("coarse");
  const MassSums coarse{8.0, 20.0, {8, 8, 8}};
  const MassSums fine{9.5, 23.0, {9.5, 9.5, 11}};
  MassSums negative = fine;
  negative.volume = -0.0;
  MassSums nan = fine;
  nan.volume = std::nan("");
  using R = std::expected<MassSums, api::KernelError>;
  EXPECT_EQ(combine_mass_passes(R(std::unexpect, coarse_error), R(fine)), R(std::unexpect, coarse_error));
  EXPECT_EQ(combine_mass_passes(R(coarse), R(fine)), R(MassSums{10.0, 24.0, {10, 10, 12}}));
  EXPECT_EQ(combine_mass_passes(R(coarse), R(std::unexpect, coarse_error)), R(coarse));
  EXPECT_EQ(combine_mass_passes(R(coarse), R(negative)), R(coarse));
  EXPECT_EQ(combine_mass_passes(R(coarse), R(nan)), R(coarse));
}

// A shell's result keeps the input's outer faces: measured through one memo,
// they are meshed once, and both bodies measure bit for bit as without it.
TEST(MassProperties, MemoMeshesSharedFacesOnceWithTheSameSums) {
  const BodyHandle block = testing::rounded_block();
  const auto hollow = shell(block, testing::planar_faces_at(block, 20), 2.0);
  ASSERT_TRUE(hollow.has_value());
  FaceMassMemo memo;
  for (const BodyHandle* body : {&block, &*hollow, &block}) {
    const auto plain = body_mass_properties(*body);
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(body_mass_properties(*body, memo), plain);
  }

  // Counted at one tolerance: the result meshes only the faces it does not
  // share with the input (its inner wall and rim).
  const Solid& outer = **topology::solid_of(block);
  const Solid& inner = **topology::solid_of(*hollow);
  const meshing::TessellationPasses real = meshing::default_passes();
  std::atomic<std::size_t> meshed{0};
  meshing::TessellationPasses counting = real;
  counting.first = [&](std::span<const Face> faces, const meshing::TessellationParams& p) {
    meshed += faces.size();
    return real.first(faces, p);
  };
  FaceMassMemo counted;
  const auto input = mass_integrals_pass(outer, 0.01, counting, &counted);
  EXPECT_EQ(meshed.exchange(0), outer.boundaries[0].faces.size());
  const auto result = mass_integrals_pass(inner, 0.01, counting, &counted);
  EXPECT_EQ(meshed.exchange(0), inner.boundaries[0].faces.size() - (outer.boundaries[0].faces.size() - 1));
  EXPECT_EQ(input, mass_integrals_pass(outer, 0.01, real));
  EXPECT_EQ(result, mass_integrals_pass(inner, 0.01, real));

  // A first pass that crashes sends the whole shell to the fallback, memo or
  // not; what it measured is not kept.
  meshing::TessellationPasses crashing = real;
  crashing.first = [](std::span<const Face>, const meshing::TessellationParams&) -> meshing::MeshedShell {
    throw core::KernelFault("first pass crashed");
  };
  FaceMassMemo crashed;
  EXPECT_EQ(mass_integrals_pass(inner, 0.01, crashing, &crashed), mass_integrals_pass(inner, 0.01, crashing));
  EXPECT_EQ(mass_integrals_pass(inner, 0.01, counting, &crashed), result);
  EXPECT_EQ(meshed.exchange(0), inner.boundaries[0].faces.size());
  EXPECT_EQ(mass_integrals_pass(inner, 0.01, crashing, &counted), mass_integrals_pass(inner, 0.01, crashing));
}

TEST(MassProperties, CancelledRunReportsTheCancellation) {
  const BodyHandle box = body_of(testing::box_solid(10));
  {
    cancel::CancelToken token;
    token.cancel();
    const cancel::ScopedCancelToken scope(token);
    EXPECT_EQ(body_mass_properties(box), std::unexpected(api::KernelError::cancelled()));
  }
  // Nothing of the cancelled run stays with the body.
  const auto after = body_mass_properties(box);
  ASSERT_TRUE(after.has_value());
  EXPECT_NEAR(after->volume, 1000.0, 1e-9);
}

// The validity check and the mass properties of one body integrate its faces
// once (the body keeps the integrals): each answers as on a body never
// measured before, bit for bit, in either order and for bodies that mesh a
// face the exact path cannot serve.
TEST(MassProperties, ValidityAndMassPropertiesOfOneBodyAgreeWithFreshBodies) {
  const auto fresh = [](const BodyHandle& b) { return BodyHandle::make<topology::SolidBody>(**topology::solid_of(b)); };
  const BodyHandle bodies[] = {testing::rounded_block(), body_of(testing::box_solid(10)),
                               meshing::testing::solid_body({meshing::testing::sphere_shell(3.0)}),
                               meshing::testing::solid_body({meshing::testing::perforated_plate_shell(40, 20, 2, 4, 2, 1.5)})};
  for (const BodyHandle& body : bodies) {
    const auto mass = body_mass_properties(fresh(body));
    const ValidityReport report = check_validity(fresh(body));
    ASSERT_TRUE(mass.has_value());
    const BodyHandle checked_first = fresh(body);
    EXPECT_EQ(check_validity(checked_first), report);
    EXPECT_EQ(body_mass_properties(checked_first), mass);
    const BodyHandle measured_first = fresh(body);
    EXPECT_EQ(body_mass_properties(measured_first), mass);
    EXPECT_EQ(check_validity(measured_first), report);
    EXPECT_EQ(body_mass_properties(measured_first), mass);
  }
}

// The unit cube with its corner (1, 1, 1) raised `off` above its top's
// plane, as a Boolean leaves a corner where it dropped a sliver finer than
// its tolerance: the top face keeps the plane z = 1, while its two edges
// to the corner lie on the sides x = 1 and y = 1. Integrated along the
// feet of those edges, the top is the unit square and the strips from the
// edges down to it are the very triangles the sides cover the other way
// round: the solid is the cube, volume 1 and centroid at its middle,
// where the top's mesh would bulge to the raised corner.
TEST(MassProperties, FaceWithAVertexOffItsPlaneIsIntegratedAlongItsFeet) {
  const auto raised_cube = [](double off) {
    const topology::Vertex v000({0, 0, 0}), v100({1, 0, 0}), v110({1, 1, 0}), v010({0, 1, 0});
    const topology::Vertex v001({0, 0, 1}), v101({1, 0, 1}), v11h({1, 1, 1 + off}), v011({0, 1, 1});
    const auto edge = [](const topology::Vertex& a, const topology::Vertex& b) {
      return topology::Edge::make(a, b, geometry::Line{a.point(), b.point()});
    };
    const auto b0 = edge(v000, v100), b1 = edge(v100, v110), b2 = edge(v110, v010), b3 = edge(v010, v000);
    const auto t0 = edge(v001, v101), t1 = edge(v101, v11h), t2 = edge(v11h, v011), t3 = edge(v011, v001);
    const auto s0 = edge(v000, v001), s1 = edge(v100, v101), s2 = edge(v110, v11h), s3 = edge(v010, v011);
    const auto face = [](std::initializer_list<topology::Edge> edges, const Point3& o, const Point3& a,
                         const Point3& b) {
      topology::Wire wire;
      wire.edges = edges;
      return Face::try_new({wire}, geometry::Plane{o, a, b}).value();
    };
    topology::Shell shell;
    shell.faces = {
        face({b3.inverse(), b2.inverse(), b1.inverse(), b0.inverse()}, {0, 0, 0}, {0, 1, 0}, {1, 0, 0}),
        face({t0, t1, t2, t3}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}),
        face({s0, t3.inverse(), s3.inverse(), b3}, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}),
        face({b1, s2, t1.inverse(), s1.inverse()}, {1, 0, 0}, {1, 1, 0}, {1, 0, 1}),
        face({b0, s1, t0.inverse(), s0.inverse()}, {0, 0, 0}, {1, 0, 0}, {0, 0, 1}),
        face({s3, t2.inverse(), s2.inverse(), b2}, {0, 1, 0}, {0, 1, 1}, {1, 1, 0}),
    };
    Solid solid;
    solid.boundaries.push_back(std::move(shell));
    return solid;
  };
  for (const double off : {5e-5, 1e-5}) {
    SCOPED_TRACE(::testing::Message() << "off " << off);
    const Solid solid = raised_cube(off);
    // The exact path of a Boolean's measure leaves the top to its mesh.
    const meshing::ReferencedIntegrals exact = meshing::referenced_solid_integrals(solid.boundaries);
    ASSERT_EQ(exact.integrals.unserved.size(), 1u);
    const auto props = body_mass_properties(body_of(solid));
    ASSERT_TRUE(props.has_value());
    EXPECT_NEAR(props->volume, 1.0, 1e-13);
    expect_point(props->centroid, {0.5, 0.5, 0.5}, 1e-13);
  }
}

}  // namespace
}  // namespace lv::adapter
