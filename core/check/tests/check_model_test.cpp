/*
 * Pins what build_check_model derives from a display mesh: face kinds, areas, edge convexity,
 * bounding boxes and the search hierarchy. Handmade meshes give numbers that can be worked out
 * exactly, while kernel bodies are built twice, fitted from the mesh and with the kernel's
 * measurements, and both ways must agree. Further tests feed contradicting kernel records,
 * degenerate polylines, missing faces and inconsistent ranges. The last one covers the helpers
 * that pick a representative triangle and list the plane faces.
 */
#include "core/check/check_model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/check/tests/check_meshes.hpp"
#include "core/check/tests/kernel_bodies.hpp"
#include "core/check/triangle_ops.hpp"

namespace lv::check {
namespace {

using core::Point3;
using core::Vector3;
using testing::MeshBuilder;

// Sets no kernel measurements, so a model built from this alone is fitted from the mesh and
// reports measured as false.
CheckBodyInput input_of(api::MeshBuffers mesh) {
  CheckBodyInput input;
  input.body_id = "b1";
  input.mesh = std::move(mesh);
  return input;
}

// Finds an edge by its midpoint, since the ids of a cut body's edges are not known to the tests.
// The pointer refers into m.edges and lives no longer than m; it is null when no midpoint lies
// within 0.001.
const CheckEdge* edge_near(const CheckModel& m, const Point3& p) {
  for (const CheckEdge& e : m.edges) {
    if (core::distance(e.midpoint, p) < 1e-3) return &e;
  }
  return nullptr;
}

TEST(CheckModel, BoxFacesEdgesAndBoxes) {
  const CheckModel m = build_check_model(input_of(testing::box_mesh({0, 0, 0}, {40, 30, 20}, 3)));
  ASSERT_EQ(m.faces.size(), 6u);
  const Vector3 normals[6] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
  // In face order: 30 × 20, 40 × 20 and 40 × 30, each for a pair of opposite faces.
  const double areas[6] = {600, 600, 800, 800, 1200, 1200};
  for (std::size_t f = 0; f < 6; ++f) {
    SCOPED_TRACE(f);
    const CheckFace& face = m.faces[f];
    EXPECT_EQ(face.kind, FaceKind::Plane);
    ASSERT_TRUE(face.normal);
    EXPECT_NEAR(core::dot(*face.normal, normals[f]), 1.0, 1e-12);
    EXPECT_NEAR(face.area, areas[f], 1e-9);
    // A 3 × 3 grid of quads, two triangles each.
    EXPECT_EQ(face.triangles.size(), 18u);
    EXPECT_FALSE(face.concave);
  }
  EXPECT_EQ(m.triangles.size(), 108u);
  // Triangles are numbered face by face, 18 to a face, so number 20 belongs to the second one.
  EXPECT_EQ(m.triangle_face[20], 1u);
  EXPECT_EQ(m.box_min, (Point3{0, 0, 0}));
  EXPECT_EQ(m.box_max, (Point3{40, 30, 20}));
  EXPECT_NEAR(m.diagonal, std::sqrt(40.0 * 40 + 30 * 30 + 20 * 20), 1e-12);
  EXPECT_EQ(m.faces[5].box_min, (Point3{0, 0, 20}));
  // Every outer edge of a block is convex between its two faces.
  ASSERT_EQ(m.edges.size(), 12u);
  for (const CheckEdge& e : m.edges) {
    SCOPED_TRACE(e.edge_id);
    EXPECT_EQ(e.kind, EdgeKind::Line);
    EXPECT_EQ(e.convexity, EdgeConvexity::Convex);
    EXPECT_EQ(e.faces.size(), 2u);
  }
  const CheckEdge& first = m.edges[0];  // (0,0,0) to (40,0,0): faces -y and -z
  EXPECT_EQ(first.midpoint, (Point3{20, 0, 0}));
  EXPECT_EQ(first.length, 40.0);
  EXPECT_EQ(first.tangent, (Vector3{1, 0, 0}));
  std::vector<std::size_t> faces = first.faces;
  // Sorted first because the order of an edge's two faces is not part of the expectation.
  std::sort(faces.begin(), faces.end());
  EXPECT_EQ(faces, (std::vector<std::size_t>{2, 4}));
  EXPECT_TRUE(m.holes.empty());
  // Six empty entries: no face belongs to a hole.
  EXPECT_EQ(m.face_hole, std::vector<std::optional<std::size_t>>(6));
  EXPECT_FALSE(m.bvh.nodes.empty());
  EXPECT_FALSE(m.measured);
}

TEST(CheckModel, ConvexityOfKernelBodies) {
  // An L-shaped block: the inside corner is concave, the outside ones convex.
  const api::BodyHandle l_block =
      testing::cut(testing::block({0, 0, 0}, {40, 30, 20}), testing::block({10, 10, -1}, {41, 31, 21}));
  // Fitting and kernel data must lead to the same verdicts.
  for (const bool measured : {false, true}) {
    SCOPED_TRACE(measured ? "with the kernel's data" : "fitted");
    const CheckModel m = build_check_model(testing::body_input(l_block, measured));
    EXPECT_EQ(m.measured, measured);
    // The cutter's corner at x = y = 10 leaves a vertical edge over z = 0 to 20, whose midpoint is
    // at z = 10.
    const CheckEdge* inside = edge_near(m, {10, 10, 10});
    ASSERT_NE(inside, nullptr);
    EXPECT_EQ(inside->convexity, EdgeConvexity::Concave);
    // In turn: the top edge at the end of the x leg, the long bottom edge at x = 0, and a vertical
    // edge at the end of each leg.
    for (const Point3& outside : {Point3{40, 5, 20}, Point3{0, 15, 0}, Point3{40, 0, 10}, Point3{10, 30, 10}}) {
      const CheckEdge* e = edge_near(m, outside);
      ASSERT_NE(e, nullptr) << core::to_debug_string(outside);
      EXPECT_EQ(e->convexity, EdgeConvexity::Convex) << core::to_debug_string(outside);
      EXPECT_EQ(e->kind, EdgeKind::Line);
    }
    for (const CheckFace& f : m.faces) EXPECT_EQ(f.kind, FaceKind::Plane);
  }
}

TEST(CheckModel, BendAngleAgainstTheSmoothLimit) {
  // Two 10 x 10 faces sharing the edge along y at x = 0, the second bent
  // down by the angle: convex beyond about 1.15 degrees, smooth within.
  struct Case {
    double degrees;
    EdgeConvexity expected;
  };
  // The limit of about 1.15 degrees is 0.02 radians; 1.1 degrees (0.0192) and 1.3 degrees (0.0227)
  // bracket it closely. A negative angle bends the second face up and turns the edge concave.
  const Case cases[] = {{0.5, EdgeConvexity::Smooth},
                        {1.1, EdgeConvexity::Smooth},
                        {1.3, EdgeConvexity::Convex},
                        {30, EdgeConvexity::Convex},
                        {-30, EdgeConvexity::Concave}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.degrees);
    const double a = c.degrees * std::numbers::pi / 180;
    const Vector3 down{std::cos(a), 0, -std::sin(a)};
    MeshBuilder b;
    b.grid_face(0, {-10, 0, 0}, {10, 0, 0}, {0, 10, 0}, 2, 2);
    b.grid_face(1, {0, 0, 0}, down * 10.0, {0, 10, 0}, 2, 2);
    // The edge is one segment of 10 mm, while the grids have vertices at y = 0, 5 and 10 along it;
    // both faces must still be found.
    b.edge(0, Point3{0, 0, 0}, Point3{0, 10, 0});
    const CheckModel m = build_check_model(input_of(b.mesh()));
    ASSERT_EQ(m.edges.size(), 1u);
    EXPECT_EQ(m.edges[0].convexity, c.expected);
    EXPECT_EQ(m.edges[0].faces.size(), 2u);
  }
}

TEST(CheckModel, HoleWallsAreConcaveBossesAreNot) {
  const api::BodyHandle block = testing::block({0, 0, 0}, {30, 30, 10});
  const api::BodyHandle drilled = testing::cut(block, testing::cylinder({15, 15, -1}, {0, 0, 1}, 4, 12));
  // The boss stands on the top face and has the same radius as the drill, so only the side on
  // which the material lies tells the two walls apart.
  const api::BodyHandle bossed = testing::fuse(block, testing::cylinder({15, 15, 10}, {0, 0, 1}, 4, 6));
  for (const bool measured : {false, true}) {
    SCOPED_TRACE(measured ? "with the kernel's data" : "fitted");
    for (const auto& [body, concave] : {std::pair{drilled, true}, std::pair{bossed, false}}) {
      const CheckModel m = build_check_model(testing::body_input(body, measured));
      std::size_t cylinders = 0;
      for (const CheckFace& f : m.faces) {
        if (f.kind != FaceKind::Cylinder) continue;
        ++cylinders;
        EXPECT_EQ(f.concave, concave);
        ASSERT_TRUE(f.radius);
        EXPECT_NEAR(*f.radius, 4, 0.01);
        ASSERT_TRUE(f.axis);
        // The axis may point either way along z, hence the absolute value.
        EXPECT_NEAR(std::abs(f.axis->z), 1, 1e-6);
      }
      // The wall may be split into several cylinder faces, so the count has only a lower bound.
      EXPECT_GE(cylinders, 1u);
    }
  }
}

TEST(CheckModel, KernelRecordsOverrideTheFits) {
  // Each record contradicts the box on purpose, so that every expected value shows which source
  // won.
  adapter::BodyMeasurements measurements;
  adapter::FaceMeasurement sphere;  // claims the top face is a sphere, smaller than its mesh
  sphere.face_id = 5;
  sphere.kind = adapter::SurfaceFitKind::Sphere;
  sphere.point = Point3{1, 2, 3};
  sphere.radius = 9;
  sphere.area = 1.0;
  adapter::FaceMeasurement large = sphere;  // the bottom face, larger than its mesh
  large.face_id = 4;
  large.kind = adapter::SurfaceFitKind::Plane;
  large.point.reset();
  large.radius.reset();
  large.normal = Vector3{0, 0, -1};
  large.area = 1e6;
  adapter::FaceMeasurement unknown = large;  // a NaN area yields the mesh's
  unknown.face_id = 0;
  unknown.area = std::nan("");
  adapter::FaceMeasurement later = sphere;  // only the first record of an id counts
  later.kind = adapter::SurfaceFitKind::Cylinder;
  // Both sphere and later carry id 5, so their order here decides which one the model uses.
  measurements.faces = {unknown, sphere, large, later};

  // A box edge is straight, 10 long and convex; this record claims a circle of length 99 that is
  // smooth, and the model has to follow it in all three.
  adapter::EdgeDescription circle;
  circle.edge_id = 3;
  circle.shape = adapter::EdgeShape::Circle;
  circle.radius = 7;
  circle.length = 99;
  circle.smooth = 1;

  CheckBodyInput input = input_of(testing::box_mesh({0, 0, 0}, {10, 10, 10}));
  input.face_measurements = std::make_shared<const adapter::BodyMeasurements>(measurements);
  input.edge_measurements = std::vector{circle};
  const CheckModel m = build_check_model(input);
  EXPECT_TRUE(m.measured);
  EXPECT_EQ(m.faces[5].kind, FaceKind::Sphere);
  EXPECT_EQ(m.faces[5].point, (Point3{1, 2, 3}));
  EXPECT_EQ(m.faces[5].radius, 9.0);
  // The record brings no normal, and none is borrowed from the flat mesh: it replaces the fit as a
  // whole.
  EXPECT_FALSE(m.faces[5].normal);
  // The larger area counts: the mesh's 100 beats the record's 1, while the record's 1e6 beats the
  // mesh on face 4.
  EXPECT_EQ(m.faces[5].area, 100.0);
  EXPECT_EQ(m.faces[4].area, 1e6);
  EXPECT_EQ(m.faces[0].area, 100.0);
  EXPECT_EQ(m.faces[1].kind, FaceKind::Plane);  // no record: fitted
  const CheckEdge& e = m.edges[3];
  ASSERT_EQ(e.edge_id, 3u);
  EXPECT_EQ(e.kind, EdgeKind::Circle);
  EXPECT_EQ(e.radius, 7.0);
  EXPECT_EQ(e.length, 99.0);
  EXPECT_FALSE(e.direction);
  EXPECT_EQ(e.convexity, EdgeConvexity::Smooth);
  EXPECT_EQ(m.edges[2].kind, EdgeKind::Line);  // no record: fitted
}

TEST(CheckModel, EdgeRecordsOfOddPolylines) {
  MeshBuilder b;
  b.grid_face(7, {0, 0, 0}, {10, 0, 0}, {0, 10, 0}, 1, 1);
  const Point3 lone[] = {{5, 5, 0}};
  b.edge(1, lone);  // a single point: no record
  const Point3 still[] = {{2, 3, 0}, {2, 3, 0}, {2, 3, 0}};
  b.edge(2, still);  // zero length
  // The segments measure 4, 0, 4 and 2. Half of 10 is 5, which lies 1 into the third segment, at
  // (4, 1, 0), where the tangent runs along y. The segment of zero length has to be passed over
  // without dividing by it.
  const Point3 bent[] = {{0, 0, 0}, {4, 0, 0}, {4, 0, 0}, {4, 4, 0}, {4, 6, 0}};
  b.edge(3, bent);  // length 10, midpoint after the repeated point
  b.edge(4, Point3{0, 10, 0}, Point3{10, 10, 0});  // on the open rim
  CheckBodyInput input = input_of(b.mesh());
  const CheckModel m = build_check_model(input);
  // The single point gives no edge, so ids 2, 3 and 4 sit at positions 0, 1 and 2.
  ASSERT_EQ(m.edges.size(), 3u);
  EXPECT_EQ(m.edges[0].edge_id, 2u);
  EXPECT_EQ(m.edges[0].midpoint, (Point3{2, 3, 0}));
  // A polyline without length has no direction, and the x axis is used in its place.
  EXPECT_EQ(m.edges[0].tangent, (Vector3{1, 0, 0}));
  EXPECT_EQ(m.edges[0].length, 0.0);
  EXPECT_EQ(m.edges[1].edge_id, 3u);
  EXPECT_EQ(m.edges[1].length, 10.0);
  EXPECT_EQ(m.edges[1].midpoint, (Point3{4, 1, 0}));
  EXPECT_EQ(m.edges[1].tangent, (Vector3{0, 1, 0}));
  EXPECT_EQ(m.edges[1].kind, EdgeKind::Curve);
  // The rim of an open sheet has one face: undetermined, or smooth when the
  // kernel says so.
  EXPECT_EQ(m.edges[2].faces, (std::vector<std::size_t>{0}));
  EXPECT_EQ(m.edges[2].convexity, EdgeConvexity::Undetermined);
  adapter::EdgeDescription smooth;
  smooth.edge_id = 4;
  smooth.shape = adapter::EdgeShape::Line;
  smooth.direction = Vector3{1, 0, 0};
  smooth.length = 10;
  smooth.smooth = 1;
  // The same mesh is built again, now with the record, so the changed verdict comes from the
  // kernel alone.
  input.edge_measurements = std::vector{smooth};
  EXPECT_EQ(build_check_model(input).edges[2].convexity, EdgeConvexity::Smooth);
}

TEST(CheckModel, MeshesWithoutFacesOrVertices) {
  MeshBuilder b;
  b.edge(9, Point3{0, 0, 0}, Point3{1, 0, 0});
  const CheckModel no_vertices = build_check_model(input_of(b.mesh()));
  EXPECT_TRUE(no_vertices.faces.empty());
  EXPECT_TRUE(no_vertices.bvh.nodes.empty());
  // The box is still inverted, with its minimum at infinity, yet the diagonal is 0 and not an
  // infinite value. The edge's points do not widen the box.
  EXPECT_EQ(no_vertices.diagonal, 0.0);
  EXPECT_EQ(no_vertices.box_min.x, std::numeric_limits<double>::infinity());
  ASSERT_EQ(no_vertices.edges.size(), 1u);
  EXPECT_TRUE(no_vertices.edges[0].faces.empty());
  EXPECT_EQ(no_vertices.edges[0].convexity, EdgeConvexity::Undetermined);

  // Vertices but no face ranges: still no faces, holes or hierarchy.
  api::MeshBuffers loose = testing::box_mesh({0, 0, 0}, {1, 1, 1});
  loose.face_ranges.clear();
  const CheckModel m = build_check_model(input_of(loose));
  EXPECT_TRUE(m.faces.empty() && m.holes.empty() && m.bvh.nodes.empty());
  // The box comes from the vertices, not from the faces, so the unit cube's diagonal remains.
  EXPECT_NEAR(m.diagonal, std::sqrt(3.0), 1e-15);
  EXPECT_EQ(m.edges.size(), 12u);
}

TEST(CheckModel, TrailingIndicesAndNonFiniteVertices) {
  api::MeshBuffers mesh = testing::box_mesh({0, 0, 0}, {2, 2, 2});
  // A vertex far away and a NaN one, appended to the last face's range as
  // two trailing indices: no triangle, but the far one widens its box.
  const auto far = static_cast<std::uint32_t>(mesh.positions.size() / 3);
  for (const float c : {9.0f, 9.0f, 9.0f, std::nanf(""), 0.0f, 0.0f}) mesh.positions.push_back(c);
  for (int i = 0; i < 6; ++i) mesh.normals.push_back(0.0f);
  mesh.indices.push_back(far);
  mesh.indices.push_back(far + 1);
  // The last face's range ends where the indices end, so the two appended ones join it: 8 indices
  // make two triangles with two left over.
  mesh.face_ranges.back().count += 2;
  const CheckModel m = build_check_model(input_of(mesh));
  EXPECT_EQ(m.faces[5].triangles.size(), 2u);
  EXPECT_EQ(m.faces[5].box_max, (Point3{9, 9, 9}));
  // The NaN vertex leaves the box alone; only the far one moves its corner.
  EXPECT_EQ(m.box_max, (Point3{9, 9, 9}));
  // A zero normal stays zero instead of becoming NaN when normalized.
  EXPECT_EQ(m.normals[far], Vector3::zero());
}

TEST(CheckModel, InconsistentMeshesAreRefused) {
  const api::MeshBuffers box = testing::box_mesh({0, 0, 0}, {1, 1, 1});
  struct Case {
    const char* what;
    void (*spoil)(api::MeshBuffers&);
  };
  // Each entry damages one array of an otherwise valid box, so a missing exception points to one
  // particular check.
  const Case cases[] = {
      {"face range beyond the indices", [](api::MeshBuffers& m) { m.face_ranges[2].count = 1000; }},
      {"index beyond the vertices", [](api::MeshBuffers& m) { m.indices[4] = 10000; }},
      {"a normal missing", [](api::MeshBuffers& m) { m.normals.resize(m.normals.size() - 3); }},
      {"edge range beyond the points", [](api::MeshBuffers& m) { m.edge_ranges[0].start = 4000000000u; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each case keeps the damage from adding up.
    api::MeshBuffers mesh = box;
    c.spoil(mesh);
    EXPECT_THROW((void)build_check_model(input_of(mesh)), std::invalid_argument);
  }
}

TEST(CheckModel, RepresentativeTrianglesAndPlaneFaces) {
  MeshBuilder b;
  b.grid_face(3, {0, 0, 0}, {3, 0, 0}, {0, 3, 0}, 3, 3);
  // A face without triangles (its range holds two indices) that the kernel
  // measured as a plane.
  b.grid_face(8, {0, 0, 5}, {1, 0, 0}, {0, 1, 0}, 1, 1);
  // A square of two mirrored triangles: their centroids lie equally far from
  // the face's centroid, and the lower index wins.
  const Point3 square[] = {{0, 0, 9}, {2, 0, 9}, {2, 2, 9}, {0, 2, 9}};
  const std::array<std::uint32_t, 3> halves[] = {{0, 1, 2}, {0, 2, 3}};
  b.flat_face(4, square, {0, 0, 1}, halves);
  CheckBodyInput input = input_of(b.mesh());
  // Cuts the second face from six indices to two, too few for a triangle, while its vertices and
  // its record remain.
  input.mesh.face_ranges[1].count = 2;
  adapter::BodyMeasurements measured;
  adapter::FaceMeasurement plane;
  plane.face_id = 8;
  plane.kind = adapter::SurfaceFitKind::Plane;
  // Deliberately not of unit length; the plane list must return it as (0, 0, 1).
  plane.normal = Vector3{0, 0, 2};
  plane.area = 1.0;
  measured.faces = {plane};
  input.face_measurements = std::make_shared<const adapter::BodyMeasurements>(measured);
  const CheckModel m = build_check_model(input);

  // The centre cell's triangles lie nearest the centroid (1.5, 1.5).
  const auto t = face_representative_triangle(m, 0);
  ASSERT_TRUE(t);
  // The centre cell is the fifth of nine, so it holds triangles 8 and 9. Their centroids are
  // equally far from the middle but for rounding, so either is accepted.
  EXPECT_TRUE(*t == 8 || *t == 9) << *t;
  EXPECT_FALSE(face_representative_triangle(m, 1));
  // The first face has 18 triangles and the second none, so the square's two are 18 and 19.
  EXPECT_EQ(face_representative_triangle(m, 2), 18u);

  const std::vector<PlaneFace> planes = plane_faces(m);
  ASSERT_EQ(planes.size(), 3u);
  EXPECT_EQ(planes[0].face_id, 3u);
  EXPECT_EQ(planes[0].normal, (Vector3{0, 0, 1}));
  EXPECT_EQ(planes[0].area, 9.0);
  const Point3 c = triangle_centroid(m, *t);
  // Points are rounded to six decimals, so the expectation is rounded the same way.
  EXPECT_EQ(planes[0].point, (Point3{std::round(c.x * 1e6) / 1e6, std::round(c.y * 1e6) / 1e6, 0}));
  // With no triangle to take a point from, the face is listed with the origin and the area of its
  // record.
  EXPECT_EQ(planes[1], (PlaneFace{{0, 0, 1}, 1.0, {0, 0, 0}, 8}));
  // Triangle 18 has corners (0, 0), (2, 0) and (2, 2), so its centroid is (4/3, 2/3) before
  // rounding.
  EXPECT_EQ(planes[2].point, (Point3{1.333333, 0.666667, 9}));
}

}  // namespace
}  // namespace lv::check
