// Shells without healed kernel faces are meshed from the reader's own
// geometry: closed primitives come back as closed mesh-only bodies with
// their volumes, a crashed first run is retried in robust mode, and a shell
// whose both runs crash is skipped.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/adapter/model_import.hpp"
#include "kernel/adapter/step_export.hpp"
#include "kernel/adapter/step_import.hpp"
#include "kernel/adapter/tests/lump_fixtures.hpp"
#include "kernel/api/crash_guard.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/meshing/imported_faces.hpp"
#include "kernel/modeling/primitives.hpp"

namespace lv::adapter {
namespace {

using lv::core::kPi;

// The probe crashes the second "STEP conversion" of the import (the shell's
// kernel geometry, after the conversion of its entities), so that no healed
// faces exist, and the imported-tessellation runs named by the switches.
int conversions = 0;
bool crash_first_run = false;
bool crash_robust_run = false;
void crash_kernel_geometry(std::string_view label) {
  if (label == kStepConversionLabel && ++conversions == 2) throw std::runtime_error("no kernel geometry");
  if (label == meshing::kImportedFirstRunLabel && crash_first_run) throw std::runtime_error("first run");
  if (label == meshing::kImportedRobustRunLabel && crash_robust_run) throw std::runtime_error("robust run");
}

struct ProbeScope {
  ProbeScope(bool first, bool robust) : probe(crash_kernel_geometry) {
    conversions = 0;
    crash_first_run = first;
    crash_robust_run = robust;
  }
  api::ScopedGuardProbe probe;
};

TEST(MeshOnlyFallback, PrimitivesAreMeshedFromTheFilesGeometry) {
  struct Case {
    const char* name;
    std::expected<api::BodyHandle, api::KernelError> body;
    double volume;
  };
  const std::vector<Case> cases = {
      {"box", modeling::make_box({0, 0, 0}, {2, 3, 4}), 24.0},
      {"cylinder", modeling::make_cylinder({1, 2, 3}, {0, 0, 1}, 1.5, 4.0), kPi * 1.5 * 1.5 * 4.0},
      {"sphere", modeling::make_sphere({0, 0, 0}, 2.0), 4.0 / 3.0 * kPi * 8.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.body.has_value());
    const std::string text = testing::exported(*c.body);
    const ProbeScope scope(false, false);
    auto imported = import_step(text);
    ASSERT_TRUE(imported.has_value()) << imported.error().message;
    ASSERT_EQ(imported->bodies.size(), 1u);
    ASSERT_EQ(imported->notices.size(), 1u);
    EXPECT_EQ(imported->notices[0].code, "mesh_only_body");
    const ImportedBody& b = imported->bodies[0];
    EXPECT_FALSE(b.exact);
    const auto* mesh = b.body.as<api::MeshOnlyBody>();
    ASSERT_NE(mesh, nullptr);
    // Watertight: every face meshed and the faces meet edge to edge.
    EXPECT_TRUE(mesh->closed);
    EXPECT_EQ(mesh->mesh.face_ids.size(), mesh->mesh.face_ranges.size());
    for (const api::IndexRange& range : mesh->mesh.face_ranges) EXPECT_GT(range.count, 0u);
    // Chords of at most 5e-3 of the diagonal: within 2 % of the volume.
    EXPECT_NEAR(mesh->mass_properties.volume, c.volume, 0.02 * c.volume);
  }
}

TEST(MeshOnlyFallback, CrashedRunsAreRetriedThenSkipped) {
  auto box = modeling::make_box({0, 0, 0}, {1, 1, 1});
  ASSERT_TRUE(box.has_value());
  const std::string text = testing::exported(*box);
  {
    const ProbeScope scope(true, false);
    auto imported = import_step(text);
    ASSERT_TRUE(imported.has_value()) << imported.error().message;
    ASSERT_EQ(imported->notices.size(), 2u);
    EXPECT_EQ(imported->notices[0].code, "tessellation");
    EXPECT_EQ(imported->notices[0].message, "Shell #17: fast tessellation crashed, retried robust mode");
    EXPECT_TRUE(imported->notices[0].warning);
    EXPECT_EQ(imported->notices[1].code, "mesh_only_body");
    ASSERT_EQ(imported->bodies.size(), 1u);
    EXPECT_NEAR(imported->bodies[0].body.as<api::MeshOnlyBody>()->mass_properties.volume, 1.0, 1e-6);
  }
  {
    // Both runs crash: the only shell is skipped, so nothing is imported.
    const ProbeScope scope(true, true);
    auto imported = import_step(text);
    ASSERT_FALSE(imported.has_value());
    EXPECT_EQ(imported.error().message, "no shell in this STEP file could be converted or displayed");
  }
}

TEST(MeshOnlyFallback, ModelImportReportsTheTessellationNoticesForDisplay) {
  auto box = modeling::make_box({0, 0, 0}, {1, 2, 3});
  ASSERT_TRUE(box.has_value());
  const std::string text = testing::exported(*box);
  const ProbeScope scope(true, false);
  auto imported = import_model(text, 0.01);
  ASSERT_TRUE(imported.has_value()) << imported.error().message;
  ASSERT_EQ(imported->bodies.size(), 1u);
  EXPECT_TRUE(imported->bodies[0].has_volume);
  EXPECT_NEAR(imported->bodies[0].volume, 6.0, 1e-5);
  ASSERT_FALSE(imported->report.notices.empty());
  ASSERT_TRUE(imported->editable.has_value());
  EXPECT_EQ(imported->report.notices[0].message, "Shell #17: fast tessellation crashed, retried robust mode");
  for (const api::ImportNotice& n : imported->editable->report.notices) EXPECT_NE(n.code, "tessellation");
}

TEST(MeshOnlyFallback, FacesLeftOutAreReportedAndTheMeshHasNoVolume) {
  // A box whose first plane is replaced by a sphere of radius 0: the kernel
  // cannot represent that surface, so the shell has no kernel geometry and
  // its face gives no mesh; the other five are meshed from the file.
  auto box = modeling::make_box({0, 0, 0}, {1, 2, 3});
  ASSERT_TRUE(box.has_value());
  std::string text = testing::exported(*box);
  const std::size_t plane = text.find("PLANE('', ");
  ASSERT_NE(plane, std::string::npos);
  const std::size_t close = text.find(");", plane);
  text.replace(plane, close - plane, "SPHERICAL_SURFACE(''," + text.substr(plane + 10, close - plane - 10) + ",0.");
  auto imported = import_model(text, 0.01);
  ASSERT_TRUE(imported.has_value()) << imported.error().message;
  ASSERT_EQ(imported->bodies.size(), 1u);
  EXPECT_FALSE(imported->bodies[0].has_volume);
  EXPECT_EQ(imported->bodies[0].volume, 0.0);
  EXPECT_EQ(imported->bodies[0].mesh.face_ids.size(), 6u);
  bool reported = false;
  for (const api::ImportNotice& n : imported->report.notices) {
    if (n.code == "faces_dropped") {
      EXPECT_EQ(n.message, "Shell #17: 1 face(s) could not be tessellated");
      reported = true;
    }
  }
  EXPECT_TRUE(reported);
}

}  // namespace
}  // namespace lv::adapter
