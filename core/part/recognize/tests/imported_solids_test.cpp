/*
 * Exercises the loading of an imported model's exact solids from its STEP source file. Each
 * loading test writes a real STEP text to a temporary file, registers a model whose source path
 * points there, and calls load_imported_solids on the program state. A kernel that counts its
 * imports shows whether a call really imported or was served from the state's import cache, which
 * is keyed by the id of the file's content. The remaining cases show when a load yields no value
 * at all.
 */
#include "core/part/recognize/imported_solids.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/document/lumovessa_state.hpp"
#include "core/document/open_part.hpp"
#include "core/part/import_source.hpp"
#include "core/part/regen/import_cache.hpp"
#include "core/part/regen/regen_state.hpp"
#include "core/part/regen/tests/forwarding_kernel.hpp"

namespace lv::part::recognize {
namespace {

namespace fs = std::filesystem;

// The real kernel, counting its STEP imports; `extensions_offered` false
// plays a kernel that cannot import.
class CountingKernel : public testing::ForwardingKernel {
 public:
  // Counts before it forwards, so an import that fails is counted too. The method is const, hence
  // the mutable counter.
  std::expected<adapter::ImportResult, api::KernelError> import_step(std::string_view content) const override {
    imports.fetch_add(1);
    return real.import_step(content);
  }
  bool offers_extensions() const override { return extensions_offered; }
  mutable std::atomic<int> imports{0};
  bool extensions_offered = true;
};

// Owns a file on disk for the length of a scope; a model registered with its path can load only
// while the object is alive.
class TempFile {
 public:
  // The process id keeps test programs that run side by side apart. Within one process two live
  // files need different names.
  TempFile(const std::string& name, const std::string& bytes)
      : path_(fs::temp_directory_path() / fs::path("lv_recognize_" + std::to_string(::getpid()) + "_" + name)) {
    // Binary mode keeps the bytes equal to the string, so an id computed from the string is also
    // the id of the file. The unnamed stream closes at the end of the statement, before anyone
    // reads the file.
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  ~TempFile() {
    std::error_code ignored;
    // The overload with an error code does not throw on a failed removal, which matters in a
    // destructor.
    fs::remove(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Three boxes in one STEP file.
std::string three_boxes() {
  const interface::KernelObject kernel;
  std::vector<api::BodyHandle> bodies;
  for (int i = 0; i < 3; ++i) {
    // The boxes span x 0 to 10, 20 to 30 and 40 to 50, so gaps of 10 keep them three separate
    // solids.
    const double x = 20.0 * i;
    bodies.push_back(kernel.make_box({x, 0, 0}, {x + 10, 10, 10}).value());
  }
  return kernel.export_step(bodies, "boxes").value();
}

// An imported model as the registry holds it: body entries (id, name) and
// no meshes (the exact solids do not need them).
document::ImportedModel imported_model(std::string id, const fs::path& source,
                                       const std::vector<std::pair<std::string, std::string>>& bodies) {
  document::ImportedModel model;
  model.summary.model_id = std::move(id);
  model.summary.kind = ModelKind::Imported;
  model.summary.source_path = source.string();
  for (const auto& [body_id, name] : bodies) {
    BodySummary summary;
    summary.body_id = body_id;
    summary.name = name;
    model.summary.bodies.push_back(summary);
  }
  return model;
}

// Reads the names as an import reports them, with a kernel of its own so that the counting
// kernel's number stays untouched.
std::vector<std::string> names_in(const std::string& step) {
  const interface::KernelObject kernel;
  std::vector<std::string> names;
  const adapter::ImportResult imported = kernel.import_step(step).value();
  for (const auto& body : imported.bodies) names.push_back(body.name);
  return names;
}

TEST(StepContentId, KeysOfTheSharedImportCache) {
  const std::uint8_t a = 'a';
  // Empty content has a key as well. The texts are pinned because a key formed differently would
  // miss entries already in the cache.
  EXPECT_EQ(step_content_id({}), "step-cbf29ce48422232584222325cbf29ce4");
  EXPECT_EQ(step_content_id(std::span(&a, 1)), "step-af63dc4c8601ec8c789e3e398d3df5ff");
}

TEST(LoadImportedSolids, SolidsNamedByTheirBodyEntriesAndImportedOnce) {
  const std::string step = three_boxes();
  const std::vector<std::string> names = names_in(step);
  ASSERT_EQ(names.size(), 3u);
  const TempFile file("boxes.step", step);
  auto kernel = std::make_shared<CountingKernel>();
  const auto state = document::make_lumovessa_state(kernel);
  // The first two solids match entries by name (in any order), the third
  // matches none and is named by its position.
  state->registry.add(imported_model("m1", file.path(), {{"b7", names[1]}, {"b4", names[0]}, {"b9", "elsewhere"}}));

  const auto first = load_imported_solids(*state, "m1");
  ASSERT_TRUE(first.has_value());
  ASSERT_EQ(first->size(), 3u);
  EXPECT_EQ((*first)[0].body_id, "b4");
  EXPECT_EQ((*first)[1].body_id, "b7");
  // The unmatched solid is at index 2 and so becomes b2; the entry b9 matches no solid and its id
  // is not used.
  EXPECT_EQ((*first)[2].body_id, "b2");
  EXPECT_EQ(kernel->imports.load(), 1);

  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(step.data()), step.size());
  EXPECT_NE(state->import_cache->find(step_content_id(bytes)), nullptr);
  const auto second = load_imported_solids(*state, "m1");
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(kernel->imports.load(), 1);
  // The second load hands out the very bodies of the first, not merely equal ones.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE((*second)[i].body.same_body((*first)[i].body));
}

TEST(LoadImportedSolids, NoneWhenThereIsNothingToImport) {
  // The test keeps its own pointer to the kernel the state uses, so it can switch the extensions
  // off later.
  auto kernel = std::make_shared<CountingKernel>();
  const auto state = document::make_lumovessa_state(kernel);
  const TempFile file("kept.step", three_boxes());
  // This directory is never created, so nothing can be read from the path.
  const fs::path moved = fs::temp_directory_path() / "lv_recognize_missing_dir" / "boxes.step";
  const TempFile broken("broken.step", "not a STEP file");
  state->registry.add(imported_model("m1", moved, {{"b0", "x"}}));
  state->registry.add(imported_model("m2", broken.path(), {{"b0", "x"}}));
  state->registry.add(std::make_shared<document::OpenPart>(
      "m3", document::new_part_state(PartDocument{}, std::make_shared<const RegenOutcome>(), 1)));
  state->registry.add(imported_model("m4", file.path(), {{"b0", "x"}}));

  struct Case {
    const char* model;
    const char* why;
  };
  const Case cases[] = {{"m1", "source file moved away"}, {"m2", "file that does not import"},
                        {"m3", "a part"},                 {"m9", "unknown id"},
                        {"M4", "ids compare exactly"}};
  // Only m4 has a loadable source, and it is asked for here as M4, so a lookup that ignored case
  // would show up.
  for (const Case& c : cases) EXPECT_FALSE(load_imported_solids(*state, c.model).has_value()) << c.why;

  kernel->extensions_offered = false;
  EXPECT_FALSE(load_imported_solids(*state, "m4").has_value()) << "kernel without extensions";
  kernel->extensions_offered = true;
  // The same model loads once the switch is back, so the kernel alone caused the refusal and the
  // refusal was not remembered.
  EXPECT_TRUE(load_imported_solids(*state, "m4").has_value());
}

}  // namespace
}  // namespace lv::part::recognize
