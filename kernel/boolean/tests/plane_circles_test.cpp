// Booleans of bodies whose circles on a shared plane come within the
// tolerance of each other: two cylinders standing on one base plane whose
// bottom rims lie apart, tangent or crossing by a hair, one outside the
// other or one inside the other, where they touch at a vertex of both rims
// or between vertices; and a cylinder whose rim passes a hair beside the
// corner of a box standing on its base plane. Both bodies are also turned
// off the coordinate axes. Every operation answers with the closed form's
// volume (the lens of the two discs, or the disc's part of the box's
// corner, times the lower height; the union and the cuts by
// inclusion-exclusion), or, where the bodies touch within the kernel's
// tolerance, is refused for the tangency.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "boolean_fixtures.hpp"
#include "kernel/boolean/boolean_driver.hpp"
#include "kernel/boolean/ladder.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/meshing/face_mesh_memo.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/modeling/revolve.hpp"
#include "kernel/modeling/transform_body.hpp"

// A namespace of its own: the suite's files are compiled together.
namespace lv::boolean::plane_circles {
namespace {

using core::Point3;
using core::Vector3;
using lv::core::kPi;

// The area two discs of radii r1 and r2 whose centres lie d apart have in
// common.
double lens_area(double r1, double r2, double d) {
  if (d >= r1 + r2) return 0.0;
  if (d <= std::abs(r1 - r2)) return kPi * std::min(r1, r2) * std::min(r1, r2);
  const double a1 = std::acos(std::clamp((d * d + r1 * r1 - r2 * r2) / (2 * d * r1), -1.0, 1.0));
  const double a2 = std::acos(std::clamp((d * d + r2 * r2 - r1 * r1) / (2 * d * r2), -1.0, 1.0));
  return r1 * r1 * (a1 - 0.5 * std::sin(2 * a1)) + r2 * r2 * (a2 - 0.5 * std::sin(2 * a2));
}

// The area of the disc of radius r about the origin beyond x = cx and
// y = cy (a corner in the first quadrant, on or near the circle).
double corner_area(double r, double cx, double cy) {
  if (cx * cx + cy * cy >= r * r) return 0.0;
  const auto primitive = [r](double x) { return 0.5 * (x * std::sqrt(r * r - x * x) + r * r * std::asin(x / r)); };
  const double x1 = std::sqrt(r * r - cy * cy);
  return primitive(x1) - primitive(cx) - cy * (x1 - cx);
}

api::BodyHandle turned(const api::BodyHandle& body, bool turn) {
  if (!turn) return body;
  return modeling::transform_body(body, modeling::rotation_about_axis({0.3, -0.2, 0.1},
                                                                      core::normalize(Vector3{1, 2, 3}), 0.7))
      .value();
}


// Two bodies and the volumes of each and of their common part.
struct Pair {
  api::BodyHandle a;
  api::BodyHandle b;
  double in_a;
  double in_b;
  double both;
};

// The four operations answer with their closed forms' volumes, within a
// hundred-millionth of the operands' (a lens thinner than a rung's
// tolerance may be lost whole: one 1e-5 deep holds 2.6e-7). Where the
// bodies touch within the kernel's tolerance (`tangent`), an operation may
// instead be refused for the tangency, which it names.
void expect_operations(const Pair& p, bool tangent) {
  const struct {
    const api::BodyHandle* x;
    const api::BodyHandle* y;
    BooleanOp op;
    const char* name;
    double volume;
  } runs[] = {
      {&p.a, &p.b, BooleanOp::Union, "union", p.in_a + p.in_b - p.both},
      {&p.a, &p.b, BooleanOp::Intersect, "intersection", p.both},
      {&p.a, &p.b, BooleanOp::Cut, "a - b", p.in_a - p.both},
      {&p.b, &p.a, BooleanOp::Cut, "b - a", p.in_b - p.both},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.name);
    const test::Outcome got = test::boolean_outcome(*run.x, *run.y, run.op);
    if (!got.volume && tangent && got.problem.find(" is tangent to ") != std::string::npos) continue;
    EXPECT_TRUE(got.volume) << got.problem;
    if (got.volume) EXPECT_NEAR(*got.volume, run.volume, 1e-8 * (p.in_a + p.in_b));
  }
}

// Two cylinders of radii 3 and 2, heights 4 and 6, on the plane z = 0: the
// second's centre in the direction `toward` from the first's, at the
// distance that leaves their rims `gap` apart (crossing for a gap below
// zero), outside each other or the second inside the first. Toward 0 they
// come nearest at a vertex of both rims.
struct Rims {
  bool inside;
  double toward;
  bool turn;
  double gap;
};

void expect_rims(const Rims& row) {
  constexpr double r1 = 3;
  constexpr double r2 = 2;
  constexpr double h1 = 4;
  constexpr double h2 = 6;
  SCOPED_TRACE(testing::Message() << (row.inside ? "inside" : "outside") << " toward " << row.toward
                                  << (row.turn ? " turned" : "") << " gap " << row.gap);
  const double d = row.inside ? r1 - r2 - row.gap : r1 + r2 + row.gap;
  const Point3 c2{d * std::cos(row.toward), d * std::sin(row.toward), 0};
  const Pair p{turned(modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, r1, h1).value(), row.turn),
               turned(modeling::make_cylinder(c2, {0, 0, 1}, r2, h2).value(), row.turn), kPi * r1 * r1 * h1,
               kPi * r2 * r2 * h2, lens_area(r1, r2, d) * std::min(h1, h2)};
  expect_operations(p, std::abs(row.gap) <= 1e-6);
}

// Rims 1e-5 and 1e-6 apart, tangent, and crossing by as much, where every
// rung's tolerance takes them for touching. Split at their point of
// contact (as the closed form took circles within the tolerance of
// touching), the base's face of the outer cylinder between the rims of
// one inside the other walked that point twice, a wire no face takes, and
// the union and the outer less the inner found no boundary shells at any
// rung. Rims that do not cross now bound that face with two wires apart.
// Where both rims have a vertex at their nearest point (toward 0), every
// rung's tolerance took the two vertices for one: 1e-5 apart, the face
// between them walked it twice and no rung found boundary shells; 1e-5
// deep in each other, the union and a cut answered 1.5e-5 to 4.2e-5 off.
// The sides' gap now asks for a rung at a quarter of it, which tells the
// vertices apart. One inside the other 1e-6 apart, the gap lies within
// four times the tolerance within which the sides touch, and every rung
// took the vertices for one: the union and the outer less the inner (in
// the cylinders' own frame the intersection too) found no boundary shells.
// A rung at a quarter of that gap, on a copy magnified for it, now runs
// after the others have failed. In the own frame that copy puts the
// outer's top on a side of the weld's cells, where the crossing of the
// plane with the inner side broke into thousands of pieces.
TEST(PlaneCircles, CylinderRimsWithinTheToleranceOfEachOther) {
  for (const bool inside : {false, true}) {
    for (const double toward : {0.0, 0.37}) {
      for (const bool turn : {false, true}) {
        for (const double gap : {1e-5, 1e-6, 0.0, -1e-6, -1e-5}) expect_rims({inside, toward, turn, gap});
      }
    }
  }
}

// A cylinder of radius 3 and height 4 about z on z = 0, and a box on that
// plane whose corner lies on the rim's radius in the direction `toward`,
// `gap` outside the rim (inside for a gap below zero), the box beyond the
// corner in x and y.
Pair corner_pair(double toward, bool turn, double gap) {
  constexpr double r = 3;
  constexpr double h = 4;
  constexpr double hb = 5;
  const double cx = (r + gap) * std::cos(toward);
  const double cy = (r + gap) * std::sin(toward);
  return {turned(modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, r, h).value(), turn),
          turned(modeling::make_box({cx, cy, 0}, {cx + 4, cy + 4, hb}).value(), turn), kPi * r * r * h, 16 * hb,
          corner_area(r, cx, cy) * std::min(h, hb)};
}

void expect_corner(double toward, bool turn, double gap) {
  SCOPED_TRACE(testing::Message() << "toward " << toward << (turn ? " turned" : "") << " gap " << gap);
  expect_operations(corner_pair(toward, turn, gap), false);
}

TEST(PlaneCircles, CylinderRimBesideABoxCorner) {
  for (const bool turn : {false, true}) {
    for (const double gap : {1e-5, 1e-6, 0.0, -1e-6, -1e-5}) expect_corner(0.4, turn, gap);
    for (const double gap : {1e-5, 1e-6}) expect_corner(kPi / 4, turn, gap);
  }
}

// The corner on the rim, or 1e-5 inside it, halfway along one of the rim's
// quarter arcs, where the box's sides meet the cylinder's at the same
// angle. On the rim, the side's mesh has a row of corners on the box's
// edge, and each of the box's two sides meets the side along that edge, a
// curve that runs along the sides' boundary. Each side alone puts the
// cylinder's side on one side of the curve inside the box; the first
// pair's curve split the side with that pair's status, which passed to the
// whole cylinder, and every rung's shell was open ("not oriented and
// closed"). The box only touches the side there: both sides of the curve
// lie outside it. 1e-5 inside, the box's sides cross the cylinder's 1.4e-5
// beside the edge, which every rung took for the edge: the union, the
// intersection and the box less the cylinder found no boundary shells. The
// edge's gap to the side now asks for a rung at a quarter of it.
TEST(PlaneCircles, CylinderRimThroughABoxCornerHalfwayAlongAnArc) {
  for (const bool turn : {false, true}) {
    for (const double gap : {0.0, -1e-5}) expect_corner(kPi / 4, turn, gap);
  }
}

// The corner 1e-6 inside the rim there, in the box's frame and turned.
// The corner's sliver inside the cylinder (4e-12 mm^3, its section a
// triangle with sides of 1.4e-6) is thinner than every rung, and the
// edge's gap to the side lies within four times the tolerance within which
// the kernel takes the two for touching, so that no rung is run for it:
// every rung answers the intersection empty. The empty answer was refused
// for a corner of the side's mesh 7e-7 inside the box; it now stands, the
// check taking points that near for touching as the rungs do.
TEST(PlaneCircles, CylinderRimAroundABoxCornerHalfwayAlongAnArc) {
  for (const bool turn : {false, true}) expect_corner(kPi / 4, turn, -1e-6);
}

// What an operation answers, to the bit: its volume's bits (none where it
// is refused or invalid), its faces, why it was refused, and what its
// ladder ran.
struct Answer {
  std::optional<std::uint64_t> volume_bits;
  std::size_t faces = 0;
  std::string problem;
  LadderStats ladder;
};

Answer answer_of(const api::BodyHandle& x, const api::BodyHandle& y, BooleanOp op) {
  ladder_stats() = {};
  const auto r = boolean(x, y, op);
  Answer got;
  got.ladder = ladder_stats();
  if (!r) {
    got.problem = r.error().message;
    return got;
  }
  const auto solid = topology::solid_of(*r);
  if (!solid) {
    got.problem = solid.error().message;
    return got;
  }
  for (const auto& shell : (*solid)->boundaries) got.faces += shell.faces.size();
  if (const auto report = adapter::check_solid_validity(**solid); !report.valid) {
    got.problem = report.problem.value_or("invalid");
    return got;
  }
  const auto props = adapter::body_mass_properties(*r);
  if (props) got.volume_bits = std::bit_cast<std::uint64_t>(props->volume);
  return got;
}

// An operation answers the same bits, faces and rungs cold (every memo
// forgotten before it) as after the other operations of its row and of the
// rows before it, in either order: the rows' cylinders are the same, their
// boxes 9e-6 apart, and each operation's operands are made anew, so that
// the memos serve each what they kept of the others (a mesh served 1e-6
// off is an intersection that finds no boundary shells). The rows are the
// corner 1e-6 and 1e-5 inside the rim halfway along an arc, each rung's
// answer close to its tolerance, where a Boolean was once seen to answer
// after other rows as it did not alone.
TEST(PlaneCircles, CornerOperationsAnswerAlikeColdAndAfterTheOtherRows) {
  struct Row {
    bool turn;
    double gap;
  };
  const Row rows[] = {{false, -1e-6}, {false, -1e-5}, {true, -1e-6}, {true, -1e-5}};
  const BooleanOp ops[] = {BooleanOp::Union, BooleanOp::Intersect, BooleanOp::Cut, BooleanOp::Cut};
  // Operation k of row j, the last one the box less the cylinder.
  const auto run = [&](const Row& row, std::size_t k) {
    const Pair p = corner_pair(kPi / 4, row.turn, row.gap);
    return k < 3 ? answer_of(p.a, p.b, ops[k]) : answer_of(p.b, p.a, ops[k]);
  };
  std::vector<Answer> cold;
  for (const Row& row : rows) {
    for (std::size_t k = 0; k < 4; ++k) {
      meshing::forget_face_meshes();
      cold.push_back(run(row, k));
    }
  }
  for (const bool backward : {false, true}) {
    meshing::forget_face_meshes();
    for (std::size_t n = 0; n < 4; ++n) {
      const std::size_t j = backward ? 3 - n : n;
      for (std::size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(testing::Message() << "row " << j << " operation " << k << (backward ? " backward" : ""));
        const Answer warm = run(rows[j], k);
        const Answer& alone = cold[4 * j + k];
        EXPECT_EQ(warm.volume_bits, alone.volume_bits);
        EXPECT_EQ(warm.faces, alone.faces);
        EXPECT_EQ(warm.problem, alone.problem);
        EXPECT_TRUE(warm.ladder == alone.ladder) << "tried " << warm.ladder.tried << " against " << alone.ladder.tried;
      }
    }
  }
}

}  // namespace
}  // namespace lv::boolean::plane_circles
