/*
 * Asks body_mass_properties for reports on parts, imported models and assemblies and compares them
 * with sums worked out by hand. Each test fills a state of its own, then queries it by model id,
 * either for the whole model or for one body or component. The measured bodies are axis-aligned
 * boxes, so their volumes, areas and centres are round numbers that even a display mesh reproduces
 * closely. Besides the totals, the tests check the rows per body and the two lists that name
 * bodies without a material and bodies measured on a mesh. The last test covers the requests that
 * are refused.
 */
#include "core/document/mass_properties.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/document/open_assembly.hpp"
#include "core/document/open_drawing.hpp"
#include "core/document/tests/part_fixture.hpp"
#include "core/drawing/document.hpp"
#include "core/measure/measure_report.hpp"
#include "kernel/api/kdm.hpp"

namespace lv::document {
namespace {

using measure::MassPropertiesReport;

// A part document with a part material and body styles (JSON member texts,
// empty for none).
part::PartDocument styled_part(std::string_view features, std::string_view material, std::string_view styles) {
  // The material and styles are pasted in as JSON, so a material name has to bring its own quotes.
  // A member whose text is empty is left out altogether, which is how a case says that nothing is
  // assigned.
  std::string text = R"({"schema": "lumovessa.part/1", "name": "P", "units": "mm", "parameters": [], "features": )" +
                     std::string(features);
  if (!material.empty()) text += ", \"material\": " + std::string(material);
  if (!styles.empty()) text += ", \"bodyStyles\": " + std::string(styles);
  text += "}";
  auto doc = part::read_part_document(testing::parse_json(text));
  // ASSERT needs a function that returns void, so a text that fails to parse is recorded here and
  // an empty part is returned.
  EXPECT_TRUE(doc.has_value()) << text;
  return doc ? std::move(*doc) : part::PartDocument{};
}

constexpr std::string_view kOneCube = R"([{"id": "f1", "type": "box", "size": [10, 10, 10], "corner": [0, 0, 0]}])";
// A 10 mm cube at the origin and a 10 x 10 x 20 block beside it: volumes
// 1000 and 2000, centroids (5, 5, 5) and (25, 5, 10).
constexpr std::string_view kCubeAndBlock =
    R"([{"id": "f1", "type": "box", "size": [10, 10, 10], "corner": [0, 0, 0]},
        {"id": "f2", "type": "box", "size": [10, 10, 20], "corner": [20, 0, 0], "operation": "new"}])";

// A new state for every call, so models registered by one test or case are not seen by another.
std::shared_ptr<LumovessaState> kernel_state() {
  return make_lumovessa_state(std::make_shared<interface::KernelObject>());
}

void expect_point(const core::Point3& p, double x, double y, double z) {
  EXPECT_NEAR(p.x, x, 1e-9);
  EXPECT_NEAR(p.y, y, 1e-9);
  EXPECT_NEAR(p.z, z, 1e-9);
}

TEST(BodyMassProperties, PartsWithAndWithoutMaterials) {
  constexpr double kAl = 2.7;
  constexpr double kSteel = 7.87;
  // An empty optional means that the report must leave that value out, not that it goes unchecked.
  // The rows field is 0 for a part with one body, because its values then stand in the totals
  // alone.
  struct Case {
    const char* name;
    std::string_view features;
    std::string_view material;
    std::string_view styles;
    std::optional<std::string> material_out;
    std::optional<double> density;
    std::optional<double> mass;
    std::size_t rows;
    std::vector<std::string> unassigned;
    core::Point3 center;
  };
  // Volumes are in cubic millimetres and densities in grams per cubic centimetre, hence the
  // division by 1000. The steel block weighs 2000 * 7.87 / 1000 = 15.74 g and the aluminium cube
  // 2.7 g.
  const double steel_mass = 2000 * kSteel / 1000;
  const double al_mass = 1000 * kAl / 1000;
  // With two materials the centre is weighted by mass: x = (5 * 2.7 + 25 * 15.74) / 18.44, about
  // 22.07, where weighting by volume would give 18.33. The density is then the average 1000 *
  // 18.44 / 3000, about 6.15. If one body has no material, mass and density are both left out.
  const Case cases[] = {
      {"one aluminium cube", kOneCube, R"("aluminium_6061")", "", "Aluminium 6061-T6", kAl, al_mass, 0, {}, {5, 5, 5}},
      {"no material", kOneCube, "", "", std::nullopt, std::nullopt, std::nullopt, 0, {"b0"}, {5, 5, 5}},
      {"one material, two bodies", kCubeAndBlock, R"("aluminium_6061")", "", "Aluminium 6061-T6", kAl,
       3000 * kAl / 1000, 2, {}, {(5 * 1000 + 25 * 2000) / 3000.0, 5, (5 * 1000 + 10 * 2000) / 3000.0}},
      {"two materials", kCubeAndBlock, R"("aluminium_6061")", R"({"b1": {"material": "steel_1018"}})", "mixed",
       1000 * (al_mass + steel_mass) / 3000, al_mass + steel_mass, 2, {},
       {(5 * al_mass + 25 * steel_mass) / (al_mass + steel_mass), 5,
        (5 * al_mass + 10 * steel_mass) / (al_mass + steel_mass)}},
      // A single name counts only when every body has it; the centre is
      // then weighted by volume.
      {"one body without", kCubeAndBlock, "", R"({"b1": {"material": "steel_1018"}})", "mixed", std::nullopt,
       std::nullopt, 2, {"b0"}, {(5 * 1000 + 25 * 2000) / 3000.0, 5, (5 * 1000 + 10 * 2000) / 3000.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = kernel_state();
    const std::string id = testing::open_part(*state, styled_part(c.features, c.material, c.styles));
    const auto r = body_mass_properties(*state, id, std::nullopt);
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(r->material, c.material_out);
    // Presence is compared first, so that the dereference below is reached only when both sides
    // hold a value.
    ASSERT_EQ(r->density.has_value(), c.density.has_value());
    if (c.density) { EXPECT_NEAR(*r->density, *c.density, 1e-9); }
    ASSERT_EQ(r->mass.has_value(), c.mass.has_value());
    if (c.mass) { EXPECT_NEAR(*r->mass, *c.mass, 1e-9); }
    EXPECT_EQ(r->bodies.size(), c.rows);
    EXPECT_EQ(r->unassigned, c.unassigned);
    expect_point(r->center_of_mass, c.center.x, c.center.y, c.center.z);
    // The cases without rows are the ones with the single cube, hence 1000 there and 1000 + 2000
    // for cube and block.
    EXPECT_NEAR(r->volume, c.rows == 0 ? 1000.0 : 3000.0, 1e-9);
  }
}

TEST(BodyMassProperties, OneBodyOfSeveralAndItsRows) {
  auto state = kernel_state();
  // The style of b1 overrides the part's material for that body, while b0 keeps the part's
  // aluminium.
  const std::string id = testing::open_part(
      *state, styled_part(kCubeAndBlock, R"("aluminium_6061")", R"({"b1": {"material": "steel_1018"}})"));
  const auto all = body_mass_properties(*state, id, std::nullopt);
  ASSERT_TRUE(all.has_value());
  ASSERT_EQ(all->bodies.size(), 2u);
  EXPECT_EQ(all->bodies[0].body_id, "b0");
  EXPECT_EQ(all->bodies[1].material, "Steel AISI 1018");
  EXPECT_NEAR(*all->bodies[1].mass, 2000 * 7.87 / 1000, 1e-9);
  // The cube has 6 * 100 = 600 and the block 2 * 100 + 4 * 200 = 1000; the areas are added body by
  // body.
  EXPECT_NEAR(all->area, 600 + 1000, 1e-9);
  // The box spans both bodies, from the cube's corner at the origin to the block's far corner at
  // 20 + 10 = 30.
  expect_point(all->bbox.min, 0, 0, 0);
  expect_point(all->bbox.max, 30, 10, 20);

  // For a single body the values move into the totals and no rows are written, even though the
  // part has several bodies.
  const auto block = body_mass_properties(*state, id, "b1");
  ASSERT_TRUE(block.has_value());
  EXPECT_TRUE(block->bodies.empty());
  EXPECT_EQ(block->material, "Steel AISI 1018");
  EXPECT_NEAR(block->volume, 2000, 1e-9);
  expect_point(block->center_of_mass, 25, 5, 10);
}

TEST(BodyMassProperties, ImportedModels) {
  auto state = kernel_state();
  const interface::Modeler& m = state->kernel->modeler();
  const auto cube = m.tessellate_body(m.make_box({0, 0, 0}, {10, 10, 10}).value(), 0.05).value();
  const auto far_cube = m.tessellate_body(m.make_box({20, 0, 0}, {30, 10, 10}).value(), 0.05).value();
  ImportedModel model;
  model.summary.model_id = "m1";
  model.summary.kind = part::ModelKind::Imported;
  // Bodies and meshes pair up by position, not by the number in the id: b2 takes the second mesh,
  // and b3 is left with none.
  model.summary.bodies = {{.body_id = "b0", .name = "a"}, {.body_id = "b2", .name = "b"}, {.body_id = "b3"}};
  model.meshes = {std::make_shared<const std::vector<std::uint8_t>>(api::encode_kdm_mesh(cube)),
                  std::make_shared<const std::vector<std::uint8_t>>(api::encode_kdm_mesh(far_cube))};
  state->registry.add(std::move(model));
  ImportedModel broken;
  broken.summary.model_id = "m2";
  broken.summary.kind = part::ModelKind::Imported;
  broken.summary.bodies = {{.body_id = "b0"}};
  // Three bytes that do not decode as a mesh.
  broken.meshes = {std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3})};
  state->registry.add(std::move(broken));

  const auto all = body_mass_properties(*state, "m1", std::nullopt);
  ASSERT_TRUE(all.has_value());
  // Without exact solids every body is measured on its display mesh, one
  // row each, and named as approximate.
  EXPECT_NEAR(all->volume, 2000, 1e-6);
  ASSERT_EQ(all->bodies.size(), 2u);
  EXPECT_NEAR(all->bodies[1].volume, 1000, 1e-6);
  EXPECT_EQ(all->unassigned, (std::vector<std::string>{"b0", "b2"}));
  EXPECT_EQ(all->approximate, (std::vector<std::string>{"b0", "b2"}));
  EXPECT_FALSE(all->mass || all->density || all->material);
  // The two cubes have equal volumes, so x lies halfway between 5 and 25.
  expect_point(all->center_of_mass, 15, 5, 5);

  const auto one = body_mass_properties(*state, "m1", "b2");
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one->unassigned, std::vector<std::string>{"b2"});
  EXPECT_NEAR(one->volume, 1000, 1e-6);
  // b3 has no mesh beside it, so it is no body of the model.
  EXPECT_EQ(body_mass_properties(*state, "m1", "b3").error(), not_found("no body 'b3' in model 'm1'"));

  // Nothing decodes: the body all the same, with nothing measured.
  const auto none = body_mass_properties(*state, "m2", std::nullopt);
  ASSERT_TRUE(none.has_value());
  // An exact comparison, since nothing was added up and the totals keep their zeros.
  EXPECT_EQ(none->volume, 0.0);
  EXPECT_EQ(none->area, 0.0);
  expect_point(none->center_of_mass, 0, 0, 0);
  EXPECT_TRUE(none->bbox.is_empty());
  // An empty box is written with null corners, as it has no finite ones. Mass, density, material
  // and rows are missing from the text because they hold nothing here.
  EXPECT_EQ(measure::mass_properties_text(*none),
            R"({"volume":0.0,"area":0.0,"centerOfMass":[0.0,0.0,0.0],"bbox":{"min":[null,null,null],"max":[null,null,null]},"unassigned":["b0"],"approximate":["b0"]})");
}

// An assembly whose second component's body is a display mesh only: its
// values come from the mesh and the report names it as approximate.
TEST(BodyMassProperties, AssemblyBodiesWithoutASolidAreApproximate) {
  auto state = kernel_state();
  const interface::Modeler& modeler = state->kernel->modeler();
  // Both kinds of body get a real handle as well as a mesh and differ only in the exact flag. That
  // makes the flag, not the presence of a handle, decide what is measured.
  const auto body = [&](std::string id, bool exact) {
    assembly::ModelBody b;
    b.id = std::move(id);
    b.handle = modeler.make_box({0, 0, 0}, {10, 10, 10}).value();
    b.mesh = modeler.tessellate_body(b.handle, 0.1).value();
    b.exact = exact;
    return b;
  };
  auto solid = std::make_shared<assembly::ComponentModel>();
  solid->bodies.push_back(body("b0", true));
  auto mesh_only = std::make_shared<assembly::ComponentModel>();
  mesh_only->kind = assembly::ModelKind::Step;
  mesh_only->bodies.push_back(body("b0", false));
  auto regen = std::make_shared<assembly::AssemblyRegenState>();
  // Both components name their body b0, so the report has to put the component id in front:
  // "c2/b0".
  for (auto [id, model] : {std::pair{"c1", solid}, std::pair{"c2", mesh_only}}) {
    assembly::ComponentResult c;
    c.id = id;
    c.model = model;
    regen->components.push_back(std::move(c));
  }
  AssemblyState assembly_state;
  assembly_state.regen = regen;
  state->registry.add(std::make_shared<OpenAssembly>("m7", std::move(assembly_state)));
  const auto all = body_mass_properties(*state, "m7", std::nullopt);
  ASSERT_TRUE(all.has_value()) << all.error().message;
  // Both components hold the same cube, and their volumes are added, not united: 1000 + 1000.
  EXPECT_NEAR(all->volume, 2000.0, 1e-6);
  EXPECT_EQ(all->approximate, (std::vector<std::string>{"c2/b0"}));
  // A component id without a body part selects that component, here the one with the exact solid.
  const auto exact = body_mass_properties(*state, "m7", std::string("c1"));
  ASSERT_TRUE(exact.has_value());
  EXPECT_TRUE(exact->approximate.empty());
}

TEST(BodyMassProperties, Refusals) {
  auto state = kernel_state();
  const std::string part_id = testing::open_part(*state, styled_part(kOneCube, "", ""));
  const std::string empty_id = testing::open_part(*state, styled_part("[]", "", ""));
  // The drawing and the assembly get fixed ids, which the expected messages below repeat. The ids
  // of the two parts come from opening them.
  state->registry.add(std::make_shared<OpenDrawing>("m3", drawing::DrawingDocument{}, 1));
  state->registry.add(std::make_shared<OpenAssembly>("m4", AssemblyState{}));
  struct Case {
    std::string model;
    std::optional<std::string> body;
    CommandError expected;
  };
  // The empty part gives two different errors: asked as a whole it is a bad request, asked for a
  // named body that body is not found. The assembly without components behaves the same way.
  const Case cases[] = {
      {"m9", std::nullopt, not_found("no open model with id 'm9'")},
      {part_id, "b9", not_found("no body 'b9' in model '" + part_id + "'")},
      {empty_id, std::nullopt, bad_request("the part has no bodies")},
      {empty_id, "b0", not_found("no body 'b0' in model '" + empty_id + "'")},
      {"m3", std::nullopt, bad_request("model 'm3' is a drawing; use its source part")},
      {"m4", std::nullopt, bad_request("the assembly has no components")},
      {"m4", "c1/b0", not_found("no body 'c1/b0' in assembly 'm4'")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    const auto r = body_mass_properties(*state, c.model, c.body);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.expected);
  }
}

}  // namespace
}  // namespace lv::document
