#include "core/document/lumovessa_state.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "core/assembly/component_loading.hpp"
#include "core/document/tests/part_fixture.hpp"
#include "core/part/part_file.hpp"

namespace lv::document {
namespace {

namespace fs = std::filesystem;

// The program state's binding of the component loader: its cache, its
// check queue and its counters are the state's own.
TEST(ComponentLoadingContext, LoadsIntoTheStatesCacheAndQueue) {
  auto state = make_lumovessa_state(std::make_shared<interface::KernelObject>());
  const part::PartDocument doc = testing::box_part();
  const part::GeometryCacheEntry cache = testing::cache_for(*state->kernel, doc, doc);
  const fs::path folder = fs::temp_directory_path() / "lv_component_context";
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path file = folder / "p.lvcad";
  std::ofstream(file, std::ios::binary) << part::serialize_part_file(doc, {}, cache).value();

  // An open part offers its feature results to component regenerations.
  testing::open_part(*state, testing::box_part());
  const assembly::ComponentLoadingContext context = component_loading_context(*state);
  EXPECT_EQ(context.open_part_caches().size(), 1u);
  EXPECT_TRUE(context.alive());

  auto model = assembly::load_component_source(context, folder, assembly::PathSource{"p.lvcad"});
  ASSERT_TRUE(model.has_value()) << model.error();
  EXPECT_EQ((*model)->id, "d1");
  EXPECT_EQ(state->component_cache.size(), 1u);
  EXPECT_EQ(state->component_checks.size(), 1u);
  EXPECT_EQ(state->component_counters.from_cache.load(), 1u);

  // Switched off, the next load of a new source regenerates in full.
  state->geometry_cache_enabled.store(false);
  auto embedded = assembly::load_component_source(context, std::nullopt, assembly::PartSource{testing::box_part()});
  ASSERT_TRUE(embedded.has_value()) << embedded.error();
  EXPECT_EQ((*embedded)->id, "d2");
  EXPECT_EQ(state->component_checks.size(), 1u);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace lv::document
