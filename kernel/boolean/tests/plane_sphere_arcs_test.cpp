#include "kernel/boolean/plane_sphere_arcs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "boolean_fixtures.hpp"
#include "kernel/boolean/boolean_driver.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/geometry/analytic_surface.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/modeling/revolve.hpp"
#include "kernel/modeling/transform_body.hpp"

// Its own namespace: the module's tests may be compiled as one unit.
namespace lv::boolean::plane_sphere_arcs_test {

using core::Point3;
using core::Vector3;

using core::kPi;
// The coarse rung's tolerance on a model of about 10: the circles below are
// a few tolerances across, and the ball's mesh does not reach the plane.
constexpr double kTol = 5e-4;
constexpr double kTau = 2 * kTol;

using test::ReadFace;

// The faces of a body, meshed at kTol.
std::vector<ReadFace> read_faces(const api::BodyHandle& body) { return test::read_faces(body, kTol); }

// The face whose plane is z = 10 (the top of the plates below).
const ReadFace& top_of(const std::vector<ReadFace>& faces) {
  for (const ReadFace& f : faces) {
    const auto plane = geometry::surface_plane(f.surface);
    if (plane && std::abs(plane->o.z - 10) < 1e-12 && std::abs(plane->p.z - 10) < 1e-12 &&
        std::abs(plane->q.z - 10) < 1e-12) {
      return f;
    }
  }
  throw std::runtime_error("no top face");
}

// The arcs of every face of the ball against the top, with the circle they
// are cut from.
struct Found {
  PlaneSphere circle;
  std::vector<std::vector<Point3>> arcs;
};
Found arcs_of(const ReadFace& top, const std::vector<ReadFace>& ball) {
  Found out;
  for (const ReadFace& lune : ball) {
    const auto circle = plane_sphere(top.surface, lune.surface);
    const auto sphere = surface_sphere(lune.surface);
    if (!circle || !sphere) throw std::runtime_error("no circle");
    out.circle = *circle;
    for (auto& arc : plane_sphere_arcs(*circle, *sphere, top.circle_face(), lune.circle_face(), kTau)) {
      out.arcs.push_back(std::move(arc));
    }
  }
  return out;
}

// The angle an arc turns through about the circle's centre.
double turn_of(const std::vector<Point3>& arc, const PlaneSphere& circle) {
  double sum = 0.0;
  for (std::size_t i = 0; i + 1 < arc.size(); ++i) {
    const Vector3 a = arc[i] - circle.centre;
    const Vector3 b = arc[i + 1] - circle.centre;
    sum += std::atan2(core::magnitude(core::cross(a, b)), core::dot(a, b));
  }
  return sum;
}

// A ball of radius r sunk e into the top of a plate [0, 10]^2 x [0, 10],
// its centre (dx, dy) circle radii from the plate's corner (10, 10), or
// over the middle of the plate's edge x = 10 where dy is none; with a
// square hole [4.5, 5.5]^2 through the plate where asked. The circle's
// arcs are those inside the top: their ends on its edges, their turn the
// share of the circle over the top (closed forms of a disc cut by lines).
TEST(PlaneSphereArcs, CircleCutByTheFaceEdges) {
  struct Case {
    const char* name;
    double r;
    double e;
    Point3 centre;  // in circle radii from the corner, z ignored
    bool holed;
    double turn;  // what the arcs turn through in all
    std::size_t arcs;
  };
  const double rho5 = std::sqrt(2 * 5 * 1e-5 - 1e-10);
  const double rho3 = std::sqrt(2 * 3 * 1e-4 - 1e-8);
  const Case cases[] = {
      {"over the edge", 5, 1e-5, {10, 5, 0}, false, kPi, 1},
      {"half a radius in", 5, 1e-5, {10 - 0.5 * rho5, 5, 0}, false, 2 * kPi - 2 * std::acos(0.5), 1},
      {"half a radius out", 3, 1e-4, {10 + 0.5 * rho3, 5, 0}, false, 2 * std::acos(0.5), 1},
      {"over the corner", 3, 1e-4, {10, 10, 0}, false, kPi / 2, 1},
      // The circle crosses both edges, the stretches beyond them overlap:
      // one arc inside.
      {"inside the corner", 5, 1e-5, {10 - 0.3 * rho5, 10 - 0.6 * rho5, 0}, false,
       3 * kPi / 2 - std::acos(0.3) - std::acos(0.6), 1},
      {"inside, off both edges", 5, 1e-5, {9, 9, 0}, false, 2 * kPi, 1},
      // Over a corner of the hole: three quarters of the circle lie on the
      // plate, and over the hole's edge half of it.
      {"over a corner of the hole", 5, 1e-5, {4.5, 4.5, 0}, true, 3 * kPi / 2, 1},
      {"over an edge of the hole", 3, 1e-4, {4.5, 5, 0}, true, kPi, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto plate = test::box({0, 0, 0}, {10, 10, 10});
    if (c.holed) plate = boolean(plate, test::box({4.5, 4.5, -1}, {5.5, 5.5, 11}), BooleanOp::Cut).value();
    const auto plate_faces = read_faces(plate);
    const ReadFace& top = top_of(plate_faces);
    const auto ball = read_faces(modeling::make_sphere({c.centre.x, c.centre.y, 10 + c.r - c.e}, c.r).value());
    const Found found = arcs_of(top, ball);
    const double rho = std::sqrt(found.circle.radius2);
    ASSERT_EQ(found.arcs.size(), c.arcs);
    double turn = 0.0;
    for (const auto& arc : found.arcs) {
      ASSERT_GE(arc.size(), 3u);
      for (const Point3& p : arc) {
        EXPECT_NEAR(core::distance(p, found.circle.centre), rho, 1e-12);
        EXPECT_NEAR(p.z, 10, 1e-12);
      }
      turn += turn_of(arc, found.circle);
      // Ends on an edge of the top (unless the arc is the whole circle),
      // the middle inside it.
      if (c.turn < 2 * kPi) {
        for (const Point3& end : {arc.front(), arc.back()}) {
          const double to_edge = c.holed ? std::min(std::abs(end.x - 4.5), std::abs(end.y - 4.5))
                                         : std::min(std::abs(end.x - 10), std::abs(end.y - 10));
          EXPECT_LT(to_edge, 1e-12) << end.x << " " << end.y;
        }
      }
      const Point3 mid = arc[arc.size() / 2];
      const bool in_hole = c.holed && mid.x > 4.5 && mid.x < 5.5 && mid.y > 4.5 && mid.y < 5.5;
      EXPECT_TRUE(mid.x < 10 && mid.y < 10 && !in_hole) << mid.x << " " << mid.y;
    }
    EXPECT_NEAR(turn, c.turn, 1e-9);
  }
}

// A ball turned so that one of its edges (a meridian between two of its
// faces) runs under its lowest point, then a little aside: the circle is
// cut where it crosses the meridian, and each face gets the arc inside it,
// ends on the meridian's plane, the two arcs the whole circle.
TEST(PlaneSphereArcs, CircleCutByTheBallsOwnEdges) {
  const auto plate = test::box({0, 0, 0}, {10, 10, 10});
  const auto plate_faces = read_faces(plate);
  const ReadFace& top = top_of(plate_faces);
  const double r = 5;
  const double e = 1e-5;
  const double rho = std::sqrt(2 * r * e - e * e);
  const Point3 centre{5, 5, 10 + r - e};
  const auto ball = modeling::make_sphere(centre, r).value();
  // The ball's meridian through its frame's first axis, found on the ball
  // as built: the edge point farthest from both poles.
  const auto kernel_faces = test::faces_of(ball);
  const topology::Edge& meridian = kernel_faces.front().boundaries.front().edges.front();
  const auto [t0, t1] = geometry::curve_range_tuple(meridian.curve());
  const Point3 equator = geometry::curve_subs(meridian.curve(), 0.5 * (t0 + t1));
  const Vector3 out = core::normalize(equator - centre);
  const Vector3 pole = core::normalize(meridian.vertices[0].point() - centre);
  for (const double aside : {0.0, 0.4}) {
    SCOPED_TRACE(testing::Message() << aside << " of the radius aside");
    // Turn `out` to point down, then about the turned pole by `aside` of
    // the circle's radius over the ball's.
    const Vector3 down{0, 0, -1};
    const core::Matrix4 first =
        modeling::rotation_about_axis(centre, core::normalize(core::cross(out, down)), std::acos(core::dot(out, down)));
    const Vector3 pole_turned = core::transform_vector(first, pole);
    const core::Matrix4 turn_all = modeling::rotation_about_axis(centre, pole_turned, aside * rho / r) * first;
    const Found found = arcs_of(top, read_faces(modeling::transform_body(ball, turn_all).value()));
    ASSERT_EQ(found.arcs.size(), 2u);
    // The meridian's plane: through the centre, the pole and `out`.
    const Vector3 normal = core::normalize(core::cross(pole_turned, core::transform_vector(turn_all, out)));
    double turn = 0.0;
    for (const auto& arc : found.arcs) {
      turn += turn_of(arc, found.circle);
      for (const Point3& end : {arc.front(), arc.back()}) EXPECT_NEAR(core::dot(end - centre, normal), 0.0, 1e-12);
    }
    EXPECT_NEAR(turn, 2 * kPi, 1e-9);
  }
}

// A ball of radius 2 sunk 0.02892 into the top, turned 1.6505 rad about
// (0.5295, -0.6466, 0.5491) through its centre: one of its meridians dips
// 2.4e-3 into the circle (radius 0.339) and crosses it twice, 0.0145 apart
// along it. The meshes' polylines of the face holding the long arc began
// and ended on the short stretch beside one crossing; their ends move onto
// the arc's own crossings, while a polyline ending at its own crossings
// stays as it is, one running across the short stretch is cut into the
// pieces of the long arc on either side, and a closed one is cut into the
// face's arc.
TEST(PlaneSphereArcs, MeshEndsMovedOntoTheirOwnCrossings) {
  const auto plate = test::box({0, 0, 0}, {10, 10, 10});
  const auto plate_faces = read_faces(plate);
  const ReadFace& top = top_of(plate_faces);
  const Point3 centre{5, 5, 12 - 0.02892};
  const auto turn = modeling::rotation_about_axis(centre, core::normalize(Vector3{0.5295, -0.6466, 0.5491}), 1.6505);
  const auto ball = read_faces(modeling::transform_body(modeling::make_sphere(centre, 2).value(), turn).value());
  // The face holding the long arc, the one holding the short one, and the
  // circle.
  const ReadFace* long_face = nullptr;
  std::vector<Point3> long_arc;
  std::vector<Point3> short_arc;
  std::optional<PlaneSphere> circle;
  for (const ReadFace& lune : ball) {
    circle = plane_sphere(top.surface, lune.surface);
    const auto sphere = surface_sphere(lune.surface);
    ASSERT_TRUE(circle && sphere);
    for (auto& arc : plane_sphere_arcs(*circle, *sphere, top.circle_face(), lune.circle_face(), kTau)) {
      if (turn_of(arc, *circle) > kPi) {
        long_face = &lune;
        long_arc = std::move(arc);
      } else {
        short_arc = std::move(arc);
      }
    }
  }
  ASSERT_TRUE(long_face && !short_arc.empty());
  const double rho = std::sqrt(circle->radius2);
  EXPECT_NEAR(core::distance(short_arc.front(), short_arc.back()), 0.0145, 5e-4);
  const auto sphere = *surface_sphere(long_face->surface);
  // The circle's points from angle a over `span` about the long arc's
  // start, in n steps, turning the long arc's way.
  const Vector3 u = (long_arc.front() - circle->centre) / rho;
  const Vector3 v = core::normalize(core::cross(core::cross(u, long_arc[1] - long_arc.front()), u));
  const auto circle_points = [&](double a, double span, int n) {
    std::vector<Point3> out;
    for (int k = 0; k <= n; ++k) {
      const double t = a + span * k / n;
      out.push_back(circle->centre + u * (rho * std::cos(t)) + v * (rho * std::sin(t)));
    }
    return out;
  };
  const double gap = turn_of(short_arc, *circle);
  const auto fitted = [&](std::vector<Point3> line) {
    return ends_on_own_crossings({std::move(line)}, *circle, sphere, top.circle_face(), long_face->circle_face(), kTau);
  };
  // Where the short arc's end lies off the long arc's, within the chord's
  // sagitta of the mesh boundary.
  const double reach = 4 * kTau;
  {
    SCOPED_TRACE("both ends beside the start's crossing");
    // From a tenth of the short stretch before the long arc's start to a
    // fifth of it, round the long way: the end lies nearer the start's
    // crossing than its own.
    const auto out = fitted(circle_points(-0.1 * gap, 2 * kPi - 0.1 * gap - 0.2 * gap, 400));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_LT(core::distance(out[0].front(), long_arc.front()), reach);
    EXPECT_LT(core::distance(out[0].back(), long_arc.back()), reach);
  }
  {
    SCOPED_TRACE("ends at their own crossings");
    const auto line = circle_points(0.01 * gap, 2 * kPi - gap - 0.02 * gap, 400);
    const auto out = fitted(line);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], line);
  }
  {
    // Across the short stretch, where the circle leaves the long arc's face
    // and comes back (the meshes missed both crossings): a piece of each
    // end of the long arc, cut at its crossings, the polyline's own ends
    // kept.
    SCOPED_TRACE("across the short stretch");
    const auto line = circle_points(-0.5 - gap, 1.0 + gap, 400);
    const auto out = fitted(line);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].front(), line.front());
    EXPECT_LT(core::distance(out[0].back(), long_arc.back()), reach);
    EXPECT_LT(core::distance(out[1].front(), long_arc.front()), reach);
    EXPECT_EQ(out[1].back(), line.back());
    EXPECT_NEAR(turn_of(out[0], *circle), 0.5, 1e-3);
    EXPECT_NEAR(turn_of(out[1], *circle), 0.5, 1e-3);
  }
  {
    SCOPED_TRACE("closed");
    auto line = circle_points(0.5, 2 * kPi, 400);
    line.back() = line.front();
    const auto out = fitted(line);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_LT(core::distance(out[0].front(), long_arc.front()), reach);
    EXPECT_LT(core::distance(out[0].back(), long_arc.back()), reach);
    EXPECT_NEAR(turn_of(out[0], *circle), turn_of(long_arc, *circle), 1e-3);
  }
}

// A ball sunk a hair into a top takes its circle in closed form only where
// the circle leaves the top by straight edges: there the circle's crossing
// with the edge's one chord is the edge's own, where every pair across the
// edge ends its curve. The chords of a cylinder's rim cross the circle off
// the rim (at a grazing angle, many tolerances along it), and a circle
// through the ball's centre crosses every lune's meridians. A straight edge
// counts only where a planar face lies across it (the pair there ends its
// curve on the same crossing); a curved face across it ends its curve with
// the ball where their meshes do.
TEST(PlaneSphereArcs, ClosedFormWhereTheCircleLeavesByStraightEdges) {
  const double rho = std::sqrt(2 * 5 * 1e-4 - 1e-8);
  const auto plate = test::box({0, 0, 0}, {10, 10, 10});
  const auto post = modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, 4, 10).value();
  const struct {
    const char* name;
    const api::BodyHandle* body;
    Point3 centre;
    double r;
    bool planar_across;  // the faces across the top's edges
    bool closed_form;
  } cases[] = {
      {"inside the top", &plate, {5, 5, 15 - 1e-4}, 5, true, true},
      {"beside the plate's edge", &plate, {10 - 0.5 * rho, 5, 15 - 1e-4}, 5, true, true},
      {"inside the plate's corner", &plate, {10 - 0.3 * rho, 10 - 0.6 * rho, 15 - 1e-4}, 5, true, true},
      {"inside a top with curved faces across", &plate, {5, 5, 15 - 1e-4}, 5, false, true},
      {"beside the edge of a curved face", &plate, {10 - 0.5 * rho, 5, 15 - 1e-4}, 5, false, false},
      {"beside the post's rim", &post, {4 - 0.5 * rho, 0, 15 - 1e-4}, 5, false, false},
      {"across the post's rim", &post, {4 + 0.5 * rho, 0, 15 - 1e-4}, 5, false, false},
      {"through the ball's centre", &plate, {5, 5, 10}, 4, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto faces = read_faces(*c.body);
    const ReadFace& top = top_of(faces);
    const std::vector<bool> across(top.boundary.edges().size(), c.planar_across);
    const auto ball = read_faces(modeling::make_sphere(c.centre, c.r).value());
    const bool found = std::any_of(ball.begin(), ball.end(), [&](const ReadFace& lune) {
      const auto circle = plane_sphere(top.surface, lune.surface);
      const auto sphere = surface_sphere(lune.surface);
      return circle && sphere &&
             circle_leaves_by_straight_edges(*circle, *sphere, top.circle_face(), lune.circle_face(), across, kTau);
    });
    EXPECT_EQ(found, c.closed_form);
  }
}

// A ball of radius 2 kept below the plane x = 2 - d and the cap beyond it,
// each cut from the ball turned its own way (its meridians cross the circle
// at other points): the kept piece's disc meets each of the cap's sphere
// faces only along the rim they share, at any depth (at d = 4.7e-4 the
// sphere meets the plane at 1.2 degrees). The whole ball's faces hold the
// circle inside them, and so does the ball less the cap's half below y = 0
// over that other half, while its rim runs along the disc's above: not
// along.
TEST(PlaneSphereArcs, CircleAlongBothBoundariesWhereTheCapSharesTheRim) {
  constexpr double r = 2;
  const auto turned = [](const Vector3& axis, double angle) {
    return modeling::transform_body(modeling::make_sphere({0, 0, 0}, r).value(),
                                    modeling::rotation_about_axis({0, 0, 0}, core::normalize(axis), angle))
        .value();
  };
  const auto kept_ball = turned({1, 2, 3}, 0.7);
  const auto cap_ball = turned({-2, 1, 0.5}, 1.9);
  const auto disc_of = [](const std::vector<ReadFace>& faces, double x) -> const ReadFace& {
    for (const ReadFace& f : faces) {
      const auto plane = geometry::surface_plane(f.surface);
      if (plane && std::abs(plane->o.x - x) < 1e-12 && std::abs(plane->p.x - x) < 1e-12 &&
          std::abs(plane->q.x - x) < 1e-12) {
        return f;
      }
    }
    throw std::runtime_error("no disc");
  };
  const auto along = [](const ReadFace& disc, const ReadFace& face) {
    const auto circle = plane_sphere(disc.surface, face.surface);
    const auto sphere = surface_sphere(face.surface);
    return circle && sphere && circle_along_boundaries(*circle, *sphere, disc.circle_face(), face.circle_face(), kTau);
  };
  const auto whole = read_faces(cap_ball);
  for (const double d : {4.7e-4, 1e-2, 0.05}) {
    SCOPED_TRACE(testing::Message() << "cap " << d << " high");
    const double x = r - d;
    const auto kept = read_faces(boolean(kept_ball, test::box({-3, -3, -3}, {x, 3, 3}), BooleanOp::Intersect).value());
    const auto cap = read_faces(boolean(cap_ball, test::box({x, -3, -3}, {3, 3, 3}), BooleanOp::Intersect).value());
    const auto notched = read_faces(boolean(cap_ball, test::box({x, -3, -3}, {3, 0, 3}), BooleanOp::Cut).value());
    const ReadFace& disc = disc_of(kept, x);
    std::size_t spheres = 0;
    for (const ReadFace& face : cap) {
      if (!surface_sphere(face.surface)) continue;
      ++spheres;
      EXPECT_TRUE(along(disc, face));
    }
    EXPECT_GE(spheres, 1u);
    for (const auto* faces : {&whole, &notched}) {
      for (const ReadFace& face : *faces) EXPECT_FALSE(along(disc, face));
    }
  }
}

// The meshes' curve of a ball sunk 1e-3 into the plate's top beside its
// edge x = 10 (the centre half the circle's radius inside) ends on the edge
// but off the circle's crossing there: short of it, or past it with the last
// points beyond the edge. Its end moves onto the crossing in closed form, at
// a sixth of a turn on the circle, and the points past it go; an end in the
// top's interior, one farther along than the reach, and one on an edge a
// curved face shares (whose curve with the ball ends where the meshes do)
// stay.
TEST(PlaneSphereArcs, MeshCurveEndsOnTheEdgeCrossing) {
  constexpr double r = 5;
  constexpr double e = 1e-3;
  const double rho = std::sqrt(r * r - (r - e) * (r - e));
  const double cx = 10 - 0.5 * rho;
  const auto plate = read_faces(test::box({0, 0, 0}, {10, 10, 10}));
  const ReadFace& top = top_of(plate);
  const auto ball = read_faces(modeling::make_sphere({cx, 5, 10 + r - e}, r).value());
  const auto circle = plane_sphere(top.surface, ball.front().surface);
  ASSERT_TRUE(circle);
  const auto at = [&](double t) { return Point3{cx + rho * std::cos(t), 5 + rho * std::sin(t), 10}; };
  const Point3 crossing = at(kPi / 3);
  const double step = 0.1;
  // From the circle's far side towards the crossing.
  const auto towards = [&](double last) {
    std::vector<Point3> line;
    for (double t = kPi; t > last + step / 2; t -= step) line.push_back(at(t));
    line.push_back(at(last));
    return line;
  };
  struct Case {
    const char* name;
    std::vector<Point3> line;
    std::optional<std::size_t> kept;  // Points kept before the crossing; none: unchanged.
    bool planar_across = true;        // the faces across the top's edges
  };
  std::vector<Point3> short_of = towards(kPi / 3 + 0.5);
  short_of.push_back({10, crossing.y - 30 * kTau, 10});
  std::vector<Point3> past = towards(kPi / 3 + 0.05);
  const std::size_t before = past.size();
  past.push_back(at(kPi / 3 - 0.002));
  past.push_back(at(kPi / 3 - 0.004));
  past.push_back({10 + 0.5 * kTau, crossing.y - 0.5 * kTau, 10});
  std::vector<Point3> far = towards(kPi / 3 + 0.5);
  far.push_back({10, crossing.y - 80 * kTau, 10});
  const Case cases[] = {
      {"short of the crossing", short_of, short_of.size() - 1},
      {"past the crossing", past, before},
      {"inside the top", towards(kPi / 3 + 0.3), std::nullopt},
      {"beyond the reach", far, std::nullopt},
      {"short of the crossing, a curved face across", short_of, std::nullopt, false},
      {"past the crossing, a curved face across", past, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<Point3>> lines{c.line};
    const std::vector<bool> across(top.boundary.edges().size(), c.planar_across);
    end_on_plane_crossings(*circle, top.boundary, ball.front().boundary, across, lines, 64 * kTau, kTau);
    ASSERT_EQ(lines.size(), 1u);
    const auto& out = lines.front();
    if (!c.kept) {
      EXPECT_EQ(out, c.line);
      continue;
    }
    ASSERT_EQ(out.size(), *c.kept + 1);
    EXPECT_TRUE(std::equal(out.begin(), out.end() - 1, c.line.begin()));
    EXPECT_NEAR(core::distance(out.back(), crossing), 0.0, 1e-12);
  }
}

// Cavities of radius 6 whose centres lie 1e-4 to 0.15 apart (the second
// turned about its centre, its seams and poles elsewhere) cross along the
// circle in their radical plane at a grazing angle. The arcs of every pair
// of their faces lie on the circle, end on a boundary polyline of one of
// the two faces (where the insertion finds the loop edge: the circle's own
// point misses a curved edge's chord by its sagitta, and such ends were
// taken for inside both faces, the faces left whole), and together go once
// round it.
TEST(SphereSphereArcs, CavitiesOffCentreShareTheCircleOnce) {
  const double r = 6;
  for (const double gap : {1e-4, 0.01, 0.15}) {
    SCOPED_TRACE(testing::Message() << "gap " << gap);
    const Vector3 off = core::normalize(Vector3{1, -2, 2}) * gap;
    const Point3 centre_b = Point3{0, 0, 0} + off;
    const auto first = read_faces(modeling::make_sphere({0, 0, 0}, r).value());
    const auto second = read_faces(
        modeling::transform_body(modeling::make_sphere(centre_b, r).value(),
                                 modeling::rotation_about_axis(centre_b, core::normalize(Vector3{1, 2, 3}), 0.7))
            .value());
    double turn = 0.0;
    std::optional<SphereSphere> shared;
    for (const ReadFace& a : first) {
      for (const ReadFace& b : second) {
        const auto pair = sphere_sphere(a.surface, b.surface);
        ASSERT_TRUE(pair);
        shared = pair;
        const auto sphere_a = surface_sphere(a.surface);
        const auto sphere_b = surface_sphere(b.surface);
        for (const auto& arc :
             sphere_sphere_arcs(pair->circle, *sphere_a, a.circle_face(), *sphere_b, b.circle_face(), kTau)) {
          ASSERT_GE(arc.size(), 3u);
          for (std::size_t i = 1; i + 1 < arc.size(); ++i) {
            EXPECT_NEAR(core::distance(arc[i], sphere_a->centre), r, 1e-12);
            EXPECT_NEAR(core::distance(arc[i], sphere_b->centre), r, 1e-12);
          }
          for (const Point3& end : {arc.front(), arc.back()}) {
            EXPECT_TRUE(test::on_boundary_polyline(a.boundary, end, 1e-12) ||
                        test::on_boundary_polyline(b.boundary, end, 1e-12))
                << end.x << " " << end.y << " " << end.z;
          }
          turn += turn_of(arc, pair->circle);
        }
      }
    }
    ASSERT_TRUE(shared);
    // Equal spheres: the circle halfway between the centres, its radius
    // and the sine at which they cross in closed form (the turned sphere's
    // radius, read back to its rounding, moves the radical plane by that
    // over the gap).
    const double rho2 = r * r - gap * gap / 4;
    EXPECT_NEAR(core::distance(shared->circle.centre, Point3{0, 0, 0} + off * 0.5), 0.0, 1e-9);
    EXPECT_NEAR(core::dot(shared->circle.normal, off / gap), 1.0, 1e-12);
    EXPECT_NEAR(shared->circle.radius2, rho2, 1e-9);
    EXPECT_NEAR(shared->crossing_sine, std::sqrt(rho2) * gap / (r * r), 1e-9 * shared->crossing_sine);
    // The ends lie on chords, seen from a sphere's centre on the circle:
    // off it by the chords' sagitta, under 1e-6 of a turn.
    EXPECT_NEAR(turn, 2 * kPi, 1e-6);
  }
}

// Spheres that share no circle: none.
TEST(SphereSphereArcs, NoCircleWhereTheSpheresDoNotCross) {
  const struct {
    const char* name;
    Point3 centre;
    double radius;
  } cases[] = {
      {"concentric", {0, 0, 0}, 5},
      {"apart", {12, 0, 0}, 5},
      {"one inside the other", {0.5, 0, 0}, 2},
  };
  const geometry::Surface a = test::faces_of(modeling::make_sphere({0, 0, 0}, 6).value()).front().surface();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const geometry::Surface b = test::faces_of(modeling::make_sphere(c.centre, c.radius).value()).front().surface();
    EXPECT_FALSE(sphere_sphere(a, b));
  }
}

}  // namespace lv::boolean::plane_sphere_arcs_test
