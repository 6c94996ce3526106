// Booleans at the edges of what the tolerances see: bodies moved together,
// near-touching and thin overlaps, copies turned by tiny angles, tori in
// general position. Each result is a valid solid of its closed form's
// volume, or the volumes satisfy inclusion-exclusion where there is none.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <expected>
#include <iterator>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "boolean_fixtures.hpp"
#include "torus_ball_common.hpp"
#include "volume_cases.hpp"
#include "kernel/boolean/bench/random_pairs.hpp"
#include "kernel/boolean/boolean_driver.hpp"
#include "kernel/boolean/boolean_error.hpp"
#include "kernel/boolean/pipeline.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/core/matrix.hpp"
#include "kernel/meshing/exact_integrals.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/modeling/profile_face.hpp"
#include "kernel/modeling/revolve.hpp"
#include "kernel/modeling/transform_body.hpp"
#include "kernel/topology/body.hpp"

namespace lv::boolean {
namespace {

using core::Point3;
using core::Vector3;
using lv::core::kPi;
using test::expect_volumes;

// Two cylinders of radius 7 and length 28 whose axes cross at right angles
// at their middles (a Steinmetz solid of 16/3 r^3 in common), moved
// together: turned about x, about (1, 1, 1), scaled and shifted far from
// the origin. Their sides are tangent where the intersection curves cross,
// and their meshes are mirror images of each other, so the meshes' lines
// cross exactly on the mesh edges; turned, the two cylinders once failed
// all three operations.
TEST(BooleanEdgeCases, CrossedCylindersMovedTogether) {
  const auto a = modeling::make_cylinder({0, 0, -14}, {0, 0, 1}, 7, 28).value();
  const auto b = modeling::make_cylinder({-14, 0, 0}, {1, 0, 0}, 7, 28).value();
  struct Move {
    const char* name;
    core::Matrix4 m;
    double scale;
  };
  const Move moves[] = {
      {"turned 0.5 rad about x", modeling::rotation_about_axis({0, 0, 0}, {1, 0, 0}, 0.5), 1.0},
      {"turned 0.5 rad about (1, 1, 1)",
       modeling::rotation_about_axis({0, 0, 0}, core::normalize(Vector3{1, 1, 1}), 0.5), 1.0},
      {"twice as large, 1000 away",
       core::Matrix4::from_translation({1000, -400, 250}) * core::Matrix4::from_scale(2.0), 2.0},
  };
  for (const Move& move : moves) {
    SCOPED_TRACE(move.name);
    const double r = 7 * move.scale;
    const double common = 16.0 / 3.0 * r * r * r;
    const double each = kPi * r * r * 28 * move.scale;
    expect_volumes(modeling::transform_body(a, move.m).value(), modeling::transform_body(b, move.m).value(),
                   {{BooleanOp::Intersect, common}, {BooleanOp::Union, 2 * each - common},
                    {BooleanOp::Cut, each - common}});
  }
}

// The volume of the box [lo, hi] and of the boxes' common part.
double box_volume(Point3 lo, Point3 hi) { return (hi.x - lo.x) * (hi.y - lo.y) * (hi.z - lo.z); }
double common_volume(Point3 a0, Point3 a1, Point3 b0, Point3 b1) {
  return box_volume({std::max(a0.x, b0.x), std::max(a0.y, b0.y), std::max(a0.z, b0.z)},
                    {std::min(a1.x, b1.x), std::min(a1.y, b1.y), std::min(a1.z, b1.z)});
}

// Boxes with corners on one grid, flush on two to four planes and
// overlapping, moved and turned together (each face's plane through three of
// its moved corners, different corners for the two boxes of a flush pair).
// Where a face of one box crosses another of the other, the imprint of the
// flush faces leaves a vertex of each at both ends of their line, and the
// line runs along a diagonal of both faces' meshes: it lost a stretch in its
// middle there, and the result lost its boundary (B - A of the first pair was
// refused at every rung: "no boundary shells") or came out a valid solid of
// the wrong volume (the intersection of the fourth read 729 for 364.5).
TEST(BooleanEdgeCases, GridBoxesFlushOnSeveralPlanesMovedTogether) {
  const auto placed = [](Vector3 axis, double angle, Vector3 shift) {
    return core::Matrix4::from_translation(shift) *
           modeling::rotation_about_axis({0, 0, 0}, core::normalize(axis), angle);
  };
  const double g = 4.5;
  struct Case {
    Point3 a0, a1, b0, b1;
    core::Matrix4 m;
  };
  const Case cases[] = {
      // Flush at x = 9, x = 13.5, y = 9 and z = 13.5; B - A is the box
      // (9, 13.5, 9) .. (13.5, 18, 13.5).
      {{9.00136461026011, 9.00136461026011, 0},
       {13.502046915390164, 13.502046915390164, 13.502046915390164},
       {9.00136461026011, 9.00136461026011, 9.00136461026011},
       {13.502046915390164, 18.00272922052022, 13.502046915390164},
       {{0.35486789009213615, -0.13139758762604625, 0.92563678327279719, 0},
        {-0.84251226695722459, -0.47412282375189041, 0.25569635903573645, 0},
        {0.405267640711856, -0.87059877208941061, -0.2789550455328898, 0},
        {218.6373675624794, 178.02215107561784, 57.683117348061103, 1}}},
      {{0, 0, g}, {3 * g, 4 * g, 4 * g}, {0, 0, 0}, {3 * g, 3 * g, 2 * g},
       placed({-0.12202654067211771, -0.49345370466662097, 0.059514776961797855}, 1.6766452893307902,
              {148.94119729299285, 190.82009903009038, 101.14407936254196})},
      {{g, g, g}, {3 * g, 3 * g, 3 * g}, {2 * g, g, 0}, {3 * g, 3 * g, 4 * g},
       placed({-0.41862773958176414, -0.94976507075693761, 0.36688555367289077}, 2.392068271833284,
              {36.611622760410683, -293.83756623931629, 32.350664542831225})},
      {{2 * g, 0, 0}, {3 * g, 3 * g, 2 * g}, {g, 0, 0}, {4 * g, 2 * g, 2 * g},
       placed({-0.94402333691741003, -0.71475005459006224, 0.72017126054184266}, 2.5988516406012105,
              {-35.067068396848413, -165.59799121258374, 144.62025816391531})},
      {{2 * g, 0, 2 * g}, {4 * g, 2 * g, 4 * g}, {2 * g, 0, 0}, {4 * g, 3 * g, 3 * g},
       placed({-0.69165277635227862, -0.43699007153164038, 0.3540650223866173}, 1.910702814439811,
              {-228.9179532234418, -291.87600949305693, -37.682000214211882})},
      // Flush on two planes only, crossing as a plus sign.
      {{0, 2 * g, 3 * g}, {4 * g, 3 * g, 4 * g}, {2 * g, 0, 3 * g}, {3 * g, 4 * g, 4 * g},
       placed({-0.15797220222384145, 0.28678819030638159, -0.76918806634135017}, 0.52242639866110863,
              {40.647104162484993, -272.9138530940026, -69.707040452575399})},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << "pair " << i);
    const Case& c = cases[i];
    const auto a = modeling::transform_body(test::box(c.a0, c.a1), c.m).value();
    const auto b = modeling::transform_body(test::box(c.b0, c.b1), c.m).value();
    const double va = box_volume(c.a0, c.a1);
    const double vb = box_volume(c.b0, c.b1);
    const double common = common_volume(c.a0, c.a1, c.b0, c.b1);
    expect_volumes(a, b, {{BooleanOp::Union, va + vb - common}, {BooleanOp::Intersect, common},
                          {BooleanOp::Cut, va - common}});
    SCOPED_TRACE("B - A");
    expect_volumes(b, a, {{BooleanOp::Cut, vb - common}});
  }
}

// Balls that overlap by a little: their meshes meet in a loop much smaller
// than the circle the spheres cross in, off to one side of it, whose points
// once landed on the circle in an order that went back and forth (the
// union came out as the lens, a valid 2-face body of the wrong side), or in
// several loops and pieces (the cut read 4e-6 for 2.948e-4).
TEST(BooleanEdgeCases, NearTouchingBalls) {
  struct Pair {
    Point3 c1;
    double r1;
    Point3 c2;
    double r2;
  };
  const Pair pairs[] = {
      {{0, 0, 0}, 4.068, {3.3208247247584328, -5.444579602345704, -5.5028625277081193}, 4.356},
      // The same radii 8.4233497 apart: a lens of 2.7947e-6 once came back
      // empty.
      {{0, 0, 0}, 4.068, {8.4233497, 0, 0}, 4.356},
      // A ball inside a larger one that pokes out of it by 1.59e-3 at the
      // pole of its lunes: the meshes' loops came in pieces a cell apart.
      {{0, 0, 0}, 7.396, {0, 0, 1.8265854}, 9.221},
  };
  for (const Pair& p : pairs) {
    const double d = core::distance(p.c1, p.c2);
    SCOPED_TRACE(testing::Message() << "overlap " << p.r1 + p.r2 - d);
    const double v1 = 4.0 / 3.0 * kPi * p.r1 * p.r1 * p.r1;
    const double v2 = 4.0 / 3.0 * kPi * p.r2 * p.r2 * p.r2;
    const double lens = test::lens_volume(p.r1, p.r2, d);
    expect_volumes(modeling::make_sphere(p.c1, p.r1).value(), modeling::make_sphere(p.c2, p.r2).value(),
                   {{BooleanOp::Union, v1 + v2 - lens}, {BooleanOp::Intersect, lens}, {BooleanOp::Cut, v1 - lens}});
  }
}

// The volume of a valid solid an operation gave; NaN for a refusal.
double volume_of(const std::expected<api::BodyHandle, api::KernelError>& r) {
  if (!r) {
    ADD_FAILURE() << r.error().message;
    return std::nan("");
  }
  const auto report = adapter::check_solid_validity(test::solid(*r));
  EXPECT_TRUE(report.valid) << report.problem.value_or("");
  const auto props = adapter::body_mass_properties(*r);
  return props ? props->volume : std::nan("");
}

// volume_of the operation, its edges (inside and at their ends) and its
// vertices held within 1e-7 of their faces; with `exact`, every face served
// by the exact integrals too.
double volume_on_faces(const api::BodyHandle& a, const api::BodyHandle& b, BooleanOp op, bool exact = false) {
  SCOPED_TRACE(boolean_op_word(op));
  const auto result = boolean(a, b, op);
  if (result) {
    const test::EdgesOff edges = test::edges_off_faces(*result);
    EXPECT_LE(edges.inside, 1e-7);
    EXPECT_LE(edges.ends, 1e-7);
    EXPECT_LE(test::vertices_off_faces(*result), 1e-7);
    if (exact) {
      const topology::Solid& solid = **topology::solid_of(*result);
      const auto reference = meshing::integration_reference(solid.boundaries);
      EXPECT_TRUE(meshing::exact_solid_integrals(solid.boundaries, reference).unserved.empty());
    }
  }
  return volume_of(result);
}

// A slab, a cylinder of radius 2 and a ball of radius 3 entering a cube's
// face by e: the intersection is the slab 36 e, the disc's prism 4 pi e,
// the ball's cap pi e^2 (3 r - e) / 3. Thinner than the finest rung tells
// apart (2e-6 of the diagonal, 4e-5 here) the faces were taken for one
// plane and the overlap refused; coarser rungs answered the union and the
// cut, off by the overlap (inside the volume check's slack), which no rung
// that takes the faces for one plane may give now. The standing cylinder
// at 1e-4 lost its circle where loose ends of its pieces, which run along
// the side's rim 1e-4 away, were carried on and joined. At 1e-6 and 1e-7
// the slab's crossings with the cube's face ended at the slab's own
// corners, 2e-7 and 2e-8 of the way along its sides (an end snap taken in
// the parameter alone), and the intersection came back as a flattened
// third of itself or refused; its gap's rung now runs on a copy magnified
// until a quarter of the gap is a rung the runs can take. A cylinder of
// radius 2 lying along the top, sunk 1e-4 into it, meets it across a strip
// 0.04 wide whose segment, r^2 acos((r - e) / r) - (r - e) sqrt(2 r e - e^2)
// over its length, is in common: rungs blind to the depth took the side for
// tangent to the top, and the union and the cut came out 0.0037 off (the
// cut with the caps' lowest chords as slits in the top), the intersection
// empty; sunk 1e-5 the intersection was refused. Sunk 3e-6 (its run on a
// copy magnified 32 times, the cap of radius 64 there) the union and the cut
// were refused: the cap's mesh had left out the ears along its rim, so the
// line where the cap crosses the top stopped 1e-3 short of the side's, and
// the top's loop round the strip did not close. Sunk 1e-6, within 1e-7 of
// the model of touching, the side was taken for tangent to the top and the
// intersection, a strip 0.004 wide whose faces lie back to back, refused as
// touching itself along the line. The standing cylinder at
// 3.46e-7 has its gap's rung on a magnified copy, where the circle on the
// top comes in thousands of points: the areas of its two loops, one each
// way round, cancelled only to their sums' rounding, above the rung's
// square, so the disc's own loop was taken for the outer loop of the
// circle's hole and the top's outer piece left without it; the
// intersection was refused, and the union and the cut came from a coarser
// rung that lost the overlap.
TEST(BooleanEdgeCases, ThinOverlaps) {
  const auto cube = test::box({0, 0, 0}, {10, 10, 10});
  struct Case {
    const char* name;
    double e;
    api::BodyHandle tool;
    double tool_volume;
    double common;
    // Whether the union and the cut are exact too (else within 1e-6 of
    // their volumes: the ball's cap, 9.4e-8 at 1e-4, is lost there).
    bool exact_union_and_cut;
    // The share of itself the intersection is held to.
    double common_share = 1e-6;
  };
  const auto slab = [](double e) { return test::box({10 - e, 2, 2}, {15, 8, 8}); };
  const auto standing = [](double e) { return modeling::make_cylinder({5, 5, 10 - e}, {0, 0, 1}, 2, 5).value(); };
  const double disc = kPi * 4;
  const double ball = 4.0 / 3.0 * kPi * 27;
  const auto cap = [](double e) { return kPi * e * e * (9 - e) / 3; };
  const auto lying = [](double e) { return modeling::make_cylinder({1, 5, 12 - e}, {1, 0, 0}, 2, 8).value(); };
  const auto segment = [](double e) { return 4 * std::acos((2 - e) / 2) - (2 - e) * std::sqrt(4 * e - e * e); };
  const Case cases[] = {
      {"slab", 1e-4, slab(1e-4), 36 * (5 + 1e-4), 36e-4, true},
      {"slab", 1e-5, slab(1e-5), 36 * (5 + 1e-5), 36e-5, true},
      {"slab", 1e-6, slab(1e-6), 36 * (5 + 1e-6), 36e-6, true},
      {"slab", 1e-7, slab(1e-7), 36 * (5 + 1e-7), 36e-7, true},
      {"cylinder", 1e-4, standing(1e-4), disc * 5, disc * 1e-4, true},
      {"cylinder", 1e-5, standing(1e-5), disc * 5, disc * 1e-5, true},
      {"cylinder", 3.46e-7, standing(3.46e-7), disc * 5, disc * 3.46e-7, true},
      {"ball", 1e-4, modeling::make_sphere({5, 5, 13 - 1e-4}, 3).value(), ball, cap(1e-4), false},
      {"lying cylinder", 1e-4, lying(1e-4), disc * 8, segment(1e-4) * 8, true},
      {"lying cylinder", 3e-5, lying(3e-5), disc * 8, segment(3e-5) * 8, true, 2e-5},
      // The caps' slivers, 1e-5 high, measure to a part in a thousand of
      // the overlap (1e-9 of the union).
      {"lying cylinder", 1e-5, lying(1e-5), disc * 8, segment(1e-5) * 8, true, 2e-3},
      {"lying cylinder", 3e-6, lying(3e-6), disc * 8, segment(3e-6) * 8, true, 2e-3},
      {"lying cylinder", 1e-6, lying(1e-6), disc * 8, segment(1e-6) * 8, true, 2e-3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " " << c.e << " deep");
    const auto near = [](double expected) { return std::max(1e-6 * std::abs(expected), 1e-12); };
    const double common = volume_of(boolean(cube, c.tool, BooleanOp::Intersect));
    EXPECT_NEAR(common, c.common, std::max(c.common_share * c.common, 1e-12));
    // Exact: to rounding of the operands' volumes, far below the overlap,
    // and to what the overlap itself measures to.
    const double slack = c.exact_union_and_cut ? 1e-9 + c.common_share * c.common : near(1000.0);
    EXPECT_NEAR(volume_of(boolean(cube, c.tool, BooleanOp::Union)), 1000 + c.tool_volume - c.common, slack);
    EXPECT_NEAR(volume_of(boolean(cube, c.tool, BooleanOp::Cut)), 1000 - c.common, slack);
  }
  // The cylinder's disc 1e-6 thick, in common.
  EXPECT_NEAR(volume_of(boolean(cube, standing(1e-6), BooleanOp::Intersect)), disc * 1e-6, 1e-6 * disc * 1e-6);
  // Thinner still than the runs can take, nothing must come back as empty
  // or as a wrong solid.
  for (const double e : {1e-6, 1e-7}) {
    SCOPED_TRACE(testing::Message() << "cylinder " << e << " deep");
    for (const BooleanOp op : {BooleanOp::Intersect, BooleanOp::Union, BooleanOp::Cut}) {
      const auto r = boolean(cube, standing(e), op);
      if (!r) continue;
      ASSERT_FALSE(test::solid(*r).boundaries.empty());
      const double expected = op == BooleanOp::Intersect ? disc * e
                              : op == BooleanOp::Union   ? 1000 + disc * (5 - e)
                                                         : 1000 - disc * e;
      EXPECT_NEAR(volume_of(r), expected, std::max(1e-6 * expected, 1e-12));
    }
  }
  // The ball sunk 1e-5 to 1e-7: the union and the cut are the operands to
  // within the cap (9.4e-10 mm^3 and less), and the cap itself, under a
  // solid's least volume, may be refused but never come back wrong.
  for (const double e : {1e-5, 1e-6, 1e-7}) {
    SCOPED_TRACE(testing::Message() << "ball " << e << " deep");
    const auto tool = modeling::make_sphere({5, 5, 13 - e}, 3).value();
    const double lens = cap(e);
    ASSERT_LT(lens, 1e-9);
    EXPECT_NEAR(volume_of(boolean(cube, tool, BooleanOp::Union)), 1000 + ball - lens, 1e-9);
    EXPECT_NEAR(volume_of(boolean(cube, tool, BooleanOp::Cut)), 1000 - lens, 1e-9);
    const auto common = boolean(cube, tool, BooleanOp::Intersect);
    if (!common) continue;
    ASSERT_FALSE(test::solid(*common).boundaries.empty());
    EXPECT_NEAR(volume_of(common), lens, 1e-6 * lens);
  }
}

// Balls of radius 3 to 5 sunk 1e-5 and 2e-5 into a cube's top: caps of
// 1.1e-9 to 6.3e-9 mm^3, above what the check takes for rounding, whose
// sphere meets the top at 2 to 4 mrad. The meshes met in a small loop off
// to one side of the cap's circle, whose points the searches could not
// bring onto both surfaces; left between them, the loop was taken for a
// tangent touch and dropped, and the intersection was refused at every
// rung. A ball of radius 5 sunk 1e-5 cuts a circle of radius 1e-2 from the
// top, which its mesh, inscribed in it, does not reach at any rung: its
// box stayed above the top, no pair formed, and the union and the cut took
// the ball for touching the top. All three are exact to rounding, the cap
// counted once (inclusion-exclusion to a hundredth of the cap). A ball of
// radius 3 sunk 1e-5 (9.4e-10 mm^3) and one of radius 4 sunk 5e-6 (3.1e-10)
// were refused as rounding, under 1e-12 of the cube, though measured to
// parts in ten million.
TEST(BooleanEdgeCases, BallsSunkAHairIntoAFace) {
  const auto cube = test::box({0, 0, 0}, {10, 10, 10});
  struct Case {
    double r;
    double e;
  };
  for (const Case c : {Case{5, 1e-5}, Case{4.5, 1e-5}, Case{4, 1e-5}, Case{3.5, 1e-5}, Case{3, 1e-5}, Case{4, 5e-6},
                       Case{5, 2e-5}, Case{4.5, 2e-5}, Case{4, 2e-5}, Case{3.5, 2e-5}, Case{3, 2e-5}}) {
    SCOPED_TRACE(testing::Message() << "radius " << c.r << ", " << c.e << " deep");
    const auto ball = modeling::make_sphere({5, 5, 10 + c.r - c.e}, c.r).value();
    const double whole = 4.0 / 3.0 * kPi * c.r * c.r * c.r;
    const double cap = kPi * c.e * c.e * (3 * c.r - c.e) / 3;
    const double common = volume_of(boolean(cube, ball, BooleanOp::Intersect));
    const double joined = volume_of(boolean(cube, ball, BooleanOp::Union));
    const double cut = volume_of(boolean(cube, ball, BooleanOp::Cut));
    // The cap to 1e-15 of the cube (a part in a thousand of itself).
    EXPECT_NEAR(common, cap, 1e-12);
    EXPECT_NEAR(joined, 1000 + whole - cap, 1e-11);
    EXPECT_NEAR(cut, 1000 - cap, 1e-11);
    EXPECT_NEAR(joined + common, 1000 + whole, 1e-11);
    EXPECT_NEAR(cut + common, 1000, 1e-11);
  }
}

// A ball of radius 4.5 sunk 1.4e-5 into the top of a box of 19.5 x 19.5 x
// 9.8 (3724 mm^3), off its middle: a cap of 2.8e-9 mm^3 whose faces are
// 8e-4 mm^2 and lie 25 mm from the origin. Every rung answered the lens to
// 6.5e-7 of itself, and every one was refused as rounding: the floor was
// 1e-12 of the box, 3.7e-9. The union and the cut hold the cap to the
// rounding of the box's volume.
TEST(BooleanEdgeCases, BallSunkAHairIntoALargerBox) {
  const Point3 lo{2.2007099587248433, 6.951831491426322, 6.243102017661798};
  const Point3 hi{21.729220949515934, 26.480342482217413, 16.007357513057343};
  const Point3 c{15.583737903147194, 14.581517359382746, 20.513263769279067};
  const double r = 4.505920405687734;
  const auto box = test::box(lo, hi);
  const auto ball = modeling::make_sphere(c, r).value();
  const double e = hi.z - (c.z - r);
  const double cap = kPi * e * e * (3 * r - e) / 3;
  const double block = (hi.x - lo.x) * (hi.y - lo.y) * (hi.z - lo.z);
  const double whole = 4.0 / 3.0 * kPi * r * r * r;
  ASSERT_GT(cap, 2.8e-9);
  EXPECT_NEAR(volume_of(boolean(box, ball, BooleanOp::Intersect)), cap, 1e-3 * cap);
  EXPECT_NEAR(volume_of(boolean(box, ball, BooleanOp::Union)), block + whole - cap, 1e-11);
  EXPECT_NEAR(volume_of(boolean(box, ball, BooleanOp::Cut)), block - cap, 1e-11);
  EXPECT_NEAR(volume_of(boolean(ball, box, BooleanOp::Cut)), whole - cap, 1e-11);
}

// Balls resting on a cube's top, a hair into it or a hair above: the
// plane and the sphere cross in a circle of 1e-4 mm and less, or not at
// all. Whether the runs find that circle or take the ball for touching,
// the union and the cut are the operands to within the cap (1.6e-17 mm^3
// and less).
TEST(BooleanEdgeCases, BallsRestingOnAFace) {
  const auto cube = test::box({0, 0, 0}, {10, 10, 10});
  for (const double r : {3.0, 5.0}) {
    for (const double e : {1e-9, 1e-12, 0.0, -1e-12, -1e-9}) {
      SCOPED_TRACE(testing::Message() << "radius " << r << ", " << e << " deep");
      const auto ball = modeling::make_sphere({5, 5, 10 + r - e}, r).value();
      const double whole = 4.0 / 3.0 * kPi * r * r * r;
      EXPECT_NEAR(volume_of(boolean(cube, ball, BooleanOp::Union)), 1000 + whole, 1e-9);
      EXPECT_NEAR(volume_of(boolean(cube, ball, BooleanOp::Cut)), 1000, 1e-9);
    }
  }
}

// The part of the cap a ball of radius r sunk e below a plane has below
// the plane over the rectangle [x0, x1] x [y0, y1] (coordinates from the
// cap's axis): the height of the ball below the plane, (w^2 - y^2) /
// (sqrt(R^2 - y^2) + r - e) with R^2 = r^2 - x^2 and w the half chord at x
// (without the cancellation of the plain difference), by Gauss-Legendre
// quadrature over y and, in x = rho sin(phi), over phi, split where the
// rectangle's sides begin to cut the chords: to 1e-11 of the cap.
double cap_over_rectangle(double r, double e, double x0, double x1, double y0, double y1) {
  static constexpr double kNodes[8] = {0.0950125098376374, 0.2816035507792589, 0.4580167776572274,
                                       0.6178762444026438, 0.7554044083550030, 0.8656312023878318,
                                       0.9445750230732326, 0.9894009349916499};
  static constexpr double kWeights[8] = {0.1894506104550685, 0.1826034150449236, 0.1691565193950025,
                                         0.1495959888165767, 0.1246289712899440, 0.0951585116824928,
                                         0.0622535239386479, 0.0271524594117541};
  const auto gauss = [](const auto& f, double a, double b, int panels) {
    double sum = 0.0;
    for (int k = 0; k < panels; ++k) {
      const double lo = a + (b - a) * k / panels;
      const double hi = a + (b - a) * (k + 1) / panels;
      const double m = 0.5 * (lo + hi);
      const double h = 0.5 * (hi - lo);
      for (int i = 0; i < 8; ++i) sum += kWeights[i] * h * (f(m - h * kNodes[i]) + f(m + h * kNodes[i]));
    }
    return sum;
  };
  const double c = r - e;
  const double rho = std::sqrt(r * r - c * c);
  const auto angle = [&](double x) { return std::asin(std::clamp(x / rho, -1.0, 1.0)); };
  const double p0 = angle(x0);
  const double p1 = angle(x1);
  if (!(p1 > p0)) return 0.0;
  const auto strip = [&](double phi) {
    const double x = rho * std::sin(phi);
    const double w = rho * std::cos(phi);
    const double lo = std::max(-w, y0);
    const double hi = std::min(w, y1);
    if (!(hi > lo)) return 0.0;
    const auto height = [&](double y) { return (w * w - y * y) / (std::sqrt(r * r - x * x - y * y) + c); };
    return gauss(height, lo, hi, 1) * w;
  };
  std::vector<double> breaks{p0, p1};
  for (const double b : {y0, y1}) {
    if (std::abs(b) >= rho) continue;
    const double phi = std::acos(std::abs(b) / rho);
    for (const double at : {phi, -phi}) {
      if (at > p0 && at < p1) breaks.push_back(at);
    }
  }
  std::sort(breaks.begin(), breaks.end());
  double sum = 0.0;
  for (std::size_t i = 0; i + 1 < breaks.size(); ++i) sum += gauss(strip, breaks[i], breaks[i + 1], 64);
  return sum;
}

// Balls sunk a hair into a cube's top beside its edge x = 10 or its corner
// (10, 10), so that the circle where the top and the ball cross leaves the
// top: the ball's mesh does not reach the top, and the circle, made only
// where it lay off the top's boundary, was not made; the union and the cut
// took the ball for touching (off by the part of the cap in the cube). The
// circle is cut where it leaves the top, and the ball meets the side along
// an arc within the run's tolerance of the cube's edge, which the merged
// edge of the side and the ball takes (the cube's edge strays off the
// ball). The union and the cut are exact to rounding, and so is the part of
// the cap in the cube, a hair thick: the arc where the side meets the ball
// dips under the cube's edge by less than the run's tolerance, and was put
// into the ball alone as running along the side's boundary; the side was
// not split, its lens under the ball was missing, the edge merged there lay
// on neither the top nor the ball, and the intersection read 15 to 130 %
// off, at times below zero. An intersection under 1e-9 mm^3 may be refused.
// Just beyond the corner, the arcs where the sides meet the ball (0.011
// long on a ball of radius 5 sunk 3e-5) bowed 3.2e-6 from their chords,
// within the result's tolerance of 1.7e-5, and the finished seams took the
// chords: the cut read 9.3e-8 mm^3 too much. The results' edges and
// vertices lie on their faces' surfaces.
TEST(BooleanEdgeCases, BallsSunkAHairBesideAnEdge) {
  const auto cube = test::box({0, 0, 0}, {10, 10, 10});
  struct Case {
    double r;
    double e;
    // The centre from the corner (10, 10), in radii of the cap's circle;
    // no y: over the middle of the edge x = 10.
    double dx;
    std::optional<double> dy;
  };
  const Case cases[] = {
      {3, 1e-4, 0, std::nullopt},   {3, 1e-4, -0.5, std::nullopt}, {3, 1e-4, 0.5, std::nullopt},
      {3, 1e-4, 0, 0},              {3, 1e-4, -0.3, -0.6},         {5, 1e-4, 0, std::nullopt},
      {5, 1e-4, 0.5, std::nullopt}, {5, 1e-4, 0, 0},               {5, 1e-4, -0.3, -0.6},
      {3, 1e-5, 0, std::nullopt},   {3, 1e-5, -0.5, std::nullopt}, {3, 1e-5, 0.5, std::nullopt},
      {5, 1e-5, 0, std::nullopt},   {5, 1e-5, -0.5, std::nullopt}, {3, 3e-5, 0, std::nullopt},
      {3, 3e-5, 0.5, std::nullopt}, {5, 3e-5, -0.5, std::nullopt}, {5, 3e-5, 0, 0},
      // Over a corner and beside it, inside and outside: the ball's arcs on
      // the two sides end on the corner's upright edge 5e-6 to 3e-5 below
      // the corner, nearer than the end pass's distance, and ended at the
      // corner, as far off the ball.
      {3, 3e-5, -0.3, -0.6},        {5, 1e-5, 0, 0},               {3, 1e-5, -0.3, -0.6},
      {5, 1e-5, -0.3, -0.6},        {3, 1e-5, 0.3, 0.3},           {5, 1e-5, 0.3, 0.3},
      // Deeper, where the meshes meet at a grazing angle.
      {3, 3e-4, 0, std::nullopt},   {3, 3e-4, -0.5, std::nullopt}, {3, 3e-4, 0.5, std::nullopt},
      {3, 3e-4, 0, 0},              {3, 3e-4, -0.3, -0.6},         {3, 3e-4, 0.3, 0.3},
      {5, 3e-4, 0, std::nullopt},   {5, 3e-4, -0.5, std::nullopt}, {5, 3e-4, 0.5, std::nullopt},
      {5, 3e-4, 0, 0},              {5, 3e-4, -0.3, -0.6},         {5, 3e-4, 0.3, 0.3},
      {3, 1e-3, 0, std::nullopt},   {3, 1e-3, -0.5, std::nullopt}, {3, 1e-3, 0.5, std::nullopt},
      {3, 1e-3, 0, 0},              {3, 1e-3, -0.3, -0.6},         {3, 1e-3, 0.3, 0.3},
      {5, 1e-3, 0, std::nullopt},   {5, 1e-3, -0.5, std::nullopt}, {5, 1e-3, 0.5, std::nullopt},
      {5, 1e-3, 0, 0},              {5, 1e-3, -0.3, -0.6},         {5, 1e-3, 0.3, 0.3},
      // Just beyond a corner and beyond an edge, where the arcs on the
      // sides are a few thousandths long and bow from their chords by less
      // than the result's tolerance: they stay arcs on the ball.
      {3, 3e-5, 0.3, 0.3},          {5, 3e-5, 0.3, 0.3},           {3, 2e-5, 0.3, 0.3},
      {5, 2e-5, 0.3, 0.3},          {3, 1e-4, 0.3, 0.3},           {5, 1e-4, 0.3, 0.3},
      {3, 3e-5, 0.1, 0.1},          {5, 3e-5, 0.1, 0.1},           {5, 1e-4, 0.1, 0.1},
      {5, 1e-5, 0.3, std::nullopt}, {3, 3e-5, 0.3, std::nullopt},  {5, 3e-5, 0.3, std::nullopt},
      {5, 1e-5, 0.5, std::nullopt}, {5, 3e-5, 0.5, std::nullopt},
  };
  for (const Case& c : cases) {
    const double rho = std::sqrt(2 * c.r * c.e - c.e * c.e);
    const double x = 10 + c.dx * rho;
    const double y = c.dy ? 10 + *c.dy * rho : 5;
    SCOPED_TRACE(testing::Message() << "radius " << c.r << ", " << c.e << " deep, centre over (" << x << ", " << y
                                    << ")");
    const Point3 centre{x, y, 10 + c.r - c.e};
    const auto ball = modeling::make_sphere(centre, c.r).value();
    const double whole = 4.0 / 3.0 * kPi * c.r * c.r * c.r;
    const double common = cap_over_rectangle(c.r, c.e, -x, 10 - x, -y, 10 - y);
    // Every edge and every vertex lies on its faces' surfaces.
    const auto on_faces = [&](const api::BodyHandle& body) {
      const test::EdgesOff off = test::edges_off_faces(body);
      EXPECT_LE(off.inside, core::kTolerance);
      EXPECT_LE(off.ends, core::kTolerance);
      EXPECT_LE(test::vertices_off_faces(body), core::kTolerance);
    };
    const auto joined_body = boolean(cube, ball, BooleanOp::Union);
    const double joined = volume_of(joined_body);
    EXPECT_NEAR(joined, 1000 + whole - common, 2e-11);
    const auto cut = boolean(cube, ball, BooleanOp::Cut);
    EXPECT_NEAR(volume_of(cut), 1000 - common, 2e-11);
    for (const auto* body : {&joined_body, &cut}) {
      if (*body) on_faces(**body);
    }
    const auto met = boolean(cube, ball, BooleanOp::Intersect);
    if (met || common > 1e-9) {
      // As near as the union, and the union and the intersection sum to
      // the operands.
      const double v = volume_of(met);
      EXPECT_NEAR(v, common, 2e-11);
      EXPECT_NEAR(v + joined, 1000 + whole, 2e-11);
      if (met) on_faces(*met);
    }
  }
  // The same over the edge x = 4.5 and the corner (4.5, 4.5) of a square
  // hole through the cube: the circle leaves the top into the hole.
  const auto holed = boolean(cube, test::box({4.5, 4.5, -1}, {5.5, 5.5, 11}), BooleanOp::Cut).value();
  const Case beside_the_hole[] = {
      {3, 1e-4, 0, std::nullopt}, {3, 1e-4, 0, 0}, {5, 1e-4, 0, std::nullopt},
      {5, 1e-4, 0, 0},            {3, 1e-5, 0, std::nullopt}, {5, 1e-5, 0, std::nullopt},
  };
  for (const Case& c : beside_the_hole) {
    const double y = c.dy ? 4.5 : 5;
    SCOPED_TRACE(testing::Message() << "radius " << c.r << ", " << c.e << " deep, centre over (4.5, " << y << ")");
    const auto ball = modeling::make_sphere({4.5, y, 10 + c.r - c.e}, c.r).value();
    const double whole = 4.0 / 3.0 * kPi * c.r * c.r * c.r;
    const double common = cap_over_rectangle(c.r, c.e, -4.5, 5.5, -y, 10 - y) -
                          cap_over_rectangle(c.r, c.e, 0, 1, 4.5 - y, 5.5 - y);
    EXPECT_NEAR(volume_of(boolean(holed, ball, BooleanOp::Union)), 990 + whole - common, 2e-11);
    EXPECT_NEAR(volume_of(boolean(holed, ball, BooleanOp::Cut)), 990 - common, 2e-11);
    const auto met = boolean(holed, ball, BooleanOp::Intersect);
    if (met || common > 1e-9) {
      EXPECT_NEAR(volume_of(met), common, 2e-11);
    }
  }
}

// A ball about a box's corner out of which a quarter cylinder or an octant
// of a smaller ball was cut: the box's faces x = 0 and y = 0 pass through
// the ball's centre, and the great circle on each leaves the face by the
// straight edge it shares with the cut's curved face, where that face's
// own curve with the ball ends. Taking the circle in closed form there
// left the two curves' ends apart, and every operation was refused ("not
// oriented and closed", "no boundary shells"). With the centre on the
// corner the intersection is the ball's octant less the cut's part of it,
// (pi / 6) (r^2 - a^2)^(3/2) for the cylinder of radius a, the octant
// between the radii for the smaller ball; moved off the corner by a hair
// the volumes keep inclusion-exclusion and lie within the hair's shift.
TEST(BooleanEdgeCases, BallsAboutACornerCutOut) {
  const auto box = test::box({0, 0, 0}, {40, 30, 20});
  const auto quarter_cylinder =
      boolean(box, modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, 10, 30).value(), BooleanOp::Cut).value();
  const auto octant_ball = boolean(box, modeling::make_sphere({0, 0, 0}, 10).value(), BooleanOp::Cut).value();
  struct Case {
    const char* name;
    const api::BodyHandle& body;
    double volume;
    double r;
    double common;
    // The operands' and results' volumes to rounding: the quadrature over
    // the smaller ball's faces adds some 2e-9.
    double exact;
  };
  const double r = 15;
  const Case cases[] = {
      {"quarter cylinder", quarter_cylinder, 24000 - 500 * kPi, r, kPi / 6 * std::pow(r * r - 100, 1.5), 1e-9},
      {"octant of a ball", octant_ball, 24000 - kPi / 6 * 1000, r, kPi / 6 * (r * r * r - 1000), 5e-9},
  };
  for (const Case& c : cases) {
    const double whole = 4.0 / 3.0 * kPi * c.r * c.r * c.r;
    for (const double hair : {0.0, 1e-7, -1e-7, 1e-9}) {
      SCOPED_TRACE(testing::Message() << c.name << ", centre " << hair << " off each plane");
      const auto ball = modeling::make_sphere({hair, hair, hair}, c.r).value();
      const double met = volume_of(boolean(c.body, ball, BooleanOp::Intersect));
      const double joined = volume_of(boolean(c.body, ball, BooleanOp::Union));
      const double cut = volume_of(boolean(c.body, ball, BooleanOp::Cut));
      // The hair moves the ball's boundary inside the body by at most
      // hair sqrt(3) across some 10^3 mm^2.
      const double slack = hair == 0.0 ? c.exact : 1e-3 * std::abs(hair) / 1e-7;
      EXPECT_NEAR(met, c.common, slack);
      EXPECT_NEAR(joined, c.volume + whole - c.common, slack);
      EXPECT_NEAR(cut, c.volume - c.common, slack);
      EXPECT_NEAR(met + joined, c.volume + whole, c.exact);
      EXPECT_NEAR(met + cut, c.volume, c.exact);
    }
  }
}

// Balls sunk 1e-3 into a cube's top over its edge x = 10 or its corner
// (10, 10): the meshes meet, and the intersection, several 1e-6 mm^3, came
// out empty. The first rungs merged the two edges of the side's lens under
// the ball into one and failed; the coarse rung's empty answer stood, as
// the check of an empty result classified only the ball's lowest point,
// which lies on the side. The points of the cap around it lie in the cube,
// and a finer rung keeps the lens. The intersection and the union to 1e-9
// (inclusion-exclusion with them).
TEST(BooleanEdgeCases, BallsSunk1e3OverAnEdge) {
  const auto cube = test::box({0, 0, 0}, {10, 10, 10});
  struct Case {
    double r;
    double x;
    double y;
  };
  constexpr double e = 1e-3;
  for (const Case& c : {Case{5, 10, 5}, Case{3, 10, 5}, Case{5, 10, 10}, Case{3, 10, 10}, Case{5, 9.97, 9.94}}) {
    SCOPED_TRACE(testing::Message() << "radius " << c.r << ", centre over (" << c.x << ", " << c.y << ")");
    const auto ball = modeling::make_sphere({c.x, c.y, 10 + c.r - e}, c.r).value();
    const double whole = 4.0 / 3.0 * kPi * c.r * c.r * c.r;
    const double common = cap_over_rectangle(c.r, e, -c.x, 10 - c.x, -c.y, 10 - c.y);
    const double met = volume_of(boolean(cube, ball, BooleanOp::Intersect));
    const double joined = volume_of(boolean(cube, ball, BooleanOp::Union));
    EXPECT_NEAR(met, common, 1e-9);
    EXPECT_NEAR(joined, 1000 + whole - common, 1e-9);
    EXPECT_NEAR(met + joined, 1000 + whole, 1e-9);
  }
}

// A box and its copy turned by 1e-6 to 1e-7 rad about a slanted axis
// through its middle: each face and its copy lie within a run's tolerance
// of each other's plane all over (the corners move by 1e-5 to 1e-6), which
// the runs cannot tell from one plane. Taken for crossing faces they were
// refused ("not oriented and closed", "no boundary shells"); taken for one
// plane, the union and the intersection are the box to what the runs tell
// apart (the copies differ by a layer of 1e-6 of the volume and less).
TEST(BooleanEdgeCases, CopiesTurnedByAHair) {
  const Point3 lo{-3, 1, 2};
  const Point3 hi{7, 9, 8};
  const auto box = test::box(lo, hi);
  for (const double angle : {1e-6, 3e-7, 1e-7}) {
    SCOPED_TRACE(testing::Message() << "turned " << angle);
    const auto turned =
        modeling::transform_body(
            box, modeling::rotation_about_axis(lo + (hi - lo) * 0.5, core::normalize(Vector3{1, 2, 3}), angle))
            .value();
    for (const BooleanOp op : {BooleanOp::Union, BooleanOp::Intersect}) {
      EXPECT_NEAR(volume_of(boolean(box, turned, op)), 480.0, 480.0 * 1e-6);
    }
  }
}

// What a cylinder of radius r and height h standing on z = 0 about the z
// axis loses to its copy turned by the small rotation w (angle times unit
// axis) about a line through the point o, to first order
// in the angle: each surface point p moves by w x (p - o), and half the
// layer between the surface and its copy, (w x (p - o)) . n thick, lies
// outside the copy (the volume is kept). Midpoint rule over 400 x 400 cells
// of each cap (in polar cells) and of the side.
double turned_cylinder_cut(double r, double h, Vector3 w, Point3 o) {
  constexpr int kCells = 400;
  const double step = 2.0 * kPi / kCells;
  double sum = 0.0;
  const auto thickness = [&](Point3 p, Vector3 n) { return std::abs(core::dot(core::cross(w, p - o), n)); };
  for (int i = 0; i < kCells; ++i) {
    const double phi = (i + 0.5) * step;
    const Vector3 radial{std::cos(phi), std::sin(phi), 0};
    for (int j = 0; j < kCells; ++j) {
      const double rho = (j + 0.5) / kCells * r;
      const double cap_cell = rho * (r / kCells) * step;
      sum += thickness(Point3{0, 0, 0} + radial * rho, {0, 0, -1}) * cap_cell;
      sum += thickness(Point3{0, 0, h} + radial * rho, {0, 0, 1}) * cap_cell;
      const double z = (j + 0.5) / kCells * h;
      sum += thickness(Point3{0, 0, z} + radial * r, radial) * r * step * (h / kCells);
    }
  }
  return 0.5 * sum;
}

// A cylinder (radius 10, height 10) and its copy turned about the chord
// between two adjacent vertices of its four-arc bottom cap, about that chord
// moved 0.5 towards the axis, and about a horizontal line through its
// middle. Turned about the chord by 1e-3, the copy's top cuts a strip off
// the cylinder's side under its top rim, 2.9e-3 high (5 tolerances of the
// finest run) and 15 long; the strip's two edges, both between the ends of
// the tops' crossing line, lay within the sewing's reach of each other and
// were merged, which left the strip no boundary, and the cut and the union
// were refused ("no boundary shells"). Turned about the line through its
// middle by 3e-5, the copy lies within 3e-4 of the cylinder everywhere,
// its caps crossing the cylinder's at that angle: every rung of the plain
// list took the two for one body, the cut was refused and the intersection
// came back as the cylinder and more (by 7e-6 as well). Turned about the
// chord moved in by 1e-4, the copy's top crosses the side's seams 5e-5 below
// the rim's vertices, and the rungs, none finer than 6e-5, merged the
// triangles there (the cut and the union refused) until the tilted faces'
// rungs came to curved operands too. Turned about the chord by 1e-5 to
// 2e-6 and about the chord moved in by 3e-5 and 1e-5, each cap of the copy
// crosses the cylinder's side along the copy's own rim, where the two sides
// lie the turn squared times the radius apart: the meshes' crossing there
// broke into pieces (about the chord by 1e-5, 255 on two quarters of the
// side, 59 of no length), and once taken in closed form, its end where the
// rim leaves the side (placed no better than the rim creeps off the side)
// lay 5e-4 from the end of the sides' own crossing there, and 2.5e-3 from
// the chord's end where the rim meets the cylinder's: every rung was
// refused. Turned about the chord by 1e-6, the copy's bottom rim lies
// within 1e-11 of the cylinder's side along the whole arc where the copy's
// cap cuts that side, and its crossings with the side, placed by the
// rounding alone, lay 0.06 to 0.6 (in the normalised copy) from where the
// sides' crossing and the chord meet the rim; taken where the rim passes
// the planes of the sides' crossing, the cap's rim of the cylinder, as
// its seam, was then a circle about a centre 1e-5 off the copy's axis,
// and every operation came out 1.06e-4 mm^3 off as a valid solid until
// such a circle was centred on its axis. Turned about the chord moved in
// by 1e-6, the copy's top cuts a strip off the side under the rim that is
// 5e-7 high where a seam lies 0.5 from the chord, as thin as the finest
// rung curved operands had (2e-6 of the normalised copy): b - a was
// refused and a - b came out 0.3 % of itself small until the tilted caps'
// rungs below that floor, on magnified copies, came to operands of planes
// and cylinder sides. Every operation
// against the first-order cut and inclusion-exclusion (to 1e-8 of the volume: the two
// cuts, equal in exact arithmetic, differ by 1e-5 at 1e-3 rad, where the
// crossing curves' polylines bound them).
TEST(BooleanEdgeCases, CylinderAndItsCopyTurnedAboutAChordOfItsCap) {
  const auto cylinder = modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, 10, 10).value();
  Point3 p{0, 0, 0};
  Point3 q{0, 0, 0};
  for (const topology::Face& f : test::faces_of(cylinder)) {
    const topology::Edge& e = f.boundaries.front().edges.front();
    if (std::abs(e.front().point().z) < 1e-12 && std::abs(e.back().point().z) < 1e-12) {
      p = e.front().point();
      q = e.back().point();
    }
  }
  ASSERT_GT(core::distance(p, q), 1.0);
  const Vector3 chord = core::normalize(q - p);
  const Point3 mid = p + (q - p) * 0.5;
  const Point3 inward = p + core::normalize(Point3{0, 0, 0} - mid) * 0.5;
  struct Turn {
    const char* name;
    Point3 through;
    Vector3 axis;
    double angle;
  };
  const Turn turns[] = {
      {"chord", p, chord, 1e-3},
      {"chord", p, chord, 1e-4},
      {"chord", p, chord, 3e-5},
      {"chord", p, chord, 1e-5},
      {"chord", p, chord, 5e-6},
      {"chord", p, chord, 2e-6},
      {"chord", p, chord, 1e-6},
      {"chord moved in", inward, chord, 1e-3},
      {"chord moved in", inward, chord, 1e-4},
      {"chord moved in", inward, chord, 3e-5},
      {"chord moved in", inward, chord, 1e-5},
      {"chord moved in", inward, chord, 5e-6},
      {"chord moved in", inward, chord, 2e-6},
      {"chord moved in", inward, chord, 1e-6},
      {"middle", {0, 0, 5}, {1, 0, 0}, 1e-3},
      {"middle", {0, 0, 5}, {1, 0, 0}, 1e-4},
      {"middle", {0, 0, 5}, {1, 0, 0}, 3e-5},
      {"middle", {0, 0, 5}, {1, 0, 0}, 7e-6},
  };
  const double whole = adapter::body_mass_properties(cylinder)->volume;
  for (const Turn& t : turns) {
    SCOPED_TRACE(testing::Message() << "about the " << t.name << " by " << t.angle);
    const auto turned =
        modeling::transform_body(cylinder, modeling::rotation_about_axis(t.through, t.axis, t.angle)).value();
    const double whole_b = adapter::body_mass_properties(turned)->volume;
    const double cut = turned_cylinder_cut(10, 10, t.axis * t.angle, t.through);
    const double slack = 1e-2 * cut;
    const double a_less_b = volume_of(boolean(cylinder, turned, BooleanOp::Cut));
    const double b_less_a = volume_of(boolean(turned, cylinder, BooleanOp::Cut));
    const double met = volume_of(boolean(cylinder, turned, BooleanOp::Intersect));
    const double joined = volume_of(boolean(cylinder, turned, BooleanOp::Union));
    EXPECT_NEAR(a_less_b, cut, slack);
    EXPECT_NEAR(b_less_a, cut, slack);
    EXPECT_NEAR(met + a_less_b, whole, whole * 1e-8);
    EXPECT_NEAR(joined - b_less_a, whole, whole * 1e-8);
    EXPECT_NEAR(joined + met, whole + whole_b, whole * 1e-8);
  }
  // Turned about the line through its middle by 3e-7 rad to 2e-9, the copy
  // lies closer to the cylinder than one surface's tolerance all over,
  // though the axes are not parallel: the coarse run after the failed
  // ladder took the two for one and answered each operation wrong, as a
  // valid solid (the intersection 1.2e-4 larger than the cylinder at 1e-7,
  // 1.33 smaller at 1e-8, 8e-3 smaller at 2e-9). So about the chord and
  // the chord moved in, by 1e-7 and 6.5e-8 rad, where the coarse run took
  // the caps for one plane: a cut held the sides' slivers alone (a fifth
  // of the closed form), and the intersection came out 0.035 low (its cap
  // bounded by the sides' crossing curves, whose coarse leaders' chords
  // stood for their tangents, measured 0.02 small); now the one rung that
  // runs there is the caps' gap rung (a quarter of their 7.1e-7, on a copy
  // magnified 128 times; 256 at 6.5e-8), and every operation is refused,
  // with the angle of the caps that cross there as the reason: the sides
  // are tangent where their axes meet, at the base, and lie within that
  // rung of each other up to a third of their height beside the chord's
  // ends, so that their crossing over the meshes stops 6e-5 to 1.2e-4
  // short of the copy's base among dozens of stray pieces, and the side
  // face holding it is bounded by a wire that passes the line's top twice
  // (not simple). Turned the other way about the chord by 1e-7, where the
  // copy's top rises over the cap's small segment by 2.9e-7 at most (below
  // that rung's tolerance, 3.5e-7), the sides' crossing taken as the two
  // lines in closed form let every operation answer, b - a and the union
  // 3 % of the cut small (the top's sliver over the segment closed up into
  // a shell of two faces over one line and one arc, and 6.7e-6 more lost
  // beside it). An answer given must be right.
  const Turn hairs[] = {
      {"middle", {0, 0, 5}, {1, 0, 0}, 3e-7},
      {"middle", {0, 0, 5}, {1, 0, 0}, 1e-7},
      {"middle", {0, 0, 5}, {1, 0, 0}, 1e-8},
      {"middle", {0, 0, 5}, {1, 0, 0}, 2e-9},
      {"chord", p, chord, 1e-7},
      {"chord", p, chord, 6.5e-8},
      {"chord", p, chord, -1e-7},
      {"chord", p, chord, -6.5e-8},
      {"chord moved in", inward, chord, 1e-7},
      {"chord moved in", inward, chord, 6.5e-8},
      {"chord moved in", inward, chord, -1e-7},
      {"chord moved in", inward, chord, -6.5e-8},
  };
  for (const Turn& t : hairs) {
    SCOPED_TRACE(testing::Message() << "about the " << t.name << " by " << t.angle);
    const auto turned =
        modeling::transform_body(cylinder, modeling::rotation_about_axis(t.through, t.axis, t.angle)).value();
    const double cut = turned_cylinder_cut(10, 10, t.axis * t.angle, t.through);
    const struct {
      const char* name;
      std::expected<api::BodyHandle, api::KernelError> result;
      double volume;
    } answers[] = {{"a - b", boolean(cylinder, turned, BooleanOp::Cut), cut},
                   {"b - a", boolean(turned, cylinder, BooleanOp::Cut), cut},
                   {"intersection", boolean(cylinder, turned, BooleanOp::Intersect), whole - cut},
                   {"union", boolean(cylinder, turned, BooleanOp::Union), whole + cut}};
    for (const auto& r : answers) {
      if (r.result) {
        EXPECT_NEAR(volume_of(r.result), r.volume, 1e-2 * cut) << r.name;
      } else {
        EXPECT_NE(r.result.error().message.find("too small for the kernel to tell where they meet"), std::string::npos)
            << r.name << ": " << r.result.error().message;
      }
    }
  }
}

// The cylinder and its copy turned by a hair about a horizontal line
// through its middle, the line at every heading from the x axis. The caps'
// spread is the radius times the turn whatever the heading; measured from
// the four-arc caps' corners alone it was 0.76 of that at 0.7 rad, and the
// rung taken from it answered the turn of 5e-6 wrong as valid solids (a - b
// 0.0088939 and b - a 0.0095863 against 0.0091665). Every answer given is
// right, against the first-order cut and by inclusion-exclusion; refusals
// are allowed. At 1.5 rad, turned by 2e-5 and 1e-5, the strip of side
// under the rim that the copy's top cuts off (1e-4 high at most) went to
// its mesh, its crossing's end a hair off its vertex, and a - b and the
// union came 7.9e-5 and 2.5e-4 wrong (a - b 0.0181031 against 0.0183330).
// At 0.3 rad, turned by 5e-6, the sides cross along the middle circle at
// 5e-6 times the sine of the angle from the turning line, and touch along
// the lines over its ends: the crossing read off the meshes strayed up to
// 3 mm from the circle beside the touching points, where no trace passed,
// and b - a and the intersection came 1.1e-4 off (b - a 0.0090558 against
// 0.0091667).
class CylinderTurnedAboutItsMiddle : public testing::TestWithParam<double> {};

TEST_P(CylinderTurnedAboutItsMiddle, AnswersRightOrRefusesAtEveryHeading) {
  const double heading = GetParam();
  const auto cylinder = modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, 10, 10).value();
  const double whole = adapter::body_mass_properties(cylinder)->volume;
  const Point3 o{0, 0, 5};
  const Vector3 axis{std::cos(heading), std::sin(heading), 0};
  for (const double angle : {2e-5, 1e-5, 5e-6, 2e-6, 1e-6}) {
    SCOPED_TRACE(testing::Message() << "turned by " << angle);
    const auto turned = modeling::transform_body(cylinder, modeling::rotation_about_axis(o, axis, angle)).value();
    const double whole_b = adapter::body_mass_properties(turned)->volume;
    const double cut = turned_cylinder_cut(10, 10, axis * angle, o);
    const auto volume = [](const std::expected<api::BodyHandle, api::KernelError>& r) {
      return r ? std::optional<double>(volume_of(r)) : std::nullopt;
    };
    const auto a_less_b = volume(boolean(cylinder, turned, BooleanOp::Cut));
    const auto b_less_a = volume(boolean(turned, cylinder, BooleanOp::Cut));
    const auto met = volume(boolean(cylinder, turned, BooleanOp::Intersect));
    const auto joined = volume(boolean(cylinder, turned, BooleanOp::Union));
    if (a_less_b) {
      EXPECT_NEAR(*a_less_b, cut, 1e-2 * cut) << "a - b";
    }
    if (b_less_a) {
      EXPECT_NEAR(*b_less_a, cut, 1e-2 * cut) << "b - a";
    }
    if (met) {
      EXPECT_NEAR(*met, whole - cut, 1e-2 * cut) << "intersection";
    }
    if (joined) {
      EXPECT_NEAR(*joined, whole + cut, 1e-2 * cut) << "union";
    }
    if (met && a_less_b) {
      EXPECT_NEAR(*met + *a_less_b, whole, whole * 1e-8);
    }
    if (joined && b_less_a) {
      EXPECT_NEAR(*joined - *b_less_a, whole, whole * 1e-8);
    }
    if (joined && met) {
      EXPECT_NEAR(*joined + *met, whole + whole_b, whole * 1e-8);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BooleanEdgeCases, CylinderTurnedAboutItsMiddle, testing::Values(0.0, 0.3, 0.7, 1.1, 1.5));

// Cylinders standing a little deep in a box's top. 7.97e-5 deep: the
// circle where the top meets the side came in 359 short pieces, and each
// piece whose chord bowed less than the seam tolerance from it became that
// chord, off the cylinder; the band of side left in the cut (7.97e-5 high)
// then lost its exact integrals and was measured over its mesh, and the cut
// read the box plus the overlap (172.96444 for 172.96249). 3.79e-4 and
// 1.66e-4 deep: the finest rung failed and a coarse one, which takes the
// cap and the top for one plane, gave a union 0.015 low.
TEST(BooleanEdgeCases, CylinderStandingInAFace) {
  struct Case {
    Point3 lo;
    Point3 hi;
    Point3 foot;
    double r;
    double h;
  };
  const Case cases[] = {
      {{1.3311641623054022, -8.817869281783821, -8.239857790944217},
       {8.351018657892789, -1.7980147861964344, -4.729930543150524},
       {6.283595609465129, -5.160925647673694, -4.730010290466002},
       1.9515957684360472,
       1.5681315176008177},
      {{-0.0731402788162061, -8.65263653928065, -1.6295908120740954},
       {10.315779955478622, 1.736283695014178, 3.5648693050733185},
       {7.728128171508747, -1.9733513827926332, 3.5644905827953646},
       2.2431675361967054,
       6.567034997165346},
      {{9.79910159838521, -8.180269171143813, 5.466736691775896},
       {14.763161268161483, -3.2162095013675396, 7.948766526664032},
       {11.618372193810007, -5.541919748887039, 7.9486005937567},
       0.5409582380669035,
       4.342739882933619},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "deep " << c.hi.z - c.foot.z);
    const double box = (c.hi.x - c.lo.x) * (c.hi.y - c.lo.y) * (c.hi.z - c.lo.z);
    const double disc = kPi * c.r * c.r;
    const double common = disc * (c.hi.z - c.foot.z);
    expect_volumes(test::box(c.lo, c.hi), modeling::make_cylinder(c.foot, {0, 0, 1}, c.r, c.h).value(),
                   {{BooleanOp::Intersect, common}, {BooleanOp::Union, box + disc * c.h - common},
                    {BooleanOp::Cut, box - common}});
  }
}

// Two tori in general position (inclusion-exclusion; OCCT gives 561.043,
// 4773.48 and 2597.23), and crossed cylinders of radius 4 tilted off square: axes
// 0.1 and 0.03 rad from square meet in 16 r^3 / (3 sin angle), a square
// pair turned 0.1 rad about a slanted axis in 16 r^3 / 3.
TEST(BooleanEdgeCases, ToriAndTiltedCylinders) {
  const auto torus = [](Point3 c, Vector3 axis, double big, double small) {
    const Vector3 helper = std::abs(axis.x) < 0.9 ? Vector3{1, 0, 0} : Vector3{0, 1, 0};
    const Vector3 x = core::normalize(core::cross(axis, helper));
    const auto face = modeling::face_from_profile({c, x, axis, core::cross(x, axis)},
                                                  sections::profile::Circle{{big, 0}, small}, {})
                          .value();
    return modeling::revolve(face, c, axis, 360).value();
  };
  const double va = 2 * kPi * kPi * 10 * 4 * 4;
  const double vb = 2 * kPi * kPi * 9 * 3.5 * 3.5;
  const auto a = torus({0, 0, 0}, {0, 0, 1}, 10, 4);
  const auto b = torus({6, 3, 2}, core::normalize(Vector3{1, 0.4, 0.3}), 9, 3.5);
  // Curves where two tori cross measure to a few parts in ten million.
  const double slack = 1e-6 * va;
  const double common = volume_of(boolean(a, b, BooleanOp::Intersect));
  EXPECT_NEAR(common, 561.043, 5e-4);
  EXPECT_NEAR(volume_of(boolean(a, b, BooleanOp::Union)), va + vb - common, slack);
  EXPECT_NEAR(volume_of(boolean(a, b, BooleanOp::Cut)), va - common, slack);
  EXPECT_NEAR(volume_of(boolean(b, a, BooleanOp::Cut)), vb - common, slack);

  const double r = 4;
  const auto upright = modeling::make_cylinder({0, 0, -20}, {0, 0, 1}, r, 40).value();
  for (const double t : {0.1, 0.03}) {
    SCOPED_TRACE(testing::Message() << "tilt " << t);
    const auto tilted =
        modeling::make_cylinder({-20 * std::cos(t), 0, -20 * std::sin(t)}, {std::cos(t), 0, std::sin(t)}, r, 40)
            .value();
    expect_volumes(upright, tilted, {{BooleanOp::Intersect, 16 * r * r * r / (3 * std::cos(t))}});
  }
  const auto turn = modeling::rotation_about_axis({0, 0, 0}, core::normalize(Vector3{0.2, 1, 0.1}), 0.1);
  const auto across = modeling::make_cylinder({-20, 0, 0}, {1, 0, 0}, r, 40).value();
  expect_volumes(modeling::transform_body(upright, turn).value(), modeling::transform_body(across, turn).value(),
                 {{BooleanOp::Intersect, 16 * r * r * r / 3}});
}

// A ball of radius 2 turned about an axis through its middle, cut and
// intersected by a box [-3, 3]^2 x [floor, 0.9] whose floor lies 0.01 to 0.1
// above the ball's lowest point: the results are the ball less both caps,
// the caps, and the box with the caps. Turned 1.6505 rad about (0.5295,
// -0.6466, 0.5491), a seam of the ball dips 2.4e-3 into the floor's circle
// (radius 0.339), crossing it twice 0.46 apart, while the seam's chords
// cross the floor 0.03 apart beside one of the crossings: the long arc of
// the circle was split at that one crossing at both its ends, and the
// bottom cap was lost from the cut (6.2088 for 6.2141) or kept in the
// intersection.
TEST(BooleanEdgeCases, TurnedBallsCutNearTheirLowestPoint) {
  const double r = 2.0;
  const double top = 0.9;
  const auto cap = [&](double h) { return kPi * h * h * (3 * r - h) / 3; };
  const auto ball = modeling::make_sphere({0, 0, 0}, r).value();
  struct Row {
    Vector3 axis;
    double angle;
    double depth;
  };
  const Vector3 seam_axis{0.5295, -0.6466, 0.5491};
  const Row rows[] = {
      {seam_axis, 1.6505, 0.02892}, {seam_axis, 1.6505, 0.029},  {seam_axis, 1.6505, 0.0289},
      {seam_axis, 1.6505, 0.01},    {seam_axis, 1.6505, 0.1},    {seam_axis, 1.64, 0.05},
      {{1, 0, 0}, 0.7, 0.03},       {{1, 0, 0}, 2.9, 0.08},      {{0, 1, 1}, 1.2, 0.02},
      {{1, 2, 3}, 0.4, 0.06},       {{1, 2, 3}, 2.2, 0.01},      {{-2, 1, 0.5}, 1.0, 0.1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "turned " << row.angle << " about (" << row.axis.x << ", " << row.axis.y
                                    << ", " << row.axis.z << "), cap " << row.depth << " deep");
    const auto turned =
        modeling::transform_body(ball, modeling::rotation_about_axis({0, 0, 0}, core::normalize(row.axis), row.angle))
            .value();
    const double floor = -r + row.depth;
    const auto block = test::box({-3, -3, floor}, {3, 3, top});
    const double caps = cap(row.depth) + cap(r - top);
    const double whole = 4.0 / 3.0 * kPi * r * r * r;
    const double box_volume = 36 * (top - floor);
    const double common = volume_of(boolean(turned, block, BooleanOp::Intersect));
    const double joined = volume_of(boolean(turned, block, BooleanOp::Union));
    const double cut = volume_of(boolean(turned, block, BooleanOp::Cut));
    EXPECT_NEAR(common, whole - caps, 1e-6);
    EXPECT_NEAR(cut, caps, 1e-6);
    EXPECT_NEAR(joined, box_volume + caps, 1e-6);
    EXPECT_NEAR(joined + common, whole + box_volume, 1e-6);
  }
}

// The turned torus of seed 72250 of the random STEP cases with every kind
// of operand, a corner of its faces (where two of its circles cross) and
// the centre of the ball that passes a hair from it.
struct HairCorner {
  Point3 centre{4.3112299547125863, 1.9425264294884403, -2.769058773563863};
  double big = 4.5699865403079594;
  double small = 1.7048876571839784;
  core::Matrix4 turn =
      bench::turn_about({-0.75190402240243936, 0.2516437571113368, -0.60935684176180571}, 2.4468019102544747, centre);
  api::BodyHandle torus =
      modeling::transform_body(
          modeling::revolve(modeling::face_from_profile(sections::PlaneFrame{centre, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
                                                        sections::profile::Circle{{big, 0}, small}, {})
                                .value(),
                            centre, {0, 0, 1}, 360)
              .value(),
          turn)
          .value();
  Vector3 axis = core::transform_vector(turn, {0, 0, 1});
  Point3 corner{2.4014302713677864, 4.5829773388634329, 0.86028043170354618};
  Point3 at{2.138917810540764, -0.16362186406500689, -0.51967429134745402};
};

// A turned torus and a ball that passes 1.9e-4 from a corner of the torus's
// faces (where two of its circles cross), the corner inside the ball (seed
// 72250 of the random STEP cases with every kind of operand), and the same
// ball grown so that the corner lies 2.5e-4 to 4e-4 inside it, or shrunk to
// leave it 1e-4 outside. Inside, the crossing meets the two circles a few
// tenths of a thousandth from the corner, on the rays that bound one face,
// and cuts a sliver off that face. At a rung of 6.3e-4 the meshes' curve came
// into the face beside it instead, its ends 5.5e-5 and 9e-5 from the corner;
// they were joined to the corner, and the union's edges ran through a vertex
// 1.9e-4 off the ball (a file exported from it read 8.8e-7 off in volume). So
// too at 2.5e-4 and 3e-4, where the intersection came 1.8e-4 large and the
// union 1.4e-3 small. From 1.7e-4 inside down to 1e-5, the ball's meshes at
// every rung the ladder affords (chords up to the rung inside the ball) cross
// the torus's beyond the corner, through the face across it, and miss the
// sliver: the union and the intersection were refused at every rung. The
// sliver's cut now comes from its circles' crossings with the ball, the
// piece past the corner goes, and the curves beside it end on the circles'
// crossings. Nearer, from 3e-6 to 2e-7 inside and 1e-6 and 3e-6 outside,
// the crossings lie a few millionths from the corner, itself within the
// on-surface distance of the ball: the union joined the crossings to the
// corner and ran its edges through it, as far off the ball, and the
// intersection and the ball less the torus were refused. A circle crossed
// 9.3e-7 of its parameter from the corner was split there as at its end
// (the whole circle kept, the vertex on the corner); the corner was not
// measured, so the sliver got no cut; and a cut lying wholly within the
// tolerance of the face's boundary went into the ball's face alone, its
// ends joined to the corner, or on the ball's face to the other crossing's
// vertex. Every vertex and edge of each operation lies on the surfaces of
// its faces within 1e-7, and the volumes meet the quadrature of the common
// part by inclusion-exclusion.
TEST(BooleanEdgeCases, BallPassingAHairFromATorusCorner) {
  const HairCorner h;
  const Point3 centre = h.centre;
  const double big = h.big;
  const double small = h.small;
  const auto& torus = h.torus;
  const Vector3 axis = h.axis;
  const double ring = 2.0 * kPi * kPi * big * small * small;
  const Point3 corner = h.corner;
  const Point3 at = h.at;
  const double seed_radius = 4.9502807309806292;
  // How far the corner lies inside the ball (outside where negative); the
  // seed's own ball first.
  const double depths[] = {std::nan(""), 2.5e-4, 3e-4, 4e-4, -1e-4, 1.7e-4, 1.2e-4, 1e-4, 5e-5, 2e-5, 1e-5, 3e-6, 1e-6, 5e-7, 2e-7, -1e-6, -3e-6};
  for (const double depth : depths) {
    const double radius = std::isnan(depth) ? seed_radius : core::distance(corner, at) + depth;
    SCOPED_TRACE(testing::Message() << "radius " << radius << ", corner " << core::distance(corner, at) - radius
                                    << " off the ball");
    const auto ball = modeling::make_sphere(at, radius).value();
    const double whole = 4.0 / 3.0 * kPi * radius * radius * radius;
    const double common = test::TorusBallCommon(centre, axis, big, small, at, radius).volume();
    const double slack = 1e-9 * (ring + whole);
    EXPECT_NEAR(volume_on_faces(torus, ball, BooleanOp::Union), ring + whole - common, slack);
    EXPECT_NEAR(volume_on_faces(torus, ball, BooleanOp::Intersect), common, slack);
    EXPECT_NEAR(volume_on_faces(torus, ball, BooleanOp::Cut), ring - common, slack);
    EXPECT_NEAR(volume_on_faces(ball, torus, BooleanOp::Cut), whole - common, slack);
  }
}

// The union of that torus and ball run at the unscaled rung alone (the
// tolerance the ladder gives it for this model), the corner 1e-6 to 1e-5
// outside the ball. Its two edges cross the sphere a few millionths from
// it (3.6e-6 and 6e-6 with the corner 3e-6 outside); the sliver between
// the crossings and the corner, bounded by the meshes' curve, was dropped
// as narrower than the tolerance, and the sewing took both crossings into
// the corner, the first of the three: the union's vertex there stood off
// the ball's face using it by the corner's distance. Every vertex lies on
// the surfaces of the faces using it.
TEST(BooleanEdgeCases, BallPassingAHairFromATorusCornerAtTheUnscaledRung) {
  const HairCorner h;
  for (const double depth : {-1e-6, -3e-6, -1e-5}) {
    const double radius = core::distance(h.corner, h.at) + depth;
    SCOPED_TRACE(testing::Message() << "corner " << -depth << " outside the ball");
    const auto ball = modeling::make_sphere(h.at, radius).value();
    const auto result = pipeline_union(3.1692950164451935e-4, test::solid(h.torus), test::solid(ball));
    ASSERT_TRUE(result) << boolean_error_display(result.error());
    double worst = 0.0;
    for (const topology::Shell& shell : result->boundaries) {
      for (const topology::Face& face : shell.faces) {
        const geometry::Surface surface = face.surface();
        for (const topology::Wire& wire : face.boundaries) {
          for (const topology::Edge& edge : wire.edges) {
            for (const topology::Vertex& v : edge.vertices) worst = std::max(worst, point_off_surface(surface, v.point()));
          }
        }
      }
    }
    EXPECT_LE(worst, 1e-7);
  }
}

// A turned torus less a ball (seed 118706 of the random STEP cases with
// every kind of operand) whose meeting curve turns 40 degrees within the
// last thousandth of the last of its leader's eight spans, where it ends on
// a circle of the torus's faces: the span's Gauss nodes missed the turn,
// the torus face and the ball face on either side of the curve came out
// 8.9e-6 and 5.4e-6 mm2 off in vector area, and every operation but the
// ball less the torus 2e-5 to 2.5e-5 mm3 (2.6e-7) off its quadrature. Each
// operation's edges lie on their vertices and its volume within 1e-9 of
// the quadrature of the common part by inclusion-exclusion.
TEST(BooleanEdgeCases, TorusLessBallWhoseCurveTurnsAtItsEnd) {
  const Point3 centre{1.6819069544920056, 7.340591031640321, 10.18472023576854};
  const double big = 5.461118442904093;
  const double small = 1.2738699606158341;
  const sections::PlaneFrame xz{centre, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
  const auto disc = modeling::face_from_profile(xz, sections::profile::Circle{{big, 0}, small}, {}).value();
  const core::Matrix4 turn =
      bench::turn_about({-0.49077394876242514, 0.8106479141329899, 0.3193601267033336}, 2.468084368123215, centre);
  const auto torus = modeling::transform_body(modeling::revolve(disc, centre, {0, 0, 1}, 360).value(), turn).value();
  const Vector3 axis = core::transform_vector(turn, {0, 0, 1});
  const Point3 at{0.4167190511111103, 7.977578098968631, 10.187288898233174};
  const double radius = 5.556683885872525;
  const auto ball = modeling::make_sphere(at, radius).value();
  const double ring = 2.0 * kPi * kPi * big * small * small;
  const double whole = 4.0 / 3.0 * kPi * radius * radius * radius;
  const double common = test::TorusBallCommon(centre, axis, big, small, at, radius).volume();
  const struct {
    const api::BodyHandle& a;
    const api::BodyHandle& b;
    BooleanOp op;
    double expected;
  } cases[] = {
      {torus, ball, BooleanOp::Cut, ring - common},
      {ball, torus, BooleanOp::Cut, whole - common},
      {torus, ball, BooleanOp::Union, ring + whole - common},
      {torus, ball, BooleanOp::Intersect, common},
  };
  for (const auto& c : cases) EXPECT_NEAR(volume_on_faces(c.a, c.b, c.op), c.expected, 1e-9 * c.expected);
}

// A turned torus and a cylinder (seed 141987 of the random STEP cases with
// every kind of operand) whose meeting curve on one torus face turns hard
// where it ends on a circle of the torus's faces: its Gauss sum missed its
// chord by 2.2e-5 of its length, beyond the bound taken for nodes off one
// curve, so its spans were not halved; the torus face and the cylinder's
// side beside it came 1.1e-4 and 4.9e-4 mm2 off in vector area, the union
// 7.2e-4 mm3 large and 8e-3 mm3 apart about points 40 apart. Each
// operation's volume is the same about two points 40 apart and the four
// meet the torus's and the cylinder's closed forms by inclusion-exclusion.
TEST(BooleanEdgeCases, TorusAndCylinderWhoseCurveTurnsAtItsEnd) {
  const Point3 centre{-8.1552659162830903, 7.9056699841451179, 8.1030100380918544};
  const double big = 4.4065991681987802;
  const double small = 1.5983423808285451;
  const sections::PlaneFrame xz{centre, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
  const auto disc = modeling::face_from_profile(xz, sections::profile::Circle{{big, 0}, small}, {}).value();
  const core::Matrix4 turn = bench::turn_about(
      {-0.0019956810371934671, -0.19975294291549764, -0.97984426265289504}, 0.88520387906061626, centre);
  const auto torus = modeling::transform_body(modeling::revolve(disc, centre, {0, 0, 1}, 360).value(), turn).value();
  const double r = 5.0555425212998522;
  const double h = 9.13077013165646;
  const auto cylinder = modeling::make_cylinder({-12.360478303265113, 16.244964254827934, 9.2478814588027873},
                                                {-0.39837638136483178, -0.74867763572730694, -0.52988494650483497}, r, h)
                            .value();
  const double ring = 2.0 * kPi * kPi * big * small * small;
  const double drum = kPi * r * r * h;
  const auto measured = [&](const api::BodyHandle& a, const api::BodyHandle& b, BooleanOp op) {
    SCOPED_TRACE(boolean_op_word(op));
    const auto result = boolean(a, b, op);
    EXPECT_TRUE(result) << result.error().message;
    if (!result) return 0.0;
    const auto& shells = test::solid(*result).boundaries;
    const auto near = meshing::exact_solid_integrals(shells, centre);
    const auto far = meshing::exact_solid_integrals(shells, centre + Vector3{24, -24, 20});
    EXPECT_TRUE(near.unserved.empty());
    EXPECT_NEAR(near.sums.volume, far.sums.volume, 1e-10 * (ring + drum));
    return volume_of(result);
  };
  const double common = measured(torus, cylinder, BooleanOp::Intersect);
  EXPECT_NEAR(measured(torus, cylinder, BooleanOp::Union), ring + drum - common, 1e-9 * (ring + drum));
  EXPECT_NEAR(measured(torus, cylinder, BooleanOp::Cut), ring - common, 1e-9 * ring);
  EXPECT_NEAR(measured(cylinder, torus, BooleanOp::Cut), drum - common, 1e-9 * drum);
}

// A hole drilled from a side of the box [0, 10]^3, as the hole feature
// cuts it: a cylinder whose end face lies flush with the side, reaching
// through the box or blind into it, wholly inside the side or crossing one
// of its edges. Every operation against the closed form.
TEST(BooleanEdgeCases, HoleWhoseToolEndsFlushWithASide) {
  const auto box = test::box({0, 0, 0}, {10, 10, 10});
  // The circle of radius r whose centre lies d inside the side's edge (d
  // below r): the piece of it beyond the edge, a circular segment, is cut
  // off the disc the hole leaves on the side.
  const auto segment = [](double r, double d) { return r * r * std::acos(d / r) - d * std::sqrt(r * r - d * d); };
  struct Hole {
    const char* name;
    Point3 centre;
    // The side's outward normal: the hole runs against it.
    Vector3 outward;
    double r;
    double depth;
    // The hole's section inside the box and its depth inside the box.
    double section;
    double inside;
  };
  const double r = 3.3;
  const Hole holes[] = {
      {"through the front", {5, 0, 5}, {0, -1, 0}, r, 12, kPi * r * r, 10},
      {"through the right, off centre", {10, 3, 7}, {1, 0, 0}, 1.65, 12, kPi * 1.65 * 1.65, 10},
      {"through the bottom, near a corner", {2.5, 2.5, 0}, {0, 0, -1}, 1, 12, kPi, 10},
      {"blind into the front", {5, 0, 5}, {0, -1, 0}, r, 4, kPi * r * r, 4},
      {"through the front across its top edge", {5, 0, 9}, {0, -1, 0}, r, 12, kPi * r * r - segment(r, 1), 10},
  };
  for (const Hole& h : holes) {
    SCOPED_TRACE(h.name);
    const auto tool = modeling::make_cylinder(h.centre - h.outward * h.depth, h.outward, h.r, h.depth).value();
    const double common = h.section * h.inside;
    const double whole = kPi * h.r * h.r * h.depth;
    expect_volumes(box, tool,
                   {{BooleanOp::Cut, 1000 - common}, {BooleanOp::Intersect, common},
                    {BooleanOp::Union, 1000 + whole - common}});
  }
}

// The holes the hole feature drills by default through the default box
// [0, 40] x [0, 30] x [0, 20] (ISO clearance for M6, radius 3.3, through
// all): one down from the top's centre, then two in from the front y = 0,
// one of them crossing the first at right angles, their axes meeting, the
// other 5 beside it and beside the first. Every tool ends flush with the
// face it is drilled from. Taking an end off the loops where the vertex the
// end pass found stood off the other surface left the third cut without
// boundary shells. Every cut against the closed form: at each x the bores
// from the front take their chords of z (all about z = 10) through the
// box's depth of 30, the upright bore its chord of y over the rest of the
// height.
TEST(BooleanEdgeCases, DefaultHolesDrilledFromTheTopAndTheFront) {
  const double r = 3.3;
  // The hole feature's reach through all: the farthest extent along the
  // axis, 5 % of the box's diagonal and 1 more.
  const double margin = 0.05 * std::sqrt(40.0 * 40.0 + 30.0 * 30.0 + 20.0 * 20.0) + 1.0;
  const double down = 20 + margin;
  const double in = 30 + margin;
  const auto upright = modeling::make_cylinder({20, 15, 20 - down}, {0, 0, 1}, r, down).value();
  const double fronts[] = {25, 20};
  // The half chord of a circle of radius r at a distance u from its centre.
  const auto half_chord = [r](double u) { return std::sqrt(std::max(0.0, r * r - u * u)); };
  // The volume taken out with the upright bore and the first `n` bores
  // from the front: piece by piece between the x where the chords start,
  // end or cross, each with x = m + h sin t, which takes their square root
  // ends smoothly (Simpson's rule in t).
  const auto removed = [&](std::size_t n) {
    const auto section = [&](double x) {
      double z = 0.0;
      for (std::size_t k = 0; k < n; ++k) z = std::max(z, 2 * half_chord(x - fronts[k]));
      return 30 * z + 2 * half_chord(x - 20) * (20 - z);
    };
    std::vector<double> cuts{20 - r, 20 + r};
    for (std::size_t k = 0; k < n; ++k) {
      cuts.push_back(fronts[k] - r);
      cuts.push_back(fronts[k] + r);
      for (std::size_t j = 0; j < k; ++j) cuts.push_back((fronts[k] + fronts[j]) / 2);
    }
    std::sort(cuts.begin(), cuts.end());
    double sum = 0.0;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
      const double m = (cuts[i] + cuts[i + 1]) / 2;
      const double h = (cuts[i + 1] - cuts[i]) / 2;
      if (!(h > 0)) continue;
      const int steps = 2000;
      const auto g = [&](double t) { return section(m + h * std::sin(t)) * h * std::cos(t); };
      double piece = g(-kPi / 2) + g(kPi / 2);
      for (int k = 1; k < steps; ++k) piece += g(-kPi / 2 + kPi * k / steps) * (k % 2 ? 4 : 2);
      sum += piece * kPi / steps / 3;
    }
    return sum;
  };
  auto body = boolean(test::box({0, 0, 0}, {40, 30, 20}), upright, BooleanOp::Cut);
  ASSERT_TRUE(body) << body.error().message;
  EXPECT_NEAR(volume_of(body), 24000 - kPi * r * r * 20, 1e-6);
  for (std::size_t n = 1; n <= std::size(fronts); ++n) {
    SCOPED_TRACE(testing::Message() << "bore " << n << " from the front");
    const auto bore = modeling::make_cylinder({fronts[n - 1], in, 10}, {0, -1, 0}, r, in).value();
    body = boolean(*body, bore, BooleanOp::Cut);
    ASSERT_TRUE(body) << body.error().message;
    const auto report = adapter::check_solid_validity(test::solid(*body));
    EXPECT_TRUE(report.valid) << report.problem.value_or("");
    EXPECT_NEAR(volume_of(body), 24000 - removed(n), 1e-6);
  }
}

// A turned cone and a ball whose pole (where its four faces meet) lies
// 6.1e-6 inside the cone's side (seed 75052 of the random STEP cases with
// every kind of operand), and the same ball moved to leave the pole
// `depth` inside the cone (outside where negative; NaN for the seed's own
// ball). The crossing passes the pole that near, meeting two of the
// meridians at it a hair from the pole and cutting a corner off the face
// between them. Every vertex and edge of each operation is to lie on the
// surfaces of its faces within 1e-7, the exact integrals to serve every
// face, and the volumes to meet the quadrature of the common part by
// inclusion-exclusion.
void expect_cone_beside_ball_pole(std::span<const double> depths) {
  const Point3 base{-4.0319322090048226, -7.1861402427284853, -0.25202321646627623};
  const double r = 2.3159293276511015;
  const double h = 5.9145872180091148;
  const sections::PlaneFrame xz{base, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
  namespace profile = sections::profile;
  const auto triangle =
      modeling::face_from_profile(xz, profile::Segments{{0, 0}, {profile::Line{{r, 0}}, profile::Line{{0, h}}}}, {})
          .value();
  const core::Matrix4 turn =
      bench::turn_about({0.76325046448268052, 0.48635828196681702, 0.42532852012210354}, 3.782443978308494, base);
  const auto cone = modeling::transform_body(modeling::revolve(triangle, base, {0, 0, 1}, 360).value(), turn).value();
  const Vector3 axis = core::transform_vector(turn, {0, 0, 1});
  const double radius = 2.252028848736304;
  const Point3 seed_centre{-3.2428642395960465, -6.7982041240773636, -0.92767582462897002};
  const double slant = std::hypot(r, h);
  // How far p lies outside the cone's side, and the side's outward normal
  // in p's half-plane.
  const auto off_side = [&](Point3 p) {
    const Vector3 v = p - base;
    const double z = core::dot(v, axis);
    const Vector3 radial = v - axis * z;
    const double rho = core::magnitude(radial);
    return std::pair{(h * rho + r * z - r * h) / slant, (radial * (h / rho) + axis * r) * (1.0 / slant)};
  };
  // The seed's ball's vertex nearest to the side: a pole, 6.1e-6 inside.
  std::optional<Point3> pole;
  for (const topology::Face& face : test::faces_of(modeling::make_sphere(seed_centre, radius).value())) {
    for (const topology::Wire& wire : face.boundaries) {
      for (const topology::Edge& edge : wire.edges) {
        for (const topology::Vertex& v : edge.vertices) {
          if (!pole || std::abs(off_side(v.point()).first) < std::abs(off_side(*pole).first)) pole = v.point();
        }
      }
    }
  }
  ASSERT_TRUE(pole);
  ASSERT_NEAR(off_side(*pole).first, -6.1e-6, 1e-7);
  const double cone_volume = kPi * r * r * h / 3;
  const double whole = 4.0 / 3.0 * kPi * radius * radius * radius;
  for (const double depth : depths) {
    const auto [off, normal] = off_side(*pole);
    const Vector3 move = std::isnan(depth) ? Vector3{0, 0, 0} : normal * (-depth - off);
    const Point3 centre = seed_centre + move;
    SCOPED_TRACE(testing::Message() << "pole " << -off_side(*pole + move).first << " inside the cone");
    const auto ball = modeling::make_sphere(centre, radius).value();
    const double common = test::ConeBallCommon(base, axis, r, h, centre, radius).volume();
    const double slack = 1e-9 * (cone_volume + whole);
    EXPECT_NEAR(volume_on_faces(cone, ball, BooleanOp::Intersect, true), common, slack);
    EXPECT_NEAR(volume_on_faces(cone, ball, BooleanOp::Cut, true), cone_volume - common, slack);
    EXPECT_NEAR(volume_on_faces(cone, ball, BooleanOp::Union, true), cone_volume + whole - common, slack);
    EXPECT_NEAR(volume_on_faces(ball, cone, BooleanOp::Cut, true), whole - common, slack);
  }
}

// The seed's ball, the pole 1e-5 and 3e-5 inside and 1e-5 outside: every
// operation answers with its crossings on the meridians beside the pole.
// At 3e-5 the traced ends, which the end pass finds within its distance of
// the pole, were joined to it (the vertex 3e-5 off the cone); at 1e-5 the
// edges running out of the pole measured 2.2e-6 and 3.3e-6 off their
// sphere, whose nearest-point search answered the pole for points beside
// it. At the seed's 6.1e-6 the coarser rungs' curve passes the pole on its
// far side, through the face across the pole from the corner the cone
// cuts, whose meridians the cone crosses only 1.5e-5 past the pole: those
// ends were joined to the pole (the vertex 6.1e-6 off the cone). They now
// fail, and on the finest rung (1.7e-5), where the faces beside the corner
// end their pieces on the right meridians, the corner's face takes its cut
// from its meridians' exact crossings (its mesh and the cone's do not meet
// there).
TEST(BooleanEdgeCases, ConeCrossingBesideABallsPole) {
  const double depths[] = {std::nan(""), 1e-5, 3e-5, -1e-5};
  expect_cone_beside_ball_pole(depths);
}

// The pole 1e-6 and 3e-6 inside. In the intersection and the cone less
// the ball the corner's piece of the ball, a triangle of sides 2.5e-6 to
// 3.6e-6 (1e-6) and 7.4e-6 to 1.1e-5 (3e-6) between the corner's cut and
// its meridians, has less area than the square of the finest rung
// (1.7e-5). The face division dropped it as negligible at every rung, the
// sewing closed the shell over the hole, and the ladder kept that result,
// its edges 3.6e-6 and 1.1e-5 off their vertices, as its last resort (the
// intersections 3.7e-5 large and 1.3e-4 small), then, once that was
// refused, the coarse run's (4e-3 large, closed the same way), and then
// both operations were refused. All its sides are exact, and it stands.
TEST(BooleanEdgeCases, ConeCrossingBesideABallsPoleAtItsCorner) {
  const double depths[] = {1e-6, 3e-6};
  expect_cone_beside_ball_pole(depths);
}

}  // namespace
}  // namespace lv::boolean
