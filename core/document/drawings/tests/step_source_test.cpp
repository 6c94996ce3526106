// Drawings of imported STEP models: the exact solids read again from the
// STEP file, and with the file gone the display meshes, labelled by their
// position, with the warning that says so.

#include <gtest/gtest.h>

#include <filesystem>

#include "cmake/lv_test_temp_folder.hpp"
#include "core/document/drawings/drawing_regen.hpp"
#include "core/document/drawings/new_drawing.hpp"
#include "core/document/drawings/source_snapshot.hpp"
#include "core/document/drawings/tests/drawing_fixture.hpp"
#include "core/document/model_open.hpp"

namespace lv::document {
namespace {

using namespace testing;
namespace fs = std::filesystem;

TEST(StepSource, ExactSolidsThenDisplayMeshes) {
  const auto state = real_state();
  test_support::TempFolder folder{"step-source"};
  const interface::Modeler& m = state->kernel->modeler();
  const std::string step =
      m.export_step(std::vector{m.make_box({0, 0, 0}, {40, 20, 10}).value(), m.make_box({60, 0, 0}, {70, 10, 30}).value()},
                    "pair")
          .value();
  const fs::path file = folder.write("pair.step", step);
  auto opened = open_model_file(*state, file);
  ASSERT_TRUE(opened.has_value()) << opened.error().message;

  const auto exact = new_drawing_document(*state, {.source = opened->model_id});
  ASSERT_TRUE(exact.has_value()) << exact.error().message;
  EXPECT_TRUE(exact->warnings.empty()) << exact->warnings.front();
  EXPECT_EQ(exact->document.source.model, file.string());
  EXPECT_EQ(exact->document.source.kind, drawing::SourceKind::Step);
  EXPECT_EQ(exact->source_revision, 1u);
  auto drawing = drawing_document_by_id(state->registry, exact->model_id);
  ASSERT_TRUE(drawing.has_value());
  std::vector<std::string> labels;
  for (const auto& b : (*drawing)->snapshot->bodies) labels.push_back(b.name);
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_NE(labels[0], labels[1]);
  // The overall width of the front view: both solids, exact.
  ASSERT_FALSE(exact->document.dimensions.empty());
  EXPECT_NEAR(exact->document.dimensions[0].value.value_or(0), 70.0, 1e-6);

  // The file gone: a new drawing falls back to the model's display meshes.
  fs::remove(file);
  const auto meshes = new_drawing_document(*state, {.source = opened->model_id, .auto_dimension = false});
  ASSERT_TRUE(meshes.has_value()) << meshes.error().message;
  EXPECT_EQ(meshes->warnings,
            std::vector<std::string>{"the STEP model's exact solids could not be read; views are projected from its "
                                     "display mesh"});
  auto fallback = drawing_document_by_id(state->registry, meshes->model_id);
  labels.clear();
  for (const auto& b : (*fallback)->snapshot->bodies) labels.push_back(b.name);
  EXPECT_EQ(labels, (std::vector<std::string>{"b0", "b1"}));
  ASSERT_FALSE(meshes->views.empty());
  for (const auto& e : meshes->views[0].edges) EXPECT_TRUE(e.id.starts_with("b0:") || e.id.starts_with("b1:")) << e.id;
  // The first drawing keeps its exact snapshot: the revision is unchanged.
  const auto again = get_drawing_state(*state, exact->model_id);
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(again->warnings.empty());
}

}  // namespace
}  // namespace lv::document
