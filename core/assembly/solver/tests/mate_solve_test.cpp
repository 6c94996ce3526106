/*
 * Solves small assemblies and checks the placements, the freedoms left, the status and the
 * messages. Several tests start from plate_and_block and add or replace mates built with pair;
 * where the mates can all hold, expect_all_mates_hold evaluates them again from the returned
 * transforms instead of relying on the report. The gear and cam tests skip the solver and read
 * mate_residuals directly, because the sign or the choice of triangle is what matters there. The
 * last tests cover input that cannot be solved sensibly and the JSON form of the report.
 */
#include "core/assembly/solver/mate_solve.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>

#include "kernel/json/writer.hpp"

namespace lv::assembly::solver {
namespace {

using core::Point3;
using core::Vector3;

constexpr Vector3 kAxisX{1, 0, 0};
constexpr Vector3 kY{0, 1, 0};
constexpr Vector3 kAxisZ{0, 0, 1};
constexpr double kScale = 100.0;

// The rotation is a rotation vector in radians. rotation_of_vector leaves the translation at zero,
// so the three slots can simply be written, and the body turns about its own origin before it is
// moved.
RigidTransform placed(Vector3 rotation, Vector3 translation) {
  RigidTransform t = rotation_of_vector(rotation);
  t.m[9] = translation.x;
  t.m[10] = translation.y;
  t.m[11] = translation.z;
  return t;
}

// The primitives are given in the coordinates of their own components, and a and b are indices
// into the component list. Value and flip come last so that plain mates can leave them out.
SolverMate pair(std::string id, MateKind type, std::size_t a, MatePrimitive pa, std::size_t b, MatePrimitive pb,
                double value = 0.0, bool flip = false) {
  return {std::move(id), PairConstraint{a, b, type, flip, value, std::move(pa), std::move(pb)}};
}

// A fixed plate (c1) with its top face at z = 0 and a hole along z at
// (10, 10); a free block (c2) whose bottom face, pin and side sit at its
// own origin, started tilted and lifted.
SolveProblem plate_and_block() {
  SolveProblem p;
  p.scale = kScale;
  p.components.push_back({"c1", RigidTransform::identity(), {0, 0, 0}, true});
  // The start lies off the plate in height and in tilt, so the mates do not hold until the solver
  // has moved the block.
  p.components.push_back({"c2", placed({0.05, -0.04, 0.3}, {3, -2, 6}), {5, 5, 5}, false});
  // Face on face takes away the height and two tilts, which leaves 6 - 3 = 3 freedoms: two slides
  // and the turn about z.
  p.mates.push_back(pair("m1", MateKind::Coincident, 0, MatePlane{{0, 0, 0}, kAxisZ}, 1, MatePlane{{0, 0, 0}, -kAxisZ}));
  return p;
}
void add_concentric(SolveProblem& p) {
  // With the faces already together the axis removes only the two slides, so the turn about z is
  // left.
  p.mates.push_back(pair("m2", MateKind::Concentric, 0, MateAxis{4.0, {10, 10, 0}, kAxisZ}, 1, MateAxis{4.0, {0, 0, 0}, kAxisZ}));
}
void add_parallel_sides(SolveProblem& p) {
  // Stops that last turn. The offset of 20 has no effect, because Parallel compares directions and
  // not positions.
  p.mates.push_back(pair("m3", MateKind::Parallel, 0, MatePlane{{0, 0, 0}, kAxisX}, 1, MatePlane{{20, 0, 0}, kAxisX}));
}

// Switches every mate on, left-out ones included, so it suits only problems whose mates can all
// hold together. With a scale of 100 the bound is 1e-6 * 100 = 1e-4.
void expect_all_mates_hold(const SolveProblem& p, const SolveResult& r) {
  const std::vector<std::uint8_t> all(p.mates.size(), 1);
  const ResidualList rows = mate_residuals(p, r.transforms, all, nullptr);
  for (double v : rows.rows) EXPECT_LE(std::fabs(v), 1e-6 * p.scale);
}

TEST(SolveMates, DegreesOfFreedomAsMatesAreAdded) {
  SolveProblem p = plate_and_block();
  const SolveResult one = solve_mates(p, std::nullopt);
  EXPECT_TRUE(one.report.solved);
  EXPECT_EQ(one.report.status, SolveStatus::UnderConstrained);
  EXPECT_EQ(one.report.dof, 3u);
  EXPECT_EQ(one.report.under_constrained, std::vector<std::string>{"c2"});
  // The fixed plate counts 0, so the block's 3 freedoms are the whole total.
  EXPECT_EQ(one.freedoms, (std::vector<std::size_t>{0, 3}));
  expect_all_mates_hold(p, one);

  add_concentric(p);
  const SolveResult two = solve_mates(p, std::nullopt);
  EXPECT_EQ(two.report.status, SolveStatus::UnderConstrained);
  EXPECT_EQ(two.report.dof, 1u);
  expect_all_mates_hold(p, two);
  // The pin lands in the hole.
  const Point3 pin = apply_point(two.transforms[1], {0, 0, 0});
  // The block's own origin lies on the pin axis, so it has to arrive at the hole's x and y.
  EXPECT_NEAR(pin.x, 10.0, 1e-4);
  EXPECT_NEAR(pin.y, 10.0, 1e-4);

  add_parallel_sides(p);
  const SolveResult three = solve_mates(p, std::nullopt);
  EXPECT_EQ(three.report.status, SolveStatus::FullyConstrained);
  EXPECT_EQ(three.report.dof, 0u);
  EXPECT_TRUE(three.report.under_constrained.empty());
  EXPECT_FALSE(three.report.message.has_value());
  EXPECT_LE(three.report.max_residual, 1e-6 * kScale);
  expect_all_mates_hold(p, three);
}

TEST(SolveMates, NoMates) {
  SolveProblem p;
  p.components.push_back({"c1", RigidTransform::identity(), {}, false});
  p.components.push_back({"c2", placed({}, {5, 0, 0}), {}, false});
  const SolveResult r = solve_mates(p, std::nullopt);
  // With no mates there is nothing to iterate on, and the placements must come back exactly equal
  // to the input.
  EXPECT_EQ(r.report.iterations, 0u);
  // Neither component is fixed, so nothing ties the assembly to the world and both keep their 6
  // freedoms: 6 + 6 = 12.
  EXPECT_EQ(r.report.dof, 12u);
  EXPECT_EQ(r.freedoms, (std::vector<std::size_t>{6, 6}));
  EXPECT_EQ(r.report.status, SolveStatus::UnderConstrained);
  EXPECT_EQ(r.transforms[1], p.components[1].transform);

  // Without movable components no freedom is left, which counts as fully constrained even though
  // there are no mates.
  p.components[0].fixed = p.components[1].fixed = true;
  EXPECT_EQ(solve_mates(p, std::nullopt).report.status, SolveStatus::FullyConstrained);
}

// A copied mate can be met but takes away no further freedom. The later of the two is the one
// reported, so m1 must stay unmarked.
TEST(SolveMates, IdenticalMateIsRedundant) {
  SolveProblem p = plate_and_block();
  p.mates.push_back(p.mates[0]);
  p.mates[1].id = "m2";
  const SolveResult r = solve_mates(p, std::nullopt);
  EXPECT_TRUE(r.report.solved);
  // Solved and status answer different questions: the placements meet the mates, yet the set
  // defines more than it needs to.
  EXPECT_EQ(r.report.status, SolveStatus::OverConstrained);
  EXPECT_EQ(r.report.redundant, std::vector<std::string>{"m2"});
  EXPECT_EQ(r.report.message, "redundant mates: m2 (satisfied, but they over-define the assembly)");
  EXPECT_FALSE(r.mates[0].redundant);
  EXPECT_TRUE(r.mates[1].redundant);
}

TEST(SolveMates, ContradictingDistanceIsLeftOut) {
  SolveProblem p = plate_and_block();
  p.mates.clear();
  // Both mates join the same two faces, so the block would have to sit at z = 10 and z = 20 at
  // once. The first is kept, and the second stays off by 20 - 10 = 10.
  p.mates.push_back(pair("m1", MateKind::Distance, 0, MatePlane{{0, 0, 0}, kAxisZ}, 1, MatePlane{{0, 0, 0}, -kAxisZ}, 10.0));
  p.mates.push_back(pair("m2", MateKind::Distance, 0, MatePlane{{0, 0, 0}, kAxisZ}, 1, MatePlane{{0, 0, 0}, -kAxisZ}, 20.0));
  const SolveResult r = solve_mates(p, std::nullopt);
  // True although one mate is broken, since the flag speaks for the mates that were kept.
  EXPECT_TRUE(r.report.solved);
  EXPECT_EQ(r.report.status, SolveStatus::OverConstrained);
  EXPECT_EQ(r.report.conflicting, std::vector<std::string>{"m2"});
  EXPECT_EQ(r.report.message, "conflicting mates: m2 (left out; change or remove them)");
  EXPECT_TRUE(r.mates[1].conflicting);
  EXPECT_NEAR(r.mates[1].max_residual, 10.0, 1e-4);  // measured with the left-out mate
  EXPECT_NEAR(apply_point(r.transforms[1], {0, 0, 0}).z, 10.0, 1e-4);
}

TEST(SolveMates, ViolatedMatesBetweenFixedComponentsFail) {
  SolveProblem p;
  p.components.push_back({"c1", RigidTransform::identity(), {}, true});
  p.components.push_back({"c2", placed({0.1, 0, 0}, {1, 2, 3}), {}, true});
  for (int k = 1; k <= 9; ++k) {
    // Both planes belong to component 0 and the wanted distance is the default 0, so mate k is off
    // by k wherever the components are. The largest error is 9, the figure in the message.
    p.mates.push_back(pair("m" + std::to_string(k), MateKind::Distance, 0, MatePlane{{0, 0, 0}, kAxisZ}, 0,
                           MatePlane{{0, 0, double(k)}, -kAxisZ}));
  }
  const SolveResult r = solve_mates(p, std::nullopt);
  EXPECT_EQ(r.report.status, SolveStatus::Failed);
  EXPECT_FALSE(r.report.solved);
  // A failed solve does not blame single mates: the list stays empty and only the message tells
  // what happened.
  EXPECT_TRUE(r.report.conflicting.empty());
  EXPECT_EQ(r.report.message, "the mates cannot be satisfied (max error 9.000 mm); components keep their positions");
  // Exact equality, because a failure must hand back the given placements and not the last
  // attempt.
  EXPECT_EQ(r.transforms[0], p.components[0].transform);
  EXPECT_EQ(r.transforms[1], p.components[1].transform);
}

TEST(SolveMates, Drags) {
  SolveProblem p = plate_and_block();
  // Hard: a drag across the plate is allowed and met.
  const Point3 target{40, 30, 0};
  // The target has z = 0 and so lies on the plate. The block's origin can reach it without lifting
  // the face, and both the drag and the mate are met closely.
  const SolveResult hard = solve_mates(p, SolveDrag{1, {0, 0, 0}, target});
  EXPECT_TRUE(hard.report.solved);
  const Point3 at = apply_point(hard.transforms[1], {0, 0, 0});
  EXPECT_NEAR(at.x, 40.0, 1e-4);
  EXPECT_NEAR(at.y, 30.0, 1e-4);
  expect_all_mates_hold(p, hard);

  // Soft: a drag off the plate moves the block as close as the mate allows.
  const SolveResult soft = solve_mates(p, SolveDrag{1, {0, 0, 0}, {40, 30, 50}});
  EXPECT_TRUE(soft.report.solved);
  const Point3 near = apply_point(soft.transforms[1], {0, 0, 0});
  EXPECT_NEAR(near.z, 0.0, 1e-4);
  // Looser than for the hard drag: the pull toward z = 50 cannot be satisfied, so x and y need
  // only come near the target, while the mate itself must still hold.
  EXPECT_NEAR(near.x, 40.0, 1.0);
  EXPECT_NEAR(near.y, 30.0, 1.0);
  expect_all_mates_hold(p, soft);

  // A drag on the fixed plate is ignored.
  const SolveResult plain = solve_mates(p, std::nullopt);
  const SolveResult ignored = solve_mates(p, SolveDrag{0, {0, 0, 0}, {40, 30, 50}});
  // The placements and the whole report, iteration count included, must equal those of a solve
  // without a drag, so a drag on a fixed component may not influence the solve at all.
  EXPECT_EQ(ignored.transforms, plain.transforms);
  EXPECT_EQ(ignored.report, plain.report);
}

TEST(SolveMates, RandomConsistentAssembliesConverge) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed=" << seed);
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    // The braces fix the order of the three draws as x, y, z; constructor arguments in parentheses
    // could be drawn in any order.
    const auto vec = [&](double s) { return Vector3{s * u(rng), s * u(rng), s * u(rng)}; };
    SolveProblem p;
    p.scale = kScale;
    // Gives 2 to 5 components: seed 4 makes 2 and seed 3 makes 5.
    const std::size_t count = 2 + seed % 4;
    std::vector<RigidTransform> truth;
    for (std::size_t i = 0; i < count; ++i) {
      truth.push_back(placed(vec(2.0), vec(50.0)));
      const bool fixed = i == 0;
      // The first component is fixed at its true placement. The others start from theirs,
      // disturbed by up to 0.15 rad and 5 units per axis, so a solution is known to exist near the
      // start.
      const RigidTransform start = fixed ? truth[i] : apply_rigid_transform(placed(vec(0.15), vec(5.0)), truth[i]);
      p.components.push_back({"c" + std::to_string(i + 1), start, {0, 0, 0}, fixed});
    }
    // Mates built from world geometry carried into each component's frame:
    // consistent by construction.
    const auto local_point = [&](std::size_t c, Point3 w) {
      // Undoes apply_point: the translation comes off first, then the inverse rotation is applied.
      // Placing the result with truth[c] gives w again.
      const Vector3 v = apply_inverse_direction(truth[c], w - core::to_point(truth[c].translation()));
      return core::to_point(v);
    };
    const auto local_dir = [&](std::size_t c, Vector3 d) { return apply_inverse_direction(truth[c], d); };
    for (std::size_t i = 1; i < count; ++i) {
      // The remainder lies in 0 to i - 1, so each component is mated to an earlier one. The links
      // form a tree without loops that leads back to the fixed c1.
      const std::size_t j = static_cast<std::size_t>(std::abs(static_cast<long>(rng() % i)));
      const Point3 w = core::to_point(vec(40.0));
      const Vector3 n = core::normalize(vec(1.0));
      // The cross product makes d perpendicular to n, so the shared axis lies in the shared plane.
      // Together the two mates then leave one freedom, the slide along d.
      const Vector3 d = core::normalize(core::cross(n, vec(1.0)));
      p.mates.push_back(pair("m" + std::to_string(p.mates.size() + 1), MateKind::Coincident, j,
                             MatePlane{local_point(j, w), local_dir(j, n)}, i, MatePlane{local_point(i, w), -local_dir(i, n)}));
      p.mates.push_back(pair("m" + std::to_string(p.mates.size() + 1), MateKind::Concentric, j,
                             MateAxis{std::nullopt, local_point(j, w), local_dir(j, d)}, i,
                             MateAxis{std::nullopt, local_point(i, w), local_dir(i, d)}));
    }
    const SolveResult r = solve_mates(p, std::nullopt);
    // The placements are not compared with truth, because the free slide along d allows other
    // correct results; only the residuals decide.
    EXPECT_TRUE(r.report.solved);
    EXPECT_LE(r.report.max_residual, 1e-6 * kScale);
    expect_all_mates_hold(p, r);
  }
}

// A half turn can be read as +pi or -pi. The residual must come out as +pi and neither change sign
// nor wrap to the other end.
TEST(SolveMates, GearResidualOfPiStaysPi) {
  SolveProblem p;
  p.scale = 1.0;
  // The double nearest to pi has a tiny non-zero sine, which would stay in the off-diagonal
  // entries. The matrix is therefore overwritten with exact values below.
  p.components.push_back({"c1", rotation_of_vector({0, 0, std::numbers::pi}), {}, false});
  p.components.push_back({"c2", RigidTransform::identity(), {}, false});
  p.mates.push_back({"m1", GearConstraint{0, 1, false, 1.0, RigidTransform::identity(), RigidTransform::identity(),
                                          MateAxis{std::nullopt, {}, kAxisZ}, MateAxis{std::nullopt, {}, kAxisZ}}});
  // An exact half turn about z.
  p.components[0].transform.m = {-1, 0, 0, 0, -1, 0, 0, 0, 1, 0, 0, 0};
  const std::vector<RigidTransform> t{p.components[0].transform, p.components[1].transform};
  const std::vector<std::uint8_t> on{1};
  const ResidualList rows = mate_residuals(p, t, on, nullptr);
  ASSERT_EQ(rows.rows.size(), 1u);
  EXPECT_EQ(rows.rows[0], std::numbers::pi);

  // Opposite axes turn the same way.
  auto& gear = std::get<GearConstraint>(p.mates[0].constraint);
  // Turns of +0.3 and -0.3 about z must satisfy this gear whichever way axis_b points. About -z
  // the second turn reads +0.3 and about +z it reads -0.3, so the residual has to allow for how
  // the axes face each other.
  gear.axis_b = MateAxis{std::nullopt, {}, -kAxisZ};
  const std::vector<RigidTransform> both{placed({0, 0, 0.3}, {}), placed({0, 0, -0.3}, {})};
  EXPECT_NEAR(mate_residuals(p, both, on, nullptr).rows[0], 0.0, 1e-12);
  gear.axis_b = MateAxis{std::nullopt, {}, kAxisZ};
  EXPECT_NEAR(mate_residuals(p, both, on, nullptr).rows[0], 0.0, 1e-12);
}

TEST(SolveMates, CamOnSharedEdgeUsesEarlierTriangle) {
  // Two triangles sharing the edge x = 0, wound opposite ways; the follower
  // sits 1 above the edge, equally near to both.
  const CamTriangle up{Point3{0, -1, 0}, Point3{0, 1, 0}, Point3{-2, 0, 0}};     // normal +z
  const CamTriangle down{Point3{0, -1, 0}, Point3{0, 1, 0}, Point3{2, 0, 0}};  // normal -z
  SolveProblem p;
  p.scale = 1.0;
  p.components.push_back({"c1", RigidTransform::identity(), {}, true});
  p.components.push_back({"c2", placed({}, {0, 0, 1}), {}, false});
  const std::vector<RigidTransform> t{p.components[0].transform, p.components[1].transform};
  const std::vector<std::uint8_t> on{1};
  // Both orders are tried so that the result is tied to the position in the mesh and not to the
  // side a triangle faces.
  for (const bool up_first : {true, false}) {
    auto mesh = std::make_shared<CamMesh>(up_first ? CamMesh{up, down} : CamMesh{down, up});
    p.mates = {{"m1", CamConstraint{0, 1, false, mesh, MatePoint{0.25, {0, 0, 0}}}}};
    const ResidualList rows = mate_residuals(p, t, on, nullptr);
    ASSERT_EQ(rows.rows.size(), 1u);
    // The follower's centre is 1 above the edge and its radius is 0.25. Against the +z normal that
    // gives 1 - 0.25 = 0.75, against the -z normal -1 - 0.25 = -1.25.
    EXPECT_DOUBLE_EQ(rows.rows[0], up_first ? 0.75 : -1.25);
  }
}

// Input with no sensible answer must still lead to a result of full size. No status or placement
// is expected, just a return with one entry per component and per mate.
TEST(SolveMates, BadInputEndsUnconverged) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    SolveProblem problem;
  };
  SolveProblem nan_plane = plate_and_block();
  std::get<PairConstraint>(nan_plane.mates[0].constraint).prim_a = MatePlane{{0, 0, nan}, kAxisZ};
  SolveProblem zero_normal = plate_and_block();
  std::get<PairConstraint>(zero_normal.mates[0].constraint).prim_b = MatePlane{{0, 0, 0}, {0, 0, 0}};
  SolveProblem nan_scale = plate_and_block();
  nan_scale.scale = nan;
  SolveProblem empty_cam = plate_and_block();
  empty_cam.mates.push_back({"m2", CamConstraint{0, 1, false, std::make_shared<CamMesh>(), MatePoint{1.0, {}}}});
  SolveProblem bad_index = plate_and_block();
  // Index 7 points past the two components of the problem.
  bad_index.mates.push_back(pair("m2", MateKind::Coincident, 0, MatePoint{}, 7, MatePoint{}));
  const Case cases[] = {{"nan plane", nan_plane}, {"zero normal", zero_normal}, {"nan scale", nan_scale},
                        {"empty cam", empty_cam}, {"index out of range", bad_index}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The drag target is NaN in every case, so the solver meets a bad drag together with the bad
    // problem.
    const SolveResult r = solve_mates(c.problem, SolveDrag{1, {0, 0, 0}, {nan, 0, 0}});
    EXPECT_EQ(r.transforms.size(), c.problem.components.size());
    EXPECT_EQ(r.mates.size(), c.problem.mates.size());
  }
}

// Fixes the key order and the rule that empty lists are dropped: conflicting is left empty here,
// and its key is absent from the text.
TEST(SolveMates, ReportJson) {
  SolveReport report;
  report.status = SolveStatus::OverConstrained;
  report.dof = 2;
  report.iterations = 7;
  report.max_residual = 0.5;
  report.redundant = {"m2"};
  report.under_constrained = {"c2", "c3"};
  report.message = "redundant mates: m2 (satisfied, but they over-define the assembly)";
  std::string out;
  json::JsonWriter w(out);
  write_solve_report(w, report);
  EXPECT_EQ(out,
            R"j({"status":"over_constrained","solved":true,"dof":2,"iterations":7,"maxResidual":0.5,"redundant":["m2"],)j"
            R"j("underConstrained":["c2","c3"],"message":"redundant mates: m2 (satisfied, but they over-define the assembly)"})j");
}

}  // namespace
}  // namespace lv::assembly::solver
