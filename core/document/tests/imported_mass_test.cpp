// Imported models are measured on the exact solids the import holds: the
// summary's volumes, mass properties and a whole-body measurement give the
// closed form of a cylinder and a sphere (their display meshes fall short by
// more than half a percent), and only a mesh-only body is measured on its
// display mesh, named as approximate.

#include "core/document/imported_mass.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "core/document/mass_properties.hpp"
#include "core/document/model_open.hpp"
#include "core/document/pick_resolution.hpp"
#include "core/document/tests/part_fixture.hpp"
#include "core/measure/measure_report.hpp"
#include "kernel/api/kdm.hpp"
#include "kernel/api/mesh_check.hpp"
#include "lv_test_temp_folder.hpp"

namespace lv::document {
namespace {

constexpr double kPi = std::numbers::pi;
// The exact integrals are exact to rounding for these bodies; their meshes
// miss by far more than this.
constexpr double kRelative = 1e-9;

// Counts the kernel's mass-property calls, so that a test can see the
// cache at work.
class CountingKernel : public part::testing::ForwardingKernel {
 public:
  mutable std::atomic<int> mass_calls{0};
  std::expected<api::MassProperties, api::KernelError> body_mass_properties(
      const api::BodyHandle& body) const override {
    ++mass_calls;
    return part::testing::ForwardingKernel::body_mass_properties(body);
  }
};

TEST(ImportedMass, ExactSolidsMeasuredOnceAndMeshOnlyMarked) {
  const interface::KernelObject kernel;
  const double cylinder = kPi * 5 * 5 * 12;
  const double sphere = 4.0 / 3.0 * kPi * 7 * 7 * 7;
  const std::string text =
      kernel
          .export_step(std::vector{kernel.make_cylinder({0, 0, 0}, {0, 0, 1}, 5, 12).value(),
                                   kernel.make_sphere({30, 0, 0}, 7).value()},
                       "two")
          .value();
  const test_support::TempFolder folder("imported_mass");
  const auto file = folder.write("two.step", text);

  auto counting = std::make_shared<CountingKernel>();
  auto state = make_lumovessa_state(counting);
  auto model = open_model_file(*state, file);
  ASSERT_TRUE(model.has_value()) << model.error().message;
  ASSERT_EQ(model->bodies.size(), 2u);
  const double expected[] = {cylinder, sphere};
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(model->bodies[i].exact);
    EXPECT_FALSE(model->bodies[i].warning.has_value());
    ASSERT_TRUE(model->bodies[i].volume.has_value());
    EXPECT_NEAR(*model->bodies[i].volume, expected[i], kRelative * expected[i]);
  }
  const int after_open = counting->mass_calls.load();
  EXPECT_EQ(after_open, 2);

  const auto all = body_mass_properties(*state, model->model_id, std::nullopt);
  ASSERT_TRUE(all.has_value()) << all.error().message;
  EXPECT_NEAR(all->volume, cylinder + sphere, kRelative * (cylinder + sphere));
  EXPECT_NEAR(all->area, 2 * kPi * 5 * 12 + 2 * kPi * 25 + 4 * kPi * 49, 1e-9 * 2000);
  EXPECT_NEAR(all->center_of_mass.x, 30 * sphere / (cylinder + sphere), 1e-9);
  EXPECT_NEAR(all->center_of_mass.z, 6 * cylinder / (cylinder + sphere), 1e-9);
  ASSERT_EQ(all->bodies.size(), 2u);
  EXPECT_EQ(all->bodies[1].body_id, model->bodies[1].body_id);
  EXPECT_TRUE(all->approximate.empty());

  const auto picked = resolve_pick(*state, model->model_id,
                                   {.kind = measure::EntityKind::Body, .body_id = model->bodies[0].body_id});
  ASSERT_TRUE(picked.has_value()) << picked.error().message;
  EXPECT_TRUE(picked->exact);
  ASSERT_TRUE(picked->entity.volume.has_value());
  EXPECT_NEAR(*picked->entity.volume, cylinder, kRelative * cylinder);
  // Every reader after the open took the cached measurement.
  EXPECT_EQ(counting->mass_calls.load(), after_open);
}

TEST(ImportedMass, MeshOnlyBodiesAreApproximate) {
  const interface::KernelObject kernel;
  const auto mesh = kernel.tessellate_body(kernel.make_sphere({0, 0, 0}, 7).value(), 0.1).value();
  const auto bytes = std::make_shared<const std::vector<std::uint8_t>>(api::encode_kdm_mesh(mesh));
  auto state = make_lumovessa_state(std::make_shared<interface::KernelObject>());
  // A cylinder with an exact solid beside a mesh-only sphere.
  const auto cylinder_solid = kernel.make_cylinder({0, 0, 0}, {0, 0, 1}, 5, 12).value();
  const auto cylinder_mesh = kernel.tessellate_body(cylinder_solid, 0.1).value();
  ImportedModel model;
  model.summary.model_id = "m7";
  model.summary.kind = part::ModelKind::Imported;
  model.summary.bodies = {{.body_id = "b0", .name = "cylinder"}, {.body_id = "b1", .name = "sphere"}};
  model.meshes = {std::make_shared<const std::vector<std::uint8_t>>(api::encode_kdm_mesh(cylinder_mesh)), bytes};
  model.solids = std::make_shared<const ImportedSolids>(
      std::vector<std::optional<api::BodyHandle>>{cylinder_solid, std::nullopt});
  state->registry.add(std::move(model));

  const double mesh_volume = api::mesh_mass_properties(std::span(&mesh, 1)).volume;
  const double sphere = 4.0 / 3.0 * kPi * 343;
  ASSERT_LT(mesh_volume, sphere * (1 - 1e-4));  // the mesh is visibly short

  const auto all = body_mass_properties(*state, "m7", std::nullopt);
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(all->approximate, std::vector<std::string>{"b1"});
  ASSERT_EQ(all->bodies.size(), 2u);
  EXPECT_NEAR(all->bodies[0].volume, kPi * 300, kRelative * kPi * 300);
  EXPECT_EQ(all->bodies[1].volume, mesh_volume);
  const std::string json = measure::mass_properties_text(*all);
  EXPECT_NE(json.find(R"("approximate":["b1"])"), std::string::npos) << json;

  const auto exact_only = body_mass_properties(*state, "m7", "b0");
  ASSERT_TRUE(exact_only.has_value());
  EXPECT_TRUE(exact_only->approximate.empty());
  EXPECT_EQ(measure::mass_properties_text(*exact_only).find("approximate"), std::string::npos);

  // A body pick of the mesh-only body stays on its mesh, marked inexact.
  const auto picked = resolve_pick(*state, "m7", {.kind = measure::EntityKind::Body, .body_id = "b1"});
  ASSERT_TRUE(picked.has_value());
  EXPECT_FALSE(picked->exact);
}

}  // namespace
}  // namespace lv::document
