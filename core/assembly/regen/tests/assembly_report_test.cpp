/*
 * Checks the report and JSON values made from a regeneration state that is built by hand, so no
 * source is loaded and no solver runs. One sample state, with a turned two-body component, a
 * failed component and three mates, feeds the tests, and its small numbers let the expected boxes,
 * matrix and mass be worked out by hand. The last test also writes a parsed document, to contrast
 * its form with the report's.
 */
#include "core/assembly/regen/assembly_report.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "core/assembly/regen/tests/regen_fixture.hpp"
#include "kernel/json/json.hpp"

namespace lv::assembly {
namespace {

std::shared_ptr<ComponentModel> two_body_model() {
  auto m = std::make_shared<ComponentModel>();
  m->key = "path:/parts/a b.lvcad@1";
  m->name = "bracket";
  for (const char* id : {"b0", "b1"}) {
    ModelBody b;
    b.id = id;
    b.name = std::string("body ") + id;
    // Two vertices are enough for a box, and three indices make one triangle even though it is
    // degenerate.
    b.mesh.positions = {0, 0, 0, 1, 2, 3};
    b.mesh.indices = {0, 1, 0};
    b.volume = 6.0;
    m->bodies.push_back(std::move(b));
  }
  // The second body loses its volume and its vertices, so the tests can see how missing data
  // affects totals, mass and bounds.
  m->bodies[1].volume.reset();
  m->bodies[1].mesh.positions.clear();
  return m;
}

AssemblyRegenState sample_state() {
  AssemblyRegenState s;
  ComponentResult turned;
  turned.id = "c1";
  turned.name = "Turned";
  turned.transform.position = {0, 0, 30};
  turned.transform.rotation = std::array<double, 3>{0, 0, 90.5};
  // A quarter turn about z plus 30 along z: a point (x, y, z) lands on (-y, x, z + 30). The angle
  // in the transform above is 90.5, so a test can tell which of the two fields a value came from.
  turned.placement = solver::RigidTransform{{0, -1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 30}};
  turned.model = two_body_model();
  turned.material = part::resolve_material(part::MaterialSpec{std::string("steel_1018")}).value();
  turned.bounds = component_bounds(turned.model->bodies, turned.placement);
  ComponentResult failed;
  failed.id = "c2";
  failed.name = "c2";
  failed.status = ComponentStatus::Error;
  failed.message = "cannot read x";
  s.components = {turned, failed};
  s.mates = {{.residual = 0.5, .id = "m1", .geometry = {"plane", "plane"}, .status = MateStatus::Conflicting},
             {.id = "m2", .status = MateStatus::Redundant},
             {.id = "m3", .status = MateStatus::Suppressed}};
  // Infinity has no JSON number, which the report test relies on.
  s.solve.max_residual = std::numeric_limits<double>::infinity();
  s.solve.solved = false;
  s.solve.status = solver::SolveStatus::Failed;
  return s;
}

TEST(AssemblyReport, LoadedComponentsAreFoundByIdOnly) {
  AssemblyRegenState s = sample_state();
  ComponentResult twin = s.components.front();
  twin.model = nullptr;
  s.components.push_back(twin);  // a later result with the same id does not count
  // The twin without a model comes later under the same id, so getting a model back shows that the
  // first match wins.
  EXPECT_EQ(loaded_component_by_id(s.components, "c1").value(), s.components.front().model);
  EXPECT_EQ(loaded_component_by_id(s.components, "c2").error(), "component 'c2' is not loaded");
  EXPECT_EQ(loaded_component_by_id(s.components, "c9").error(), "component 'c9' is not loaded");
}

TEST(AssemblyReport, RecordOfComponentsMatesAndBodies) {
  const AssemblyReport r = assembly_state_value("m1", 4, sample_state());
  EXPECT_EQ(r.revision, 4u);
  EXPECT_EQ(r.errors, 2u);  // the failed component and the conflicting mate
  const ComponentReport& c = r.components[0];
  // The report's matrix is 4 x 4 in row order with the translation in the last column, unlike the
  // solver's layout, where it follows the nine rotation entries.
  EXPECT_EQ(c.matrix, (std::array<double, 16>{0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 30, 0, 0, 0, 1}));
  EXPECT_EQ(c.definition, "path:/parts/a b.lvcad@1");
  // A partial sum of 6 would be misleading, so one unknown volume leaves the component without
  // any.
  EXPECT_FALSE(c.volume.has_value());  // one body has none
  EXPECT_FALSE(r.components[1].bbox.has_value());
  EXPECT_FALSE(r.components[1].source_kind.has_value());
  ASSERT_EQ(r.bodies.size(), 2u);
  EXPECT_EQ(r.bodies[0].body_id, "c1/b0");
  EXPECT_EQ(r.bodies[0].name, "Turned \u00b7 body b0");
  // The path joins the assembly id, the model key and the body id; the key goes in as it is, with
  // its slashes and space.
  EXPECT_EQ(r.bodies[0].mesh_path, "mesh/m1/path:/parts/a b.lvcad@1/b0");
  EXPECT_EQ(r.bodies[0].triangle_count, 1u);
  EXPECT_NEAR(r.bodies[0].bbox.max.x, -2.0 + 2.0, 1e-12);  // (1, 2, 3) turned: (-2, 1, 33)
  EXPECT_NEAR(r.bodies[0].bbox.min.x, -2.0, 1e-12);
  EXPECT_NEAR(r.bodies[0].bbox.max.z, 33.0, 1e-12);
  // This body has neither vertices nor a box of its own to place.
  EXPECT_TRUE(r.bodies[1].bbox.is_empty());
  ASSERT_TRUE(r.bodies[0].material.has_value());
  EXPECT_EQ(r.bodies[0].material->source, part::MaterialSource::Component);
  ASSERT_TRUE(r.bodies[0].mass.has_value());
  EXPECT_NEAR(*r.bodies[0].mass, 6.0 * r.bodies[0].material->density / 1000.0, 1e-12);
  // Without a volume there is no mass, even though the component has a material.
  EXPECT_FALSE(r.bodies[1].mass.has_value());
}

TEST(AssemblyReport, ValuesOfTheReportAndTheDocument) {
  const AssemblyReport r = assembly_state_value("m1", 4, sample_state());
  const json::JsonValue v = assembly_report_json(r);
  const json::JsonValue& c1 = (*v.find("components")->as_array())[0];
  // The position and the 90.5 degrees come from the transform, not from the solver placement.
  EXPECT_EQ(json::to_compact_text(*c1.find("transform")), R"({"position":[0,0,30],"rotation":[0,0,90.5]})");
  EXPECT_TRUE(v.find("solve")->find("maxResidual")->is_null());
  EXPECT_EQ(v.find("parameterErrors"), nullptr);
  // The second mate has no residual, geometry or message, and those keys are left out rather than
  // written as null.
  EXPECT_EQ(json::to_compact_text((*v.find("mates")->as_array())[1]), R"({"id":"m2","status":"redundant"})");

  const AssemblyDocument doc = testing::assembly_of(R"({"schema": "lumovessa.assembly/1", "name": "D", "components": [
      {"id": "c1", "source": {"step": "/x.step"}, "transform": {"quaternion": [0, 0, 0, 1]}},
      {"id": "c2", "source": {"step": "/x.step"}, "fixed": true}],
      "mates": [{"id": "m1", "type": "cam", "a": {"component": "c1", "face": {"ids": [1]}},
                 "b": {"component": "c2", "vertex": [0, 0, 0]}}]})");
  const json::JsonValue d = assembly_document_json(doc);
  EXPECT_EQ(d.find("parameters"), nullptr);
  const json::JsonArray& components = *d.find("components")->as_array();
  EXPECT_EQ(components[0].find("transform"), nullptr);  // the default placement is left out
  EXPECT_EQ(*components[1].find("fixed")->as_bool(), true);
  EXPECT_EQ(*(*d.find("mates")->as_array())[0].find("type")->as_string(), "cam");
  // The report of the same origin component writes an empty transform.
  json::JsonObject t;
  component_transform_value(t, Transform{});
  EXPECT_EQ(json::to_compact_text(json::JsonValue(t)), R"({"transform":{}})");
}

}  // namespace
}  // namespace lv::assembly
