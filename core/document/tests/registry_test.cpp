/*
 * Checks how open models get their ids, how they are looked up and closed, and what a freshly made
 * state holds. Ids come from a counter in the registry; a caller takes one with next_model_id,
 * builds the entry around it and then adds it, so taking an id and registering a model are
 * separate steps. Lookups by kind return either the entry or an error that is compared whole, and
 * closing goes through the state because it may also have to cancel a running operation. Tests
 * expect literal ids such as m1, which works because each starts from its own registry.
 */
#include "core/document/registry.hpp"

#include <gtest/gtest.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/document/lumovessa_state.hpp"
#include "core/document/open_assembly.hpp"
#include "core/document/open_drawing.hpp"
#include "core/document/open_part.hpp"
#include "core/drawing/document.hpp"
#include "core/operations/operation_registry.hpp"
#include "core/part/document.hpp"
#include "kernel/interface/kernel_interface.hpp"

namespace lv::document {
namespace {

std::shared_ptr<LumovessaState> new_state() {
  return make_lumovessa_state(std::make_shared<interface::KernelObject>());
}

// The part has an empty document and an empty regeneration outcome, so no geometry is built. It is
// not registered here: the caller passes an id taken from the registry and adds the result itself.
std::shared_ptr<OpenPart> new_part(std::string id) {
  return std::make_shared<OpenPart>(
      std::move(id), new_part_state(part::empty_part_document("P"), std::make_shared<part::RegenOutcome>(), 1));
}

// Registers one model of each kind: a part, an imported model, a drawing
// and an assembly, in that order.
std::vector<std::string> open_one_of_each(DocumentRegistry& registry) {
  // Each id is pushed before its entry is built, so ids.back() is the id the entry carries and the
  // returned list matches the registration order.
  std::vector<std::string> ids;
  ids.push_back(registry.next_model_id());
  registry.add(new_part(ids.back()));
  ids.push_back(registry.next_model_id());
  registry.add(ImportedModel{.summary = {.model_id = ids.back(), .kind = part::ModelKind::Imported}});
  ids.push_back(registry.next_model_id());
  registry.add(std::make_shared<OpenDrawing>(ids.back(), drawing::DrawingDocument{}, std::nullopt));
  ids.push_back(registry.next_model_id());
  registry.add(std::make_shared<OpenAssembly>(ids.back(), AssemblyState{}));
  return ids;
}

TEST(DocumentRegistry, IdsCountUpAndAreNeverGivenTwice) {
  auto state = new_state();
  const std::string first = state->registry.next_model_id();
  EXPECT_EQ(first, "m1");
  // The id must belong to a registered model before it can be closed; the next id is then m2,
  // which shows that closing does not hand m1 back to the counter.
  state->registry.add(new_part(first));
  ASSERT_TRUE(close_document(*state, "m1").has_value());
  EXPECT_EQ(state->registry.next_model_id(), "m2");
}

// Three runs over one application-data folder: each goes on above every id
// the ones before gave, also when a run ends without a word; an id of an
// earlier run is refused with a hint that says so.
TEST(DocumentRegistry, IdsAreNeverGivenTwiceAcrossRuns) {
  namespace fs = std::filesystem;
  // The process id keeps test processes running side by side apart. A folder left over under the
  // same number is removed first, since an old id file would keep the first run from starting at
  // 1.
  const fs::path folder = fs::temp_directory_path() / fmt::format("lv-model-ids-{}", ::getpid());
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path file = folder / kModelIdsFileName;
  std::set<std::string> given;
  for (int run = 0; run < 3; ++run) {
    // The registry dies at the end of each pass, which stands for a run ending. Nothing tells it
    // to save its last id, so what it wrote while handing out ids has to be enough.
    DocumentRegistry registry;
    ASSERT_TRUE(registry.keep_ids_in(file));
    const int count = run == 1 ? kReservedIds + 3 : 2;  // the second run uses more than one reservation
    for (int i = 0; i < count; ++i) EXPECT_TRUE(given.insert(registry.next_model_id()).second);
    // Ids are reserved in blocks of 16, and a new run starts after the last reserved block, not
    // after the last id used. Run 0 uses m1 and m2 but reserves 1 to 16, so run 1 starts at 17.
    // Its 19 ids reach m35 and need two blocks, 17 to 48, so run 2 starts at 49.
    EXPECT_EQ(registry.first_id_of_run(), run == 0 ? 1U : run == 1 ? 1 + kReservedIds : 1 + 3 * kReservedIds);
    if (run == 2) {
      // The call takes no registry, so the hint depends on the one currently keeping ids in a
      // file. Here m2 lies below that registry's first id, 49.
      const CommandError earlier = unknown_model_error("m2");
      EXPECT_EQ(earlier.kind, ErrorKind::NotFound);
      EXPECT_EQ(earlier.message, "no open model with id 'm2'");
      ASSERT_TRUE(earlier.hint);
      EXPECT_TRUE(earlier.hint->starts_with("'m2' is from before Lumovessa last started")) << *earlier.hint;
      // Ids of this run, ids never given and other words carry no hint.
      for (const char* other : {"m49", "m999", "M2", "m02", "plate"}) EXPECT_FALSE(unknown_model_error(other).hint) << other;
    }
  }
  EXPECT_TRUE(given.contains("m1") && given.contains("m17") && given.contains("m35") && given.contains("m49"));
  EXPECT_FALSE(unknown_model_error("m2").hint);  // no registry keeps ids now

  // A file that cannot be read goes on from the clock's seconds; a missing
  // one starts at 1.
  { std::ofstream(file) << "{\"next\": \"many\"}"; }
  // The stored value is text where a number is needed. The call reports failure, yet the registry
  // can still give ids, starting far above those of earlier runs.
  DocumentRegistry unreadable;
  const auto kept = unreadable.keep_ids_in(file);
  EXPECT_FALSE(kept);
  // This many seconds after the Unix epoch falls in September 2020, so a start taken from the
  // clock passes while a restart at 1 fails.
  EXPECT_GT(unreadable.first_id_of_run(), 1'600'000'000U);
  fs::remove(file);
  DocumentRegistry fresh;
  EXPECT_TRUE(fresh.keep_ids_in(file));
  EXPECT_EQ(fresh.next_model_id(), "m1");
  fs::remove_all(folder);
}

TEST(DocumentRegistry, ParallelAddersGetDistinctIdsAndAllEntriesStay) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 50;
  DocumentRegistry registry;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kPerThread; ++i) {
        // Other threads can run between taking the id and adding the part, so entries may arrive
        // out of id order. The check below therefore collects them in a set.
        std::string id = registry.next_model_id();
        registry.add(new_part(std::move(id)));
      }
    });
  }
  for (std::thread& t : threads) t.join();
  std::set<std::string> ids;
  registry.for_each([&](const OpenDocument& e) { ids.insert(model_id_of(e)); });
  // A repeated id or a lost entry would leave fewer than 8 * 50 = 400. With m1 and m400 both
  // present, the numbers also run through without a gap.
  EXPECT_EQ(ids.size(), std::size_t{kThreads * kPerThread});
  EXPECT_TRUE(ids.contains("m1"));
  EXPECT_TRUE(ids.contains("m400"));
}

TEST(DocumentRegistry, LookupsByKindAndTheirRefusals) {
  DocumentRegistry registry;
  const auto ids = open_one_of_each(registry);  // m1 part, m2 imported, m3 drawing, m4 assembly
  // The cases below spell these ids out, so the test stops here if the numbering differs.
  ASSERT_EQ(ids, (std::vector<std::string>{"m1", "m2", "m3", "m4"}));

  ASSERT_TRUE(part_document_by_id(registry, "m1").has_value());
  EXPECT_EQ((*part_document_by_id(registry, "m1"))->model_id, "m1");
  EXPECT_EQ((*drawing_document_by_id(registry, "m3"))->model_id, "m3");
  EXPECT_EQ((*assembly_document_by_id(registry, "m4"))->model_id, "m4");

  struct Case {
    const char* id;
    CommandError expected;
  };
  // An id of another kind is a bad request that points to the right commands, while an id that
  // matches nothing is not found.
  const Case part_refusals[] = {
      {"m2", bad_request("model 'm2' is an imported file, not an editable part",
                         "use new_part to start a parametric part")},
      {"m3", bad_request("model 'm3' is a drawing, not a part",
                         "use get_drawing / apply_drawing_operations for drawings")},
      {"m4", bad_request("model 'm4' is an assembly, not a part",
                         "use get_assembly / apply_assembly_operations for assemblies")},
      {"m9", not_found("no open model with id 'm9'")},
      // Ids match byte for byte: no case folding, no number parsing.
      {"M1", not_found("no open model with id 'M1'")},
      {"m01", not_found("no open model with id 'm01'")},
      {"m1 ", not_found("no open model with id 'm1 '")},
  };
  for (const Case& c : part_refusals) {
    SCOPED_TRACE(c.id);
    auto r = part_document_by_id(registry, c.id);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.expected);
  }

  const CommandError not_drawing = bad_request(
      "model 'm1' is not a drawing", "use new_drawing to make a drawing of a part, assembly or STEP model");
  EXPECT_EQ(drawing_document_by_id(registry, "m1").error(), not_drawing);
  EXPECT_EQ(assembly_document_by_id(registry, "m3").error(),
            bad_request("model 'm3' is not an assembly", "use new_assembly to start one, or open a .lvasm file"));
  EXPECT_EQ(assembly_document_by_id(registry, "M4").error(), not_found("no open model with id 'M4'"));
}

TEST(DocumentRegistry, ClosingRemovesOnlyThatModelAndASecondCloseFails) {
  auto state = new_state();
  open_one_of_each(state->registry);
  EXPECT_EQ(close_document(*state, "m9").error(), not_found("no open model with id 'm9'"));
  ASSERT_TRUE(close_document(*state, "m2").has_value());
  EXPECT_EQ(close_document(*state, "m2").error(), not_found("no open model with id 'm2'"));
  std::vector<std::string> left;
  state->registry.for_each([&](const OpenDocument& e) { left.push_back(model_id_of(e)); });
  // The remaining models keep their ids and their registration order; the place of m2 is not
  // filled.
  EXPECT_EQ(left, (std::vector<std::string>{"m1", "m3", "m4"}));
}

TEST(DocumentRegistry, ClosingAPartUnderBackgroundRegenerationCancelsItWithoutWaiting) {
  auto state = new_state();
  // The operation is begun for m1 before the part exists, which fits because the first id of a new
  // registry is m1.
  auto begun = operations::begin_operation(state->operations, "background_regen", "m1");
  auto* guard = std::get_if<operations::OperationGuard>(&begun);
  ASSERT_NE(guard, nullptr);
  auto part = new_part(state->registry.next_model_id());
  // This id is the link from the part to its running operation, set before the part is registered
  // so that closing can find what to cancel.
  part->background_operation_id = guard->operation()->record.operation_id;
  state->registry.add(part);

  // The background regeneration holds the edit gate for as long as it runs;
  // closing must not wait for it.
  const std::unique_lock gate(part->edit_gate);
  // The gate is held by this same thread, so a close that waited for it would hang the test
  // instead of failing an expectation.
  ASSERT_TRUE(close_document(*state, "m1").has_value());
  EXPECT_TRUE(guard->operation()->cancel.is_cancelled());
  EXPECT_EQ(part_document_by_id(state->registry, "m1").error(), not_found("no open model with id 'm1'"));
  // The regeneration still holds its reference and sees a live object.
  EXPECT_EQ(part->model_id, "m1");
  // Closing only requests cancellation; the holder of the guard still ends the operation itself,
  // as a real regeneration would once it notices the request.
  guard->finish(operations::OperationOutcome::cancelled("cancelled"));
}

TEST(LumovessaState, StartsEmptyWithTheCacheSwitchOnAndKeepsOneNotifier) {
  auto state = new_state();
  EXPECT_EQ(state->kernel->kernel_name(), "lumovessa-kernel");
  EXPECT_TRUE(state->geometry_cache_enabled.load());
  EXPECT_EQ(state->parts_opened_from_cache.load(), 0u);
  EXPECT_EQ(state->parts_regenerated_on_open.load(), 0u);
  EXPECT_TRUE(operations::list_operations(*state->operations).empty());
  EXPECT_FALSE(state->notifier());

  std::vector<std::string> told;
  state->install_notifier([&](const std::string& id) { told.push_back("first " + id); });
  state->install_notifier([&](const std::string& id) { told.push_back("second " + id); });
  // The second install replaced the first, so one call leaves a single entry in the list.
  state->notifier()("m3");
  EXPECT_EQ(told, (std::vector<std::string>{"second m3"}));
  // Later work holds the state weakly.
  std::weak_ptr<LumovessaState> weak = state->weak_from_this();
  // Locking gives the state back only because a shared pointer owns it; a state made any other way
  // would yield null here.
  EXPECT_EQ(weak.lock(), state);
}

}  // namespace
}  // namespace lv::document
