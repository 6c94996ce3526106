#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "kernel/core/fault.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/geometry_error.hpp"
#include "kernel/geometry/knot_vec.hpp"
#include "kernel/geometry/tmesh.hpp"
#include "kernel/geometry/tspline_surface.hpp"
#include "kernel/geometry/tests/tmesh_fixtures.hpp"

namespace lv::geometry {
namespace {

using core::Point2;
using core::Point3;
using core::Vector3;
using D = TmeshDirection;

constexpr double kH = 1.0e-6;

// A height field that is not polynomial, so that no derivative vanishes by
// accident.
Point3 wavy(double s, double t) { return {s + 0.1 * t, t - 0.05 * s * s, std::sin(0.9 * s) * std::cos(0.7 * t)}; }

// The regular grid with the wavy positions.
Tmesh grid_mesh(std::size_t n, double h) { return test::regular_tmesh(n, h, wavy); }

// Mesh editing helpers for the junction fixtures.
void make_room(Tmesh& mesh, std::size_t p, D d) {
  if (const auto q = mesh.control_point(p).neighbour(d); q && *q < mesh.size()) {
    mesh.control_point(*q).set_connection(opposite(d), TmeshEmptySlot{});
  }
  mesh.control_point(p).set_connection(d, TmeshEmptySlot{});
}

void join(Tmesh& mesh, std::size_t p, std::size_t q, D d, double k) {
  make_room(mesh, p, d);
  make_room(mesh, q, opposite(d));
  ASSERT_TRUE(connect_tmesh_points(mesh, p, q, d, k));
}

// A new point on the connection from p in direction d, at distance k from p.
std::size_t split(Tmesh& mesh, std::size_t p, D d, double k) {
  const std::size_t q = *mesh.control_point(p).neighbour(d);
  const double whole = *mesh.control_point(p).knot_interval(d);
  const Point2 st = mesh.control_point(p).knot_coordinates();
  const std::size_t n = mesh.add_control_point(wavy(st.x, st.y));
  for (D dir : kTmeshDirections) mesh.control_point(n).set_connection(dir, TmeshEmptySlot{});
  make_room(mesh, p, d);
  join(mesh, p, n, d, k);
  join(mesh, n, q, d, whole - k);
  mesh.control_point(n).set_point(wavy(mesh.control_point(n).knot_coordinates().x,
                                       mesh.control_point(n).knot_coordinates().y));
  return n;
}

// The 4 x 4 grid at integer knots with one more point at (1.5, 1) between
// (1, 1) and (2, 1): a T-junction with no vertical connection, lifted off
// the grid's surface. The new point is the last one.
Tmesh t_junction_mesh() {
  Tmesh mesh = grid_mesh(4, 1.0);
  const std::size_t j = split(mesh, 1 * 4 + 1, D::Right, 0.5);
  mesh.control_point(j).set_point(wavy(1.5, 1.0) + Vector3{0.0, 0.0, 0.3});
  return mesh;
}

GeometryError error_of(const auto& result) { return result.error(); }

void expect_knots(const std::array<double, 5>& got, const std::array<double, 5>& expected) {
  for (std::size_t i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(got[i], expected[i]) << "knot " << i;
}

void expect_vector_near(Vector3 a, Vector3 b, double tol) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// ---- Control points, connections, walks -----------------------------------------------

TEST(Tmesh, DirectionFunctions) {
  const D opp[] = {D::Down, D::Left, D::Up, D::Right};
  const D cw[] = {D::Right, D::Down, D::Left, D::Up};
  const D ccw[] = {D::Left, D::Up, D::Right, D::Down};
  for (std::size_t i = 0; i < 4; ++i) {
    const D d = kTmeshDirections[i];
    EXPECT_EQ(slot_index(d), i);
    EXPECT_EQ(opposite(d), opp[i]);
    EXPECT_EQ(clockwise(d), cw[i]);
    EXPECT_EQ(counterclockwise(d), ccw[i]);
  }
}

TEST(Tmesh, NewControlPointHasEdgesAllRound) {
  Tmesh mesh;
  const auto& cp = mesh.control_point(mesh.add_control_point({1, 2, 3}));
  EXPECT_EQ(cp.point(), (Point3{1, 2, 3}));
  EXPECT_EQ(cp.knot_coordinates(), (Point2{-1, -1}));
  for (D d : kTmeshDirections) EXPECT_EQ(cp.connection(d), TmeshConnection{TmeshEdgeSlot{1.0}});
}

TEST(Tmesh, ConnectRefusals) {
  Tmesh mesh;
  const std::size_t p = mesh.add_control_point({0, 0, 0});
  const std::size_t q = mesh.add_control_point({1, 0, 0});
  auto fresh = connect_tmesh_points(mesh, p, q, D::Right, 1.0);
  EXPECT_EQ(error_of(fresh), GeometryError{TmeshExistingConnection{}});
  EXPECT_EQ(to_string(fresh.error()), "Cannot connect T-mesh control point to an existing connection.");
  mesh.control_point(p).set_connection(D::Right, TmeshEmptySlot{});
  // Only one of the two facing slots emptied is still refused.
  EXPECT_EQ(error_of(connect_tmesh_points(mesh, p, q, D::Right, 1.0)), GeometryError{TmeshExistingConnection{}});
  const auto self = connect_tmesh_points(mesh, p, p, D::Right, 1.0);
  EXPECT_EQ(error_of(self), GeometryError{TmeshExistingControlPoint{}});
  EXPECT_EQ(to_string(self.error()), "A control point with the same knot coordinates already exists.");
  const auto missing = connect_tmesh_points(mesh, p, 7, D::Right, 1.0);
  EXPECT_EQ(error_of(missing), GeometryError{TmeshControlPointNotFound{}});
  EXPECT_EQ(to_string(missing.error()), "Cannot locate the desired control point in the T-mesh.");
  // Refusals leave both points as they were.
  EXPECT_EQ(mesh.control_point(p).connection(D::Right), TmeshConnection{TmeshEmptySlot{}});
  EXPECT_EQ(mesh.control_point(q).connection(D::Left), TmeshConnection{TmeshEdgeSlot{1.0}});
}

TEST(Tmesh, ConnectLinksBothEndsAndPlacesTheSecondPoint) {
  struct Case {
    D d;
    double k;
    Point2 q_at;
  };
  const Case cases[] = {
      {D::Right, 2.0, {3.0, 5.0}},
      {D::Down, 0.5, {1.0, 4.5}},
      {D::Up, 1.5, {1.0, 6.5}},
      {D::Left, 0.25, {0.75, 5.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "direction " << slot_index(c.d));
    Tmesh mesh;
    const std::size_t p = mesh.add_control_point({0, 0, 0});
    const std::size_t q = mesh.add_control_point({1, 0, 0});
    mesh.control_point(p).set_knot_coordinates({1.0, 5.0});
    mesh.control_point(p).set_connection(c.d, TmeshEmptySlot{});
    mesh.control_point(q).set_connection(opposite(c.d), TmeshEmptySlot{});
    ASSERT_TRUE(connect_tmesh_points(mesh, p, q, c.d, c.k));
    EXPECT_EQ(mesh.control_point(q).knot_coordinates(), c.q_at);
    EXPECT_EQ(mesh.control_point(p).connection(c.d), TmeshConnection{(TmeshPointSlot{q, c.k})});
    EXPECT_EQ(mesh.control_point(q).connection(opposite(c.d)), TmeshConnection{(TmeshPointSlot{p, c.k})});
    EXPECT_EQ(mesh.control_point(q).neighbour(opposite(c.d)), p);
    EXPECT_EQ(mesh.control_point(q).knot_interval(opposite(c.d)), c.k);
  }
}

// A chain 0 -> 1 -> 2 -> 3 to the right with intervals 0.5, 0.25, 0.25;
// point 3 has an Up connection to point 4.
Tmesh chain_mesh() {
  Tmesh mesh;
  for (int i = 0; i < 5; ++i) mesh.add_control_point({static_cast<double>(i), 0, 0});
  for (std::size_t i = 0; i < 5; ++i) {
    for (D d : kTmeshDirections) mesh.control_point(i).set_connection(d, TmeshEmptySlot{});
  }
  EXPECT_TRUE(connect_tmesh_points(mesh, 0, 1, D::Right, 0.5));
  EXPECT_TRUE(connect_tmesh_points(mesh, 1, 2, D::Right, 0.25));
  EXPECT_TRUE(connect_tmesh_points(mesh, 2, 3, D::Right, 0.25));
  EXPECT_TRUE(connect_tmesh_points(mesh, 3, 4, D::Up, 1.0));
  return mesh;
}

TEST(Tmesh, WalkToConnection) {
  const Tmesh mesh = chain_mesh();
  const auto walk = [&](std::size_t from, D along, D target) {
    return tmesh_walk_to_connection(mesh, mesh.control_point(from).slots(), along, target);
  };
  // Three steps, the third point reached has the Up connection.
  auto end = walk(0, D::Right, D::Up);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->point, 3U);
  EXPECT_DOUBLE_EQ(end->distance, 1.0);
  // One step: the first point reached already qualifies.
  end = walk(2, D::Right, D::Up);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->point, 3U);
  EXPECT_DOUBLE_EQ(end->distance, 0.25);
  // The start itself is never tested.
  end = walk(4, D::Down, D::Left);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->point, 3U);

  // Point 3 has neither a Down connection nor anything further right.
  EXPECT_EQ(error_of(walk(0, D::Right, D::Down)), GeometryError{TmeshConnectionNotFound{}});
  // An empty start slot, and an edge condition in the start slot.
  EXPECT_EQ(error_of(walk(0, D::Left, D::Up)), GeometryError{TmeshConnectionNotFound{}});
  TmeshSlots edge = mesh.control_point(0).slots();
  edge[slot_index(D::Left)] = TmeshEdgeSlot{1.0};
  EXPECT_EQ(error_of(tmesh_walk_to_connection(mesh, edge, D::Left, D::Up)),
            GeometryError{TmeshControlPointNotFound{}});
}

TEST(Tmesh, WalkOverMalformedLinksEndsInAnError) {
  // Links that only a damaged stored mesh can hold: a neighbour index past
  // the list, and a ring of connections that never meets the target.
  Tmesh mesh;
  for (int i = 0; i < 3; ++i) mesh.add_control_point({0, 0, 0});
  for (std::size_t i = 0; i < 3; ++i) {
    for (D d : kTmeshDirections) mesh.control_point(i).set_connection(d, TmeshEmptySlot{});
    mesh.control_point(i).set_connection(D::Right, TmeshPointSlot{(i + 1) % 3, 1.0});
  }
  EXPECT_EQ(error_of(tmesh_walk_to_connection(mesh, mesh.control_point(0).slots(), D::Right, D::Up)),
            GeometryError{TmeshMalformedMesh{}});
  mesh.control_point(1).set_connection(D::Right, TmeshPointSlot{99, 1.0});
  EXPECT_EQ(error_of(tmesh_walk_to_connection(mesh, mesh.control_point(0).slots(), D::Right, D::Up)),
            GeometryError{TmeshControlPointNotFound{}});
  // Evaluation of such a mesh stops the operation instead of reading past
  // the list.
  EXPECT_THROW((void)tspline_surface_subs(mesh, 0.5, 0.5), core::KernelFault);
}

// ---- Basis ----------------------------------------------------------------------------------

TEST(Tspline, CubicBasisAtTheKnots) {
  const std::array<double, 5> t{0, 1, 2, 3, 4};
  const double expected[] = {0.0, 1.0 / 6.0, 2.0 / 3.0, 1.0 / 6.0, 0.0};
  for (int i = 0; i < 5; ++i) {
    EXPECT_NEAR(tspline_cubic_basis(t, i), expected[i], 1e-15) << "x=" << i;
  }
  EXPECT_EQ(tspline_cubic_basis(t, -0.5), 0.0);
  EXPECT_EQ(tspline_cubic_basis(t, std::nan("")), 0.0);
}

TEST(Tspline, BasisPartitionOfUnityWithRepeatedKnots) {
  // The cubics over the consecutive windows of one knot vector sum to one
  // inside its full span, also where knots repeat.
  const std::vector<double> knots{0, 0, 0, 0, 0.5, 1, 1, 2, 3, 3, 3, 3};
  for (double x = 0.0; x < 3.0; x += 0.0625) {
    double sum = 0.0;
    for (std::size_t i = 0; i + 4 < knots.size(); ++i) {
      sum += tspline_cubic_basis({knots[i], knots[i + 1], knots[i + 2], knots[i + 3], knots[i + 4]}, x);
    }
    EXPECT_NEAR(sum, 1.0, 1e-14) << "x=" << x;
  }
}

TEST(Tspline, BasisDerivativesMatchDifferences) {
  const std::array<double, 5> windows[] = {{0, 1, 2, 3, 4}, {0, 0, 0, 1, 2}, {0, 1, 1, 1, 2}, {-1, 0.5, 2, 2, 3}};
  for (const auto& t : windows) {
    for (double x = t[0] + 0.05; x < t[4] - 0.05; x += 0.1) {
      SCOPED_TRACE(testing::Message() << "t=(" << t[0] << "," << t[1] << "," << t[2] << "," << t[3] << ","
                                      << t[4] << ") x=" << x);
      for (std::size_t k = 1; k <= 2; ++k) {
        const double numeric =
            (tspline_basis_der(t, k - 1, x + kH) - tspline_basis_der(t, k - 1, x - kH)) / (2.0 * kH);
        // Near a knot the difference straddles two pieces; skip those.
        bool straddles = false;
        for (double knot : t) straddles = straddles || std::abs(x - knot) < 2.0 * kH;
        if (!straddles) {
          EXPECT_NEAR(tspline_basis_der(t, k, x), numeric, 1e-4);
        }
      }
    }
  }
  // The third derivative of the uniform cubic is 1 on its first piece.
  EXPECT_NEAR(tspline_basis_der({0, 1, 2, 3, 4}, 3, 0.5), 1.0, 1e-3);
  EXPECT_EQ(tspline_basis_der({0, 1, 2, 3, 4}, 1, 4.0), 0.0);
}

// ---- Knot inference ---------------------------------------------------------------------------

TEST(Tspline, KnotInferenceOfARegularGrid) {
  const Tmesh mesh = grid_mesh(4, 1.0);
  EXPECT_FALSE(mesh.knot_vectors());
  ASSERT_TRUE(tmesh_generate_knot_vectors(mesh));
  const auto knots = *mesh.knot_vectors();
  ASSERT_EQ(knots.size(), 16U);
  expect_knots(knots[1 * 4 + 1].u, {-1, 0, 1, 2, 3});
  expect_knots(knots[1 * 4 + 1].v, {-1, 0, 1, 2, 3});
  // An edge contributes its interval once and then zero.
  expect_knots(knots[0].u, {-1, -1, 0, 1, 2});
  expect_knots(knots[0].v, {-1, -1, 0, 1, 2});
  expect_knots(knots[3 * 4 + 2].u, {1, 2, 3, 4, 4});
  expect_knots(knots[3 * 4 + 2].v, {0, 1, 2, 3, 4});
}

TEST(Tspline, KnotInferenceOfEdgeIntervalsAndUnsortedKnots) {
  Tmesh mesh = grid_mesh(3, 1.0);
  // The right border point in the middle row, at s = 2.
  mesh.control_point(2 * 3 + 1).set_connection(D::Right, TmeshEdgeSlot{0.5});
  // A negative edge interval puts the knots out of order; they are stored sorted.
  mesh.control_point(0 * 3 + 1).set_connection(D::Left, TmeshEdgeSlot{-3.0});
  ASSERT_TRUE(tmesh_generate_knot_vectors(mesh));
  const auto knots = *mesh.knot_vectors();
  expect_knots(knots[2 * 3 + 1].u, {0, 1, 2, 2.5, 2.5});
  expect_knots(knots[0 * 3 + 1].u, {0, 1, 2, 3, 3});
}

TEST(Tspline, KnotInferenceAcrossATJunction) {
  const Tmesh mesh = t_junction_mesh();
  ASSERT_TRUE(tmesh_generate_knot_vectors(mesh));
  const auto knots = *mesh.knot_vectors();
  // The junction's vertical rays leave it into faces and find the knot lines
  // at t = 2, 3 above and t = 0 and the border below.
  expect_knots(knots.back().u, {0, 1, 1.5, 2, 3});
  expect_knots(knots.back().v, {-1, 0, 1, 2, 3});
  // Its horizontal neighbours see the junction's knot line at s = 1.5.
  expect_knots(knots[1 * 4 + 1].u, {-1, 0, 1, 1.5, 2});
  expect_knots(knots[2 * 4 + 1].u, {1, 1.5, 2, 3, 4});
  // Points off the junction's row are unaffected.
  expect_knots(knots[1 * 4 + 2].u, {-1, 0, 1, 2, 3});

  // Rays that must meet the line back on the ray's own line: a second
  // junction right above, connected upwards only.
  Tmesh twin = t_junction_mesh();
  const std::size_t low = twin.size() - 1;
  const std::size_t a = 1 * 4 + 2;
  const std::size_t b = 2 * 4 + 2;
  twin.control_point(a).set_connection(D::Right, TmeshEmptySlot{});
  twin.control_point(b).set_connection(D::Left, TmeshEmptySlot{});
  const std::size_t j = twin.add_control_point({1.5, 2.0, 0.0});
  for (D d : kTmeshDirections) twin.control_point(j).set_connection(d, TmeshEmptySlot{});
  ASSERT_TRUE(connect_tmesh_points(twin, a, j, D::Right, 0.5));
  ASSERT_TRUE(connect_tmesh_points(twin, j, b, D::Right, 0.5));
  const std::size_t top = twin.add_control_point({1.5, 3.0, 0.0});
  for (D d : kTmeshDirections) twin.control_point(top).set_connection(d, TmeshEmptySlot{});
  twin.control_point(top).set_connection(D::Up, TmeshEdgeSlot{1.0});
  twin.control_point(1 * 4 + 3).set_connection(D::Right, TmeshEmptySlot{});
  twin.control_point(2 * 4 + 3).set_connection(D::Left, TmeshEmptySlot{});
  ASSERT_TRUE(connect_tmesh_points(twin, 1 * 4 + 3, top, D::Right, 0.5));
  ASSERT_TRUE(connect_tmesh_points(twin, top, 2 * 4 + 3, D::Right, 0.5));
  ASSERT_TRUE(connect_tmesh_points(twin, j, top, D::Up, 1.0));
  ASSERT_TRUE(tmesh_generate_knot_vectors(twin));
  const auto twin_knots = *twin.knot_vectors();
  expect_knots(twin_knots[low].v, {-1, 0, 1, 2, 3});
  expect_knots(twin_knots[j].v, {0, 1, 2, 3, 4});
}

std::size_t at5(std::size_t i, std::size_t j) { return i * 5 + j; }

// Every connection is matched from the other end with the same interval, and
// the knot coordinates agree with the intervals.
void expect_consistent(const Tmesh& mesh) {
  for (std::size_t p = 0; p < mesh.size(); ++p) {
    for (D d : kTmeshDirections) {
      const auto q = mesh.control_point(p).neighbour(d);
      if (!q) continue;
      ASSERT_LT(*q, mesh.size());
      EXPECT_EQ(mesh.control_point(*q).neighbour(opposite(d)), p) << p << " " << slot_index(d);
      const double k = *mesh.control_point(p).knot_interval(d);
      EXPECT_EQ(mesh.control_point(*q).knot_interval(opposite(d)), k);
      const Point2 a = mesh.control_point(p).knot_coordinates();
      const Point2 b = mesh.control_point(*q).knot_coordinates();
      const bool vertical = d == D::Up || d == D::Down;
      const double sign = d == D::Up || d == D::Right ? 1.0 : -1.0;
      EXPECT_NEAR(vertical ? b.y - a.y : b.x - a.x, sign * k, 1e-12);
      EXPECT_NEAR(vertical ? b.x - a.x : b.y - a.y, 0.0, 1e-12);
    }
  }
}

TEST(Tspline, KnotInferenceThroughFaces) {
  // Each fixture is the 5 x 5 integer grid with a T-junction J at (2.5, 1)
  // whose upward ray crosses a face and must find the knot lines above it.
  struct Case {
    const char* name;
    std::function<void(Tmesh&)> edit;
    std::array<double, 5> j_v;
    // More points of the fixture: index and v knots.
    std::vector<std::pair<std::size_t, std::array<double, 5>>> more_v;
  };
  const Case cases[] = {
      // The face's top edge has a vertical line at s = 2.2 before the ray's
      // line; past it, the face above is split at t = 2.5.
      {"line before the ray",
       [](Tmesh& m) {
         const std::size_t p1 = split(m, at5(2, 2), D::Right, 0.2);
         const std::size_t p3 = split(m, at5(2, 3), D::Right, 0.2);
         join(m, p1, p3, D::Up, 1.0);
         const std::size_t p2 = split(m, p1, D::Up, 0.5);
         const std::size_t p4 = split(m, at5(3, 2), D::Up, 0.5);
         join(m, p2, p4, D::Right, 0.8);
       },
       {-1, 0, 1, 2, 2.5},
       {}},
      // A vertical line starts on the ray's own line at (2.5, 2); a
      // T-junction at (2, 2.5) on the parallel line s = 2 must not count.
      {"line on the ray",
       [](Tmesh& m) {
         const std::size_t p = split(m, at5(2, 2), D::Right, 0.5);
         const std::size_t q = split(m, at5(2, 3), D::Right, 0.5);
         join(m, p, q, D::Up, 1.0);
         const std::size_t r = split(m, at5(2, 2), D::Up, 0.5);
         const std::size_t l = split(m, at5(1, 2), D::Up, 0.5);
         join(m, l, r, D::Right, 1.0);
       },
       {-1, 0, 1, 2, 3},
       // (2.5, 3): down through (2.5, 2) into the face below it; (2, 2.5).
       {{27, {1, 2, 3, 4, 5}}, {28, {1, 2, 2.5, 3, 4}}}},
      // The face's top-left corner (2, 2) has no upward connection, so the
      // face above starts further left, at s = 1.
      {"corner without a line above",
       [](Tmesh& m) {
         make_room(m, at5(2, 2), D::Up);
       },
       {-1, 0, 1, 2, 3},
       {{at5(2, 2), {0, 1, 2, 3, 4}}, {at5(2, 3), {1, 2, 3, 4, 5}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tmesh mesh = grid_mesh(5, 1.0);
    const std::size_t j = split(mesh, at5(2, 1), D::Right, 0.5);
    c.edit(mesh);
    expect_consistent(mesh);
    const auto generated = tmesh_generate_knot_vectors(mesh);
    ASSERT_TRUE(generated) << to_string(generated.error());
    const auto knots = *mesh.knot_vectors();
    expect_knots(knots[j].u, {1, 2, 2.5, 3, 4});
    expect_knots(knots[j].v, c.j_v);
    for (const auto& [i, v] : c.more_v) {
      SCOPED_TRACE(testing::Message() << "point " << i);
      expect_knots(knots.at(i).v, v);
    }
  }
}

TEST(Tspline, KnotInferenceFailures) {
  // A junction with no connection above it and none to its left to turn along.
  Tmesh mesh = t_junction_mesh();
  const std::size_t j = mesh.size() - 1;
  const std::size_t a = 1 * 4 + 1;
  mesh.control_point(j).set_connection(D::Left, TmeshEmptySlot{});
  mesh.control_point(a).set_connection(D::Right, TmeshEmptySlot{});
  mesh.store_knot_vectors({});
  EXPECT_EQ(error_of(tmesh_generate_knot_vectors(mesh)), GeometryError{TmeshConnectionNotFound{}});
  // The cache is left as it was.
  ASSERT_TRUE(mesh.knot_vectors());
  EXPECT_TRUE(mesh.knot_vectors()->empty());
  mesh.clear_knot_vectors();
  try {
    (void)tspline_surface_subs(mesh, 1.0, 1.0);
    ADD_FAILURE() << "no fault";
  } catch (const core::KernelFault& f) {
    EXPECT_STREQ(f.what(), "T-mesh evaluation failed: TmeshConnectionNotFound");
  }

  // A NaN knot coordinate stops the inference.
  Tmesh nan_mesh = grid_mesh(2, 1.0);
  nan_mesh.control_point(0).set_knot_coordinates({std::nan(""), 0.0});
  EXPECT_THROW((void)tmesh_generate_knot_vectors(nan_mesh), core::KernelFault);
}

// ---- Evaluation -------------------------------------------------------------------------------

TEST(Tspline, RegularGridIsTheBicubicBspline) {
  // With unit weights the blend equals the B-spline surface over the global
  // knots wherever that surface's basis sums to one.
  const Tmesh mesh = grid_mesh(4, 1.0);
  std::vector<std::vector<Point3>> net(4);
  for (std::size_t i = 0; i < 4; ++i) {
    for (std::size_t j = 0; j < 4; ++j) net[i].push_back(mesh.control_point(i * 4 + j).point());
  }
  const KnotVec global{{-1, -1, 0, 1, 2, 3, 4, 4}};
  const auto oracle = bspline_surface_new_or_panic<Point3>({global, global}, std::move(net));
  for (double u : {1.0, 1.25, 1.5, 1.9}) {
    for (double v : {1.1, 1.5, 1.75}) {
      SCOPED_TRACE(testing::Message() << "u=" << u << " v=" << v);
      expect_vector_near(core::to_vector(tspline_surface_subs(mesh, u, v)), bspline_surface_der_mn(oracle, 0, 0, u, v),
                  1e-12);
      for (std::size_t m = 0; m <= 2; ++m) {
        for (std::size_t n = 0; n <= 2; ++n) {
          expect_vector_near(tspline_surface_eval(mesh, m, n, u, v), bspline_surface_der_mn(oracle, m, n, u, v), 1e-9);
        }
      }
    }
  }
}

// The surface kind's view: point, first and second derivatives against
// central differences, and the unit normal, over a regular grid on
// [0, 1] x [0, 1] and over the T-junction mesh, where the normalisation is
// not trivial.
TEST(Tspline, KindDerivativesAndNormalAgainstDifferences) {
  struct Case {
    const char* name;
    Tmesh mesh;
    std::vector<std::pair<double, double>> uv;
  };
  const Case cases[] = {
      {"grid", grid_mesh(4, 1.0 / 3.0), {{0.0, 0.0}, {0.2, 0.7}, {0.5, 0.5}, {0.9, 0.35}, {1.0, 1.0}}},
      {"t-junction", t_junction_mesh(), {{1.2, 1.3}, {1.5, 0.5}, {1.7, 1.6}, {0.4, 2.2}, {2.6, 0.8}}},
  };
  struct Order {
    std::size_t m, n;  // the derivative checked
    std::size_t lm, ln;  // the lower order differenced
    bool in_u;
  };
  const Order orders[] = {{1, 0, 0, 0, true},  {0, 1, 0, 0, false}, {2, 0, 1, 0, true},
                          {1, 1, 1, 0, false}, {0, 2, 0, 1, false}, {2, 2, 2, 1, false}};
  for (const auto& c : cases) {
    for (const auto& [u, v] : c.uv) {
      SCOPED_TRACE(testing::Message() << c.name << " u=" << u << " v=" << v);
      const Point3 p = tspline_surface_subs(c.mesh, u, v);
      EXPECT_EQ(core::to_vector(p), tspline_surface_eval(c.mesh, 0, 0, u, v));
      EXPECT_EQ(core::to_vector(p), tspline_surface_numeric_ders(c.mesh, 0, 0, u, v));
      for (const auto& o : orders) {
        SCOPED_TRACE(testing::Message() << "order (" << o.m << ", " << o.n << ")");
        const double du = o.in_u ? kH : 0.0;
        const double dv = o.in_u ? 0.0 : kH;
        const Vector3 numeric = (tspline_surface_eval(c.mesh, o.lm, o.ln, u + du, v + dv) -
                                 tspline_surface_eval(c.mesh, o.lm, o.ln, u - du, v - dv)) /
                                (2.0 * kH);
        expect_vector_near(tspline_surface_eval(c.mesh, o.m, o.n, u, v), numeric, 5e-4 * (1.0 + core::magnitude(numeric)));
      }
      // The unit normal as the surface kinds form it, against the normal of
      // the differenced tangents.
      const Vector3 su = tspline_surface_numeric_ders(c.mesh, 1, 0, u, v);
      const Vector3 sv = tspline_surface_numeric_ders(c.mesh, 0, 1, u, v);
      const Vector3 normal = core::normalize(core::cross(su, sv));
      const Vector3 su_num = (core::to_vector(tspline_surface_subs(c.mesh, u + kH, v)) -
                              core::to_vector(tspline_surface_subs(c.mesh, u - kH, v))) /
                             (2.0 * kH);
      const Vector3 sv_num = (core::to_vector(tspline_surface_subs(c.mesh, u, v + kH)) -
                              core::to_vector(tspline_surface_subs(c.mesh, u, v - kH))) /
                             (2.0 * kH);
      expect_vector_near(normal, core::normalize(core::cross(su_num, sv_num)), 1e-6);
      EXPECT_NEAR(core::magnitude(normal), 1.0, 1e-12);
    }
  }
}

TEST(Tspline, HigherDerivativesDifferenceTheOrderBelow) {
  const Tmesh mesh = t_junction_mesh();
  const double u = 1.3;
  const double v = 1.4;
  // (3, 0) from the analytic second derivative in u.
  EXPECT_EQ(tspline_surface_numeric_ders(mesh, 3, 0, u, v),
            (tspline_surface_eval(mesh, 2, 0, u + kH, v) - tspline_surface_eval(mesh, 2, 0, u - kH, v)) / (2.0 * kH));
  // (0, 3) differences in v only.
  const auto d03 = [&](double uu) {
    return (tspline_surface_eval(mesh, 0, 2, uu, v + kH) - tspline_surface_eval(mesh, 0, 2, uu, v - kH)) / (2.0 * kH);
  };
  EXPECT_EQ(tspline_surface_numeric_ders(mesh, 0, 3, u, v), d03(u));
  // (1, 3) differences in u once, then in v.
  EXPECT_EQ(tspline_surface_numeric_ders(mesh, 1, 3, u, v), (d03(u + kH) - d03(u - kH)) / (2.0 * kH));
  EXPECT_THROW((void)tspline_surface_eval(mesh, 3, 0, u, v), core::KernelFault);
}

TEST(Tspline, OutsideEverySupportAndEmptyMeshGiveNaN) {
  const Tmesh mesh = grid_mesh(4, 1.0);
  const Tmesh empty;
  for (const Point3 p : {tspline_surface_subs(mesh, 10.0, 0.5), tspline_surface_subs(empty, 0.5, 0.5)}) {
    EXPECT_TRUE(std::isnan(p.x) && std::isnan(p.y) && std::isnan(p.z));
  }
  EXPECT_TRUE(std::isnan(tspline_surface_eval(mesh, 1, 0, 0.5, -7.0).x));
}

TEST(Tspline, ThreadsEvaluatingAFreshCopyAgree) {
  const Tmesh source = t_junction_mesh();
  for (int round = 0; round < 20; ++round) {
    const TsplineSurface fresh{Tmesh(source)};
    Point3 a;
    Point3 b;
    std::thread first([&] { a = tspline_surface_subs(fresh, 1.6, 1.2); });
    std::thread second([&] { b = tspline_surface_subs(fresh, 1.6, 1.2); });
    first.join();
    second.join();
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, tspline_surface_subs(source, 1.6, 1.2));
  }
}

// ---- Copies, transforms, axis exchange, content ------------------------------------------------------

TEST(Tspline, CopySharesNothingAndStartsWithoutKnotVectors) {
  const Tmesh source = grid_mesh(2, 1.0);
  (void)tspline_surface_subs(source, 0.5, 0.5);
  ASSERT_TRUE(source.knot_vectors());
  Tmesh copy(source);
  EXPECT_FALSE(copy.knot_vectors());
  ASSERT_EQ(copy.size(), 4U);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(copy.control_point(i).point(), source.control_point(i).point());
    EXPECT_EQ(copy.control_point(i).slots(), source.control_point(i).slots());
    EXPECT_EQ(copy.control_point(i).knot_coordinates(), source.control_point(i).knot_coordinates());
  }
  copy.control_point(3).set_point({9, 9, 9});
  EXPECT_NE(source.control_point(3).point(), (Point3{9, 9, 9}));
  // A surface copy copies the mesh too.
  const TsplineSurface surface{Tmesh(source)};
  TsplineSurface other = surface;
  other.mesh().control_point(0).set_point({7, 7, 7});
  EXPECT_NE(surface.mesh().control_point(0).point(), (Point3{7, 7, 7}));
}

TEST(Tspline, TransformMovesPointsAndClearsTheCache) {
  Tmesh mesh = grid_mesh(3, 1.0);
  const Tmesh before(mesh);
  (void)tspline_surface_subs(mesh, 0.5, 0.5);
  tmesh_transform_control_points(mesh, core::Matrix4::from_translation({1, -2, 0.5}));
  EXPECT_FALSE(mesh.knot_vectors());
  for (std::size_t i = 0; i < mesh.size(); ++i) {
    EXPECT_EQ(mesh.control_point(i).point(), before.control_point(i).point() + (Vector3{1, -2, 0.5}));
  }
  // A projective row divides each point by its own W.
  core::Matrix4 projective = core::Matrix4::identity();
  projective(3, 0) = 1.0;  // W = x + 1
  Tmesh divided(before);
  tmesh_transform_control_points(divided, projective);
  for (std::size_t i = 0; i < divided.size(); ++i) {
    const Point3 p = before.control_point(i).point();
    const double w = p.x + 1.0;
    EXPECT_EQ(divided.control_point(i).point(), (Point3{p.x / w, p.y / w, p.z / w}));
  }
  // The blend is affine invariant, so a transformed surface's point is the
  // transformed point.
  core::Matrix4 affine = core::Matrix4::from_translation({3, 0, -1});
  affine(0, 1) = 0.4;
  affine(2, 2) = 2.0;
  const TsplineSurface surface{t_junction_mesh()};
  const TsplineSurface moved = tspline_surface_transformed(surface, affine);
  for (const auto& [u, v] : {std::pair{1.2, 1.3}, std::pair{2.5, 0.5}}) {
    const Point3 expected = core::to_point(affine * core::to_homogeneous(tspline_surface_subs(surface, u, v)));
    expect_vector_near(core::to_vector(tspline_surface_subs(moved, u, v)), core::to_vector(expected), 1e-12);
  }
}

TEST(Tspline, InversionExchangesTheParameters) {
  const TsplineSurface surface{t_junction_mesh()};
  const TsplineSurface inverted = tspline_surface_inverted(surface);
  EXPECT_FALSE(inverted.mesh().knot_vectors());
  for (const auto& [u, v] : {std::pair{1.2, 1.3}, std::pair{1.6, 0.4}, std::pair{0.3, 2.7}}) {
    SCOPED_TRACE(testing::Message() << "u=" << u << " v=" << v);
    expect_vector_near(core::to_vector(tspline_surface_subs(inverted, v, u)),
                core::to_vector(tspline_surface_subs(surface, u, v)), 1e-12);
    expect_vector_near(tspline_surface_eval(inverted, 0, 1, v, u), tspline_surface_eval(surface, 1, 0, u, v), 1e-10);
    expect_vector_near(tspline_surface_eval(inverted, 2, 1, v, u), tspline_surface_eval(surface, 1, 2, u, v), 1e-9);
  }
}

std::vector<std::uint8_t> content(const Tmesh& mesh) {
  std::vector<std::uint8_t> out;
  tmesh_hash_content(mesh, {[](void* ctx, const void* bytes, std::size_t size) {
                              auto* v = static_cast<std::vector<std::uint8_t>*>(ctx);
                              const auto* b = static_cast<const std::uint8_t*>(bytes);
                              v->insert(v->end(), b, b + size);
                            },
                            &out});
  return out;
}

TEST(Tspline, ContentBytes) {
  const Tmesh mesh = grid_mesh(2, 1.0);
  const auto base = content(mesh);
  // 8 bytes of count, then per point 5 doubles and four slots: two edges
  // (1 + 8) and two connections (1 + 8 + 8).
  EXPECT_EQ(base.size(), 8U + 4U * (5U * 8U + 2U * 9U + 2U * 17U));
  EXPECT_EQ(content(Tmesh(mesh)), base);

  const std::vector<std::function<void(Tmesh&)>> changes = {
      [](Tmesh& m) { m.control_point(1).set_point({0, 1, 1e-9}); },
      [](Tmesh& m) { m.control_point(2).set_knot_coordinates({1.0, -0.0}); },
      [](Tmesh& m) { m.control_point(0).set_connection(D::Left, TmeshEdgeSlot{1.5}); },
      [](Tmesh& m) { m.control_point(0).set_connection(D::Left, TmeshEmptySlot{}); },
      [](Tmesh& m) { m.control_point(0).set_connection(D::Up, TmeshPointSlot{1, 2.0}); },
      [](Tmesh& m) { m.control_point(0).set_connection(D::Up, TmeshPointSlot{3, 1.0}); },
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    Tmesh changed(mesh);
    changes[i](changed);
    EXPECT_NE(content(changed), base) << "change " << i;
  }
  // A neighbour missing from the list is written as the point's own index.
  Tmesh missing(mesh);
  Tmesh own(mesh);
  missing.control_point(0).set_connection(D::Up, TmeshPointSlot{42, 1.0});
  own.control_point(0).set_connection(D::Up, TmeshPointSlot{0, 1.0});
  EXPECT_EQ(content(missing), content(own));
}

}  // namespace
}  // namespace lv::geometry
