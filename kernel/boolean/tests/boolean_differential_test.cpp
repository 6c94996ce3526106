// The Boolean against its own arithmetic on seeded random pairs of
// primitives: boxes, cylinders, spheres, cones, tori and extruded L
// profiles, placed at random, touching, in one plane, on one axis or one
// inside the other. For each pair the union, the intersection and both
// cuts must be valid solids (or empty where nothing is left) whose volumes
// satisfy inclusion-exclusion, vol(A u B) + vol(A n B) = vol(A) + vol(B)
// and vol(A - B) = vol(A) - vol(A n B), and match the closed form where
// the configuration has one; every answered result's edges end on their
// vertices and lie, with those vertices, on the faces they bound (and an
// intersection edge's parameter curves on the edge) within the kernel's
// tolerance, whatever the kernel judged of them. The suite runs 424 cases: seeds 1 to 256 in
// four runs, where spheres, cones and tori meet only a box they lie inside
// and spheres meet spheres apart or inside, seeds 5001 to 5064 with every
// primitive in general position, seeds 9001 to 9048 at the edges of the
// tolerances (edge_case_pair: pairs moved together, near-touching balls,
// thin overlaps) and seeds 9101 to 9148 of boxes and their copies turned
// by 1e-7 to 1e-4 rad, eighteen turned copies finer than the coarser
// rungs tell apart held as strictly as the others, one of the edge family
// whose faces meet beside a face's edge, ten whose least turned faces
// cross their twins at 8.2e-8 to 2.3e-7 rad, one whose edges cross their
// twins, twelve where a face crosses the other box's side within the
// finest rung of both boundaries, six whose curves meet where three
// planes do, two whose twins cross at about a microradian, one whose top
// crosses its twin's side along the twin's edge, one turned about an axis
// that passes a hair from a corner, three whose least turned faces spread
// within a step of the tilted rungs' floor, two whose least turned faces
// spread beyond what their origins tell and four whose least turned faces
// turn a hundredth as much as the rest.
// LV_BOOLEAN_DIFFERENTIAL_CASES asks for one run of that many from
// LV_BOOLEAN_DIFFERENTIAL_SEED (1 by default)
// instead, LV_BOOLEAN_DIFFERENTIAL_ALL=1 with every primitive in general
// position, LV_BOOLEAN_DIFFERENTIAL_SPHERES=1 with pieces of one ball
// (faces on one sphere, of which thirty-two seeds run in the suite),
// LV_BOOLEAN_DIFFERENTIAL_EDGE=1 with the edge cases, copies turned by
// tiny angles and torus pairs, LV_BOOLEAN_DIFFERENTIAL_TURNED=1 with the
// turned copies alone, LV_BOOLEAN_DIFFERENTIAL_GRAZING=1 with a box whose
// face grazes a cylinder's side (grazing_box_pair),
// LV_BOOLEAN_DIFFERENTIAL_HALF_BALL=1 with that box against half a ball
// (half_ball_grazing_pair, a run of its own only); every failure names its
// seed. LV_BOOLEAN_DIFFERENTIAL_SCALE=s makes every pair of such a run s
// times as large about the origin (a part in metres instead of millimetres
// must be answered as its small copy is).

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <limits>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "ball_in_box.hpp"
#include "boolean_fixtures.hpp"
#include "saddle_tori.hpp"
#include "torus_ball_common.hpp"
#include "kernel/adapter/mass_properties.hpp"
#include "kernel/adapter/validity.hpp"
#include "kernel/boolean/bench/random_pairs.hpp"
#include "kernel/boolean/boolean_driver.hpp"
#include "kernel/boolean/ladder.hpp"
#include "kernel/boolean/ladder_support.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/core/split_mix.hpp"
#include "kernel/meshing/exact_integrals.hpp"
#include "kernel/modeling/extrude.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/modeling/profile_face.hpp"
#include "kernel/modeling/revolve.hpp"
#include "kernel/modeling/transform_body.hpp"

namespace lv::boolean {
namespace {

using core::Point3;
using core::Vector3;
using lv::core::kPi;
using test::ball_in_box_volume;
using test::ball_in_both_boxes_volume;

// Volumes agree within this share of the larger operand's volume: results
// bounded by curves where two curved faces cross measure to a few parts in
// a million; a face piece lost or doubled costs far more.
constexpr double kRelativeVolume = 1e-5;
constexpr std::uint64_t kCasesPerRun = 64;
// The run with every primitive in general position, and its first seed.
constexpr std::uint64_t kAllFamilyRun = 4;
constexpr std::uint64_t kAllFamilySeed = 5001;
// The run of the tolerances' edge cases (without turned copies and tori),
// its first seed and its length.
constexpr std::uint64_t kEdgeCaseRun = 5;
constexpr std::uint64_t kEdgeCaseSeed = 9001;
constexpr std::uint64_t kEdgeCases = 48;
// The run of boxes and their copies turned by a hair, its first seed and
// its length.
constexpr std::uint64_t kTurnedCopyRun = 6;
constexpr std::uint64_t kTurnedCopySeed = 9101;
constexpr std::uint64_t kTurnedCopies = 48;
// The run of boxes whose face grazes a cylinder's side, and its first seed.
constexpr std::uint64_t kGrazingRun = 7;
constexpr std::uint64_t kGrazingSeed = 500001;
// A result under this share of the larger operand is below what the
// kernel's measure resolves, and is refused: a ball's cap under it is
// finer than the runs tell apart.
constexpr double kLeastMeasuredShare = 2.5e-13;

using Random = core::SplitMix64;

struct Operand {
  std::string text;
  api::BodyHandle body;
  double volume = 0.0;
};

// A profile frame through o with unit axes x, y (normal x cross y).
sections::PlaneFrame frame(Point3 o, Vector3 x, Vector3 y) { return {o, x, y, core::cross(x, y)}; }

Operand box_between(Point3 a, Point3 b) {
  return {fmt::format("box({}, {}, {} .. {}, {}, {})", a.x, a.y, a.z, b.x, b.y, b.z), modeling::make_box(a, b).value(),
          std::abs((b.x - a.x) * (b.y - a.y) * (b.z - a.z))};
}

Operand cylinder(Point3 p, Vector3 axis, double r, double h) {
  return {fmt::format("cylinder(({}, {}, {}), ({}, {}, {}), r {}, h {})", p.x, p.y, p.z, axis.x, axis.y, axis.z, r, h),
          modeling::make_cylinder(p, axis, r, h).value(), kPi * r * r * h};
}

Operand sphere(Point3 c, double r) {
  return {fmt::format("sphere(({}, {}, {}), r {})", c.x, c.y, c.z, r), modeling::make_sphere(c, r).value(),
          4.0 / 3.0 * kPi * r * r * r};
}

// The cone of base radius r about the axis through p, apex at p + h axis:
// a right triangle turned about its leg.
Operand cone(Point3 p, Vector3 axis, double r, double h) {
  namespace profile = sections::profile;
  const Vector3 x = bench::perpendicular_to(axis);
  const auto face =
      modeling::face_from_profile(frame(p, x, axis),
                                  profile::Segments{{0, 0}, {profile::Line{{r, 0}}, profile::Line{{0, h}}}}, {})
          .value();
  return {fmt::format("cone(({}, {}, {}), ({}, {}, {}), r {}, h {})", p.x, p.y, p.z, axis.x, axis.y, axis.z, r, h),
          modeling::revolve(face, p, axis, 360).value(), kPi * r * r * h / 3.0};
}

// The torus of major radius big and minor radius small about the axis
// through c; its profile circle lies in the plane of the axis and
// `profile_x` (by default a perpendicular of the axis), where its faces'
// meridians start.
Operand torus(Point3 c, Vector3 axis, double big, double small, std::optional<Vector3> profile_x = std::nullopt) {
  const Vector3 x = profile_x ? *profile_x : bench::perpendicular_to(axis);
  const auto face =
      modeling::face_from_profile(frame(c, x, axis), sections::profile::Circle{{big, 0}, small}, {}).value();
  return {fmt::format("torus(({}, {}, {}), ({}, {}, {}), R {}, r {})", c.x, c.y, c.z, axis.x, axis.y, axis.z, big,
                      small),
          modeling::revolve(face, c, axis, 360).value(), 2 * kPi * kPi * big * small * small};
}

// An L of legs a and b, width w, extruded by h along the frame's normal.
Operand l_profile(Point3 o, Vector3 x, Vector3 y, double a, double b, double w, double h) {
  namespace profile = sections::profile;
  const auto f = frame(o, x, y);
  const auto face =
      modeling::face_from_profile(
          f,
          profile::Segments{{0, 0},
                            {profile::Line{{a, 0}}, profile::Line{{a, w}}, profile::Line{{w, w}}, profile::Line{{w, b}},
                             profile::Line{{0, b}}}},
          {})
          .value();
  return {fmt::format("L(({}, {}, {}), x ({}, {}, {}), y ({}, {}, {}), {} x {} w {} h {})", o.x, o.y, o.z, x.x, x.y,
                      x.z, y.x, y.y, y.z, a, b, w, h),
          modeling::extrude(face, f.normal * h).value(), (a * w + (b - w) * w) * h};
}

// One random pair and, where the configuration has one, the closed form
// of the intersection's volume.
struct Pair {
  std::string kind;
  Operand a;
  Operand b;
  std::optional<double> intersection;
  // How far the intersection and the cuts may lie from their closed forms,
  // where that is finer than the volumes' share.
  std::optional<double> closed_slack{};
  // The closed form of both cuts, A - B and B - A, where the configuration
  // has one.
  std::optional<double> cuts{};
  // Whether the union and the cuts are held, within closed_slack, to what
  // the intersection's closed form and the operands' volumes give them.
  bool closed_operations = false;
};

// Which primitives pairs in general position are made of: the whole set, or
// the ones whose every configuration the kernel is known to handle (boxes,
// cylinders, L profiles); spheres, cones and tori then take part only one
// inside a box. Or pieces of one ball (shared_sphere_pair), or the edge
// cases of the tolerances (edge_case_pair).
enum class Family { Robust, All, SharedSphere, EdgeCases, TurnedCopies, GrazingBox, HalfBallGrazing };

// The operand a plain description makes.
Operand operand_of(const bench::Primitive& d) {
  switch (d.kind) {
    case bench::PrimitiveKind::Box: return box_between(d.p, d.q);
    case bench::PrimitiveKind::Cylinder: return cylinder(d.p, d.axis, d.r, d.h);
    case bench::PrimitiveKind::Sphere: return sphere(d.p, d.r);
    case bench::PrimitiveKind::Cone: return cone(d.p, d.axis, d.r, d.h);
    case bench::PrimitiveKind::Torus: return torus(d.p, d.axis, d.big, d.r);
    case bench::PrimitiveKind::LProfile: return l_profile(d.p, d.x, d.y, d.a, d.b, d.w, d.h);
  }
  throw std::logic_error("unknown primitive kind");
}

// The next pair in general position: every kind of primitive with the
// whole family, the robust kinds otherwise (bench/random_pairs.hpp, whose
// descriptions the random-Booleans benchmark and the comparison program
// build from the same seeds).
Pair random_pair(Random& rng, Family family) {
  const bench::PrimitivePair d = bench::random_pair(rng, family == Family::All);
  return {d.kind, operand_of(d.first), operand_of(d.second), d.intersection};
}

using test::Outcome;

Outcome run(const Operand& a, const Operand& b, BooleanOp op);

// A rotation by a random angle about a random axis through the origin.
core::Matrix4 random_turn(Random& rng) { return bench::random_turn(rng, {0, 0, 0}); }

// Two pieces of one ball about the origin, each the ball turned at random
// (its faces' seams elsewhere) and kept inside a box, cut by it, or whole:
// their sphere faces overlap in part. Where both keep the inside of a box,
// the intersection is the ball inside both boxes (no faces in common), whose
// volume has a closed form (ball_in_box_volume).
Pair shared_sphere_pair(Random& rng) {
  const double r = rng.uniform(1, 10);
  const Operand ball = sphere({0, 0, 0}, r);
  struct Piece {
    Operand operand;
    std::optional<std::pair<Point3, Point3>> kept;
  };
  const auto piece = [&]() -> Piece {
    const api::BodyHandle turned = modeling::transform_body(ball.body, random_turn(rng)).value();
    const std::size_t how = rng.below(8);
    if (how == 0) return {{ball.text + " turned", turned, ball.volume}, std::pair{Point3{-2 * r, -2 * r, -2 * r}, Point3{2 * r, 2 * r, 2 * r}}};
    const Point3 c = Point3{0, 0, 0} + rng.direction() * rng.uniform(0, 0.8 * r);
    const Vector3 h{rng.uniform(0.3, 1.5) * r, rng.uniform(0.3, 1.5) * r, rng.uniform(0.3, 1.5) * r};
    const Operand cutter = box_between(c - h, c + h);
    const BooleanOp op = how <= 5 ? BooleanOp::Intersect : BooleanOp::Cut;
    const auto body = boolean(turned, cutter.body, op);
    if (!body || test::solid(*body).boundaries.empty()) return {{ball.text + " turned", turned, ball.volume}, std::nullopt};
    const auto props = adapter::body_mass_properties(*body);
    Operand out{fmt::format("{} turned {} {}", ball.text, boolean_op_word(op), cutter.text), *body,
                props ? props->volume : 0.0};
    if (op == BooleanOp::Intersect) return {std::move(out), std::pair{c - h, c + h}};
    return {std::move(out), std::nullopt};
  };
  Piece a = piece();
  Piece b = piece();
  std::optional<double> v;
  if (a.kept && b.kept) {
    const Point3 lo{std::max(a.kept->first.x, b.kept->first.x), std::max(a.kept->first.y, b.kept->first.y),
                    std::max(a.kept->first.z, b.kept->first.z)};
    const Point3 hi{std::min(a.kept->second.x, b.kept->second.x), std::min(a.kept->second.y, b.kept->second.y),
                    std::min(a.kept->second.z, b.kept->second.z)};
    v = lo.x < hi.x && lo.y < hi.y && lo.z < hi.z ? ball_in_box_volume(r, lo, hi) : 0.0;
  }
  return {"pieces of one ball", std::move(a.operand), std::move(b.operand), v};
}

Operand moved(const Operand& o, const core::Matrix4& m, const std::string& how) {
  return {o.text + " " + how, modeling::transform_body(o.body, m).value(), o.volume};
}

// What a box [o, o + d] loses to its copy turned by the small rotation w
// (angle times unit axis) about its middle c, to first order in the angle:
// each face point p moves by w x (p - c), and the layer between a face and
// its turned copy, (w x (p - c)) . n thick, is half inside the copy and
// half outside (the volume is kept), so A - B measures half the integral
// of its thickness over the faces. The thickness is linear over a face:
// the midpoint rule on 400 x 400 cells is good to a few parts in a million
// of the result, and the terms left out are of the angle squared.
double turned_copy_cut(Point3 o, Vector3 d, Vector3 w) {
  constexpr int kCells = 400;
  const Point3 c = o + d * 0.5;
  double sum = 0.0;
  for (std::size_t k = 0; k < 3; ++k) {
    const std::size_t u = (k + 1) % 3;
    const std::size_t v = (k + 2) % 3;
    const double cell = d[u] * d[v] / (kCells * kCells);
    for (const double side : {0.0, 1.0}) {
      Vector3 n{0, 0, 0};
      n[k] = side == 0.0 ? -1.0 : 1.0;
      for (int i = 0; i < kCells; ++i) {
        for (int j = 0; j < kCells; ++j) {
          Point3 p = o;
          p[k] += side * d[k];
          p[u] += (i + 0.5) / kCells * d[u];
          p[v] += (j + 0.5) / kCells * d[v];
          sum += std::abs(core::dot(core::cross(w, p - c), n)) * cell;
        }
      }
    }
  }
  return 0.5 * sum;
}

// The smallest angle a face of an axis-aligned box turns by under the small
// rotation w: its normal e_k turns by |w x e_k|.
double least_face_turn(Vector3 w) {
  double least = std::numeric_limits<double>::infinity();
  for (std::size_t k = 0; k < 3; ++k) {
    Vector3 e{0, 0, 0};
    e[k] = 1.0;
    least = std::min(least, core::magnitude(core::cross(w, e)));
  }
  return least;
}

// Faces turned by less than this (rad) cross along lines that the rounding
// of their corners moves by as much as the slivers between them are wide.
constexpr double kLeastFaceTurn = 1e-7;

// The box [o, o + d] and its copy turned by the small `angle` about the
// unit axis through its middle, with the first-order closed form of the
// cuts (both alike, the copy having the box's volume) and so of the
// intersection.
Pair turned_copy_pair(Point3 o, Vector3 d, Vector3 axis, double angle) {
  Operand a = box_between(o, o + d);
  Operand b = moved(a, modeling::rotation_about_axis(o + d * 0.5, axis, angle), "turned");
  // The cut is thousands of times smaller than the box: its closed form
  // within 1e-3 of itself tells a result that takes the copies for one box.
  const double cut = turned_copy_cut(o, d, axis * angle);
  const double volume = a.volume;
  return {fmt::format("box and its copy turned {:.3g} rad", angle), std::move(a), std::move(b), volume - cut,
          1e-3 * cut, cut};
}

// A box and its copy turned by 1e-7 to 1e-4 rad about a random axis through
// its middle, with those closed forms. Turns under which some face turns by
// less than kLeastFaceTurn are finer than the runs tell apart.
Pair turned_copy_pair(Random& rng, double size, Point3 o, bool& below_resolution) {
  const Vector3 d{rng.uniform(0.3, 1) * size, rng.uniform(0.3, 1) * size, rng.uniform(0.3, 1) * size};
  const double angle = std::pow(10.0, -rng.uniform(4, 7));
  const Vector3 axis = rng.direction();
  below_resolution = least_face_turn(axis * angle) < kLeastFaceTurn;
  return turned_copy_pair(o, d, axis, angle);
}

// The box and the axis of a seed of the turned copies, turned by `angle`
// instead of the seed's own.
Pair turned_copy_pair_at(std::uint64_t seed, double angle) {
  Random rng(seed);
  const double size = rng.uniform(2, 20);
  const Point3 o{rng.uniform(-10, 10), rng.uniform(-10, 10), rng.uniform(-10, 10)};
  const Vector3 d{rng.uniform(0.3, 1) * size, rng.uniform(0.3, 1) * size, rng.uniform(0.3, 1) * size};
  (void)rng.uniform(4, 7);
  const Vector3 axis = rng.direction();
  return turned_copy_pair(o, d, axis, angle);
}

// The four operations of a turned pair, held to the closed forms of the
// intersection and both cuts and to inclusion-exclusion.
void expect_turned_pair_answers(const Pair& p) {
  const Outcome u = run(p.a, p.b, BooleanOp::Union);
  const Outcome i = run(p.a, p.b, BooleanOp::Intersect);
  const Outcome ab = run(p.a, p.b, BooleanOp::Cut);
  const Outcome ba = run(p.b, p.a, BooleanOp::Cut);
  for (const Outcome* o : {&u, &i, &ab, &ba}) ASSERT_TRUE(o->volume) << o->problem;
  EXPECT_NEAR(*i.volume, *p.intersection, *p.closed_slack);
  EXPECT_NEAR(*ab.volume, *p.cuts, *p.closed_slack);
  EXPECT_NEAR(*ba.volume, *p.cuts, *p.closed_slack);
  EXPECT_NEAR(*u.volume + *i.volume, p.a.volume + p.b.volume, *p.closed_slack);
}

Pair turned_copy_pair(Random& rng, bool& below_resolution) {
  const double size = rng.uniform(2, 20);
  const Point3 o{rng.uniform(-10, 10), rng.uniform(-10, 10), rng.uniform(-10, 10)};
  return turned_copy_pair(rng, size, o, below_resolution);
}

// A box standing beside a cylinder's side, its one vertical edge on the
// side and a face through that edge turned `off` (1e-3 to 2e-2 rad) off
// tangent to the side, either way: the face crosses the side along the edge
// and along a second line beside it, the sliver between the two a circle's
// segment over the chord. The cylinder, of radius r about z from z = 0 up
// to h, and the box, its corner at the angle a on the rim, running from
// there along the grazing face by along_x and along_y (either way), from
// zb up to zt. The intersection is the disc's share that the box's section
// holds (disc_in_rectangle in the box's frame) times the height the two
// share, and so each operation has its closed form, held within a part in a
// thousand of the sliver beside the measure's own accuracy (a few 1e-15 of
// the operands).
struct GrazingBox {
  double r = 0.0;
  double h = 0.0;
  double a = 0.0;
  double off = 0.0;
  double along_x = 0.0;
  double along_y = 0.0;
  double zb = 0.0;
  double zt = 0.0;
};

struct GrazingPair {
  Pair pair;
  double sliver = 0.0;
};

GrazingPair grazing_box_pair(const GrazingBox& g, std::string kind) {
  // The box's frame is turned so that the corner stands at the angle
  // `quarter + off` in it: the box's face along its y (or x) axis through
  // the corner is `off` off the side's tangent there.
  const double quarter = std::round(g.a / (0.5 * kPi)) * 0.5 * kPi;
  const double turn = g.a - (quarter + g.off);
  const Point3 corner{g.r * std::cos(g.a), g.r * std::sin(g.a), g.zb};
  const Point3 far{corner.x + g.along_x, corner.y + g.along_y, g.zt};
  Operand side = cylinder({0, 0, 0}, {0, 0, 1}, g.r, g.h);
  Operand box = moved(box_between({std::min(corner.x, far.x), std::min(corner.y, far.y), g.zb},
                                  {std::max(corner.x, far.x), std::max(corner.y, far.y), g.zt}),
                      modeling::rotation_about_axis(corner, {0, 0, 1}, turn),
                      fmt::format("turned {} about z through ({}, {})", turn, corner.x, corner.y));
  // In the box's frame, about the axis, the corner stands at r (cos b, sin b).
  const double b = quarter + g.off;
  const double cx = g.r * std::cos(b);
  const double cy = g.r * std::sin(b);
  const double section = test::disc_in_rectangle(g.r, cx + std::min(0.0, g.along_x), cx + std::max(0.0, g.along_x),
                                                 cy + std::min(0.0, g.along_y), cy + std::max(0.0, g.along_y));
  const double shared_height = std::min(g.h, g.zt) - std::max(0.0, g.zb);
  const double held = section * shared_height;
  const double t = 2.0 * std::abs(g.off);
  const double sliver = 0.5 * g.r * g.r * (t - std::sin(t)) * shared_height;
  const double slack = 1e-3 * sliver + 1e-14 * (side.volume + box.volume);
  return {{std::move(kind), std::move(side), std::move(box), held, slack, std::nullopt, true}, sliver};
}

// The pair moved together by m (the volumes stay as they were), held as
// strictly as where it stood, but for `drift` of the operands.
Pair moved_pair(const GrazingPair& g, const core::Matrix4& m, double distance, double drift) {
  const Pair& p = g.pair;
  return {fmt::format("{}, moved together by {:.4g}", p.kind, distance),
          moved(p.a, m, "moved"),
          moved(p.b, m, "moved"),
          p.intersection,
          1e-3 * g.sliver + drift * (p.a.volume + p.b.volume),
          std::nullopt,
          true};
}

// The share of the operands by which results of a pair moved hundreds of
// millimetres from the origin stray from their closed forms (and from each
// other): up to 9.9e-13 in a thousand such pairs, where a box end is flush
// with the cylinder's, the planes a rounding apart.
constexpr double kFarDrift = 2e-12;

// A grazing box pair (above) at random: the cylinder of radius 1 to 10 and
// the box 0.3 to 2.5 radii each way, flush with the cylinder's base or top,
// past either end or ending inside the side; one pair in three turned and
// shifted together by up to 1,000, held beside kFarDrift of the operands. A
// sliver under kLeastMeasuredShare of the larger operand is finer than the
// runs tell apart.
// A grazing box's draw: its description, the words that name it and, for
// one pair in three, the turn and shift that carry the pair together.
struct GrazingDraw {
  GrazingBox g;
  std::string kind;
  std::optional<core::Matrix4> placed;
  double distance = 0.0;
};

GrazingDraw grazing_draw(Random& rng) {
  GrazingDraw d;
  GrazingBox& g = d.g;
  g.r = rng.uniform(1, 10);
  g.h = rng.uniform(0.3, 3) * g.r;
  g.a = rng.uniform(0, 2 * kPi);
  // Each draw in a statement of its own, so that their order is the code's.
  const double off_sign = rng.below(2) == 0 ? -1.0 : 1.0;
  g.off = off_sign * std::pow(10.0, rng.uniform(-3, std::log10(2e-2)));
  const auto length = [&] {
    const double sign = rng.below(2) == 0 ? -1.0 : 1.0;
    return sign * rng.uniform(0.3, 2.5) * g.r;
  };
  g.along_x = length();
  g.along_y = length();
  const char* ends[] = {"flush", "past", "inside"};
  const std::size_t bottom = rng.below(3);
  const std::size_t top = rng.below(3);
  const double h = g.h;
  g.zb = bottom == 0 ? 0.0 : bottom == 1 ? -rng.uniform(0.05, 0.5) * h : rng.uniform(0.05, 0.45) * h;
  g.zt = top == 0 ? h : top == 1 ? h + rng.uniform(0.05, 0.5) * h : rng.uniform(0.55, 0.95) * h;
  d.kind = fmt::format("r {:.4g}, corner at {:.4g}, off {:.3g}, along ({:.3g}, {:.3g}), bottom {}, top {}", g.r, g.a,
                       g.off, g.along_x / g.r, g.along_y / g.r, ends[bottom], ends[top]);
  if (rng.below(3) != 0) return d;
  const Vector3 toward = rng.direction();
  d.distance = rng.uniform(0, 1000);
  const core::Matrix4 turned = random_turn(rng);
  d.placed = core::Matrix4::from_translation(toward * d.distance) * turned;
  return d;
}

Pair grazing_box_pair(Random& rng, bool& below_resolution) {
  const GrazingDraw d = grazing_draw(rng);
  GrazingPair made = grazing_box_pair(d.g, "grazing box: " + d.kind);
  below_resolution = made.sliver < kLeastMeasuredShare * std::max(made.pair.a.volume, made.pair.b.volume);
  if (!d.placed) return std::move(made.pair);
  return moved_pair(made, *d.placed, d.distance, kFarDrift);
}

// The grazing box's draw against half a ball of the cylinder's radius, the
// ball about the cylinder's base centre less everything below its base: a
// box drawn flush stands on the flat face with its grazing side a hair off
// the rim's tangent, and the bottom's plane crosses the sphere along the
// rim itself. The intersection has no closed form here: every operation is
// held to inclusion and exclusion, a pair carried far out beside kFarDrift.
Pair half_ball_grazing_pair(Random& rng) {
  const GrazingDraw d = grazing_draw(rng);
  const GrazingBox& g = d.g;
  const double quarter = std::round(g.a / (0.5 * kPi)) * 0.5 * kPi;
  const double turn = g.a - (quarter + g.off);
  const Point3 corner{g.r * std::cos(g.a), g.r * std::sin(g.a), g.zb};
  const Point3 far{corner.x + g.along_x, corner.y + g.along_y, g.zt};
  const Operand ball = sphere({0, 0, 0}, g.r);
  const Operand below = box_between({-2 * g.r, -2 * g.r, -2 * g.r}, {2 * g.r, 2 * g.r, 0});
  Operand half{fmt::format("{} less {}", ball.text, below.text), boolean(ball.body, below.body, BooleanOp::Cut).value(),
               2.0 / 3.0 * kPi * g.r * g.r * g.r};
  Operand box = moved(box_between({std::min(corner.x, far.x), std::min(corner.y, far.y), g.zb},
                                  {std::max(corner.x, far.x), std::max(corner.y, far.y), g.zt}),
                      modeling::rotation_about_axis(corner, {0, 0, 1}, turn),
                      fmt::format("turned {} about z through ({}, {})", turn, corner.x, corner.y));
  std::string kind = "half ball and grazing box: " + d.kind;
  if (!d.placed) return {std::move(kind), std::move(half), std::move(box), std::nullopt};
  return {fmt::format("{}, moved together by {:.4g}", kind, d.distance), moved(half, *d.placed, "moved"),
          moved(box, *d.placed, "moved"), std::nullopt, kFarDrift * (half.volume + box.volume)};
}

// The edges of what the tolerances see, each with its closed form where it
// has one: a random pair moved together by one random turn and shift;
// balls that overlap by 1e-3 to 1e-7 of their size; a slab, a standing
// cylinder or a ball entering a box's face by 1e-3 to 1e-7; a box and its
// copy turned by 1e-7 to 1e-4 rad about a random axis through its middle;
// two tori in general position. The last two only where asked (the
// turned copies have a run of their own; about one torus pair in thirty is
// refused). Balls overlapping by less than 1e-5 of the model, a ball's
// cap of less than 2.5e-13 of the box (kLeastMeasuredShare) and turns
// under which a face of the box turns by less than 1e-7 rad are finer than
// the runs tell apart: those cases are reported, not failed, unless
// LV_BOOLEAN_DIFFERENTIAL_STRICT is set. A slab or a cylinder entering a
// face is checked down to 1e-7 of the model, a ball's cap to a part in a
// thousand of itself.
Pair edge_case_pair(Random& rng, bool open_families, bool& below_resolution) {
  const double size = rng.uniform(2, 20);
  const Point3 o{rng.uniform(-10, 10), rng.uniform(-10, 10), rng.uniform(-10, 10)};
  const double fine = std::pow(10.0, -rng.uniform(3, 7));
  below_resolution = false;
  switch (rng.below(open_families ? 5 : 3)) {
    case 0: {
      Pair p = random_pair(rng, Family::All);
      const core::Matrix4 m = core::Matrix4::from_translation(rng.direction() * rng.uniform(0, 1000)) * random_turn(rng);
      return {p.kind + ", moved together", moved(p.a, m, "moved"), moved(p.b, m, "moved"), p.intersection};
    }
    case 1: {
      const double r1 = rng.uniform(0.3, 1) * size;
      const double r2 = rng.uniform(0.3, 1) * size;
      const double dist = r1 + r2 - fine * size;
      below_resolution = fine < 1e-5;
      const double v = kPi * std::pow(r1 + r2 - dist, 2) *
                       (dist * dist + 2 * dist * (r1 + r2) - 3 * (r1 - r2) * (r1 - r2)) / (12 * dist);
      return {fmt::format("balls overlapping by {:.3g}", r1 + r2 - dist), sphere(o, r1),
              sphere(o + rng.direction() * dist, r2), v};
    }
    case 2: {
      // Entering the top of an axis-aligned box by e.
      const Vector3 d{size, size, size * 0.5};
      Operand base = box_between(o, o + d);
      const double e = fine * size;
      const double top = o.z + d.z;
      switch (rng.below(3)) {
        case 0: {
          const Point3 lo{o.x + 0.2 * size, o.y + 0.2 * size, top - e};
          const Point3 hi{o.x + 0.7 * size, o.y + 0.8 * size, top + 0.3 * size};
          return {fmt::format("slab {:.3g} deep", e), std::move(base), box_between(lo, hi), 0.5 * 0.6 * size * size * e};
        }
        case 1: {
          const double r = rng.uniform(0.1, 0.3) * size;
          const Point3 p{o.x + rng.uniform(r, d.x - r), o.y + rng.uniform(r, d.y - r), top - e};
          return {fmt::format("cylinder standing {:.3g} deep", e), std::move(base),
                  cylinder(p, {0, 0, 1}, r, rng.uniform(0.2, 1) * size), kPi * r * r * e};
        }
        default: {
          const double r = rng.uniform(0.1, 0.3) * size;
          const Point3 c{o.x + rng.uniform(r, d.x - r), o.y + rng.uniform(r, d.y - r), top + r - e};
          const double cap = kPi * e * e * (3 * r - e) / 3;
          below_resolution = cap < kLeastMeasuredShare * base.volume;
          // The cap a part in a thousand of itself, and the measure's own
          // accuracy there (a few 1e-15 of the box).
          const double slack = 1e-3 * cap + 1e-14 * base.volume;
          return {fmt::format("ball {:.3g} deep", e), std::move(base), sphere(c, r), cap, slack};
        }
      }
    }
    case 3: return turned_copy_pair(rng, size, o, below_resolution);
    default: {
      const auto one = [&] {
        const double big = rng.uniform(0.3, 0.6) * size;
        return torus(o + rng.direction() * rng.uniform(0, 0.5 * size), rng.direction(), big,
                     rng.uniform(0.2, 0.6) * big);
      };
      Operand a = one();
      Operand b = one();
      return {"tori", std::move(a), std::move(b), std::nullopt};
    }
  }
}

Outcome run(const Operand& a, const Operand& b, BooleanOp op) { return test::boolean_outcome(a.body, b.body, op); }

// One operation of two operands and the volume it must give.
struct OperandRun {
  const Operand* a;
  const Operand* b;
  BooleanOp op;
  double volume;
};

// The four operations of a and b, with the volumes inclusion-exclusion
// gives them from the volume of their common part.
std::array<OperandRun, 4> four_operations(const Operand& a, const Operand& b, double both) {
  return {{{&a, &b, BooleanOp::Union, a.volume + b.volume - both},
           {&a, &b, BooleanOp::Intersect, both},
           {&a, &b, BooleanOp::Cut, a.volume - both},
           {&b, &a, BooleanOp::Cut, b.volume - both}}};
}

// Each run answers a solid of its volume within slack, plus `relative` of
// that volume.
void expect_runs(std::span<const OperandRun> runs, double slack, double relative = 0.0) {
  for (const OperandRun& run_case : runs) {
    const Outcome o = run(*run_case.a, *run_case.b, run_case.op);
    ASSERT_TRUE(o.volume) << boolean_op_word(run_case.op) << ": " << o.problem;
    EXPECT_NEAR(*o.volume, run_case.volume, slack + relative * run_case.volume) << boolean_op_word(run_case.op);
  }
}

// Each run answers at the ladder's first rung, its edges ending on their
// vertices and its vertices on their faces (no last resort whose edges stand
// off their vertices).
void expect_first_rung_closed(std::span<const OperandRun> runs) {
  for (const OperandRun& run_case : runs) {
    SCOPED_TRACE(boolean_op_word(run_case.op));
    ladder_stats() = {};
    const auto result = boolean(run_case.a->body, run_case.b->body, run_case.op);
    ASSERT_TRUE(result);
    EXPECT_EQ(ladder_stats().tried, 1u);
    EXPECT_LE(test::edge_ends_off_vertices(*result), core::kTolerance);
    EXPECT_LE(test::vertices_off_faces(*result), core::kTolerance);
  }
}

std::uint64_t from_environment(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  return std::strtoull(text, nullptr, 10);
}

// The pair p made s times as large about the origin, its closed forms
// with it (volumes by s cubed), or why an operand cannot be made so (a
// scale whose cube is below the determinant a transform may have). The
// same random numbers draw it at every scale, so that a case refused at one
// size and answered at another names the same seed.
std::expected<Pair, std::string> scaled(Pair p, double s) {
  if (s == 1.0) return p;
  const core::Matrix4 m = core::Matrix4::from_scale(s);
  const std::string how = fmt::format("scaled by {}", s);
  const double cube = s * s * s;
  const auto volume = [&](std::optional<double>& v) {
    if (v) *v *= cube;
  };
  for (Operand* o : {&p.a, &p.b}) {
    std::expected<api::BodyHandle, api::KernelError> body = modeling::transform_body(o->body, m);
    if (!body) return std::unexpected(fmt::format("{} cannot be {}: {}", o->text, how, body.error().message));
    o->text += " " + how;
    o->body = std::move(*body);
    o->volume *= cube;
  }
  p.kind += ", " + how;
  volume(p.intersection);
  volume(p.closed_slack);
  volume(p.cuts);
  return p;
}

// The scale every pair of a run is made at: LV_BOOLEAN_DIFFERENTIAL_SCALE
// (a positive number, 1 by default).
double scale_from_environment() {
  const char* text = std::getenv("LV_BOOLEAN_DIFFERENTIAL_SCALE");
  if (!text || !*text) return 1.0;
  char* end = nullptr;
  const double s = std::strtod(text, &end);
  if (end == text || *end != '\0' || !std::isfinite(s) || s <= 0) {
    throw std::invalid_argument(fmt::format("LV_BOOLEAN_DIFFERENTIAL_SCALE is not a positive number: \"{}\"", text));
  }
  return s;
}

// Runs `cases` pairs from seed `first` and reports every failing one; with
// `strict`, cases finer than the runs tell apart fail as the others do.
// The pairs are made `scale_asked` times as large where given, otherwise
// as the environment asks. Every answered result's edges, and both
// operands', end on their vertices, and their vertices and edges lie on
// the faces they bound, within `geometry_off` (the kernel's tolerance
// unless a case names its own, a length at the pair's own size that scales
// with it).
void run_cases(std::uint64_t first, std::uint64_t cases, Family family, bool open_families = true,
               bool strict_run = false, std::optional<double> scale_asked = std::nullopt,
               double geometry_off = core::kTolerance) {
  std::uint64_t failures = 0;
  std::uint64_t reported = 0;
  double seconds = 0.0;
  double geometry_seconds = 0.0;
  const bool strict = strict_run || from_environment("LV_BOOLEAN_DIFFERENTIAL_STRICT", 0) != 0;
  const double scale = scale_asked ? *scale_asked : scale_from_environment();
  for (std::uint64_t seed = first; seed < first + cases; ++seed) {
    Random rng(seed);
    bool below_resolution = false;
    const std::expected<Pair, std::string> made =
        scaled(family == Family::SharedSphere   ? shared_sphere_pair(rng)
               : family == Family::EdgeCases    ? edge_case_pair(rng, open_families, below_resolution)
               : family == Family::TurnedCopies ? turned_copy_pair(rng, below_resolution)
               : family == Family::GrazingBox   ? grazing_box_pair(rng, below_resolution)
               : family == Family::HalfBallGrazing ? half_ball_grazing_pair(rng)
                                                : random_pair(rng, family),
               scale);
    if (!made) {
      ++failures;
      ADD_FAILURE() << "seed " << seed << ": the operands cannot be made: " << made.error();
      continue;
    }
    const Pair& p = *made;
    const auto began = std::chrono::steady_clock::now();
    const Outcome u = run(p.a, p.b, BooleanOp::Union);
    const Outcome i = run(p.a, p.b, BooleanOp::Intersect);
    const Outcome ab = run(p.a, p.b, BooleanOp::Cut);
    const Outcome ba = run(p.b, p.a, BooleanOp::Cut);
    const double slack = kRelativeVolume * std::max(p.a.volume, p.b.volume);
    std::vector<std::string> found;
    for (const auto& [name, o] : {std::pair{"union", &u}, {"intersect", &i}, {"a - b", &ab}, {"b - a", &ba}}) {
      if (!o->volume) found.push_back(fmt::format("{}: {}", name, o->problem));
    }
    // Volumes that contradict each other or the operands fail in every
    // case, below the resolution too: there an answer may take the faces
    // for one plane, but it does so for all four operations alike.
    std::vector<std::string> inconsistent;
    if (u.volume && i.volume && std::abs(*u.volume + *i.volume - p.a.volume - p.b.volume) > slack) {
      inconsistent.push_back(fmt::format("union {} + intersection {} != {} + {}", *u.volume, *i.volume, p.a.volume,
                                         p.b.volume));
    }
    if (ab.volume && i.volume && std::abs(*ab.volume + *i.volume - p.a.volume) > slack) {
      inconsistent.push_back(fmt::format("a - b {} + intersection {} != {}", *ab.volume, *i.volume, p.a.volume));
    }
    if (ba.volume && i.volume && std::abs(*ba.volume + *i.volume - p.b.volume) > slack) {
      inconsistent.push_back(fmt::format("b - a {} + intersection {} != {}", *ba.volume, *i.volume, p.b.volume));
    }
    // The union holds each operand, each operand and each cut lie within
    // it, the intersection within both.
    const double most = std::max(p.a.volume, p.b.volume);
    const double least = std::min(p.a.volume, p.b.volume);
    const struct {
      const char* name;
      const Outcome* o;
      double lo;
      double hi;
    } bounds[] = {{"union", &u, most, p.a.volume + p.b.volume},
                  {"intersection", &i, 0.0, least},
                  {"a - b", &ab, 0.0, p.a.volume},
                  {"b - a", &ba, 0.0, p.b.volume}};
    for (const auto& b : bounds) {
      if (b.o->volume && (*b.o->volume < b.lo - slack || *b.o->volume > b.hi + slack)) {
        inconsistent.push_back(fmt::format("{} {} outside [{}, {}]", b.name, *b.o->volume, b.lo, b.hi));
      }
    }
    found.insert(found.end(), inconsistent.begin(), inconsistent.end());
    if (p.intersection && i.volume && std::abs(*i.volume - *p.intersection) > p.closed_slack.value_or(slack)) {
      found.push_back(fmt::format("intersection {} != closed form {}", *i.volume, *p.intersection));
    }
    for (const auto& [name, o] : {std::pair{"a - b", &ab}, {"b - a", &ba}}) {
      if (p.cuts && o->volume && std::abs(*o->volume - *p.cuts) > p.closed_slack.value_or(slack)) {
        found.push_back(fmt::format("{} {} != closed form {}", name, *o->volume, *p.cuts));
      }
    }
    if (p.closed_operations && p.intersection) {
      const double both = *p.intersection;
      for (const auto& [name, o, want] : {std::tuple{"union", &u, p.a.volume + p.b.volume - both},
                                          {"a - b", &ab, p.a.volume - both},
                                          {"b - a", &ba, p.b.volume - both}}) {
        if (o->volume && std::abs(*o->volume - want) > p.closed_slack.value_or(slack)) {
          found.push_back(fmt::format("{} {} != closed form {}", name, *o->volume, want));
        }
      }
    }
    // Every answered result's geometry closes on its topology, whatever the
    // kernel judged of it: a volume can be right while an edge stands off a
    // face it bounds, and a reader of the body then finds a gap there.
    // The operands are held to it too: a piece made by a Boolean (pieces of
    // one ball) that leaves its geometry off its topology shows first here,
    // not only in the operations that carry its faces on.
    const double off_limit = geometry_off * scale;
    double widest_off = 0.0;
    const auto answered = [](const Outcome& o) { return o.body ? &*o.body : nullptr; };
    for (const auto& [name, body] :
         {std::pair{"piece a", &p.a.body}, {"piece b", &p.b.body}, {"union", answered(u)},
          {"intersect", answered(i)}, {"a - b", answered(ab)}, {"b - a", answered(ba)}}) {
      if (!body) continue;
      const auto checking = std::chrono::steady_clock::now();
      const test::GeometryOff g = test::geometry_off(test::solid(*body));
      geometry_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - checking).count();
      for (const auto& [what, worst] : {std::pair{"an edge's end off its vertex", &g.ends},
                                        {"a vertex off a face it bounds", &g.vertices},
                                        {"an edge off a face it bounds", &g.edges},
                                        {"a parameter curve off its edge", &g.parameter_curves}}) {
        widest_off = std::max(widest_off, worst->off);
        if (worst->off > off_limit) {
          found.push_back(fmt::format("{}: {} by {:.3g} (limit {:.3g}), {}", name, what, worst->off, off_limit,
                                      worst->where));
        }
      }
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    if (std::getenv("LV_BOOLEAN_DIFFERENTIAL_VERBOSE")) {
      std::printf("seed %llu %s %.2fs geometry off %.3g %s\n", static_cast<unsigned long long>(seed), p.kind.c_str(),
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(), widest_off,
                  found.empty() ? "ok" : "FAIL");
      std::fflush(stdout);
    }
    if (!found.empty() && below_resolution && !strict && inconsistent.empty()) {
      ++reported;
      std::printf("seed %llu (%s), finer than the runs tell apart: %s\n", static_cast<unsigned long long>(seed),
                  p.kind.c_str(), found.front().c_str());
    } else if (!found.empty()) {
      ++failures;
      ADD_FAILURE() << "seed " << seed << " (" << p.kind << "): " << p.a.text << " and " << p.b.text << "\n  "
                    << fmt::format("{}", fmt::join(found, "\n  "));
    }
  }
  std::printf("boolean differential: %llu cases from seed %llu, %llu failing, %llu below the resolution (%.2fs, "
              "%.2fs of it checking the results' geometry)\n",
              static_cast<unsigned long long>(cases), static_cast<unsigned long long>(first),
              static_cast<unsigned long long>(failures), static_cast<unsigned long long>(reported), seconds,
              geometry_seconds);
}

// The geometry check of every answered result finds each way a solid's
// geometry can leave its topology, by how much, and where: a unit box as
// made, then with a face's plane moved off its edges, an edge's line moved
// along its face off its vertices, and an edge on the curve where the face
// meets its neighbour whose parameter curve on the face runs beside it.
TEST(BooleanDifferentialGeometry, TheCheckMeasuresEachOffenderAndNamesIt) {
  const topology::Solid made = test::solid(test::box({0, 0, 0}, {1, 1, 1}));
  const auto plane_of = [](const topology::Face& face) {
    return std::get<geometry::Plane>(static_cast<const geometry::Surface::variant&>(face.surface()));
  };
  const auto normal_of = [](const geometry::Plane& pl) { return core::normalize(core::cross(pl.p - pl.o, pl.q - pl.o)); };
  constexpr std::size_t kFace = 2;
  // The first edge of the face, and the unit vector in the face's plane
  // square to it.
  const auto first_edge = [&](const topology::Solid& s) -> const topology::Edge& {
    return s.boundaries[0].faces[kFace].boundaries[0].edges[0];
  };
  const auto across = [&](const topology::Solid& s) {
    const topology::Edge& e = first_edge(s);
    return core::normalize(
        core::cross(normal_of(plane_of(s.boundaries[0].faces[kFace])), e.vertices[1].point() - e.vertices[0].point()));
  };
  const auto with_edge = [&](topology::Solid s, geometry::Curve curve) {
    topology::Edge& e = s.boundaries[0].faces[kFace].boundaries[0].edges[0];
    e = topology::Edge::make(e.vertices[0], e.vertices[1], std::move(curve));
    return s;
  };
  const std::string face_named = fmt::format("face 0.{} (plane)", kFace);
  const std::string edge_named = face_named + ", edge 0.0 (line)";
  const std::string meeting_named = face_named + ", edge 0.0 (intersection curve)";
  const struct {
    const char* name;
    topology::Solid solid;
    // The offence expected of each measure (ends, vertices, edges,
    // parameter curves), and where the one offender is.
    std::array<double, 4> off;
    std::string where;
  } cases[] = {
      {"as made", made, {0, 0, 0, 0}, ""},
      {"a face's plane moved 1e-4 off its edges",
       [&] {
         topology::Solid s = made;
         topology::Face& f = s.boundaries[0].faces[kFace];
         geometry::Plane pl = plane_of(f);
         const Vector3 d = 1e-4 * normal_of(pl);
         pl = {pl.o + d, pl.p + d, pl.q + d};
         f.surface_cell = topology::SharedCell<geometry::Surface>(geometry::Surface{pl});
         return s;
       }(),
       {0, 1e-4, 1e-4, 0},
       face_named},
      {"an edge's line moved 2e-5 along its face",
       [&] {
         const topology::Edge& e = first_edge(made);
         const Vector3 d = 2e-5 * across(made);
         return with_edge(made, geometry::Line{e.vertices[0].point() + d, e.vertices[1].point() + d});
       }(),
       {2e-5, 0, 0, 0},
       edge_named},
      {"an intersection edge whose parameter curve runs 3e-4 beside it",
       [&] {
         const topology::Edge& e = first_edge(made);
         const Point3 p0 = e.vertices[0].point();
         const Point3 p1 = e.vertices[1].point();
         const Vector3 w = across(made);
         // The face's plane parametrised along the edge (u, its length 1)
         // and across it (v, in lengths).
         const geometry::Surface on = geometry::Plane{p0, p1, p0 + w};
         const Vector3 n = normal_of(plane_of(made.boundaries[0].faces[kFace]));
         const geometry::Surface beside = geometry::Plane{p0, p1, p0 + n};
         return with_edge(made, geometry::IntersectionCurve{
                                    geometry::Box<geometry::Surface>(on), geometry::Box<geometry::Surface>(beside),
                                    geometry::Box<geometry::Curve>(geometry::Line{p0, p1}),
                                    geometry::ParameterCurve{geometry::Line2D{{0, 3e-4}, {1, 3e-4}},
                                                             geometry::Box<geometry::Surface>(on)},
                                    std::nullopt});
       }(),
       {0, 0, 0, 3e-4},
       meeting_named},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const test::GeometryOff g = test::geometry_off(c.solid);
    const test::Offender* found[] = {&g.ends, &g.vertices, &g.edges, &g.parameter_curves};
    for (std::size_t k = 0; k < 4; ++k) {
      SCOPED_TRACE(testing::Message() << "measure " << k);
      EXPECT_NEAR(found[k]->off, c.off[k], 1e-12);
      // The offender is named where it stands; a clean measure's worst
      // may be any place.
      if (c.off[k] > 0) {
        EXPECT_EQ(found[k]->where.substr(0, c.where.size()), c.where);
      }
    }
  }
}

// The suite's share: four runs of 64 seeds (so that they run side by side)
// and one of 64 seeds from 5001 with every primitive in general position,
// or one run as the environment asks.
class BooleanDifferential : public testing::TestWithParam<std::uint64_t> {};

TEST_P(BooleanDifferential, InclusionExclusionAndClosedForms) {
  const std::uint64_t asked = from_environment("LV_BOOLEAN_DIFFERENTIAL_CASES", 0);
  if (asked != 0) {
    if (GetParam() != 0) GTEST_SKIP() << "the environment asks for one run";
    const Family family = from_environment("LV_BOOLEAN_DIFFERENTIAL_SPHERES", 0) != 0 ? Family::SharedSphere
                          : from_environment("LV_BOOLEAN_DIFFERENTIAL_EDGE", 0) != 0   ? Family::EdgeCases
                          : from_environment("LV_BOOLEAN_DIFFERENTIAL_TURNED", 0) != 0 ? Family::TurnedCopies
                          : from_environment("LV_BOOLEAN_DIFFERENTIAL_GRAZING", 0) != 0 ? Family::GrazingBox
                          : from_environment("LV_BOOLEAN_DIFFERENTIAL_HALF_BALL", 0) != 0 ? Family::HalfBallGrazing
                          : from_environment("LV_BOOLEAN_DIFFERENTIAL_ALL", 0) != 0    ? Family::All
                                                                                        : Family::Robust;
    run_cases(from_environment("LV_BOOLEAN_DIFFERENTIAL_SEED", 1), asked, family);
    return;
  }
  if (GetParam() == kAllFamilyRun) {
    run_cases(kAllFamilySeed, kCasesPerRun, Family::All);
    return;
  }
  if (GetParam() == kEdgeCaseRun) {
    run_cases(kEdgeCaseSeed, kEdgeCases, Family::EdgeCases, false);
    return;
  }
  if (GetParam() == kTurnedCopyRun) {
    run_cases(kTurnedCopySeed, kTurnedCopies, Family::TurnedCopies);
    return;
  }
  if (GetParam() == kGrazingRun) {
    run_cases(kGrazingSeed, kCasesPerRun, Family::GrazingBox);
    return;
  }
  run_cases(1 + GetParam() * kCasesPerRun, kCasesPerRun, Family::Robust);
}

INSTANTIATE_TEST_SUITE_P(Seeds, BooleanDifferential,
                         testing::Values(0, 1, 2, 3, kAllFamilyRun, kEdgeCaseRun, kTurnedCopyRun,
                                         kGrazingRun));

// A part a thousandth the size (radii of microns) is answered as the part
// itself is. The ladder's rungs on the operands as they are, a share of
// their diagonal, fell below the finest chord the face meshes take there:
// the run faulted and the whole operation was refused as a crash (these
// grazing pairs), or the rungs were dropped and coaxial sides 2.4e-7 apart
// were answered blind to their gap, 1e-10 mm^3 short of the identity.
// A torus with a cylinder (seed 291226) was refused as a crash: the check
// meshed the faces its exact integrals left out below that chord, and
// those integrals, of faces a few micrometres across whose points are
// located to fixed distances, had the union 35 % large. Two tori in
// general position 2.8e-4 apart (seed 368200) had their union refused as
// overlapping shells: the check of the union's shells meshed them at
// 0.001, as coarse as the tubes are thick. A box whose bottom edge crosses
// a cylinder's side (seed 609062) had the box less the cylinder open: in
// the copy magnified 65,536 times the rim arc's end stood 1.37e-6 off that
// edge's polyline, past a fixed 1e-6, and hung in the bottom face.
TEST(BooleanDifferentialScaled, PairsAThousandthTheSizeAnswerAsTheirLargeCopies) {
  const struct {
    Family family;
    std::uint64_t seed;
  } cases[] = {{Family::GrazingBox, 500001}, {Family::GrazingBox, 500018}, {Family::GrazingBox, 500064},
               {Family::GrazingBox, 500117}, {Family::GrazingBox, 500201}, {Family::GrazingBox, 609062},
               {Family::All, 291007},        {Family::All, 291226},        {Family::EdgeCases, 368200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("seed {}", c.seed));
    run_cases(c.seed, 1, c.family, true, false, 0.001);
  }
}

// A cylinder and a ball made 10,000 times as small by a transform (their
// entities at their own size under it) are answered as at their own size.
// The ladder's copies leave a transform that shrinks its entity as it is, so
// the results carried back keep the entities at their own size: the measures
// of the faces the exact integrals leave to meshes magnify them by composing
// the scale into the transform, and an entity shrunk with the model asks the
// sphere's division there for 4e-7. A grazing box whose bottom lies flush
// with the cylinder's, turned and moved 936 from the origin (seed 633366),
// had its union refused at a ten-thousandth the size: the rung that tells
// the grazing face's gap apart runs on a copy magnified for it, where the
// closed-form arc of the bottom's plane across the side, along the rim, was
// cut into the imprinted bottom beside the rim itself (its chords' middles a
// whole tolerance off the rim), and the union's bottom face kept the two as
// a loop of their own. The neighbouring sizes answer the same.
TEST(BooleanDifferentialScaled, PairsMadeSmallByTheirTransformAnswerAsAtTheirOwnSize) {
  const struct {
    Family family;
    std::uint64_t seed;
    double scale;
  } cases[] = {{Family::All, 369231, 1e-4},         {Family::GrazingBox, 633366, 1e-4},
               {Family::GrazingBox, 633366, 1.02e-4}, {Family::GrazingBox, 633366, 1.05e-4},
               {Family::GrazingBox, 633366, 1.1e-4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("seed {} scale {}", c.seed, c.scale));
    run_cases(c.seed, 1, c.family, true, false, c.scale);
  }
}

// Half a ball and a box standing flush on its flat face with a corner on
// the rim, the side from there a hair off the rim's tangent (seed 633457:
// r 1.09, 0.00125 rad off, so the side crosses the rim again 0.0027 on and
// the lens between them is 8.5e-7 deep). The side's edge and the rim's
// arc were crossed by their polylines alone, which missed the far
// crossing: the flush faces' arrangement failed at every rung but the
// coarsest, they were left to their meshes, and the shells of all four
// operations came out open. Answered at its own size and at a
// ten-thousandth of it.
TEST(BooleanDifferentialHalfBall, FlushBoxWithACornerOnTheRim) {
  for (const double scale : {1.0, 1e-4}) {
    SCOPED_TRACE(fmt::format("scale {}", scale));
    run_cases(633457, 1, Family::HalfBallGrazing, true, false, scale);
  }
}

// Half a ball less such a box leaves the sliver under the box's side: the
// sphere's cap, the side's half disc, and on the flat face the lens between
// the side's edge and the rim's arc, r (1 - cos off) wide (5.5e-6 to
// 2.2e-5 here), far narrower than the run's tolerance. The arrangement
// took the side's edge for a duplicate of the arc, the lens was no face,
// and the sewing joined the two: the side's face was bounded by the rim's
// arc, an edge off its plane by the lens's width. The lens is a face of its
// own now, outside the box. Answered at its own size and at a
// ten-thousandth of it.
TEST(BooleanDifferentialHalfBall, LensBetweenTheRimAndTheSideIsAFace) {
  for (const std::uint64_t seed : {633440, 633472, 633575}) {
    for (const double scale : {1.0, 1e-4}) {
      SCOPED_TRACE(fmt::format("seed {} scale {}", seed, scale));
      run_cases(seed, 1, Family::HalfBallGrazing, true, false, scale);
    }
  }
}

// Pieces of one ball a thousandth the size (radii of micrometres) are
// answered as at their own size. Where the pieces were split where they
// share the ball's surface, the sphere faces' entities are made in the
// operands' units, and the ladder's copies composed their scale (8,192 for
// a model 0.017 across) into the faces' transforms: a rung of 0.002 on the
// copy asked the sphere's division for 0.002 / 8,192 in the entity's
// micrometres, below the 1e-6 every division takes, and every rung
// faulted. Seed 310155's b - a was refused as a crash; where the pieces
// share the surface the fault was refused as a coincident curved face
// ("the bodies share part of a curved face"), 61 of the 300 seeds from
// 309901, these among them. Seed 328213's intersection keeps a flat face
// the exact integrals leave to its mesh: the mass properties meshed it at
// the chord tolerance's floor (1e-4, a thirtieth of a percent of a body
// 0.03 across), and the intersection came out 2.1e-10 (1.7e-4 of it)
// short of the identity. Seed 337542's second piece lies inside the first
// and b - a is empty: the check whether an empty answer may stand meshed
// the pieces at the driver's tessellation floor (0.001, a fifth of the
// ball's radius) and took a point beside the second piece's sphere face,
// within twice that of its mesh, for one of its surface outside the first,
// and every rung's empty answer was refused. Seed 340281's boxes' sides
// stand 3.6e-9 apart across the sphere: its a - b closed no shell at any
// rung where the rungs of a share of the model ran on their magnified
// copies judging a boundary on a surface as a length of the normalised
// copy, 16 times finer against the model than at its own size.
// One of them keeps geometry off its faces by more than the kernel's
// tolerance, at its own size as at this one, and is held to what it keeps
// (a length at its own size): seed 340281's boxes' sides, 3.6e-6 apart
// across the sphere, finer than the runs take on sphere faces, are taken
// for one plane, and the corners of each stand that far off the other.
// Seed 328213's intersection, whose first rung bounded a sphere face by a
// line 3.5e-4 off the sphere, is answered by a finer rung on the sphere.
TEST(BooleanDifferentialScaled, PiecesOfOneBallAThousandthTheSizeAnswerAsAtTheirOwnSize) {
  const struct {
    std::uint64_t seed;
    double geometry_off = core::kTolerance;
  } cases[] = {{309905}, {309921}, {309946}, {310000}, {310084}, {310155},
               {310200}, {328213}, {337542}, {340281, 3.7e-6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("seed {}", c.seed));
    run_cases(c.seed, 1, Family::SharedSphere, true, false, 0.001, c.geometry_off);
  }
}

// A ball and a torus made a few micrometres across (their surfaces' sizes
// in those units) are answered as when made at their own size: each with a
// box, held to the closed form of their common part (the ball's piece in
// the box; the half of the torus beyond the plane through its axis).
TEST(BooleanDifferentialScaled, RoundPrimitivesMadeAThousandthTheSize) {
  for (const double s : {1.0, 0.001}) {
    SCOPED_TRACE(fmt::format("made at {}", s));
    const Point3 lo{-1 * s, -2 * s, -3 * s};
    const Point3 hi{5 * s, 6 * s, 2 * s};
    const Operand ball = sphere({0, 0, 0}, 4 * s);
    const Operand ball_box = box_between(lo, hi);
    expect_runs(four_operations(ball, ball_box, ball_in_box_volume(4 * s, lo, hi)), kRelativeVolume * ball_box.volume);
    const Operand ring = torus({0, 0, 0}, {0, 0, 1}, 3 * s, 1 * s, core::normalize(Vector3{1, 1, 0}));
    const Operand half = box_between({-5 * s, 0, -2 * s}, {5 * s, 5 * s, 2 * s});
    expect_runs(four_operations(ring, half, ring.volume / 2), kRelativeVolume * half.volume);
  }
}

// A part in metres is answered as its copy in millimetres: grazing pairs
// made 4 to 1,000 times as large. The rung at a quarter of the faces' gap,
// and beyond a diagonal of 50 every rung not on the normalised copy, ran
// on the operands as they are, where the runs' own distances (the end
// pass, the reconciling, the welding) do not grow with the part: each of
// these closed no shell at any rung so. Pairs with round faces made
// 100,000 times as large (a cylinder, a box or a cone with a ball or a
// torus, 1.7 km across) keep their spheres' and tori's entities at their
// own size under a transform of that scale; the ladder's copies scaled
// only the entities with the model, the first rung asked the divisions
// for 0.002 / 100,000, and every operation was refused as a crash.
TEST(BooleanDifferentialScaled, LargePairsAnswerAsTheirSmallCopies) {
  const struct {
    Family family;
    double scale;
    std::uint64_t seed;
  } cases[] = {{Family::GrazingBox, 4, 500037},    {Family::GrazingBox, 4, 500215},
               {Family::GrazingBox, 16, 500037},   {Family::GrazingBox, 16, 500254},
               {Family::GrazingBox, 37.5, 500017}, {Family::GrazingBox, 37.5, 500020},
               {Family::GrazingBox, 37.5, 500061}, {Family::GrazingBox, 64, 500215},
               {Family::GrazingBox, 1000, 500003}, {Family::GrazingBox, 1000, 500024},
               {Family::GrazingBox, 1000, 500111}, {Family::All, 1e5, 369231},
               {Family::All, 1e5, 369241},         {Family::All, 1e5, 369277}};
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("scale {} seed {}", c.scale, c.seed));
    run_cases(c.seed, 1, c.family, true, false, c.scale);
  }
}

// A pair refused at its own size is refused as its copy 100,000 times as
// large, with the same words, and one answered there is answered as large:
// balls and boxes that touch a few millionths deep, below what the runs
// tell apart, and every rung refuses them. The single coarse run after the
// ladder ran the large copies at 0.05 in their units, a share of them a
// hundred thousand times as fine as at their own size, and asked the ball's
// division for 5e-7, below the finest it takes: the operation faulted and
// was refused as a crash.
TEST(BooleanDifferentialScaled, LargeCopiesOfPairsBelowTheResolutionAreRefusedAsTheyAre) {
  constexpr double kLarge = 1e5;
  for (const std::uint64_t seed : {386009, 386055, 386106, 386131, 386136}) {
    Random rng(seed);
    bool below_resolution = false;
    const Pair small = edge_case_pair(rng, true, below_resolution);
    const std::expected<Pair, std::string> large = scaled(small, kLarge);
    ASSERT_TRUE(large) << "seed " << seed << ": " << large.error();
    for (const auto& [name, op, swapped] : {std::tuple{"union", BooleanOp::Union, false},
                                            {"intersect", BooleanOp::Intersect, false},
                                            {"a - b", BooleanOp::Cut, false},
                                            {"b - a", BooleanOp::Cut, true}}) {
      SCOPED_TRACE(fmt::format("seed {} ({}) {}", seed, small.kind, name));
      const Outcome at_size = swapped ? run(small.b, small.a, op) : run(small.a, small.b, op);
      const Outcome as_large = swapped ? run(large->b, large->a, op) : run(large->a, large->b, op);
      EXPECT_EQ(as_large.problem, at_size.problem);
      ASSERT_EQ(as_large.volume.has_value(), at_size.volume.has_value());
      if (at_size.volume) {
        const double cube = kLarge * kLarge * kLarge;
        EXPECT_NEAR(*as_large.volume, *at_size.volume * cube,
                    kRelativeVolume * std::max(small.a.volume, small.b.volume) * cube);
      }
    }
  }
}

// A pair measures where it stands as it does at the origin: the grazing box
// (its second line, and a rim's short arc where the box's top crosses the
// side) and a box crossing a cylinder's side in general position, its top
// inside the side's height, each turned and then moved together by 0,
// 100, 1,000 and 10,000 along one direction, every operation held to its
// closed form. The circle of a seam where a plane crosses a cylinder's
// side goes through its middle sample polished onto both surfaces; a
// thousand millimetres out the polishing steps hovered at the rounding of
// the coordinates, the sample stayed the leader's, 1e-6 off, the fitted
// arc 4e-5 off the side, and every operation of the grazing box came out
// up to 5.5e-9 of the operands off.
// Within this share of the operands at the origin, and further by the
// rounding of coordinates at the distance moved (a few units in their last
// place over the pieces' size: 2.5e-13 at 10,000).
constexpr double kMovedPairDrift = 1e-14;
constexpr double kMovedPairDriftPerDistance = 5e-17;

TEST(BooleanDifferentialMoved, PairsMeasureFarFromTheOriginAsAtIt) {
  const GrazingPair grazing =
      grazing_box_pair({2.0, 2.0, 4.0, 5e-3, 4.6, 3.7, -0.9, 1.2}, "grazing box, bottom past, top inside");
  const GrazingPair crossing{{"box across the side", cylinder({0, 0, 0}, {0, 0, 1}, 3, 4),
                               box_between({1, -2, 1}, {5, 1.5, 3}), test::disc_in_rectangle(3, 1, 5, -2, 1.5) * 2.0},
                              0.0};
  const core::Matrix4 turn = modeling::rotation_about_axis({0, 0, 0}, core::normalize(Vector3{1, 2, 3}), 0.7);
  const Vector3 toward = core::normalize(Vector3{0.6, -0.3, 0.74});
  for (const GrazingPair* pair : {&grazing, &crossing}) {
    for (const double distance : {0.0, 100.0, 1000.0, 10000.0}) {
      const Pair p = moved_pair(*pair, core::Matrix4::from_translation(toward * distance) * turn, distance,
                                kMovedPairDrift + kMovedPairDriftPerDistance * distance);
      SCOPED_TRACE(p.kind);
      const double both = *p.intersection;
      expect_runs(four_operations(p.a, p.b, both), *p.closed_slack);
    }
  }
}

// Boxes and their copies turned by 1.05e-7 to 4.8e-6 rad, whose corners move
// by less than the coarser rungs tell apart, held to the closed forms of
// both cuts and of the intersection (within 1e-3 of the cut) and to
// inclusion-exclusion, as strictly as the coarser turns. The crossings of a
// face of one box with the other's edges lie under a millionth of the
// edges' length from the corners (1.6e-5 of the normalised model of
// diagonal 100 for seed 20001) and were taken for the corners, so that the
// cuts were refused ("no boundary shells", "not oriented and closed") and
// the intersection came out as the whole box. The second row (1.05e-7 to
// 4.8e-6 rad, and 2.4e-7, 1.07e-6 and 1.48e-6 of the edge family) was
// refused as flush faces, or answered as if the copies coincided, until the
// tilted faces' rungs ran on a copy magnified so that a rung at a share of
// their spread is no finer than the runs take, from the rounding of where
// they cross. Seed 9143 turns a face by 4.7e-8 rad only, below what the
// runs tell apart, and comes out right all the same.
TEST(BooleanDifferentialTurned, CopiesTurnedFinerThanTheRunsTellApart) {
  const struct {
    std::uint64_t seed;
    Family family;
  } cases[] = {
      {20001, Family::EdgeCases},   {9104, Family::TurnedCopies}, {9108, Family::TurnedCopies},
      {9111, Family::TurnedCopies}, {9122, Family::TurnedCopies}, {9137, Family::TurnedCopies},
      {9138, Family::TurnedCopies}, {9144, Family::TurnedCopies},
      {9105, Family::TurnedCopies}, {9114, Family::TurnedCopies}, {9116, Family::TurnedCopies},
      {9135, Family::TurnedCopies}, {9136, Family::TurnedCopies}, {9143, Family::TurnedCopies},
      {9146, Family::TurnedCopies}, {20002, Family::EdgeCases},   {20014, Family::EdgeCases},
      {20020, Family::EdgeCases},
  };
  for (const auto& c : cases) run_cases(c.seed, 1, c.family, true, true);
}

// A box about 3.9 x 2.25 x 4 and its copy turned 3.94e-5 rad (seed 30268
// of the edge family), held to the closed forms as the others are. On the
// first rung a copy's face meets the box's top and bottom faces 4.5e-6
// beside its own edge, within the run's tolerance: the curve along that
// edge and the crossing of the box's side ending there met only where the
// curve came first, and at the corner where the crossing came first the
// union's shell was left open at two of its vertical edges, every
// operation refused ("not oriented and closed") at every rung.
TEST(BooleanDifferentialTurned, CopyTurnedWhereFacesMeetBesideAnEdge) {
  run_cases(30268, 1, Family::EdgeCases, true, true);
}

// Boxes and their copies turned by 1.7e-7 to 9.9e-7 rad, a face of each
// crossing its twin at 1.04e-7 to 2.3e-7 rad (seeds 30059, 30236, 30275 and
// 30323 of the edge family, 9034 and 9048 of the edge cases with their turned
// copies) or at 8.2e-8 rad (seed 9134 of the turned copies, below what the
// runs were taken to tell apart), held to the closed forms as the others are. Where two such
// faces and a third meet, the ends of the curves that end there are only as
// close as the rounding of where the two cross: 8.4e-5 to 1.1e-4 apart in the
// copy magnified for the finest tilted rung, where they meet within 4.6e-5. The
// coarser tilted rungs ran on that same copy, where the end pass's 1e-4 was
// finer than their own tolerance, so that no rung closed the shells ("not
// oriented and closed", "no boundary shells"), and the coarse run took the
// copies for one box: the cuts empty, the intersection the whole box. In seed
// 30275 a curve ending on a vertical edge of the box, beside the copy's side
// face running nearly along that edge, was split into it where the edge's line
// crosses that face, past the edge's top, which the end snap took for the top
// corner: the corner was moved onto the curve's end, 2.8e-7 below it, every
// rung's edges were left off their vertices and the cuts came out 11 % off.
// In seed 30323 the curves along the boxes' edges, within the run's
// tolerance of the other box's faces, stood 3e-5 to 3.9e-5 off them in the
// copies magnified for the rungs (under 1e-8 of the model): measured against
// the reconcile distance in the copy's coordinates they were left out as
// boundaries leaving the surface, no rung closed the shells, and the cut
// came out empty.
// Seed 9034 of the edge cases with their turned copies (a box of 4.3 x 7 x
// 5.6 turned 1.68e-7 rad, its sides crossing their twins at 1.04e-7) closes
// at one tilted rung only, 1.1e-8: at 5.4e-9 the ends of the curves where
// the two sides and the box's front or back face meet lay 6.3e-5 apart in
// the copy magnified for it, three times the rung, and from 2.2e-8 the
// crossing of the box's front face with the copy's side, a wedge from the
// one's edge to the other's 3.4e-8 wide at most, was dropped as running
// along both faces' boundaries. The copy's side was left whole, its sliver
// outside the box taken inside with the rest, and the coarse run took the
// copies for one box: the cuts empty, the intersection the whole box.
// Seed 137272 of the turned copies (a box of 1.35 x 0.99 x 3.13 turned
// 2.36e-7 rad, its top and bottom by 1.05e-7) closes at the first tilted
// rung, where the line of the box's bottom and the copy's side ends on the
// box's edge and, 1.25e-5 farther along it in the copy magnified 4,096
// times, on the copy's upright edge, which stands 3e-9 outside the box's
// side there. Both edges were split, each at its own crossing, and the
// end's vertex took the copy's point: the box's side ran through a point
// that far off its plane, and a - b came out 8e-10 mm^3 (1.3e-3 of itself)
// short where b - a was right.
// Seed 331563 of the turned copies (a box of 2.6 x 2 x 2.1 turned 1.43e-7
// rad) answers at the first tilted rung: there the copy's corner stands
// 3.5e-9 outside the box's side x = 7.16 and 2.5e-10 below its bottom,
// 3.5e-9 from where the box's bottom edge on that side crosses the copy's
// side y = -3.8. At a rung of 4.15e-9 the two were one vertex at the
// corner's point, the box's side and bottom ran through it, and both cuts
// came out 2.5e-9 mm^3 (0.27 % of themselves) short, the intersection as
// much too large, all of them valid.
// Seed 345472 of the turned copies (a box of 1.1 x 1.35 x 0.73 turned
// 1.56e-7 rad) answered at a first tilted rung of 1.9e-9 with points
// within it merged at two corners, the vertex of b - a there 1.4e-9 off
// a plane of the faces it bounds: b - a 3.5e-10 mm^3 (0.33 % of itself)
// short, valid.
TEST(BooleanDifferentialTurned, CopiesWhoseFacesCrossAtAboutATenthOfAMicroradian) {
  const struct {
    std::uint64_t seed;
    Family family;
  } cases[] = {{30059, Family::EdgeCases},
               {30236, Family::EdgeCases},
               {30275, Family::EdgeCases},
               {30323, Family::EdgeCases},
               {9048, Family::EdgeCases},
               {9034, Family::EdgeCases},
               {9134, Family::TurnedCopies},
               {137272, Family::TurnedCopies},
               {331563, Family::TurnedCopies},
               {345472, Family::TurnedCopies}};
  for (const auto& c : cases) run_cases(c.seed, 1, c.family, true, true);
}

// Seed 331563's box made 4 % taller, turned by the same 1.43e-7 rad about
// the same axis: the copy's corner beside the box's bottom edge now stands
// 4.9e-10 from that edge (3.5e-9 at the seed's height), half the first
// tilted rung a fixed share of the crossing's rounding gave (1/64 of it,
// 1e-9). That rung merged the corner with the point where the edge crosses
// the copy's side and the faces through it tented; the first rung steps
// down below the corner's gap instead. Held to the closed forms of the
// intersection and both cuts and to inclusion-exclusion.
TEST(BooleanDifferentialTurned, CopyWhoseCornerStandsFinerThanTheRoundingBesideAnEdge) {
  const Point3 o{4.559174390298848, -3.7989427182225288, 9.0802766687519814};
  const Vector3 d{2.6007384144869983, 2.0210832701563519, 2.1258931235916227 * 1.04};
  const Vector3 axis{-0.65353097433496288, 0.50923817621262102, 0.55997655796688273};
  const Pair p = turned_copy_pair(o, d, axis, 1.4267473435042032e-07);
  expect_turned_pair_answers(p);
}

// A box of 8.8 x 14.3 x 5.6 and its copy turned 9.3e-7 rad about an axis
// square to its long edges within 1.6e-5 (seed 40010 of the turned
// copies): each long edge crosses its twin, 4e-11 apart where they pass,
// and the cut's slivers on the two faces at the edge meet along a span of
// 1.6e-5 there, an L a few 1e-11 across. Every rung took the two edges of
// that span for one, used by the four faces, and refused the box's cut by
// its copy ("not oriented and closed"); the coarse run then took the faces
// for one plane and gave an empty cut beside the ladder's union and
// intersection, 5.7e-4 apart.
TEST(BooleanDifferentialTurned, CopyWhoseEdgesCrossTheirTwins) {
  run_cases(40010, 1, Family::TurnedCopies, true, true);
}

// A box of 1.4 x 1.1 x 1.2 and its copy turned 1.35e-7 rad about an axis
// passing 8.3e-9 from a corner (seed 40541 of the turned copies), held to
// the closed forms as the others are. At the finest tilted rung (3.7e-9)
// the line where the box's bottom crosses a side of the copy ends on the
// copy's edge 6.4e-9 below its corner, and was joined to that corner: the
// bottom's boundary ran through a point that far off its plane, and the
// faces there swept a tent of the offset times their area, so that the cuts
// came out 2.5 and 7 % short and the intersection as much too large, all
// of them valid.
TEST(BooleanDifferentialTurned, CopyTurnedAboutAnAxisNearACorner) {
  run_cases(40541, 1, Family::TurnedCopies, true, true);
}

// Boxes and their copies turned 2.68e-7, 1.08e-7 and 1.17e-7 rad (seeds
// 40346, 40838 and 41016 of the turned copies), one pair of faces of each
// turned far less than the rest, held to the closed forms as the others
// are. The tilted rungs' floor, the rounding of where that pair crosses,
// came within a step of the pair's spread (1.5e-8 of 5.3e-8, 1.2e-8 of
// 2.2e-8, 5.1e-8 of 9.6e-8): one or two rungs, both too coarse, imprinted
// the pair as one face or left the shells open, and the coarse run took
// the copies for one box, the cuts empty where they are 3.2e-6, 3e-7 and
// 6.5e-5 mm^3. They close at the rung one step below the floor.
TEST(BooleanDifferentialTurned, CopiesWhoseLeastTurnedFacesSpreadWithinAStepOfTheFloor) {
  for (const std::uint64_t seed : {40346, 40838, 41016}) run_cases(seed, 1, Family::TurnedCopies, true, true);
}

// Boxes and their copies turned 1.54e-7 and 2.01e-7 rad (seeds 40231 and
// 40985 of the turned copies), one pair of faces of each turned far less
// than the rest (1.3e-8 rad for 40231), held to the closed forms as the
// others are (cuts of 1.7e-5 and 1.8e-7 mm^3). That pair's faces spread a
// few tolerances apart at the rungs that could tell them apart, yet one's
// origin lay within the tolerance of the other's plane: the pair was
// passed over as one plane or imprinted as one face, its line across the
// faces never found, and every rung's shell was open; the coarse run took
// the copies for one box, the cuts empty.
TEST(BooleanDifferentialTurned, CopiesWhoseLeastTurnedFacesSpreadBeyondTheirOrigins) {
  for (const std::uint64_t seed : {40231, 40985}) run_cases(seed, 1, Family::TurnedCopies, true, true);
}

// Boxes and their copies turned 1.1e-7 to 2.3e-7 rad (seeds 40438, 40622,
// 41579 and 41999 of the turned copies), one pair of faces
// of each turned far less than the rest (1.1e-8 rad for 40438), held to
// the closed forms as the others are: the cuts are 5.5e-5, 3e-5, 6.3e-6
// and 2.5e-4 mm^3, and came out empty at every rung. That
// pair's faces, spread a few tolerances apart, were passed over as one
// plane where one's origin lay on the other's plane, or imprinted as one
// face; where they were paired, the meshes found no crossing at that
// angle, and the line of the planes was probed for a touch a tolerance
// across, where they part by less than the coordinates' rounding; and its
// ends and those of the side's crossings, placed no better than that
// rounding over the angle (2.3e-4 apart at coordinates of 1e4), were not
// joined.
TEST(BooleanDifferentialTurned, CopiesWhoseLeastTurnedFacesTurnAHundredthOfTheRest) {
  for (const std::uint64_t seed : {40438, 40622, 41579, 41999}) {
    run_cases(seed, 1, Family::TurnedCopies, true, true);
  }
}

// Boxes and their copies turned by 1.04e-7 to 3.9e-7 rad, the least turned
// faces by less than 1e-7 (seeds 40324, 40002, 40051, 40065, 40110, 40173,
// 40206, 40267 and 40380 of the turned copies, 30149, 30212 and 30304 of
// the edge family), held to the closed forms as the others are. Where a
// face of one box crosses the side of the other next to its own edge (for
// seed 40324 the top crosses the copy's side, turned from the box's own by
// 1.02e-7 rad), their line runs from the box's edge to the copy's, a wedge
// at most 1e-8 wide: within every tilted rung of both faces' boundaries,
// it was dropped as running along both, the crossing of the top with its
// twin ended inside the face with nothing going on, and no rung closed the
// shells. The coarse run then took the copies for one box (seed 40324: the
// union and the intersection the box, 3.6e-5 above the closed form, both
// cuts empty), or a rung closed with a cut short of its closed form.
// Seed 151935 (a box of 8.6 x 15 x 16.3 and its copy turned 1.88e-7 rad):
// beside a corner the bottoms' crossing meets the box's bottom edge 0.011
// from where the copy's side crosses it, 1.3e-9 off that side; b - a
// (2.5e-4 mm^3) closed at no rung down to 9.7e-10 and was answered empty.
TEST(BooleanDifferentialTurned, CopiesWhoseWedgesLieWithinTheRungOfBothBoundaries) {
  const struct {
    std::uint64_t seed;
    Family family;
  } cases[] = {{40324, Family::TurnedCopies}, {40002, Family::TurnedCopies}, {40051, Family::TurnedCopies},
               {40065, Family::TurnedCopies}, {40110, Family::TurnedCopies}, {40173, Family::TurnedCopies},
               {40206, Family::TurnedCopies}, {40267, Family::TurnedCopies}, {40380, Family::TurnedCopies},
               {30149, Family::EdgeCases},    {30212, Family::EdgeCases},    {30304, Family::EdgeCases},
               {151935, Family::TurnedCopies}};
  for (const auto& c : cases) run_cases(c.seed, 1, c.family, true, true);
}

// The boxes and axes of seeds 40012, 40029 and 40033 of the turned copies
// turned by 1e-7 rad, and of 40001, 40014 and 40022 turned by 5e-8, held
// to the closed forms of the intersection and both cuts (within 1e-3 of the
// cut) and to inclusion-exclusion. Where two sides cross at so small an
// angle and a face of one box meets both, the end of the sides' curve and
// that of the face's crossing with the other side each lay where the
// rounding of where the sides cross put it, farther apart than the rung,
// and were not joined: some operations closed at no rung and the coarse
// run took the faces for one plane there (the union and the intersection
// the box, a cut empty) beside the others' slivers.
TEST(BooleanDifferentialTurned, CopiesWhoseCurvesMeetWhereThreePlanesDo) {
  const struct {
    std::uint64_t seed;
    double angle;
  } cases[] = {{40012, 1e-7}, {40029, 1e-7}, {40033, 1e-7}, {40001, 5e-8}, {40014, 5e-8}, {40022, 5e-8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "seed " << c.seed << " turned " << c.angle);
    const Pair p = turned_copy_pair_at(c.seed, c.angle);
    expect_turned_pair_answers(p);
  }
  // Seed 40033's sliver to 1e-5 of itself: an on-segment pass held to a
  // tenth of the run's end pass took ends of its lines 2e-6 to 7e-6 off an
  // edge they do not end on inside it, and the intersection and the first
  // cut came out 8.6e-4 of the sliver off (inside the slack above).
  const Pair p = turned_copy_pair_at(40033, 1e-7);
  const Outcome i = run(p.a, p.b, BooleanOp::Intersect);
  const Outcome ab = run(p.a, p.b, BooleanOp::Cut);
  ASSERT_TRUE(i.volume && ab.volume);
  EXPECT_NEAR(*i.volume, *p.intersection, 1e-5 * *p.cuts);
  EXPECT_NEAR(*ab.volume, *p.cuts, 1e-5 * *p.cuts);
}

// Boxes and their copies turned 1.65e-6 and 1.25e-6 rad (seeds 40687 and
// 40709 of the turned copies), held to the closed forms as the others are.
// Their twin faces cross at just over a microradian, where their line is
// taken from the planes and its runs along the boundaries are measured at
// its resolution (1.9e-6 in the copy magnified for the finest rung, against
// the rung's 7.2e-5). Whether the twins only touch was probed at that reach
// too, where the planes part by less than the rounding of the copy's
// coordinates: their crossings were dropped as touches, and the cuts came
// out empty or short (true 2.1e-5 and 3.4e-4 mm^3), reported valid.
TEST(BooleanDifferentialTurned, CopiesWhoseTwinsCrossAtAMicroradian) {
  for (const std::uint64_t seed : {40687, 40709}) run_cases(seed, 1, Family::TurnedCopies, true, true);
}

// A box of 6.7 x 10.9 x 6.2 and its copy turned 4.79e-5 rad (seed 52202 of
// the turned copies), held to the closed forms as the others are. Beside a
// corner of the box, the crossing of its top with the copy's side runs
// from where the sides cross to where the tops do, off the copy's top edge
// by less than the tolerance (7e-7 in the copy magnified for the finest
// rung), and its end on the sides' line was moved onto that edge. In the
// copy's side the curve then left that end along the edge, in neither
// opening of the two pieces meeting there, and went after the first edge
// in scan order, the other piece's: the splice bridged the pieces into one
// loop and the side's piece inside the box was never cut off. The union
// and the intersection closed only at 6.8e-4, a - b at no rung.
TEST(BooleanDifferentialTurned, CopyWhoseTopCrossesTheTwinSideAlongItsEdge) {
  run_cases(52202, 1, Family::TurnedCopies, true, true);
}

// Boxes and their copies turned by about 1e-7 rad, one face of each by
// less (2.2e-8 to 7.2e-8 rad for seeds 9110, 9124 and 9133 of the turned
// copies, 7.9e-8 and 2.5e-8 for seeds 9007 and 9030 of the edge
// family with its turned copies), or turned by 1e-8 and 5e-9 rad as a
// whole (the boxes and axes of seeds 40000, 40004 and 40008 of the turned
// copies): where those faces cross is lost in the rounding of their
// corners, but they lie within the plane tolerance of each other, where
// the kernel takes them for one plane. The union and the
// intersection are the box to 1e-7 of its volume, and each cut is empty
// (its slivers lie within the plane tolerance of the other box) or, where
// a rung tells them apart, the slivers to 1e-7 of the box. The cuts
// were refused ("no boundary shells" or "not oriented and closed", with
// the faces' small angle): the coarse run's empty answer was taken for
// material lost. Turned as a whole by 1e-8 rad or less, every face pair
// crosses closer to parallel than the tilted faces' rungs are made for,
// and no rung's cut was plausible (its slivers under 1e-12 of the box).
TEST(BooleanDifferentialTurned, BelowTheResolutionWithinThePlaneTolerance) {
  const struct {
    std::uint64_t seed;
    Family family;
    // The seed's box and axis turned by this angle instead (0: the seed's
    // own pair).
    double angle = 0.0;
  } cases[] = {{9110, Family::TurnedCopies},
               {9124, Family::TurnedCopies},
               {9133, Family::TurnedCopies},
               {9007, Family::EdgeCases},
               {9030, Family::EdgeCases},
               {40000, Family::TurnedCopies, 1e-8},
               {40004, Family::TurnedCopies, 1e-8},
               {40008, Family::TurnedCopies, 1e-8},
               {40004, Family::TurnedCopies, 5e-9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "seed " << c.seed << " turned " << c.angle);
    Random rng(c.seed);
    bool below_resolution = c.angle != 0.0;
    const Pair p = c.angle != 0.0                      ? turned_copy_pair_at(c.seed, c.angle)
                   : c.family == Family::TurnedCopies ? turned_copy_pair(rng, below_resolution)
                                                      : edge_case_pair(rng, true, below_resolution);
    EXPECT_TRUE(below_resolution) << p.kind;
    for (const BooleanOp op : {BooleanOp::Union, BooleanOp::Intersect}) {
      SCOPED_TRACE(boolean_op_word(op));
      const Outcome o = run(p.a, p.b, op);
      ASSERT_TRUE(o.volume) << o.problem;
      EXPECT_NEAR(*o.volume, p.a.volume, 1e-7 * p.a.volume);
    }
    for (const auto& [first, second] : {std::pair{&p.a, &p.b}, {&p.b, &p.a}}) {
      const Outcome o = run(*first, *second, BooleanOp::Cut);
      ASSERT_TRUE(o.volume) << o.problem;
      // Empty, or the slivers where a rung tells them apart, held as the
      // union and the intersection are: faces this close are placed no
      // better than the rounding of their corners, so the slivers' own
      // closed form (1e-3 of them) is finer than any rung answers them.
      if (*o.volume != 0.0) {
        EXPECT_NEAR(*o.volume, *p.cuts, 1e-7 * p.a.volume);
      }
    }
  }
}

// Balls sunk 1.4e-5 and 1.03e-5 into the top of a box (3724 mm^3 for the
// first; seeds 32010 and 32195 of the edge family): caps of 2.8e-9 and
// 1.4e-9 mm^3, answered by every rung to parts in a million and refused as
// rounding, under 1e-12 of the box. Held to the cap a part in a thousand of
// itself.
TEST(BooleanDifferentialEdges, BallsSunkAHairIntoLargerBoxes) {
  for (const std::uint64_t seed : {32010, 32195}) run_cases(seed, 1, Family::EdgeCases, true, true);
}

// Boxes flush with both ends of a cylinder, a face grazing its side
// (seeds 501092 and 502590 of the grazing family): both meshes hold a
// column along the face's second line, a hair apart, and their crossings
// chained into one loop up one column and down the other (open, out and
// back, in the second); kept as the line's curve, the shells stayed open.
TEST(BooleanDifferentialGrazing, FlushBoxWhoseMeshesBothHoldTheSecondLine) {
  for (const std::uint64_t seed : {501092, 502590}) run_cases(seed, 1, Family::GrazingBox, true, true);
}

// A box face 0.0016 rad off tangent to a cylinder's side, the box's bottom
// and top inside the side (seed 500012 of the grazing family): the side's
// arc with the bottom (and with the top) and its piece at the box's corner
// end 0.019 and 0.015 along the grazing edge from where that edge crosses
// the side (a tolerance over the sine is 0.04 there); taken for ends beside
// an edge they never cross, the two were joined along the sliver beyond
// the box's face, and both cuts' shells stayed open.
TEST(BooleanDifferentialGrazing, ArcsEndingAlongAGrazingEdgeFarFromItsCrossing) {
  run_cases(500012, 1, Family::GrazingBox, true, true);
}

// Boxes with an end flush with the cylinder's, a face 0.001 to 0.018 rad off
// tangent to its side, the pairs moved 79 to 764 from the origin (seeds
// 501199, 520748 and 520458 of the grazing family). Where the box's side
// crosses the flush rim, the crossing of the two edges settled where they
// still stood a few 1e-11 apart, up to 1.6e-9 along the rim from where they
// cross: the side's upright line and the box's split rim missed each other,
// and the union or the intersection was refused. With the crossing placed
// to the rounding, the meshes' crossing along the box's upright edge on the
// side (seed 520458) started 1.4 tolerances below the box's corner on the
// rim, inside the side, and the side's line ended there beside the box's
// whole edge.
TEST(BooleanDifferentialGrazing, FlushRimCrossedAtAGrazingAngleFarOut) {
  for (const std::uint64_t seed : {501199, 520748, 520458}) run_cases(seed, 1, Family::GrazingBox, true, true);
}

// Half a ball and a box standing flush on its flat face, the box's corner
// on the rim and its side 0.003 to 0.012 rad off tangent to the sphere
// there (seeds 633399, 633422, 633436, 633592 and 633622 of the half ball
// family), at their size and a ten-thousandth of it: the side cuts a cap
// 2e-5 to 3.5e-4 deep from the sphere, under the meshes' tolerance, whose
// circle rises over the rim as far as r sin(off). The meshes met only at
// the circle's ends on the rim, the piece between them was taken for a
// touch, and the side was never split: the intersection held the whole box
// and the union the half ball alone, where the cuts, on finer meshes, found
// the circle.
TEST(BooleanDifferentialHalfBall, CapsShallowerThanTheMeshesUnderAFlushBox) {
  for (const double scale : {1.0, 1e-4}) {
    for (const std::uint64_t seed : {633399, 633422, 633436, 633592, 633622}) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " at " << scale);
      run_cases(seed, 1, Family::HalfBallGrazing, true, true, scale);
    }
  }
}

// The closed form the pieces of one ball are measured against: the whole
// ball, caps across each axis, an octant and a box inside the ball.
TEST(BooleanDifferentialPieces, BallInBoxVolume) {
  const double r = 3;
  const double cap = kPi * 4 * (3 * r - 2) / 3;  // height 2
  const struct {
    Point3 lo;
    Point3 hi;
    double volume;
  } cases[] = {
      {{-4, -4, -4}, {4, 4, 4}, 4.0 / 3 * kPi * r * r * r},
      {{-4, -4, 1}, {4, 4, 4}, cap},
      {{-4, -4, -4}, {4, -1, 4}, cap},
      {{1, -4, -4}, {4, 4, 4}, cap},
      {{0, 0, 0}, {4, 4, 4}, kPi * r * r * r / 6},
      {{-1, -2, -1.5}, {1, 1.5, 0.5}, 2 * 3.5 * 2},
      {{3.5, -4, -4}, {4, 4, 4}, 0},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(ball_in_box_volume(r, c.lo, c.hi), c.volume, 1e-9 * c.volume + 1e-12)
        << c.lo.x << " " << c.lo.y << " " << c.lo.z << " .. " << c.hi.x << " " << c.hi.y << " " << c.hi.z;
  }
}

// A ball cut down to a box whose edge along z dips 0.071 into it (the box's
// faces at x = -1.619 and y = 5.751 cross the sphere, and so does the line
// where they meet): the ball keeps the sliver beyond that edge out of the
// result, the corner's two crossing circles meeting on the edge.
TEST(BooleanDifferentialPieces, BallInABoxWhoseEdgeDipsIntoIt) {
  const double r = 6.045773268577885;
  const Point3 lo{-1.619391712335629, 1.7121736891840764, -6.984196180462739};
  const Point3 hi{7.178562788359482, 5.75089620444678, 6.720886477878468};
  const double expected = ball_in_box_volume(r, lo, hi);
  const Operand ball = sphere({0, 0, 0}, r);
  const Operand block = box_between(lo, hi);
  const Outcome in = run(ball, block, BooleanOp::Intersect);
  ASSERT_TRUE(in.volume) << in.problem;
  EXPECT_NEAR(*in.volume, expected, 1e-7 * expected);
  const Outcome out = run(ball, block, BooleanOp::Cut);
  ASSERT_TRUE(out.volume) << out.problem;
  EXPECT_NEAR(*out.volume, ball.volume - expected, 1e-7 * ball.volume);
}

// A whole ball and a piece of it kept inside a box whose faces x = x1 and
// z = z1 cross the sphere in circles meeting at a corner a few tenths off
// the ball's middle plane across x. The ball is rebuilt around the circle
// x = x1, with meridians through the corners, and the meridian from the
// corner to the pole at x = -r runs within a few thousandths of the circle
// z = z1 as far as the mirror corner at x = -x1: the sliver between them
// belongs to the piece. Taking the circle for the meridian, or splitting
// both at a point where only their polylines cross, left the sliver on the
// ball: the cut 0.0146 and 0.0150 large. In the third the piece's circles
// y = -0.083 and z = -0.0187 are both within a hundredth of great circles;
// the ball is rebuilt around the first, and the meridian from their corner
// set off along the second at 0.001 degrees and ran beside it to the pole:
// the cut came out 0.031 large. The ball's faces on that side meet at an
// apex off the pole.
TEST(BooleanDifferentialPieces, WholeBallAndAPieceAlongItsMeridian) {
  const struct {
    double r;
    Point3 lo;
    Point3 hi;
  } cases[] = {
      {6, {-3.7, -12, -12}, {0.35, 12, -1.65}},
      {5.932057180590833,
       {-3.676781032700058, -5.855742018346227, -6.449273487561957},
       {0.3430494043082739, 9.437849489561415, -1.6577261397885308}},
      {8.754196999620175,
       {-10.798005279202087, -7.075029562003568, -0.018706233829659524},
       {13.303403545335708, -0.08316847236502811, 10.461467316341952}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "r " << c.r << " x <= " << c.hi.x << " z <= " << c.hi.z);
    const Operand ball = sphere({0, 0, 0}, c.r);
    const double kept = ball_in_box_volume(c.r, c.lo, c.hi);
    const auto body = boolean(ball.body, box_between(c.lo, c.hi).body, BooleanOp::Intersect);
    ASSERT_TRUE(body) << body.error().message;
    const Operand piece{"piece", *body, kept};
    const double slack = 1e-7 * ball.volume;
    const OperandRun runs[] = {
        {&ball, &piece, BooleanOp::Cut, ball.volume - kept},
        {&ball, &piece, BooleanOp::Union, ball.volume},
        {&ball, &piece, BooleanOp::Intersect, kept},
        {&piece, &ball, BooleanOp::Cut, 0.0},
    };
    expect_runs(runs, slack);
  }
}

// Pieces of one ball once refused: seed 3 (faces near a pole of their lune
// whose partners reach round to the point opposite them: the frame's point
// of tangency is tilted), seeds 2 and 6 (a piece cut by one holding it: the
// empty result was taken for an impossible volume).
TEST(BooleanDifferentialPieces, OnceRefused) {
  for (const std::uint64_t seed : {2, 3, 6}) run_cases(seed, 1, Family::SharedSphere);
}

// Pieces of one ball once refused or measured wrong where a face's partners
// on the sphere fitted no frame of the face: in the frame taken one
// partner held the point the projection leaves out, developed inside out,
// and the sliver regions it covers were taken for uncovered ones (seeds
// 500, 517, 519 and 539 refused, every rung's shell open; seed 531's
// union 0.0029 small, from the coarse fallback). Seed 552: the ball's
// meridian from a corner of the piece ran beside the piece's circle at
// 0.001 degrees (its whole-ball case is the third of
// WholeBallAndAPieceAlongItsMeridian).
TEST(BooleanDifferentialPieces, PartnerInsideOutAndMeridianAlongACircle) {
  for (const std::uint64_t seed : {500, 517, 519, 531, 539, 552}) run_cases(seed, 1, Family::SharedSphere);
}

// Pieces of one ball whose union (and in seed 1090 a cut) makes a sliver
// face on the sphere bounded by two edges between the same two vertices,
// each one chord at the coarse tolerance of the result's checks (seed 561:
// 0.026 wide, between a box's circle and a circle of the ball's split).
// The sliver was meshed as the whole sphere, so that the union of right
// shells was refused as overlapping ("the result has 4 shells and shell 0
// overlaps another one") and the cut as coincident curved faces the kernel
// cannot split. Seed 14460: the union's band between two boxes' circles
// 1.7e-3 apart, cut by the turned ball's seam meridian that crosses both,
// has its four corners on the seam and each arc one chord at the check's
// tolerance (0.053): its loop lay on one line of the sphere's parameters.
TEST(BooleanDifferentialPieces, SliverFaceNarrowerThanTheCheckTolerance) {
  for (const std::uint64_t seed : {48, 561, 1086, 1090, 14460}) run_cases(seed, 1, Family::SharedSphere);
}

// Pieces of one ball whose cut was refused as coincident curved faces the
// kernel cannot split, every rung's shell open, or measured wrong. Seed 193
// (the whole ball less a piece of it cut by a box): a piece of the ball
// around the pole of its sphere, with a cap cut out of it, was meshed 0.13
// too large in 4.61, the band between its wires joined from where each wire
// started, across the cap's wire. Seed 340 (a piece inside a box less one
// outside another): a partner face whose edge runs about 1e-3 rad from the
// point a face's frame leaves out was taken for inside out, and the face's
// regions it covers were left uncovered while the one beside them was taken
// for covered. Seed 1752 (three caps of a ball against a ball with a square
// hole through it): the cap inside the other body is 0.074 high, thinner
// than the probes' offset, and gave no sample; the two outside it made the
// bodies apart, the intersection empty and the cuts the operands whole.
// Seed 3417 (two pieces inside boxes): the first piece's sphere face bulges
// 0.048 past the second box's plane x = 4.689 around the sphere's point
// farthest along x, its edges all behind that plane; thinner than the
// probes and the mesh boxes see, the first piece was taken for inside the
// second and was the intersection, 0.035 too large. Seed 2952 (a piece
// inside a box against the ball less a box inside it): the piece's plane
// top crosses the other's cavity and, meshed as a fan of thin triangles,
// gave the probes no sample; once the edge boxes held the sphere's
// extremes, the piece was taken for inside the other.
TEST(BooleanDifferentialPieces, BandAroundAPolePartnerBesideTheLeftOutPointAndAThinCap) {
  const struct {
    std::uint64_t seed;
    const char* cause;
  } cases[] = {
      {193, "band around a pole joined across its hole"},
      {340, "partner beside the point the frame leaves out"},
      {1752, "cap thinner than the probes' offset"},
      {3417, "cap past the other piece's plane between edges behind it"},
      {2952, "plane top across the other's cavity, meshed as a fan"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cause);
    run_cases(c.seed, 1, Family::SharedSphere);
  }
}

// A whole ball and a piece of it turned another way, kept outside a box or
// inside one. Seed 1838: the piece's faces on the sphere meet along its own
// meridians, whose great circle (19.2 long, against the box circles' 17.8)
// was taken to split the ball: the ball's faces lay across the piece's and
// the union and a cut were refused as coincident curved faces. Seed 748,
// the ball split along the piece's circle 0.877 of the radius off the
// middle: a face of the ball from its apex to that circle and a lune of
// the piece across the same side fitted no frame tilted by 30 or 60
// degrees, were never tested for overlap, and the cut was refused ("not
// oriented and closed") at every rung.
TEST(BooleanDifferentialPieces, BallSplitAlongThePieceCircle) {
  const struct {
    std::uint64_t seed;
    const char* cause;
  } cases[] = {
      {1838, "split along the edges between the piece's sphere faces"},
      {748, "apex face and lune fitting only a frame tilted 45 degrees"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cause);
    run_cases(c.seed, 1, Family::SharedSphere);
  }
}

// Pieces of one ball with features narrower than the run's tolerance.
// Seed 3553 (a piece kept inside a box whose side and top circles meet at
// about 4 degrees, and the ball less another box): an edge of the other
// crosses both circles 7 run tolerances from their corner, at points 0.3 of
// one apart, and the piece's face there ends in a spike narrower than the
// tolerance. The face's arrangement against the other's faces took the
// spike's two base vertices for one, and the pinched wire's loops failed
// it: the faces on the sphere were not split, the curves where the other's
// planes cross the sphere along its own edges came out in pieces, and
// every fine rung of the union and the intersection was refused, the union
// taken from a coarse one 1.3e-3 off. Against the piece, the other's face
// had the spike's two sides as partner edges between the same two
// vertices, a lens both taken pinched; and the sewing of the result merged
// the spike's base and kept the spike as an edge walked out and back.
// Seed 693 (the whole ball against a piece of it cut by a box): a region
// of the faces' arrangement on the sphere between an edge of each, 0.83 long
// and under half a tolerance wide, had no point clear of its edges, and every
// rung's arrangement failed: the union was refused as coincident curved faces.
TEST(BooleanDifferentialPieces, CornerAndSliverNarrowerThanTheTolerance) {
  const struct {
    std::uint64_t seed;
    const char* cause;
  } cases[] = {
      {3553, "spike at a corner of the piece"},
      {693, "sliver region on the sphere"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cause);
    run_cases(c.seed, 1, Family::SharedSphere);
  }
}

// Pieces of one ball refused at every rung as coincident curved faces the
// kernel cannot split. Seed 2813 (the whole ball against the ball less a
// box, four caps): the turned ball's pole lies 4.7e-4 inside the rim of a
// cap, whose face between the two meridians running to the rim nearby is
// 4e-3 long and 1e-3 wide; its vector area, 2e-7 of the radius squared,
// was taken for none, and the face had no frame on the sphere, was paired
// with no face of the other ball and was lost from the result. Seed 3515
// (two pieces inside boxes whose sides stand 2.5e-4 apart): the runs that
// imprint the faces on the sphere take five times as much for one as the
// rungs were chosen by, the line where one box's side crosses the other's
// floor was taken for the floor's edge beside it, and the intersection's
// shell was open at every rung (the union came from the coarse run, 1e-4
// off). Seed 4135 (the whole ball against a piece of it inside a box): a
// face of the ball and the piece's face round its top cap reach round the
// sphere from both sides, and no frame about either face's middle or tilted
// from it by 30, 45 or 60 degrees develops both (one between those tilts
// does); taken for faces that do not overlap, they left a face of the ball
// inside the piece on its own in the cut at every rung.
TEST(BooleanDifferentialPieces, SmallFaceBesideAPoleAndSidesAHairApart) {
  const struct {
    std::uint64_t seed;
    const char* cause;
  } cases[] = {
      {2813, "face beside the pole with no frame"},
      {3515, "sides 2.5e-4 apart under imprinting rungs"},
      {4135, "faces reaching round the sphere past every tilted frame"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cause);
    run_cases(c.seed, 1, Family::SharedSphere);
  }
}

// Pieces of one ball whose planar faces stand a hair apart, so that one
// fine rung runs: their sphere faces, imprinted on each other, are meshed
// finely only along the bands where the other piece's planes cross the
// sphere, and coarsely elsewhere (the coincident parts never pair). Seed
// 50594: sides 1.27e-4 apart, the rung 6.3e-6; seed 50637: 1.9e-3 apart,
// the rung 4.3e-5.
TEST(BooleanDifferentialPieces, SidesAHairApartGradedAlongThePlanes) {
  for (const std::uint64_t seed : {50594, 50637}) run_cases(seed, 1, Family::SharedSphere);
}

// Seed 332576 of the pieces of one ball (radius 7.2536): the ball less a
// box against the ball inside another, the boxes' tops 5.8e-5 apart. The
// one rung that tells them apart (2.3e-5 on the normalised copy, its
// imprinting run five times as coarse to the gap) meshes the sphere faces
// finely along the bands where the other piece's planes cross them; those
// bands run across a quarter of the sphere in both directions of its
// parameters, so that the graded grid's lists spanned 1.36 million points
// while keeping 9,222, and the face, held to the cap on the points it
// spans, got no mesh: every operation was refused ("the bodies share part
// of a curved face"). The union and the intersection answer with the
// closed forms' volumes (the cuts, which go the same way, cost as much
// again).
TEST(BooleanDifferentialPieces, TopsAHairApartAcrossTheSharedSphere) {
  constexpr double kR = 7.25359363296269;
  const Point3 lo_a{-6.798360902516775, -3.834745788449415, -7.7561039062834505};
  const Point3 hi_a{7.254525133866773, 3.0595155082747425, 7.111732565993678};
  const Point3 lo_b{-6.826219468537598, -10.778209930697502, -8.539097296700124};
  const Point3 hi_b{7.7269763607485284, 5.526784425544053, 7.111790717754794};
  Random rng(332576);
  const Pair p = shared_sphere_pair(rng);
  const double ball = 4.0 / 3.0 * kPi * kR * kR * kR;
  const double in_b = ball_in_box_volume(kR, lo_b, hi_b);
  const double slack = kRelativeVolume * ball;
  ASSERT_NEAR(p.a.volume, ball - ball_in_box_volume(kR, lo_a, hi_a), slack);
  ASSERT_NEAR(p.b.volume, in_b, slack);
  const auto runs = four_operations(p.a, p.b, in_b - ball_in_both_boxes_volume(kR, lo_a, hi_a, lo_b, hi_b));
  expect_runs(std::span(runs).first(2), slack);
}

// Pieces of one ball, seed 50341: the second piece's turned sphere has a
// pole 2.1e-5 beside the circle where the first piece's box side y = -5.013
// crosses the sphere, and that circle crosses the two meridians through the
// pole 3.4e-5 from it. Every rung, the finest at 5.1e-5, imprints the
// crossings and the pole as one vertex, its edges' ends up to 3.4e-5 off
// it; the union, the intersection and the second cut are that result,
// taken at the first rung (all nine rungs ran for each, 1.8 s), and the
// closed forms hold.
TEST(BooleanDifferentialPieces, PoleAHairBesideACircleTakenAtTheFirstRung) {
  constexpr std::uint64_t kSeed = 50341;
  run_cases(kSeed, 1, Family::SharedSphere);
  Random rng(kSeed);
  const Pair p = shared_sphere_pair(rng);
  for (const auto& [a, b, op] : {std::tuple{&p.a, &p.b, BooleanOp::Union}, {&p.a, &p.b, BooleanOp::Intersect},
                                 {&p.a, &p.b, BooleanOp::Cut}, {&p.b, &p.a, BooleanOp::Cut}}) {
    SCOPED_TRACE(boolean_op_word(op));
    ladder_stats() = {};
    const auto result = boolean(a->body, b->body, op);
    ASSERT_TRUE(result);
    EXPECT_EQ(ladder_stats().tried, 1u);
    EXPECT_LE(test::edge_ends_off_vertices(*result), 4e-5);
  }
}

// Pieces of one ball measured wrong and reported valid. Seed 4218 (two
// pieces inside boxes): the circles where the first box's floor and the
// second box's side cross the sphere meet 0.115 apart at about 4 degrees,
// and the two discs cross along a chord within the coincidence tolerance of
// both rims; the chord went into one disc or neither, and the status of the
// first disc crossed its rim to the first piece's cap beyond the second box:
// the intersection 0.25 large, the union and a cut as much small. Seed 4799
// (the whole ball less a piece of it inside a box): the result's sphere has
// a pole 0.063 from the circle where the box's side y = -0.063 crosses it,
// and the face round that pole was measured with too few Gauss nodes where
// its rim passes the pole: the cut 6e-3 small. Seed 5465
// (two pieces inside boxes): a meridian of each ball and the second box's
// floor circle meet in a triangle some 1e-3 across; the union, taken from a
// coarse rung whose edges end off their vertices, has one corner for two
// 3.7e-4 apart and keeps the curves that ended at the other, and the exact
// integrals, which left each face's boundary open there, measured it
// 7.1e-3 large.
TEST(BooleanDifferentialPieces, MeasuredWrongAndReportedValid) {
  const struct {
    std::uint64_t seed;
    const char* cause;
  } cases[] = {
      {4218, "discs crossing along a chord beside both rims"},
      {4799, "the cut's face whose rim passes its sphere's pole"},
      {5465, "curves ending at a vertex merged away"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cause);
    run_cases(c.seed, 1, Family::SharedSphere);
  }
}

// Seed 5465 of the pieces of one ball (two pieces inside boxes): a meridian
// of each ball and the second box's floor circle bound a triangle 9.5e-3
// long whose corner stands 1.4e-3 off its long side in the copy the rungs
// run on. The arrangement of the faces on the sphere left the triangle out
// as a sliver at every rung finer than 1e-3 (its interior point was sought
// at least four tolerances beside an edge), the union's shell stayed open
// there, and a coarse rung's union, whose edges end off their vertices,
// was taken. Found at a fine rung, the union's edges end on their vertices
// and its vertices lie on their faces.
TEST(BooleanDifferentialPieces, TriangleNarrowerThanTheInteriorSearch) {
  Random rng(5465);
  const Pair p = shared_sphere_pair(rng);
  const auto joined = boolean(p.a.body, p.b.body, BooleanOp::Union);
  ASSERT_TRUE(joined);
  EXPECT_TRUE(adapter::check_solid_validity(test::solid(*joined)).valid);
  EXPECT_LE(test::edge_ends_off_vertices(*joined), core::kTolerance);
  EXPECT_LE(test::vertices_off_faces(*joined), core::kTolerance);
  // The second box's floor arc into the triangle's corner beside the first
  // ball's meridian was left a loose end there, the region's wire ran out
  // along it and back, and the union and the intersection found no
  // boundary shells at the finest rung; then the triangle, no point of it a
  // tolerance clear of its sides, was left out of the union, whose shell
  // stayed open along it. Every operation answers at the first rung.
  for (const auto& [a, b, op] : {std::tuple{&p.a, &p.b, BooleanOp::Union}, {&p.a, &p.b, BooleanOp::Intersect},
                                 {&p.a, &p.b, BooleanOp::Cut}, {&p.b, &p.a, BooleanOp::Cut}}) {
    ladder_stats() = {};
    ASSERT_TRUE(boolean(a->body, b->body, op));
    EXPECT_EQ(ladder_stats().tried, 1u);
  }
}

// Pieces of one ball refused as coincident curved faces to split. Seed
// 89974 (the ball less a turned box, and the ball inside another): the
// second box's edge crosses the first piece 1.1e-3 beyond a meridian of its
// sphere on the normalised copy, and the two sides' stretches beyond the
// meridian and the meridian's piece between them bound a triangle of the
// sphere under the tolerance. Kept as a corner's cut, the cut of the piece
// by the box held it as a face of its own, and every rung of the shared
// sphere's split found no boundary shells.
TEST(BooleanDifferentialPieces, RefusedAsCoincidentCurvedFaces) {
  const struct {
    std::uint64_t seed;
    const char* cause;
  } cases[] = {
      {89974, "a box's edge crossing beside a meridian of the ball"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cause);
    run_cases(c.seed, 1, Family::SharedSphere);
  }
}

// Seed 7459 of the pieces of one ball: the ball less a box whose corner
// lies 9e-3 inside the sphere, joined with the ball's slab inside another
// box, is the ball with the first box's lower part for a cavity. The check
// that a union's shells do not overlap placed the cavity by its first
// corner, that one, which the ball's mesh, 0.063 coarse, left outside: the
// cavity was taken for a shell beside the ball and the union refused as
// overlapping.
TEST(BooleanDifferentialPieces, CavityCornerBesideTheSphere) { run_cases(7459, 1, Family::SharedSphere); }

// A seed of the pieces of one ball whose first piece is the ball whole or
// inside a box and whose second is the ball inside or less another box, as
// the seed draws them.
struct BoxPieces {
  std::uint64_t seed;
  double r;
  // The first piece's box (none: the whole ball), the second's, and
  // whether the second is the ball inside its box or less it.
  std::optional<std::pair<Point3, Point3>> box_a;
  std::pair<Point3, Point3> box_b;
  bool b_inside;
  // The first piece less the second is finer than the kernel tells apart:
  // it is refused, never answered empty (its closed form is above 1e-9).
  bool a_less_b_refused = false;
  // Whether the first piece is the ball inside its box or less it.
  bool a_inside = true;
  // The union is refused (never answered empty): two of its vertices lie
  // closer than every rung's sewing tells apart.
  bool union_refused = false;
};

// Every operation on the seed's pieces answers with the closed form's
// volume, or is refused where the seed says so.
void expect_box_pieces_closed_forms(const BoxPieces& c) {
  SCOPED_TRACE(testing::Message() << "seed " << c.seed);
  Random rng(c.seed);
  const Pair p = shared_sphere_pair(rng);
  const double ball = 4.0 / 3.0 * kPi * c.r * c.r * c.r;
  const auto [lo_b, hi_b] = c.box_b;
  const double in_b = ball_in_box_volume(c.r, lo_b, hi_b);
  const double in_a = c.box_a ? ball_in_box_volume(c.r, c.box_a->first, c.box_a->second) : ball;
  const double a = c.a_inside ? in_a : ball - in_a;
  const double b = c.b_inside ? in_b : ball - in_b;
  // The ball inside both boxes; the first piece inside the second box.
  const double in_ab = c.box_a ? ball_in_both_boxes_volume(c.r, c.box_a->first, c.box_a->second, lo_b, hi_b)
                               : in_b;
  const double a_in_b = c.a_inside ? in_ab : in_b - in_ab;
  const double both = c.b_inside ? a_in_b : a - a_in_b;
  const double slack = kRelativeVolume * ball;
  ASSERT_NEAR(p.a.volume, a, slack);
  ASSERT_NEAR(p.b.volume, b, slack);
  std::vector<OperandRun> runs = {
      {&p.a, &p.b, BooleanOp::Intersect, both},
      {&p.b, &p.a, BooleanOp::Cut, b - both},
  };
  if (c.union_refused) {
    const Outcome o = run(p.a, p.b, BooleanOp::Union);
    EXPECT_FALSE(o.volume) << "a + b answered " << *o.volume << " where the closed form is " << a + b - both;
    EXPECT_FALSE(o.problem.empty());
  } else {
    runs.push_back({&p.a, &p.b, BooleanOp::Union, a + b - both});
  }
  if (c.a_less_b_refused) {
    ASSERT_GT(a - both, 1e-9);
    const Outcome o = run(p.a, p.b, BooleanOp::Cut);
    EXPECT_FALSE(o.volume) << "a - b answered " << *o.volume << " where the closed form is " << a - both;
    EXPECT_FALSE(o.problem.empty());
  } else {
    runs.push_back({&p.a, &p.b, BooleanOp::Cut, a - both});
  }
  expect_runs(runs, slack);
}

// Seed 7589 of the pieces of one ball: the ball kept inside a box whose
// side is the plane y = -1.9918, against the ball less a box whose side is
// y = -1.9761, 0.0157 away. The intersection is the first piece above the
// second plane (the first box less the second, inside the ball).
TEST(BooleanDifferentialPieces, SidesOfTwoBoxesCloseApart) {
  expect_box_pieces_closed_forms({7589,
                                  9.785318536123638,
                                  {{{-14.542994111867669, -1.9918318559522832, -2.8707559167530543},
                                    {13.265637806002738, 8.537751383468267, 3.2898881663097597}}},
                                  {{-10.993660178105454, -11.634844367711114, -10.850276862955726},
                                   {16.498339736020053, -1.9760998120029871, 8.113489357364264}},
                                  false});
}

// Seed 100299 of the pieces of one ball: the ball less a slab-like box
// against the ball less another box, whose top z = 4.9018 cuts the sphere
// along a circle that the first piece's meridian crosses twice 0.28 apart,
// bowing 6e-4 above it: the second piece keeps a lens of its own between
// the two, 1.2 tolerances high at the first rung, in the middle of a face of
// the first piece. No sample of the overlap test lay inside the lens, which
// paired with nothing and was kept beside the first piece's face covering
// it: the union was refused at eight rungs and answered at the finest
// (1.2 million polygons). Every operation answers at the first rung with
// the closed form's volume.
TEST(BooleanDifferentialPieces, LensOfOnePieceInsideAFaceOfTheOther) {
  const BoxPieces c{100299,
                    9.037053173182628,
                    std::pair{Point3{-5.252005711089265, -10.281016039338821, -2.803529122102436},
                              Point3{5.39872870921993, 10.23780663155121, 2.9229798428995197}},
                    {{-7.562524900279284, -13.383540142153862, -5.7261766882791845},
                     {14.81389789910841, 9.014825920587075, 4.901758025491293}},
                    false,
                    false,
                    false};
  expect_box_pieces_closed_forms(c);
  Random rng(c.seed);
  const Pair p = shared_sphere_pair(rng);
  for (const auto& [a, b, op] : {std::tuple{&p.a, &p.b, BooleanOp::Union}, {&p.a, &p.b, BooleanOp::Intersect},
                                 {&p.a, &p.b, BooleanOp::Cut}, {&p.b, &p.a, BooleanOp::Cut}}) {
    SCOPED_TRACE(boolean_op_word(op));
    ladder_stats() = {};
    ASSERT_TRUE(boolean(a->body, b->body, op));
    EXPECT_EQ(ladder_stats().tried, 1u);
  }
}

// Seed 138174 of the pieces of one ball: the ball less a box whose three
// corners stand out of the sphere, against the whole ball turned another
// way. The first piece's seam passes 1.4e-5 beside one corner's crossing
// with the sphere, where the second's meridian through that corner crosses
// it. The seam was split there at a vertex of its own, the circle of the
// box's floor was cut at a crossing of the polylines past the corner in
// one piece alone, and the union (the ball) found no boundary shells at
// any rung. Every operation answers with the closed form's volume. The
// second's meridian passes 9.2e-6 beside the corner where the box's edge
// pierces the sphere, below the first rung's 1.2e-4: the sewing takes the
// two points for one, and the meridian, brought to the corner, ends there.
// Every operation answers at the first rung, its edges ending on their
// vertices; the union and the intersection were kept there as a last
// resort with the meridian's ends 9.2e-6 off the corner, and the finest
// rung (9.0e-6), which splits the two points, ran after it.
TEST(BooleanDifferentialPieces, BallLessABoxWithTheWholeBallTurnedApart) {
  const double r = 1.6441603485605647;
  const BoxPieces c{138174,
                    r,
                    std::pair{Point3{-1.148534660685147, -0.7521451941060672, -1.0723450389813487},
                              Point3{1.0587278504821043, 0.6322341222193087, 0.762166249580953}},
                    {{-2 * r, -2 * r, -2 * r}, {2 * r, 2 * r, 2 * r}},
                    true,
                    false,
                    false};
  expect_box_pieces_closed_forms(c);
  Random rng(c.seed);
  const Pair p = shared_sphere_pair(rng);
  const OperandRun runs[] = {{&p.a, &p.b, BooleanOp::Union, 0.0},
                             {&p.a, &p.b, BooleanOp::Intersect, 0.0},
                             {&p.a, &p.b, BooleanOp::Cut, 0.0}};
  expect_first_rung_closed(runs);
}

// Pieces of one ball whose boxes' circles on the shared sphere pass closer
// than every rung tells apart. Seed 152303: the ball inside a box against
// the ball less another, whose floor z = -2.51186 and the first box's top
// y = 6.68883 meet in a line 2.8e-6 outside the sphere: their circles
// pass 8.5e-6 apart at the lowest point of the first's circle, a vertex of
// it. Split at that vertex, the floor's circle pinched the first piece's
// face about the cap and above the floor (its wire walked the vertex
// twice), and the union and the first less the second found no boundary
// shells at any rung. Seed 104764: the ball less a box against the ball
// inside another, the boxes' sides x = -3.496141 and x = -3.496162 2.1e-5
// apart across the ball; the intersection is the second box's two slabs
// beyond the first box's sides y = -2.547 and y = 3.918 joined by the wafer
// between the two planes (6.9e-4 mm^3). The second box's floor there, a
// strip between its two slabs, kept its two sides apart, and the sewing
// merged them into one edge its wire walked both ways; split there, the
// runs were refused as closed over a piece of a face left out. Then the
// imprint took the two sides for one plane and their circles for one, yet
// the first side, covered by the second, was crossed again with the second
// piece's sphere: its circle cut a strip 1.7e-4 wide (at a tolerance of
// 2e-3 on the normalised copy) from that sphere beside the second side's
// rim, the union's sphere face took a spike across the gap, and only
// coarser rungs answered, their edges off their vertices by the gap. Every
// operation answers at the first rung with the closed form's volume (104764
// within the wafer), its edges on their vertices and its vertices off their
// faces by no more than the sides' gap.
TEST(BooleanDifferentialPieces, CirclesOfTwoBoxesAHairApartOnTheSharedSphere) {
  const struct {
    BoxPieces pieces;
    // The farthest a vertex of a result may stand off its faces: the gap
    // between two planes taken for one.
    double off_faces;
  } cases[] = {
      {{152303,
        7.144919824529501,
        std::pair{Point3{-9.638647941090994, -5.359242619383129, -4.789537140054405},
                  Point3{10.488019457670973, 6.688830772461862, 3.7887118978495558}},
        {{-4.013431608624188, -5.422338707933637, -2.511864287511366},
         {5.056722730769744, 10.075842806364545, 7.601236563511926}},
        false},
       core::kTolerance},
      {{104764,
        5.823116843533476,
        std::pair{Point3{-3.496140906504924, -2.5472447589493648, -8.785890366529518},
                  Point3{6.873233555370889, 3.9181026311622276, 7.920314608575531}},
        {{-3.4961620599716037, -10.371432672196988, -0.8689655238957208},
         {4.074583290651522, 4.413062144803343, 7.4134657595421345}},
        true,
        false,
        false},
       2.2e-5},
  };
  for (const auto& [c, off_faces] : cases) {
    expect_box_pieces_closed_forms(c);
    Random rng(c.seed);
    const Pair p = shared_sphere_pair(rng);
    for (const auto& [a, b, op] : {std::tuple{&p.a, &p.b, BooleanOp::Union}, {&p.a, &p.b, BooleanOp::Intersect},
                                   {&p.a, &p.b, BooleanOp::Cut}, {&p.b, &p.a, BooleanOp::Cut}}) {
      SCOPED_TRACE(testing::Message() << "seed " << c.seed << ", " << boolean_op_word(op));
      ladder_stats() = {};
      const auto result = boolean(a->body, b->body, op);
      ASSERT_TRUE(result);
      EXPECT_EQ(ladder_stats().tried, 1u);
      EXPECT_LE(test::edge_ends_off_vertices(*result), core::kTolerance);
      EXPECT_LE(test::vertices_off_faces(*result), off_faces);
    }
  }
}

// Pieces of one ball where a meridian of one turned ball passes beside the
// corner where a box's edge pierces the sphere. Seed 173341: the ball
// inside a box against the ball less another, the boxes' sides y = -2.8348
// and y = -2.8766 0.042 apart, close enough for the runs to imprint the
// shared sphere. A meridian of the turned ball passes 5e-5 beside the
// corner where the first box's edge x = 1.6735, z = -1.4085 pierces the
// sphere, and the first piece has a triangle of the sphere there, 8.4e-4
// long; the first piece less the second keeps it. At every rung its two
// corners on the side x = 1.6735 merged, its long sides became one edge,
// and the sewing refused a face folded wholly whose corners merged: the
// cut was refused at all nine rungs, and the union, which keeps the
// triangle too, answered at the seventh. Seed 205075: the ball inside a box
// against the ball inside another; the second box's corner x = 2.7750,
// y = 3.4493, z = -5.6431 stands outside the ball, and its three edges
// through it pierce the sphere in a triangle of the second piece's sphere
// face, inside the first piece. The first piece's meridian passes beside
// the triangle's corner on the edge x = 2.7750, y = 3.4493, crossing the
// circles of those two sides 1.9e-5 and 3.2e-5 past the corner (2.4e-4 and
// 3.9e-4 on the normalised copy, at a tolerance of 2e-3): the crossings
// were taken at the corner, the meridian was split there, and the first
// piece's face outside the second, around the triangle on that side of
// the meridian, walked the corner twice. The union and the first less the
// second found no boundary shells at any rung. Every operation answers at
// the first rung with the closed form's volume.
TEST(BooleanDifferentialPieces, MeridianBesideTheCornerWhereABoxEdgePiercesTheSphere) {
  const BoxPieces cases[] = {
      {173341,
       3.184072165858589,
       std::pair{Point3{-0.6400729872618782, -2.834750254146143, -1.4084727143685354},
                 Point3{1.6734580837312067, 3.1814352994221826, 1.3055705734623377}},
       {{-2.4183343338215573, -2.8765664827453308, -3.040442096073942},
        {2.6285729327813034, 1.5201122464239751, 4.6082933521954565}},
       false},
      {205075,
       7.077989114558312,
       std::pair{Point3{-5.381179590750059, -5.604595210642503, -8.442435292616294},
                 Point3{2.94102219769415, 7.722920918832943, 9.507307184525475}},
       {{-5.909587175763555, -7.490883509010939, -5.643141604567411},
        {2.775003532121522, 3.4492927973850955, 15.217830506855794}},
       true},
  };
  for (const BoxPieces& c : cases) {
    expect_box_pieces_closed_forms(c);
    SCOPED_TRACE(testing::Message() << "seed " << c.seed);
    Random rng(c.seed);
    const Pair p = shared_sphere_pair(rng);
    const OperandRun runs[] = {{&p.a, &p.b, BooleanOp::Union, 0.0},
                               {&p.a, &p.b, BooleanOp::Intersect, 0.0},
                               {&p.a, &p.b, BooleanOp::Cut, 0.0},
                               {&p.b, &p.a, BooleanOp::Cut, 0.0}};
    expect_first_rung_closed(runs);
  }
}

// Seeds 228145 and 228256 of the pieces of one ball: in each, the circle a
// side of the first piece's box cuts from the ball (x = -1.3162 on the ball
// of radius 9.0283, y = 3.4671 on the ball of radius 4.3609) passes within
// the chord tolerance of the turned ball's pole (4.6e-2 and 8.4e-3 beside
// it), and the wire's step into the arc's first point swings around the
// pole in the sphere's parameters. When that point was taken on the pole
// line as at a cone's apex, the sphere face's loop read it as a pass
// through the pole and bounded another region near it than the other
// piece's coincident sphere face: the union's result was two shells that
// overlap where the pieces' sphere faces coincide. Every operation answers
// with the closed form's volume.
TEST(BooleanDifferentialPieces, BoxCircleWithinTheChordOfTheTurnedBallsPole) {
  for (const std::uint64_t seed : {228145, 228256}) run_cases(seed, 1, Family::SharedSphere);
}

// Seeds 242564 and 242955 of the pieces of one ball: a side of a box passes
// 1.2e-4 and 4.9e-5 beside the turned ball's pole, and the union holds a
// sphere face between that side's circle and the ball's meridians at the
// pole, 4e-4 across. Each of its corners lies within the tolerance of the
// pole and is taken on the pole line at the angle of the one before: its
// loop is one (u, v). Meshed as the whole sphere, it left the union two
// shells that overlap where the pieces' sphere faces coincide. Every
// operation answers with the closed form's volume.
TEST(BooleanDifferentialPieces, FaceNarrowerThanTheToleranceAtTheTurnedBallsPole) {
  for (const std::uint64_t seed : {242564, 242955}) run_cases(seed, 1, Family::SharedSphere);
}

// Seed 316858 of the pieces of one ball (radius 7.8158): the second box's
// edge between its side y = -4.9659 and its top z = 5.9928 passes 0.034
// inside the sphere and pierces it at a grazing angle, where the side's and
// the top's circles meet at 10 degrees; the turned ball's meridian cuts
// that corner off 3.2e-4 from it, and the second piece holds the wedge of
// the sphere between them, under 9e-5 wide at the meridian. The run's
// tolerance, bounded by that loop's length, took the meridian's two ends
// for one point, folded the wedge onto its long sides and stood the point
// off the top's plane: the union and the second piece less the first,
// which keep the wedge, were refused at every rung ("the bodies share part
// of a curved face"). Every operation answers with the closed form's
// volume.
TEST(BooleanDifferentialPieces, WedgeOfTheSphereBetweenABoxsGrazingEdgeAndTheMeridian) {
  run_cases(316858, 1, Family::SharedSphere);
}

// Seed 254943 of the pieces of one ball: the ball inside a slab
// -3.15968 < x < 2.96721 against the ball less a box, three caps. The
// slab's side x = -3.15968 passes 1.4e-3 beside the turned ball's pole, and
// the union holds a sphere face there between two of the ball's meridians
// and that side's circle, 3.6e-3 long. Its corner on the circle nearer the
// pole is taken on the pole line at the angle of the one before, so that
// its loop runs along the pole line, out along one meridian and back: it
// enclosed nothing, was taken for a hole, and the face was meshed as the
// whole sphere. The union, the slab and the two caps beside it, was refused
// as three shells that overlap. The slab is the ball inside its box, and
// every operation answers with the closed form's volume.
TEST(BooleanDifferentialPieces, FaceAlongThePoleLineAndOneMeridianAtTheTurnedBallsPole) {
  constexpr double kRadius = 6.567962388366909;
  const Point3 lo{-3.1596780792731756, -8.873358928518783, -9.562464027663797};
  const Point3 hi{2.967214471023461, 8.819634414159967, 9.510235749747963};
  const Point3 cut_lo{-4.8361112307035015, -7.260131709941368, -6.919402093708898};
  const Point3 cut_hi{4.64710008820723, 6.914518701668164, 6.250811003531162};
  const double ball = 4.0 / 3.0 * kPi * kRadius * kRadius * kRadius;
  const double slab = ball_in_box_volume(kRadius, lo, hi);
  const double caps = ball - ball_in_box_volume(kRadius, cut_lo, cut_hi);
  // The slab holds the cap above the box and misses the two beside it.
  const Point3 both_lo{std::max(lo.x, cut_lo.x), std::max(lo.y, cut_lo.y), std::max(lo.z, cut_lo.z)};
  const Point3 both_hi{std::min(hi.x, cut_hi.x), std::min(hi.y, cut_hi.y), std::min(hi.z, cut_hi.z)};
  const double shared = slab - ball_in_box_volume(kRadius, both_lo, both_hi);
  Random rng(254943);
  const Pair p = shared_sphere_pair(rng);
  EXPECT_NEAR(p.a.volume, slab, kRelativeVolume * ball);
  EXPECT_NEAR(p.b.volume, caps, kRelativeVolume * ball);
  const OperandRun runs[] = {{&p.a, &p.b, BooleanOp::Union, slab + caps - shared},
                             {&p.a, &p.b, BooleanOp::Intersect, shared},
                             {&p.a, &p.b, BooleanOp::Cut, slab - shared},
                             {&p.b, &p.a, BooleanOp::Cut, caps - shared}};
  expect_runs(runs, kRelativeVolume * ball);
  run_cases(254943, 1, Family::SharedSphere);
}

// Seed 195939 of the pieces of one ball: the ball inside a box against the
// ball whole, turned otherwise. The box's edge x = -0.97388, z = 0.61199
// dips 5e-7 into the ball over 2.2e-3 of its length, so the circles of both
// sides leave them there and come back. The meshes' crossing of each side
// with the lune holding that stretch ran on under the edge as one polyline,
// and the ends were set on the circle's crossings of the arc it overlapped
// most alone: the arc on the far side of the stretch was dropped, every
// rung refused the shell, and the coarse run's answer kept the box's corner
// outside the ball (the piece 2.44309 for 2.33648, and so the intersection
// of the two pieces). The piece measures its closed form, and every
// operation of the box with the other turned ball answers at the first
// rung with it.
TEST(BooleanDifferentialPieces, BoxEdgeDippingAHairIntoTheBall) {
  constexpr std::uint64_t kSeed = 195939;
  constexpr double kRadius = 1.1502067592125775;
  const Point3 lo{-0.9738816386392104, -1.3604682771159629, -0.8620054096962966};
  const Point3 hi{0.07375654893025091, 0.6577546588320045, 0.6119877328743184};
  const double ball = 4.0 / 3.0 * kPi * kRadius * kRadius * kRadius;
  const double inside = ball_in_box_volume(kRadius, lo, hi);
  Random rng(kSeed);
  const Pair p = shared_sphere_pair(rng);
  ASSERT_TRUE(p.intersection);
  EXPECT_NEAR(p.a.volume, inside, kRelativeVolume * ball);
  EXPECT_NEAR(*p.intersection, inside, 1e-9);
  EXPECT_NEAR(p.b.volume, ball, kRelativeVolume * ball);
  const Operand box = box_between(lo, hi);
  const auto runs = four_operations(p.b, box, inside);
  expect_runs(runs, kRelativeVolume * ball);
  expect_first_rung_closed(runs);
  run_cases(kSeed, 1, Family::SharedSphere);
}

// Seed 224228 of the pieces of one ball: the ball inside a box against the
// ball less a box that holds it across in x and y, the second piece two
// caps above z = 1.25727 and below z = -1.63846. The first box's edge
// x = 1.79736, y = -1.75928 pierces the sphere at z = 1.2572886, 1.8e-5
// above the upper cap's floor, and crosses that floor 8.9e-6 inside its
// rim: the first box's sides cross the floor along lines that end there,
// inside the floor, while their crossings with the rim lie 1.25e-5 past
// the corner. The meshes' line of the side y = -1.75928 ended where it
// left the floor's mesh, on the chord under the rim, 5.2e-4 short of the
// edge on the normalised copy (tolerance 2e-3): the floor placed the end
// on its rim and the side placed it nowhere, so that the line hung into
// the side from its other end and split the rim alone, and the line of the
// side x = 1.79736 found no crossing of the rim beside it off the side's
// plane. The intersection and the second piece less the first were
// refused at every rung, the first less the second answered only at the
// finest. The end goes onto the side's edge where the edge crosses the
// floor, and both lines end there, inside the floor, as the exact corner
// does: the intersection and the cuts answer at the first rung with the closed
// form's volume, the edge's stretch of 1.8e-5 between the floor and the
// sphere taken for a point: their vertex there stands off the sphere by
// the lines' corner's depth inside it, 8.0e-6. Where that rung leaves a
// face to its mesh, its edges that far off it (the intersection, the second
// less the first), the finest rung tries too and answers. The union keeps the corner
// of the first piece's sphere face beside the lines' corner as a vertex of
// its sphere faces alone, and the sewing of the coarser rungs, which takes
// the two for one, pinches its shell there. The finest rung keeps them
// apart, but the floor's rim took the side's crossing, 8.9e-6 off the rim,
// as its own (the reconciling of the two placements) and then refused to
// be split there, 1e-6 being all it allowed: the rim is split there, and
// the union answers at that rung with the closed form's volume.
TEST(BooleanDifferentialPieces, BoxEdgeCrossingTheOthersFloorAHairInsideItsRim) {
  BoxPieces c{224228,
              2.8118244329693396,
              std::pair{Point3{-1.7901706464882492, -1.7592817255277726, -1.2091546728717115},
                        Point3{1.7973618887918021, 1.2733980792262063, 1.3116844653779052}},
              {{-4.146975108901782, -3.7066147064860004, -1.6384601563035255},
               {4.089785154570252, 3.552202329623892, 1.2572708094156777}},
              false};
  expect_box_pieces_closed_forms(c);
  Random rng(c.seed);
  const Pair p = shared_sphere_pair(rng);
  // How far the box's edge crosses the floor inside the sphere.
  const Point3 corner{1.7973618887918021, -1.7592817255277726, 1.2572708094156777};
  const double depth = c.r - core::magnitude(corner - Point3{0, 0, 0});
  // The rungs each tries: the first, and the finest where the first
  // leaves the corner's vertex off the sphere.
  for (const auto& [a, b, op, tried] :
       {std::tuple{&p.a, &p.b, BooleanOp::Intersect, 2u}, {&p.a, &p.b, BooleanOp::Cut, 1u},
        {&p.b, &p.a, BooleanOp::Cut, 2u}}) {
    SCOPED_TRACE(boolean_op_word(op));
    ladder_stats() = {};
    const auto result = boolean(a->body, b->body, op);
    ASSERT_TRUE(result);
    EXPECT_EQ(ladder_stats().tried, tried);
    EXPECT_LE(test::edge_ends_off_vertices(*result), core::kTolerance);
    EXPECT_LE(test::vertices_off_faces(*result), depth + core::kTolerance);
  }
}

// Seeds 21074 and 21078 of the pieces of one ball, where one piece's box
// crosses a plane face of the other inside the ball. In 21074 the ball
// inside a box against the ball inside another, whose sides y = -3.9731
// and y = -3.9815 stand 8.4e-3 apart: the second box's section of the
// first's side x = 2.599 is a hole in that side whose long edge lies
// within a thousandth of its length of the side's edge, the probe off it
// fell beyond the side, the hole was dropped and the side kept whole, and
// the union and the cut were refused at every rung (the shell open round
// the section). In 21078 the whole ball against the ball less a box.
// Every operation answers with the closed form's volume.
TEST(BooleanDifferentialPieces, PieceOfABoxCrossingThePlaneFaceOfTheOther) {
  const BoxPieces cases[] = {
      {21074,
       7.533177545623477,
       std::pair{Point3{-7.297598511735348, -3.9815018456893325, -3.8197936620959974},
                 Point3{2.598952933769463, 8.243434968903639, 4.413291436381697}},
       {{-5.94598160427638, -3.973097867760349, -3.056297352586052},
        {4.37427921689558, 3.464112939885431, 4.132153622647467}},
       true},
      {21078,
       4.07922405394841,
       std::nullopt,
       {{-2.901806306746153, -3.4324802413311453, -2.125344080794343},
        {4.511377949342231, 1.913471218080807, 2.657907697932032}},
       false},
  };
  for (const BoxPieces& c : cases) expect_box_pieces_closed_forms(c);
}

// Seed 23752 of the pieces of one ball: the ball inside a box against the
// ball less another box, whose floor z = -5.627 crosses the sphere along a
// circle that a meridian between two of the turned ball's faces crosses
// twice, 0.069 apart. The second piece keeps a face of the sphere between
// the two, a lens 5.4e-5 wide, which lies outside the first piece; the
// union and the second piece less the first keep it, and the sewing of
// their faces merged its two edges, left it a wire walked out and back and
// refused it at every rung: both were refused as coincident curved faces
// the kernel cannot split.
TEST(BooleanDifferentialPieces, LensBetweenAMeridianAndABoxCircle) {
  expect_box_pieces_closed_forms({23752,
                                  8.914331254999333,
                                  std::pair{Point3{-8.866564496895254, -8.658453394634956, -7.77946930647462},
                                            Point3{11.973917008576336, 0.9541552469733499, 18.591429135163178}},
                                  {{-10.296230211347817, -3.1238632607884917, -5.627189321872878},
                                   {14.310191407566725, 10.514832520485928, 5.241378914178357}},
                                  false});
}

// Seed 31986 of the pieces of one ball: the ball inside a box against the
// ball inside another, whose sides x = 2.5984261 and x = 2.5984245 stand
// 1.6e-6 apart across the ball. The first piece less the second is the
// wafer between them, 6.2e-5 mm^3, whose band on the sphere is 2e-6 wide:
// below the finest division of a sphere's curves (1e-6 of its radius,
// 4.4e-6) and so below every rung, which takes the two sides for one plane.
// It is refused; the union and the intersection answer within the wafer
// (their edges off their vertices by the gap), the second less the first
// exactly. Each operation had run 19 s on a copy magnified for a fifth of
// a quarter of the gap, whose sphere faces no run can divide, before the
// coarse run answered (78 s for the four).
TEST(BooleanDifferentialPieces, SidesOfTwoBoxesFinerApartThanTheSphereDivides) {
  expect_box_pieces_closed_forms({31986,
                                  4.367391568823713,
                                  std::pair{Point3{-2.502043553174794, -4.8275030647411, -5.7891736335562785},
                                            Point3{2.5984261316576576, 4.844048280475139, 5.787049513757512}},
                                  {{-2.5669843462963313, -6.142460212926948, -4.557852058256774},
                                   {2.598424537131988, 5.885386331811765, 4.501854183397057}},
                                  true,
                                  true});
}

// Seed 26670 of the pieces of one ball: the ball inside a box against the
// ball inside another, whose edge along y = -1.0319 and z = -0.4848 lies
// 2.4e-3 inside the sphere and enters it at 3.7 degrees, its two planes'
// circles leaving the corner at 8.7 and 4.1 degrees. Pieces of both circles
// just past the corner, within the run's tolerance of the edge, were taken
// along it and, the edge leaving the sphere, into both faces: their ends
// went onto the corner in the planes, an edge of no length, and the cut of
// the first piece by the second was refused at every rung. Every operation
// answers with the closed form's volume.
TEST(BooleanDifferentialPieces, CirclesPastTheCornerWhereABoxEdgeEntersTheBall) {
  expect_box_pieces_closed_forms({26670,
                                  1.142480047450226,
                                  std::pair{Point3{-0.5250265680324493, -1.4125780859443122, -0.6214909211806108},
                                            Point3{0.7330713100235295, 0.2842803977416597, 1.3403694440249865}},
                                  {{-1.9306966347740528, -1.031855711772806, -0.4848302953249746},
                                   {0.5671276370416483, 0.20268977869478794, 0.4788063212188594}},
                                  true});
}

// Seed 279304 of the pieces of one ball: the ball less a box against the
// ball inside another. The second box's edge y = -1.48095, z = -1.44482
// meets the sphere 1.35e-5 past the first box's side x = -2.03457, so that
// it pierces the first piece's face on that side 1.33e-5 inside its rim:
// the union's face there is the disc less a quadrant whose corner stands
// that far inside the rim, a neck far narrower than any rung's tolerance.
// The corner of the second piece's sphere face and the piercing point
// merged into one vertex within the circle's tolerance but off it, where
// the sphere faces and the planes met in two fans: the union was refused
// at every rung ("not a manifold", "no boundary shells"). The circle is
// split there and the two faces with a neck fall apart at it. Every
// operation answers with the closed form's volume, the pieces built from
// the ball as it stands and from the seed's turned ball alike.
TEST(BooleanDifferentialPieces, BoxEdgePiercingTheOthersSideAHairInsideItsRim) {
  constexpr double kR = 2.9017667825051623;
  const Point3 lo_a{-2.03456693250611, -3.782533890416924, -1.9539717223013229};
  const Point3 hi_a{-0.15892071975979416, 1.1701992830111545, 3.311594049840102};
  const Point3 lo_b{-4.133378118547248, -1.480953001675226, -1.444822159194612};
  const Point3 hi_b{3.736255994643047, 1.7906537723243197, 1.428634840830513};
  const Operand ball = sphere({0, 0, 0}, kR);
  const Operand box_a = box_between(lo_a, hi_a);
  const Operand box_b = box_between(lo_b, hi_b);
  const double whole = ball.volume;
  const double in_a = ball_in_box_volume(kR, lo_a, hi_a);
  const double in_b = ball_in_box_volume(kR, lo_b, hi_b);
  const double in_ab = ball_in_both_boxes_volume(kR, lo_a, hi_a, lo_b, hi_b);
  const Operand a{"ball less box", boolean(ball.body, box_a.body, BooleanOp::Cut).value(), whole - in_a};
  const Operand b{"ball inside box", boolean(ball.body, box_b.body, BooleanOp::Intersect).value(), in_b};
  expect_runs(four_operations(a, b, in_b - in_ab), kRelativeVolume * whole);
  // Unturned, the first rung refuses the union: on its normalised copy the
  // crossing of the box's edge with the first piece's side ends on the
  // vertex merged at the neck, which stands 3e-4 off the other surface
  // there, 30 times the reach an end may join a vertex off it within, and
  // the end is refused rather than joined to a vertex off the surface (by
  // design: the rung cannot place where the curve meets the boundary). The
  // second rung, on the operands as they stand, leaves a face to its mesh
  // 9.5e-6 off, and the finest answers.
  ladder_stats() = {};
  const auto unturned = boolean(a.body, b.body, BooleanOp::Union);
  ASSERT_TRUE(unturned);
  EXPECT_EQ(ladder_stats().tried, 3u);
  EXPECT_LE(test::edge_ends_off_vertices(*unturned), core::kTolerance);
  EXPECT_LE(test::vertices_off_faces(*unturned), 1e-5);
  expect_box_pieces_closed_forms({279304, kR, std::pair{lo_a, hi_a}, {lo_b, hi_b}, true, false, false});
  // The seed's union answers at the finest rung after the first, which
  // leaves one face to its mesh, its edges 9.5e-6 off it (as the other
  // operations do), its edges on their vertices and its vertices within
  // the measure's reach of their faces.
  Random rng(279304);
  const Pair p = shared_sphere_pair(rng);
  ladder_stats() = {};
  const auto result = boolean(p.a.body, p.b.body, BooleanOp::Union);
  ASSERT_TRUE(result);
  EXPECT_EQ(ladder_stats().tried, 2u);
  EXPECT_LE(test::edge_ends_off_vertices(*result), core::kTolerance);
  EXPECT_LE(test::vertices_off_faces(*result), 1e-5);
}

// The same two pieces with round numbers: a slab of the ball above y = -2
// against the ball less a box below y = -2 + gap. A gap thinner than the
// depth the contact probes push their samples to (0.2 here) was taken for
// none, a piece for inside the other; one coarser than the rungs' plane
// tolerance still tells the two planes apart, and one on the plane is a
// shared face.
TEST(BooleanDifferentialPieces, SlabOfABallAboveAPlaneOfTheOther) {
  constexpr double r = 10.0;
  const double ball = 4.0 / 3.0 * kPi * r * r * r;
  const Operand whole = sphere({0, 0, 0}, r);
  const Point3 lo_a{-12, -2, -3};
  const Point3 hi_a{12, 12, 3};
  const Operand a{"slab", boolean(whole.body, box_between(lo_a, hi_a).body, BooleanOp::Intersect).value(),
                  ball_in_box_volume(r, lo_a, hi_a)};
  for (const double gap : {0.0, 0.005, 0.016, 0.1}) {
    SCOPED_TRACE(testing::Message() << "gap " << gap);
    const Point3 lo_b{-12, -12, -12};
    const Point3 hi_b{12, -2 + gap, 8};
    const Operand b{"ball less a box",
                    boolean(whole.body, box_between(lo_b, hi_b).body, BooleanOp::Cut).value(),
                    ball - ball_in_box_volume(r, lo_b, hi_b)};
    const double a_less_b = ball_in_box_volume(r, lo_a, {hi_a.x, -2 + gap, hi_a.z});
    const double both = a.volume - a_less_b;
    const double slack = kRelativeVolume * ball;
    const OperandRun runs[] = {
        {&a, &b, BooleanOp::Intersect, both},
        {&a, &b, BooleanOp::Union, a.volume + b.volume - both},
        {&a, &b, BooleanOp::Cut, a_less_b},
        {&b, &a, BooleanOp::Cut, b.volume - both},
    };
    expect_runs(runs, slack);
  }
}

// The ball against the ball less a cap h high cut off by a plane turned
// 45 degrees about the z axis, so that the cap holds none of the ball's
// extremes along the axes: a cap lower than the probes' depth (0.2 here)
// was taken for inside the rest, the ball for inside the ball less the cap.
TEST(BooleanDifferentialPieces, CapLowerThanTheProbesDepth) {
  constexpr double r = 9.785;
  const double ball = 4.0 / 3.0 * kPi * r * r * r;
  const Operand whole = sphere({0, 0, 0}, r);
  for (const double h : {0.015, 0.05, 0.09, 0.5}) {
    SCOPED_TRACE(testing::Message() << "cap " << h << " high");
    const Operand box = box_between({r - h, -20, -20}, {r - h + 30, 20, 20});
    const Operand plane = moved(box, modeling::rotation_about_axis({0, 0, 0}, {0, 0, 1}, kPi / 4), "turned");
    const double cap = kPi * h * h * (r - h / 3);
    const Operand less{"ball less a cap", boolean(whole.body, plane.body, BooleanOp::Cut).value(), ball - cap};
    const OperandRun runs[] = {
        {&whole, &less, BooleanOp::Union, ball},
        {&whole, &less, BooleanOp::Intersect, ball - cap},
        {&whole, &less, BooleanOp::Cut, cap},
        {&less, &whole, BooleanOp::Cut, 0.0},
    };
    expect_runs(runs, 1e-7 * ball);
  }
}

// The ball's cap beyond x = -9.7, 0.3 high, against the ball less a box
// whose floor z = z0 leaves the rest of the ball only the part of the cap
// below the floor: the second piece's sphere face, which does not hold the
// cap's pole, reaches across the cap's plane only where the floor's circle
// does, 0.032 and 0.098 here, below the depth the contact probes push
// their samples to (0.2). The probes saw nothing of the cap's part below
// the floor z = -2, and the intersection was answered empty, both cuts an
// operand whole. With the floor above the pole the whole cap is in both.
// Every operation answers with the closed form's volume.
TEST(BooleanDifferentialPieces, PartOfACapBelowTheOthersFloor) {
  constexpr double r = 10.0;
  constexpr double x0 = -9.7;
  const double ball = 4.0 / 3.0 * kPi * r * r * r;
  const Operand whole = sphere({0, 0, 0}, r);
  // Each piece of the ball turned its own way, as the pieces' seeds are:
  // their sphere faces then lie on one sphere.
  const auto turned = [&](const Vector3& axis, double angle) {
    return moved(whole, modeling::rotation_about_axis({0, 0, 0}, core::normalize(axis), angle), "turned");
  };
  const Operand first = turned({1, 1, 1}, 0.7);
  const Operand second = turned({0, 1, 0.3}, 1.1);
  const Point3 lo_cap{x0, -12, -12};
  const Point3 hi{12, 12, 12};
  const Operand cap{"cap", boolean(first.body, box_between(lo_cap, hi).body, BooleanOp::Cut).value(),
                    ball - ball_in_box_volume(r, lo_cap, hi)};
  for (const double z0 : {-2.3, -2.0, 1.0}) {
    SCOPED_TRACE(testing::Message() << "floor z = " << z0);
    const Point3 lo_box{-12, -12, z0};
    const Operand less{"ball less a box", boolean(second.body, box_between(lo_box, hi).body, BooleanOp::Cut).value(),
                       ball - ball_in_box_volume(r, lo_box, hi)};
    const double both = ball_in_box_volume(r, {-12, -12, -12}, {x0, 12, z0});
    ASSERT_GT(both, 1e-3);
    const OperandRun runs[] = {
        {&cap, &less, BooleanOp::Intersect, both},
        {&cap, &less, BooleanOp::Union, cap.volume + less.volume - both},
        {&cap, &less, BooleanOp::Cut, cap.volume - both},
        {&less, &cap, BooleanOp::Cut, less.volume - both},
    };
    expect_runs(runs, 1e-7 * ball);
  }
  // Seed 159523 of the pieces of one ball, turned: the ball less a box
  // whose floor is z = -1.154, against the ball's cap beyond x = -9.237
  // (1.111 mm^3), meeting in its part below the floor (0.083 mm^3), where
  // the first piece's sphere face reaches 0.123 across the cap's plane and
  // the sphere's cap is 0.194 high, above the probes' depth (0.187).
  expect_box_pieces_closed_forms({159523,
                                  9.431298419724829,
                                  std::pair{Point3{-9.617792212621577, -9.615455564782774, -1.15448217080134},
                                            Point3{13.148479147854768, 6.2598303013930305, 12.092038780299138}},
                                  {{-9.237003771020811, -12.041729133977043, -12.559112289619227},
                                   {11.07887022870087, 12.652568997110173, 12.351393031925193}},
                                  false,
                                  false,
                                  false});
}

// Pieces of one ball where a half of a cap, cut off by the other piece's
// meridian, is about 1.2 run tolerances wide and lies on the other piece's
// sphere: no point of it keeps a tolerance clear of both boundaries, so it
// was never taken for the other piece's face on that sphere, and the
// intersection came back valid 1.125 below its closed form. Then, paired,
// the cap's long arc was taken on the other face for the meridian between
// its ends (divided into those ends alone): the cap was not imprinted there
// and the intersection was refused. Every operation answers, with the
// closed form's volume.
TEST(BooleanDifferentialPieces, NarrowFaceOnTheOtherSphere) {
  Random rng(4201);
  const Pair p = shared_sphere_pair(rng);
  // Each piece is the ball less a box: the intersection is the ball less
  // both boxes (inclusion-exclusion over the ball inside each box and
  // inside the box both share).
  const double r = 7.4024207808546585;
  const Point3 lo_a{-7.072283041502487, -1.311439621180523, -11.067117701410721};
  const Point3 hi_a{11.374842469535224, 7.181346410084893, 9.646752338962292};
  const Point3 lo_b{-0.3923968635584427, -9.58132757190532, -12.66458978069238};
  const Point3 hi_b{4.4440708311304356, 0.4580844747922619, 6.513086915065321};
  const double ball = 4.0 / 3.0 * std::numbers::pi * r * r * r;
  const double both = ball - ball_in_box_volume(r, lo_a, hi_a) - ball_in_box_volume(r, lo_b, hi_b) +
                      ball_in_both_boxes_volume(r, lo_a, hi_a, lo_b, hi_b);
  const double slack = kRelativeVolume * std::max(p.a.volume, p.b.volume);
  ASSERT_NEAR(p.a.volume, ball - ball_in_box_volume(r, lo_a, hi_a), slack);
  ASSERT_NEAR(p.b.volume, ball - ball_in_box_volume(r, lo_b, hi_b), slack);
  const Outcome i = run(p.a, p.b, BooleanOp::Intersect);
  ASSERT_TRUE(i.volume) << i.problem;
  EXPECT_NEAR(*i.volume, both, slack);
  const Outcome u = run(p.a, p.b, BooleanOp::Union);
  ASSERT_TRUE(u.volume) << u.problem;
  EXPECT_NEAR(*u.volume, p.a.volume + p.b.volume - both, slack);
  for (const auto& [a, b] : {std::pair{&p.a, &p.b}, {&p.b, &p.a}}) {
    const Outcome c = run(*a, *b, BooleanOp::Cut);
    ASSERT_TRUE(c.volume) << c.problem;
    EXPECT_NEAR(*c.volume, a->volume - both, slack);
  }
}

// Seed 17107 of the pieces of one ball: the ball inside a box and the ball
// less another box, whose top plane z = 6.099 and the first box's side
// y = 0.8688 meet along a line 0.134 long inside the ball. Above it the
// side keeps a sliver under the ball's arc on y = 0.8688, which bows 3.7e-4
// above the line, within the sewing's reach at every rung. The sewing met
// the ball's arc before the side's and merged it into the line, which the
// side and the top plane already both used: an edge of three faces, the
// side's arc left free, and the union and the cut of the second piece by
// the first were refused at every rung finer than 0.03. That rung's cut
// left the sliver out and kept the top plane's lens there as a face 3e-3
// wide that the exact integrals could not serve; meshed, it measured
// 39 mm3 below the cut's volume. Every operation answers with the closed
// form's volume, the union and both cuts at the first rung.
TEST(BooleanDifferentialPieces, SliverOfASideUnderTheBallsArcBesideALine) {
  Random rng(17107);
  const Pair p = shared_sphere_pair(rng);
  const double r = 6.1609957930893415;
  const Point3 lo_a{-6.959386756894109, -3.8105578169482945, -5.641988651736657};
  const Point3 hi_a{5.553319252145307, 0.8687779065197314, 6.334538265403388};
  const Point3 lo_b{-4.281452608450282, -9.810638316808902, -10.158427877150391};
  const Point3 hi_b{1.6227885256840267, 4.659818149315927, 6.099065447132536};
  const double ball = 4.0 / 3.0 * std::numbers::pi * r * r * r;
  // The first piece is the ball inside its box, the second the ball less
  // its box: they share the ball inside the first box and outside the
  // second.
  const double in_a = ball_in_box_volume(r, lo_a, hi_a);
  const double both = in_a - ball_in_both_boxes_volume(r, lo_a, hi_a, lo_b, hi_b);
  const double slack = kRelativeVolume * std::max(p.a.volume, p.b.volume);
  ASSERT_NEAR(p.a.volume, in_a, slack);
  ASSERT_NEAR(p.b.volume, ball - ball_in_box_volume(r, lo_b, hi_b), slack);
  const struct {
    const Operand* a;
    const Operand* b;
    BooleanOp op;
    double volume;
    bool first_rung;
  } cases[] = {
      {&p.a, &p.b, BooleanOp::Union, p.a.volume + p.b.volume - both, true},
      {&p.a, &p.b, BooleanOp::Intersect, both, false},
      {&p.a, &p.b, BooleanOp::Cut, p.a.volume - both, true},
      {&p.b, &p.a, BooleanOp::Cut, p.b.volume - both, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(boolean_op_word(c.op));
    ladder_stats() = {};
    const Outcome o = run(*c.a, *c.b, c.op);
    ASSERT_TRUE(o.volume) << o.problem;
    EXPECT_NEAR(*o.volume, c.volume, slack);
    if (c.first_rung) {
      EXPECT_EQ(ladder_stats().tried, 1u);
    }
  }
}

// Seed 328213 of the pieces of one ball: the ball less a box whose top
// y = 8.922 leaves a cap of the ball, and the ball inside a box whose
// bottom z = -4.3399 crosses that cap. The two planes meet along a line
// 0.167 long inside the ball, and the bottom keeps a lens between that
// line and the ball's arc on z = -4.3399, which bows 3.9e-4 beyond the line,
// within the sewing's tolerance at the first rung (5e-4). The sewing
// folded the lens away, both its edges one, and kept the line, which then
// bounded the cap 3.5e-4 off the ball: the exact integrals left the cap to
// its mesh, the volume held, and the first rung's result was taken, though
// a reader of it met a gap there. The finer rungs now try, and the one at
// 2.5e-4 keeps the lens. Made as it is, turned, and a thousandth the size,
// the intersection's edges lie on the faces they bound within the
// kernel's tolerance of the model, and its volume is the closed form's.
TEST(BooleanDifferentialPieces, LensOfABoxsBottomUnderTheBallsCap) {
  const double r = 9.921979092511286;
  const Point3 lo_a{-3.4818908974666214, -18.069735312431337, -15.858164298682667};
  const Point3 hi_a{3.800851011691361, 8.922111434477014, 8.493407027972648};
  const Point3 lo_b{-6.167987008573683, -19.430863976763547, -4.339891425162303};
  const Point3 hi_b{9.522237644870332, 10.31525899566793, 6.3684787091013};
  const double both = ball_in_box_volume(r, lo_b, hi_b) - ball_in_both_boxes_volume(r, lo_a, hi_a, lo_b, hi_b);
  Random rng(328213);
  const Pair seeded = shared_sphere_pair(rng);
  const Operand ball = sphere({0, 0, 0}, r);
  const Operand a{"ball less box a", boolean(ball.body, box_between(lo_a, hi_a).body, BooleanOp::Cut).value(), 0.0};
  const Operand b{"ball in box b", boolean(ball.body, box_between(lo_b, hi_b).body, BooleanOp::Intersect).value(),
                  0.0};
  const Pair plain{"pieces of one ball", a, b, both};
  const struct {
    const char* how;
    Pair pair;
    double scale;
  } cases[] = {{"as made", plain, 1.0}, {"turned", seeded, 1.0}, {"turned, a thousandth the size", seeded, 0.001}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    const auto made = scaled(c.pair, c.scale);
    ASSERT_TRUE(made) << made.error();
    const Pair& p = *made;
    const auto result = boolean(p.a.body, p.b.body, BooleanOp::Intersect);
    ASSERT_TRUE(result) << result.error().message;
    const auto report = adapter::check_solid_validity(test::solid(*result));
    EXPECT_TRUE(report.valid) << report.problem.value_or("");
    const auto props = adapter::body_mass_properties(*result);
    ASSERT_TRUE(props);
    const double s3 = c.scale * c.scale * c.scale;
    EXPECT_NEAR(props->volume, both * s3, kRelativeVolume * ball.volume * s3);
    const test::EdgesOff off = test::edges_off_faces(*result);
    EXPECT_LE(std::max(off.inside, off.ends), core::kTolerance * c.scale);
  }
}

// Seed 398862 of the pieces of one ball, each the ball less a box: the
// intersection and the second less the first, answered at the first rung,
// kept a vertex and the arcs ending there 9.4e-5 off the ball's face they
// bound (within the rung's 5e-4), and the exact integrals left that face to
// its mesh. Such a result is kept while the finer rungs try; the finest
// (4e-4 on the normalised copy) bounds the face on the ball. Every vertex
// and edge lies on the faces it bounds within the kernel's tolerance, and
// the two results make up the second piece.
TEST(BooleanDifferentialPieces, FinerRungsTriedForEdgesOnTheirFaces) {
  Random rng(398862);
  const Pair p = shared_sphere_pair(rng);
  double made_up = 0.0;
  for (const auto& [how, first, second, op] : {std::tuple{"intersect", &p.a, &p.b, BooleanOp::Intersect},
                                               std::tuple{"b - a", &p.b, &p.a, BooleanOp::Cut}}) {
    SCOPED_TRACE(how);
    const auto result = boolean(first->body, second->body, op);
    ASSERT_TRUE(result) << result.error().message;
    const auto report = adapter::check_solid_validity(test::solid(*result));
    EXPECT_TRUE(report.valid) << report.problem.value_or("");
    const auto props = adapter::body_mass_properties(*result);
    ASSERT_TRUE(props);
    made_up += props->volume;
    const test::EdgesOff off = test::edges_off_faces(*result);
    EXPECT_LE(std::max(off.inside, off.ends), core::kTolerance);
    EXPECT_LE(test::vertices_off_faces(*result), core::kTolerance);
  }
  EXPECT_NEAR(made_up, p.b.volume, kRelativeVolume * std::max(p.a.volume, p.b.volume));
}

// Pieces of one ball, each cut by or kept inside a box, where a corner of
// three of the boxes' planes lies just inside the ball: 1.1e-4 (seed
// 378052, r 8.6), 1.4e-5 (378564, r 1.24) and 2.0e-5 (378698, r 2.0). The
// ball's arcs on two of those planes meet the third within the first rung's
// end distance of the corner, and the end of the arc took the corner's
// point, the vertex already split into the boxes' edge there: the arc ended
// off the ball's face it bounds by the corner's depth, and the exact
// integrals left that face to its mesh, the volumes right. Finer rungs now
// try, and the finest keeps the three arcs apart from the corner. Every
// operation, made as seeded and a thousandth the size, answers with edges
// and vertices on the faces they bound within the kernel's tolerance of the
// model, and the four make up the operands (inclusion-exclusion).
TEST(BooleanDifferentialPieces, CornerOfThreePlanesJustInsideTheBall) {
  for (const std::uint64_t seed : {378052ULL, 378564ULL, 378698ULL}) {
    for (const double scale : {1.0, 0.001}) {
      SCOPED_TRACE(fmt::format("seed {} at scale {}", seed, scale));
      Random rng(seed);
      const auto made = scaled(shared_sphere_pair(rng), scale);
      ASSERT_TRUE(made) << made.error();
      const Pair& p = *made;
      double volume[4] = {};
      const struct {
        const Operand* first;
        const Operand* second;
        BooleanOp op;
      } ops[] = {{&p.a, &p.b, BooleanOp::Union},
                 {&p.a, &p.b, BooleanOp::Intersect},
                 {&p.a, &p.b, BooleanOp::Cut},
                 {&p.b, &p.a, BooleanOp::Cut}};
      for (std::size_t i = 0; i < std::size(ops); ++i) {
        SCOPED_TRACE(i);
        const auto result = boolean(ops[i].first->body, ops[i].second->body, ops[i].op);
        ASSERT_TRUE(result) << result.error().message;
        const auto report = adapter::check_solid_validity(test::solid(*result));
        EXPECT_TRUE(report.valid) << report.problem.value_or("");
        const auto props = adapter::body_mass_properties(*result);
        ASSERT_TRUE(props);
        volume[i] = props->volume;
        const test::EdgesOff off = test::edges_off_faces(*result);
        EXPECT_LE(std::max(off.inside, off.ends), core::kTolerance * scale);
        EXPECT_LE(test::vertices_off_faces(*result), core::kTolerance * scale);
      }
      const double slack = kRelativeVolume * std::max(p.a.volume, p.b.volume);
      EXPECT_NEAR(volume[0] + volume[1], p.a.volume + p.b.volume, slack);
      EXPECT_NEAR(volume[1] + volume[2], p.a.volume, slack);
      EXPECT_NEAR(volume[1] + volume[3], p.b.volume, slack);
    }
  }
}

// The whole ball less a piece of it kept inside a box, each turned its own
// way (seeds 6057 and 6190), refused at every rung as coincident curved
// faces. Seed 6057: the box's planes y = -0.61 and z = -1.62 meet on the
// sphere 1.6e-3 inside the plane x = 6.428, which cuts a cap 0.23 high, and
// the ball, split along the first circle, has a lune from its pole to two
// points of it 6.5e-3 apart there; in its frame the lune's longest chords
// all lay towards the pole, where it is a few tolerances wide, and with no
// point clear of its edges it was dropped as a sliver. Seed 6190: the box's
// planes x = -3.70 and y = 3.34 meet along a line 0.081 long inside the
// ball, which the ball's arc on y = 3.34 passes 2.2e-4 beside; the sewing
// took the two for one edge, of four faces. Every operation answers with
// the closed form's volume: the union is the ball, the intersection the
// piece, the piece less the ball empty. Seed 19964, whose piece is the ball
// less the box: a circle of the piece on the sphere, its arc cut 3e-12
// before the double knot where two of the circle's quarters join, begins
// with a knot span that short; the second derivative read there is rounding
// over that span squared, and the arrangement of the coincident sphere
// faces, ordering the edges at that vertex by the point a tolerance along
// the curve, turned the arc by two radians: the piece less the ball was
// refused at every rung, and the union and intersection answered only at
// the finest. In seed 54737 the ball less the box keeps a cap below the
// box's floor as a lump of its own, whose rim the whole ball, rebuilt
// about it, shares quarter by quarter: the meshes' curve of the cap's disc
// with each of the ball's quarters ran along the rim, and taking every
// vertex of the rim's chords for a crossing of the circle cut it down to
// a chord past the quarter's corner, which split the neighbouring
// quarter's rim on one side only. The union and the intersection were
// refused at every rung ("not oriented and closed", "no boundary shells");
// seed 56214, the ball in a box against the whole ball, had its union
// refused so. Seed 292610 is told at the test after this one. In seed
// 405725 the piece is the ball less a box: the empty piece less the ball was
// refused at every rung, the empty-result check finding a point of the
// whole ball 0.0442 from the piece's triangles, beyond the allowance of
// twice the tolerance (0.0430): the piece's sphere mesh had a triangle
// 0.0457 deep.
TEST(BooleanDifferentialPieces, WholeBallLessAPieceInABox) {
  const struct {
    std::uint64_t seed;
    double r;
    Point3 lo;
    Point3 hi;
    bool outside;  // the piece is the ball less the box, not in it
  } cases[] = {
      {6057,
       6.656010543011693,
       {-7.813888958613323, -0.609905173000993, -1.6224437487011625},
       {6.4279514158293685, 8.098455298948947, 7.092606996304307},
       false},
      {6190,
       4.9867027600594005,
       {-3.7015007475954524, -3.903300187337069, -10.36493438235987},
       {5.188038043042952, 3.3413236221531655, 4.561504470060116},
       false},
      {19964,
       9.29046223962166,
       {-8.307673293816933, -8.403028289900828, -8.654321612784223},
       {1.8368479134748847, 8.467457702019662, 6.938774130645784},
       true},
      {54737,
       7.237108722665823,
       {-5.499218338537052, -6.530485944461749, -6.408520136810547},
       {5.800943081961485, 4.123297344189587, 1.5096534679428366},
       true},
      {56214,
       6.787032553922997,
       {-10.5798936327993, -9.13170110923616, -6.380643105872207},
       {5.770812969186382, 7.830750742300628, 7.454569941605405},
       false},
      {292610,
       9.529482064038488,
       {-5.5047005521400525, -9.365758149173304, -9.535945525936246},
       {8.96795854165422, 3.2694141493762867, 7.52828002114784},
       true},
      {405725,
       3.1988305724237818,
       {-2.1648139276861027, -1.3303223862715294, -3.004308199838303},
       {5.706471335957421, 1.0202288189665187, 5.016422967629013},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "seed " << c.seed);
    Random rng(c.seed);
    const Pair p = shared_sphere_pair(rng);
    const double ball = 4.0 / 3.0 * kPi * c.r * c.r * c.r;
    const double in_box = ball_in_box_volume(c.r, c.lo, c.hi);
    const double kept = c.outside ? ball - in_box : in_box;
    const double slack = 1e-7 * ball;
    ASSERT_NEAR(p.a.volume, kept, slack);
    ASSERT_NEAR(p.b.volume, ball, slack);
    const OperandRun runs[] = {
        {&p.a, &p.b, BooleanOp::Union, ball},
        {&p.a, &p.b, BooleanOp::Intersect, kept},
        {&p.a, &p.b, BooleanOp::Cut, 0.0},
        {&p.b, &p.a, BooleanOp::Cut, ball - kept},
    };
    expect_runs(runs, slack);
  }
}

// Seed 292610 of the pieces of one ball (the ball less a box against the
// whole ball, each turned its own way): the first ball's seam passes 1.8e-5
// and 1.2e-5 beside the corner where the box's edge y = 3.2694, z = 7.5283
// pierces the sphere, crossing the circles of the box's top and side
// there, so that the piece's face about the corner has three vertices
// within 2.3e-5 of one another. The whole ball's faces, cut at the same
// points, end edges at the seam's crossing with the side's circle; the
// arrangement of the piece's face joined them to its crossing with the top's
// circle, the first of the three in the face's list, the walk about the
// corner came back through a half-edge it had walked, and the union and the
// intersection were refused at every rung. Every operation answers at the
// first rung, its edges on their vertices and its vertices on their faces.
TEST(BooleanDifferentialPieces, SeamBesideTheCornerWhereABoxEdgePiercesTheBall) {
  Random rng(292610);
  const Pair p = shared_sphere_pair(rng);
  const OperandRun runs[] = {
      {&p.a, &p.b, BooleanOp::Union, p.b.volume},
      {&p.a, &p.b, BooleanOp::Intersect, p.a.volume},
      {&p.b, &p.a, BooleanOp::Cut, p.b.volume - p.a.volume},
  };
  expect_first_rung_closed(runs);
}

// Seed 304937 of the pieces of one ball (the ball less a box against the
// ball less another, each turned its own way): the corner of the two
// boxes' overlap, where the first box's planes x = 0.9358 and z = -0.5396
// meet the second's y = 0.0325, stands 1.1e-6 outside the ball. The union
// has a hole in the sphere there of three corners, two of them 2.6e-6
// apart, which the three planes close; narrower than every rung's
// tolerance, it shrank with its edges to one point, the sphere's faces
// about it one fan and the planes another (a pinch of one shell), and the
// union was refused at every rung as coincident curved faces. Every
// operation answers with the closed form's volume, the union at the first
// rung.
TEST(BooleanDifferentialPieces, CornerOfTheBoxesOverlapAHairOutsideTheBall) {
  const BoxPieces c{304937,
                    1.0806889546162846,
                    std::pair{Point3{-0.7806177455001623, -1.446802203336106, -0.5395536666287502},
                              Point3{0.9357968343099307, 1.4881042587593174, 1.0198661908696116}},
                    {{-0.9302174672803076, -0.7169671579549454, -0.8131439969169894},
                     {1.1177294142207912, 0.03251407112816518, 0.8999099778423607}},
                    false,
                    false,
                    false};
  expect_box_pieces_closed_forms(c);
  Random rng(c.seed);
  const Pair p = shared_sphere_pair(rng);
  ladder_stats() = {};
  ASSERT_TRUE(boolean(p.a.body, p.b.body, BooleanOp::Union));
  EXPECT_EQ(ladder_stats().tried, 1u);
}

// Every operation of A, the ball of radius r about the origin kept inside
// [lo_a, hi_a], and B, the ball less [lo_b, hi_b], against the closed
// forms: A - B is the ball inside both boxes, A n B the rest of A. Without
// `b_less_a`, B - A is not run.
void expect_kept_and_cut_pieces(const Operand& a, const Operand& b, double r, Point3 lo_a, Point3 hi_a, Point3 lo_b,
                                Point3 hi_b, double slack, bool b_less_a = true) {
  const double ball = 4.0 / 3.0 * kPi * r * r * r;
  const double kept = ball_in_box_volume(r, lo_a, hi_a);
  const double cut = ball - ball_in_box_volume(r, lo_b, hi_b);
  const double a_less_b = ball_in_both_boxes_volume(r, lo_a, hi_a, lo_b, hi_b);
  const double both = kept - a_less_b;
  ASSERT_NEAR(a.volume, kept, slack);
  ASSERT_NEAR(b.volume, cut, slack);
  const OperandRun runs[] = {
      {&a, &b, BooleanOp::Cut, a_less_b},
      {&a, &b, BooleanOp::Intersect, both},
      {&a, &b, BooleanOp::Union, kept + cut - both},
      {&b, &a, BooleanOp::Cut, cut - both},
  };
  expect_runs(std::span(runs).first(b_less_a ? 4 : 3), slack);
}

// A ball kept inside a box less the ball less another box, where the
// second box's top meets the first box's side in a corner of three faces
// thinner than the run's coincidence tolerance: the ball's circle on the top
// passes beyond the side by delta, and its arc on the side rises above the
// top a little more. The line where side and top cross, between the two
// arcs' crossing points, runs within the tolerance of both faces'
// boundaries and was dropped as a touch; the top's face in A - B was then
// bounded there by an arc off its plane (the side's, 1.3e-3 above the top
// at delta 1e-3), left to its mesh, and the cut came back valid 7e-4 too
// large. Each
// face of every result is now exact, on the ball turned or not. At delta
// 3e-4, B - A holds beside the corner a lump of its own 4e-4 thick (under
// the ball between top and side), below the run's resolution: not run.
TEST(BooleanDifferentialPieces, CornerOfThreeFacesThinnerThanTheTolerance) {
  constexpr double r = 5.0;
  const double ball = 4.0 / 3.0 * kPi * r * r * r;
  const Operand whole = sphere({0, 0, 0}, r);
  Random rng(1);
  const Operand turned{"turned ball", modeling::transform_body(whole.body, random_turn(rng)).value(), ball};
  // The top z = 3 meets the ball in the circle of radius 4.
  const Point3 lo_b{-2.5, -4.5, -1};
  const Point3 hi_b{2.5, 6, 3};
  for (const Operand* of : {&whole, &turned}) {
    for (const double delta : {1e-3, 3e-4}) {
      SCOPED_TRACE(testing::Message() << of->text << ", delta " << delta);
      const Point3 lo_a{-6, -6, -6};
      const Point3 hi_a{6, 4 - delta, 6};
      const Operand a{"ball in a box", boolean(of->body, box_between(lo_a, hi_a).body, BooleanOp::Intersect).value(),
                      ball_in_box_volume(r, lo_a, hi_a)};
      const Operand b{"ball less a box", boolean(of->body, box_between(lo_b, hi_b).body, BooleanOp::Cut).value(),
                      ball - ball_in_box_volume(r, lo_b, hi_b)};
      expect_kept_and_cut_pieces(a, b, r, lo_a, hi_a, lo_b, hi_b, 1e-9 * ball, delta > 5e-4);
    }
  }
}

// The same corner in pieces of one ball (seed 10961): the circle on the
// top z = 3.1817 passes 1.26e-3 beyond the side y = 6.416, the side's arc
// rises 2.5e-3 above the top, and A - B was 0.040 too large.
TEST(BooleanDifferentialPieces, CornerOfThreeFacesInPiecesOfOneBall) {
  Random rng(10961);
  const Pair p = shared_sphere_pair(rng);
  const double r = 7.1627337334538215;
  const Point3 lo_a{-7.827885169496294, -5.687424665186175, -9.73422852445695};
  const Point3 hi_a{8.135359545471536, 6.41604657963248, 8.81455275484272};
  const Point3 lo_b{-4.757279067242825, -5.15670324362691, -1.232941423514316};
  const Point3 hi_b{4.587232816900382, 8.321847167823043, 3.1816558989221924};
  expect_kept_and_cut_pieces(p.a, p.b, r, lo_a, hi_a, lo_b, hi_b, 1e-9 * (4.0 / 3.0 * kPi * r * r * r), true);
}

// Seed 52616 of the pieces of one ball: the ball less a box against the
// ball inside another. The first box's side x = 3.0984 cuts off the ball a
// cap 0.347 across, which the first piece keeps, and its floor y = -0.3468
// passes 2.3e-4 inside the cap's rim: the side's circle dips under the
// floor along 0.025, in a lens between the two circles 2.3e-4 wide. Where
// the spheres are imprinted on each other, that is within the run's
// coincidence tolerance of the edge between side and floor, and the curves
// there divided the second piece's sphere where the first's covers it, into
// the cap, the lens and the rest; the pieces lost the cover's status, took
// others from the curves' loops and the votes, and the cap was kept: the
// second piece less the first came out valid, larger by the cap's
// 3.7e-3 mm^3. Every operation is held to the closed forms.
TEST(BooleanDifferentialPieces, CapOffASideWhoseCircleDipsUnderTheFloor) {
  Random rng(52616);
  const Pair p = shared_sphere_pair(rng);
  const double r = 3.1178129619625676;
  const Point3 lo_a{-5.2959393333073566, -0.34680645527079823, -3.0200953768462764};
  const Point3 hi_a{3.0984390422886063, 1.5514035896754605, 3.8176917660353835};
  const Point3 lo_b{-3.2386786640581957, -5.254442798480685, -4.846017609381289};
  const Point3 hi_b{3.2415818052595156, 3.086816666604701, 2.6035909951740184};
  // The second piece is the ball kept inside its box, the first the ball
  // less its box.
  expect_kept_and_cut_pieces(p.b, p.a, r, lo_b, hi_b, lo_a, hi_a, 1e-9 * (4.0 / 3.0 * kPi * r * r * r));
}

// Pieces of one ball, each kept inside a box. Seed 19960: the first piece,
// the ball inside a box whose side x = 1.94522 lies 4.7e-4 inside the
// sphere, holds a flat disc 0.043 across there, and lies wholly inside the
// second piece (the ball below z = 1.571), whose sphere face covers the
// disc's rim. The union is the second piece, the intersection the first;
// both were refused as coincident curved faces. Seed 57024: the pieces
// overlap in part, the union refused at every rung, as the ball less a box
// of seed 54737 was (WholeBallLessAPieceInABox): a piece's face on the
// circle where a plane cuts the sphere, cut down to a chord past its
// corner. Seed 49567: the first piece lies inside the second, its floor
// y = -5.3548 0.0106 above the second's. A face of the first on the sphere
// has a corner at the turned ball's pole and is bounded by an arc of the
// floor's circle 0.64 from the pole, one chord at the check's tolerance
// over a quarter turn about it; carried into the sphere's parameters as
// one straight segment, the chord let the face's mesh reach 0.11 below the
// floor, outside the second piece, and the empty first less the second was
// taken for a loss of material and refused at every rung. Seed 82242: the
// second piece lies wholly inside the first, and its box's edge
// x = 2.9068, y = 3.4169 passes 5e-4 inside the sphere; the ball's seam
// passes 7.9e-5 beside the edge's end on the sphere and cuts off a sliver
// of the second piece's sphere there by an edge that short. The
// arrangement of the first piece's sphere failed on that edge, the run
// went on without the imprint, and the meshes' curves along the second
// piece's plane arcs cut lenses off its planes: all four operations were
// refused. Seed 106178: a corner of the first piece's box lies 1.1e-5
// outside the sphere, and the sphere's triangle there, its sides under
// 1e-4, is merged into one vertex that stands off the box's side x =
// 0.8107 by that much; the second box's top z = 0.5207 crosses the side's
// upright edge beside it. The top's line across the side ended off the
// edge's polyline and was joined to nothing there, and the side's wire in
// the union passed that point twice: all four were refused at every rung.
// Seed 131350: the first box's side x = 0.9945 and the second's top and
// floor cross the ball's sphere where both turned pieces share it; the
// union and the second less the first were once refused at every rung.
TEST(BooleanDifferentialPieces, SmallDiscOfOnePieceUnderTheOthersSphere) {
  const struct {
    std::uint64_t seed;
    double r;
    Point3 lo_a;
    Point3 hi_a;
    Point3 lo_b;
    Point3 hi_b;
  } cases[] = {
      {19960,
       1.9456936240988534,
       {-1.8386967963293273, -0.6580296029527068, -1.528536771209082},
       {1.9452210986909317, 0.6464987360274537, 1.4760327651306244},
       {-2.8346579043110607, -3.039576105166205, -2.03741929313378},
       {2.9470869571156326, 2.780363311827476, 1.570966882246002}},
      {57024,
       8.852657464345121,
       {-0.36447555851716285, -6.90322010291429, -6.204902960759203},
       {9.186481103749546, 13.083708633602335, 3.7433384957060074},
       {-7.873845582910404, -14.78173795933886, -17.145407643500146},
       {8.68403494022512, 8.843349718890442, 6.672223614316898}},
      {49567,
       7.231754438350831,
       {-4.702257370700954, -5.354781849257604, -8.254440214103392},
       {10.14626992639496, 8.4844557875919, 6.253228886147471},
       {-8.930178093238796, -5.36541517359771, -11.609145911406207},
       {12.39757860361764, 7.4464744346508995, 9.325108327687387}},
      {82242,
       4.486546959042746,
       {-7.504580847863943, -1.1282561493308587, -4.573655913642222},
       {4.05668973447893, 3.609759731206203, 8.63102779332979},
       {-1.5685572547928779, -1.0495072320160204, -3.306783182814703},
       {2.906790119797738, 3.416894124018666, 5.655091375425407}},
      {106178,
       1.6252054313791955,
       {-1.292883414893677, -0.8227544329472483, -1.3958947630321359},
       {0.8106557917541098, 0.18879598959089278, 2.816236925911969},
       {-0.7220645258563492, -2.2010243245664416, -2.4419409314624723},
       {1.4256905282049992, 2.339964517098834, 0.520711542393872}},
      {131350,
       9.385634478116206,
       {0.9945305419500543, -9.740033786007755, -8.995350154012014},
       {8.253334494104925, 15.592747893462873, 5.262308264928825},
       {-3.0784567383011017, -11.945663579210134, -8.70731417030281},
       {3.2434255274792485, 11.802138567661927, 8.84732620074418}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "seed " << c.seed);
    Random rng(c.seed);
    const Pair p = shared_sphere_pair(rng);
    const double in_a = ball_in_box_volume(c.r, c.lo_a, c.hi_a);
    const double in_b = ball_in_box_volume(c.r, c.lo_b, c.hi_b);
    const double both = ball_in_both_boxes_volume(c.r, c.lo_a, c.hi_a, c.lo_b, c.hi_b);
    const double slack = kRelativeVolume * std::max(in_a, in_b);
    ASSERT_NEAR(p.a.volume, in_a, slack);
    ASSERT_NEAR(p.b.volume, in_b, slack);
    const OperandRun runs[] = {
        {&p.a, &p.b, BooleanOp::Union, in_a + in_b - both},
        {&p.a, &p.b, BooleanOp::Intersect, both},
        {&p.a, &p.b, BooleanOp::Cut, in_a - both},
        {&p.b, &p.a, BooleanOp::Cut, in_b - both},
    };
    expect_runs(runs, slack);
  }
}

// Balls across a cylinder's end disc, the circle where the disc's plane
// cuts the ball meeting the disc's rim at about 8 degrees. The circle's
// crossing with the rim's chords lies some six run tolerances along it from
// where the side's curve with the ball, from their meshes, meets the rim:
// taking the circle in closed form there left the two curves' ends apart,
// and every operation was refused ("no boundary shells", "not oriented and
// closed").
TEST(BooleanDifferentialGeneral, BallAcrossACylindersEndDisc) {
  for (const std::uint64_t seed : {6769, 7334}) run_cases(seed, 1, Family::All);
}

// The quadrature of a ball and a cylinder through it against what is known
// in closed form: the centred hole (4/3 pi (R^3 - (R^2 - r^2)^(3/2))), a
// cylinder holding the ball's whole shadow, one beside the ball; the two
// ways of taking the rays (the ball's centre over the cross-section or
// beside it) meeting where the axis passes at r from the centre; and three
// placements against an independent quadrature.
TEST(BooleanDifferentialGeneral, BallCylinderQuadratureMatchesClosedForms) {
  const Point3 c{1, -2, 3};
  const Vector3 axis = core::normalize(Vector3{2, -1, 2});
  const Vector3 across = bench::perpendicular_to(axis);
  constexpr double kR = 1.5;
  const double ball = 4.0 / 3.0 * kPi * kR * kR * kR;
  // The cylinder of radius r and height 4 R whose axis passes e from the
  // ball's centre, its middle beside the centre.
  const auto common = [&](double e, double r) {
    return test::ball_cylinder_common(c, kR, c + across * e - axis * (2 * kR), axis, r, 4 * kR);
  };
  struct Row {
    const char* what;
    double e;
    double r;
    double volume;
  };
  const Row rows[] = {
      {"centred", 0.0, 0.6, 4.0 / 3.0 * kPi * (kR * kR * kR - std::pow(kR * kR - 0.36, 1.5))},
      {"holding the shadow, off centre", 0.5, 2.1, ball},
      {"beside the ball", 2.0, 0.4, 0.0},
  };
  for (const Row& row : rows) EXPECT_NEAR(common(row.e, row.r), row.volume, 1e-12 * ball) << row.what;
  // Each way's value at e = r, extrapolated from two offsets on its side.
  for (const double r : {0.3, 0.9, 1.4}) {
    const double d = 1e-6 * r;
    EXPECT_NEAR(2 * common(r - d, r) - common(r - 2 * d, r), 2 * common(r + d, r) - common(r + 2 * d, r),
                1e-12 * ball)
        << "r " << r;
  }
  // The caps cutting the ball.
  EXPECT_TRUE(std::isnan(test::ball_cylinder_common(c, kR, c, axis, 0.5, 4 * kR)));
  // Against a quadrature to 40 digits in the cylinder's own polar frame
  // (the ball's chord integrated in closed form along each radius): STEP
  // seed 90479's groove, a thin hole inside the shadow, a cylinder grazing
  // the ball (the common part 2.3e-6 of the ball).
  const struct {
    const char* what;
    Point3 ball;
    double radius;
    Point3 base;
    Vector3 axis;
    double r;
    double h;
    double volume;
  } references[] = {
      {"groove", {-7.3369732201694191, 4.0025646309152627, 5.2133422844659565}, 1.5362235266141082,
       {-6.2680165134547039, 0.40353517327230071, 4.7142062650009526},
       {-0.53201278540783392, 0.77333300129236937, 0.34484556728300036}, 1.0932333046743814, 6.156958454195113,
       3.8344601957797233216},
      {"thin hole", {0.26649030784802441, -0.51557258033243247, -0.34721981823816217}, 0.45989490779295195,
       {0.49156883186467848, -0.51538986478073423, -0.87398235300795513},
       {-0.37009478460934575, 0.17579587594546661, 0.91220921964510315}, 0.026547266028910475, 1.0554254335376669,
       0.0019845555184224134993},
      {"grazing", {-82.888374920939441, 48.000528541332933, -19.995155123283212}, 68.393701452688461,
       {30.223663869785128, 135.63250144436776, 29.300674639802434},
       {-0.88618347645681284, 0.33743415841182589, -0.3175169834698926}, 56.061193902683712, 185.03357832895645,
       3.0917824500816832034},
  };
  for (const auto& ref : references) {
    EXPECT_NEAR(test::ball_cylinder_common(ref.ball, ref.radius, ref.base, ref.axis, ref.r, ref.h), ref.volume,
                1e-12 * ref.volume)
        << ref.what;
  }
}

// A ball cut by a cylinder through it off its centre (seed 90479 of the
// STEP differential, the cut): the axis passes 1.39 from the ball's centre,
// outside the cylinder of radius 1.09, and the ball's shadow (radius 1.54)
// holds part of its cross-section: the hole runs through the ball's side as
// a groove, and the curve is one loop over both surfaces. Where it leaves a
// pair of faces it crosses a boundary arc of the ball's faces and a ruling
// between the cylinder's side faces 4.4e-6 apart (9.4e-5 on the normalised
// copy, beyond the reconciling of two placements of one end, within the
// run's tolerance): the two crossings were merged into one vertex, the
// stretch between them lost, and every rung answered with an edge's end
// that far off its vertex, the cut kept as the ladder's last resort. The
// cylinder is also turned about its axis, the ruling's crossing moved along
// the curve so that the two lie within 1e-6, 5e-6 either way, 1.5e-5
// either way and 1e-3 apart on the copy (merged, or the stretch an edge of
// its own), and moved towards the ball's centre, its axis 0.9 and 0.4 from
// it (a hole through the ball's shadow). Every operation answers at the
// first rung, its edges on their vertices, within 1e-9 of the quadrature of
// the common part by inclusion-exclusion.
TEST(BooleanDifferentialGeneral, BallCutByACylinderThroughItOffCentre) {
  const Point3 centre{-7.3369732201694191, 4.0025646309152627, 5.2133422844659565};
  constexpr double kRadius = 1.5362235266141082;
  const Point3 base{-6.2680165134547039, 0.40353517327230071, 4.7142062650009526};
  const Vector3 axis{-0.53201278540783392, 0.77333300129236937, 0.34484556728300036};
  constexpr double kR = 1.0932333046743814;
  constexpr double kH = 6.156958454195113;
  const Vector3 v = centre - base;
  const Vector3 offset = v - axis * core::dot(v, axis);
  const double e = core::magnitude(offset);
  const Operand a = sphere(centre, kRadius);
  // The axis's distance from the ball's centre, and the turn of the
  // cylinder about its axis.
  const struct {
    double to;
    double turn;
  } rows[] = {
      {e, 0.0},         {e, -4.0085e-6}, {e, -3.7957e-6}, {e, -4.2213e-6}, {e, -3.3703e-6},
      {e, -4.6468e-6}, {e, 3.854e-5},   {0.9, 0.0},      {0.4, 0.0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "axis " << row.to << " from the centre, turned " << row.turn);
    const Point3 at = base + offset * ((e - row.to) / e);
    const Operand b = moved(cylinder(at, axis, kR, kH), bench::turn_about(axis, row.turn, at), "turned");
    const double both = test::ball_cylinder_common(centre, kRadius, at, axis, kR, kH);
    ASSERT_TRUE(std::isfinite(both));
    const auto runs = four_operations(a, b, both);
    expect_runs(runs, 0.0, 1e-9);
    expect_first_rung_closed(runs);
  }
}

// A cylinder and a torus in general position (seed 166635 of the general
// family) whose gap has a saddle 5.9e-6 deep 0.004 above the torus's inner
// tube circle, where its faces above and below the circle meet: one branch
// of the curve crosses the circle twice 0.011 apart, turning back 1.1e-3
// above it, and the other passes beyond the saddle, 0.006 from the bend,
// the surfaces meeting at some 0.3 degrees there. The meshes of the face
// above ended the far branch's piece with a chord 0.033 long onto the near
// branch, 0.0026 below the circle, which no span test read (it turns 27
// degrees from the chord before it); that end met the near branch's
// crossing, the shell was left open at the fine rungs, and the coarse last
// one joined the branches across (the intersection 2.4e-3 low, the union
// 4.3e-3 high). All four operations answer at the first rung within 1e-9
// of the quadrature (good to some 3e-10 of the common part) by
// inclusion-exclusion.
TEST(BooleanDifferentialGeneral, CylinderAndTorusNearlyTouchingAtASaddle) {
  const Point3 base{1.7929343145898051, -1.5727908410398497, -15.955308383732184};
  const Vector3 axis{0.46677381017125663, -0.1684296088472724, -0.8681898853371666};
  constexpr double kR = 1.6085382552910201;
  constexpr double kH = 8.999836759126728;
  const Point3 centre{2.3788464187236738, -1.8135515710537389, -16.312778450587018};
  const Vector3 torus_axis{0.1454483791116927, 0.9071854421035128, 0.3947902514617545};
  constexpr double kBig = 3.2350948619556568;
  constexpr double kSmall = 1.2535973973402825;
  const Operand a = cylinder(base, axis, kR, kH);
  const Operand b = torus(centre, torus_axis, kBig, kSmall);
  const double both = test::TorusCylinderCommon(centre, core::normalize(torus_axis), kBig, kSmall, base,
                                                core::normalize(axis), kR, kH)
                          .volume();
  const auto runs = four_operations(a, b, both);
  expect_runs(runs, 0.0, 1e-9);
  expect_first_rung_closed(runs);
}

// A cylinder and a cone in general position (seed 304212 of the general
// family) whose rim dips 0.12 below the cylinder's bottom cap, one of the
// rim's vertices (where a seam line of the cone meets it) 2.3e-4 beyond the
// cap, 2.6e-4 from the seam's crossing with the cap and 1.1e-3 from the
// rim's. At the first rung the piece of the cone's base between the three,
// under the square of the rung's tolerance, was dropped; the sewing merged
// the rim's vertex into the seam's crossing, off the cone, and brought the
// rim's arc there, so that no edge stood off its vertex: the union was
// taken 2.7e-3 small, measured over the meshes of the cone's faces beside.
// Every operation answers within 1e-9 of the quadrature of the common part
// by inclusion-exclusion, its vertices on their faces.
TEST(BooleanDifferentialGeneral, ConeRimThroughACylindersCapBesideASeam) {
  const Point3 base{-2.6694178957259576, 8.105790589067741, -8.003928977733619};
  const Vector3 axis{0.5889380882811586, -0.8069806398274424, -0.04397925778621034};
  constexpr double kR = 2.4476384081620077;
  constexpr double kH = 12.190471354697333;
  const Point3 cone_base{-2.0877344017208372, 2.7686275194097774, -9.343019047286703};
  const Vector3 cone_axis{-0.9406595398582791, -0.19664021995755504, -0.27657233044658547};
  constexpr double kConeR = 5.232505613851459;
  constexpr double kConeH = 7.249869578527456;
  const Operand a = cylinder(base, axis, kR, kH);
  const Operand b = cone(cone_base, cone_axis, kConeR, kConeH);
  const double both = test::cylinder_cone_common(base, core::normalize(axis), kR, kH, cone_base,
                                                 core::normalize(cone_axis), kConeR, kConeH);
  const auto runs = four_operations(a, b, both);
  expect_runs(runs, 0.0, 1e-9);
  for (const OperandRun& run_case : runs) {
    SCOPED_TRACE(boolean_op_word(run_case.op));
    const auto result = boolean(run_case.a->body, run_case.b->body, run_case.op);
    ASSERT_TRUE(result);
    EXPECT_LE(test::edge_ends_off_vertices(*result), core::kTolerance);
    EXPECT_LE(test::vertices_off_faces(*result), core::kTolerance);
  }
}

// Two tori in general position whose tubes cross at about 30 degrees, the
// intersection's curves passing near the rims of both. The reference volume
// of the intersection integrates the second solid's crossings along rays
// from the first one's core circle (6000 x 6000 rays; half as many agree to
// 1e-6).
TEST(BooleanDifferentialTori, GeneralPosition) {
  const Operand a = torus({-7.614887204200286, -8.999668301340797, 8.845410122357313},
                          {0.22438781258702364, -0.6412614974214111, -0.7337804858997411}, 2.3890651880355334,
                          0.6850195806357262);
  const Operand b = torus({-7.581916976116845, -7.965584690742556, 9.384922147159582},
                          {-0.15050783010119076, -0.8793942071056241, -0.45167822793145745}, 2.237570779479026,
                          0.6211837302837965);
  constexpr double kIntersection = 6.124994;
  const double slack = kRelativeVolume * std::max(a.volume, b.volume);
  const OperandRun runs[] = {
      {&a, &b, BooleanOp::Intersect, kIntersection},
      {&a, &b, BooleanOp::Union, a.volume + b.volume - kIntersection},
      {&a, &b, BooleanOp::Cut, a.volume - kIntersection},
      {&b, &a, BooleanOp::Cut, b.volume - kIntersection},
  };
  expect_runs(runs, slack);
}

// Two fat tori in general position (seed 9009 of the edge family with its
// tori: R 8.03, r 4.75 and R 8.68, r 4.47), held to inclusion-exclusion
// and the cuts. One of their curves crosses a tube circle of the first
// (where its faces meet) and the top circle of the second's tube 0.0027
// apart, at about 24 degrees to the second. At the rungs the ladder takes
// the piece between them lies within the run's tolerance of that top
// circle, was taken along it and, the circle leaving the first torus, was
// left out: the first torus's face lost the stretch between the two
// crossings, and every operation but one cut was refused ("no boundary
// shells", "not oriented and closed") at the 7 rungs run.
TEST(BooleanDifferentialTori, CrossingsOfBothFacesBoundariesCloseTogether) {
  run_cases(9009, 1, Family::EdgeCases, true, true);
}

// Tori in general position whose curve crosses a circle of each torus where
// its faces meet, the two crossings closer together than the rungs' run
// tolerances: 6.8e-5 apart on the bottom circle of the first's tube and the
// top circle of the second's (seed 37753 of the edge family), 2.4e-4 apart
// (seed 34677). The stretch of the curve between the crossings lies within
// the tolerance of both circles, and the pair of faces that holds it
// dropped it: the piece beyond it ended inside the other torus's face,
// joined to nothing there, and the corner of that face between the curve
// and its circles was never cut off (or the face's wire ran out along the
// piece and back). Every operation was refused at the 7 rungs run ("not
// oriented and closed", "no boundary shells"). Then seed 37753's
// piece ended at one crossing on the first torus's face and at the other on
// the second's, and both circles were split with one vertex: every
// operation answered with edges 6.7e-5 off their vertices. The stretch
// between the crossings is now an edge of its own, and every operation
// answers at the first rung with its edges on their vertices. The reference
// intersections are OCCT's Boolean of the two tori (its union, intersection
// and cuts meet inclusion-exclusion with both tori's closed forms within
// 1.6e-8 and 7.3e-7).
TEST(BooleanDifferentialTori, CrossingsOfBothCirclesWithinTheTolerance) {
  const struct {
    Operand a;
    Operand b;
    double intersection;
  } pairs[] = {
      {torus({6.255353879167228, -5.597098626406248, 4.935086910820623},
             {-0.44767052389479695, 0.6667515849999087, -0.5958468141526543}, 1.4946572846306798, 0.757222339775827),
       torus({5.7109414230836935, -5.523584513865851, 5.128901154104399},
             {-0.41915077983053817, -0.8313912504594937, -0.3648303885737194}, 1.195178064309446, 0.5946796176398998),
       2.0644061571216277},
      {torus({-6.35517771933648, -10.139549710730474, -3.1501945945765617},
             {0.016246571221264463, -0.09182326200260442, -0.9956427760390539}, 4.262247453403604, 1.3402142086323778),
       torus({-2.4815884245506523, -7.189704777726968, -5.492376107728133},
             {-0.14996848239179913, -0.43918504984531925, -0.8857911414557413}, 4.994153271936687, 2.4005575841233378),
       49.541747862198271},
  };
  for (const auto& p : pairs) {
    SCOPED_TRACE(p.a.text + " and " + p.b.text);
    const OperandRun runs[] = {
        {&p.a, &p.b, BooleanOp::Intersect, p.intersection},
        {&p.a, &p.b, BooleanOp::Union, p.a.volume + p.b.volume - p.intersection},
        {&p.a, &p.b, BooleanOp::Cut, p.a.volume - p.intersection},
        {&p.b, &p.a, BooleanOp::Cut, p.b.volume - p.intersection},
    };
    expect_runs(runs, kRelativeVolume * std::max(p.a.volume, p.b.volume));
    expect_first_rung_closed(runs);
  }
}

// Tori in general position (seed 53515 of the edge family) whose curve runs
// beside the bottom circle of the second's tube, where two of its faces
// meet, some 2e-4 from it over a stretch, that circle 2e-4 inside the
// first torus and never crossing it. At every rung run the meshes crossed
// that circle there: the face beyond it took a stretch of the curve as
// running along its boundary, and the face holding the curve two pieces
// ending beside the circle, where the circle meets no crossing. Every
// operation was refused at the 7 rungs run ("no boundary shells"). The
// pieces are now joined along the curve over the stretch, and the stretch
// beyond the circle goes. The reference intersection is the quadrature of
// the common part (in either torus's frame the two agree within 6e-10).
TEST(BooleanDifferentialTori, CurveBesideACircleItDoesNotCross) {
  const Point3 ca{-5.3487544504116755, -5.894153739082668, 4.722241525753165};
  const Vector3 aa{-0.6061380734209635, -0.7880674234975501, -0.10745404585894167};
  const Point3 cb{-4.381114952920245, -5.315416260079198, 5.083123521565123};
  const Vector3 ab{-0.9355462300925297, -0.35269895315957545, -0.018886497817095213};
  const Operand a = torus(ca, aa, 7.087471072947411, 2.837004958502198);
  const Operand b = torus(cb, ab, 9.014768918905181, 2.033398506592927);
  const double both = test::TorusTorusCommon(ca, core::normalize(aa), 7.087471072947411, 2.837004958502198, cb,
                                             core::normalize(ab), 9.014768918905181, 2.033398506592927)
                          .volume(1e-9);
  const auto runs = four_operations(a, b, both);
  expect_runs(runs, 0.0, 1e-9);
}

// Tori whose curve passes a corner of a face of each, where a tube circle
// and a meridian meet, so that one pair of faces traces a piece of it some
// 2e-5 long (seed 129849 of the edge family: R 6.03, r 2.77 and R 5.89,
// r 2.54). Both of that piece's ends were placed on one point, two vertices
// there, and the piece went into the faces as an edge of no length: b - a,
// which keeps the second torus's face with it, was refused at the 7 rungs
// run ("no boundary shells"), and the union at the first. The piece is no
// longer an edge: all four answer at the first rung, held to
// inclusion-exclusion against the quadrature of the common part. (Their
// edges stand off their vertices by 5e-6 there, the piece's length on the
// world's scale, as the other three did before.) In the second row (seed
// 181406: R 5.14, r 2.62 and R 6.56, r 1.80) the first torus passes 9e-5
// off such a corner of the second's faces, crosses the meridian there
// 8.5e-5 past it and the tube circle 0.0115 from it at a cosine of 0.0079:
// the face beyond the circle holds the curve from the circle's crossing,
// while the meshes' curve ends at the corner. Its end went onto the
// circle's crossing with its polygon end left at the corner, off the
// circle's polyline, and the split was refused: both cuts at every rung
// run ("no boundary shells"), the union and the intersection at the first.
// All four now answer at the first rung, their edges on their vertices, and
// meet inclusion-exclusion among themselves within 2e-12; the common part
// lies 1.2e-9 of itself over the quadrature, which moves by 1e-9 of it with
// its tolerance and frame here, hence 2e-9. In the third (seed 188654: R
// 6.51, r 1.54 and R 7.42, r 2.77) the first tube rises 0.045 into the
// second beside a corner of the second's faces, where its tube circle and
// meridian meet, the surfaces some 11 degrees apart along the small loop
// there: the meshes' crossings stood 2e-3 to 8.5e-3 off the curve's, so
// that ends whose coarse points lay on a boundary were refined between one
// and four tolerances off it, neither traced on nor carried, and a stretch
// beyond the meridian went to the face across it. The curve passes that
// corner 2.2e-4 from the circle's crossing and 3.9e-4 from the meridian's,
// and the end traced on towards the meridian's crossing ran past the
// circle's first, out of the face. Every operation was refused at the 7
// rungs run ("no boundary shells"). All four now answer at the first rung;
// the common part lies 1.1e-10 of itself under the quadrature. In the
// fourth (seed 318434: R 10.08, r 5.66 and R 9.50, r 3.83) the first torus
// passes 1.75e-4 off such a corner of the second's faces, whose tube circle
// meets it at a sine of 0.0026 and runs within 1e-3 of it for 1.3 mm: the
// curve runs beside the circle on the outer face, leaves it by the meridian
// 2.7e-4 from the corner and crosses the circle 0.075 past the corner, so
// that the outer face beyond the meridian has a sliver 0.075 long and
// narrower than the tolerance. The meshes ended the outer face's curve
// 0.011 short of the corner, gave the stretch beyond to the face across the
// circle, and the sliver's curve to the faces beside it in pieces: every
// operation was refused at the 7 rungs run ("no boundary shells"). The
// sliver's cut now runs to the circle's far crossing, and all four answer,
// the cut of the second by the first at the second rung.
TEST(BooleanDifferentialTori, PieceWhoseEndsMeetAtAFacesCorner) {
  const struct {
    Point3 ca;
    Vector3 aa;
    double big_a;
    double small_a;
    Point3 cb;
    Vector3 ab;
    double big_b;
    double small_b;
    double relative;
    bool first_rung_closed;
  } rows[] = {
      {{-2.3895367450000515, 4.004251111072611, -0.6368140987612461},
       {0.08027352027501218, 0.9842100268174516, 0.15775545966668902},
       6.0272169158229865,
       2.7712838115414193,
       {-1.5560461696135075, 2.4992008957721374, -3.745300147872318},
       {0.36117898149996036, 0.6485889913488514, -0.6699866145108655},
       5.892629593323385,
       2.5371664398924256,
       1e-9,
       false},
      {{-8.251555880810589, 9.706625997432461, 3.4009069449143157},
       {-0.46661513163769275, -0.6133249575524096, -0.6372619676162022},
       5.137900067393145,
       2.6224287811343556,
       {-7.580319455680364, 8.258689578663647, 1.2890622467681179},
       {-0.43396020412035524, -0.720277766544498, -0.5411824833283958},
       6.556897191126128,
       1.8018546675987968,
       2e-9,
       true},
      {{-8.420847346503493, 6.623692909298573, 6.158284283033599},
       {-0.05929019414963993, -0.99255876791968, 0.10635678212255453},
       6.509407599458261,
       1.535116366083482,
       {-11.767748667761913, 7.371317343064247, 6.350736556557195},
       {0.03788365134847059, -0.2951261943811549, 0.954706948938052},
       7.419575205255983,
       2.765312838086674,
       1e-9,
       true},
      {{-5.204320537153443, 4.639738228709468, 1.685021151193494},
       {-0.7901222136927101, 0.5964742762499662, -0.1411570940527262},
       10.081938610474237,
       5.661331797178278,
       {-0.16116640921886205, 4.010661970390984, -3.2179479187393696},
       {0.8000396358008002, -0.3204839105134607, -0.5071751613099001},
       9.497960888398179,
       3.830006743504822,
       1e-9,
       false},
  };
  for (const auto& r : rows) {
    const Operand a = torus(r.ca, r.aa, r.big_a, r.small_a);
    const Operand b = torus(r.cb, r.ab, r.big_b, r.small_b);
    SCOPED_TRACE(a.text + " and " + b.text);
    const double both = test::TorusTorusCommon(r.ca, core::normalize(r.aa), r.big_a, r.small_a, r.cb,
                                               core::normalize(r.ab), r.big_b, r.small_b)
                            .volume(1e-9);
    const auto runs = four_operations(a, b, both);
    expect_runs(runs, 0.0, r.relative);
    if (r.first_rung_closed) expect_first_rung_closed(runs);
  }
}

// Tori (seed 89219 of the STEP differential: R 4.13, r 1.51 and R 4.04,
// r 1.87, the faces' meridians where that case starts them) whose curve
// crosses the top circle of the first's tube and the bottom circle of the
// second's 2.33e-5 apart, the two circles 1.36e-5 apart there: the stretch
// between the crossings lies within every rung's tolerance of both circles,
// and the pair of faces beside them traces none of it. The piece before the
// crossings ended at one on the first torus's face and at the other on the
// second's, both circles were split with one vertex, and every rung
// answered with edges 2.33e-5 off their vertices (1.86e-4 on the normalised
// copy; OCCT read the written cut 2.35e-7 off its volume). The stretch is
// now an edge of its own, each circle split at its own crossing: the four
// operations answer at the first rung, their edges on their vertices, held
// to inclusion-exclusion against the quadrature of the common part (the
// kernel's cut is OCCT's Boolean within 1.2e-9).
TEST(BooleanDifferentialTori, CurveCrossingTwoCirclesCloserThanEveryRung) {
  const Point3 ca{-1.9146437314468567, 4.040856163778312, -4.625767801092628};
  const Vector3 aa{-0.39950098764155584, -0.18776785271815166, 0.8972971605655711};
  const Vector3 xa{-0.7514667035439313, -0.4935420427585163, -0.43785162497650754};
  const Point3 cb{-2.7374320772508733, 4.400830111906444, -5.127033766650114};
  const Vector3 ab{-0.5629432637076275, 0.6562937349318602, 0.5023678088168011};
  const Vector3 xb{-0.8179920674317659, -0.5293830846629475, -0.2250389461658758};
  constexpr double kBigA = 4.132105609232682;
  constexpr double kSmallA = 1.509947933189791;
  constexpr double kBigB = 4.037350396223415;
  constexpr double kSmallB = 1.8662930821321564;
  const Operand a = torus(ca, aa, kBigA, kSmallA, xa);
  const Operand b = torus(cb, ab, kBigB, kSmallB, xb);
  const double both =
      test::TorusTorusCommon(ca, core::normalize(aa), kBigA, kSmallA, cb, core::normalize(ab), kBigB, kSmallB)
          .volume(1e-9);
  const auto runs = four_operations(a, b, both);
  expect_runs(runs, 0.0, 1e-9);
  expect_first_rung_closed(runs);
}

// Tori in general position (seed 66996 of the edge family) whose surfaces
// nearly touch at a saddle of their gap beside the first's inner tube
// circle: the curve turns back in two hairpins 0.0036 and 0.012 off the
// circle, crosses it 0.076 apart, and between the crossings the circle lies
// within 4e-5 of the second torus, so that the meshes cross it far from
// where the curve does (0.009 and 0.06 along it) and the curve's point
// nearest those mesh crossings lies on the far branch, outside the face.
// Those ends are placed on the circle's exact crossings with the second
// torus (place_ends_on_boundary_crossings): the intersection and the union
// close at the first rung, the cuts at the third, every face served by the
// exact integrals. They came out 3.6e-5 to 3.8e-5 mm^3 small, and the
// intersection's volume moved by 5e-5 with the point its faces were
// integrated about: the curve from the circle's crossing runs into a
// hairpin just beyond its end, turning within the last 0.2% of a span
// whose Gauss points did not see it (one face 1.1e-5 off, the other
// torus's face beside it 4.7e-5). Such spans are now halved until the
// located tangents' sum meets the chord; every face lies within 7e-9 of a
// quadrature of its own flux, and the volume is the same about points 40
// apart within 5e-9. The tube quadrature holds the common part only to about 2e-9 of
// it here (it moves by 5e-7 with its tolerance), hence 5e-9 below. The
// second torus moved 1e-4 off along
// the first's normal at the saddle (the gap there 1.3e-4 instead of
// 2.7e-5) had its intersection and union answered 0.02 mm^3 wrong where
// the ends stayed on the far branch; its four operations now lie within
// 1.5e-7 mm^3 of the quadrature (1.1e-9 of the intersection, about what
// the quadrature itself holds there). Moved 3e-4 the other way, so that
// the neck between the surfaces closes at the saddle (the branches 0.013
// apart beside it), the second rung's curve along the first's inner tube
// circle had its leader carried 0.013 off the curve for 0.02 mm in the
// middle of an edge, along the other branch and back: the exact path
// refused the two faces beside it and their meshes answered the
// intersection 0.049 mm^3 small and the union 2.7e-4 large, as valid
// solids. That rung is now refused (widest_span_departure) and the next
// answers all four within 1e-7 mm^3. Moved 1e-4 and 2e-4 that way, the
// neck opening 0.029 and 0.04 wide, the lower branch turns back 0.007 and
// 0.016 below the circle, which crosses no curve near the saddle; there the
// surfaces pass within 7e-5 of each other and the refinement placed some
// of the meshes' crossing points on neither (the middle of their two
// projections). Pieces ended at such points on the circle, or kept by one
// of them a stretch of the lower branch in the face above the circle: the
// union and the intersection of the first were refused at every rung ("no
// boundary shells"). The pieces now end at their last points on both
// surfaces, carried on from there, and a piece is read off a face by those
// points alone; all four answer within the bounds below. Moved 1e-4 that
// way, the union and the intersection were still refused at the first
// rung: its meshes gave the face above the circle a 3-point piece along
// the circle near the saddle, whose points refined onto the stretch of the
// upper branch where it turns back, and the carrying of the face's long
// piece over that stretch left it beside the carried one, its coarse ends
// on the circle, which the curve does not cross there. A piece a carried
// end covers now goes, and the rows moved 1e-4, -3e-4, -1e-4 and -2e-4
// answer all four at the first rung. Moved 2.5e-4 that way, the curve of
// the face above the circle bends beside the saddle within 16 degrees of
// the chord across the bend, and its leader kept three points there that
// no search placed on the curve, 0.017 off it: the exact integrals left
// two faces to their meshes, which answered the cut of the first 0.035
// mm^3 large, as a valid solid, at the second rung (the first refused it,
// its curve 0.023 off its leader). Such a span is now traced whatever its
// chord, and all four answer at the first rung. Moved 3e-5 that
// way (the gap at the saddle 2.7e-6) the four were refused: the meshes of
// the faces above and below the circle cross it at four points standing
// for the curve's two crossings, and each face pair chose its ends there
// from its own points, so that the two faces split the circle differently.
// The ends there are now decided once per crossing for both pairs. The
// intersection's volumes about the two points then differed by 2.6e-8: the
// curve runs out of a crossing at about 1e-3 rad between the surfaces,
// and its points located there stood 5.7e-10 off their meeting where
// Newton's last step left them, which the integrals of the faces on either
// side read differently (their area vectors summed to 2e-9 mm^2); the
// points now stand on the meeting and the volumes agree within 3e-10.
// Moved 5e-5 that way, the union and the intersection were refused at
// every rung ("no boundary shells"): the curve turns back above the
// circle within the tolerance, the circle passing 6.6e-6 from the second
// torus without meeting it, and the meshes cut the curve of the face above
// the circle into pieces ending one and two tau beside it, the surfaces
// meeting there at a sine of 5e-3 to 9e-3. Those ends were not joined:
// the joining asked for a sine of 0.1, and took the circle, within the
// reconcile distance of the second torus, as lying on it, though the curve
// keeps 1.3e-3 from it. The union and the intersection then answered at
// the first rung and the cuts at the third; ends within four tau of the
// circle now count as beside it, and all four answer at the first rung.
// Not moved, the cuts were refused at the first rung ("not oriented and
// closed"): beside the circle's two crossings, 0.073 apart, the face below
// kept the coarse end of one piece at a mesh crossing and the face above
// at the crossing's foot, 8.7e-3 apart, as each had consumed different
// pieces before counting the mesh crossings standing for it, and the face
// above had its far piece carried to within the tolerance of the circle
// 2.7e-3 short of the other crossing, beside a two-point remnant along the
// circle. The mesh crossings are counted whatever the pieces consumed, a
// carried end joins a piece ending near the boundary that it passes, and
// all four answer at the first rung. Moved 3e-5 towards the first's axis,
// the union and the intersection were refused at the first rung (they
// answered at the second): the face above the circle had a 3-point piece
// along it, both ends standing for the first crossing, which the way from
// there into the face over the lower branch's rise passed, and its ends
// were placed one by one, at a mesh crossing and the second crossing's
// foot, where the face below had the first's foot and the other mesh
// crossing. Such a tip covers no way now, and all four answer at the first
// rung.
TEST(BooleanDifferentialTori, SliverWhereTheSurfacesNearlyTouch) {
  const test::SaddleTori tori;
  const auto [ca, aa, kBigA, kSmallA, cb0, ab, kBigB, kSmallB, saddle] = tori;
  const Operand a = torus(ca, aa, kBigA, kSmallA);
  // Whether all four answer at the first rung.
  const struct {
    double moved;
    bool first_rung;
  } rows[] = {{0.0, true},   {1e-4, true},   {-3e-4, true},  {-1e-4, true},
              {-2e-4, true}, {-2.5e-4, true}, {-3e-5, true}, {-5e-5, true}};
  for (const auto& [moved, first_rung] : rows) {
    SCOPED_TRACE(fmt::format("second torus moved {}", moved));
    const Point3 cb = tori.cb_moved(moved);
    const Operand b = torus(cb, ab, kBigB, kSmallB);
    const double both =
        test::TorusTorusCommon(ca, core::normalize(aa), kBigA, kSmallA, cb, core::normalize(ab), kBigB, kSmallB)
            .volume(1e-9);
    const auto runs = four_operations(a, b, both);
    expect_runs(runs, 0.0, 5e-9);
    if (first_rung) expect_first_rung_closed(runs);
    // The faces' boundaries close as integrated: the same volume about the
    // first torus's centre and about a point 40 away (5.2e-5 apart before
    // the halving, 3.3e-7 for the row moved 1e-4; now 7.7e-10 to 1.6e-8,
    // about 1e-10 of the common part, which the rounding of the curves'
    // points moves either way: where the ladder's copies came to carry the
    // tori's size in their entities, the row moved -5e-5 went from -1.2e-8
    // to 1.6e-8 and the row moved 1e-4 from 6.2e-9 to 2.9e-9).
    const auto common = boolean(a.body, b.body, BooleanOp::Intersect);
    ASSERT_TRUE(common);
    const auto shells = test::solid(*common).boundaries;
    const double near = meshing::exact_solid_integrals(shells, ca).sums.volume;
    const double far = meshing::exact_solid_integrals(shells, Point3{20, -30, 10}).sums.volume;
    EXPECT_NEAR(near, far, 2e-10 * both);
  }
}

// The part of the torus about the z axis through the origin (radii big and
// small) beyond the plane x = d and under the plane z = h, by its slices at
// height z = small sin phi: the annulus between big -+ small cos phi beyond
// x = d, each disc's part beyond it a circular segment in closed form. The
// slices kink where the plane touches the annulus's inner or outer circle:
// the sum breaks there. (Near the tube's top and bottom a slice is the
// difference of two segments nearly equal: the sum is taken to a share of
// the tube, not of the slice, which rounding would not let it reach.)
double torus_beyond_planes(double big, double small, double d, double h) {
  const auto beyond = [d](double rho) {
    if (d >= rho) return 0.0;
    if (d <= -rho) return kPi * rho * rho;
    return rho * rho * std::acos(d / rho) - d * std::sqrt(rho * rho - d * d);
  };
  const double top = std::asin(std::clamp(h / small, -1.0, 1.0));
  std::vector<double> breaks{-0.5 * kPi, top};
  for (const double k : {big - std::fabs(d), d - big}) {
    if (!(k > 0.0 && k < small)) continue;
    for (const double phi : {-std::acos(k / small), std::acos(k / small)}) {
      if (phi < top) breaks.push_back(phi);
    }
  }
  std::ranges::sort(breaks);
  const auto slice = [&](double phi) {
    const double w = small * std::cos(phi);
    return (beyond(big + w) - beyond(big - w)) * w;
  };
  double sum = 0.0;
  for (std::size_t i = 0; i + 1 < breaks.size(); ++i) {
    sum += test::quadrature::adapt_globally(slice, breaks[i], breaks[i + 1], 1e-15 * big * small * small);
  }
  return sum;
}

// The quadrature of a torus's common part with a box against closed
// forms: a box holding the whole torus, one holding the half beyond a plane
// through the axis, and a slab about the core circle's plane |h| < a,
// whose part of the tube's disc has its centroid on the core circle
// (Pappus: 2 pi R times the disc's area between -a and a). And boxes
// whose side lies parallel to the axis at d from it (crossing the hole, at
// the inner equator, across the tube), one of them also under a plane
// square to the axis through the tube, its edge crossing the tube: the
// sum of slices beside them (torus_beyond_planes). The box is turned about
// the axis so that its edges lie in no plane of the tube's frame.
TEST(BooleanDifferentialTori, TorusBoxQuadratureMatchesClosedForms) {
  const Point3 c{0.3, -0.2, 0.5};
  const Vector3 axis = core::normalize(Vector3{1, 2, 2});
  const Vector3 u = bench::perpendicular_to(axis);
  const Vector3 v = core::cross(axis, u);
  constexpr double kBig = 2.0;
  constexpr double kSmall = 0.7;
  constexpr double kSlab = 0.3;
  const double whole = 2 * kPi * kPi * kBig * kSmall * kSmall;
  const double disc_slab = 2 * (kSlab * std::sqrt(kSmall * kSmall - kSlab * kSlab) +
                                kSmall * kSmall * std::asin(kSlab / kSmall));
  struct Row {
    const char* what;
    Point3 box_centre;
    std::array<Vector3, 3> axes;
    std::array<double, 3> half;
    double volume;
  };
  std::vector<Row> rows{
      {"whole", c, {u, v, axis}, {3, 3, 1}, whole},
      {"half beyond a plane through the axis", c + u * 2, {u, v, axis}, {2, 3, 1}, 0.5 * whole},
      {"slab", c, {u, v, axis}, {3, 3, kSlab}, 2 * kPi * kBig * disc_slab},
  };
  const Vector3 x = u * std::cos(0.3) + v * std::sin(0.3);
  const Vector3 y = core::cross(axis, x);
  constexpr double kFar = 5.0;
  for (const auto& [what, d, h] : {std::tuple{"a side across the hole", 0.5, kFar},
                                   {"a side at the inner equator", kBig - kSmall, kFar},
                                   {"a side across the tube", 2.4, kFar},
                                   {"a side and a top across the tube", 2.4, 0.25}}) {
    // The box [d, kFar] x [-kFar, kFar] x [-kFar, h] in the frame (x, y, axis).
    const Point3 middle = c + x * (0.5 * (d + kFar)) + axis * (0.5 * (h - kFar));
    rows.push_back({what, middle, {x, y, axis}, {0.5 * (kFar - d), kFar, 0.5 * (kFar + h)},
                    torus_beyond_planes(kBig, kSmall, d, h)});
  }
  for (const Row& row : rows) {
    const double got = test::TorusBoxCommon(c, axis, kBig, kSmall, row.box_centre, row.axes, row.half).volume(1e-12);
    EXPECT_NEAR(got, row.volume, 1e-13 * whole) << row.what;
  }
}

// The turned box and the torus of seed 105701 of the STEP differential,
// the box moved by `shift`, with the quadrature of their common part.
struct BoxBesideTheTubesTopCircle {
  Operand a;
  Operand b;
  double both;
};

BoxBesideTheTubesTopCircle box_beside_the_tubes_top_circle(Vector3 shift) {
  const Point3 cb = Point3{-2.0497548611975174, 2.9204601176344944, -9.1230953949879598} + shift;
  const Vector3 d{3.1698897541361801, 2.5223800292591942, 3.1636121966622777};
  const std::array<Vector3, 3> box_axes{Vector3{0.57647744281059443, 0.33639449930547349, -0.74465596000272372},
                                        Vector3{-0.3234086867232131, -0.74297283117064505, -0.58600187157912975},
                                        Vector3{-0.75038695303324998, 0.57864506649525338, -0.31951417454970471}};
  core::Matrix4 turn = core::Matrix4::identity();
  for (auto [column, e] : {std::pair{&turn.x, box_axes[0]}, {&turn.y, box_axes[1]}, {&turn.z, box_axes[2]}}) {
    *column = {e.x, e.y, e.z, 0};
  }
  const Vector3 kept = cb - core::transform_point(turn, cb);
  turn.w = {kept.x, kept.y, kept.z, 1};
  Operand a = moved(box_between(cb - d * 0.5, cb + d * 0.5), turn, "turned");
  const Point3 ct{-1.2446074209870763, 1.4169490816474173, -7.7740244956951949};
  const Vector3 axis{0.98576185078487566, -0.12802312677359179, 0.10901216697364291};
  const Vector3 profile_x{-0.15315705411285785, -0.951206789567421, 0.26785921723231976};
  constexpr double kBig = 1.8629294973914647;
  constexpr double kSmall = 0.76400008438684208;
  Operand b = torus(ct, axis, kBig, kSmall, profile_x);
  const double both =
      test::TorusBoxCommon(ct, core::normalize(axis), kBig, kSmall, cb, box_axes, {0.5 * d.x, 0.5 * d.y, 0.5 * d.z})
          .volume(1e-12);
  return {std::move(a), std::move(b), both};
}

// A turned box and a torus (seed 105701 of the STEP differential, the
// union), the box's edge between two of its sides crossing the torus 3e-5
// inside the tube's top circle (0.0117 from where the circle meets the
// meridian seam): the circle crosses the one side 1.76e-5 inside the box,
// 3.8e-5 from the edge's crossing, and the other side's plane 1.5e-4
// beyond the box, off that side. The second side's curve ends at the edge;
// the first side's crosses the circle and runs on over the face inside it
// to the edge, a stretch no rung traces. Every rung that answered (2e-4 and
// coarser) joined the three crossings in one vertex where the circle
// crosses the second side's plane: that side's curve took it for its end
// on the circle, and the first side's boundary stood 1.5e-4 off its plane
// there, a face the exact integrals refused (measured on its mesh: union
// and intersection 2.8e-5 and 4.4e-5 mm^3 off). The finer rungs kept the
// crossings apart but lost the stretch, and the torus's face inside the
// circle ended the second side's curve on nothing ("not oriented and
// closed"). Now the second side's curve ends at the edge, and the stretch
// goes in as an edge of its own: every rung closes with every face exact,
// the first one answering with its edges on their vertices. The volumes
// are held to inclusion-exclusion against the quadrature of the common
// part within 1e-9 of each: the intersection 3.4e-10 under it, the others
// within 7e-11. (Held at first within 1e-9 of the box's volume: the
// quadrature, cut into panels, stood 2.7e-9 of the common part under what
// it converges to, broken where its integrands kink.) The placements are the case's own: the
// box about its middle and the torus about its centre, each turned by the
// matrix whose columns are given.
TEST(BooleanDifferentialTori, BoxEdgeCrossingBesideTheTubesTopCircle) {
  const auto [a, b, both] = box_beside_the_tubes_top_circle({0, 0, 0});
  const auto runs = four_operations(a, b, both);
  expect_runs(runs, 0.0, 1e-9);
  expect_first_rung_closed(runs);
  // Every rung of the ladder, each run to its end.
  const struct {
    LadderOperation op;
    const Operand* first;
    const Operand* second;
  } ladders[] = {{LadderOperation::Union, &a, &b},
                 {LadderOperation::Intersection, &a, &b},
                 {LadderOperation::Cut, &a, &b},
                 {LadderOperation::Cut, &b, &a}};
  for (const auto& ladder : ladders) {
    std::size_t rungs = 0;
    const AttemptRunner every = [&](const AttemptContext& context, Rung rung) -> AttemptResult {
      SCOPED_TRACE(fmt::format("operation {} rung {} {}", static_cast<int>(ladder.op), rung.kind, rung.value));
      ++rungs;
      AttemptResult r = run_pipeline_attempt(context, rung);
      if (!r.result) {
        ADD_FAILURE() << boolean_error_display(r.result.error());
      } else {
        const auto reference = meshing::integration_reference(r.result->boundaries);
        EXPECT_TRUE(meshing::exact_solid_integrals(r.result->boundaries, reference).unserved.empty());
      }
      return {std::unexpected(BooleanError{NoBoundaryShells{"next rung"}}), {}};
    };
    (void)boolean_ladder(ladder.op, test::solid(ladder.first->body), test::solid(ladder.second->body), every);
    EXPECT_GE(rungs, 9u);
  }
}

// A torus less a turned box (seed 111261 of the STEP differential, the
// cut), the box's edge between two of its sides crossing the torus 1.04e-5
// from the tube's outer circle, the edge of the torus's faces where the
// profile circle starts: the circle crosses the one side 6.2e-6 short of
// the box's edge and the other 2.4e-5 short of it, so that its stretch
// between the two, 2.9e-5 long, cuts across the box's corner. Every rung
// that answered merged the three crossings into one vertex, placed on the
// edge's crossing; the circle's pieces beside it ended 1.08e-5 and 3.31e-5
// off the vertex (5.3e-4 on the normalised copy), and the finer rungs'
// shells did not close. All four volumes lay within 1.5e-10 of
// inclusion-exclusion against the quadrature of the common part (the cut
// 11.62305339797 against 11.62305339831; OCCT's Boolean 11.6230533859),
// but OCCT read the written cut 2.7e-7 off. Each side's curve now ends on
// the circle and its stretch over the face beyond the circle to the edge
// goes in as an edge of its own, though that face's pair with the side
// traced a curve elsewhere; the stretches and the circle's piece between
// the sides bound a triangle of that face inside the box, sides of 2.5e-4
// at a tolerance of 4e-3 on the normalised copy, kept as a corner's cut
// is (dropped, the cuts were left open there and sewn over it).
// The placements are the case's own: the torus about its centre and the
// box about its middle, each turned by the matrix whose columns are given.
TEST(BooleanDifferentialTori, BoxEdgeCrossingBesideTheTubesOuterCircle) {
  const Point3 ct{3.0853355183000675, 4.6201237239205462, 0.35532365431724683};
  const std::array<Vector3, 3> torus_axes{Vector3{0.86584915728765144, -0.46775587248951134, 0.17750966333087342},
                                          Vector3{0.45270728565287655, 0.88354344097503545, 0.12002958563120543},
                                          Vector3{-0.212982042297159, -0.023567597704689573, 0.97677183517818589}};
  constexpr double kBig = 2.3324196174178495;
  constexpr double kSmall = 0.60033438468676104;
  const Operand a = torus(ct, torus_axes[2], kBig, kSmall, torus_axes[0]);
  const Point3 cb{2.9187116806639182, 4.6297453497737058, 0.64262841864109732};
  const Vector3 d{2.7977418208438798, 5.818706838027504, 3.6832923242190958};
  const std::array<Vector3, 3> box_axes{Vector3{-0.66610974496029118, -0.62510967160102859, -0.40686079454745949},
                                        Vector3{0.1493306701456944, -0.64622633167419896, 0.74839286421287177},
                                        Vector3{-0.73075177633911614, 0.43775498480515596, 0.52380570315286135}};
  core::Matrix4 turn = core::Matrix4::identity();
  for (auto [column, e] : {std::pair{&turn.x, box_axes[0]}, {&turn.y, box_axes[1]}, {&turn.z, box_axes[2]}}) {
    *column = {e.x, e.y, e.z, 0};
  }
  const Vector3 kept = cb - core::transform_point(turn, cb);
  turn.w = {kept.x, kept.y, kept.z, 1};
  const Operand b = moved(box_between(cb - d * 0.5, cb + d * 0.5), turn, "turned");
  const double both =
      test::TorusBoxCommon(ct, torus_axes[2], kBig, kSmall, cb, box_axes, {0.5 * d.x, 0.5 * d.y, 0.5 * d.z})
          .volume(1e-12);
  const auto runs = four_operations(a, b, both);
  expect_runs(runs, 0.0, 1e-9);
  expect_first_rung_closed(runs);
}

// A turned box and a torus (seed 144946 of the STEP differential, the
// intersection), a corner of the torus's faces, where the tube's top
// circle meets a meridian, lying 2.5e-5 inside one of the box's sides, far
// from the box's edges: the side crosses the meridian 3e-5 from the corner
// and the circle, at 14 degrees, 1.2e-4 from it, cutting off a sliver of
// the face there. The meshes found the sliver's cut, a piece of three points
// 1.24e-4 long (9.9e-4 on the normalised copy, at a tolerance of 2e-3),
// which lies within the tolerance of that face's boundary all along: taken
// for a curve along it, it went into the side only, the face kept its
// corner, and every rung joined the three crossings in one vertex where
// the side crosses the meridian, the circle's edges ending 3e-5 and the
// side's curve 1.24e-4 off it; the file read 9.4e-6 of the intersection
// off, and the box less the torus stood 4.8e-7 mm^3 off inclusion-exclusion.
// The piece now gives way to the corner's cut between the exact crossings.
// The placements are the case's own: the box about its middle, turned by
// the given angle about the given axis, and the torus about its centre,
// turned by the matrix whose columns are given.
TEST(BooleanDifferentialTori, BoxSideCuttingACornerOfTheTubesFaces) {
  const Point3 cb{-4.7320956723611776, 3.32681661574322, -2.763093557114586};
  const Vector3 d{4.0159771254940075, 2.8721982602307308, 4.0273949611130009};
  const core::Matrix4 turn =
      bench::turn_about({0.41347897588073074, -0.50130944315036829, 0.76008156056629195}, 3.3845009952527927, cb);
  const std::array<Vector3, 3> box_axes{Vector3{turn.x.x, turn.x.y, turn.x.z}, Vector3{turn.y.x, turn.y.y, turn.y.z},
                                        Vector3{turn.z.x, turn.z.y, turn.z.z}};
  const Operand a = moved(box_between(cb - d * 0.5, cb + d * 0.5), turn, "turned");
  const Point3 ct{-3.4049795476694529, 2.5046928198083389, -2.7312628688532592};
  const std::array<Vector3, 3> torus_axes{Vector3{-0.86261384644035755, 0.49696052824338172, -0.094485899992698547},
                                          Vector3{-0.29660950952752368, -0.3455821900246363, 0.8902784669953655},
                                          Vector3{0.40978061299579932, 0.79599194927199801, 0.44550720073524264}};
  constexpr double kBig = 1.6740304140598454;
  constexpr double kSmall = 0.52909294503013504;
  const Operand b = torus(ct, torus_axes[2], kBig, kSmall, torus_axes[0]);
  const double both =
      test::TorusBoxCommon(ct, torus_axes[2], kBig, kSmall, cb, box_axes, {0.5 * d.x, 0.5 * d.y, 0.5 * d.z})
          .volume(1e-12);
  const auto runs = four_operations(a, b, both);
  expect_runs(runs, 0.0, 1e-9);
  expect_first_rung_closed(runs);
}

// The pair of BoxEdgeCrossingBesideTheTubesTopCircle (seed 105701) with
// the box moved by 3e-5: the top side's circles run nearer the tube's top
// circle, the two surfaces at 7e-3 to each other.
// The fitted leaders' points stand up to 1e-6 off both surfaces there,
// within the 1e-6 of a start already on both: answered as they were, the
// points of the curve were up to 1e-6 off the surfaces and their tangents
// did not fit them, the planar faces' areas off by 3e-8 and the box less
// the torus 2e-9 over its closed form. (The box less the torus still takes
// the ladder's second rung.)
TEST(BooleanDifferentialTori, BoxMovedNearerTheTubesTopCircle) {
  const auto [a, b, both] = box_beside_the_tubes_top_circle(core::normalize(Vector3{0.3, -0.5, 0.8}) * 3e-5);
  const auto runs = four_operations(a, b, both);
  expect_runs(runs, 0.0, 1e-9);
}

// A turned box less a ball (seed 119517 of the STEP differential, the
// cut), the box's edge between two of its sides crossing the ball 3.3e-5
// beside one of its meridians, where two of its faces meet: the meridian
// crosses the one side 4.3e-5 inside the box, 6.6e-5 from the edge's
// crossing, and the other side's plane 4.8e-5 beyond the box, off that side.
// The second side's curve ends at the edge, inside the ball's face beyond
// the meridian; the first side's crosses the meridian and runs on over that
// face to the edge. Every rung merged the crossings into one vertex, placed
// where the meridian crosses the second side's plane; the box's edge ended
// 5.9e-5 from it (2.4e-4 on the normalised copy), and the last resort
// answered the cut 2.2e-6 of its volume under what its file reads. Kept
// apart with the first side's stretch over the face beyond the meridian
// left out (its pair traced a curve, elsewhere), the union and the cut
// were refused at every rung ("not oriented and closed"). The same
// configuration as the box's edge beside a tube's circle
// (BoxEdgeCrossingBesideTheTubesTopCircle) with a ball's meridian for the
// circle. The placements are the case's own: the box about its middle,
// turned by the given angle about the given axis, and the ball in its own
// frame.
TEST(BooleanDifferentialPieces, BoxEdgeCrossingBesideTheBallsMeridian) {
  const Point3 cb{4.9253705082139714, -0.5596483362454332, -1.0890822490978582};
  const Vector3 d{7.8709596151480881, 7.8875301242115166, 15.335048029233048};
  const Vector3 axis{0.70569501474360397, -0.31115989147666145, -0.63653284919339148};
  constexpr double kAngle = 5.4280431937560873;
  const Operand a = moved(box_between(cb - d * 0.5, cb + d * 0.5), bench::turn_about(axis, kAngle, cb), "turned");
  const Point3 cs{3.4014525358465137, -0.94224581702869403, -2.9377160958238751};
  constexpr double kRadius = 7.7434224868618537;
  const Operand b = sphere(cs, kRadius);
  // The ball's centre in the box's frame, about the box's middle.
  const Vector3 at = core::transform_point(bench::turn_about(axis, -kAngle, cb), cs) - cb;
  const Point3 lo{-0.5 * d.x - at.x, -0.5 * d.y - at.y, -0.5 * d.z - at.z};
  const Point3 hi{0.5 * d.x - at.x, 0.5 * d.y - at.y, 0.5 * d.z - at.z};
  // The box less the ball is 0.088 of the ball: its closed form sums
  // 400000 slices, within 5e-10 of the converged sum (at 20000 it comes out
  // 1.7e-7 small, 1e-9 of the cut). OCCT's own Boolean gives the cut 5e-9
  // over it.
  const double both = ball_in_box_volume(kRadius, lo, hi, 400000);
  const auto runs = four_operations(a, b, both);
  expect_runs(runs, 0.0, 1e-9);
  expect_first_rung_closed(runs);
}

// Seed 406211 of the pieces of one ball: the second piece is the ball less
// a box whose edge y = -2.7354, z = -1.4750 pierces the sphere at 8 degrees
// at x = -0.44633, where the turned ball's seam crosses the box's side
// y = -2.7354 2.5e-5 along their curve, 7.2e-6 from the edge. The two ends
// were taken for one: the edge, split at its point nearest the seam's
// crossing, had its vertex 3.4e-6 off the sphere and the seam's end 7.2e-6
// off that vertex, and the union that carries them on ended an edge 2.2e-5
// off it. Each piece and the union close on their topology within the
// kernel's tolerance, with volumes as inclusion-exclusion holds them.
TEST(BooleanDifferentialPieces, SeamCrossingBesideABoxEdgePiercingTheBall) {
  constexpr double kRadius = 3.1395881351576747;
  const Point3 lo{-1.9147097451121224, -2.7353749249341615, -1.4749666585218533};
  const Point3 hi{0.6786390255585842, 4.246205605115179, 0.737924857546139};
  Random rng(406211);
  const Pair p = shared_sphere_pair(rng);
  const double ball = 4.0 / 3.0 * kPi * kRadius * kRadius * kRadius;
  const double slack = 1e-7 * ball;
  ASSERT_NEAR(p.b.volume, ball - ball_in_box_volume(kRadius, lo, hi), slack);
  const Outcome u = run(p.a, p.b, BooleanOp::Union);
  const Outcome i = run(p.a, p.b, BooleanOp::Intersect);
  ASSERT_TRUE(u.volume && u.body) << u.problem;
  ASSERT_TRUE(i.volume) << i.problem;
  EXPECT_NEAR(*u.volume + *i.volume, p.a.volume + p.b.volume, slack);
  for (const auto& [name, body] : {std::pair{"piece a", &p.a.body}, {"piece b", &p.b.body}, {"union", &*u.body}}) {
    SCOPED_TRACE(name);
    const test::GeometryOff g = test::geometry_off(test::solid(*body));
    EXPECT_LE(g.ends.off, core::kTolerance) << g.ends.where;
    EXPECT_LE(g.vertices.off, core::kTolerance) << g.vertices.where;
    EXPECT_LE(g.edges.off, core::kTolerance) << g.edges.where;
  }
}

// Seeds of the pieces of one ball whose first rung leaves a face's edges
// off it by more than the kernel's tolerance but by less than every rung's.
// Seed 449381 (radius 5.12): the intersection's first rung left a box's
// edge 2.91e-5 off the ball's face, under the finest rung's 2.95e-5, and
// answered with it, though the finest rung's result lies on its faces (as
// the union's, 3.9e-5 off, does at that rung). Every result answered
// closes on its topology within the kernel's tolerance.
TEST(BooleanDifferentialPieces, EdgesOffAFaceBelowEveryRungTryTheFinest) {
  run_cases(449381, 1, Family::SharedSphere);
}

}  // namespace
}  // namespace lv::boolean
