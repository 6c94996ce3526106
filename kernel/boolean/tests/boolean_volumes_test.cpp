// Boolean results on configurations that once went wrong, each against the
// volume of its closed form: valid solids within 1e-6 of it.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "ball_in_box.hpp"
#include "boolean_fixtures.hpp"
#include "volume_cases.hpp"
#include "kernel/adapter/mass_properties.hpp"
#include "kernel/adapter/validity.hpp"
#include "kernel/boolean/bench/random_pairs.hpp"
#include "kernel/boolean/boolean_driver.hpp"
#include "kernel/boolean/ladder_support.hpp"
#include "kernel/boolean/pipeline.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/core/segment_distance.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/meshing/exact_integrals.hpp"
#include "kernel/meshing/face_mesh_memo.hpp"
#include "kernel/modeling/combine.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/modeling/profile_face.hpp"
#include "kernel/modeling/revolve.hpp"
#include "kernel/modeling/transform_body.hpp"
#include "kernel/topology/body.hpp"

namespace lv::boolean {
namespace {

using test::expect_volumes;
using test::Expected;
using test::kVolumeTolerance;
using core::Point3;
using core::Vector3;

using lv::core::kPi;

using test::box;
using test::torus_body;

// The cone of base radius r about the axis through p, its apex at
// p + h axis: a right triangle turned about its leg.
api::BodyHandle cone_body(Point3 p, Vector3 axis, double r, double h) {
  namespace profile = sections::profile;
  const Vector3 helper = std::abs(axis.x) < 0.9 ? Vector3{1, 0, 0} : Vector3{0, 1, 0};
  const Vector3 x = core::normalize(core::cross(axis, helper));
  const sections::PlaneFrame frame{p, x, axis, core::cross(x, axis)};
  const auto face =
      modeling::face_from_profile(frame, profile::Segments{{0, 0}, {profile::Line{{r, 0}}, profile::Line{{0, h}}}}, {})
          .value();
  return modeling::revolve(face, p, axis, 360).value();
}

double volume_of(const api::BodyHandle& body) {
  const auto report = adapter::check_solid_validity(test::solid(body));
  EXPECT_TRUE(report.valid) << report.problem.value_or("");
  const auto props = adapter::body_mass_properties(body);
  return props ? props->volume : std::nan("");
}

// A cube and a box overlapping it by a thin slab: small results are right,
// not implausible, and none of them is empty.
TEST(BooleanVolumes, ThinIntersections) {
  const auto cube = box({0, 0, 0}, {10, 10, 10});
  for (const double overlap : {0.1, 0.01, 0.001, 0.0001}) {
    SCOPED_TRACE(testing::Message() << "overlap " << overlap);
    const auto slab = box({10 - overlap, 2, 2}, {15, 8, 8});
    expect_volumes(cube, slab, {{BooleanOp::Intersect, overlap * 36}});
  }
}

// The finest rung of the 1e-4 slab runs unscaled at 2e-6 of the diagonal:
// ends matched within 1e-4 there joined the slab's crossing lines to its
// inner corners, and a valid solid of half the slab came back.
TEST(BooleanVolumes, ThinSlabAtTheFinestUnscaledRung) {
  const auto cube = box({0, 0, 0}, {10, 10, 10});
  const auto slab = box({9.9999, 2, 2}, {15, 8, 8});
  const double d = core::magnitude(Vector3{15, 10, 10});
  const auto r = pipeline_intersect(2e-6 * d, test::solid(cube), test::solid(slab));
  ASSERT_TRUE(r) << boolean_error_display(r.error());
  EXPECT_NEAR(solid_volume(r->boundaries, 0.001), 0.0036, 1e-9);
}

// A tool that holds the whole body leaves nothing: an empty body, which a
// feature reports as having removed the whole body.
TEST(BooleanVolumes, CutByAToolThatContainsTheBody) {
  const auto r = boolean(box({-1, -1, -1}, {1, 1, 1}), box({-5, -5, -5}, {5, 5, 5}), BooleanOp::Cut);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_TRUE(test::solid(*r).boundaries.empty());
}

// Cylinders on one axis with the same radius: their sides coincide where
// both reach, and are split against each other as faces in one plane are.
TEST(BooleanVolumes, CoaxialCylindersOfEqualRadius) {
  const double area = kPi * 16;
  const auto a = modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, 4, 10).value();
  const auto b = modeling::make_cylinder({0, 0, 5}, {0, 0, 1}, 4, 10).value();
  expect_volumes(a, b, {{BooleanOp::Union, area * 15}, {BooleanOp::Cut, area * 5}, {BooleanOp::Intersect, area * 5}});
  // The same with the second turned about the axis (its side's seams lie
  // elsewhere) and on a slanted axis.
  core::Matrix4 turn = core::Matrix4::identity();
  turn.x = {std::cos(0.3), std::sin(0.3), 0, 0};
  turn.y = {-std::sin(0.3), std::cos(0.3), 0, 0};
  expect_volumes(a, modeling::transform_body(b, turn).value(),
                 {{BooleanOp::Union, area * 15}, {BooleanOp::Cut, area * 5}, {BooleanOp::Intersect, area * 5}});
  const Vector3 d = core::normalize(Vector3{1, 2, 3});
  const auto c = modeling::make_cylinder({1, 2, 3}, d, 2.5, 8).value();
  const auto e = modeling::make_cylinder(Point3{1, 2, 3} + d * 3, d, 2.5, 8).value();
  expect_volumes(c, e,
                 {{BooleanOp::Union, kPi * 6.25 * 11}, {BooleanOp::Cut, kPi * 6.25 * 3},
                  {BooleanOp::Intersect, kPi * 6.25 * 5}});
  // One reaching 0.1 beyond the other's end, less than the tessellation
  // sees: it is not inside the other (the shortcut answered it whole).
  const Vector3 f = core::normalize(Vector3{0.03, 0.57, -0.82});
  const auto g = modeling::make_cylinder({-7, -5, 6}, f, 4.6, 13.3).value();
  const auto h = modeling::make_cylinder(Point3{-7, -5, 6} - f * 0.1, f, 4.6, 11.8).value();
  const double disc = kPi * 4.6 * 4.6;
  expect_volumes(g, h, {{BooleanOp::Intersect, disc * 11.7}, {BooleanOp::Union, disc * 13.4}});
}

// A pin in a hole of its own size, and a boss stacked on a boss: walls that
// face each other fall away, walls facing the same way are kept once.
TEST(BooleanVolumes, PinInAHoleOfItsOwnSize) {
  const auto block = box({-10, -10, 0}, {10, 10, 5});
  const auto plate = boolean(block, modeling::make_cylinder({0, 0, -1}, {0, 0, 1}, 3, 7).value(), BooleanOp::Cut);
  ASSERT_TRUE(plate) << plate.error().message;
  const auto pin = modeling::make_cylinder({0, 0, -4}, {0, 0, 1}, 3, 12).value();
  expect_volumes(*plate, pin, {{BooleanOp::Union, 2000 + kPi * 9 * 7}, {BooleanOp::Cut, 2000 - kPi * 9 * 5}});
  expect_volumes(pin, *plate, {{BooleanOp::Cut, kPi * 9 * 12}});
  const auto boss = boolean(block, modeling::make_cylinder({0, 0, 5}, {0, 0, 1}, 3, 4).value(), BooleanOp::Union);
  ASSERT_TRUE(boss) << boss.error().message;
  expect_volumes(*boss, modeling::make_cylinder({0, 0, 7}, {0, 0, 1}, 3, 4).value(),
                 {{BooleanOp::Union, 2000 + kPi * 9 * 6}});
}

// Bodies on one sphere: a ball and its half, two balls cut to overlapping
// bands, and two slices of a ball (one turned) meeting from two sides.
// Their sphere faces are split against each other as faces in one plane
// are.
TEST(BooleanVolumes, BodiesSharingASphere) {
  const double r = 5;
  const double ball_volume = 4.0 / 3 * kPi * r * r * r;
  const auto cap = [&](double h) { return kPi * h * h * (3 * r - h) / 3; };
  const auto ball = modeling::make_sphere({0, 0, 0}, r).value();
  const auto half = boolean(ball, box({-6, -6, 0}, {6, 6, 6}), BooleanOp::Intersect);
  ASSERT_TRUE(half) << half.error().message;
  expect_volumes(ball, *half,
                 {{BooleanOp::Union, ball_volume}, {BooleanOp::Intersect, ball_volume / 2},
                  {BooleanOp::Cut, ball_volume / 2}});
  // Without its bottom cap and without its top cap.
  const auto a = boolean(ball, box({-6, -6, -6}, {6, 6, -2}), BooleanOp::Cut);
  const auto b = boolean(ball, box({-6, -6, 2}, {6, 6, 6}), BooleanOp::Cut);
  ASSERT_TRUE(a && b);
  expect_volumes(*a, *b,
                 {{BooleanOp::Union, ball_volume}, {BooleanOp::Intersect, ball_volume - 2 * cap(3)},
                  {BooleanOp::Cut, cap(3)}});
  // A ball turned about a slanted axis (its lunes cross the first's) and
  // cut by x = 1, against the first cut by y = -1.5: the faces of each
  // overlap several of the other, some reaching far round the sphere from
  // their partner. The results add up as inclusion and exclusion say, and
  // the intersection is the ball cut by both planes (no coincident faces).
  const core::Matrix4 turn = bench::turn_about(core::normalize(Vector3{1, 2, 3}), 0.7, {0, 0, 0});
  const auto east = boolean(modeling::transform_body(ball, turn).value(), box({1, -6, -6}, {6, 6, 6}), BooleanOp::Intersect);
  const auto north = boolean(ball, box({-6, -1.5, -6}, {6, 6, 6}), BooleanOp::Intersect);
  const auto both = boolean(ball, box({1, -1.5, -6}, {6, 6, 6}), BooleanOp::Intersect);
  ASSERT_TRUE(east && north && both);
  const double ve = volume_of(*east);
  const double vn = volume_of(*north);
  const double vq = volume_of(*both);
  // The cut bodies measure to a few parts in ten million of the ball.
  const double within = 1e-6 * ball_volume;
  EXPECT_NEAR(ve, cap(r - 1), within);
  EXPECT_NEAR(vn, ball_volume - cap(r - 1.5), within);
  for (const auto& [op, v] : {std::pair{BooleanOp::Intersect, vq}, {BooleanOp::Union, ve + vn - vq}, {BooleanOp::Cut, ve - vq}}) {
    SCOPED_TRACE(std::string(boolean_op_word(op)));
    const auto result = boolean(*east, *north, op);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_NEAR(volume_of(*result), v, within);
  }
  const auto back = boolean(*north, *east, BooleanOp::Cut);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_NEAR(volume_of(*back), vn - vq, within);
}

// A ball with a cubic hollow in it against a piece of the same ball round
// that hollow (the ball kept inside a box that holds the cube): the piece's
// boundary lies wholly within the hollowed ball, yet the piece is not inside
// it, for the hollow lies within the piece. The hollowed ball's sphere face
// and the piece's are the same surface, as are the turned ball's (its seams
// elsewhere). Seed 6371 of pieces of one ball gave the union as the hollowed
// ball, the intersection as the piece and the piece less the ball empty.
TEST(BooleanVolumes, PieceOfABallRoundItsHollow) {
  const double r = 10;
  const double ball_volume = 4.0 / 3 * kPi * r * r * r;
  const auto ball = modeling::make_sphere({0, 0, 0}, r).value();
  const auto hollowed = boolean(ball, box({-3, -3, -3}, {3, 3, 3}), BooleanOp::Cut);
  ASSERT_TRUE(hollowed) << hollowed.error().message;
  ASSERT_EQ(test::solid(*hollowed).boundaries.size(), 2u);
  const Point3 lo{-8, -4.6, -9.7};
  const Point3 hi{6, 4.2, 13};
  const double piece_volume = test::ball_in_box_volume(r, lo, hi);
  const double hollow = 216;
  const core::Matrix4 turn = bench::turn_about(core::normalize(Vector3{1, 2, 3}), 0.7, {0, 0, 0});
  for (const auto& [name, whole] : {std::pair{"ball", ball}, {"turned ball", modeling::transform_body(ball, turn).value()}}) {
    SCOPED_TRACE(name);
    const auto piece = boolean(whole, box(lo, hi), BooleanOp::Intersect);
    ASSERT_TRUE(piece) << piece.error().message;
    expect_volumes(*hollowed, *piece,
                   {{BooleanOp::Union, ball_volume}, {BooleanOp::Intersect, piece_volume - hollow},
                    {BooleanOp::Cut, ball_volume - piece_volume}});
    expect_volumes(*piece, *hollowed, {{BooleanOp::Cut, hollow}});
  }
}

// Bodies on one torus (its faces a quarter of the ring by a quarter of the
// tube): the ring and its half, a third of it, and its top above z = 0.5
// against the half. Their torus faces are split against each other as
// faces in one plane are.
TEST(BooleanVolumes, BodiesSharingATorus) {
  namespace profile = sections::profile;
  const sections::PlaneFrame xz{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
  const auto disc = modeling::face_from_profile(xz, profile::Circle{{5, 0}, 2}, {}).value();
  const auto ring = modeling::revolve(disc, {0, 0, 0}, {0, 0, 1}, 360).value();
  const auto half = modeling::revolve(disc, {0, 0, 0}, {0, 0, 1}, 180).value();
  const auto third = modeling::revolve(disc, {0, 0, 0}, {0, 0, 1}, 120).value();
  const double v = 2 * kPi * kPi * 5 * 4;
  expect_volumes(ring, half, {{BooleanOp::Union, v}, {BooleanOp::Intersect, v / 2}, {BooleanOp::Cut, v / 2}});
  expect_volumes(ring, third, {{BooleanOp::Cut, v * 2 / 3}});
  expect_volumes(half, third, {{BooleanOp::Cut, v / 6}});
  // The part of the ring above z = h: the tube's circular segment above h
  // turned about the axis (Pappus: its area times the path of its centroid,
  // which lies at the tube's middle radius).
  const double h = 0.5;
  const double r = 2;
  const auto top = boolean(ring, box({-8, -8, h}, {8, 8, 3}), BooleanOp::Intersect);
  ASSERT_TRUE(top) << top.error().message;
  const double vtop = (r * r * std::acos(h / r) - h * std::sqrt(r * r - h * h)) * 2 * kPi * 5;
  EXPECT_NEAR(volume_of(*top), vtop, kVolumeTolerance);
  expect_volumes(*top, ring, {{BooleanOp::Intersect, vtop}, {BooleanOp::Union, v}});
  expect_volumes(half, *top,
                 {{BooleanOp::Union, v / 2 + vtop / 2}, {BooleanOp::Intersect, vtop / 2},
                  {BooleanOp::Cut, v / 2 - vtop / 2}});
  expect_volumes(*top, half, {{BooleanOp::Cut, vtop / 2}});
}

// A ring cut by the plane through its outermost and innermost circles,
// which are edges of its faces: the box's bottom face takes the
// intersection curves along them alone, and each curve's ends are put in
// place of the ring's vertices. Whether that worked once depended on the
// addresses freed memory was reused at (earlier Booleans, the workers'
// timing): the same cut was refused after ring - half, or in one run of
// several. It gives half the ring every time.
struct RingAndSlab {
  api::BodyHandle disc = modeling::face_from_profile({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
                                                     sections::profile::Circle{{5, 0}, 2}, {})
                             .value();
  api::BodyHandle ring = modeling::revolve(disc, {0, 0, 0}, {0, 0, 1}, 360).value();
  api::BodyHandle slab = box({-8, -8, 0}, {8, 8, 3});
  static constexpr double kHalf = kPi * kPi * 5 * 4;

  // The volume of the cut, or not-a-number (with a failure) when refused.
  [[nodiscard]] double cut() const {
    const auto r = boolean(ring, slab, BooleanOp::Intersect);
    EXPECT_TRUE(r) << r.error().message;
    return r ? volume_of(*r) : std::nan("");
  }
};

TEST(BooleanVolumes, TorusCutByItsMiddlePlaneAfterOtherBooleans) {
  const RingAndSlab f;
  const double fresh = f.cut();
  EXPECT_NEAR(fresh, RingAndSlab::kHalf, kVolumeTolerance);
  const auto half = modeling::revolve(f.disc, {0, 0, 0}, {0, 0, 1}, 180).value();
  const auto rest = boolean(f.ring, half, BooleanOp::Cut);
  ASSERT_TRUE(rest) << rest.error().message;
  EXPECT_NEAR(volume_of(*rest), RingAndSlab::kHalf, kVolumeTolerance);
  meshing::forget_face_meshes();
  EXPECT_EQ(f.cut(), fresh);
}

TEST(BooleanVolumes, TorusCutByItsMiddlePlaneRepeated) {
  const RingAndSlab f;
  const double first = f.cut();
  EXPECT_NEAR(first, RingAndSlab::kHalf, kVolumeTolerance);
  for (int run = 1; run < 16; ++run) {
    SCOPED_TRACE(testing::Message() << "run " << run);
    EXPECT_EQ(f.cut(), first);
  }
}

// A ring and a cone against a box whose face runs through their axis along
// meridian edges of their faces (the ring's first meridian, where each
// face's turn starts, among them): the crossing curves lie on those edges
// and go into the box's face alone, so no face of the solid is divided and
// each is voted on. The ring's faces bounded by their turn's start got
// their vote's point in another quarter of the ring, and both cuts were
// refused (or the whole ring was kept); the half on either side of the
// face is each result's closed form. A face 1e-6 beside a meridian or the
// ring's equators crosses the ring's faces that close to those edges, and
// was put in alone, the ring's faces kept whole and sewn to it across the
// strip: each result came out (4 pi / 3) 1e-6 off (8 pi 1e-6 beside the
// equators).
TEST(BooleanVolumes, BoxFaceThroughTheAxisAlongMeridianEdges) {
  // The ring's first meridian lies in the plane x = 0 (y > 0), its others
  // in x = 0 and y = 0.
  const auto ring = torus_body({0, 0, 0}, {0, 0, 1}, 3, 1);
  core::Matrix4 eighth = core::Matrix4::identity();
  eighth.x = {std::sqrt(0.5), std::sqrt(0.5), 0, 0};
  eighth.y = {-std::sqrt(0.5), std::sqrt(0.5), 0, 0};
  const auto turned_ring = modeling::transform_body(ring, eighth).value();
  const double ring_volume = 2 * kPi * kPi * 3;
  // The ring's section by the plane x = 0 is two discs of radius 1: the
  // part beyond x = d loses 2 pi d to first order, and the section's area
  // is even in d, so the next term is of third order (1e-16 at 1e-5).
  const auto ring_beyond = [&](double d) { return ring_volume / 2 - 2 * kPi * d; };
  // Its section by the plane z = 0 is the ring between radii 2 and 4, 12 pi
  // large: the part above z = d loses 12 pi d, and the next term is of
  // third order again.
  const auto ring_above = [&](double d) { return ring_volume / 2 - 12 * kPi * d; };
  const double cone_volume = kPi * 4 * 3 / 3;
  // The cone turned a quarter about its axis: along the plane y = 0 its
  // side faces come in another order, and where the box's top edge holds
  // the apex, the first side face's pair with the box face there gives a
  // piece of the meridian only, before the next side face's pair gives all
  // of it.
  core::Matrix4 quarter = core::Matrix4::identity();
  quarter.x = {0, -1, 0, 0};
  quarter.y = {1, 0, 0, 0};
  const auto quarter_cone = modeling::transform_body(cone_body({0, 0, -1}, {0, 0, 1}, 2, 3), quarter).value();
  const struct {
    const char* name;
    api::BodyHandle body;
    double volume;
    Point3 lo;
    Point3 hi;
    // The body's part inside the box.
    double inside;
  } cases[] = {
      {"ring, face x = 0 on its first meridian", ring, ring_volume, {0, -5, -2}, {5, 5, 2}, ring_beyond(0)},
      {"ring, face x = 1e-9", ring, ring_volume, {1e-9, -5, -2}, {5, 5, 2}, ring_beyond(1e-9)},
      {"ring, face x = -1e-9", ring, ring_volume, {-1e-9, -5, -2}, {5, 5, 2}, ring_beyond(-1e-9)},
      {"ring, face x = 1e-6", ring, ring_volume, {1e-6, -5, -2}, {5, 5, 2}, ring_beyond(1e-6)},
      {"ring, face x = -1e-6", ring, ring_volume, {-1e-6, -5, -2}, {5, 5, 2}, ring_beyond(-1e-6)},
      {"ring, face z = 1e-6 beside its equators", ring, ring_volume, {-5, -5, 1e-6}, {5, 5, 2}, ring_above(1e-6)},
      {"ring, face x = 1e-5", ring, ring_volume, {1e-5, -5, -2}, {5, 5, 2}, ring_beyond(1e-5)},
      {"ring, face y = 0 on its second and fourth meridians", ring, ring_volume, {-5, 0, -2}, {5, 5, 2},
       ring_volume / 2},
      {"ring turned by an eighth, off the face", turned_ring, ring_volume, {0, -5, -2}, {5, 5, 2}, ring_volume / 2},
      {"cone, face y = 0", cone_body({0, 0, -1}, {0, 0, 1}, 2, 3), cone_volume, {-5, 0, -3}, {5, 5, 3},
       cone_volume / 2},
      {"cone, face y = 0, its apex on the box's edge", cone_body({0, 0, -1}, {0, 0, 1}, 2, 3), cone_volume,
       {-5, 0, -3}, {5, 5, 2}, cone_volume / 2},
      {"cone, face x = 0 through its first meridian, its apex on the box's edge", cone_body({0, 0, -1}, {0, 0, 1}, 2, 3),
       cone_volume, {0, -5, -3}, {5, 5, 2}, cone_volume / 2},
      {"cone turned by a quarter, face y = 0, its apex on the box's edge", quarter_cone, cone_volume, {-5, 0, -3},
       {5, 5, 2}, cone_volume / 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto slab = box(c.lo, c.hi);
    const Vector3 size = c.hi - c.lo;
    const double box_volume = size.x * size.y * size.z;
    expect_volumes(c.body, slab,
                   {{BooleanOp::Union, c.volume + box_volume - c.inside},
                    {BooleanOp::Intersect, c.inside},
                    {BooleanOp::Cut, c.volume - c.inside}});
    expect_volumes(slab, c.body, {{BooleanOp::Cut, box_volume - c.inside}});
  }
}

// The ring against a box whose face stands d beside its meridian (or its
// equators) for d below what the runs on the normalised copy split the
// ring's faces along (2e-6 of that copy, 2.5e-7 of this model): each
// result was answered as if the face lay on the edge, (4 pi / 3) d off
// (8 pi d beside the equators), 8.4e-7 mm^3 at d = 2e-7, inside every
// check the ladder and these tests had. The closed forms hold to 1e-9
// mm^3 down to the depth within which faces touch (1e-9 of the model's
// diagonal, 1.1e-8 to 1.4e-8 here).
TEST(BooleanVolumes, BoxFaceBesideMeridianEdgesNarrowerThanTheRunsSplit) {
  const auto ring = torus_body({0, 0, 0}, {0, 0, 1}, 3, 1);
  const double ring_volume = 2 * kPi * kPi * 3;
  // As in BoxFaceThroughTheAxisAlongMeridianEdges: the sections by x = 0
  // and z = 0 are 2 pi and 12 pi large, the next terms of third order.
  const auto ring_beyond = [&](double d) { return ring_volume / 2 - 2 * kPi * d; };
  const auto ring_above = [&](double d) { return ring_volume / 2 - 12 * kPi * d; };
  constexpr double kClosedFormTolerance = 1e-9;
  const struct {
    const char* name;
    Point3 lo;
    Point3 hi;
    double inside;
  } cases[] = {
      {"face x = 2e-7", {2e-7, -5, -2}, {5, 5, 2}, ring_beyond(2e-7)},
      {"face x = -2e-7", {-2e-7, -5, -2}, {5, 5, 2}, ring_beyond(-2e-7)},
      {"face x = 1e-7", {1e-7, -5, -2}, {5, 5, 2}, ring_beyond(1e-7)},
      {"face x = 5e-8", {5e-8, -5, -2}, {5, 5, 2}, ring_beyond(5e-8)},
      {"face x = 2e-8", {2e-8, -5, -2}, {5, 5, 2}, ring_beyond(2e-8)},
      {"face z = 2e-7 beside its equators", {-5, -5, 2e-7}, {5, 5, 2}, ring_above(2e-7)},
      {"face z = 5e-8 beside its equators", {-5, -5, 5e-8}, {5, 5, 2}, ring_above(5e-8)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto slab = box(c.lo, c.hi);
    const Vector3 size = c.hi - c.lo;
    const double box_volume = size.x * size.y * size.z;
    const struct {
      const char* name;
      api::BodyHandle first;
      api::BodyHandle second;
      BooleanOp op;
      double volume;
    } results[] = {
        {"ring + box", ring, slab, BooleanOp::Union, ring_volume + box_volume - c.inside},
        {"ring & box", ring, slab, BooleanOp::Intersect, c.inside},
        {"ring - box", ring, slab, BooleanOp::Cut, ring_volume - c.inside},
        {"box - ring", slab, ring, BooleanOp::Cut, box_volume - c.inside},
    };
    for (const auto& r : results) {
      SCOPED_TRACE(r.name);
      const auto out = boolean(r.first, r.second, r.op);
      ASSERT_TRUE(out) << out.error().message;
      const auto report = adapter::check_solid_validity(test::solid(*out));
      EXPECT_TRUE(report.valid) << report.problem.value_or("");
      const auto props = adapter::body_mass_properties(*out);
      ASSERT_TRUE(props);
      EXPECT_NEAR(props->volume, r.volume, kClosedFormTolerance);
    }
  }
}

// A slanted cylinder and a cone crossing it in general position, the cone's
// apex inside the cylinder (in placement 1 near its wall) or outside it:
// all four results are valid and their volumes add up as inclusion and
// exclusion say (no closed form).
TEST(BooleanVolumes, SlantedCylinderAndCone) {
  const Vector3 axis = core::normalize(Vector3{0.3, -0.2, 1});
  const auto c = modeling::make_cylinder({0.5, 0.3, -7}, axis, 3.5, 15).value();
  const double vc = kPi * 3.5 * 3.5 * 15;
  const double vk = kPi * 4.2 * 4.2 * 2.2 / 3;
  for (const int k : {0, 1, 5}) {
    SCOPED_TRACE(testing::Message() << "placement " << k);
    const auto k_cone = cone_body({0.8 + 0.5 * k, -0.4 + 0.3 * k, -1 + 0.7 * k},
                             core::normalize(Vector3{1, 0.4 + 0.2 * k, 0.3}), 4.2, 2.2);
    const auto u = boolean(c, k_cone, BooleanOp::Union);
    const auto i = boolean(c, k_cone, BooleanOp::Intersect);
    const auto ab = boolean(c, k_cone, BooleanOp::Cut);
    const auto ba = boolean(k_cone, c, BooleanOp::Cut);
    ASSERT_TRUE(u && i && ab && ba);
    const double vu = volume_of(*u);
    const double vi = volume_of(*i);
    EXPECT_GT(vi, 1.0);
    EXPECT_NEAR(vu + vi, vc + vk, kVolumeTolerance);
    EXPECT_NEAR(volume_of(*ab) + vi, vc, kVolumeTolerance);
    EXPECT_NEAR(volume_of(*ba) + vi, vk, kVolumeTolerance);
  }
}

// A blind hole with a drill point, as a hole feature cuts it: a plate cut
// by a bore from its mouth, then by the cone whose base is the bore's
// bottom disc (the half section of the cone turned about the bore's axis,
// its base face flush in the bottom face, its rim on the bottom circle).
// The second cut takes the drill point's volume, pi r^2 (r / tan(a / 2)) / 3.
// It once left the point flat (every rung refused): the leader of the
// cone's rim on the bottom face joins the circle's pieces in any order
// across the face, and its spans were taken for bends of the circle and
// traced as half circles.
TEST(BooleanVolumes, BlindHoleWithADrillPoint) {
  namespace profile = sections::profile;
  struct Case {
    const char* what;
    double r;
    double point_angle;  // degrees
    Point3 mouth;
    Vector3 axis;  // into the plate
  };
  const Case cases[] = {
      {"118 degrees, r 2.5", 2.5, 118, {10, 10, 10}, {0, 0, -1}},
      {"90 degrees, r 4", 4.0, 90, {25, 15, 10}, {0, 0, -1}},
      {"118 degrees, r 1.65, from the plate's side", 1.65, 118, {40, 10, 5}, {-1, 0, 0}},
  };
  const double depth = 6.0;
  const double plate_volume = 40.0 * 30.0 * 10.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto plate = box({0, 0, 0}, {40, 30, 10});
    const Vector3 out = -c.axis;
    const auto bore = modeling::make_cylinder(c.mouth + c.axis * depth, out, c.r, depth).value();
    const auto bored = boolean(plate, bore, BooleanOp::Cut);
    ASSERT_TRUE(bored) << bored.error().message;
    const double bore_volume = kPi * c.r * c.r * depth;
    EXPECT_NEAR(volume_of(*bored), plate_volume - bore_volume, kVolumeTolerance);
    // The half section in the plane of the axis, drawn from the mouth.
    const double tip = c.r / std::tan(c.point_angle * kPi / 360.0);
    const Vector3 helper = std::abs(out.x) < 0.9 ? Vector3{1, 0, 0} : Vector3{0, 1, 0};
    const Vector3 u = core::normalize(helper - out * core::dot(helper, out));
    const sections::PlaneFrame frame{c.mouth, u, out, core::cross(u, out)};
    const profile::Segments half{{0, -depth},
                                 {profile::Line{{c.r, -depth}}, profile::Line{{0, -depth - tip}},
                                  profile::Line{{0, -depth}}}};
    const auto point = modeling::revolve(modeling::face_from_profile(frame, half, {}).value(), c.mouth, out, 360).value();
    expect_volumes(*bored, point, {{BooleanOp::Cut, plate_volume - bore_volume - kPi * c.r * c.r * tip / 3}});
  }
}

// A ball and a cone whose apex lies 0.03 outside it (seed 7103 of the
// random differential run): near the apex the cone's nearest-point search
// answered nothing and its fallback settled far off the cone, so the tip's
// curves were led from the wrong side and every tolerance step failed; the
// coarse answer was 2e-5 off. The rim of the base also pokes out, where short
// seams on the ball were made straight (off the ball) and a split vertex lay
// 5e-8 off its edges' ends; those faces lost their exact integrals.
TEST(BooleanVolumes, ConeTipJustOutsideABall) {
  const double r = 7.767652660344439;
  const auto ball = modeling::make_sphere({9.210408826929841, 18.223494544404318, -7.472133517063279}, r).value();
  const double cone_r = 4.402319012913979;
  const double cone_h = 9.428662713225785;
  const auto tip = cone_body({6.091021027938931, 16.422768469704906, -5.09347409479604},
                             {0.2680226348917451, 0.9626263154504934, 0.038915857794652065}, cone_r, cone_h);
  const double va = 4.0 / 3.0 * kPi * r * r * r;
  const double vb = kPi * cone_r * cone_r * cone_h / 3.0;
  const auto u = boolean(ball, tip, BooleanOp::Union);
  const auto i = boolean(ball, tip, BooleanOp::Intersect);
  const auto ab = boolean(ball, tip, BooleanOp::Cut);
  const auto ba = boolean(tip, ball, BooleanOp::Cut);
  ASSERT_TRUE(u && i && ab && ba);
  const double vi = volume_of(*i);
  EXPECT_GT(vi, 190.0);
  EXPECT_NEAR(volume_of(*u) + vi, va + vb, kVolumeTolerance);
  EXPECT_NEAR(volume_of(*ab) + vi, va, kVolumeTolerance);
  EXPECT_NEAR(volume_of(*ba) + vi, vb, kVolumeTolerance);
}

// Points along every edge of the body's faces, `spacing` apart or closer
// (64 spans at least).
std::vector<Point3> edge_points(const api::BodyHandle& body, double spacing) {
  std::vector<Point3> out;
  for (const topology::Face& face : test::faces_of(body)) {
    for (const topology::Wire& wire : face.boundaries) {
      for (const topology::Edge& edge : wire.edges) {
        const geometry::Curve curve = edge.curve();
        const auto [t0, t1] = geometry::curve_range_tuple(curve);
        const auto chord = geometry::curve_points_along(curve, std::vector<double>{t0, 0.5 * (t0 + t1), t1});
        const double length = core::distance(chord[0], chord[1]) + core::distance(chord[1], chord[2]);
        const int spans = std::max(64, static_cast<int>(std::ceil(2.0 * length / spacing)));
        std::vector<double> ts;
        for (int k = 0; k <= spans; ++k) ts.push_back(t0 + (t1 - t0) * k / spans);
        const auto points = geometry::curve_points_along(curve, ts);
        out.insert(out.end(), points.begin(), points.end());
      }
    }
  }
  return out;
}

// A ball united with a cone of about its radius whose base centre lies just
// off the ball's centre (seeds 135476 and 143935 of the STEP differential
// run with every kind of operand): a ruling between two quarters of the
// cone's side dips into the ball, 3.2e-4 deep over 0.09 of its length in
// the first, so the curve where the surfaces meet crosses it twice close
// together into the quarter beside. The meshes at the run's tolerance of
// 2e-3 crossed on one quarter's side only; the curve placed on the
// surfaces ran 2.7e-3 across the ruling (within the tolerance of it in the
// second), the quarter beside kept the sliver inside the ball whole and the
// ruling uncut, and the other quarter's curve crossed its own ruling: the
// volume was right to 1e-8 and the check of the solid passed it, but an
// outside reader found the face's wire crossing itself. Each result is a
// valid solid, the four operations hold to inclusion-exclusion with the
// closed forms of both bodies, every edge and vertex lies on its faces'
// surfaces, and every edge lies on the side of each body its operation
// keeps (closed forms of both: no edge of the union dips into the ball).
TEST(BooleanVolumes, ConeRulingDippingIntoABall) {
  namespace profile = sections::profile;
  const struct {
    std::uint64_t seed;
    Point3 centre;
    double r;
    Point3 base;
    double cone_r;
    double cone_h;
    Vector3 turn_axis;
    double turn_angle;
  } cases[] = {
      {135476, {-5.999189721926931, 8.5304029479568335, 1.4689444054133534}, 3.0031352442842891,
       {-5.8940568628639873, 8.3671985195176735, 2.0517108979912724}, 2.9786461897339254, 10.983851559350017,
       {0.71447437517697621, -0.60568835420989564, 0.35023989605694184}, 0.56101988210609854},
      {143935, {3.7261158298926107, 3.0253269799544245, 3.6726009744533847}, 7.3919649879126208,
       {-0.76775707395893722, 2.0338981691717497, 3.8762137989233434}, 7.471363142539043, 13.957192539175908,
       {-0.030492465843360274, 0.8694616986163225, -0.49305837805072389}, 2.9731636784716606},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "seed " << c.seed);
    const auto ball = modeling::make_sphere(c.centre, c.r).value();
    // The cone as the seeded case builds it: the right triangle turned about
    // its leg along z, then turned about an axis through its base centre.
    const sections::PlaneFrame xz{c.base, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
    const auto triangle =
        modeling::face_from_profile(
            xz, profile::Segments{{0, 0}, {profile::Line{{c.cone_r, 0}}, profile::Line{{0, c.cone_h}}}}, {})
            .value();
    const auto upright = modeling::revolve(triangle, c.base, {0, 0, 1}, 360).value();
    const auto cone =
        modeling::transform_body(upright, bench::turn_about(c.turn_axis, c.turn_angle, c.base)).value();
    // How deep a point lies inside each body (negative outside): the ball's
    // radius less its distance from the centre; for the cone the least of
    // its height above the base and its distance inside the side, measured
    // in the plane through the axis.
    const Vector3 axis = core::transform_point(bench::turn_about(c.turn_axis, c.turn_angle, c.base),
                                               c.base + Vector3{0, 0, 1}) - c.base;
    const double slant = std::hypot(c.cone_r, c.cone_h);
    const auto in_ball = [&](Point3 p) { return c.r - core::distance(p, c.centre); };
    const auto in_cone = [&](Point3 p) {
      const double s = core::dot(p - c.base, axis);
      const double rho = core::magnitude(p - c.base - axis * s);
      return std::min(s, (c.cone_r * (1 - s / c.cone_h) - rho) * c.cone_h / slant);
    };
    const double va = 4.0 / 3.0 * kPi * c.r * c.r * c.r;
    const double vb = kPi * c.cone_r * c.cone_r * c.cone_h / 3.0;
    double volume[4] = {};
    const std::pair<BooleanOp, bool> ops[] = {
        {BooleanOp::Union, false}, {BooleanOp::Intersect, false}, {BooleanOp::Cut, false}, {BooleanOp::Cut, true}};
    for (std::size_t k = 0; k < 4; ++k) {
      const auto [op, reversed] = ops[k];
      SCOPED_TRACE(testing::Message() << boolean_op_word(op) << (reversed ? " (cone cut by the ball)" : ""));
      const auto r = reversed ? boolean(cone, ball, op) : boolean(ball, cone, op);
      ASSERT_TRUE(r) << r.error().message;
      volume[k] = volume_of(*r);
      const test::EdgesOff off = test::edges_off_faces(*r);
      EXPECT_LE(off.inside, 1e-7);
      EXPECT_LE(off.ends, 1e-7);
      EXPECT_LE(test::vertices_off_faces(*r), 1e-7);
      // The side of each body the operation keeps its boundary on: +1 on
      // or inside, -1 on or outside.
      const int ball_side = op == BooleanOp::Union ? -1 : op == BooleanOp::Intersect || !reversed ? 1 : -1;
      const int cone_side = op == BooleanOp::Union ? -1 : op == BooleanOp::Intersect || reversed ? 1 : -1;
      double worst_ball = 0.0;
      double worst_cone = 0.0;
      for (const Point3 p : edge_points(*r, 1e-2)) {
        worst_ball = std::max(worst_ball, -ball_side * in_ball(p));
        worst_cone = std::max(worst_cone, -cone_side * in_cone(p));
      }
      EXPECT_LE(worst_ball, core::kTolerance);
      EXPECT_LE(worst_cone, core::kTolerance);
    }
    EXPECT_NEAR(volume[0] + volume[1], va + vb, kVolumeTolerance);
    EXPECT_NEAR(volume[2] + volume[1], va, kVolumeTolerance);
    EXPECT_NEAR(volume[3] + volume[1], vb, kVolumeTolerance);
  }
}

// A small ball poking into a tube's side beside a ruling between two of its
// quarter faces, so that the ruling passes a hair inside the ball (`depth`):
// the curve where they meet dips across the ruling into the quarter beside,
// and the meshes cross on one quarter's side only. With the tube as made,
// the curve crosses the ball's meridians and comes in pieces; turned so that
// the curve lies within one lune of the ball, it is one closed piece, and
// with the ball towards larger angles its closing point lies in the dip.
// Before, the union and the tube cut by the ball kept the ruling inside the
// ball as deep as it dips, and some faces' wires crossed: the crossings that
// end the stretch were searched on the quarter across from the parameters
// of the pair's own quarter, which has a surface of its own, and no search
// met them; and a run round a closed piece's closing point was never read.
// With the ball turned so that its pole points along the tube's axis and
// one of its meridians runs through the dip (`meridian`), the meridian lies
// in the ruling's plane and meets the ruling where the curve crosses it:
// the stretch beyond the ruling belongs to the quarter and the lune beside,
// within the tolerance of both their boundaries, and was dropped, so the
// union kept the ruling 3e-4 inside the ball, 6.2e-5 off in volume.
// Each result is a valid solid whose faces' wires cross nowhere, the four
// operations hold to inclusion-exclusion with the closed forms of both
// bodies, every edge and vertex lies on its faces' surfaces, and every edge
// lies on the side of each body its operation keeps.
TEST(BooleanVolumes, BallDippingOverATubeQuartersRuling) {
  constexpr double kTube = 5.0;
  constexpr double kLength = 10.0;
  constexpr double kBall = 1.0;
  const struct {
    double turn;   // the tube turned about its axis
    double seam;   // the ruling's angle about the axis
    double side;   // the ball beside it towards larger (+1) or smaller angles
    double out;    // the ball's centre beyond the tube's side
    double depth;  // the ruling's depth inside the ball
    bool meridian = false;  // a meridian of the ball through the dip
  } cases[] = {
      {0.0, 0.0, 1.0, 0.9, 3e-4},
      {0.0, 0.0, -1.0, 0.9, 3e-4},
      {0.0, 0.5 * kPi, 1.0, 0.9, 3e-4},
      {0.6527, 3.7943, 1.0, 0.95, 1e-4},
      {0.6527, 3.7943, -1.0, 0.95, 1e-4},
      {0.6527, 3.7943, 1.0, 0.95, 3e-5},
      {0.0, 0.0, 1.0, 0.9, 3e-4, true},
      {0.0, 0.0, -1.0, 0.9, 3e-4, true},
      {0.0, 0.5 * kPi, 1.0, 0.9, 1e-4, true},
  };
  // The unit ball's pole and the points of its meridians on its equator:
  // each meridian's ends and midpoint.
  const auto unit = modeling::make_sphere({0, 0, 0}, 1.0).value();
  Vector3 pole{0, 0, 0};
  std::vector<Vector3> equator;
  for (const topology::Face& f : test::faces_of(unit)) {
    for (const topology::Wire& w : f.boundaries) {
      for (const topology::Edge& e : w.edges) {
        const auto [t0, t1] = geometry::curve_range_tuple(e.curve());
        const auto ends = geometry::curve_points_along(e.curve(), std::vector<double>{t0, 0.5 * (t0 + t1)});
        pole = core::to_vector(ends[0]) * (ends[0].z > 0.0 ? 1.0 : -1.0);
        equator.push_back(core::to_vector(ends[1]));
      }
    }
  }
  ASSERT_FALSE(equator.empty());
  const core::Matrix4 upright = bench::turn_about(core::normalize(core::cross(pole, Vector3{0, 0, 1})), std::acos(pole.z), {0, 0, 0});
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "turn " << c.turn << " seam " << c.seam << " side " << c.side << " depth "
                                    << c.depth << (c.meridian ? " (along a meridian)" : ""));
    const auto tube =
        modeling::transform_body(modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, kTube, kLength).value(),
                                 bench::turn_about({0, 0, 1}, c.turn, {0, 0, 0}))
            .value();
    // The centre at distance kTube + out from the axis, kBall - depth from
    // the ruling.
    const double d = kTube + c.out;
    const double reach = kBall - c.depth;
    const double angle = c.seam + c.side * std::acos((d * d + kTube * kTube - reach * reach) / (2.0 * d * kTube));
    const Point3 centre{d * std::cos(angle), d * std::sin(angle), 0.5 * kLength};
    // Along a meridian: the unit ball turned upright, then about its pole
    // so that its first meridian's equator point faces the ruling's point
    // nearest the centre, and moved there.
    const Point3 foot{kTube * std::cos(c.seam), kTube * std::sin(c.seam), 0.5 * kLength};
    const Vector3 facing = core::transform_vector(upright, equator.front());
    const double about = std::atan2((foot - centre).y, (foot - centre).x) - std::atan2(facing.y, facing.x);
    const auto ball =
        c.meridian ? modeling::transform_body(unit, core::Matrix4::from_translation(core::to_vector(centre)) *
                                                        bench::turn_about({0, 0, 1}, about, {0, 0, 0}) * upright)
                         .value()
                   : modeling::make_sphere(centre, kBall).value();
    const auto in_ball = [&](Point3 p) { return kBall - core::distance(p, centre); };
    const auto in_tube = [&](Point3 p) { return std::min({p.z, kLength - p.z, kTube - std::hypot(p.x, p.y)}); };
    const double va = kPi * kTube * kTube * kLength;
    const double vb = 4.0 / 3.0 * kPi * kBall * kBall * kBall;
    double volume[4] = {};
    const std::pair<BooleanOp, bool> ops[] = {
        {BooleanOp::Union, false}, {BooleanOp::Intersect, false}, {BooleanOp::Cut, false}, {BooleanOp::Cut, true}};
    for (std::size_t k = 0; k < 4; ++k) {
      const auto [op, reversed] = ops[k];
      SCOPED_TRACE(testing::Message() << boolean_op_word(op) << (reversed ? " (the ball cut by the tube)" : ""));
      const auto r = reversed ? boolean(ball, tube, op) : boolean(tube, ball, op);
      ASSERT_TRUE(r) << r.error().message;
      volume[k] = volume_of(*r);
      const adapter::ValidityReport report = adapter::check_validity(*r);
      EXPECT_TRUE(report.valid) << report.problem.value_or("");
      EXPECT_EQ(report.crossings, 0u) << report.warnings.value_or("");
      const test::EdgesOff off = test::edges_off_faces(*r);
      EXPECT_LE(off.inside, 1e-7);
      EXPECT_LE(off.ends, 1e-7);
      EXPECT_LE(test::vertices_off_faces(*r), 1e-7);
      // +1: the boundary on or inside the body, -1: on or outside.
      const int tube_side = op == BooleanOp::Union ? -1 : op == BooleanOp::Intersect || !reversed ? 1 : -1;
      const int ball_side = op == BooleanOp::Union ? -1 : op == BooleanOp::Intersect || reversed ? 1 : -1;
      double worst_tube = 0.0;
      double worst_ball = 0.0;
      for (const Point3 p : edge_points(*r, 1e-2)) {
        worst_tube = std::max(worst_tube, -tube_side * in_tube(p));
        worst_ball = std::max(worst_ball, -ball_side * in_ball(p));
      }
      EXPECT_LE(worst_tube, core::kTolerance);
      EXPECT_LE(worst_ball, core::kTolerance);
    }
    EXPECT_NEAR(volume[0] + volume[1], va + vb, kVolumeTolerance);
    EXPECT_NEAR(volume[2] + volume[1], va, kVolumeTolerance);
    EXPECT_NEAR(volume[3] + volume[1], vb, kVolumeTolerance);
  }
}

// A ball cut by a ball many times its size: the large one meets the small
// one only near it and is meshed finely there alone. A fuzz run found a
// ball of 0.22 beside one of 3.2 taking 4-5 s to cut, the large ball meshed
// whole at the small one's tolerance (2,165,768 polygons). Apart, and
// overlapping in a lens, against the closed forms, both ways round.
TEST(BooleanVolumes, SmallBallAndAMuchLargerOne) {
  const auto ball_volume = [](double r) { return 4.0 / 3.0 * kPi * r * r * r; };
  const double c0 = 4.57770656900891e-05;
  const double r = 0.22348363469901572;
  const auto small = modeling::make_sphere({c0, c0, c0}, r).value();
  const auto beside = modeling::make_sphere({0.02348363469901571, -3.0, -3.0}, 3.2).value();
  const auto cut = boolean(small, beside, BooleanOp::Cut);
  ASSERT_TRUE(cut) << cut.error().message;
  EXPECT_NEAR(volume_of(*cut), ball_volume(r), kVolumeTolerance);
  // The first rung's run, at 2e-5 of the small ball's polar diagonal.
  boolean_counters() = {};
  ASSERT_TRUE(pipeline_cut(2e-5 * 2.0 * r, test::solid(small), test::solid(beside)));
  EXPECT_LT(boolean_counters().polygons, 300000u);  // 1,895,624 with the large ball meshed whole
  expect_volumes(small, beside, {{BooleanOp::Union, ball_volume(r) + ball_volume(3.2)}});

  // Radii 1 and 15, centres 15.4 apart, and the lens between them.
  const double big = 15.0;
  const double d = 15.4;
  const double lens = test::lens_volume(1.0, big, d);
  const auto unit = modeling::make_sphere({0, 0, 0}, 1.0).value();
  const auto large = modeling::make_sphere({d, 0, 0}, big).value();
  const auto bitten = boolean(unit, large, BooleanOp::Cut);
  ASSERT_TRUE(bitten) << bitten.error().message;
  boolean_counters() = {};
  ASSERT_TRUE(pipeline_cut(2e-5 * 2.0, test::solid(unit), test::solid(large)));
  EXPECT_LT(boolean_counters().polygons, 300000u);  // 1,981,640 with the large ball meshed whole
  EXPECT_NEAR(volume_of(*bitten), ball_volume(1.0) - lens, kVolumeTolerance);
  expect_volumes(unit, large, {{BooleanOp::Intersect, lens}, {BooleanOp::Union, ball_volume(1.0) + ball_volume(big) - lens}});
  expect_volumes(large, unit, {{BooleanOp::Cut, ball_volume(big) - lens}});
}

// A ring (R 20, r 5) cut by a slab that takes all above the height h: the
// ring's quarter faces wholly below and well away from the slab lie apart
// from it and are meshed coarsely within their edges, the others at the
// run's tolerance only in a band about the slab's bottom. The part left,
// by Pappus (the tube's segment above h has its centroid on the tube's
// middle circle), is 2 pi R (pi r^2 - r^2 acos(h / r) + h sqrt(r^2 - h^2)).
// With h 1 the eight faces below the middle are apart and the band leaves
// 28,866 polygons in the first rung's run (119,802 with all sixteen meshed
// finely, 62,174 with the eight upper ones); with h -0.3 every face comes
// within the gap, 47,026 (119,782 with every face meshed finely).
TEST(BooleanVolumes, RingCutByASlabAboveItsFacesApartMeshedCoarsely) {
  const double big = 20.0;
  const double small = 5.0;
  const auto ring = torus_body({0, 0, 0}, {0, 0, 1}, big, small);
  struct Case {
    double h;
    std::uint64_t most_polygons;
  };
  const Case cases[] = {{1.0, 32000}, {-0.3, 52000}, {4.0, 48000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "h=" << c.h);
    const auto slab = box({-30, -30, c.h}, {30, 30, 10});
    const double left = 2.0 * kPi * big *
                        (kPi * small * small - small * small * std::acos(c.h / small) +
                         c.h * std::sqrt(small * small - c.h * c.h));
    // The counters are the calling thread's: the first rung's run itself,
    // at 2e-5 of the pair's diagonal (the Boolean runs it on a worker).
    const double diagonal = std::sqrt(60.0 * 60.0 * 2.0 + (10.0 + small) * (10.0 + small));
    boolean_counters() = {};
    ASSERT_TRUE(pipeline_cut(2e-5 * diagonal, test::solid(ring), test::solid(slab)));
    EXPECT_LT(boolean_counters().polygons, c.most_polygons);
    const auto cut = boolean(ring, slab, BooleanOp::Cut);
    ASSERT_TRUE(cut) << cut.error().message;
    EXPECT_NEAR(volume_of(*cut), left, kVolumeTolerance);
    const double whole = 2.0 * kPi * kPi * big * small * small;
    expect_volumes(ring, slab, {{BooleanOp::Intersect, whole - left}});
  }
}

// A ball and a ring that meet: the ball's sphere crosses the tube all
// round (its curves run across the faces of both from corner to corner in
// their parameters), or a smaller ball goes through one side of the tube
// (the ring's faces on the far side lie well away from it). Both are meshed
// finely only in the band about the curves, and the faces away from the
// other operand within an eighth of their clearance. Checked by the
// intersection's polygons and inclusion-exclusion: the union and both cuts
// make up the operands with the intersection.
TEST(BooleanVolumes, BallAndRingThatMeetMeshedFinelyOnlyAboutTheirCurves) {
  struct Case {
    const char* name;
    double big;
    double small;
    Point3 centre;
    double radius;
    std::uint64_t most_polygons;
  };
  // The first rungs take 32,428 and 39,438 polygons (93,496 and 70,560
  // with every row and column a near cell reaches and the faces away from
  // the ball at the far tolerance).
  const Case cases[] = {{"across the tube all round", 10.0, 2.0, {1.4, -1.5, 0.15}, 9.7, 48000},
                        {"through one side", 5.0, 1.7, {4.0, 2.5, 0.6}, 2.6, 52000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto ring = torus_body({0, 0, 0}, core::normalize(Vector3{0.1, -0.2, 1}), c.big, c.small);
    const auto ball = modeling::make_sphere(c.centre, c.radius).value();
    const double ring_volume = 2.0 * kPi * kPi * c.big * c.small * c.small;
    const double ball_volume = 4.0 / 3.0 * kPi * c.radius * c.radius * c.radius;
    // A run at about the first rung's tolerance, 2e-5 of the pair's diagonal.
    const double diagonal = 2.0 * std::sqrt(3.0) * (c.big + c.small);
    boolean_counters() = {};
    ASSERT_TRUE(pipeline_intersect(2e-5 * diagonal, test::solid(ball), test::solid(ring)));
    EXPECT_LT(boolean_counters().polygons, c.most_polygons);
    const auto both = boolean(ball, ring, BooleanOp::Intersect);
    ASSERT_TRUE(both) << both.error().message;
    const double common = volume_of(*both);
    EXPECT_GT(common, 0.05 * std::min(ring_volume, ball_volume));
    EXPECT_LT(common, 0.95 * std::min(ring_volume, ball_volume));
    expect_volumes(ball, ring,
                   {{BooleanOp::Union, ring_volume + ball_volume - common}, {BooleanOp::Cut, ball_volume - common}});
    expect_volumes(ring, ball, {{BooleanOp::Cut, ring_volume - common}});
  }
}

// Two pieces of one ball whose planar faces stand a hair apart across it
// (the ball below x = 1, and the ball beyond x = 1 - 1.3e-4): their sphere
// faces overlap along the thin band between the planes and are imprinted
// on each other, and the run that tells the planes apart (at a twentieth of
// their gap) meshes each piece's sphere finely only about the other's
// plane, coarsely elsewhere (the other piece's face on the same sphere
// holds none of it near). The run takes 108,530 polygons, 2,299,842 with
// the spheres meshed whole at that tolerance. The slab between the planes,
// the pieces' caps beyond them and the whole ball by the closed forms.
TEST(BooleanVolumes, PiecesOfOneBallAHairApartMeshedFinelyOnlyAboutThePlanes) {
  constexpr double kR = 3.0;
  constexpr double kGap = 1.3e-4;
  const auto ball = modeling::make_sphere({0, 0, 0}, kR).value();
  const auto below = boolean(ball, box({-4, -4, -4}, {1, 4, 4}), BooleanOp::Intersect);
  const auto beyond = boolean(ball, box({1 - kGap, -4, -4}, {4, 4, 4}), BooleanOp::Intersect);
  ASSERT_TRUE(below && beyond);
  boolean_counters() = {};
  ASSERT_TRUE(pipeline_intersect(kGap / 20.0, test::solid(*below), test::solid(*beyond)));
  EXPECT_LT(boolean_counters().polygons, 300000u);
  const double whole = 4.0 / 3.0 * kPi * kR * kR * kR;
  const double slab = test::ball_in_box_volume(kR, {1 - kGap, -4, -4}, {1, 4, 4});
  const double cap = test::ball_in_box_volume(kR, {1, -4, -4}, {4, 4, 4});
  expect_volumes(*below, *beyond,
                 {{BooleanOp::Intersect, slab}, {BooleanOp::Union, whole}, {BooleanOp::Cut, whole - cap - slab}});
  expect_volumes(*beyond, *below, {{BooleanOp::Cut, cap}});
}

// A small ball in the rim of a much larger revolved torus: the torus is
// meshed finely only near the ball (its turns and its profile's pieces
// there), and the ball's part inside the torus is found at the ball's size.
// The torus was meshed whole at the ball's tolerance in the cut (8.9 million
// polygons, 6 s), and the intersection was found at the torus's tolerance,
// 2e-5 off (5e-5 of itself). Both orders of the intersection; the ball's
// parts inside and outside make up the ball, and the union is the rest.
TEST(BooleanVolumes, SmallBallInTheRimOfAMuchLargerTorus) {
  const double r = 0.5;
  const double ball = 4.0 / 3.0 * kPi * r * r * r;
  const auto small = modeling::make_sphere({14.8, 0.3, 0.1}, r).value();
  const auto torus = torus_body({0, 0, 0}, {0, 0, 1}, 12.0, 3.0);
  const double ring = 2.0 * kPi * kPi * 12.0 * 9.0;
  // The first rung of the cut, at 2e-5 of the ball's normalised size.
  boolean_counters() = {};
  ASSERT_TRUE(pipeline_cut(0.002 / 128.0, test::solid(small), test::solid(torus)));
  EXPECT_LT(boolean_counters().polygons, 600000u);
  const auto outside = boolean(small, torus, BooleanOp::Cut);
  const auto inside = boolean(small, torus, BooleanOp::Intersect);
  const auto inside_too = boolean(torus, small, BooleanOp::Intersect);
  const auto joined = boolean(small, torus, BooleanOp::Union);
  ASSERT_TRUE(outside && inside && inside_too && joined);
  const double vi = volume_of(*inside);
  // A direct quadrature of the ball's part inside the torus gives 0.399894.
  EXPECT_NEAR(vi, 0.399894, 4e-6);
  // Within a few millionths of the ball's volume at its tolerance.
  EXPECT_NEAR(volume_of(*outside) + vi, ball, 4e-6);
  EXPECT_NEAR(volume_of(*inside_too), vi, 4e-6);
  // The union is found at the size of both: within 2e-6 of itself.
  EXPECT_NEAR(volume_of(*joined) + vi, ring + ball, 2e-6 * ring);
}

// A small ball on the side of a much larger lofted spline body: the
// spline faces are meshed finely only at the knot spans near the ball. Meshed
// whole at the ball's tolerance, the first rungs' faces had no mesh, and
// the cut and the intersection took 19 and 15 s on one core. The ball's
// parts inside and outside make up the ball.
TEST(BooleanVolumes, SmallBallOnTheSideOfALargerSplineBody) {
  const auto loft = test::imported("loft3_bspline.step");
  std::optional<Point3> on;
  for (const topology::Face& f : test::solid(loft).boundaries.front().faces) {
    f.surface_cell.with([&](const geometry::Surface& s) {
      const auto* net = std::get_if<geometry::NurbsSurface>(&geometry::detail::as_variant(s));
      if (on || !net) return;
      const auto [u, v] = geometry::bspline_surface_parameter_range(*net);
      on = geometry::surface_subs(s, 0.5 * (u.first + u.second), 0.5 * (v.first + v.second));
    });
  }
  ASSERT_TRUE(on);
  const double r = 0.5;
  const double ball = 4.0 / 3.0 * kPi * r * r * r;
  const auto small = modeling::make_sphere(*on, r).value();
  const auto outside = boolean(small, loft, BooleanOp::Cut);
  const auto inside = boolean(small, loft, BooleanOp::Intersect);
  ASSERT_TRUE(outside && inside);
  const double vi = volume_of(*inside);
  EXPECT_GT(vi, 0.2);
  EXPECT_NEAR(volume_of(*outside) + vi, ball, 4e-6);
}

// Pairs whose first rungs cannot resolve a feature (seeds 223 and 7495 of the
// random differential run): a torus patch's corner poking 0.0011 out of a
// box's face leaves a sliver 0.0013 wide; one cylinder's base circle passes
// 3e-4 from where the other's side meets its base plane. Those rungs came back
// valid with edges ending up to 1.3e-3 from their vertices and their faces
// measured by meshes, 3e-5 and 1.7e-5 off; the ladder now goes on to a rung
// that resolves them.
TEST(BooleanVolumes, FeaturesFinerThanTheFirstRungs) {
  struct Case {
    const char* name;
    api::BodyHandle a;
    api::BodyHandle b;
    double va;
    double vb;
  };
  const double big = 7.907086093693182;
  const double small = 4.5411428980169;
  const double ra = 2.5733168811491955;
  const double ha = 8.092602403625072;
  const double rb = 2.9647857683761933;
  const double hb = 7.838906836583481;
  const Case cases[] = {
      {"torus and box",
       torus_body({2.238634383542851, -3.7623156747500253, -4.907573048903905},
                  {0.3288204193414558, 0.4800407101159055, 0.8132884165260972}, big, small),
       box({-2.8344197792591608, -5.1564234011756245, -14.003451533534014},
           {8.204663921009896, 0.8660249885361462, 2.185165154016415}),
       2 * kPi * kPi * big * small * small, (8.204663921009896 + 2.8344197792591608) *
                                                (0.8660249885361462 + 5.1564234011756245) *
                                                (2.185165154016415 + 14.003451533534014)},
      {"two cylinders",
       modeling::make_cylinder({8.338132533067617, -7.890984997943051, -8.937869905319033},
                               {-0.985608329259333, 0.0642726527140258, -0.15634975985823713}, ra, ha)
           .value(),
       modeling::make_cylinder({9.873110426821778, -7.8433305569149345, -9.132800193820003},
                               {0.745926694663049, 0.3567146295283655, 0.5624482547483807}, rb, hb)
           .value(),
       kPi * ra * ra * ha, kPi * rb * rb * hb},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto u = boolean(c.a, c.b, BooleanOp::Union);
    const auto i = boolean(c.a, c.b, BooleanOp::Intersect);
    const auto ab = boolean(c.a, c.b, BooleanOp::Cut);
    const auto ba = boolean(c.b, c.a, BooleanOp::Cut);
    ASSERT_TRUE(u && i && ab && ba);
    const double slack = 1e-6 * std::max(c.va, c.vb);
    const double vi = volume_of(*i);
    EXPECT_NEAR(volume_of(*u) + vi, c.va + c.vb, slack);
    EXPECT_NEAR(volume_of(*ab) + vi, c.va, slack);
    EXPECT_NEAR(volume_of(*ba) + vi, c.vb, slack);
  }
}

// A torus as one face without edges (as an exchange file may bring it):
// every Boolean that cut it was refused ("not oriented and closed"), since
// no loop bounds a piece of a whole torus between curves that go round its
// tube. Cut by the half-space x >= 0 it is half the ring; tilted, moved and
// cut by a box off its quarter circles, it gives the volumes the same ring
// revolved from a circle gives.
TEST(BooleanVolumes, AWholeTorusFace) {
  constexpr double kBig = 10;
  constexpr double kSmall = 3;
  const double ring = 2 * kPi * kPi * kBig * kSmall * kSmall;
  const auto whole = [&] {
    topology::Shell shell;
    shell.faces.push_back(
        topology::Face::try_new({}, geometry::ToroidalSurface{geometry::Torus{{0, 0, 0}, kBig, kSmall}}).value());
    return api::BodyHandle::make<topology::SolidBody>(topology::Solid::make({shell}));
  }();
  const auto half_space = box({0, -20, -20}, {20, 20, 20});
  expect_volumes(whole, half_space, {{BooleanOp::Intersect, ring / 2},
                                     {BooleanOp::Cut, ring / 2},
                                     {BooleanOp::Union, 20 * 40 * 40 + ring / 2}});

  const double a = 0.7;
  const double b = 0.4;
  core::Matrix4 tilt = core::Matrix4::identity();
  tilt.x = {std::cos(b), std::sin(b), 0, 0};
  tilt.y = {-std::sin(b) * std::cos(a), std::cos(b) * std::cos(a), std::sin(a), 0};
  tilt.z = {std::sin(b) * std::sin(a), -std::cos(b) * std::sin(a), std::cos(a), 0};
  tilt.w = {1, -2, 3, 1};
  const auto tilted = modeling::transform_body(whole, tilt).value();
  const sections::PlaneFrame frame{{kBig, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
  const auto disc = modeling::face_from_profile(frame, sections::profile::Circle{{0, 0}, kSmall}, {}).value();
  const auto revolved =
      modeling::transform_body(modeling::revolve(disc, {0, 0, 0}, {0, 0, 1}, 360).value(), tilt).value();
  const auto corner = box({3, -4, -20}, {20, 20, 20});
  for (const BooleanOp op : {BooleanOp::Intersect, BooleanOp::Cut, BooleanOp::Union}) {
    SCOPED_TRACE(std::string(boolean_op_word(op)));
    const auto expected = boolean(revolved, corner, op);
    ASSERT_TRUE(expected) << expected.error().message;
    expect_volumes(tilted, corner, {{op, volume_of(*expected)}});
  }
}

// A cube and its copy turned by 0.5 rad about their shared vertical edge
// x = y = 10: the copy's side through that edge lies inside the cube and
// touches it only along the edge, its neighbour outside likewise; top and
// bottom lie in the cube's planes.
TEST(BooleanVolumes, CubeAndItsCopyTurnedAboutASharedEdge) {
  const double c = std::cos(0.5);
  const double s = std::sin(0.5);
  const Vector3 t{6.0184297671383025, -3.5700810049457576, 0};
  core::Matrix4 turn = core::Matrix4::identity();
  turn.x = {c, s, 0, 0};
  turn.y = {-s, c, 0, 0};
  turn.w = {t.x, t.y, t.z, 1};
  const auto cube = box({0, 0, 0}, {10, 10, 10});
  const auto copy = modeling::transform_body(cube, turn).value();
  // The common square: the copy's corner (0, 10) turned, where its side from
  // there to its corner (0, 0) crosses y = 0, then (10, 0) and (10, 10).
  const double px = -10 * s + t.x;
  const double py = 10 * c + t.y;
  const double qx = px + (t.x - px) * py / (py - t.y);
  const core::Point2 square[] = {{px, py}, {qx, 0}, {10, 0}, {10, 10}};
  double twice = 0;
  for (std::size_t i = 0; i < 4; ++i) twice += core::cross(square[i] - core::Point2{}, square[(i + 1) % 4] - core::Point2{});
  const double area = 0.5 * twice;
  expect_volumes(cube, copy,
                 {{BooleanOp::Union, 2000 - 10 * area},
                  {BooleanOp::Cut, 1000 - 10 * area},
                  {BooleanOp::Intersect, 10 * area}});
}

}  // namespace
}  // namespace lv::boolean

namespace lv::boolean {
namespace {

bool same_face_sums(const meshing::SurfaceIntegrals& a, const meshing::SurfaceIntegrals& b) {
  const auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
  return bits(a.volume) == bits(b.volume) && bits(a.area) == bits(b.area) && bits(a.moment.x) == bits(b.moment.x) &&
         bits(a.moment.y) == bits(b.moment.y) && bits(a.moment.z) == bits(b.moment.z);
}

// Two cylinders crossing at right angles meet along curves of no closed
// form, each edge shared by two faces that run it opposite ways. A face's
// exact sums are the same bits whether it is measured alone, after the
// faces before it or after the faces behind it (what one face located on
// a shared edge must serve the other face as it would have located it),
// about another reference warm as cold, and the union's volume is the
// closed form's.
TEST(BooleanVolumes, ExactFaceSumsWhateverOrderTheFacesAreMeasured) {
  const double r = 2.0;
  const double half = 5.0;
  const auto a = modeling::make_cylinder({0, 0, -half}, {0, 0, 1}, r, 2 * half).value();
  const auto b = modeling::make_cylinder({-half, 0, 0}, {1, 0, 0}, r, 2 * half).value();
  const auto joined = boolean(a, b, BooleanOp::Union);
  ASSERT_TRUE(joined.has_value()) << joined.error().message;
  const std::vector<topology::Face> faces = test::faces_of(*joined);
  const Point3 reference{0.25, -0.5, 0.75};
  const auto measure = [&](const std::vector<std::size_t>& order, const Point3& about, bool cold = true) {
    if (cold) meshing::forget_face_meshes();
    std::vector<std::optional<meshing::SurfaceIntegrals>> out(faces.size());
    for (const std::size_t i : order) out[i] = meshing::exact_face_integrals(faces[i], about);
    return out;
  };
  std::vector<std::size_t> forward(faces.size());
  for (std::size_t i = 0; i < faces.size(); ++i) forward[i] = i;
  const std::vector<std::size_t> backward(forward.rbegin(), forward.rend());
  const auto in_order = measure(forward, reference);
  // About another point right after: the chart parameters of every loop
  // are met again, the sums must be those measured cold.
  const Point3 other{-1.5, 2.0, 0.5};
  const auto warm_other = measure(forward, other, false);
  const auto cold_other = measure(forward, other);
  const auto reversed = measure(backward, reference);
  double volume = 0.0;
  for (std::size_t i = 0; i < faces.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "face " << i);
    ASSERT_TRUE(in_order[i].has_value());
    ASSERT_TRUE(reversed[i].has_value());
    const auto alone = measure({i}, reference)[i];
    ASSERT_TRUE(alone.has_value());
    EXPECT_TRUE(same_face_sums(*in_order[i], *alone));
    EXPECT_TRUE(same_face_sums(*reversed[i], *alone));
    ASSERT_TRUE(warm_other[i].has_value() && cold_other[i].has_value());
    EXPECT_TRUE(same_face_sums(*warm_other[i], *cold_other[i]));
    EXPECT_FALSE(same_face_sums(*warm_other[i], *alone));
    volume += alone->volume;
  }
  const double expected = 2 * kPi * r * r * 2 * half - 16 * r * r * r / 3;
  EXPECT_NEAR(volume, expected, 1e-9 * expected);
}


// A Boolean result keeps the exact integrals its volume was judged by, so
// that its validity and mass properties integrate nothing again: the
// normalised copy's sums carried back (volume by s^3, area by s^2, moment
// by s^4, the reference mapped back), or an unscaled rung's own. They are
// the sums of the result itself: the closed form's volume, and what a body
// holding the same solid measures afresh within the walks' own accuracy.
TEST(BooleanVolumes, ResultKeepsTheIntegralsItWasJudgedBy) {
  const double r = 2.0;
  const double half = 5.0;
  const Point3 o{31.0, -12.5, 7.25};
  const auto upright = modeling::make_cylinder(o + Vector3{0, 0, -half}, {0, 0, 1}, r, 2 * half).value();
  const auto across = modeling::make_cylinder(o + Vector3{-half, 0, 0}, {1, 0, 0}, r, 2 * half).value();
  const auto across_low = modeling::make_cylinder(o + Vector3{-half, 0.5, 0.25}, {1, 0, 0}, r, 2 * half).value();
  const auto block = box(o + Vector3{-3, -4, -2}, o + Vector3{6, 4, 3});
  const double disc = kPi * r * r;
  struct Case {
    const char* name;
    api::BodyHandle a, b;
    BooleanOp op;
    double volume;
    std::optional<Point3> centroid;
  };
  const Case cases[] = {
      {"crossing cylinders joined", upright, across, BooleanOp::Union, 2 * disc * 2 * half - 16 * r * r * r / 3, o},
      {"crossing cylinders met", upright, across, BooleanOp::Intersect, 16 * r * r * r / 3, o},
      {"block less a cylinder through it", block, upright, BooleanOp::Cut, 9 * 8 * 5 - disc * 5, std::nullopt},
      {"block less a cylinder ending in it", block, across_low, BooleanOp::Cut, 9 * 8 * 5 - disc * 8, std::nullopt},
      {"thin slab of a cube", box({0, 0, 0}, {10, 10, 10}), box({9.9999, 2, 2}, {15, 8, 8}), BooleanOp::Intersect,
       0.0036, Point3{9.99995, 5, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    meshing::forget_face_meshes();
    const auto result = boolean(c.a, c.b, c.op);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    const topology::SolidMemo* memo = topology::solid_memo_of(*result);
    ASSERT_NE(memo, nullptr);
    bool computed = false;
    const auto kept = memo->get<meshing::ReferencedIntegrals>(topology::SolidMemo::Slot::ExactIntegrals, [&] {
      computed = true;
      return meshing::ReferencedIntegrals{};
    });
    EXPECT_FALSE(computed) << "the result came without its integrals";
    EXPECT_TRUE(kept->integrals.unserved.empty());

    const auto fresh = api::BodyHandle::make<topology::SolidBody>(test::solid(*result));
    const auto props = adapter::body_mass_properties(*result);
    const auto again = adapter::body_mass_properties(fresh);
    ASSERT_TRUE(props.has_value() && again.has_value());
    EXPECT_NEAR(props->volume, c.volume, 1e-9 * c.volume);
    if (c.centroid) { EXPECT_LT(core::distance(props->centroid, *c.centroid), 1e-9); }
    const double size = core::distance(again->bbox_min, again->bbox_max);
    EXPECT_NEAR(props->volume, again->volume, 1e-10 * again->volume);
    EXPECT_NEAR(props->area, again->area, 1e-10 * again->area);
    EXPECT_LT(core::distance(props->centroid, again->centroid), 1e-10 * size);
    EXPECT_EQ(props->bbox_min, again->bbox_min);
    EXPECT_EQ(props->bbox_max, again->bbox_max);
    EXPECT_TRUE(adapter::check_validity(*result).valid);
  }
}

// A tool of equal cylinders gathered into one shell (the many holes of a
// pattern), with one of another radius among them: its integrals, the
// copies' placed from the first's, are those of its cylinders integrated
// one by one about the same point, and the closed forms.
TEST(BooleanVolumes, IntegralsOfAToolOfEqualCylinders) {
  const double r = 1.25, h = 12.0, other = 0.75;
  const std::vector<Point3> bases = {{3.1, 2.0, -1.0}, {17.3, 2.0, -1.0}, {1e3 / 3, 7.0 / 3, -1.0}, {9.7, 41.9, -1.0}};
  std::vector<api::BodyHandle> cylinders;
  for (std::size_t i = 0; i < bases.size(); ++i) {
    cylinders.push_back(modeling::make_cylinder(bases[i], {0, 0, 1}, i == 2 ? other : r, h).value());
  }
  const auto tool = modeling::combine_bodies(cylinders);
  ASSERT_TRUE(tool.has_value());
  const topology::Solid& solid = **topology::solid_of(*tool);
  ASSERT_EQ(solid.boundaries.size(), 1u);
  const Point3 reference = meshing::integration_reference(solid.boundaries);
  const meshing::ExactSolidIntegrals whole = meshing::exact_solid_integrals(solid.boundaries, reference);
  EXPECT_TRUE(whole.unserved.empty());
  meshing::SurfaceIntegrals one_by_one;
  double volume = 0.0, area = 0.0;
  Vector3 moment{0, 0, 0};
  for (std::size_t i = 0; i < cylinders.size(); ++i) {
    const topology::Solid& alone = **topology::solid_of(cylinders[i]);
    const meshing::ExactSolidIntegrals part = meshing::exact_solid_integrals(alone.boundaries, reference);
    EXPECT_TRUE(part.unserved.empty());
    one_by_one = one_by_one + part.sums;
    const double radius = i == 2 ? other : r;
    const double v = kPi * radius * radius * h;
    volume += v;
    area += 2 * kPi * radius * (radius + h);
    moment += Vector3{bases[i].x - reference.x, bases[i].y - reference.y, bases[i].z + h / 2 - reference.z} * v;
  }
  const double size = 400.0;
  EXPECT_NEAR(whole.sums.volume, one_by_one.volume, 1e-12 * volume);
  EXPECT_NEAR(whole.sums.area, one_by_one.area, 1e-12 * area);
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_NEAR(whole.sums.moment[k], one_by_one.moment[k], 1e-12 * volume * size) << k;
    EXPECT_NEAR(whole.sums.moment[k], moment[k], 1e-10 * volume * size) << k;
  }
  EXPECT_NEAR(whole.sums.volume, volume, 1e-10 * volume);
  EXPECT_NEAR(whole.sums.area, area, 1e-10 * area);
}

}  // namespace
}  // namespace lv::boolean
