/*
 * Hand-built edge, face and mass records, and small display meshes, are turned into measure
 * targets, and each target is checked for its reported entity, its primitives, its shapes, its
 * tolerance and its exact flag. Targets taken from a BodyMeasurements keep that body's tolerance
 * and are exact, while a target of a whole mesh has tolerance 0.05 and is not. Values that cannot
 * be known, such as the radius of a line, must stay unset rather than become zero. Some face
 * targets go on through measure_targets to show how an approximate area reaches the result. The
 * last test covers picks by id on a mesh and the messages of failed lookups.
 */
#include "core/measure/measure_target.hpp"

#include <gtest/gtest.h>

#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "core/measure/measure_between.hpp"
#include "core/measure/tests/mesh_fixtures.hpp"
#include "kernel/core/math_constants.hpp"

namespace lv::measure {
namespace {

using core::Point3;
using core::Vector3;

using lv::core::kPi;

// The unit square at height z, split along one diagonal into two triangles. Tests change the kind
// and reset fields but keep this mesh, so a "sphere" made from it still has two flat triangles and
// area 1.
adapter::FaceMeasurement square_face(std::uint32_t id, double z) {
  adapter::FaceMeasurement f;
  f.face_id = id;
  f.kind = adapter::SurfaceFitKind::Plane;
  f.normal = Vector3{0, 0, 1};
  f.point = Point3{0.5, 0.5, z};
  f.positions = {{0, 0, z}, {1, 0, z}, {1, 1, z}, {0, 1, z}};
  f.triangles = {{0, 1, 2}, {0, 2, 3}};
  f.area = 1;
  f.exact_area = true;
  f.centroid = {0.5, 0.5, z};
  return f;
}

// The length is that of the true arc, radius times the sweep in radians: radius 2 over 90 degrees
// gives pi. The points are only nine samples of it, so a target made from them has eight chords.
adapter::EdgeDescription circle_edge(std::uint32_t id, double radius, double sweep_degrees) {
  adapter::EdgeDescription e;
  e.edge_id = id;
  e.shape = adapter::EdgeShape::Circle;
  e.centre = Point3{0, 0, 0};
  e.radius = radius;
  e.circle_normal = Vector3{0, 0, 1};
  e.length = radius * sweep_degrees / 180 * kPi;
  e.points = testing::arc_points({0, 0, 0}, radius, 0, sweep_degrees / 180 * kPi, 8);
  e.start = e.points.front();
  e.end = e.points.back();
  return e;
}

TEST(MeasureTarget, EdgeTargetsByCurveKind) {
  adapter::BodyMeasurements body;
  body.tolerance = 0.002;
  adapter::EdgeDescription line;
  line.edge_id = 1;
  line.shape = adapter::EdgeShape::Line;
  line.direction = Vector3{1, 0, 0};
  line.start = {0, 0, 0};
  line.end = {10, 0, 0};
  line.points = {line.start, {5, 0, 0}, line.end};
  line.length = 10;
  body.edges.push_back(line);
  // This sweep is 0.0005 degrees short of a full turn and must be reported as a circle of 360
  // degrees. The next edge is 0.002 short and must stay an arc with its own sweep, so the two rows
  // hold the snapping limit between them.
  body.edges.push_back(circle_edge(2, 2, 359.9995));
  body.edges.push_back(circle_edge(3, 2, 359.998));
  // A circle without its normal has no axis to report, so it must fall back to a plain curve
  // without radius, centre or sweep, although the record still carries a radius.
  adapter::EdgeDescription no_axis = circle_edge(4, 2, 90);
  no_axis.circle_normal.reset();
  body.edges.push_back(no_axis);
  adapter::EdgeDescription dot = circle_edge(5, 2, 90);
  dot.shape = adapter::EdgeShape::Other;
  // One sample cannot form a segment, so the target gets a point primitive instead. The copy
  // below, with no samples at all, must still give a target, only with an empty primitive list.
  dot.points = {{1, 2, 3}};
  body.edges.push_back(dot);
  adapter::EdgeDescription bare = dot;
  bare.edge_id = 6;
  bare.points.clear();
  body.edges.push_back(bare);

  struct Case {
    std::uint32_t id;
    std::string geometry;
    std::optional<double> sweep;
    std::size_t primitives;
    PrimitiveKind primitive_kind;
    // These numbers follow the order of the alternatives in MeasureShape and change if that order
    // does. Index 3 is SegmentShape, as the std::get after the loop relies on.
    std::size_t shape;  // variant index
  };
  const Case cases[] = {
      {1, "line", std::nullopt, 1, PrimitiveKind::Segment, 3},
      {2, "circle", 360.0, 8, PrimitiveKind::Segment, 4},
      {3, "arc", 359.998, 8, PrimitiveKind::Segment, 4},
      {4, "curve", std::nullopt, 8, PrimitiveKind::Segment, 6},
      {5, "curve", std::nullopt, 1, PrimitiveKind::Point, 6},
      {6, "curve", std::nullopt, 0, PrimitiveKind::Point, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const auto t = edge_target(body, c.id);
    ASSERT_TRUE(t);
    const MeasuredEntity& e = t->entity;
    EXPECT_EQ(e.kind, EntityKind::Edge);
    EXPECT_EQ(e.id, c.id);
    EXPECT_EQ(e.geometry, c.geometry);
    // Comparing presence first, and stopping on a mismatch, is what allows both optionals to be
    // read below.
    ASSERT_EQ(e.sweep_degrees.has_value(), c.sweep.has_value());
    if (c.sweep) {
      EXPECT_NEAR(*e.sweep_degrees, *c.sweep, 1e-9);
    }
    const bool circular = c.geometry == "circle" || c.geometry == "arc";
    EXPECT_EQ(e.radius.has_value(), circular);
    EXPECT_EQ(e.diameter.has_value(), circular);
    EXPECT_EQ(e.center.has_value(), circular);
    EXPECT_EQ(e.axis.has_value(), circular);
    EXPECT_EQ(e.direction.has_value(), c.geometry == "line");
    // Length, start and end come from the record and not from the samples, so they are set even
    // for edge 6, which has no points.
    EXPECT_TRUE(e.length && e.start && e.end);
    ASSERT_EQ(t->primitives.size(), c.primitives);
    for (const auto& p : t->primitives) EXPECT_EQ(p.kind, c.primitive_kind);
    ASSERT_EQ(t->shapes.size(), 1u);
    EXPECT_EQ(t->shapes[0].index(), c.shape);
    EXPECT_EQ(t->tolerance, 0.002);
    EXPECT_TRUE(t->exact);
  }
  // A line is its chord, whatever its samples.
  const auto l = edge_target(body, 1);
  EXPECT_EQ(l->primitives[0].points[1], (Point3{10, 0, 0}));
  EXPECT_EQ(std::get<SegmentShape>(l->shapes[0]), (SegmentShape{{0, 0, 0}, {10, 0, 0}}));
  EXPECT_EQ(edge_target(body, 2)->entity.diameter, 4.0);
  EXPECT_FALSE(edge_target(body, 9));
}

// Each face kind is checked twice over, as the name reported and as the shape stored. The two can
// differ: a plane without a normal is still called "plane" but has NoShape.
TEST(MeasureTarget, FaceTargetsAndTheirShapes) {
  adapter::BodyMeasurements body;
  body.tolerance = 0.001;
  body.faces.push_back(square_face(0, 0));
  adapter::FaceMeasurement no_normal = square_face(1, 5);
  no_normal.normal.reset();
  body.faces.push_back(no_normal);
  adapter::FaceMeasurement cylinder = square_face(2, 0);
  cylinder.kind = adapter::SurfaceFitKind::Cylinder;
  cylinder.normal.reset();
  cylinder.axis = Vector3{0, 0, 1};
  cylinder.point = Point3{0, 0, 0};
  cylinder.radius = 5;
  body.faces.push_back(cylinder);
  // Copying the cylinder keeps its point at the origin and its radius 5, which now serve as the
  // sphere's centre and radius. The axis has to go, since a sphere has none.
  adapter::FaceMeasurement sphere = cylinder;
  sphere.face_id = 3;
  sphere.kind = adapter::SurfaceFitKind::Sphere;
  sphere.axis.reset();
  body.faces.push_back(sphere);
  adapter::FaceMeasurement other = square_face(4, 0);
  other.kind = adapter::SurfaceFitKind::Other;
  other.normal.reset();
  other.point.reset();
  body.faces.push_back(other);

  struct Case {
    std::uint32_t id;
    std::string geometry;
    MeasureShape shape;
  };
  const Case cases[] = {
      // A face id 0 is a face like any other.
      {0, "plane", PlaneShape{{0.5, 0.5, 0}, {0, 0, 1}}},
      {1, "plane", NoShape{}},
      {2, "cylinder", CylinderShape{{0, 0, 0}, {0, 0, 1}, 5}},
      {3, "sphere", SphereShape{{0, 0, 0}, 5}},
      {4, "surface", NoShape{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const auto t = face_target(body, c.id);
    ASSERT_TRUE(t);
    const MeasuredEntity& e = t->entity;
    EXPECT_EQ(e.kind, EntityKind::Face);
    EXPECT_EQ(e.id, c.id);
    EXPECT_EQ(e.geometry, c.geometry);
    EXPECT_EQ(e.area, 1.0);
    EXPECT_TRUE(e.centroid);
    EXPECT_EQ(e.diameter.has_value(), e.radius.has_value());
    EXPECT_FALSE(e.length || e.volume || e.bbox || e.direction);
    ASSERT_EQ(t->shapes.size(), 1u);
    EXPECT_EQ(t->shapes[0], c.shape);
    ASSERT_EQ(t->primitives.size(), 2u);
    EXPECT_EQ(t->primitives[0].kind, PrimitiveKind::Triangle);
    // In a target of one face the owner is the position in that target, so it is 0 whatever the
    // face id.
    EXPECT_EQ(t->primitives[0].owner, 0u);
    EXPECT_EQ(t->tolerance, 0.001);
    EXPECT_TRUE(t->exact);
  }
  EXPECT_EQ(face_target(body, 2)->entity.diameter, 10.0);
  EXPECT_FALSE(face_target(body, 5));

  // A face whose area is its mesh's: the target is still exact geometry, but
  // its measurement is approximate and says why, alone or beside another.
  EXPECT_EQ(face_target(body, 4)->approximate, "");
  // The flag stays cleared for the rest of the test. The area value itself does not change, so the
  // body sum below is still 5.
  body.faces[4].exact_area = false;
  const MeasureTarget meshed = *face_target(body, 4);
  EXPECT_EQ(meshed.approximate,
            "the area of face 4 is measured on its mesh (the face cannot be integrated exactly): it is approximate");
  // The approximate face is measured alone and then as the second of a pair with an exact face.
  // Either way one approximate target makes the whole result inexact, and its warning must appear
  // once.
  for (const MeasureResult& r : {measure_targets(meshed, nullptr), measure_targets(*face_target(body, 0), &meshed)}) {
    EXPECT_FALSE(r.exact);
    EXPECT_EQ(r.method, MeasureMethod::Kernel);
    EXPECT_EQ(r.tolerance, 0.001);
    EXPECT_EQ(r.warnings, std::vector<std::string>{meshed.approximate});
  }
  const MeasureResult exact = measure_targets(*face_target(body, 0), nullptr);
  EXPECT_TRUE(exact.exact);
  EXPECT_TRUE(exact.warnings.empty());
  // An exact result leaves the tolerance unset, where the approximate ones above report the body's
  // 0.001.
  EXPECT_FALSE(exact.tolerance);

  // A whole body: triangles owned by their face's position, one shape each.
  const MeasureTarget whole = body_target(body, std::nullopt);
  EXPECT_EQ(whole.entity.kind, EntityKind::Body);
  EXPECT_EQ(whole.entity.geometry, "solid");
  EXPECT_EQ(whole.entity.area, 5.0);  // the summed face areas
  EXPECT_FALSE(whole.entity.volume || whole.entity.centroid || whole.entity.bbox || whole.entity.id);
  // Five faces of two triangles each make ten primitives in face order, so the last one, index 9,
  // belongs to the face at position 4.
  ASSERT_EQ(whole.primitives.size(), 10u);
  EXPECT_EQ(whole.primitives[9].owner, 4u);
  ASSERT_EQ(whole.shapes.size(), 5u);
  EXPECT_EQ(whole.shapes[2], cases[2].shape);
  api::MassProperties mass{.bbox_min = {0, 0, 0}, .bbox_max = {1, 1, 5}, .volume = 5, .area = 22, .centroid = {0.5, 0.5, 2.5}};
  const MeasureTarget weighed = body_target(body, mass);
  // Given mass properties take the place of the summed face areas: 22 is reported, not 5. They
  // also fill in volume, centroid and box, which are unset without them.
  EXPECT_EQ(weighed.entity.area, 22.0);
  EXPECT_EQ(weighed.entity.volume, 5.0);
  EXPECT_EQ(weighed.entity.centroid, mass.centroid);
  EXPECT_EQ(weighed.entity.bbox, mass.box());
}

TEST(MeasureTarget, PointAndMeshBodyTargets) {
  const MeasureTarget p = point_target({1, 2, 3});
  EXPECT_EQ(p.entity.kind, EntityKind::Point);
  EXPECT_EQ(p.entity.geometry, "point");
  EXPECT_EQ(p.entity.point, (Point3{1, 2, 3}));
  EXPECT_EQ(p.shapes, (std::vector<MeasureShape>{PointShape{{1, 2, 3}}}));
  ASSERT_EQ(p.primitives.size(), 1u);
  EXPECT_EQ(p.tolerance, 0.0);
  EXPECT_TRUE(p.exact);

  testing::MeshBuilder closed;
  // With 12 rings and 24 sectors the two polar rings have one triangle per sector and the ten
  // between them two, which makes 24 * 22 = 528 triangles. The surface is closed and wound
  // outwards, so its volume comes out positive.
  testing::add_sphere(closed, 0, {0, 0, 0}, 5, 12, 24);
  const api::MeshBuffers& mesh = closed.mesh();
  const MeasureTarget body = mesh_body_target(mesh, api::mesh_mass_properties(std::span(&mesh, 1)));
  EXPECT_EQ(body.entity.geometry, "solid");
  EXPECT_EQ(body.entity.kind, EntityKind::Body);
  EXPECT_EQ(body.primitives.size(), mesh.triangle_count());
  EXPECT_TRUE(body.entity.area && body.entity.bbox && body.entity.volume && body.entity.centroid);
  EXPECT_GT(*body.entity.volume, 0.0);
  EXPECT_FALSE(body.exact);
  EXPECT_EQ(body.tolerance, 0.05);

  // An inside-out mesh encloses no positive volume: area and box only.
  api::MeshBuffers inverted = mesh;
  // Exchanging two corners of a triangle reverses its winding, (0, 1, 2) becoming (0, 2, 1), and
  // with it the sign of its share of the volume. Areas and positions stay the same.
  for (std::size_t i = 0; i + 2 < inverted.indices.size(); i += 3) std::swap(inverted.indices[i + 1], inverted.indices[i + 2]);
  const MeasureTarget open = mesh_body_target(inverted, api::mesh_mass_properties(std::span(&inverted, 1)));
  EXPECT_TRUE(open.entity.area && open.entity.bbox);
  EXPECT_FALSE(open.entity.volume || open.entity.centroid);
}

TEST(MeasureTarget, MeshPicksAndTheirRefusals) {
  testing::MeshBuilder b;
  // Only the side of the cylinder is built, without caps. Picking the body must still answer
  // "solid" below, so that name does not depend on the mesh being closed.
  testing::add_cylinder_side(b, 3, 2, 0, 4, 16);
  b.edge(5, testing::arc_points({0, 0, 0}, 2, 0, kPi, 12));
  const api::MeshBuffers& mesh = b.mesh();

  const auto face = mesh_pick_target(mesh, EntityKind::Face, 3, "b0");
  ASSERT_TRUE(face);
  EXPECT_EQ(face->entity.geometry, "cylinder");
  const auto edge = mesh_pick_target(mesh, EntityKind::Edge, 5, "b0");
  ASSERT_TRUE(edge);
  EXPECT_EQ(edge->entity.geometry, "arc");
  const auto body = mesh_pick_target(mesh, EntityKind::Body, std::nullopt, "b0");
  ASSERT_TRUE(body);
  EXPECT_EQ(body->entity.geometry, "solid");

  struct Case {
    EntityKind kind;
    std::optional<std::uint32_t> id;
    document::ErrorKind error;
    std::string message;
  };
  // The mesh has face 3 and edge 5, and the rows ask for face 5 and edge 3. Both must be refused,
  // because face and edge ids are separate sets and an id found in the other one does not count.
  const Case cases[] = {
      {EntityKind::Face, std::nullopt, document::ErrorKind::BadRequest,
       "faces and edges need a numeric 'id' (from get_selection or the viewport)"},
      {EntityKind::Edge, std::nullopt, document::ErrorKind::BadRequest,
       "faces and edges need a numeric 'id' (from get_selection or the viewport)"},
      {EntityKind::Face, 5, document::ErrorKind::NotFound, "no face 5 on body 'b0'"},
      {EntityKind::Edge, 3, document::ErrorKind::NotFound, "no edge 3 on body 'b0'"},
      {EntityKind::Point, std::nullopt, document::ErrorKind::BadRequest, "a point needs 'point': [x, y, z]"},
  };
  for (const Case& c : cases) {
    const auto r = mesh_pick_target(mesh, c.kind, c.id, "b0");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, c.error);
    EXPECT_EQ(r.error().message, c.message);
  }
  EXPECT_EQ(no_face_error(7, "b2").message, "no face 7 on body 'b2'");
  EXPECT_EQ(no_edge_error(0, "b2").message, "no edge 0 on body 'b2'");
  EXPECT_EQ(no_body_error("b9", "m1").message, "no body 'b9' in model 'm1'");
  EXPECT_EQ(no_body_error("b9", "m1").kind, document::ErrorKind::NotFound);
  // Zero is a valid id, so only an absent one may be refused. A plain truth test on the number
  // would turn away the first face.
  EXPECT_EQ(require_pick_id(0u), 0u);
}

}  // namespace
}  // namespace lv::measure
