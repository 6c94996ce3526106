/*
 * Resolves mate references against small models made from kernel bodies and checks the geometry,
 * label or refusal text that comes back. JSON is parsed into a reference, which is then resolved
 * with a component model and a parameter scope into one plane, axis or point. The fixture holds
 * the same box once with an exact body handle and once with only its mesh, so both ways of finding
 * geometry can be held to the same answers. Other tests cover sharing the face listing between
 * threads, faces for cam mates, kind names and the distance from a point to a triangle.
 */
#include "core/assembly/mate_resolution.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <fmt/format.h>

#include "core/part/regen/tests/forwarding_kernel.hpp"
#include "kernel/json/json.hpp"

namespace lv::assembly {
namespace {

using core::Point3;
using core::Vector3;
using measure::MateAxis;
using measure::MatePlane;
using measure::MatePoint;

// The kernel, counting how often a body's faces are listed.
class MateCountingKernel : public part::testing::ForwardingKernel {
 public:
  // Counts the call, then passes it on, so the geometry is still the kernel's own. The test with
  // eight threads reads the count to see how often the listing was really made.
  std::expected<std::vector<adapter::FaceOutline>, api::KernelError> list_faces(
      const api::BodyHandle& body) const override {
    listings.fetch_add(1);
    return real.list_faces(body);
  }
  // Mutable because the counting override is const, and atomic because several threads may reach
  // it at once.
  mutable std::atomic<int> listings{0};
};

// Uses EXPECT because the ASSERT macros need a function that returns void. If the reader refuses
// the text, the test is marked as failed and an empty reference is returned.
MateRef parse_ref(std::string_view text) {
  auto value = json::read_raw_json_value(text);
  EXPECT_TRUE(value.has_value()) << text;
  auto r = mate_ref_from_value(*value);
  EXPECT_TRUE(r.has_value()) << text;
  return r ? std::move(*r) : MateRef{};
}

// Builds the mesh and bounding box from the kernel body in both cases. With exact set to false the
// handle is then dropped, so the model has the same shape but only its mesh to resolve against. A
// kernel failure throws through value() and fails the test.
ModelBody body_of(const interface::Kernel& kernel, api::BodyHandle handle, std::string id, bool exact = true) {
  ModelBody b;
  b.id = std::move(id);
  b.mesh = kernel.modeler().tessellate_body(handle, 0.05).value();
  b.bbox = kernel.modeler().bounding_box(handle).value();
  b.exact = exact;
  // The move has to come last, since the tessellation and the bounding box above still need the
  // handle.
  if (exact) b.handle = std::move(handle);
  return b;
}

std::shared_ptr<ComponentModel> model_of(std::string name, std::vector<ModelBody> bodies,
                                         ModelKind kind = ModelKind::Part) {
  auto m = std::make_shared<ComponentModel>();
  m->name = std::move(name);
  m->bodies = std::move(bodies);
  m->kind = kind;
  return m;
}

// Unites the parts from left to right, so each boolean works on the result of the one before. The
// list must not be empty, because front() is read first; a single part comes back as it is.
api::BodyHandle fuse(const interface::Modeler& m, std::vector<api::BodyHandle> parts) {
  api::BodyHandle out = parts.front();
  for (std::size_t i = 1; i < parts.size(); ++i) out = m.boolean(out, parts[i], boolean::BooleanOp::Union).value();
  return out;
}

// The only known parameter is w = 10, so a coordinate "w" becomes 10 and other names fail to
// evaluate.
const part::ParameterScope kScope{{{"w", 10.0}}, {}};

// Member order matters: m refers to kernel, and the models are built through both, so kernel must
// be declared first. GoogleTest makes a new fixture for each test, so the listing count starts at
// 0 every time.
struct Fixture : ::testing::Test {
  MateCountingKernel kernel;
  const interface::Modeler& m = kernel.modeler();
  std::shared_ptr<ComponentModel> box = model_of("bracket", {body_of(kernel, m.make_box({0, 0, 0}, {10, 20, 30}).value(), "b0")});
  std::shared_ptr<ComponentModel> mesh_box =
      model_of("bolt", {body_of(kernel, m.make_box({0, 0, 0}, {10, 20, 30}).value(), "b0", false)}, ModelKind::Step);
  std::shared_ptr<ComponentModel> empty = model_of("empty", {});

  // Folds both results into one string: the kind name on success, such as "datum axis", or the
  // refusal text on failure. That lets the tests compare either with a single check.
  std::string outcome(const ComponentModel& model, std::string_view text) {
    auto r = resolve_mate_ref(kernel, model, parse_ref(text), kScope);
    return r ? reference_kind_name(r->primitive, r->label) : r.error();
  }
};

TEST_F(Fixture, RefusalTexts) {
  struct Case {
    const ComponentModel* model;
    const char* ref;
    const char* text;
  };
  // The rows start with faults in the reference itself: no geometry member, more than one, or a
  // misspelt point word. Then come a missing body and an empty model. For the mesh box, a filter
  // such as plane is refused even beside a usable near hint, and an empty ids list counts as no
  // selection. The last rows are valid selectors that match nothing or too much: all six box faces
  // are planes, but they do not share one geometry.
  const Case cases[] = {
      {box.get(), R"({"component": "c1"})", "the reference needs one of face, edge, vertex, point, axis, plane"},
      {box.get(), R"({"component": "c1", "face": {"ids": [1]}, "point": "origin"})",
       "give only one of face, edge, vertex, point, axis, plane in a reference"},
      {box.get(), R"({"component": "c1", "point": "Origin"})", "point must be [x, y, z] or \"origin\" (got \"Origin\")"},
      {box.get(), R"({"component": "c1", "body": "b9", "face": {"ids": [1]}})",
       "'bracket' has no body 'b9' (bodies: b0)"},
      {empty.get(), R"({"component": "c1", "face": {"ids": [1]}})", "'empty' has no bodies"},
      {mesh_box.get(), R"({"component": "c1", "face": {"normal": "+Z"}})",
       "'bolt' is a STEP component: select faces with near or ids"},
      {mesh_box.get(), R"({"component": "c1", "face": {"near": [[5, 10, 30]], "plane": "max_z"}})",
       "'bolt' is a STEP component: select faces with near or ids"},
      {mesh_box.get(), R"({"component": "c1", "edge": {"type": "line"}})",
       "'bolt' is a STEP component: select edges with near or ids"},
      {mesh_box.get(), R"({"component": "c1", "face": {"radius": 4}})",
       "the face selector needs near or ids for a STEP component"},
      {mesh_box.get(), R"({"component": "c1", "edge": {"ids": []}})",
       "the edge selector needs near or ids for a STEP component"},
      {mesh_box.get(), R"({"component": "c1", "edge": {"ids": [9999]}})", "no edge 9999"},
      {mesh_box.get(), R"({"component": "c1", "face": {"ids": [9999]}})", "no face 9999"},
      // The selector resolution's own refusal passes through unchanged.
      {box.get(), R"({"component": "c1", "face": {"radius": 99}})",
       "face selector matched no faces (body has 6 faces, 0 pass the filters)"},
      // Every box face at once: six planes that do not agree.
      {box.get(), R"({"component": "c1", "face": {"surface": "plane"}})",
       "the face selector matched 6 faces with different geometry; a mate needs one (add near, normal, plane or radius)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ref);
    EXPECT_EQ(outcome(*c.model, c.ref), c.text);
  }
  // "w" is known and evaluates, so the failure comes from the second coordinate.
  const auto bad_point = resolve_mate_ref(kernel, *box, parse_ref(R"({"component": "c1", "point": ["w", "nope", 0]})"), kScope);
  ASSERT_FALSE(bad_point.has_value());
  // Searching backwards from position 0 makes this a prefix test. The error must name the member
  // and the failing expression, while the wording after that is left open.
  EXPECT_EQ(bad_point.error().rfind("point: in expression \"nope\"", 0), 0u) << bad_point.error();
}

TEST_F(Fixture, DatumsAndPoints) {
  // Datums need no body: they resolve on a model without any.
  const auto xz = resolve_mate_ref(kernel, *empty, parse_ref(R"({"component": "c1", "plane": "XZ"})"), kScope);
  ASSERT_TRUE(xz.has_value());
  EXPECT_EQ(xz->label, "datum");
  // The normal is the cross product of the plane's axes in the order of its name: X × Z = (1,0,0)
  // × (0,0,1) = (0,-1,0). It therefore points along -Y; a flipped sign would turn parts around in
  // mates that use it.
  EXPECT_EQ(std::get<MatePlane>(xz->primitive).normal, (Vector3{0, -1, 0}));
  EXPECT_EQ(outcome(*empty, R"({"component": "c1", "axis": "Y"})"), "datum axis");
  const auto p = resolve_mate_ref(kernel, *empty, parse_ref(R"({"component": "c1", "point": ["w", 2, 3]})"), kScope);
  // The scope gives w = 10, so the point ["w", 2, 3] lands at x = 10.
  EXPECT_EQ(std::get<MatePoint>(p->primitive).position, (Point3{10, 2, 3}));
  EXPECT_EQ(outcome(*empty, R"({"component": "c1", "point": "origin"})"), "point");
}

TEST_F(Fixture, ExactAndMeshBoxesAgree) {
  for (const ComponentModel* model : {box.get(), mesh_box.get()}) {
    SCOPED_TRACE(model->name);
    // A hint need not lie on the body. This one floats 1 above the top face at z = 30, while the
    // nearest side face is about 5.1 away, so the top wins.
    const auto top = resolve_mate_ref(kernel, *model, parse_ref(R"({"component": "c1", "face": {"near": [[5, 10, 31]]}})"), kScope);
    ASSERT_TRUE(top.has_value()) << top.error();
    EXPECT_EQ(top->label, "plane");
    const auto& plane = std::get<MatePlane>(top->primitive);
    EXPECT_NEAR(plane.normal.z, 1.0, 1e-9);
    EXPECT_NEAR(plane.origin.z, 30.0, 1e-6);
    EXPECT_NEAR(plane.origin.x, 5.0, 1e-6);

    // The hint sits just outside the edge along X at y = 0, z = 0, about 0.14 away from it.
    const auto edge = resolve_mate_ref(kernel, *model, parse_ref(R"({"component": "c1", "edge": {"near": [[5, -0.1, -0.1]]}})"), kScope);
    ASSERT_TRUE(edge.has_value()) << edge.error();
    EXPECT_EQ(edge->label, "line");
    // An edge has no preferred sense, so only the size of the X part is checked.
    EXPECT_NEAR(std::fabs(std::get<MateAxis>(edge->primitive).direction.x), 1.0, 1e-9);

    // Snaps to the nearest corner: (9, 1, 1) is about 1.7 from (10, 0, 0), and the other corners
    // are farther off.
    const auto corner = resolve_mate_ref(kernel, *model, parse_ref(R"({"component": "c1", "vertex": [9, 1, 1]})"), kScope);
    ASSERT_TRUE(corner.has_value()) << corner.error();
    EXPECT_EQ(corner->label, "vertex");
    const Point3 at = std::get<MatePoint>(corner->primitive).position;
    EXPECT_NEAR(at.x, 10.0, 1e-6);
    EXPECT_NEAR(at.y, 0.0, 1e-6);
    EXPECT_NEAR(at.z, 0.0, 1e-6);
  }
}

TEST_F(Fixture, CylinderSelectorsMergeOnlyOneAxis) {
  // Two bosses on one axis, one above and one below a plate: one axis.
  const api::BodyHandle coaxial = fuse(m, {m.make_box({-10, -10, 0}, {10, 10, 10}).value(),
                                           m.make_cylinder({0, 0, 10}, {0, 0, 1}, 5, 10).value(),
                                           m.make_cylinder({0, 0, -10}, {0, 0, 1}, 5, 10).value()});
  const auto spindle = model_of("spindle", {body_of(kernel, coaxial, "b0")});
  // The radius filter matches the cylinder faces of both bosses. They lie on the same line with
  // the same radius, so they reduce to one axis instead of being refused as two faces.
  const auto merged = resolve_mate_ref(kernel, *spindle, parse_ref(R"({"component": "c1", "face": {"radius": 5}})"), kScope);
  ASSERT_TRUE(merged.has_value()) << merged.error();
  EXPECT_EQ(merged->label, "cylinder");
  const auto& axis = std::get<MateAxis>(merged->primitive);
  EXPECT_NEAR(*axis.radius, 5.0, 1e-6);
  EXPECT_NEAR(std::fabs(axis.direction.z), 1.0, 1e-9);
  // The origin may sit anywhere along the axis, so its distance from the Z axis is checked and its
  // z is not.
  EXPECT_NEAR(std::hypot(axis.origin.x, axis.origin.y), 0.0, 1e-6);

  // Two parallel bosses of different radius side by side: no single axis.
  const api::BodyHandle pair = fuse(m, {m.make_box({-10, -10, 0}, {10, 10, 10}).value(),
                                        m.make_cylinder({-5, 0, 10}, {0, 0, 1}, 2, 10).value(),
                                        m.make_cylinder({5, 0, 10}, {0, 0, 1}, 3, 10).value()});
  const auto bosses = model_of("bosses", {body_of(kernel, pair, "b0")});
  // Each hint lies on one boss: x = -3 is the side of the radius 2 boss centred at -5, and x = 8
  // that of the radius 3 boss centred at 5. The two axes are parallel but 10 apart, so no single
  // axis can stand for both faces.
  EXPECT_EQ(outcome(*bosses, R"({"component": "c1", "face": {"near": [[-3, 0, 15], [8, 0, 15]]}})"),
            "the face selector matched 2 faces with different geometry; a mate needs one (add near, normal, plane or radius)");
}

TEST_F(Fixture, EightThreadsListOneBodyOnce) {
  const auto model = model_of("plate", {body_of(kernel, m.make_box({0, 0, 0}, {10, 10, 2}).value(), "b0")});
  std::vector<std::thread> threads;
  std::atomic<int> resolved{0};
  for (int i = 0; i < 8; ++i) {
    // The index is captured by value, because the loop changes i while the threads run.
    threads.emplace_back([&, i] {
      // Doubled braces are literal braces to fmt. Odd threads point above the top at z = 2.5 and
      // even ones below the bottom at z = -0.5, so they ask for different faces of one body.
      const std::string text = fmt::format(R"({{"component": "c1", "face": {{"near": [[5, 5, {}]]}}}})", i % 2 ? 2.5 : -0.5);
      if (resolve_mate_ref(kernel, *model, parse_ref(text), kScope)) resolved.fetch_add(1);
    });
  }
  // All threads must be joined before the counters are read, or the totals could still change.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(resolved.load(), 8);
  // Eight lookups may cost only one listing, so the faces found for a body have to be shared
  // between threads, including those that arrive while the first listing is still running.
  EXPECT_EQ(kernel.listings.load(), 1);
}

TEST_F(Fixture, AssemblyModelPicksTheBodyNearTheHint) {
  const auto two = model_of("sub", {body_of(kernel, m.make_box({0, 0, 0}, {10, 10, 10}).value(), "c1.b0"),
                                    body_of(kernel, m.make_box({100, 0, 0}, {110, 10, 10}).value(), "c2.b0")},
                            ModelKind::Assembly);
  // No body is named, so the hint decides: it is 1 above the top of the second box and about 95
  // from the first.
  const auto far = resolve_mate_ref(kernel, *two, parse_ref(R"({"component": "c1", "face": {"near": [[105, 5, 11]]}})"), kScope);
  ASSERT_TRUE(far.has_value()) << far.error();
  EXPECT_NEAR(std::get<MatePlane>(far->primitive).origin.x, 105.0, 1e-6);
  // With only ids and no body id, the first body.
  const auto first = resolve_mate_ref(kernel, *two, parse_ref(R"({"component": "c1", "vertex": [200, 0, 0]})"), kScope);
  // The corner at x = 110 on the second box is 90 from the hint, while the first box's nearest
  // corner, at x = 10, is 190 away.
  EXPECT_NEAR(std::get<MatePoint>(first->primitive).position.x, 110.0, 1e-6);
}

TEST_F(Fixture, CamFaces) {
  // A cam mate follows a surface, so a reference to an edge is refused before its ids matter. The
  // message names the side 'a' and shows the accepted form.
  EXPECT_EQ(resolve_cam_faces(kernel, *box, parse_ref(R"({"component": "c1", "edge": {"ids": [1]}})"), kScope).error(),
            "a cam mate's 'a' must be a face (face: {near: [[x, y, z]]} or ids)");
  for (const ComponentModel* model : {box.get(), mesh_box.get()}) {
    SCOPED_TRACE(model->name);
    auto cam = resolve_cam_faces(kernel, *model, parse_ref(R"({"component": "c1", "face": {"near": [[5, 10, 31]]}})"), kScope);
    ASSERT_TRUE(cam.has_value()) << cam.error();
    // An empty list would let the loop below pass without checking a single triangle.
    ASSERT_FALSE(cam->empty());
    for (const solver::CamTriangle& t : *cam) {
      // Every triangle corner must lie on the top plane at z = 30, so no triangle of a side face
      // may slip in.
      for (const Point3& p : t) EXPECT_NEAR(p.z, 30.0, 1e-6);
    }
  }
}

TEST(ReferenceKindName, Table) {
  struct Case {
    MatePrimitive primitive;
    const char* label;
    const char* name;
  };
  // The label "datum" alone is ambiguous, so the kind of primitive is added to it, as in "datum
  // plane". In the other rows the label is already the name.
  const Case cases[] = {
      {MatePlane{}, "datum", "datum plane"},    {MateAxis{}, "datum", "datum axis"},
      {MatePlane{}, "plane", "plane"},          {MateAxis{}, "line", "line"},
      {MateAxis{5.0, {}, {}}, "cylinder", "cylinder"}, {MatePoint{}, "vertex", "vertex"},
      {MatePoint{2.0, {}}, "sphere", "sphere"}, {MatePoint{}, "point", "point"},
      {measure::MateCircle{}, "arc", "arc"},
  };
  std::vector<PlacedGeometry> placed;
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    EXPECT_EQ(reference_kind_name(c.primitive, c.label), c.name);
    placed.push_back({0, {c.primitive, c.label}});
    expected.push_back(c.name);
  }
  std::vector<std::string> names{"first"};
  // Appends to the list and keeps what is there: "first" stays in front, followed by the nine
  // names in the order of the placed geometry.
  extend_name_list(names, placed);
  expected.insert(expected.begin(), "first");
  EXPECT_EQ(names, expected);
}

TEST(PointTriangleDistance, InsideAndOutside) {
  const Point3 a{0, 0, 0}, b{2, 0, 0}, c{0, 2, 0};
  // The foot of the perpendicular, (0.5, 0.5, 0), lies inside the triangle, so the distance is
  // just the height, 3.
  EXPECT_DOUBLE_EQ(point_triangle_distance(a, b, c, {0.5, 0.5, 3}), 3.0);
  // This point is in the triangle's plane but outside it, so the distance runs to the nearest
  // corner, a, and is 1.
  EXPECT_DOUBLE_EQ(point_triangle_distance(a, b, c, {-1, 0, 0}), 1.0);
  // A degenerate triangle measures to its sides.
  EXPECT_DOUBLE_EQ(point_triangle_distance(a, a, b, {1, 1, 0}), 1.0);
}

}  // namespace
}  // namespace lv::assembly
