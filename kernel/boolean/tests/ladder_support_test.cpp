#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

#include "boolean_fixtures.hpp"
#include "kernel/boolean/ladder_support.hpp"
#include "kernel/modeling/transform_body.hpp"

namespace lv::boolean {
namespace {

using core::Point3;

core::Matrix4 scale_and_move(double s, core::Vector3 t) {
  core::Matrix4 m = core::Matrix4::from_scale(s);
  m(0, 3) = t.x;
  m(1, 3) = t.y;
  m(2, 3) = t.z;
  return m;
}

TEST(TransformSolid, SharingAndVolume) {
  const auto box = *modeling::make_box({0, 0, 0}, {10, 10, 10});
  const topology::Solid& s = test::solid(box);
  const topology::Solid t = transform_solid(s, scale_and_move(0.5, {1, 2, 3}));
  ASSERT_EQ(t.boundaries.size(), 1u);
  std::set<const void*> edges;
  std::set<const void*> vertices;
  for (const auto& f : t.boundaries[0].faces) {
    for (const auto& w : f.boundaries) {
      for (const auto& e : w.edges) {
        edges.insert(e.curve_cell.address());
        vertices.insert(e.vertices[0].identity());
      }
    }
  }
  EXPECT_EQ(edges.size(), 12u);
  EXPECT_EQ(vertices.size(), 8u);
  EXPECT_EQ(t.id_allocator.next, 1u);
  EXPECT_TRUE(topology::shell_check(t.boundaries[0].faces));
  EXPECT_NEAR(solid_volume(t.boundaries, 0.01), 125.0, 1e-9);
  EXPECT_NEAR(solid_volume(s.boundaries, 0.01), 1000.0, 1e-9);
  const double none = solid_volume({}, 0.01);
  EXPECT_EQ(none, 0.0);
  EXPECT_TRUE(std::signbit(none));
}

// The points of the meshes of a copy's one shell at the chord tolerance,
// every face meshed.
std::vector<Point3> copy_mesh_points(const topology::Solid& copy, double chord) {
  std::vector<Point3> points;
  EXPECT_EQ(copy.boundaries.size(), 1u);
  if (copy.boundaries.empty()) return points;
  const auto meshed = tessellate_faces_best_of_two(copy.boundaries[0].faces, chord);
  EXPECT_EQ(count_unmeshed_faces(meshed), 0u);
  for (const MeshedFace& face : meshed) {
    EXPECT_TRUE(face.mesh);
    if (!face.mesh) continue;
    face.mesh->read([&](const std::optional<mesh::IndexedMesh>& m) {
      EXPECT_TRUE(m);
      if (m) points.insert(points.end(), m->positions.begin(), m->positions.end());
    });
  }
  return points;
}

// A ball copied as the ladder copies it (8,192 times as large, or 16,384
// times as small) meshes at the copy's tolerance, and the copy mapped back
// is the ball as it was. A ball 8 micrometres across made at its own size
// has its sphere's entity of its own radius: with the copy's scale
// composed into the face's transform, the scale asked the sphere's
// division for 0.002 / 8,192, below the 1e-6 every division takes, and the
// mesh faulted. A ball of radius 6.6 made 100,000 times as large by a
// transform keeps an entity of 6.6 under a transform of 100,000: with only
// the entity scaled with the copy, its normalised copy asked the division
// for 0.002 / 100,000, and every rung faulted.
TEST(TransformSolid, BallsCopyMeshesAtTheCopysTolerance) {
  constexpr double kChord = 0.002;
  const struct {
    const char* what;
    double radius;  // as made
    double made;    // the transform that made it this many times as large
    double copy;    // the ladder's copy's scale
  } cases[] = {{"ball 8 micrometres across", 0.004, 1.0, 8192.0},
               {"ball made 100,000 times as large", 6.577, 1e5, 0x1p-14}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Point3 at{1e-3, -2e-3, 5e-4};
    api::BodyHandle ball = *modeling::make_sphere(at, c.radius);
    if (c.made != 1.0) ball = *modeling::transform_body(ball, core::Matrix4::from_scale(c.made));
    const double radius = c.radius * c.made;
    const topology::Solid copy = transform_solid(test::solid(ball), scale_and_move(c.copy, {1, 2, 3}));
    const double k = c.made * c.copy;
    const Point3 centre{at.x * k + 1, at.y * k + 2, at.z * k + 3};
    for (const Point3& p : copy_mesh_points(copy, kChord)) {
      EXPECT_NEAR(core::distance(p, centre), radius * c.copy, 1e-9 * k);
    }
    const topology::Solid back =
        transform_solid(copy, core::Matrix4::from_scale(1.0 / c.copy) * core::Matrix4::from_translation({-1, -2, -3}));
    EXPECT_NEAR(solid_volume(back.boundaries, 0.025 * radius), 4.0 / 3.0 * std::numbers::pi * std::pow(radius, 3),
                1e-12 * std::pow(radius, 3));
  }
}

// A ball made large by a transform that mirrors it, or that stretches it
// into an ellipsoid, copies as the ladder copies it: the copy meshes at the
// copy's tolerance, its points on the body's surface, and mapped back it
// has the body's volume.
TEST(TransformSolid, MirroredAndStretchedBallsCopyAtTheCopysTolerance) {
  constexpr double kChord = 0.002;
  constexpr double kRadius = 6.577;
  const struct {
    const char* what;
    core::Vector3 made;  // the transform's scale along each axis
    double copy;         // the ladder's copy's scale
  } cases[] = {{"mirrored and made 100,000 times as large", {-1e5, 1e5, 1e5}, 0x1p-14},
               {"turned inside out by a negative scale", {-1e5, -1e5, -1e5}, 0x1p-14},
               {"stretched 100,000 and 300,000 times", {1e5, 3e5, 1e5}, 0x1p-16},
               {"flattened to a tenth along one axis", {1e5, 1e5, 1e4}, 0x1p-14}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Point3 at{1e-3, -2e-3, 5e-4};
    api::BodyHandle ball = *modeling::make_sphere(at, kRadius);
    ball = *modeling::transform_body(ball, core::Matrix4::from_nonuniform_scale(c.made.x, c.made.y, c.made.z));
    const topology::Solid copy = transform_solid(test::solid(ball), scale_and_move(c.copy, {1, 2, 3}));
    for (const Point3& p : copy_mesh_points(copy, kChord)) {
      // The point taken back to the ball as made.
      const core::Vector3 q{((p.x - 1) / c.copy) / c.made.x - at.x, ((p.y - 2) / c.copy) / c.made.y - at.y,
                            ((p.z - 3) / c.copy) / c.made.z - at.z};
      EXPECT_NEAR(core::magnitude(q), kRadius, 1e-9 * kRadius);
    }
    const topology::Solid back =
        transform_solid(copy, core::Matrix4::from_scale(1.0 / c.copy) * core::Matrix4::from_translation({-1, -2, -3}));
    const double stretch = std::abs(c.made.x * c.made.y * c.made.z);
    const double volume = 4.0 / 3.0 * std::numbers::pi * std::pow(kRadius, 3) * stretch;
    const double smallest = std::min({std::abs(c.made.x), std::abs(c.made.y), std::abs(c.made.z)});
    EXPECT_NEAR(solid_volume(back.boundaries, 1e-4 * kRadius * smallest), volume, 1e-3 * volume);
  }
}

TEST(RunPipelineAttempt, RungKindPicksTheOperands) {
  const auto a = *modeling::make_box({0, 0, 0}, {10, 10, 10});
  const auto b = *modeling::make_cylinder({5, 5, -5}, {0, 0, 1}, 2, 20);
  const topology::Solid na = transform_solid(test::solid(a), core::Matrix4::from_scale(0.1));
  const topology::Solid nb = transform_solid(test::solid(b), core::Matrix4::from_scale(0.1));
  const AttemptContext context{std::nullopt, &na, &nb, &test::solid(a), &test::solid(b), LadderOperation::Intersection};
  boolean_counters() = {7, 7, 7};
  const AttemptResult scaled = run_pipeline_attempt(context, {1, 0.002});
  EXPECT_EQ(boolean_counters(), (BooleanCounters{7, 7, 7}));
  ASSERT_TRUE(scaled.result);
  EXPECT_GT(scaled.counts.pairs, 0u);
  // The attempt's seams are intersection curves, located to the kernel's
  // intersection tolerance: their volumes are exact to that tolerance.
  EXPECT_NEAR(solid_volume(scaled.result->boundaries, 1e-4), 0.04 * std::numbers::pi, 1e-7 * 0.04 * 3.2);
  const AttemptResult unscaled = run_pipeline_attempt(context, {0, 0.002});
  ASSERT_TRUE(unscaled.result);
  EXPECT_NEAR(solid_volume(unscaled.result->boundaries, 0.001), 40 * std::numbers::pi, 1e-8 * 40 * 3.2);
  // A cut through the same context.
  AttemptContext cut = context;
  cut.operation = LadderOperation::Cut;
  const AttemptResult holed = run_pipeline_attempt(cut, {0, 0.002});
  ASSERT_TRUE(holed.result);
  EXPECT_NEAR(solid_volume(holed.result->boundaries, 0.001), 1000 - 40 * std::numbers::pi, 1e-8 * 1000);
  cancel::CancelToken token;
  token.cancel();
  AttemptContext cancelled = context;
  cancelled.token = token;
  EXPECT_THROW((void)run_pipeline_attempt(cancelled, {1, 0.002}), core::Cancelled);
}

TEST(VolumesAndFirstAttempt, WithAndWithoutRungs) {
  const auto a = *modeling::make_box({0, 0, 0}, {1, 1, 1});
  const auto b = *modeling::make_box({5, 0, 0}, {6, 2, 1});
  const topology::Solid& sa = test::solid(a);
  const topology::Solid& sb = test::solid(b);
  const AttemptContext context{std::nullopt, &sa, &sb, &sa, &sb, LadderOperation::Union};
  const LadderStart none = volumes_and_first_attempt(context, {}, 0.02);
  EXPECT_NEAR(none.volume_first, 1.0, 1e-12);
  EXPECT_NEAR(none.volume_second, 2.0, 1e-12);
  EXPECT_FALSE(none.first_attempt);
  const Rung rungs[] = {{1, 0.002}};
  const LadderStart one = volumes_and_first_attempt(context, rungs, 0.02);
  ASSERT_TRUE(one.first_attempt);
  ASSERT_TRUE(one.first_attempt->result);
  EXPECT_EQ(one.first_attempt->result->boundaries.size(), 2u);
  // A known volume stands as given (here one no measurement could give);
  // the other operand is still measured.
  const LadderStart known = volumes_and_first_attempt(context, {}, 0.02, run_pipeline_attempt, {5.0, std::nullopt});
  EXPECT_EQ(known.volume_first, 5.0);
  EXPECT_NEAR(known.volume_second, 2.0, 1e-12);
  const LadderStart both = volumes_and_first_attempt(context, rungs, 0.02, run_pipeline_attempt, {-3.0, 7.0});
  EXPECT_EQ(both.volume_first, -3.0);
  EXPECT_EQ(both.volume_second, 7.0);
  ASSERT_TRUE(both.first_attempt);
  EXPECT_TRUE(both.first_attempt->result);
}

// A disc of the plane z = 1 inside the cylinder of radius 2 about the z
// axis, bounded by their circle as two intersection curves, each half of
// it led by a polygon of `spans` segments, `carried` points of the first
// carried off the circle by `by` from the middle of the half turn on.
topology::Solid disc_with_leader(std::size_t spans, std::size_t carried, double by) {
  const geometry::Surface plane = test::plane({0, 0, 1}, {1, 0, 0}, {0, 1, 0});
  const geometry::Surface side = test::cylinder({0, 0, -10}, {0, 0, 1}, 2.0, 20);
  const auto half = [&](double from, std::size_t off) {
    std::vector<Point3> points;
    std::vector<double> knots{0.0};
    const double n = static_cast<double>(spans);
    for (std::size_t k = 0; k <= spans; ++k) {
      const double a = from + std::numbers::pi * static_cast<double>(k) / n;
      const double r = k >= spans / 2 && k < spans / 2 + off ? 2.0 + by : 2.0;
      points.push_back({r * std::cos(a), r * std::sin(a), 1.0});
      knots.push_back(static_cast<double>(k) / n);
    }
    knots.push_back(1.0);
    const geometry::Curve leader{geometry::BsplineCurve<Point3>{geometry::KnotVec{std::move(knots)}, std::move(points)}};
    return geometry::Curve{geometry::IntersectionCurve{plane, side, leader, std::nullopt, std::nullopt}};
  };
  const topology::Vertex east(Point3{2, 0, 1});
  const topology::Vertex west(Point3{-2, 0, 1});
  topology::Wire wire;
  wire.edges.push_back(topology::Edge::make(east, west, half(0.0, carried)));
  wire.edges.push_back(topology::Edge::make(west, east, half(std::numbers::pi, 0)));
  topology::Solid out;
  out.boundaries.push_back(topology::Shell{{topology::Face::try_new({std::move(wire)}, plane).value()}});
  return out;
}

// A stretch of the leader carried 0.05 off the circle, its spans there
// 0.05 long, stands off it by that; the leader's chords stand off the
// circle by their sagitta alone, however coarse, and count nothing; nor do
// faces not asked about.
TEST(WidestSpanDeparture, LeaderCarriedOffTheCurveMidway) {
  const std::pair<std::size_t, std::size_t> disc[] = {{0, 0}};
  const struct {
    std::size_t spans;
    std::size_t carried;
    double low;
    double high;
  } cases[] = {{128, 0, 0.0, 0.0}, {8, 0, 0.0, 0.0}, {128, 4, 0.049, 0.051}};
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} spans, {} carried", c.spans, c.carried));
    const topology::Solid solid = disc_with_leader(c.spans, c.carried, 0.05);
    const double d = widest_span_departure(solid, disc);
    EXPECT_GE(d, c.low);
    EXPECT_LE(d, c.high);
    EXPECT_EQ(widest_span_departure(solid, {}), 0.0);
  }
}

}  // namespace
}  // namespace lv::boolean
