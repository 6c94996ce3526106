#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "boolean_fixtures.hpp"
#include "kernel/boolean/corner_cuts.hpp"

namespace lv::boolean {
namespace {

using core::Point3;
using core::Vector3;

// The unit square A B C D of the plane z = 0 as a face, and a ball of
// radius 10 whose centre lies on the square's diagonal beyond C, so that C
// lies `depth` inside the ball (outside where negative). The ball crosses
// B C and C D at 1 + m - sqrt(100 - m^2), m = (10 - depth) / sqrt(2).
struct CornerBall {
  double depth;
  BooleanFace face;
  geometry::Surface ball;
  double crossing;

  explicit CornerBall(double d)
      : depth(d),
        face({test::geometric_loop(test::vertices_at({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}))},
             test::plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), true),
        ball(test::sphere(centre(d), 10.0)),
        crossing(1 + m(d) - std::sqrt(100 - m(d) * m(d))) {}

  static double m(double d) { return (10.0 - d) / std::sqrt(2.0); }
  static Point3 centre(double d) { return {1 + m(d), 1 + m(d), 0}; }
};

// Only the corner C stands within the tolerance of the ball: inside it
// (1e-3), both of its edges cross the ball, each at the closed form; just
// outside (1e-3 beyond), neither does; farther than the tolerance (3e-3)
// the corner is not listed, nor on the ball within the distance given as
// on it where its edges cross the ball again near it (5e-6 inside, on it
// within 1e-5). Given the end snap, as the face pairs give it, a corner
// 5e-6 inside has its crossings 5.7e-6 along its edges, and one 5e-7
// inside (its crossings within the end snap) is on the ball, listed without
// crossings as one exactly on it is.
TEST(CornersNearSurface, CrossingsOfTheEdgesAtTheCorner) {
  const double tau = 2e-3;
  struct Case {
    double depth;
    double on;
    bool listed;
    bool crossed;
  };
  const Case cases[] = {{1e-3, 1e-5, true, true},     {-1e-3, 1e-5, true, false},    {3e-3, 1e-5, false, false},
                        {5e-6, 1e-5, false, false},   {5e-6, kEndSnap, true, true},  {-5e-6, kEndSnap, true, false},
                        {5e-7, kEndSnap, true, false},  {0.0, kEndSnap, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "corner " << c.depth << " inside the ball, on it within " << c.on);
    const CornerBall f(c.depth);
    const std::vector<CornerNearSurface> corners = corners_near_surface(f.face, f.ball, tau, c.on);
    ASSERT_EQ(corners.size(), c.listed ? 1u : 0u);
    if (!c.listed) continue;
    test::expect_near(corners[0].corner, {1, 1, 0}, 0.0);
    ASSERT_EQ(corners[0].first.has_value(), c.crossed);
    ASSERT_EQ(corners[0].second.has_value(), c.crossed);
    if (!c.crossed) continue;
    test::expect_near(*corners[0].first, {1, f.crossing, 0}, 1e-12);
    test::expect_near(*corners[0].second, {f.crossing, 1, 0}, 1e-12);
  }
}

// A corner whose edges both cross gets the cut between the crossings, on
// the ball and the plane, its leader from one crossing to the other and its
// polyline ending at the feet it is given; not where a piece already joins
// the crossings, nor where a crossing is off the other face. A corner whose
// edges do not cross loses the pieces lying wholly near it, and keeps the
// others, also where the corner lies on the ball.
TEST(MendCornerPieces, CutsTheSliverAndDropsPiecesPastTheCorner) {
  const double tau = 2e-3;
  const auto on_other = [](Point3) { return true; };
  const auto nowhere = [](Point3) { return false; };
  const auto foot = [](Point3 x) -> std::optional<Point3> { return x + Vector3{0, 0, 1e-6}; };
  const auto along = [](const std::vector<Point3>&) { return true; };
  {
    const CornerBall f(1e-3);
    const auto corners = corners_near_surface(f.face, f.ball, tau, 1e-5);
    std::vector<CurvePiece> pieces;
    bool failed = false;
    mend_corner_pieces(pieces, corners, f.face.surface(), f.ball, tau, on_other, foot, along, failed);
    ASSERT_FALSE(failed);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_TRUE(pieces[0].curve.corner_cut);
    const auto& leader = pieces[0].curve.leader.points;
    ASSERT_GE(leader.size(), 2u);
    test::expect_near(leader.front(), {1, f.crossing, 0}, 1e-9);
    test::expect_near(leader.back(), {f.crossing, 1, 0}, 1e-9);
    // The leader's points are placed on both surfaces, to the projection's
    // own tolerance.
    for (const Point3& p : leader) {
      EXPECT_NEAR(p.z, 0.0, 1e-7);
      EXPECT_NEAR(test::off_sphere(p, CornerBall::centre(1e-3), 10.0), 0.0, 1e-7);
    }
    test::expect_near(pieces[0].polyline.front(), Point3{1, f.crossing, 1e-6}, 1e-15);
    test::expect_near(pieces[0].polyline.back(), Point3{f.crossing, 1, 1e-6}, 1e-15);
    // Mended again, the cut joins the crossings: nothing more.
    mend_corner_pieces(pieces, corners, f.face.surface(), f.ball, tau, on_other, foot, along, failed);
    EXPECT_EQ(pieces.size(), 1u);
    std::vector<CurvePiece> none;
    mend_corner_pieces(none, corners, f.face.surface(), f.ball, tau, nowhere, foot, along, failed);
    EXPECT_TRUE(none.empty());
  }
  // Just outside the ball, and on it (its edges meet the ball at the
  // corner alone).
  for (const double depth : {-1e-3, 0.0}) {
    SCOPED_TRACE(testing::Message() << "corner " << depth << " inside the ball");
    const CornerBall f(depth);
    const auto corners = corners_near_surface(f.face, f.ball, tau, depth == 0.0 ? kEndSnap : 1e-5);
    const auto piece = [](Point3 a, Point3 b) {
      CurvePiece c;
      c.polyline = {a, b};
      c.curve.leader.points = {a, b};
      return c;
    };
    std::vector<CurvePiece> pieces{piece({1.001, 0.999, 0}, {0.999, 1.001, 0}), piece({0.5, 0, 0}, {0.5, 1, 0})};
    bool failed = false;
    mend_corner_pieces(pieces, corners, f.face.surface(), f.ball, tau, on_other, foot, along, failed);
    ASSERT_EQ(pieces.size(), 1u);
    test::expect_near(pieces[0].polyline.front(), {0.5, 0, 0}, 0.0);
  }
  // On the ball, a piece that passes the corner and runs on within the
  // reach ends at the corner, its polyline at the foot; one running on
  // farther, or passing the corner farther than the tolerance, stays whole.
  {
    const CornerBall f(0.0);
    const auto corners = corners_near_surface(f.face, f.ball, tau, kEndSnap);
    const auto piece = [](std::vector<Point3> points) {
      CurvePiece c;
      c.polyline = points;
      c.curve.leader.points = std::move(points);
      return c;
    };
    std::vector<CurvePiece> pieces{piece({{0.5, 0.5, 0}, {0.9, 0.9, 0}, {0.9995, 1.0001, 0}, {1.001, 1.002, 0}}),
                                   piece({{1.002, 1.001, 0}, {0.9999, 1.0002, 0}, {0.5, 0.6, 0}}),
                                   piece({{0.5, 0.4, 0}, {1, 0.9995, 0}, {1.01, 1.01, 0}}),
                                   piece({{0.5, 0.3, 0}, {0.997, 1, 0}, {0.999, 1.004, 0}})};
    bool failed = false;
    mend_corner_pieces(pieces, corners, f.face.surface(), f.ball, tau, on_other, foot, along, failed);
    ASSERT_FALSE(failed);
    ASSERT_EQ(pieces.size(), 4u);
    ASSERT_EQ(pieces[0].curve.leader.points.size(), 3u);
    test::expect_near(pieces[0].curve.leader.points.back(), {1, 1, 0}, 0.0);
    test::expect_near(pieces[0].polyline.back(), {1, 1, 1e-6}, 0.0);
    ASSERT_EQ(pieces[1].curve.leader.points.size(), 2u);
    test::expect_near(pieces[1].curve.leader.points.front(), {1, 1, 0}, 0.0);
    test::expect_near(pieces[1].polyline.front(), {1, 1, 1e-6}, 0.0);
    test::expect_near(pieces[1].polyline.back(), {0.5, 0.6, 0}, 0.0);
    EXPECT_EQ(pieces[2].curve.leader.points.size(), 3u);
    EXPECT_EQ(pieces[3].curve.leader.points.size(), 3u);
  }
}

// A piece the meshes traced between the two crossings, lying wholly within
// the reach of the corner and within the tolerance of the corner's face's
// boundary all the way, is the sliver's cut as they found it: it gives way
// to the cut between the exact crossings. It stays as it is where a
// crossing lies off the other face, where it runs off the corner's
// boundary, and where the crossings lie within the end match distance of
// the corner (the corner 5e-5 inside the ball, its crossings 7e-5 along
// its edges). A piece joining the crossings over a path beyond the reach is
// a curve of its own: it stays, and no cut is added.
TEST(MendCornerPieces, TracedSliverGivesWayToTheCut) {
  const double tau = 2e-3;
  const auto foot = [](Point3 x) -> std::optional<Point3> { return x; };
  struct Case {
    const char* what;
    double depth;
    Point3 middle;
    bool on_other;
    bool along;
    bool cut;
  };
  const Case cases[] = {{"traced near the corner", 1e-3, {0.9995, 0.9995, 0}, true, true, true},
                        {"off the other face", 1e-3, {0.9995, 0.9995, 0}, false, true, false},
                        {"off the corner's boundary", 1e-3, {0.9995, 0.9995, 0}, true, false, false},
                        {"crossings beside the corner", 5e-5, {0.99995, 0.99995, 0}, true, true, false},
                        {"over the face's middle", 1e-3, {0.5, 0.5, 0}, true, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CornerBall f(c.depth);
    const auto corners = corners_near_surface(f.face, f.ball, tau, 1e-5);
    ASSERT_EQ(corners.size(), 1u);
    ASSERT_TRUE(corners[0].first && corners[0].second);
    const Point3 first = *corners[0].first;
    const Point3 second = *corners[0].second;
    const std::vector<Point3> traced{first + Vector3{1e-6, 0, 0}, c.middle, second + Vector3{0, 1e-6, 0}};
    CurvePiece piece;
    piece.polyline = traced;
    piece.curve.leader.points = traced;
    std::vector<CurvePiece> pieces{piece};
    bool failed = false;
    mend_corner_pieces(
        pieces, corners, f.face.surface(), f.ball, tau, [&](Point3) { return c.on_other; }, foot,
        [&](const std::vector<Point3>&) { return c.along; }, failed);
    ASSERT_FALSE(failed);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].curve.corner_cut, c.cut);
    const auto& leader = pieces[0].curve.leader.points;
    ASSERT_GE(leader.size(), 2u);
    if (c.cut) {
      test::expect_near(leader.front(), first, 1e-9);
      test::expect_near(leader.back(), second, 1e-9);
    } else {
      ASSERT_EQ(leader.size(), 3u);
      test::expect_near(leader[1], c.middle, 0.0);
    }
  }
}

// A piece the meshes traced from one crossing to the other crossing's edge
// ends near both where that end lies within the reach of the crossing:
// the meshes cross an edge meeting the other surface at a small angle that
// far from its exact crossing, and the insertion places the end there. No
// cut is added beside it (added, both faces held two curves between the
// same two crossings). Ended beyond the reach, the piece is a curve of its
// own and the corner gets its cut.
TEST(MendCornerPieces, TracedPieceEndingWithinTheReachOfACrossingJoinsIt) {
  const double tau = 2e-3;
  const CornerBall f(1e-3);
  const auto corners = corners_near_surface(f.face, f.ball, tau, 1e-5);
  ASSERT_EQ(corners.size(), 1u);
  ASSERT_TRUE(corners[0].first && corners[0].second);
  for (const auto& [beyond, cut] : {std::pair{1.5 * tau, false}, {3.0 * tau, false}, {5.0 * tau, true}}) {
    SCOPED_TRACE(testing::Message() << "ending " << beyond << " past the crossing");
    const std::vector<Point3> traced{*corners[0].first + Vector3{0, -1e-6, 0}, {0.999, 0.9995, 0},
                                     *corners[0].second + Vector3{-beyond, 0, 0}};
    CurvePiece piece;
    piece.polyline = traced;
    piece.curve.leader.points = traced;
    std::vector<CurvePiece> pieces{piece};
    bool failed = false;
    mend_corner_pieces(
        pieces, corners, f.face.surface(), f.ball, tau, [](Point3) { return true; },
        [](Point3 x) -> std::optional<Point3> { return x; }, [](const std::vector<Point3>&) { return false; }, failed);
    ASSERT_FALSE(failed);
    ASSERT_EQ(pieces.size(), cut ? 2u : 1u);
    EXPECT_FALSE(pieces[0].curve.corner_cut);
    if (cut) {
      EXPECT_TRUE(pieces[1].curve.corner_cut);
    }
  }
}

}  // namespace
}  // namespace lv::boolean
