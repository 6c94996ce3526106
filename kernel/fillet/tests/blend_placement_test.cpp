// Blends of one part wherever it stands: a pipe tee (a cylinder of radius 2
// unioned upright on one of radius 3 lying along x, its saddle rounded or
// chamfered), a round bar with a boss standing on it off its top line, a
// block with a pin leaning in it, a tee of two boxes (every edge, and the two
// concave edges under its bar) and a block with a pin standing on it (the
// pin's foot rim, its top rim, both, the block's edges), each blended by 0.5
// as built, moved by (1000, -700, 300), turned about a general axis, and
// turned and moved. The volume and area must be those of the part as built,
// and the closed form where there is one.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kernel/adapter/mass_properties.hpp"
#include "kernel/boolean/boolean_driver.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/core/matrix.hpp"
#include "kernel/fillet/blend_operation.hpp"
#include "kernel/fillet/tests/straight_blend_fixtures.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/meshing/exact_integrals.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/modeling/transform_body.hpp"

namespace lv::fillet::test {
namespace {

using core::kPi;
using core::Point3;
using core::Vector3;

// The exact integrals of a part 1,000 out round its coordinates at 1.1e-13,
// some 1e-14 of these parts' sizes, over a few hundred terms: the placements
// agreed to 1.3e-13 of the volume. The faults this catches were 1.3e-9 (the
// leaning pin turned, its foot fitted coarser to a tolerance that followed
// the box round it in the model's axes), 1.4e-11 (the pipe tee's chamfer,
// its contacts taken short of the ball), 1.8e-7 (the bossed bar's chamfer,
// slit where its edges meet) and 9.3e-7 (the pipe tee's round, slit along
// the blend).
constexpr double kAcrossPlacements = 1e-12;
// The closed forms hold to rounding too; the blend differential's bound.
constexpr double kClosedForm = 1e-9;
constexpr double kSize = 0.5;

// What a round of radius s takes from a square corner's section, and how far
// that section's centroid lies in from the corner; a chamfer's the same.
constexpr double kRoundCorner = 1 - kPi / 4;
const double kRoundCentroid = (10 - 3 * kPi) / (12 - 3 * kPi);

api::BodyHandle united(const api::BodyHandle& a, const api::BodyHandle& b) {
  return boolean::boolean(a, b, boolean::BooleanOp::Union).value();
}

api::BodyHandle pipe_tee() {
  return united(modeling::make_cylinder({-10, 0, 0}, {1, 0, 0}, 3, 20).value(),
                modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, 2, 8).value());
}

// The bar 10 x 3 x 3 on a stem 3 x 3 x 6, flush front and back.
api::BodyHandle box_tee() {
  return united(modeling::make_box({0, 0, 6}, {10, 3, 9}).value(), modeling::make_box({3.5, 0, 0}, {6.5, 3, 6}).value());
}

// A round bar of radius 5 along x with a boss of radius 1.5 standing on it
// off its top line, at (1, 0.5): the boss's foot is a saddle of six edges.
api::BodyHandle bossed_bar() {
  return united(modeling::make_cylinder({-10, 0, 0}, {1, 0, 0}, 5, 20).value(),
                modeling::make_cylinder({1, 0.5, 0}, {0, 0, 1}, 1.5, 8).value());
}

// The block 20 x 16 x 5 with a pin of radius 3 standing 7 high at (9, 7),
// or leaning 15 degrees from (9, 7, 2) on.
constexpr double kPinRadius = 3;
api::BodyHandle pinned_block() {
  return united(modeling::make_box({0, 0, 0}, {20, 16, 5}).value(),
                modeling::make_cylinder({9, 7, 5}, {0, 0, 1}, kPinRadius, 7).value());
}
const double kPinnedBlock = 20 * 16 * 5 + kPi * kPinRadius * kPinRadius * 7;
api::BodyHandle leaning_pin() {
  return united(modeling::make_box({0, 0, 0}, {20, 16, 5}).value(),
                modeling::make_cylinder({9, 7, 2}, core::normalize(Vector3{0.25, 0.1, 1}), kPinRadius, 10).value());
}

bool at(double a, double b) { return std::abs(a - b) < 1e-9; }
double from_pin_axis(Point3 p) { return std::hypot(p.x - 9, p.y - 7); }
bool on_pin_rim(Point3 p, Point3 q, double z) {
  return at(p.z, z) && at(q.z, z) && at(from_pin_axis(p), kPinRadius) && at(from_pin_axis(q), kPinRadius);
}

// The edges whose end points pass the test, less those between two faces
// of one plane (a union's seam between its operands' coplanar faces).
std::vector<std::uint32_t> edges_picked(const api::BodyHandle& body, const std::function<bool(Point3, Point3)>& test) {
  const auto faces = shell_faces(body);
  const auto edges = shell_edge_list(faces);
  std::vector<std::uint32_t> ids;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    if (!test(edges[i].vertices[0].point(), edges[i].vertices[1].point())) continue;
    std::vector<Vector3> normals;
    for (const auto& f : faces) {
      bool bounds = false;
      for (const auto& w : f.boundaries) {
        for (const auto& e : w.edges) bounds = bounds || e.same(edges[i]);
      }
      if (!bounds) continue;
      const geometry::Surface s = f.surface();
      if (const auto* plane = std::get_if<geometry::Plane>(&s)) {
        normals.push_back(core::normalize(core::cross(plane->p - plane->o, plane->q - plane->o)));
      }
    }
    if (normals.size() == 2 && core::magnitude(core::cross(normals[0], normals[1])) < 1e-12) continue;
    ids.push_back(static_cast<std::uint32_t>(i));
  }
  return ids;
}

struct Placement {
  std::string text;
  core::Matrix4 m;
};

std::vector<Placement> placements() {
  core::Matrix4 moved = core::Matrix4::identity();
  moved.w = {1000, -700, 300, 1};
  const core::Matrix4 turned = core::Matrix4::from_matrix3(core::rotation(core::normalize(Vector3{1, 2, 3}), 0.7));
  const core::Matrix4 turned_too =
      core::Matrix4::from_matrix3(core::rotation(core::normalize(Vector3{0.3, -0.5, 0.8}), 2.1));
  core::Matrix4 both = turned_too;
  both.w = moved.w;
  return {{"moved", moved}, {"turned", turned}, {"turned otherwise", turned_too}, {"turned and moved", both}};
}

TEST(BlendPlacement, APartMeasuresAlikeWhereverItStands) {
  struct Case {
    std::string text;
    std::function<api::BodyHandle()> part;
    std::function<bool(Point3, Point3)> edges;
    std::size_t count;
    // The closed forms of the round and of the chamfer, where there are.
    std::optional<double> round, chamfer;
  };
  const double s = kSize;
  const double corner_round = kRoundCorner * s * s;
  const double corner_chamfer = s * s / 2;
  // Pappus: the corner's section turned about the pin's axis, its centroid
  // outside the pin at the foot, inside it at the top.
  const double foot_round = 2 * kPi * (kPinRadius + kRoundCentroid * s) * corner_round;
  const double foot_chamfer = 2 * kPi * (kPinRadius + s / 3) * corner_chamfer;
  const double top_round = 2 * kPi * (kPinRadius - kRoundCentroid * s) * corner_round;
  const double top_chamfer = 2 * kPi * (kPinRadius - s / 3) * corner_chamfer;
  const Case cases[] = {
      {"pipe tee, the saddle", pipe_tee,
       [](Point3 p, Point3 q) {
         return std::hypot(p.x, p.y) < 2 + 1e-9 && std::hypot(q.x, q.y) < 2 + 1e-9 && p.z < 4 && q.z < 4;
       },
       4, std::nullopt, std::nullopt},
      {"bossed bar, the boss's foot", bossed_bar,
       [](Point3 p, Point3 q) {
         return std::hypot(p.x - 1, p.y - 0.5) < 1.5 + 1e-9 && std::hypot(q.x - 1, q.y - 0.5) < 1.5 + 1e-9 && p.z < 5.5 &&
                q.z < 5.5;
       },
       6, std::nullopt, std::nullopt},
      {"leaning pin, its foot", leaning_pin,
       [](Point3 p, Point3 q) { return at(p.z, 5) && at(q.z, 5) && from_pin_axis(p) < 4.5 && from_pin_axis(q) < 4.5; }, 4,
       std::nullopt, std::nullopt},
      {"box tee, every edge", box_tee, [](Point3, Point3) { return true; }, 24, std::nullopt, std::nullopt},
      {"box tee, under the bar", box_tee,
       [](Point3 p, Point3 q) {
         return at(p.z, 6) && at(q.z, 6) && at(p.x, q.x) && (at(p.x, 3.5) || at(p.x, 6.5));
       },
       2,
       144 + 2 * 3 * corner_round, 144 + 2 * 3 * corner_chamfer},
      {"pinned block, the pin's foot", pinned_block, [](Point3 p, Point3 q) { return on_pin_rim(p, q, 5); }, 4,
       kPinnedBlock + foot_round, kPinnedBlock + foot_chamfer},
      {"pinned block, the pin's top", pinned_block, [](Point3 p, Point3 q) { return on_pin_rim(p, q, 12); }, 4,
       kPinnedBlock - top_round, kPinnedBlock - top_chamfer},
      {"pinned block, both rims", pinned_block,
       [](Point3 p, Point3 q) { return on_pin_rim(p, q, 5) || on_pin_rim(p, q, 12); }, 8,
       kPinnedBlock + foot_round - top_round, kPinnedBlock + foot_chamfer - top_chamfer},
      {"pinned block, the block's edges", pinned_block,
       [](Point3 p, Point3 q) { return p.z < 5 + 1e-9 && q.z < 5 + 1e-9 && !on_pin_rim(p, q, 5); }, 12, std::nullopt,
       std::nullopt},
  };
  const auto where = placements();
  for (const Case& c : cases) {
    const api::BodyHandle part = c.part();
    const auto ids = edges_picked(part, c.edges);
    ASSERT_EQ(ids.size(), c.count) << c.text;
    for (const bool chamfer : {false, true}) {
      SCOPED_TRACE(fmt::format("{}, {} {}", c.text, chamfer ? "chamfer" : "round", s));
      const auto built = blend_edges(part, ids, chamfer, s);
      ASSERT_TRUE(built.has_value()) << built.error().message;
      const auto here = adapter::body_mass_properties(*built).value();
      if (const auto& form = chamfer ? c.chamfer : c.round) EXPECT_NEAR(here.volume, *form, kClosedForm * *form);
      for (const Placement& p : where) {
        SCOPED_TRACE(p.text);
        const auto blended = blend_edges(modeling::transform_body(part, p.m).value(), ids, chamfer, s);
        ASSERT_TRUE(blended.has_value()) << blended.error().message;
        const auto there = adapter::body_mass_properties(*blended).value();
        EXPECT_NEAR(there.volume, here.volume, kAcrossPlacements * here.volume);
        EXPECT_NEAR(there.area, here.area, kAcrossPlacements * here.area);
      }
    }
  }
}

// The distance from p to the closed curve c over [0, 2 pi): the nearest of
// 720 points, then golden-section steps between its neighbours.
double distance_to_closed_curve(const std::function<Point3(double)>& c, Point3 p) {
  constexpr int kCoarse = 720;
  constexpr int kSteps = 80;
  const double step = 2 * kPi / kCoarse;
  double best = std::numeric_limits<double>::infinity();
  double at = 0;
  for (int i = 0; i < kCoarse; ++i) {
    const double d = core::distance(c(i * step), p);
    if (d < best) {
      best = d;
      at = i * step;
    }
  }
  const double g = (std::sqrt(5.0) - 1) / 2;
  double a = at - step;
  double b = at + step;
  for (int i = 0; i < kSteps; ++i) {
    const double x1 = b - g * (b - a);
    const double x2 = a + g * (b - a);
    if (core::distance(c(x1), p) < core::distance(c(x2), p)) {
      b = x2;
    } else {
      a = x1;
    }
  }
  return std::min(best, core::distance(c(0.5 * (a + b)), p));
}

// The rounds of the saddles and the leaning pin's foot against the rolling
// ball: a round of radius s is the envelope of the balls whose centres run
// along the curve where the two faces' offsets by s meet, so each of its
// points lies s from that curve. Its rails lay on the faces to 1e-9, but its
// middle strayed across the path: 2.4e-5 (the tee's saddle, the boss's foot)
// and 1.08e-4 (the pin's foot, whose refinement kept its first 24 sections:
// its contacts ran along their paths unevenly, which the halfway measure
// counted, and nothing measured the middle). The middle is now measured
// against the ball and the contacts only across their paths. The tee's
// saddle then stopped at the pass cap 1.2e-5 off and the boss's foot 5.7e-6
// (over its tolerance, 5e-6): their spines' curvature jumps at knots a
// sixteenth of the way apart, and the short pieces between them took their
// fewest intervals from the longest piece, spaced four times as wide. With
// the short pieces' intervals added on top, the tee read 6.1e-6 and the
// boss's foot 4.3e-6, the tee's worst a third of a span from the sections
// on its spine's other knots, where the fitted spine keeps its tangent but
// not its speed: the contacts' paths took their tangents over the station
// indices, central differences across that jump, and the two rails ran
// along at different paces there. Over the spine's parameter at one speed
// across its knots the tee reads 1.9e-6, the boss's foot 2.0e-6, and all
// three lie within the tolerance. The pin's foot, though, held 4.85e-6 a
// quarter and three quarters of a span from its 24 sections, where its
// middle was not read, and the faces' misses read its stray at 0.7 of it:
// read there, placed against the ball, and held to 0.6 of the tolerance, it
// refines to 48 and reads 2.5e-6, bounded at 0.6 of the tolerance.
TEST(BlendPlacement, SaddleRoundsLieOnTheRollingBall) {
  struct Case {
    std::string text;
    std::function<api::BodyHandle()> part;
    std::function<bool(Point3, Point3)> edges;
    std::function<Point3(double)> centres;
    std::size_t faces;
    double bound;
  };
  const double s = kSize;
  const Vector3 lean = core::normalize(Vector3{0.25, 0.1, 1});
  const Vector3 e1 = core::normalize(core::cross(lean, Vector3{0, 1, 0}));
  const Vector3 e2 = core::cross(lean, e1);
  const Case cases[] = {
      {"pipe tee, the saddle", pipe_tee,
       [](Point3 p, Point3 q) {
         return std::hypot(p.x, p.y) < 2 + 1e-9 && std::hypot(q.x, q.y) < 2 + 1e-9 && p.z < 4 && q.z < 4;
       },
       [s](double f) {
         const double y = (2 + s) * std::sin(f);
         return Point3{(2 + s) * std::cos(f), y, std::sqrt((3 + s) * (3 + s) - y * y)};
       },
       4, 5e-6},
      {"bossed bar, the boss's foot", bossed_bar,
       [](Point3 p, Point3 q) {
         return std::hypot(p.x - 1, p.y - 0.5) < 1.5 + 1e-9 && std::hypot(q.x - 1, q.y - 0.5) < 1.5 + 1e-9 && p.z < 5.5 &&
                q.z < 5.5;
       },
       [s](double f) {
         const double y = 0.5 + (1.5 + s) * std::sin(f);
         return Point3{1 + (1.5 + s) * std::cos(f), y, std::sqrt((5 + s) * (5 + s) - y * y)};
       },
       6, 5e-6},
      {"leaning pin, its foot", leaning_pin,
       [](Point3 p, Point3 q) { return at(p.z, 5) && at(q.z, 5) && from_pin_axis(p) < 4.5 && from_pin_axis(q) < 4.5; },
       [=](double f) {
         // On the pin's axis from (9, 7, 2), kPinRadius + s out, at z = 5 + s.
         const Vector3 out = (e1 * std::cos(f) + e2 * std::sin(f)) * (kPinRadius + s);
         return Point3{9, 7, 2} + lean * ((5 + s - 2 - out.z) / lean.z) + out;
       },
       4, 3e-6},
  };
  constexpr int kAcross = 16;
  constexpr int kAlong = 400;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const api::BodyHandle part = c.part();
    const auto built = blend_edges(part, edges_picked(part, c.edges), false, s);
    ASSERT_TRUE(built.has_value()) << built.error().message;
    const auto off = [&](const geometry::Surface& surface, double u, double v) {
      return std::abs(distance_to_closed_curve(c.centres, geometry::surface_subs(surface, u, v)) - s);
    };
    std::size_t rounds = 0;
    double worst = 0;
    for (const auto& face : shell_faces(*built)) {
      const geometry::Surface surface = face.surface();
      const auto [ur, vr] = geometry::surface_parameter_range_in_geometry(surface);
      const double u0 = ur.first.value;
      const double u1 = ur.second.value;
      const double v0 = vr.first.value;
      const double v1 = vr.second.value;
      // A round's face: its middle line on the ball at a quarter, half and
      // three quarters of the way.
      bool round = true;
      for (const double f : {0.25, 0.5, 0.75}) round = round && off(surface, (u0 + u1) / 2, v0 + (v1 - v0) * f) < 1e-3;
      if (!round) continue;
      ++rounds;
      for (int i = 0; i <= kAcross; ++i) {
        for (int j = 0; j <= kAlong; ++j) {
          worst = std::max(worst, off(surface, u0 + (u1 - u0) * i / kAcross, v0 + (v1 - v0) * j / kAlong));
        }
      }
    }
    EXPECT_EQ(rounds, c.faces);
    EXPECT_LT(worst, c.bound);
  }
}

// A chamfer round a closed chain of tangent edges whose faces change at the
// chain's vertices (the seams of a pin leaning in a block, where its foot
// meets the block's top). Each edge's chamfer ended in a section of its own
// at a vertex, joined to the next edge's in the column they share there; its
// rim on the pin left the pin's pieces by up to 2.1e-6 over the spans next
// to the vertices. The shell was slit there, the pin's four pieces left the
// exact integrals, and the chamfer came out 0.16 (9e-5 of the volume) short:
// the ratio of its gain to the round's was 2.17 where the corners' sections
// give 2.31. The chamfer's edges now end in the seam's section, as the
// round's do: every face is measured over its exact geometry.
TEST(BlendPlacement, AChamferRoundAChainAcrossSeamsLeavesNoSlit) {
  const api::BodyHandle part = leaning_pin();
  const auto foot = edges_picked(part, [](Point3 p, Point3 q) {
    return at(p.z, 5) && at(q.z, 5) && from_pin_axis(p) < 4.5 && from_pin_axis(q) < 4.5;
  });
  ASSERT_EQ(foot.size(), 4u);
  const double sharp = adapter::body_mass_properties(part).value().volume;
  const auto chamfered = blend_edges(part, foot, true, kSize);
  ASSERT_TRUE(chamfered.has_value()) << chamfered.error().message;
  const auto rounded = blend_edges(part, foot, false, kSize);
  ASSERT_TRUE(rounded.has_value()) << rounded.error().message;
  for (const auto& face : shell_faces(*chamfered)) {
    EXPECT_TRUE(meshing::exact_face_integrals(face, {0, 0, 0}).has_value());
  }
  // The sections' gains, chamfer over round, averaged round the foot with
  // the pin's lean (15.07 degrees) varying the corner's angle, with the
  // chamfer's centroid farther out: 2.31; the slit chamfer gave 2.17.
  const double ratio = (body_volume(*chamfered) - sharp) / (body_volume(*rounded) - sharp);
  EXPECT_NEAR(ratio, 2.31, 0.02);
}

}  // namespace
}  // namespace lv::fillet::test
