/*
 * Checks how edges of a body are turned into sketch geometry on a plane. Each projected entity
 * carries a 3D point and perhaps a body name; the edge nearest that point is found, dropped onto
 * the plane and returned as a line, arc, circle, spline or point in the entity's place. Some tests
 * use edges of real kernel bodies, others hand ListingModeler made-up edges to reach shapes and
 * ties that are hard to model. The modeler also counts its listings, to show that bodies are not
 * queried more often than needed.
 */
#include "core/part/regen/edge_projection.hpp"

#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "core/part/regen/tests/forwarding_modeler.hpp"

namespace lv::part {
namespace {

using adapter::EdgeDescription;
using adapter::EdgeShape;
using core::Point3;
using core::Vector3;

// With this frame, sketch coordinates are simply world x and y, and z is dropped.
const PlaneFrame kXY{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// Counts edge listings; answers from `edges` when given, else from the kernel.
class ListingModeler : public testing::ForwardingModeler {
 public:
  // Once set, the same list is returned whatever body is asked about; an empty list that is set
  // means a body without edges, not a fall back to the kernel.
  std::optional<std::vector<EdgeDescription>> edges;
  mutable int listings = 0;
  std::expected<std::vector<EdgeDescription>, api::KernelError> list_edges(
      const api::BodyHandle& body) const override {
    ++listings;
    if (edges) return *edges;
    return ForwardingModeler::list_edges(body);
  }
};

// Its shape does not matter to tests that replace the edge list; they just need a valid body to
// name.
api::BodyHandle some_body(const interface::Modeler& m) { return *m.make_box({0, 0, 0}, {1, 1, 1}); }

SketchEntity projected_line(std::string id, Point3 near, std::optional<std::string> body = std::nullopt) {
  return LineEntity{std::move(id), {0, 0}, {1, 0}, true, ProjectedRef{near, std::move(body)}};
}

// Samples the circle at segments + 1 evenly spaced angles, both ends included. If to is smaller
// than from, the edge is walked backwards.
EdgeDescription circle_edge(Point3 centre, double radius, double from, double to, Vector3 normal,
                            std::size_t segments) {
  EdgeDescription e;
  e.shape = EdgeShape::Circle;
  e.centre = centre;
  e.radius = radius;
  e.circle_normal = normal;
  // Circle in the plane spanned by x and normal x x.
  const Vector3 a{1, 0, 0};
  // The normal must be of unit length and perpendicular to x, or the samples do not form a circle.
  // For +Z this gives b = +Y; for -Z it gives -Y, so growing angles then run clockwise seen from
  // above.
  const Vector3 b = core::cross(normal, a);
  for (std::size_t i = 0; i <= segments; ++i) {
    const double t = from + (to - from) * static_cast<double>(i) / static_cast<double>(segments);
    e.points.push_back(centre + radius * std::cos(t) * a + radius * std::sin(t) * b);
  }
  e.start = e.points.front();
  e.end = e.points.back();
  // After a full turn, rounding leaves the last sample slightly off the first, so the end is set
  // to the start to mark the edge as closed.
  if (std::abs(to - from - 2 * std::numbers::pi) < 1e-12) e.end = e.start;
  e.length = radius * std::abs(to - from);
  return e;
}

TEST(EdgeProjection, WithoutProjectedEntitiesTheListIsCopiedEvenWithoutBodies) {
  ListingModeler m;
  const std::vector<SketchEntity> entities{LineEntity{"l1", {0, 0}, {5, 0}}, CircleEntity{"c1", {1, 1}, 2}};
  // No body is passed, yet this succeeds: a missing body matters only once some entity has to be
  // projected, and no edges are listed before that.
  const auto out = project_edges_into_sketch(m, {}, kXY, entities);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(*out, entities);
  EXPECT_EQ(m.listings, 0);
}

TEST(EdgeProjection, BodyChoiceFailures) {
  ListingModeler m;
  const std::vector<ProjectionBody> bodies{{"b0", some_body(m)}};
  struct Case {
    std::span<const ProjectionBody> bodies;
    std::optional<std::string> body;
    std::string text;
  };
  const Case cases[] = {
      {{}, std::nullopt, "projected 'l1': there is no body to project from"},
      {{}, "b0", "projected 'l1': unknown body 'b0'"},
      {bodies, "b9", "projected 'l1': unknown body 'b9'"},
  };
  for (const auto& c : cases) {
    const auto out = project_edges_into_sketch(m, c.bodies, kXY, {projected_line("l1", {0, 0, 0}, c.body)});
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), c.text);
  }
  // Sets an empty list, so b0 now exists but has no edges. This comes after the loop, whose cases
  // fail on the choice of body.
  m.edges.emplace();
  const auto none = project_edges_into_sketch(m, bodies, kXY, {projected_line("l1", {0, 0, 0})});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "projected 'l1': the body has no edges");
}

TEST(EdgeProjection, BoxEdgesBecomeLinesOrPointsAndEachBodyIsListedOnce) {
  ListingModeler m;
  const std::vector<ProjectionBody> bodies{{"b0", *m.make_box({0, 0, 0}, {10, 20, 5})},
                                           {"b1", *m.make_box({50, 0, 0}, {60, 10, 10})}};
  const std::vector<SketchEntity> entities{
      projected_line("top", {5, 0, 5}, "b0"),       // along x on the top face
      CircleEntity{"keep", {3, 3}, 1},             // untouched
      projected_line("post", {10, 20, 2.5}, "b0"),  // vertical edge: seen end on
      projected_line("other", {55, 0, 0}),         // last body by default
  };
  const auto out = project_edges_into_sketch(m, bodies, kXY, entities);
  ASSERT_TRUE(out) << out.error();
  ASSERT_EQ(out->size(), 4u);
  // Three entities are projected from two bodies: b0's edges are listed once and used for both
  // "top" and "post".
  EXPECT_EQ(m.listings, 2);

  const auto& top = std::get<LineEntity>((*out)[0]);
  EXPECT_EQ(top.id, "top");
  EXPECT_TRUE(top.construction);
  // The reference point and body name are kept along with the new geometry, so the entity still
  // tells where it came from.
  EXPECT_EQ(top.projected, (ProjectedRef{{5, 0, 5}, "b0"}));
  // Using min and max keeps the check independent of which way the kernel runs the edge.
  EXPECT_NEAR(std::min(top.start.x, top.end.x), 0, 1e-9);
  EXPECT_NEAR(std::max(top.start.x, top.end.x), 10, 1e-9);
  EXPECT_NEAR(top.start.y, 0, 1e-9);
  EXPECT_NEAR(top.end.y, 0, 1e-9);

  EXPECT_EQ((*out)[1], entities[1]);
  // This edge runs along z at x = 10, y = 20, so both its ends land on the same sketch point and
  // no line is left to draw.
  const auto& post = std::get<PointEntity>((*out)[2]);
  EXPECT_NEAR(post.at.x, 10, 1e-9);
  EXPECT_NEAR(post.at.y, 20, 1e-9);
  const auto& other = std::get<LineEntity>((*out)[3]);
  // x = 50 is the near corner of b1, which shows that the last body was used.
  EXPECT_NEAR(std::min(other.start.x, other.end.x), 50, 1e-9);
}

TEST(EdgeProjection, CircularEdgesParallelToThePlaneKeepTheirCentreAndRadius) {
  ListingModeler m;
  // The kernel's cylinder rim comes in arcs: each stays on the circle.
  const std::vector<ProjectionBody> bodies{{"b0", *m.make_cylinder({0, 0, 0}, {0, 0, 1}, 7.5, 10)}};
  const auto real = project_edges_into_sketch(m, bodies, kXY, {projected_line("rim", {7.5, 0, 10})});
  ASSERT_TRUE(real) << real.error();
  // How many edges make up the rim is up to the kernel, so either an arc or a full circle is
  // accepted, with the radius checked in both cases.
  if (const auto* arc = std::get_if<ArcEntity>(&(*real)[0])) {
    EXPECT_NEAR(norm(arc->center), 0, 1e-9);
    EXPECT_NEAR(norm(arc->start), 7.5, 1e-9);
    EXPECT_NEAR(norm(arc->end), 7.5, 1e-9);
  } else {
    ASSERT_TRUE(std::holds_alternative<CircleEntity>((*real)[0])) << entity_kind_word((*real)[0]);
    EXPECT_NEAR(std::get<CircleEntity>((*real)[0]).radius, 7.5, 1e-9);
  }
  // A whole rim in one edge is a circle.
  m.edges = {circle_edge({1, 2, 10}, 7.5, 0, 2 * std::numbers::pi, {0, 0, -1}, 32)};
  // The picked point is on the rim: centre x of 1 plus radius 7.5 gives 8.5. The normal points to
  // -Z, which is still parallel to the plane's normal, and radius and centre must come through
  // exactly.
  const auto out = project_edges_into_sketch(m, bodies, kXY, {projected_line("rim", {8.5, 2, 10})});
  ASSERT_TRUE(out) << out.error();
  const auto& circle = std::get<CircleEntity>((*out)[0]);
  EXPECT_EQ(circle.radius, 7.5);
  EXPECT_EQ(circle.center, (Vec2{1, 2}));
}

TEST(EdgeProjection, OpenCircularEdgeRunsCounterClockwiseWhateverItsDirection) {
  ListingModeler m;
  const std::vector<ProjectionBody> bodies{{"b0", some_body(m)}};
  const double pi = std::numbers::pi;
  // The upper half from (5, 0) to (-5, 0), walked both ways.
  for (const bool reversed : {false, true}) {
    SCOPED_TRACE(reversed);
    // The reversed edge starts at (-5, 0) and ends at (5, 0). The arc must still run from (5, 0)
    // over (0, 5) to (-5, 0), so the ends have to be swapped in that case.
    m.edges = {reversed ? circle_edge({0, 0, 3}, 5, pi, 0, {0, 0, 1}, 32)
                        : circle_edge({0, 0, 3}, 5, 0, pi, {0, 0, 1}, 32)};
    const auto out = project_edges_into_sketch(m, bodies, kXY, {projected_line("a", {0, 5, 3})});
    ASSERT_TRUE(out) << out.error();
    const auto& arc = std::get<ArcEntity>((*out)[0]);
    EXPECT_NEAR(arc.start.x, 5, 1e-9);
    EXPECT_NEAR(arc.end.x, -5, 1e-9);
    EXPECT_NEAR(arc.center.x, 0, 1e-12);
  }
  // No samples: the direction cannot be read, but the call still answers.
  auto bare = circle_edge({0, 0, 0}, 5, 0, pi, {0, 0, 1}, 8);
  // Start, end, centre and radius remain, so there is still enough for an arc; its direction is
  // deliberately left unchecked below.
  bare.points.clear();
  m.edges = {bare};
  const auto out = project_edges_into_sketch(m, bodies, kXY, {projected_line("a", {5, 0, 0})});
  ASSERT_TRUE(out) << out.error();
  EXPECT_TRUE(std::holds_alternative<ArcEntity>((*out)[0]));
}

TEST(EdgeProjection, TiltedCircleBecomesAClosedFitSpline) {
  ListingModeler m;
  const std::vector<ProjectionBody> bodies{{"b0", some_body(m)}};
  // The sine and cosine of 45 degrees, used to tilt the circle about the x axis. Along x it keeps
  // its radius of 4, while along y it shrinks to 4 * 0.707, about 2.83.
  const double s = std::sqrt(0.5);
  m.edges = {circle_edge({0, 0, 0}, 4, 0, 2 * std::numbers::pi, {0, -s, s}, 32)};
  const auto out = project_edges_into_sketch(m, bodies, kXY, {projected_line("e", {4, 0, 0})});
  ASSERT_TRUE(out) << out.error();
  const auto& spline = std::get<SplineEntity>((*out)[0]);
  EXPECT_TRUE(spline.closed);
  EXPECT_EQ(spline.kind, SplineKind::Fit);
  // 33 samples, the repeated closing one dropped.
  ASSERT_EQ(spline.points.size(), 32u);
  // A fit spline is given by its points alone, so the other spline data must stay empty.
  EXPECT_FALSE(spline.degree || spline.knots || spline.weights || spline.start_tangent || spline.end_tangent);
  for (const Vec2& p : spline.points) {  // an ellipse with semi-axes 4 and 4 cos 45°
    // 16 and 8 are the squares of the two semi-axes, 4 and about 2.83.
    EXPECT_NEAR(p.x * p.x / 16 + p.y * p.y / 8, 1, 1e-9);
  }
}

TEST(EdgeProjection, LongFreeFormEdgeIsThinnedToEveryTenthSampleAndTheLast) {
  ListingModeler m;
  const std::vector<ProjectionBody> bodies{{"b0", some_body(m)}};
  EdgeDescription e;
  // x equals the sample index, so the x values of the result show directly which samples were
  // kept.
  for (int i = 0; i < 400; ++i) e.points.push_back({double(i), 0.01 * i * i, 0});
  e.start = e.points.front();
  e.end = e.points.back();
  e.length = 2000;
  m.edges = {e};
  const auto out = project_edges_into_sketch(m, bodies, kXY, {projected_line("s", {0, 0, 0})});
  ASSERT_TRUE(out) << out.error();
  const auto& spline = std::get<SplineEntity>((*out)[0]);
  std::vector<double> xs;
  for (const Vec2& p : spline.points) xs.push_back(p.x);
  std::vector<double> expected;
  // Indices 0 to 390 in steps of ten give 40 points. The last sample, 399, is not a multiple of
  // ten and is added as the 41st, so the spline still reaches the end of the edge.
  for (int i = 0; i <= 390; i += 10) expected.push_back(i);
  expected.push_back(399);
  EXPECT_EQ(xs, expected);
  EXPECT_FALSE(spline.closed);
}

TEST(EdgeProjection, EqualDistancesPickTheFirstEdgeAndFewSamplesGiveAPoint) {
  ListingModeler m;
  const std::vector<ProjectionBody> bodies{{"b0", some_body(m)}};
  // Edges a and b lie at y = 1 and y = -1, both at distance 1 from the picked point (5, 0, 0). The
  // tie goes to a because it is listed first, hence the expected y of 1.
  EdgeDescription a;
  a.shape = EdgeShape::Line;
  a.start = {0, 1, 0};
  a.end = {10, 1, 0};
  a.points = {a.start, a.end};
  a.length = 10;
  EdgeDescription b = a;
  b.start = {0, -1, 0};
  b.end = {10, -1, 0};
  b.points = {b.start, b.end};
  EdgeDescription tiny;  // free-form with one sample
  tiny.start = {3, 3, 3};
  tiny.end = {3, 3, 3};
  // One sample is too few for a spline, so the edge becomes a point at its x and y, (3, 3).
  tiny.points = {tiny.start};
  m.edges = {a, b, tiny};
  const auto out = project_edges_into_sketch(m, bodies, kXY,
                                             {projected_line("l", {5, 0, 0}), projected_line("p", {3, 3, 3})});
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(std::get<LineEntity>((*out)[0]).start.y, 1);
  EXPECT_EQ(std::get<PointEntity>((*out)[1]).at, (Vec2{3, 3}));
  // Two entities on the same body share one listing, even though they pick different edges.
  EXPECT_EQ(m.listings, 1);
}

}  // namespace
}  // namespace lv::part
