#include "kernel/meshing/exact_integrals.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <variant>
#include <vector>

#include "kernel/core/math_constants.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/knot_vec.hpp"
#include "kernel/geometry/nurbs_circle.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/meshing/face_mesh_memo.hpp"
#include "kernel/meshing/piece_summary.hpp"
#include "kernel/meshing/tests/body_fixtures.hpp"

namespace lv::meshing {
namespace {

using testing::Polyhedron;

using lv::core::kPi;

struct Expected {
  double volume;
  double area;
  core::Point3 centroid;
};

void expect_close(double got, double want, double relative, const char* what) {
  EXPECT_NEAR(got, want, relative * std::max(1.0, std::fabs(want))) << what;
}

// Every face served exactly, and volume, area and centroid within 1e-12 of
// the closed forms.
void expect_exact(const std::vector<topology::Shell>& shells, const Expected& e, double tol = 1e-12) {
  const core::Point3 reference = integration_reference(shells);
  const ExactSolidIntegrals exact = exact_solid_integrals(shells, reference);
  EXPECT_TRUE(exact.unserved.empty()) << exact.unserved.size() << " faces left to the mesh";
  const SurfaceIntegrals s = solid_integrals(shells, 0.01);
  expect_close(s.volume, e.volume, tol, "volume");
  expect_close(s.area, e.area, tol, "area");
  const double size = std::cbrt(std::fabs(e.volume));
  EXPECT_NEAR(s.moment.x / s.volume, e.centroid.x, tol * std::max(size, 1.0)) << "centroid x";
  EXPECT_NEAR(s.moment.y / s.volume, e.centroid.y, tol * std::max(size, 1.0)) << "centroid y";
  EXPECT_NEAR(s.moment.z / s.volume, e.centroid.z, tol * std::max(size, 1.0)) << "centroid z";
}

TEST(ExactIntegrals, ClosedFormsOfTheFixtureBodies) {
  struct Case {
    std::string name;
    std::function<topology::Shell()> shell;
    Expected expected;
  };
  const double r = 3.0, h = 7.0;
  const double big = 10.0, small = 2.5;
  // A spindle torus (its tube crossing the axis) bounds the apple round its
  // lemon: the tube's disc on the outer side of the axis turned about it.
  // The thin one has all of its middle tube angles on the lemon.
  const auto apple = [](double ring, double tube) {
    const double half_chord = std::sqrt(tube * tube - ring * ring);
    const double pole = std::acos(-ring / tube);
    const double segment = tube * tube * std::acos(ring / tube) - ring * half_chord;
    const double volume =
        2 * kPi * (kPi * tube * tube * ring - (segment * ring - 2.0 / 3.0 * half_chord * half_chord * half_chord));
    return Expected{volume, 2 * kPi * tube * (2 * ring * pole + 2 * tube * std::sin(pole)), {0, 0, 0}};
  };
  const double z0 = 1.2;
  const double cap = r - z0;
  const Case cases[] = {
      {"box", [] { return testing::box_shell(2.0, 5.0); }, {8.0, 24.0, {6.0, 1.0, 1.0}}},
      {"box with a reversed face", [] { return testing::box_shell(2.0, 5.0, 3); }, {8.0, 24.0, {6.0, 1.0, 1.0}}},
      {"void", [] { return testing::void_box_shell(2.0); }, {-8.0, 24.0, {1.0, 1.0, 1.0}}},
      {"cylinder", [&] { return testing::cylinder_shell(r, h); },
       {kPi * r * r * h, 2 * kPi * r * r + 2 * kPi * r * h, {0, 0, h / 2}}},
      {"half cylinder across the seam", [&] { return testing::half_cylinder_shell(r, h); },
       {kPi * r * r * h / 2, kPi * r * r + kPi * r * h + 2 * r * h, {4 * r / (3 * kPi), 0, h / 2}}},
      {"sphere", [&] { return testing::sphere_shell(r); }, {4 * kPi * r * r * r / 3, 4 * kPi * r * r, {0, 0, 0}}},
      {"sphere cap", [&] { return testing::sphere_cap_shell(r, z0); },
       {kPi * cap * cap * (3 * r - cap) / 3, 2 * kPi * r * cap + kPi * (r * r - z0 * z0),
        {0, 0, 3 * (2 * r - cap) * (2 * r - cap) / (4 * (3 * r - cap))}}},
      // Its rim, a circle in a plane through the sphere's axis, runs over
      // both poles: no meridian of the sphere's chart.
      {"half ball across its poles", [&] { return testing::sphere_cap_about(r, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}, r); },
       {2 * kPi * r * r * r / 3, 3 * kPi * r * r, {3 * r / 8, 0, 0}}},
      {"cone", [&] { return testing::cone_shell(r, h); },
       {kPi * r * r * h / 3, kPi * r * r + kPi * r * std::hypot(r, h), {0, 0, h / 4}}},
      {"torus", [&] { return testing::torus_shell(big, small); },
       {2 * kPi * kPi * big * small * small, 4 * kPi * kPi * big * small, {0, 0, 0}}},
      {"spindle torus", [&] { return testing::torus_shell(2.0, 3.0); }, apple(2.0, 3.0)},
      {"thin spindle torus", [&] { return testing::torus_shell(0.1, 4.9); }, apple(0.1, 4.9)},
      {"holed plate", [] { return testing::holed_plate_shell(10.0, 1.0, 4.0); },
       {84.0, 2 * 84.0 + 40.0 + 16.0, {5.0, 5.0, 0.5}}},
      {"perforated plate", [] { return testing::perforated_plate_shell(40.0, 20.0, 2.0, 4, 2, 1.5); },
       {(800.0 - 8 * kPi * 2.25) * 2.0, 2 * (800.0 - 8 * kPi * 2.25) + 2 * 60.0 * 2.0 + 8 * 2 * kPi * 1.5 * 2.0,
        {20.0, 10.0, 1.0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_exact({c.shell()}, c.expected);
  }
}

// A ball cut by a plane whose rim circle passes a hair beside one of the
// sphere's poles (the sphere's chart turns by half a turn about the pole
// there, over a stretch of the rim as short as its distance from the pole)
// or through it, the pole inside the cap or outside: every cap, and the
// ball less it (the rest of the sphere with the disc turned over), has the
// closed form's volume, area and centroid. While a rim took its spans'
// Gauss points alone, each of these solids measured 2e-6 to 1.6e-3 of its
// volume off (a ball's face cut 0.027 beside its pole in a Boolean, 9e-7 of
// its area short).
TEST(ExactIntegrals, CapsWhoseRimsPassBesideAPole) {
  const double r = 6.647534885205094;
  const struct {
    double tilt;  // of the cap's axis from the sphere's, radians
    double d;     // the plane's distance from the centre
  } cases[] = {
      {std::acos(0.2) + 0.004, 0.2 * r},   // the pole 0.027 outside the rim
      {std::acos(0.2) - 0.004, 0.2 * r},   // and as far inside it
      {std::acos(-0.9) + 1e-6, -0.9 * r},  // a large cap, 7e-6 beside the pole
      {std::acos(0.7) + 0.05, 0.7 * r},    // a small one, 0.3 beside it
      {std::acos(0.5) + 1e-4, 0.5 * r},    // 6.6e-4 beside it
      {std::acos(0.5), 0.5 * r},           // the rim through the pole
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "tilt " << c.tilt << " d " << c.d);
    const core::Vector3 n{std::sin(c.tilt) * std::cos(0.3), std::sin(c.tilt) * std::sin(0.3), std::cos(c.tilt)};
    const double h = r - c.d;
    const double cap_volume = kPi * h * h * (3 * r - h) / 3;
    const double disc = kPi * (r * r - c.d * c.d);
    const double cap_area = 2 * kPi * r * h;
    const double centre = 3 * (2 * r - h) * (2 * r - h) / (4 * (3 * r - h));
    expect_exact({testing::tilted_sphere_cap_shell(r, n, c.d)},
                 {cap_volume, cap_area + disc, core::Point3{0, 0, 0} + n * centre}, 1e-11);
    // The rest of the ball: the cap of the plane -n . x = -d.
    const double ball = 4 * kPi * r * r * r / 3;
    const double rest = ball - cap_volume;
    expect_exact({testing::tilted_sphere_cap_shell(r, n * -1.0, -c.d)},
                 {rest, 4 * kPi * r * r - cap_area + disc, core::Point3{0, 0, 0} + n * (-centre * cap_volume / rest)},
                 1e-11);
  }
}

// The faces of one closed surface each weigh their area against the
// integrals over the whole surface, which the first face measured leaves
// for the others: a face measured after its siblings has the very bits it
// has when measured alone, about any reference point (the hemispheres of a
// ball, a ball cut by a plane beside its pole into a cap and the rest,
// whose loop's sum leaves out a whole sphere's integrals).
TEST(ExactIntegrals, FacesOfOneClosedSurfaceMeasureAsTheyDoAlone) {
  const double r = 6.647534885205094;
  const double tilt = std::acos(0.5) + 1e-4;
  const core::Vector3 n{std::sin(tilt) * std::cos(0.3), std::sin(tilt) * std::sin(0.3), std::cos(tilt)};
  const std::vector<topology::Shell> balls{testing::sphere_shell(r),
                                           testing::tilted_sphere_cap_shell(r, n, 0.5 * r),
                                           testing::tilted_sphere_cap_shell(r, n * -1.0, -0.5 * r)};
  const core::Point3 references[] = {{0.0, 0.0, 0.0}, {0.7, -1.3, 2.1}};
  const auto bits = [](const SurfaceIntegrals& s) {
    return std::array<std::uint64_t, 5>{std::bit_cast<std::uint64_t>(s.volume), std::bit_cast<std::uint64_t>(s.area),
                                        std::bit_cast<std::uint64_t>(s.moment.x),
                                        std::bit_cast<std::uint64_t>(s.moment.y),
                                        std::bit_cast<std::uint64_t>(s.moment.z)};
  };
  // The two caps lie on the very sphere of the hemispheres.
  std::vector<const topology::Face*> faces;
  for (const topology::Shell& shell : balls) {
    for (const topology::Face& face : shell.faces) {
      if (std::holds_alternative<geometry::SphericalSurface>(face.surface())) faces.push_back(&face);
    }
  }
  ASSERT_EQ(faces.size(), 4u);
  std::vector<std::array<std::uint64_t, 5>> alone;
  for (const core::Point3& reference : references) {
    for (const topology::Face* face : faces) {
      forget_face_meshes();
      const auto s = exact_face_integrals(*face, reference);
      ASSERT_TRUE(s.has_value());
      alone.push_back(bits(*s));
    }
  }
  forget_face_meshes();
  std::size_t k = 0;
  for (const core::Point3& reference : references) {
    for (const topology::Face* face : faces) {
      const auto s = exact_face_integrals(*face, reference);
      ASSERT_TRUE(s.has_value());
      EXPECT_EQ(bits(*s), alone[k]) << "face " << k % faces.size() << " reference " << k / faces.size();
      ++k;
    }
  }
  // Measured alone, the hemispheres and the cap with the rest make up the
  // ball.
  forget_face_meshes();
  const core::Point3 o{0.7, -1.3, 2.1};
  const double ball = 4 * kPi * r * r;
  expect_close(exact_face_integrals(*faces[0], o)->area + exact_face_integrals(*faces[1], o)->area, ball, 1e-12,
               "hemispheres' area");
  expect_close(exact_face_integrals(*faces[2], o)->area + exact_face_integrals(*faces[3], o)->area, ball, 1e-12,
               "cap and rest's area");
}

// A body's volume is known once its memo holds exact integrals serving
// every face, and is then what body_solid_volume answered.
TEST(ExactIntegrals, KnownBodyVolume) {
  topology::Solid solid;
  solid.boundaries.push_back(testing::box_shell(2.0, 5.0));
  EXPECT_FALSE(known_body_volume(nullptr));
  const topology::SolidMemo fresh;
  EXPECT_FALSE(known_body_volume(&fresh));
  const double measured = body_solid_volume(solid, &fresh, 0.01);
  ASSERT_TRUE(known_body_volume(&fresh));
  EXPECT_EQ(*known_body_volume(&fresh), measured);
  EXPECT_NEAR(measured, 8.0, 1e-12);
  // Integrals that leave a face to its mesh do not tell the volume.
  const topology::SolidMemo partial;
  ReferencedIntegrals some = referenced_solid_integrals(solid.boundaries);
  some.integrals.unserved.emplace_back(0, 0);
  seed_body_integrals(partial, some);
  EXPECT_FALSE(known_body_volume(&partial));
}

// Half a spheroid on its equator disc: the spheroid (a sphere under a
// scaling no chart follows) is left to its mesh, the disc is exact.
topology::Shell half_spheroid_on_a_disc(double a, double c) {
  const geometry::Surface spheroid = geometry::SphericalSurface{
      geometry::Sphere{{0, 0, 0}, a}, core::Matrix4::from_nonuniform_scale(1.0, 1.0, c / a), true};
  const topology::Vertex e0({a, 0, 0});
  const topology::Vertex e1({-a, 0, 0});
  const auto eq0 = topology::Edge::make(e0, e1, testing::arc({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, a, 0, kPi));
  const auto eq1 = topology::Edge::make(e1, e0, testing::arc({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, a, kPi, 2 * kPi));
  topology::Wire north;
  topology::Wire south;
  north.edges = {eq0, eq1};
  south.edges = {eq1.inverse(), eq0.inverse()};
  return topology::Shell{{topology::Face::try_new({north}, spheroid).value(),
                          topology::Face::try_new({south}, geometry::Plane{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}).value()}};
}

// The volume from integrals already taken is the one solid_integrals gives,
// bit for bit, and reads the served faces' sums as they were handed in.
TEST(ExactIntegrals, VolumeWithUnservedMeshes) {
  const double a = 4.0, c = 6.0, tol = 0.01;
  const std::vector<topology::Shell> shells{half_spheroid_on_a_disc(a, c)};
  const ReferencedIntegrals exact = referenced_solid_integrals(shells);
  ASSERT_EQ(exact.integrals.unserved.size(), 1u);
  const double volume = volume_with_unserved_meshes(shells, exact, tol);
  EXPECT_EQ(volume, shells_volume(shells, tol));
  EXPECT_NEAR(volume / (2.0 / 3.0 * kPi * a * a * c), 1.0, 1e-2);  // the spheroid by its mesh
  ReferencedIntegrals moved = exact;
  moved.integrals.sums.volume += 1.0;
  EXPECT_NEAR(volume_with_unserved_meshes(shells, moved, tol) - volume, 1.0, 1e-12);
  // Every face served: the sums themselves.
  const std::vector<topology::Shell> box{testing::box_shell(2.0, 5.0)};
  const ReferencedIntegrals whole = referenced_solid_integrals(box);
  ASSERT_TRUE(whole.integrals.unserved.empty());
  EXPECT_EQ(volume_with_unserved_meshes(box, whole, tol), whole.integrals.sums.volume);
}

// Faces left to their meshes on a body a few micrometres across, at a chord
// tolerance below the tessellation's floor (a share of the body's size),
// are meshed on a copy magnified by a power of two: their measures are
// those of the body built twice as large at twice the tolerance, scaled
// back exactly, and hold the closed forms (the floor had refused the
// tolerance as a fault).
TEST(ExactIntegrals, UnservedFacesBelowTheMeshFloorMeasureAsTheirMagnifiedCopy) {
  const double side = std::ldexp(4.0, -14), height = std::ldexp(1.0, -14), bump = std::ldexp(0.9, -14);
  const double tol = std::ldexp(0.01, -14);
  ASSERT_LT(tol, 1e-6);
  // Every face measured over its mesh.
  const auto all_unserved = [](const std::vector<topology::Shell>& shells) {
    ReferencedIntegrals out{integration_reference(shells), {}};
    for (std::size_t f = 0; f < shells[0].faces.size(); ++f) out.integrals.unserved.emplace_back(0, f);
    return out;
  };
  const std::vector<topology::Shell> small{testing::pillow_shell(side, height, bump)};
  const std::vector<topology::Shell> twice{testing::pillow_shell(2 * side, 2 * height, 2 * bump)};
  const ReferencedIntegrals exact = all_unserved(small);
  const ReferencedIntegrals exact_twice = all_unserved(twice);
  ASSERT_EQ(exact_twice.reference.x, 2 * exact.reference.x);
  ASSERT_EQ(exact_twice.reference.z, 2 * exact.reference.z);
  const std::vector<MeshedFaceMeasure> measured = unserved_face_measures(small, exact, tol);
  const std::vector<MeshedFaceMeasure> magnified = unserved_face_measures(twice, exact_twice, 2 * tol);
  ASSERT_EQ(measured.size(), 6u);
  ASSERT_EQ(magnified.size(), 6u);
  for (std::size_t f = 0; f < measured.size(); ++f) {
    SCOPED_TRACE(f);
    ASSERT_TRUE(measured[f].integrals && magnified[f].integrals);
    EXPECT_EQ(measured[f].integrals->volume * 8, magnified[f].integrals->volume);
    EXPECT_EQ(measured[f].integrals->area * 4, magnified[f].integrals->area);
    EXPECT_EQ(measured[f].integrals->moment.z * 16, magnified[f].integrals->moment.z);
    EXPECT_EQ(measured[f].boundary_length * 2, magnified[f].boundary_length);
    EXPECT_EQ(measured[f].boundary_area.has_value(), f != 1);
  }
  // The bottom's boundary encloses the square; the biquadratic top adds
  // bump / 9 of height on average, its mesh within the chord tolerance of
  // it over its area.
  EXPECT_NEAR(*measured[0].boundary_area, side * side, 1e-12 * side * side);
  const double volume = integrals_with_measures(exact, measured).volume;
  EXPECT_NEAR(volume, side * side * (height + bump / 9.0), tol * side * side);
}

TEST(ExactIntegrals, PolynomialPatchVolume) {
  // The biquadratic top adds bump / 9 of height on average.
  const auto shell = testing::pillow_shell(4.0, 1.0, 0.9);
  const SurfaceIntegrals s = solid_integrals(std::vector{shell}, 0.01);
  EXPECT_TRUE(exact_solid_integrals(std::vector{shell}, {}).unserved.empty());
  EXPECT_NEAR(s.volume, 16.0 * 1.1, 1e-12 * 17.6);
}

// The edges of a rational net's face that run along its boundaries place
// their points from the boundaries' parameters; the integrals are the plain
// net's, whose points are searched from the point before.
TEST(ExactIntegrals, EdgesAlongTheBoundariesOfARationalNet) {
  const core::Point3 reference{1.0, 2.0, -3.0};
  const auto on_rational = exact_face_integrals(testing::patch_bounded_by_its_net(true), reference);
  const auto on_plain = exact_face_integrals(testing::patch_bounded_by_its_net(false), reference);
  ASSERT_TRUE(on_rational.has_value());
  ASSERT_TRUE(on_plain.has_value());
  expect_close(on_rational->volume, on_plain->volume, 1e-12, "volume");
  expect_close(on_rational->area, on_plain->area, 1e-12, "area");
  expect_close(on_rational->moment.x, on_plain->moment.x, 1e-12, "moment x");
  expect_close(on_rational->moment.y, on_plain->moment.y, 1e-12, "moment y");
  expect_close(on_rational->moment.z, on_plain->moment.z, 1e-12, "moment z");
  // The patch's area exceeds its 3 x 3 shadow.
  EXPECT_GT(on_rational->area, 9.0);
}

// A quarter disc of radius r on the plane z = 0 bounded by where the plane
// meets a cylinder about the z axis, the edge's leader a cubic arc that
// runs `off` outside the meeting at its ends, where the vertices stand (a
// Boolean's vertices stand off the meeting within the body's tolerance).
// The straight edges run along the axes from the centre to the vertices.
// The plane's chart has its base 10 away from the arc's end on the y axis,
// so a boundary left open there by the step from the meeting to the vertex
// drops a strip of 10 times the step from the area.
topology::Face quarter_disc_off_its_meeting(double r, double off, bool nurbs_cylinder) {
  const geometry::Surface plane = geometry::Plane{{-10, -10, 0}, {-9, -10, 0}, {-10, -9, 0}};
  const geometry::RevolutionSurface revolved{
      geometry::RevolvedCurve{geometry::Curve{geometry::Line{{r, 0, -2}, {r, 0, 2}}},
                              geometry::Revolution{{0, 0, 0}, {0, 0, 1}}}};
  const geometry::Surface cylinder =
      nurbs_cylinder ? geometry::Surface{*geometry::revolution_surface_to_nurbs(revolved)} : geometry::Surface{revolved};
  const double k = 4.0 / 3.0 * (std::sqrt(2.0) - 1.0) * r;  // the cubic's handle of a quarter circle
  const double far = r + off;
  const geometry::Curve leader = geometry::BsplineCurve<core::Point3>{
      geometry::KnotVec{{0, 0, 0, 0, 1, 1, 1, 1}}, {{far, 0, 0}, {far, k, 0}, {k, far, 0}, {0, far, 0}}};
  const geometry::Curve meeting = geometry::IntersectionCurve{
      geometry::Box<geometry::Surface>(plane), geometry::Box<geometry::Surface>(cylinder),
      geometry::Box<geometry::Curve>(leader), std::nullopt, std::nullopt};
  const topology::Vertex centre({0, 0, 0});
  const topology::Vertex a({far, 0, 0});
  const topology::Vertex b({0, far, 0});
  topology::Wire wire;
  wire.edges = {topology::Edge::make(centre, a, geometry::Line{{0, 0, 0}, {far, 0, 0}}),
                topology::Edge::make(a, b, meeting),
                topology::Edge::make(b, centre, geometry::Line{{0, far, 0}, {0, 0, 0}})};
  return topology::Face::try_new({wire}, plane).value();
}

// The face is the quarter disc the meeting bounds whether its vertices
// stand off the meeting by more or less than the accuracy its points are
// located to: the nodes on the meeting are joined to the vertices.
TEST(ExactIntegrals, EdgeWhoseVerticesStandOffItsMeeting) {
  const double r = 5.0, h = 3.0;
  const double area = kPi * r * r / 4.0;
  for (const bool nurbs_cylinder : {false, true}) {
    for (const double off : {1e-5, 1e-6, 1e-7, 1e-8}) {
      SCOPED_TRACE(::testing::Message() << (nurbs_cylinder ? "NURBS" : "revolved") << " cylinder, off " << off);
      const auto s = exact_face_integrals(quarter_disc_off_its_meeting(r, off, nurbs_cylinder), {0, 0, -h});
      ASSERT_TRUE(s.has_value());
      EXPECT_NEAR(s->area, area, 1e-12 * area);
      EXPECT_NEAR(s->volume, area * h / 3.0, 1e-12 * area);
    }
  }
}

}  // namespace
}  // namespace lv::meshing

namespace lv::meshing {
namespace {

// The unit square on the plane z = 0 whose corner (1, 1) is the vertex of
// two edges whose lines end off it: the right side's runs up to
// (1 + g, 1) and the top's starts at (1, 1 + g), or, with the gap at the
// loop's closing, the first edge's line starts at (g, -g) off the corner
// (0, 0). The plane's chart has its base 10 away, so a step between two
// ends left open would add or drop a strip of about 10 times the gap.
struct GappedSquare {
  topology::Face face;
  std::vector<core::Point3> polygon;  // the lines' ends in the loop's order
};

GappedSquare square_with_a_gap(double g, bool at_closing) {
  const geometry::Surface plane = geometry::Plane{{-10, -10, 0}, {-9, -10, 0}, {-10, -9, 0}};
  const topology::Vertex c00({0, 0, 0});
  const topology::Vertex c10({1, 0, 0});
  const topology::Vertex c11({1, 1, 0});
  const topology::Vertex c01({0, 1, 0});
  const core::Point3 start = at_closing ? core::Point3{g, -g, 0} : core::Point3{0, 0, 0};
  const core::Point3 right_end = at_closing ? core::Point3{1, 1, 0} : core::Point3{1 + g, 1, 0};
  const core::Point3 top_start = at_closing ? core::Point3{1, 1, 0} : core::Point3{1, 1 + g, 0};
  topology::Wire wire;
  wire.edges = {topology::Edge::make(c00, c10, geometry::Line{start, {1, 0, 0}}),
                topology::Edge::make(c10, c11, geometry::Line{{1, 0, 0}, right_end}),
                topology::Edge::make(c11, c01, geometry::Line{top_start, {0, 1, 0}}),
                topology::Edge::make(c01, c00, geometry::Line{{0, 1, 0}, {0, 0, 0}})};
  return {topology::Face::try_new({wire}, plane).value(),
          {start, {1, 0, 0}, right_end, top_start, {0, 1, 0}, {0, 0, 0}}};
}

// Curves of one loop that do not meet where they share a vertex (a
// Boolean's result may keep an edge's curve ending at a vertex merged
// away, within its tolerance) are joined by straight steps between their
// ends, in the middle of the loop and at its closing: the face is the
// polygon of the lines' ends (its area by the shoelace formula, about
// 1 + g), not the square give or take a strip 10 g wide.
TEST(ExactIntegrals, CurvesEndingOffTheirSharedVertex) {
  for (const bool at_closing : {false, true}) {
    for (const double g : {1e-3, 1e-5}) {
      SCOPED_TRACE(::testing::Message() << (at_closing ? "at the closing" : "in the middle") << ", gap " << g);
      const GappedSquare square = square_with_a_gap(g, at_closing);
      double area = 0.0;
      for (std::size_t i = 0; i < square.polygon.size(); ++i) {
        const core::Point3& p = square.polygon[i];
        const core::Point3& q = square.polygon[(i + 1) % square.polygon.size()];
        area += 0.5 * (p.x * q.y - q.x * p.y);
      }
      const auto s = exact_face_integrals(square.face, {0, 0, -1});
      ASSERT_TRUE(s.has_value());
      EXPECT_NEAR(s->area, area, 1e-12);
      EXPECT_NEAR(s->volume, area / 3.0, 1e-12);
    }
  }
}

}  // namespace
}  // namespace lv::meshing

namespace lv::meshing {
namespace {

// A cap of the ball of radius 5 about the origin above z = 3 (its rim of
// radius 4) with a chord of the rim near x = 4 left as a Boolean leaves it
// where the sliver beyond the chord is finer than its tolerance: the
// sphere's face bounded by the rim's long arc and the straight chord, which
// runs `off` inside the sphere at its middle. The chord's feet on the sphere
// are its points pushed out from the centre, along the great circle through
// its ends, and the strip between chord and feet lies in the plane through
// the centre and the chord: the face with the chord is the face with that
// great arc plus the flat face between the chord and the arc.
struct ChordedCap {
  topology::Face with_chord;
  topology::Face with_great_arc;
  topology::Face strip;
};

ChordedCap cap_cut_by_a_chord(double off) {
  const double r = 5.0, z0 = 3.0, rho = 4.0;
  const double x0 = std::sqrt((r - off) * (r - off) - z0 * z0);
  const double w = std::sqrt(rho * rho - x0 * x0);
  const double phi = std::atan2(w, x0);
  const core::Point3 a{x0, -w, z0}, b{x0, w, z0};
  const core::Vector3 e1 = core::to_vector(a) / r;
  const core::Vector3 across = core::to_vector(b) - e1 * core::dot(core::to_vector(b), e1);
  const core::Vector3 e2 = core::normalize(across);
  const double alpha = std::atan2(core::magnitude(across), core::dot(core::to_vector(b), e1));
  const topology::Vertex va(a), vb(b);
  const auto rim = topology::Edge::make(vb, va, testing::arc({0, 0, z0}, {1, 0, 0}, {0, 1, 0}, rho, phi, 2 * kPi - phi));
  const auto chord = topology::Edge::make(va, vb, geometry::Line{a, b});
  const auto great = topology::Edge::make(va, vb, testing::arc({0, 0, 0}, e1, e2, r, 0.0, alpha));
  const geometry::Surface sphere = geometry::SphericalSurface{geometry::Sphere{{0, 0, 0}, r}};
  const core::Point3 middle = core::Point3{0, 0, 0} + (e1 * std::cos(alpha / 2) + e2 * std::sin(alpha / 2)) * r;
  topology::Wire cap_chord, cap_great, between;
  cap_chord.edges = {rim, chord};
  cap_great.edges = {rim, great};
  between.edges = {chord, great.inverse()};
  return {topology::Face::try_new({cap_chord}, sphere).value(), topology::Face::try_new({cap_great}, sphere).value(),
          topology::Face::try_new({between}, geometry::Plane{a, b, middle}).value()};
}

// A face with an edge that runs off its surface within the solid's
// tolerance is integrated, where the caller asks for it, over the region
// its edge's feet bound, with the strip from the edge to its feet: it is
// the face with the great arc plus the flat strip, in volume and moment
// about points on either side of the strip's plane, and has the area of
// the face with the great arc. Otherwise, and where the edge is farther
// off than that tolerance, the face is left to its mesh.
TEST(ExactIntegrals, FaceWithAnEdgeOffItsSurfaceWithinTheTolerance) {
  const core::Point3 references[] = {{-6, 1, 8}, {6, -2, -7}, {0, 0, 0}};
  for (const double off : {1e-4, 4e-4}) {
    const ChordedCap cap = cap_cut_by_a_chord(off);
    for (const core::Point3& reference : references) {
      SCOPED_TRACE(::testing::Message() << "off " << off << ", about " << reference.x << " " << reference.y << " "
                                        << reference.z);
      EXPECT_FALSE(exact_face_integrals(cap.with_chord, reference).has_value());
      const auto chord = exact_face_integrals(cap.with_chord, reference, OffSurfaceEdges::AlongFeet);
      const auto great = exact_face_integrals(cap.with_great_arc, reference);
      const auto strip = exact_face_integrals(cap.strip, reference);
      ASSERT_TRUE(chord.has_value());
      ASSERT_TRUE(great.has_value());
      ASSERT_TRUE(strip.has_value());
      EXPECT_NEAR(chord->area, great->area, 1e-12 * great->area);
      EXPECT_NEAR(chord->volume, great->volume + strip->volume, 1e-12 * std::fabs(great->volume));
      const core::Vector3 moment = great->moment + strip->moment;
      const double scale = core::magnitude(great->moment);
      EXPECT_NEAR(chord->moment.x, moment.x, 1e-12 * scale);
      EXPECT_NEAR(chord->moment.y, moment.y, 1e-12 * scale);
      EXPECT_NEAR(chord->moment.z, moment.z, 1e-12 * scale);
    }
  }
  EXPECT_FALSE(
      exact_face_integrals(cap_cut_by_a_chord(1e-3).with_chord, {0, 0, 0}, OffSurfaceEdges::AlongFeet).has_value());
}

// The unit square on the plane z = 0 whose corner (1, 1) is a vertex
// `off` above the plane, where two lines meet that leave the plane: the
// face is the square their feet bound, and the strips under them (the
// triangles from the lines down to the square's sides x = 1 and y = 1, the
// face continued across its sides, their normals -x and -y) add
// -off / 3 to its volume and (-5 off / 24, -5 off / 24, -off^2 / 12) to its
// moment about the origin; the square adds nothing about a point of its
// plane. Only where the caller asks for the feet: otherwise the face is
// left to its mesh.
TEST(ExactIntegrals, FaceWithAVertexOffItsPlaneWithinTheTolerance) {
  const geometry::Surface plane = geometry::Plane{{-10, -10, 0}, {-9, -10, 0}, {-10, -9, 0}};
  const auto square = [&](double off) {
    const topology::Vertex c00({0, 0, 0}), c10({1, 0, 0}), c11({1, 1, off}), c01({0, 1, 0});
    topology::Wire wire;
    wire.edges = {topology::Edge::make(c00, c10, geometry::Line{{0, 0, 0}, {1, 0, 0}}),
                  topology::Edge::make(c10, c11, geometry::Line{{1, 0, 0}, {1, 1, off}}),
                  topology::Edge::make(c11, c01, geometry::Line{{1, 1, off}, {0, 1, 0}}),
                  topology::Edge::make(c01, c00, geometry::Line{{0, 1, 0}, {0, 0, 0}})};
    return topology::Face::try_new({wire}, plane).value();
  };
  for (const double off : {5e-5, 1e-5}) {
    SCOPED_TRACE(::testing::Message() << "off " << off);
    EXPECT_FALSE(exact_face_integrals(square(off), {0, 0, 0}).has_value());
    const auto s = exact_face_integrals(square(off), {0, 0, 0}, OffSurfaceEdges::AlongFeet);
    ASSERT_TRUE(s.has_value());
    EXPECT_NEAR(s->area, 1.0, 1e-14);
    EXPECT_NEAR(s->volume, -off / 3.0, 1e-16);
    EXPECT_NEAR(s->moment.x, -5.0 * off / 24.0, 1e-16);
    EXPECT_NEAR(s->moment.y, -5.0 * off / 24.0, 1e-16);
    EXPECT_NEAR(s->moment.z, -off * off / 12.0, 1e-16);
  }
  EXPECT_FALSE(exact_face_integrals(square(1e-3), {0, 0, 0}, OffSurfaceEdges::AlongFeet).has_value());
}

}  // namespace
}  // namespace lv::meshing

namespace lv::meshing {
namespace {

// The quarter lune of a ball of radius r about c between its meridians at
// a quarter turn (up from the south pole) and longitude 0 (back down), the
// second meridian starting `gap` r from the north pole along its circle,
// as two meridians read from a file meet there a rounding of its
// coordinates apart.
topology::Face lune_with_a_gap_at_the_pole(double r, core::Point3 c, double gap) {
  const auto meridian = [&](core::Vector3 e, double a0, double a1) {
    const core::Matrix4 m{{r * e.x, r * e.y, 0, 0}, {0, 0, r, 0}, {r * e.y, -r * e.x, 0, 0}, {c.x, c.y, c.z, 1}};
    return geometry::curve_transformed(geometry::nurbs_circle_arc(a0, a1), m);
  };
  const topology::Vertex south({c.x, c.y, c.z - r});
  const topology::Vertex north({c.x, c.y, c.z + r});
  geometry::Curve down = meridian({1, 0, 0}, -0.5 * kPi, 0.5 * kPi - gap);
  geometry::curve_invert(down);
  topology::Wire wire;
  wire.edges = {topology::Edge::make(south, north, meridian({0, 1, 0}, -0.5 * kPi, 0.5 * kPi)),
                topology::Edge::make(north, south, down)};
  return topology::Face::try_new({wire}, geometry::SphericalSurface{{c, r}}).value();
}

// Where the second meridian starts off the pole by more than the share of
// the ball's size a loop closes over unbridged (and still on the pole for
// the chart), the loop steps along the pole from the first meridian's end
// to it: the lune is measured exactly, its area pi r^2 and its volume about
// the centre pi r^3 / 3, within the gap's share. It was left to its mesh.
TEST(ExactIntegrals, MeridiansMeetingAHairApartAtAPole) {
  struct Row {
    double r;
    core::Point3 c;
    double gap;
  };
  const core::Point3 off{-3e-4, -1.2e-3, -2e-4};
  for (const Row& row : {Row{1.0, {0, 0, 0}, 0.0}, Row{1.0, {0, 0, 0}, 3e-10}, Row{3.5e-4, off, 0.0},
                         Row{3.5e-4, off, 3e-10}}) {
    SCOPED_TRACE(::testing::Message() << "r " << row.r << " gap " << row.gap);
    const topology::Face lune = lune_with_a_gap_at_the_pole(row.r, row.c, row.gap);
    const auto s = exact_face_integrals(lune, row.c);
    EXPECT_TRUE(s.has_value()) << "left to the mesh";
    if (!s) continue;
    const double area = kPi * row.r * row.r;
    EXPECT_NEAR(s->area, area, 1e-9 * area);
    EXPECT_NEAR(s->volume, area * row.r / 3.0, 1e-9 * area * row.r);
  }
}

}  // namespace
}  // namespace lv::meshing
