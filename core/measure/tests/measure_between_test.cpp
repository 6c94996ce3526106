/*
 * Measures between points, edges, faces and whole bodies, and checks the distance, its two end
 * points, the angle, the centre distance and how exact the result claims to be. Bodies stands in
 * for the application: it keeps bodies by id and turns an EntityRef into a MeasureTarget, from
 * kernel measurements or from a display mesh. measure hands that lookup to measure_between as a
 * callback. The fixture fills Bodies on demand, so a test has to call box(), sphere() or
 * cylinder() before it measures a pick on that body.
 */
#include "core/measure/measure_between.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "core/measure/measure_target.hpp"
#include "kernel/api/kdm.hpp"
#include "kernel/interface/kernel_interface.hpp"

namespace lv::measure {
namespace {

using core::Point3;
using core::Vector3;

// Allows for rounding alone, for results that come from closed formulas and not from samples or
// triangles.
constexpr double kExact = 1e-9;

// Built at the first call and then shared by the tests in this program, since a function-local
// static is initialised once.
const interface::KernelObject& kernel() {
  static const interface::KernelObject k;
  return k;
}

// Open bodies as a pick resolver sees them: exact bodies with their kernel
// measurements, and bodies of an imported model as display meshes decoded
// from their KDM1 buffers.
struct Bodies {
  // Keeps the mass beside the measurements because body_target takes both. The mass is optional,
  // so a body can be measured without it.
  struct Exact {
    adapter::BodyMeasurements measurements;
    std::optional<api::MassProperties> mass;
  };
  std::map<std::string, Exact> exact;
  std::map<std::string, api::MeshBuffers> meshes;

  // The returned reference points into a std::map, whose entries do not move when others are
  // added, so a test can hold the references of two bodies at once. Adding the same id again
  // overwrites the entry in place. If the kernel fails, the expectation records the id and value()
  // then throws, which ends the test.
  const adapter::BodyMeasurements& add(const std::string& id, const api::BodyHandle& body) {
    auto m = kernel().body_measurements(body);
    EXPECT_TRUE(m) << id;
    auto& entry = exact[id];
    entry.measurements = m.value();
    entry.mass = optional_mass_properties(&kernel(), &body);
    return entry.measurements;
  }
  // The round trip through encode and decode means the mesh under test carries just what the KDM1
  // bytes hold. The assertion is possible here because the function returns void; when it fails it
  // leaves this function but not the calling test.
  void add_imported(const std::string& id, const api::BodyHandle& body) {
    const auto mesh = kernel().tessellate_body(body, 0.01);
    ASSERT_TRUE(mesh);
    meshes[id] = api::decode_kdm_mesh(api::encode_kdm_mesh(*mesh)).value();
  }

  // Checks run from the outside in: a point needs its coordinates, other kinds need a body id,
  // then the body must exist, and then the face or edge. A face pick in an unknown body therefore
  // reports the body, not the face. An exact body is found before a mesh with the same id.
  std::expected<MeasureTarget, document::CommandError> resolve(const EntityRef& pick) const {
    if (pick.kind == EntityKind::Point) {
      if (!pick.point) return std::unexpected(document::bad_request("a point needs 'point': [x, y, z]"));
      // Returns before the model and body are filled in, so a point target carries neither.
      return point_target(*pick.point);
    }
    if (!pick.body_id) {
      return std::unexpected(document::bad_request(
                                   fmt::format("a {} needs 'bodyId'", entity_kind_name(pick.kind))));
    }
    const std::string& id = *pick.body_id;
    // Starts out holding a default target, not an error, so each branch below must either assign
    // it or return.
    std::expected<MeasureTarget, document::CommandError> target;
    if (const auto e = exact.find(id); e != exact.end()) {
      const auto& m = e->second.measurements;
      // A whole body needs no pick id, so it is handled before require_pick_id would refuse an
      // absent one.
      if (pick.kind == EntityKind::Body) {
        target = body_target(m, e->second.mass);
      } else {
        const auto pick_id = require_pick_id(pick.id);
        if (!pick_id) return std::unexpected(pick_id.error());
        auto t = pick.kind == EntityKind::Face ? face_target(m, *pick_id) : edge_target(m, *pick_id);
        // The target lookups just come back empty for an unknown id. The message is made here,
        // where the body id is at hand.
        if (!t) return std::unexpected(pick.kind == EntityKind::Face ? no_face_error(*pick_id, id) : no_edge_error(*pick_id, id));
        target = std::move(*t);
      }
    } else if (const auto mesh = meshes.find(id); mesh != meshes.end()) {
      // The mesh path gets the optional id as it is, and its error is passed on unchanged.
      target = mesh_pick_target(mesh->second, pick.kind, pick.id, id);
      if (!target) return target;
    } else {
      return std::unexpected(no_body_error(id, "m1"));
    }
    // Filled in for both branches in one place, because none of the target calls above is given
    // the model id.
    target->entity.model_id = "m1";
    target->entity.body_id = id;
    return target;
  }

  std::expected<MeasureResult, document::CommandError> measure(const EntityRef& a,
                                                                const std::optional<EntityRef>& b = std::nullopt) const {
    // The lambda captures this, so it must not outlive the call. Leaving b out measures a single
    // pick.
    return measure_between([this](const EntityRef& p) { return resolve(p); }, a, b);
  }
};

EntityRef face(const std::string& body, std::uint32_t id) { return {.kind = EntityKind::Face, .body_id = body, .id = id}; }
EntityRef edge(const std::string& body, std::uint32_t id) { return {.kind = EntityKind::Edge, .body_id = body, .id = id}; }
// No id is set, since resolve does not ask for one when the kind is Body.
EntityRef whole(const std::string& body) { return {.kind = EntityKind::Body, .body_id = body}; }
EntityRef point(const Point3& p) { return {.kind = EntityKind::Point, .point = p}; }

// The face whose plane normal is n, or whose fitted kind is the given one.
std::uint32_t face_with_normal(const adapter::BodyMeasurements& m, const Vector3& n) {
  for (const auto& f : m.faces) {
    // Faces without a normal are skipped. The first match is returned, so the normal should be
    // unique in the body: a box has one face for each of its six normals.
    if (f.normal && core::distance(core::to_point(*f.normal), core::to_point(n)) < 1e-9) return f.face_id;
  }
  // ADD_FAILURE marks the test as failed but does not stop it, so the function still has to return
  // some id.
  ADD_FAILURE() << "no face with that normal";
  return UINT32_MAX;
}
std::uint32_t face_of_kind(const adapter::BodyMeasurements& m, adapter::SurfaceFitKind kind) {
  for (const auto& f : m.faces) {
    if (f.kind == kind) return f.face_id;
  }
  ADD_FAILURE() << "no face of that kind";
  return UINT32_MAX;
}
// The edge between the two points (either way round).
std::uint32_t edge_between(const adapter::BodyMeasurements& m, const Point3& a, const Point3& b) {
  for (const auto& e : m.edges) {
    // Both orders are tried because the caller should not have to know in which direction the
    // kernel runs the edge.
    if ((core::distance(e.start, a) < 1e-9 && core::distance(e.end, b) < 1e-9) ||
        (core::distance(e.start, b) < 1e-9 && core::distance(e.end, a) < 1e-9)) {
      return e.edge_id;
    }
  }
  ADD_FAILURE() << "no such edge";
  return UINT32_MAX;
}

void expect_point_near(const Point3& got, const Point3& want, double accuracy = kExact) {
  EXPECT_NEAR(got.x, want.x, accuracy);
  EXPECT_NEAR(got.y, want.y, accuracy);
  EXPECT_NEAR(got.z, want.z, accuracy);
}

// An exact result: kernel method, no tolerance, no warnings.
void expect_exact(const MeasureResult& r) {
  EXPECT_TRUE(r.exact);
  EXPECT_EQ(r.method, MeasureMethod::Kernel);
  EXPECT_FALSE(r.tolerance);
  EXPECT_TRUE(r.warnings.empty());
}

// The bodies are measured when a test first asks for them: the kernel's
// dense samples of curved faces take a while.
class MeasureBetween : public ::testing::Test {
 protected:
  const adapter::BodyMeasurements& box() {
    // The check makes repeated calls cheap: tests call box() several times in a row, and the body
    // is built and measured once per test.
    if (!bodies_.exact.contains("box")) bodies_.add("box", kernel().make_box({0, 0, 0}, {10, 20, 30}).value());
    return bodies_.exact.at("box").measurements;
  }
  const adapter::BodyMeasurements& sphere() {
    if (!bodies_.exact.contains("sphere")) bodies_.add("sphere", kernel().make_sphere({0, 0, 0}, 10).value());
    return bodies_.exact.at("sphere").measurements;
  }
  const adapter::BodyMeasurements& cylinder() {
    if (!bodies_.exact.contains("cylinder")) {
      bodies_.add("cylinder", kernel().make_cylinder({0, 0, 0}, {0, 0, 1}, 5, 10).value());
    }
    return bodies_.exact.at("cylinder").measurements;
  }
  // GoogleTest builds a new fixture object for each test, so this starts empty every time and no
  // body carries over from an earlier test.
  Bodies bodies_;
};

TEST_F(MeasureBetween, BoxFacesAndEdges) {
  const std::uint32_t x0 = face_with_normal(box(), {-1, 0, 0});
  const std::uint32_t x10 = face_with_normal(box(), {1, 0, 0});
  const std::uint32_t y0 = face_with_normal(box(), {0, -1, 0});
  const std::uint32_t z30 = face_with_normal(box(), {0, 0, 1});
  const std::uint32_t along_x = edge_between(box(), {0, 0, 0}, {10, 0, 0});
  const std::uint32_t upright = edge_between(box(), {0, 20, 0}, {0, 20, 30});

  struct Case {
    std::string name;
    EntityRef a;
    EntityRef b;
    double distance;
    double degrees;
    AngleBetween between;
  };
  // The box is 10 by 20 by 30 from the origin. Opposite faces have normals (-1, 0, 0) and (1, 0,
  // 0), yet the expected angle is 0: the sense of a normal does not count, and the other reading
  // is in the supplement, 180. The skew edges are nearest at x = 0, z = 0, with y = 0 and y = 20,
  // so 20 apart. For a line and a plane the angle is to the plane itself, so a parallel edge gives
  // 0, not 90.
  const Case cases[] = {
      {"opposite faces", face("box", x0), face("box", x10), 10, 0, AngleBetween::Planes},
      {"adjacent faces", face("box", x0), face("box", y0), 0, 90, AngleBetween::Planes},
      {"skew edges", edge("box", along_x), edge("box", upright), 20, 90, AngleBetween::Lines},
      {"an edge and a face parallel to it", edge("box", along_x), face("box", z30), 30, 0, AngleBetween::LinePlane},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = bodies_.measure(c.a, c.b);
    ASSERT_TRUE(r) << r.error().message;
    expect_exact(*r);
    ASSERT_TRUE(r->distance);
    EXPECT_NEAR(r->distance->value, c.distance, kExact);
    // Ties the value to its own end points, so a right number with wrong points still fails.
    EXPECT_NEAR(core::distance(r->distance->point_a, r->distance->point_b), c.distance, kExact);
    // Compared without a tolerance: delta is exactly point_b minus point_a, so it runs from the
    // first pick to the second.
    EXPECT_EQ(r->distance->delta, r->distance->point_b - r->distance->point_a);
    ASSERT_TRUE(r->angle);
    EXPECT_NEAR(r->angle->degrees, c.degrees, kExact);
    EXPECT_NEAR(r->angle->supplement, 180 - c.degrees, kExact);
    EXPECT_EQ(r->angle->between, c.between);
    // Flat faces and straight edges have no centre, so the field is absent and not 0.
    EXPECT_FALSE(r->center_distance);
    EXPECT_EQ(r->a.model_id, "m1");
    EXPECT_EQ(r->b->body_id, "box");
  }
  // The two skew edges meet their common perpendicular at the corners.
  const auto r = bodies_.measure(edge("box", along_x), edge("box", upright));
  expect_point_near(r->distance->point_a, {0, 0, 0});
  expect_point_near(r->distance->point_b, {0, 20, 0});
}

TEST_F(MeasureBetween, PointsAgainstCurvedBodies) {
  // Called for its side effect: it registers the body, without which the pick below would name an
  // unknown id.
  sphere();
  const auto body = bodies_.measure(point({0, 0, 50}), whole("sphere"));
  ASSERT_TRUE(body) << body.error().message;
  expect_exact(*body);
  // The point is 50 above the centre and the radius is 10, so 50 - 10 = 40, met at (0, 0, 10).
  EXPECT_NEAR(body->distance->value, 40, kExact);
  expect_point_near(body->distance->point_a, {0, 0, 50});
  expect_point_near(body->distance->point_b, {0, 0, 10});
  EXPECT_FALSE(body->center_distance);  // a body has no centre
  EXPECT_EQ(body->b->geometry, "solid");
  EXPECT_TRUE(body->b->volume);

  // Runs over however many faces the kernel makes of a sphere. Each has its centre at the origin,
  // so the centre distance is 50 whichever part of the surface the face covers. A point has no
  // direction, hence no angle.
  for (const auto& f : sphere().faces) {
    SCOPED_TRACE(f.face_id);
    const auto r = bodies_.measure(point({0, 0, 50}), face("sphere", f.face_id));
    ASSERT_TRUE(r) << r.error().message;
    ASSERT_TRUE(r->center_distance);
    EXPECT_NEAR(*r->center_distance, 50, kExact);
    EXPECT_FALSE(r->angle);
  }

  const std::uint32_t side = face_of_kind(cylinder(), adapter::SurfaceFitKind::Cylinder);
  // The side face and the whole body must give the same answer. The point is 20 from the axis and
  // the radius is 5, so the distance is 15, met at (5, 0, 5). The cylinder pick comes first, which
  // makes its nearest point point_a.
  for (const EntityRef& pick : {face("cylinder", side), whole("cylinder")}) {
    const auto r = bodies_.measure(pick, point({20, 0, 5}));
    ASSERT_TRUE(r) << r.error().message;
    expect_exact(*r);
    EXPECT_NEAR(r->distance->value, 15, kExact);
    expect_point_near(r->distance->point_a, {5, 0, 5});
  }
}

TEST_F(MeasureBetween, CylinderRimsAxesAndCentres) {
  std::vector<std::uint32_t> bottom;
  std::vector<std::uint32_t> top;
  for (const auto& e : cylinder().edges) {
    // Edges that are not circles, such as a seam, are passed over. The rims are then told apart by
    // the height of their start point.
    if (e.shape != adapter::EdgeShape::Circle) continue;
    (std::abs(e.start.z) < 1e-9 ? bottom : top).push_back(e.edge_id);
  }
  // Both lists must have an entry before the first one is indexed below.
  ASSERT_FALSE(bottom.empty());
  ASSERT_FALSE(top.empty());
  const auto rims = bodies_.measure(edge("cylinder", bottom[0]), edge("cylinder", top[0]));
  ASSERT_TRUE(rims) << rims.error().message;
  expect_exact(*rims);
  // The rims have equal radii and a common axis, so the centre distance and the shortest distance
  // are both the height, 10.
  EXPECT_NEAR(*rims->center_distance, 10, kExact);
  EXPECT_EQ(rims->angle->between, AngleBetween::Axes);
  EXPECT_NEAR(rims->angle->degrees, 0, kExact);
  EXPECT_NEAR(rims->distance->value, 10, kExact);

  const std::uint32_t side = face_of_kind(cylinder(), adapter::SurfaceFitKind::Cylinder);
  const auto rim_side = bodies_.measure(edge("cylinder", top[0]), face("cylinder", side));
  ASSERT_TRUE(rim_side) << rim_side.error().message;
  EXPECT_EQ(rim_side->angle->between, AngleBetween::Axes);
  EXPECT_NEAR(rim_side->angle->degrees, 0, kExact);
  // The rim has a centre but the side face has just an axis, so there is no centre distance
  // although there is an angle between axes.
  EXPECT_FALSE(rim_side->center_distance);
  EXPECT_NEAR(rim_side->distance->value, 0, kExact);
}

// A prism whose side between (20, 0) and (0, 0) is a cubic arch (highest at
// y = 6, x = 10), extruded 10 mm along z: that side is free-form.
api::BodyHandle arch() {
  const sections::PlaneFrame xy{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  // The outline runs from (0, 0) along a line to (20, 0) and back over the cubic. Halfway along it
  // the height is 3/8 * 8 + 3/8 * 8 = 6 and x is 1/8 * 20 + 3/8 * 20 = 10, which gives the peak.
  const sections::ProfilePath outline = sections::profile::Segments{
      {0, 0}, {sections::profile::Line{{20, 0}}, sections::profile::Cubic{{20, 8}, {0, 8}, {0, 0}}}};
  const auto face = kernel().face_from_profile(xy, outline, {});
  EXPECT_TRUE(face);
  const auto solid = kernel().extrude(face.value(), {0, 0, 10});
  EXPECT_TRUE(solid);
  return solid.value();
}

TEST_F(MeasureBetween, FreeFormFacesFallBackToTheirSamples) {
  const auto& a = bodies_.add("arch", arch());
  // The underside at y = 11 faces the peak at y = 6, so the gap is 5. The slab reaches past the
  // arch on both sides in x, so the nearest point lies inside its face.
  const auto& slab = bodies_.add("slab", kernel().make_box({-5, 11, 0}, {25, 15, 10}).value());
  const std::uint32_t curved = face_of_kind(a, adapter::SurfaceFitKind::Other);
  const std::uint32_t under = face_with_normal(slab, {0, -1, 0});
  // The result must report the coarser of the two body tolerances, and the same number appears in
  // the warning.
  const double t = std::max(a.tolerance, slab.tolerance);

  const auto r = bodies_.measure(face("arch", curved), face("slab", under));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_FALSE(r->exact);
  EXPECT_EQ(r->method, MeasureMethod::Kernel);
  EXPECT_EQ(r->tolerance, t);
  EXPECT_NEAR(r->distance->value, 5, t);
  EXPECT_EQ(r->warnings, std::vector<std::string>{fmt::format(
                             "distance involves free-form geometry: accurate to about {} mm", core::format_fixed(t, 4))});
  // The plane side settled exactly on the plane.
  EXPECT_NEAR(r->distance->point_b.y, 11, kExact);

  // Touching a neighbour: the free-form side keeps its searched point and
  // the distance is 0, without a warning.
  const std::uint32_t floor = face_with_normal(a, {0, -1, 0});
  const auto touching = bodies_.measure(face("arch", curved), face("arch", floor));
  ASSERT_TRUE(touching) << touching.error().message;
  expect_exact(*touching);
  EXPECT_EQ(touching->distance->value, 0.0);
}

TEST_F(MeasureBetween, RefinementOutsideAFaceIsRefused) {
  const std::uint32_t top = face_with_normal(box(), {0, 0, 1});
  // Straight above the face: the foot lies on it, exact.
  const auto above = bodies_.measure(point({5, 10, 40}), face("box", top));
  ASSERT_TRUE(above);
  expect_exact(*above);
  EXPECT_NEAR(above->distance->value, 10, kExact);
  // Far beside it: the foot on the plane lies well outside the face, so the
  // searched distance to the face's edge stands, flagged as approximate.
  const auto beside = bodies_.measure(point({60, 10, 40}), face("box", top));
  ASSERT_TRUE(beside);
  EXPECT_FALSE(beside->exact);
  EXPECT_EQ(beside->method, MeasureMethod::Kernel);
  // The foot (60, 10, 30) is 50 beyond the edge at x = 10. The nearest point of the face is (10,
  // 10, 30), 50 away in x and 10 in z, so about 50.99.
  EXPECT_NEAR(beside->distance->value, std::hypot(50.0, 10.0), 1e-9);
  expect_point_near(beside->distance->point_b, {10, 10, 30});
  // Asserted first, because the next line indexes the list.
  ASSERT_EQ(beside->warnings.size(), 1u);
  EXPECT_TRUE(beside->warnings[0].starts_with("distance involves free-form geometry"));
}

TEST_F(MeasureBetween, ImportedMeshesAreApproximate) {
  bodies_.add_imported("b0", kernel().make_box({0, 0, 0}, {10, 10, 10}).value());
  bodies_.add_imported("b1", kernel().make_sphere({30, 5, 5}, 5).value());
  const auto r = bodies_.measure(whole("b0"), whole("b1"));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_FALSE(r->exact);
  EXPECT_EQ(r->method, MeasureMethod::Tessellation);
  EXPECT_EQ(r->tolerance, 0.05);
  EXPECT_EQ(r->warnings,
            std::vector<std::string>{"computed from the display tessellation (imported model): values are approximate"});
  // The box ends at x = 10 and the sphere begins at 30 - 5 = 25, so the gap is 15. The sphere's
  // mesh is approximate, hence the wide limit.
  EXPECT_NEAR(r->distance->value, 15, 0.05);

  // One imported pick beside an exact one is approximate too, with the same
  // single warning.
  const auto mixed = bodies_.measure(point({0, 0, 50}), whole("b0"));
  ASSERT_TRUE(mixed);
  EXPECT_EQ(mixed->method, MeasureMethod::Tessellation);
  EXPECT_EQ(mixed->tolerance, 0.05);
  EXPECT_EQ(mixed->warnings.size(), 1u);
  // The nearest part of this mesh is the flat top at z = 10, which triangles represent without
  // error, so 50 - 10 = 40 holds closely although the result is flagged as approximate.
  EXPECT_NEAR(mixed->distance->value, 40, 1e-6);
}

TEST_F(MeasureBetween, OnePickAndCoincidentPoints) {
  const auto one = bodies_.measure(face("box", face_with_normal(box(), {1, 0, 0})));
  ASSERT_TRUE(one);
  expect_exact(*one);
  // With one pick, everything that describes a pair stays absent.
  EXPECT_FALSE(one->b || one->distance || one->center_distance || one->angle);
  EXPECT_EQ(one->a.geometry, "plane");
  // The face at x = 10 spans 20 by 30, so its area is 600.
  EXPECT_NEAR(*one->a.area, 600, 1e-9);

  const auto same = bodies_.measure(point({1, 2, 3}), point({1, 2, 3}));
  ASSERT_TRUE(same);
  expect_exact(*same);
  EXPECT_EQ(same->distance->value, 0.0);
  EXPECT_EQ(same->distance->delta, (Vector3{0, 0, 0}));
  // For two points the centre distance is present even when it is 0, since a point counts as its
  // own centre.
  EXPECT_EQ(same->center_distance, 0.0);
  EXPECT_FALSE(same->angle);
}

TEST_F(MeasureBetween, ErrorsAndCrashes) {
  box();
  // The first failing pick's error comes back unchanged.
  const auto missing = bodies_.measure(face("box", 999), face("nowhere", 1));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), no_face_error(999, "box"));
  const auto second = bodies_.measure(point({0, 0, 0}), whole("nowhere"));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), no_body_error("nowhere", "m1"));
  const auto no_id = bodies_.measure(point({0, 0, 0}), EntityRef{.kind = EntityKind::Edge, .body_id = "box"});
  EXPECT_EQ(no_id.error().kind, document::ErrorKind::BadRequest);

  struct Case {
    std::function<void()> crash;
    std::string message;
  };
  // An exception in the resolver must come back as an error of kind Panic and not leave
  // measure_between. A thrown int has no what(), so its message falls back to a fixed text.
  const Case cases[] = {
      {[] { throw std::runtime_error("boom"); }, "measurement crashed: boom"},
      {[] { throw 7; }, "measurement crashed: unknown panic"},
  };
  for (const Case& c : cases) {
    const auto r = measure_between(
        [&](const EntityRef&) -> std::expected<MeasureTarget, document::CommandError> {
          c.crash();
          return point_target({0, 0, 0});
        },
        point({0, 0, 0}), std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, document::ErrorKind::Panic);
    EXPECT_EQ(r.error().message, c.message);
  }
}

}  // namespace
}  // namespace lv::measure
