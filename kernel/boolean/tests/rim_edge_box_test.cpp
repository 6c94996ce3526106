// A box whose vertical edge lies exactly on the circle of a cylinder's top
// rim: the edge runs along the cylinder's side below the top and crosses
// the top plane on the rim itself, where the line edge, the rim circle and
// the top plane meet in one vertex; or it runs the side's whole height, from
// the base's rim to the top's.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ball_in_box.hpp"
#include "boolean_fixtures.hpp"
#include "kernel/adapter/mass_properties.hpp"
#include "kernel/boolean/boolean_constants.hpp"
#include "kernel/boolean/boolean_driver.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/modeling/revolve.hpp"
#include "kernel/modeling/transform_body.hpp"

namespace lv::boolean {
namespace {

using core::kPi;

// The area of the disc of radius r about the origin that lies in the
// quadrant {s >= 0, t >= 0} of the frame at the point of the circle at
// angle a, s along x and t along y: by the boundary integral, the chord
// along t = 0 to the circle, the arc counterclockwise, the chord back down
// along s = 0.
double quadrant_area(double r, double a) {
  const double cx = r * std::cos(a);
  const double cy = r * std::sin(a);
  const double qx = std::abs(cx), qy = cy;  // the far end of the chord along y = cy
  const double rx = cx, ry = std::abs(cy);  // the top of the chord along x = cx
  double arc = std::atan2(ry, rx) - std::atan2(qy, qx);
  if (arc < 0) arc = 0;
  const double cross_pq = cx * qy - cy * qx;
  const double cross_rp = rx * cy - ry * cx;
  return 0.5 * (cross_pq + r * r * arc + cross_rp);
}

constexpr double kRimRadius = 2.51508;
constexpr double kRimTop = 1.25727;
constexpr double kBoxWidth = 6.0;

// The box's corner on the circle at angle a, the box running from there
// along (sx, sy) (each away from the axis or along +x, +y) and turned about
// its edge there; the box from z = zb to zt, the cylinder from zc to kRimTop.
struct RimEdgeCase {
  double a;
  double turn;
  double sx, sy;
  double zb, zt, zc;
};

// Where the box's faces stand in the frame turned back to an upright box.
double box_frame_angle(const RimEdgeCase& c) { return c.a - c.turn; }

// How far a box face is turned off tangent to the side at the corner.
double off_tangent(const RimEdgeCase& c) {
  const double quarters = box_frame_angle(c) / (0.5 * kPi);
  return std::abs(quarters - std::round(quarters)) * 0.5 * kPi;
}

// The grazing box face: the corner at angle a on the rim, the upright box
// from there along +x, +y turned about its edge there so that the face
// nearest tangent to the side stands `off` rad off it.
RimEdgeCase grazing_case(double a, double off, double zb, double zt, double zc) {
  return {a, a - (std::round(a / (0.5 * kPi)) * 0.5 * kPi + off), 1.0, 1.0, zb, zt, zc};
}

// The box of such a case, kBoxWidth square, turned into place.
api::BodyHandle grazing_box(const RimEdgeCase& c) {
  const core::Point3 corner{kRimRadius * std::cos(c.a), kRimRadius * std::sin(c.a), c.zb};
  const auto box = modeling::make_box(corner, {corner.x + kBoxWidth, corner.y + kBoxWidth, c.zt}).value();
  return modeling::transform_body(box, modeling::rotation_about_axis(corner, {0, 0, 1}, c.turn)).value();
}

// The box's quadrant of the disc.
double shared_area(const RimEdgeCase& c) {
  const double b = box_frame_angle(c);
  return quadrant_area(kRimRadius, std::atan2(c.sy * std::sin(b), c.sx * std::cos(b)));
}

// The edge runs the side's whole height, from the base's rim to the top's,
// and the box reaches past the cylinder at an end.
bool full_height_past_an_end(const RimEdgeCase& c) {
  return c.zb <= c.zc && c.zt >= kRimTop && (c.zb < c.zc || c.zt > kRimTop);
}

std::vector<RimEdgeCase> rim_edge_cases() {
  // The box's bottom and top and the cylinder's base: the edge from inside
  // the side through the top rim, or running the side's whole height from
  // the base's rim to the top's, with the box reaching past one end or not.
  const struct {
    double zb, zt, zc;
  } heights[] = {{0.5, 2.0, 0.0},      {0.5, 2.0, -1.0},      {-0.5, 2.0, -1.0},
                 {0.0, kRimTop, 0.0},  {0.0, 2.0, 0.0},       {-0.5, kRimTop, 0.0},
                 {-1.0, kRimTop, -1.0}, {-1.0, 2.0, -1.0},    {-1.5, kRimTop, -1.0}};
  // Each corner upright and turned 0.6; and a box face turned 0.0125 and
  // 0.018 rad off tangent to the side, the box's other face running out of
  // the cylinder (the corner at 2.2) or into it (at 5.3, turned 0.6 too).
  std::vector<std::pair<double, double>> corners;
  for (double a : {0.0, kPi / 4, 0.5 * kPi, 2.2, kPi, 4.0, 5.3})
    for (double turn : {0.0, 0.6}) corners.emplace_back(a, turn);
  for (double off : {0.0125, 0.018}) corners.emplace_back(2.2, 2.2 - (0.5 * kPi + off));
  corners.emplace_back(5.3, 5.3 - (1.5 * kPi - 0.018));
  std::vector<RimEdgeCase> cases;
  for (const auto& [a, turn] : corners)
    for (const auto& h : heights)
      for (int away = 0; away < 2; ++away) {
        const double sx = away == 0 || std::cos(a - turn) >= 0 ? 1.0 : -1.0;
        const double sy = away == 0 || std::sin(a - turn) >= 0 ? 1.0 : -1.0;
        if (away == 1 && sx == 1 && sy == 1) continue;
        cases.push_back({a, turn, sx, sy, h.zb, h.zt, h.zc});
      }
  return cases;
}

// All four operations against the closed form: the box's quadrant of the
// disc times the height the two share. Where a box face is tangent to the
// side (the corner at a quarter turn, the box upright) a result touching
// itself along that line is refused by design with the contact line's
// text. Where the box runs away from the axis both ways it only touches
// the cylinder along the edge: the shared part is empty, the union the two
// bodies, each cut the operand itself.
// The four operations of a cylinder (volume vc) and a box (vb): the
// intersection against what the box holds, within `held_slack`, and the
// union and both cuts by inclusion-exclusion with it, within a part in
// 1e12 of the operands and `measure_slack`.
void expect_four_operations(const api::BodyHandle& cylinder, const api::BodyHandle& box, double held,
                            double held_slack, double vc, double vb, double measure_slack = 0.0) {
  const test::Outcome both = test::boolean_outcome(cylinder, box, BooleanOp::Intersect);
  const test::Outcome either = test::boolean_outcome(cylinder, box, BooleanOp::Union);
  const test::Outcome cylinder_left = test::boolean_outcome(cylinder, box, BooleanOp::Cut);
  const test::Outcome box_left = test::boolean_outcome(box, cylinder, BooleanOp::Cut);
  ASSERT_TRUE(both.volume.has_value()) << both.problem;
  ASSERT_TRUE(either.volume.has_value()) << either.problem;
  ASSERT_TRUE(cylinder_left.volume.has_value()) << cylinder_left.problem;
  ASSERT_TRUE(box_left.volume.has_value()) << box_left.problem;
  EXPECT_NEAR(*both.volume, held, held_slack);
  const double slack = 1e-12 * (vc + vb) + measure_slack;
  EXPECT_NEAR(*either.volume + *both.volume, vc + vb, slack);
  EXPECT_NEAR(*cylinder_left.volume + *both.volume, vc, slack);
  EXPECT_NEAR(*box_left.volume + *both.volume, vb, slack);
}

void expect_rim_edge_cases(std::span<const RimEdgeCase> cases) {
  for (const RimEdgeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "corner at " << c.a << ", turned " << c.turn << ", along (" << c.sx << ", "
                                    << c.sy << "), box from z = " << c.zb << " to " << c.zt
                                    << ", cylinder from z = " << c.zc);
    const auto cylinder = modeling::make_cylinder({0, 0, c.zc}, {0, 0, 1}, kRimRadius, kRimTop - c.zc).value();
    const core::Point3 corner{kRimRadius * std::cos(c.a), kRimRadius * std::sin(c.a), c.zb};
    const core::Point3 far{corner.x + c.sx * kBoxWidth, corner.y + c.sy * kBoxWidth, c.zt};
    auto box = modeling::make_box({std::min(corner.x, far.x), std::min(corner.y, far.y), c.zb},
                                  {std::max(corner.x, far.x), std::max(corner.y, far.y), c.zt})
                   .value();
    if (c.turn != 0) {
      box = modeling::transform_body(box, modeling::rotation_about_axis(corner, {0, 0, 1}, c.turn)).value();
    }
    const bool face_tangent = off_tangent(c) < 1e-12;
    const double vc = kPi * kRimRadius * kRimRadius * (kRimTop - c.zc);
    const double vb = kBoxWidth * kBoxWidth * (c.zt - c.zb);
    const double in = shared_area(c) * (std::min(kRimTop, c.zt) - std::max(c.zb, c.zc));
    const struct {
      bool box_first;
      BooleanOp op;
      double want;
    } ops[] = {{false, BooleanOp::Union, vc + vb - in},
               {false, BooleanOp::Intersect, in},
               {false, BooleanOp::Cut, vc - in},
               {true, BooleanOp::Cut, vb - in}};
    for (const auto& op : ops) {
      SCOPED_TRACE(testing::Message() << boolean_op_word(op.op) << (op.box_first ? " box, cylinder" : ""));
      const test::Outcome o =
          op.box_first ? test::boolean_outcome(box, cylinder, op.op) : test::boolean_outcome(cylinder, box, op.op);
      if (!o.volume && face_tangent) {
        EXPECT_NE(o.problem.find("is tangent to"), std::string::npos) << o.problem;
        EXPECT_NE(o.problem.find("the result would touch itself along that line"), std::string::npos) << o.problem;
        continue;
      }
      ASSERT_TRUE(o.volume.has_value()) << o.problem;
      EXPECT_NEAR(*o.volume, op.want, 1e-7 * (vc + vb));
    }
  }
}

// A box face crossing the side at a sine below kGrazingSine, not tangent
// to it: it crosses the side along the box's edge and along a second line
// beside it, and the box, running into the cylinder, cuts a sliver off it.
bool grazing_face_into_the_side(const RimEdgeCase& c) {
  const double off = off_tangent(c);
  return off >= 1e-12 && std::sin(off) < kGrazingSine && shared_area(c) > 0.0;
}

// Whether the box's other face at the corner (the one square to the
// grazing face) runs into the cylinder: the box then cuts the sliver off
// it; running out, the box holds the sliver.
bool other_face_into_the_side(const RimEdgeCase& c) {
  const double radial[] = {std::cos(c.a), std::sin(c.a)};
  const double along[2][2] = {{c.sx * std::cos(c.turn), c.sx * std::sin(c.turn)},
                              {-c.sy * std::sin(c.turn), c.sy * std::cos(c.turn)}};
  const double d0 = along[0][0] * radial[0] + along[0][1] * radial[1];
  const double d1 = along[1][0] * radial[0] + along[1][1] * radial[1];
  return (std::abs(d0) > std::abs(d1) ? d0 : d1) < 0.0;
}

// The edge running the side's whole height beside such a face, the box
// past an end and cutting the sliver off (the open rows below).
bool open_grazing_case(const RimEdgeCase& c) {
  return grazing_face_into_the_side(c) && other_face_into_the_side(c) && full_height_past_an_end(c);
}

// A cylinder r 2.51508 about z up to z = 1.25727 and a box 6 x 6 whose
// vertical edge lies on the side: its corner on the rim, the box upright
// or turned about that edge; the box from z = 0.5 (the edge ending inside
// the side) or from the cylinder's base (the edge running the side's whole
// height, from the base's rim to the top's) or below it, up to 2 or to the
// cylinder's top. The box's bottom corner on the side is where the edge's
// line, inserted into the side, ends inside it: the union and the cut
// through a cylinder from z = -1 had that line as a spur of the side's
// loop, and were refused at every rung.
TEST(RimEdgeBox, EdgeAlongTheSideThroughTheRim) {
  std::vector<RimEdgeCase> cases = rim_edge_cases();
  std::erase_if(cases, [](const RimEdgeCase& c) { return open_grazing_case(c); });
  expect_rim_edge_cases(cases);
}

// The edge running the side's whole height where a box face is turned
// 0.012 to 0.018 rad off tangent to the side and the box reaches past the
// cylinder at an end. The meshes of that face and the side cross at the
// grazing angle up to the tolerance over its sine along the face from the
// surfaces' lines: the line along the box's edge ended 2.2e-4 off the edge
// at the rim, was taken for one crossing the face, and every rung failed,
// the coarse run losing the sliver between the two lines (1.0e-5 to
// 1.8e-5 mm^3 off). Its leader lies on the edge from rim to rim, and its
// coarse ends go onto the corners there.
TEST(RimEdgeBox, EdgeRunningTheSideBesideAGrazingFace) {
  std::vector<RimEdgeCase> cases = rim_edge_cases();
  std::erase_if(cases, [](const RimEdgeCase& c) { return !open_grazing_case(c); });
  ASSERT_FALSE(cases.empty());
  expect_rim_edge_cases(cases);
}

// The box's edge stopping inside the side at its bottom (z = 0.5 over a
// cylinder from z = 0 or -1, z = -0.5 over one from -1), a box face 0.003
// or 0.008 rad off tangent to the side, the box holding the sliver
// between the edge and the face's second line across the side.
// The sliver's section is the circle's segment over the chord between the
// two lines, r^2 (t - sin t) / 2 for the central angle t twice the turn
// off tangent: 1.1e-7 mm^2 at 0.003 rad, 1.1e-5 mm deep. The meshes of the
// face and the side, and of the bottom's edge and the side, cross up to
// the tolerance over the sine from where the surfaces do: the side's line
// along the face ended exactly on the box's bottom edge and on the rim,
// the side's arc with the bottom and the top's line across the face 1e-4
// along the edges from it. The one rung left (the others blind to the
// sliver's depth) gave open shells: the intersection was refused, and the
// union and the cuts came from the coarse run, which lost the sliver.
// At 0.008 rad over a cylinder from z = 0, the meshes' crossing along the
// box's edge had its middle 6e-5 off the edge, just above the bottom's
// edge: the line along the edge was cut into the box face too, and the
// face's piece inside the cylinder went with the rest of the face, outside.
TEST(RimEdgeBox, GrazingFaceBesideAnEdgeStoppingInsideTheSide) {
  // Rows 13 to 16: the box's top flush with the cylinder's, and its bottom
  // with the cylinder's base, the box holding half the disc (its share of the
  // sliver is 1e-8 of what it holds: measured to 1e-9). Rows 17 to 22: the
  // corner at 1.463, 1.62 and 3.19, where the leader of the meshes' crossing
  // along the box's edge lay 8e-4 beside the edge: the piece was taken for
  // a touch and dropped, the intersection refused and the rest answered
  // from the coarse run without the sliver, or (at 3.19, the box holding
  // most of the disc) every operation refused. Row 23: the box flush with
  // the cylinder's ends, holding only the sliver, where the box less the
  // cylinder had no pair give the line along the box's edge (neither the
  // grazing face's meshes nor its neighbour's crossed the side there): the
  // grazing pair takes it in closed form. Rows 24 to 33: the face 0.008 rad
  // off tangent, the box from z = -0.5 or 0.5 to 2 over a cylinder from -1
  // or 0 (the corner at 2.405, 2.719, 3.504 and 3.661), where the meshes'
  // crossing of the side with the box face square to the grazing one, within
  // the tolerance of the box's edge as the pair took it, lay beside the edge
  // by more than the reconcile distance (1.3e-5 at 2.405, the tolerance
  // 2e-5) with its leader on it: measured by its polyline at the insertion
  // it parted from the edge, went into that box face too with the side's
  // status, and the face's piece inside the cylinder went outside (every
  // rung's shell open; the coarse run refused, or lost the sliver).
  // Rows 34 and 35, the box flush with the cylinder's ends too: at 6.173
  // (holding only the sliver) and at 4.289 (0.003 rad off, the face's
  // second line beyond the corner) the line along the box's edge lay on
  // the grazing face's boundary, where the face's mesh held it or not by
  // the rounding: no pair gave it, and the box less the cylinder was
  // refused.
  // Rows 36 to 40, the box flush with the cylinder's ends, the face 0.003
  // rad off tangent, the corner at 3.033, 5.231 and 5.388 (and at 3.504 and
  // 3.661, answered by the line along the box's edge in closed form too):
  // the flush ends split the rims and the box's bottom and top edges at the
  // same points, a few ulps apart, and the side's mesh and a box face's each
  // had a column along their crossing, at the corner or where the face
  // square to the grazing one leaves the side. The meshes' crossing found
  // only the columns' ends there, the side was not cut, and the shells
  // stayed open (the other operations answered from the coarse run or
  // refused).
  // Rows 41 to 52, the box past both of the cylinder's ends: the meshes'
  // crossing along the box's edge, grazing the face, strayed from the edge
  // by more than the tolerance, so that measured by its polyline's middle
  // the line found no edge beside it, and the side took the grazing face's
  // status on both sides of it (every rung refused). Read by its leader,
  // the rows then left the box less the cylinder up to 1.3e-9 low (rows 41,
  // 45 and 46, the corner at 3.975 and 4.917): the crossings the curves'
  // ends went onto stood 3e-6 short along the grazing edges, where the
  // exact search had stopped one step after first meeting the surface.
  const struct {
    double a, off;      // the corner's angle, the face's turn off tangent
    double zb, zt, zc;  // the box's bottom and top, the cylinder's base
    bool sliver;        // whether the box holds the sliver alone
  } cases[] = {
      {0.3, -0.003, 0.5, 2.0, 0.0, true},       {0.3, -0.003, 0.5, 2.0, -1.0, true},
      {0.3, -0.003, -0.5, 2.0, -1.0, true},     {1.1, 0.003, 0.5, 2.0, 0.0, true},
      {1.1, 0.003, 0.5, 2.0, -1.0, true},       {1.1, 0.003, -0.5, 2.0, -1.0, true},
      {2.2, 0.003, 0.5, 2.0, 0.0, true},        {2.2, 0.003, 0.5, 2.0, -1.0, true},
      {2.2, 0.003, -0.5, 2.0, -1.0, true},      {1.1, 0.008, 0.5, 2.0, 0.0, true},
      {1.1, 0.008, 0.5, 2.0, -1.0, true},       {1.1, 0.008, -0.5, 2.0, -1.0, true},
      {3.5, 0.003, -1.0, kRimTop, -1.0, false}, {4.0, -0.003, -1.0, kRimTop, -1.0, false},
      {5.3, -0.003, 0.0, kRimTop, 0.0, false},  {5.3, -0.003, -1.0, kRimTop, -1.0, false},
      {1.463, 0.003, 0.5, 2.0, 0.0, true},      {1.463, 0.003, 0.3, 1.0, 0.0, true},
      {1.62, 0.003, -0.5, 2.0, -1.0, true},     {1.62, 0.003, 0.3, 1.0, 0.0, true},
      {3.19, 0.003, 0.5, 2.0, 0.0, false},      {3.19, 0.003, -0.5, 2.0, -1.0, false},
      {0.67800000000000005, -0.003, 0.0, kRimTop, 0.0, true},
      {2.4049999999999998, -0.008, -0.5, 2.0, -1.0, false},  {2.4049999999999998, 0.008, -0.5, 2.0, -1.0, false},
      {2.7189999999999999, -0.008, -0.5, 2.0, -1.0, false},  {2.7189999999999999, -0.008, 0.5, 2.0, -1.0, false},
      {3.504, -0.008, -0.5, 2.0, -1.0, false},              {3.504, -0.008, 0.5, 2.0, 0.0, false},
      {3.504, 0.008, -0.5, 2.0, -1.0, false},               {3.504, 0.008, 0.5, 2.0, 0.0, false},
      {3.661, -0.008, -0.5, 2.0, -1.0, false},              {3.661, 0.008, -0.5, 2.0, -1.0, false},
      {6.173, -0.003, 0.0, kRimTop, 0.0, true},             {4.2889999999999997, 0.003, 0.0, kRimTop, 0.0, false},
      {3.0329999999999999, 0.003, 0.0, kRimTop, 0.0, false},  {5.2309999999999999, -0.003, 0.0, kRimTop, 0.0, false},
      {5.3879999999999999, -0.003, 0.0, kRimTop, 0.0, false},  {3.504, -0.003, 0.0, kRimTop, 0.0, false},
      {3.661, -0.003, 0.0, kRimTop, 0.0, false},
      {3.9749999999999996, -0.003, -0.5, 2.0, 0.0, false},  {2.4049999999999998, 0.003, -0.5, 2.0, 0.0, false},
      {3.9749999999999996, -0.008, -0.5, 2.0, 0.0, false},  {2.4049999999999998, 0.008, -0.5, 2.0, 0.0, false},
      {3.9749999999999996, -0.003, -1.5, 2.0, -1.0, false}, {4.9169999999999998, -0.003, -1.5, 2.0, -1.0, false},
      {4.2889999999999997, -0.003, -0.5, 2.0, 0.0, false},  {3.347, 0.003, -0.5, 2.0, 0.0, false},
      {2.4049999999999998, 0.003, -1.5, 2.0, -1.0, false},  {3.0329999999999999, 0.008, -0.5, 2.0, 0.0, false},
      {4.4459999999999997, -0.008, -1.5, 2.0, -1.0, false}, {3.8179999999999996, 0.008, -1.5, 2.0, -1.0, false},
  };
  for (const auto& row : cases) {
    const RimEdgeCase c = grazing_case(row.a, row.off, row.zb, row.zt, row.zc);
    SCOPED_TRACE(testing::Message() << "corner at " << c.a << ", face " << row.off << " rad off tangent, box from z = "
                                    << c.zb << " to " << c.zt << ", cylinder from z = " << c.zc);
    const auto cylinder = modeling::make_cylinder({0, 0, c.zc}, {0, 0, 1}, kRimRadius, kRimTop - c.zc).value();
    const auto box = grazing_box(c);
    const double t = 2.0 * std::abs(row.off);
    const double segment = 0.5 * kRimRadius * kRimRadius * (t - std::sin(t));
    if (row.sliver) ASSERT_NEAR(shared_area(c), segment, 1e-6 * segment);
    const double held = shared_area(c) * (std::min(c.zt, kRimTop) - std::max(c.zb, c.zc));
    const double vc = kPi * kRimRadius * kRimRadius * (kRimTop - c.zc);
    const double vb = kBoxWidth * kBoxWidth * (c.zt - c.zb);
    // What the box holds, then each result with it against the operands.
    expect_four_operations(cylinder, box, held, (row.sliver ? 1e-6 : 1e-9) * held, vc, vb);
  }
}

// A pair of the random grazing family: a cylinder about z from z = 0, a
// box standing on its side with a vertical edge on it, turned about that
// edge so that a face stands a few thousandths of a radian off tangent,
// then both moved together (or not).
struct GrazingFamilyRow {
  double r, h;
  core::Point3 lo, hi;  // the box before its turn
  double turn;
  double cx, cy;  // the corner on the rim it turns about
  core::Matrix4 moved = core::Matrix4::identity();
};

// The four operations of each row: the box's share of the disc is the
// section in the box's frame (the corner at its angle less the turn) times
// the height the two share, the other results by inclusion-exclusion with
// it; the sliver to a part in a million of itself beside the measure's own
// rounding, a few 1e-15 of the operands, or as the family holds pairs moved
// far (results stray by up to 1e-12 of the operands there). Moved farther,
// the measure of the operands themselves strays from their closed forms
// (1.2e-11 of a cylinder 3.4 mm^3 34.6 m out): the identities allow that
// as well.
void expect_grazing_family_rows(std::span<const GrazingFamilyRow> rows) {
  for (const GrazingFamilyRow& row : rows) {
    SCOPED_TRACE(testing::Message() << "cylinder r " << row.r << ", box turned " << row.turn << ", moved by "
                                    << row.moved.w.x << ", " << row.moved.w.y << ", " << row.moved.w.z);
    auto cylinder = modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, row.r, row.h).value();
    auto box = modeling::make_box(row.lo, row.hi).value();
    box = modeling::transform_body(box, modeling::rotation_about_axis({row.cx, row.cy, 0}, {0, 0, 1}, row.turn)).value();
    cylinder = modeling::transform_body(cylinder, row.moved).value();
    box = modeling::transform_body(box, row.moved).value();
    const double b = std::atan2(row.cy, row.cx) - row.turn;
    const double fx = row.r * std::cos(b) - row.cx;
    const double fy = row.r * std::sin(b) - row.cy;
    const double section = test::disc_in_rectangle(row.r, row.lo.x + fx, row.hi.x + fx, row.lo.y + fy, row.hi.y + fy);
    const double held = section * (std::min(row.h, row.hi.z) - std::max(0.0, row.lo.z));
    const double vc = kPi * row.r * row.r * row.h;
    const double vb = (row.hi.x - row.lo.x) * (row.hi.y - row.lo.y) * (row.hi.z - row.lo.z);
    const bool far = row.moved.w.x != 0.0 || row.moved.w.y != 0.0 || row.moved.w.z != 0.0;
    const double measure_slack = std::abs(adapter::body_mass_properties(cylinder).value().volume - vc) +
                                 std::abs(adapter::body_mass_properties(box).value().volume - vb);
    expect_four_operations(cylinder, box, held, 1e-6 * held + (far ? 2e-12 : 1e-14) * (vc + vb), vc, vb,
                           measure_slack);
  }
}

// The row with its pair moved along the same line to `radii` times its
// cylinder's radius from the origin.
GrazingFamilyRow moved_out(GrazingFamilyRow row, double radii) {
  const core::Vector3 w{row.moved.w.x, row.moved.w.y, row.moved.w.z};
  const core::Vector3 out = w * (radii * row.r / core::magnitude(w));
  row.moved.w = {out.x, out.y, out.z, 1.0};
  return row;
}

// The box away from the axis both ways and holding only the sliver between
// the edge and the face's second line, past the bottom and ending inside
// (r 4.01, 0.0023 rad off), or flush with the bottom and past the top
// (r 7.19, 0.0066 rad off). The crossings of the box's bottom or top edge
// with the side along the grazing face stood 3e-6 to 7e-6 along the edge
// from the corner or the second line, beyond the tolerance (the exact search
// stopped one step after first meeting the side): curves' ends that meet
// there missed each other, and the first pair was refused, the second's box
// less the cylinder 2.6e-7 high. The third (seed 501307, r 5.67, flush with
// both ends, not moved) has at the origin the fault of the moved pairs
// below: the side's piece along the box's edge began 1.5e-4 from the flush
// corner (5.5 tolerances on the copy magnified 64 times). The fourth, r
// 1.09, its corner 5.6e-4 round the rim from the side's seam at a quarter
// (the face 0.014 rad off tangent, turned outward across the seam, both box
// ends inside the side): the box's bottom and top edges pass 7.9e-6 outside
// the seam, and every rung that answered took the seam's crossings with the
// box's bottom and top for points of those edges, the side's faces measured
// over their meshes and every result 4e-7 to 3.3e-6 mm^3 off; the seam's
// height over the grazing face's plane is now a gap the ladder plans a rung
// for. The fifth, r 4.21, 0.006 rad off, both box ends inside the side:
// the meshes' piece along the box's upright edge began on the bottom edge a
// tolerance beside the corner, its next point just above; its end went onto
// the corner's crossing and the point beside it stayed, so the piece left
// the edge there and was cut into a stub 1.6e-13 long that no insertion
// takes (the box less the cylinder refused at both rungs that see the
// sliver). The sixth, r 2.50, 0.0012 rad off, the box's top flush with the
// cylinder's: the crossing of the box's other side face with the side, on
// the copy magnified 256 times, had a point on that face's mesh diagonal
// (edges 1,000 long there) that the test of the face's mesh took for off
// both triangles by a rounding, the crossing was dropped as off the face,
// and three operations were refused. The seventh, r 4.03, 0.0020 rad off,
// both ends flush: on the copy magnified 64 times the side's ruling and the
// box's edge lay 1.4e-10 apart, each end of either within the other mesh's
// band, and neither triangle pair gave the crossing at the top (both cuts
// refused). The eighth, r 1.87, 0.0032 rad off, the bottom past and the
// top inside: the line where the box's face beside the corner crosses the
// base ended on the base's chords a hair farther from the corner than the
// planar ends join, and the box less the cylinder was refused, its shell
// open.
TEST(RimEdgeBox, GrazingFaceOfTheRandomFamily) {
  const GrazingFamilyRow rows[] = {
      {4.011753536085845, 10.243297121701122, {-13.139818301407264, -9.959733005189522, -4.23579390544212},
       {-3.9192519654240487, -0.8565223090013531, 9.616554539675027}, 0.2174697391674667, -3.9192519654240487,
       -0.8565223090013531},
      {7.185166587261163, 15.580027181530577, {-7.1656091129863775, -5.540564488652134, 0},
       {7.072710686427024, -1.2662473821474198, 21.493473337030228}, -0.18376764294498482, 7.072710686427024,
       -1.2662473821474198},
      {5.669205610502588, 12.566753973842376, {-7.125300205561955, 4.908635240335067, 0},
       {2.8364048250372713, 12.556157154945243, 16.599923030186673}, -0.5222151102710861, 2.8364048250372713,
       4.908635240335067},
      {1.0929000034589822, 2.9364609138030553, {-0.0005583397662888575, -0.7136802940321703, 0.5933672574344965},
       {0.7605576432098219, 1.0928998608369151, 2.4229305913545187}, 0.014470283772965553, -0.0005583397662888575,
       1.0928998608369151},
      {4.212587910503571, 5.747714116021718, {-3.4304455704836316, 1.0483685385237687, 2.2177476274738193},
       {4.080051508394763, 4.182267570201752, 4.511539830068948}, 0.2575191215461769, 4.080051508394763,
       1.0483685385237687},
      {2.497777226323901, 5.583652501126732, {-3.5833873684884283, -2.212997408824862, 1.8604980893248104},
       {-1.1582458896438041, 1.0065042665049249, 5.583652501126732}, -0.48094044516381196, -1.1582458896438041,
       -2.212997408824862},
      {4.025900468014088, 2.175010770466484, {-1.1036485035884391, -0.0413343483797821, 0.0},
       {4.025688270345839, 4.692221887366834, 2.175010770466484}, -0.01223229632358791, 4.025688270345839,
       -0.0413343483797821},
      {1.8727061143546404, 3.6155926087291115, {-0.991728409983821, 0.41003167292438625, -0.8666690928995522},
       {0.8088462311171901, 1.5885537295200998, 3.055512962788614}, 0.5549128813592401, -0.991728409983821,
       1.5885537295200998},
  };
  expect_grazing_family_rows(rows);
}

// Pairs of the family turned and moved together 110 to 930 from the
// origin, the face 0.0011 to 0.0019 rad off tangent and a box end flush
// with a cylinder end (seeds 502642 502838 520281 520319 520707 521180):
// the side's mesh column through the box's corner leaves the box face's
// plane at a sine of about 1e-8, and the corner, rounded a few 1e-12 to
// the far side of that plane (within the meshes' height threshold, which
// takes it for on the plane), had the column cross the plane 1e-4 to
// 2.7e-4 along it on the copy magnified 128 or 256 times (4.5 to 11
// tolerances): the side's piece along the box's edge began there, inside
// the side, the side's loop stayed open and every rung's shell with it.
// The seventh (seed 521544, r 3.79, 0.0014 rad off, moved 499, the bottom
// flush): on the copy magnified 128 times the box's flush corner stands
// 1.9e-9 from a rim vertex of the side's mesh, inside one column there and
// beyond the next, whose plane the box's upright edge leaves at a sine of
// 3e-9; the first column crossed that edge at the corner, the next 6.9e-3
// up it, and the box's other face along that edge crossed the side along
// a stub that long: the union, the intersection and the cylinder less
// the box were refused, their shells open. The eighth (seed 586732,
// r 1.15, 0.0012 rad off, moved 629, both ends flush): the side's axis,
// read from its net there, left the plane of the box's face grazing it at
// a sine of 1.0e-12, taken for crossing it; the box first, no pair cut the
// line along the box's edge into the side, and the box less the cylinder
// was refused, its shell open. The next two, the same pair moved along
// the same line 1e3 and 1e4 radii out (1.15 m and 11.5 m), the side's axis
// there off by up to 2.5e-12 and 3.4e-11: the last had the box less the
// cylinder refused as well. The last, 3e4 radii out (34.6 m): the line
// along the box's edge came in closed form with a point a tolerance from
// its top end; judged there, at the corner, the box's top face flush with
// the side's end took the line for one the box only touches the side
// along, the side was not cut along it, and the intersection, the union
// and the cylinder less the box were refused, their shells open.
TEST(RimEdgeBox, GrazingFaceOfTheRandomFamilyMovedFar) {
  const GrazingFamilyRow rows[] = {
      {1.7617945972753062, 2.030510082169746, {-0.9838474919063593, 1.4614938643928768, 0.756737314637857},
       {-0.18066891120644935, 5.103535817136359, 2.030510082169746}, 0.5908515560595486, -0.9838474919063593,
       1.4614938643928768,
       {{-0.37952966380875863, 0.9162747974280177, 0.12805362114151972, 0},
        {0.7881556329071315, 0.39269425747754994, -0.47392184847389585, 0},
        {-0.48452856737861116, -0.07894121700607859, -0.8712062624038178, 0},
        {-731.8633995576587, 51.070910327629754, 553.2663736059989, 1}}},
      {3.25008331023331, 4.449493332190854, {-9.954799789861966, -5.938904556106091, 0},
       {-3.24792310940433, -0.1184778411958073, 5.080044163277032}, 0.03755554786208393, -3.24792310940433,
       -0.1184778411958073,
       {{-0.6094560301742238, -0.7473352973377675, 0.2646758406756202, 0},
        {-0.12406092946371211, -0.23983178006396344, -0.9628549231592217, 0},
        {0.7830531483014901, -0.6196536699031334, 0.05345181297863788, 0},
        {-40.12946684232539, -102.29823380554456, -28.65834051684309, 1}}},
      {7.691001452285311, 5.939444521053776, {-15.698844782356757, -7.769772996728298, 2.405499030844928},
       {-7.350416215909345, 2.263379065015784, 5.939444521053776}, -0.297644968759208, -7.350416215909345,
       2.263379065015784,
       {{0.6150809018532615, 0.7564980486745114, -0.22223003065975383, 0},
        {-0.008399313241986506, -0.2755491861745706, -0.9612502783019596, 0},
        {-0.7884192639151086, 0.5931132677239555, -0.1631309778594183, 0},
        {429.16829433677214, 222.71816768861544, -365.6677674648144, 1}}},
      {8.375116794487234, 7.532195895318041, {-19.494159313065754, -2.0519412199853844, -1.132178843856616},
       {-8.287795321749236, 1.2062462543334962, 7.532195895318041}, -0.1432253495656708, -8.287795321749236,
       1.2062462543334962,
       {{0.8316715171242379, -0.1435185137581783, 0.5363999662685598, 0},
        {0.0306061133395321, 0.9763999546775863, 0.21379053845260554, 0},
        {-0.5544238030879592, -0.16138638329874944, 0.8164365755251495, 0},
        {-75.46420975318536, -134.94893320981424, 55.20908138776716, 1}}},
      {2.327568673452645, 6.581651379812103, {-6.101260890339511, -3.8300175015681397, 0},
       {-1.8064343455212286, -1.4677775325162175, 4.43564502072415}, 0.6842392821934604, -1.8064343455212286,
       -1.4677775325162175,
       {{-0.3117275783534613, -0.7098617677179588, -0.6316028717685039, 0},
        {-0.7939056417530002, 0.5598074069815084, -0.2373383641162894, 0},
        {0.5220533965856783, 0.4274481697480691, -0.7380706695787216, 0},
        {-749.9103716389476, -551.9763111941088, -5.0911348208358325, 1}}},
      {2.125376822124209, 0.7548245565446617, {-2.075012204111914, 1.4901024100605444, -0.14481026387305768},
       {1.515526787475087, 4.918881237915043, 0.7548245565446617}, 0.7754980011550694, 1.515526787475087,
       1.4901024100605444,
       {{0.6806262160469361, -0.4182703281082255, 0.6014963729349221, 0},
        {-0.12431939870955941, 0.7431644896903259, 0.6574581571231823, 0},
        {-0.7220059841401061, -0.5222609251011938, 0.453818118829914, 0},
        {-104.78866173909175, 383.77974179041263, 235.91609294869437, 1}}},
      {3.7948021810448376, 6.562305691424799, {-7.323398110340568, -2.61513291310398, 0},
       {-2.7498369842706945, 1.8396653695817404, 3.6328571080368186}, 0.7588882350244113, -2.7498369842706945,
       -2.61513291310398,
       {{0.6560560923658381, -0.7398431604078085, -0.1490721357848364, 0},
        {0.5551191280150073, 0.6068647401732188, -0.568821536904458, 0},
        {0.5113053465215527, 0.2904260407268558, 0.8088384001061013, 0},
        {-293.0979147467206, -223.1856863085288, -335.85503290601605, 1}}},
      {1.152995022339873, 0.8259408419443887, {-3.04274612954271, -0.5546594861681124, 0},
       {-1.0108166876067342, 0.26065224492922023, 0.8259408419443887}, 0.5006769042893517, -1.0108166876067342,
       -0.5546594861681124,
       {{0.28393994337237988, 0.3719617097307234, -0.88375482745605816, 0},
        {-0.92022145461126093, 0.36466287852234913, -0.14217404650965565, 0},
        {0.26938927786908112, 0.85361904355631135, 0.44582950266574278, 0},
        {-367.02237586246758, -301.84998535874939, -412.26747360706435, 1}}},
  };
  // The last pair (seed 586732) again, moved along its own line 1e3, 1e4 and
  // 3e4 radii out.
  std::vector<GrazingFamilyRow> all(std::begin(rows), std::end(rows));
  for (const double radii : {1e3, 1e4, 3e4}) all.push_back(moved_out(rows[std::size(rows) - 1], radii));
  expect_grazing_family_rows(all);
}

// Pairs of the family with a box end flush with a cylinder end, where the
// box's side crosses the flush rim at a grazing angle (seeds 501199, 520748
// and 520458 moved 79 to 764 from the origin; 521479 at it, r 6.83, 0.0012
// rad off): the crossing of the two edges in the shared plane settled where
// they still stood hundreds of roundings apart, up to 1.6e-9 along the rim
// from where they cross, the side's upright line and the split rim missed
// each other, and the union, the intersection or the box less the cylinder
// was refused. Each of the first, second and fourth rows fails without the
// crossing placed to the rounding; the third (520458) fails with it unless
// the box's corner on the rim is a crossing of the side's column there.
TEST(RimEdgeBox, GrazingFaceCrossingAFlushRim) {
  const GrazingFamilyRow rows[] = {
      {1.6344426510758685, 3.1001239007376045, {-3.0445536348780493, 1.623655123323989, 0},
       {0.18747485207268424, 4.126311193574894, 2.584160145322199}, -0.11386187442988316, 0.18747485207268424,
       1.623655123323989,
       {{-0.8986016938909096, 0.17558736405140821, -0.4020995813500261, 0},
        {0.43693184272458041, 0.27441267077221498, -0.85661441205069788, 0},
        {-0.04006944658577874, -0.94544527271817191, -0.32330740131517421, 0},
        {15.539196235823157, 69.690472978763864, -33.983285311464037, 1}}},
      {2.796098514542623, 4.202187527289494, {-0.3434097812019515, 2.774930021676635, 0},
       {0.6654815542778314, 7.350150170746977, 3.450873403642989}, 0.10480250200451913, -0.3434097812019515,
       2.774930021676635,
       {{0.95458726740286637, 0.12319471389308956, -0.27126778537291985, 0},
        {-0.13527393622383471, 0.99046138651622728, -0.026214576076347026, 0},
        {0.26545076961809433, 0.061719561640961859, 0.96214686229286694, 0},
        {-94.072567347883705, -638.73169208314243, 342.55963636178689, 1}}},
      {1.5190107064976224, 4.482765943593853, {-4.882704155980352, 0.985826695420618, 0.8787334381355784},
       {-1.1556553348859988, 4.071389138007617, 4.482765943593853}, -0.7103603482524439, -1.1556553348859988,
       0.985826695420618,
       {{0.92322733061135753, 0.066650104696508075, 0.37842972868971547, 0},
        {-0.0074981325200650616, 0.98777942349721382, -0.15567783568711185, 0},
        {-0.38418104328680602, 0.14088851642151806, 0.912444711705649, 0},
        {-224.00313065741497, -124.65381759870328, -719.48091160304068, 1}}},
      {6.833203199354196, 14.929784764551753, {6.301262889214173, -2.6432464820134864, -6.040413542775444},
       {22.999101851253155, 4.9003513244335775, 14.929784764551753}, -0.39599547679286395, 6.301262889214173,
       -2.6432464820134864},
  };
  expect_grazing_family_rows(rows);
}

// The box flush with the cylinder's base and reaching its old top, a face
// 0.003 rad off tangent to the side, where a plane tilted 0.2 or 0.3 rad
// about (1, 0.3, 0) through the axis 0.2 below the top cuts the top off
// beyond the corner: the side's mesh, no longer even round the axis, crosses
// the face along the second line for part of its length only, 0.24 or 0.63
// short of it (within half the way between the lines, 0.48 on the copy
// magnified 64 times) at the corner 0.84, 22.6 or 27.7 of its 80.5 at 0.895;
// at 0.8 it runs the line whole (the meshes' pieces stay). Where the pieces
// 0.24 short stayed, the union and the box less the cylinder kept the
// sliver between the lines. The box holds the sliver the whole height (the
// tilted plane stands above the top there): its volume is the circle's
// segment over the chord between the lines times the height; the other
// results are checked against the operands by inclusion-exclusion.
TEST(RimEdgeBox, GrazingFaceBesideASideCutByATiltedPlane) {
  const struct {
    double tilt, a;
  } cases[] = {{0.2, 0.8}, {0.2, 0.84000000000000008}, {0.3, 0.84000000000000008}, {0.2, 0.895}, {0.3, 0.895}};
  constexpr double kOff = 0.003;
  for (const auto& row : cases) {
    const RimEdgeCase c = grazing_case(row.a, kOff, 0.0, kRimTop, 0.0);
    SCOPED_TRACE(testing::Message() << "corner at " << c.a << ", top cut by a plane tilted " << row.tilt);
    const core::Point3 pivot{0, 0, kRimTop - 0.2};
    auto slab = modeling::make_box({-5, -5, kRimTop - 0.2}, {5, 5, kRimTop + 3}).value();
    slab = modeling::transform_body(slab, modeling::rotation_about_axis(pivot, {1, 0.3, 0}, row.tilt)).value();
    const auto whole = modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, kRimRadius, kRimTop).value();
    const auto cylinder = boolean(whole, slab, BooleanOp::Cut).value();
    const auto box = grazing_box(c);
    const double t = 2.0 * kOff;
    const double segment = 0.5 * kRimRadius * kRimRadius * (t - std::sin(t));
    ASSERT_NEAR(shared_area(c), segment, 1e-6 * segment);
    const double held = segment * kRimTop;
    const double vc = adapter::body_mass_properties(cylinder).value().volume;
    const double vb = kBoxWidth * kBoxWidth * kRimTop;
    expect_four_operations(cylinder, box, held, 1e-6 * held, vc, vb);
  }
}

// Rows where every rung that tells the grazing face from the side leaves
// the shells open and the coarse run after them, blind to the 1.1e-5 or
// 8e-5 between the two, traced fewer curves than those rungs: the box
// flush with the cylinder's ends, the face 0.003 rad off tangent, the box
// holding only the sliver (the corner at 6.173), where the coarse run
// traced none and gave the box whole for the box less the cylinder (the
// sliver, 1.4e-7 mm^3, kept: answered now, the line along the box's edge
// taken in closed form, in the table above); the face 0.008 rad off, the
// box from z = -0.5 to 2 over a cylinder from -1 (the corner at 2.405),
// where the box less the cylinder lost the sliver (3.8e-6 mm^3); there the
// rungs' shells were open because the side's line along the box's edge went
// into the box face square to the grazing one too, and the first rung now
// answers (the grazing box face table holds it to its closed form). Each
// operation is refused or right: the intersection against the box's share
// of the disc, the rest by inclusion-exclusion with it where it answers,
// else against the closed form.
TEST(RimEdgeBox, GrazingFaceNotAnsweredByARunBlindToTheSliver) {
  const struct {
    double a, off, zb, zt, zc;
  } cases[] = {{6.173, -0.003, 0.0, kRimTop, 0.0}, {2.4049999999999998, 0.008, -0.5, 2.0, -1.0}};
  for (const auto& row : cases) {
    const RimEdgeCase c = grazing_case(row.a, row.off, row.zb, row.zt, row.zc);
    SCOPED_TRACE(testing::Message() << "corner at " << c.a << ", face " << row.off << " rad off tangent, box from z = "
                                    << c.zb << " to " << c.zt << ", cylinder from z = " << c.zc);
    const auto cylinder = modeling::make_cylinder({0, 0, c.zc}, {0, 0, 1}, kRimRadius, kRimTop - c.zc).value();
    const auto box = grazing_box(c);
    const double held = shared_area(c) * (std::min(c.zt, kRimTop) - std::max(c.zb, c.zc));
    const double vc = kPi * kRimRadius * kRimRadius * (kRimTop - c.zc);
    const double vb = kBoxWidth * kBoxWidth * (c.zt - c.zb);
    const double slack = 1e-12 * (vc + vb);
    const test::Outcome both = test::boolean_outcome(cylinder, box, BooleanOp::Intersect);
    if (both.volume) EXPECT_NEAR(*both.volume, held, 1e-6 * held);
    const double shared = both.volume.value_or(held);
    const struct {
      test::Outcome o;
      double whole;
    } rest[] = {{test::boolean_outcome(cylinder, box, BooleanOp::Union), vc + vb},
                {test::boolean_outcome(cylinder, box, BooleanOp::Cut), vc},
                {test::boolean_outcome(box, cylinder, BooleanOp::Cut), vb}};
    for (const auto& r : rest) {
      if (r.o.volume) EXPECT_NEAR(*r.o.volume + shared, r.whole, slack);
    }
  }
}

}  // namespace
}  // namespace lv::boolean
