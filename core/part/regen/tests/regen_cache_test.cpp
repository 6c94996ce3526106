/*
 * Checks the cache that lets a later run reuse the work of an earlier one. A RegenCache holds two
 * things: entries, keyed by a feature's fingerprint, with the state after that feature, and a mesh
 * table, keyed by body identity, with finished bodies. The tests follow the path of a run: chain
 * fingerprints, look them up over a list of caches, capture or restore a RegenState, and finish
 * bodies with the help of earlier mesh tables. Lists of caches may hold null pointers, and the
 * first cache with a match wins.
 */
#include "core/part/regen/regen_cache.hpp"

#include <gtest/gtest.h>

#include "core/part/regen/fingerprint.hpp"
#include "kernel/json/text_reader.hpp"

#include <memory>
#include <string>
#include <vector>

namespace lv::part {
namespace {

// Shared by the tests of this file, so bodies from different helpers belong to one kernel.
const interface::KernelObject kCacheKernel;

// Each call builds a new body with an identity of its own, a cube with one corner at the origin.
api::BodyHandle box(double size) { return kCacheKernel.make_box({0, 0, 0}, {size, size, size}).value(); }

// The message serves as a label that shows which entry a lookup returned.
RegenCacheEntry entry_with_message(std::string message) {
  RegenCacheEntry entry;
  entry.message = std::move(message);
  return entry;
}

SharedRegenCache cache_with(std::uint64_t fingerprint, std::string message) {
  auto cache = std::make_shared<RegenCache>();
  store_cache_entry(*cache, fingerprint, entry_with_message(std::move(message)));
  return cache;
}

TEST(RegenCache, LookupTakesTheFirstCacheHoldingTheFingerprint) {
  // Fingerprint 7 is in two caches, so the order decides. The null pointer in front has to be
  // skipped, and 8 is in none of them.
  const std::vector<SharedRegenCache> caches = {nullptr, cache_with(7, "first"), cache_with(7, "second"),
                                                cache_with(9, "only")};
  struct Case {
    std::uint64_t fingerprint;
    const char* message;  // null: no entry
  };
  const Case cases[] = {{7, "first"}, {9, "only"}, {8, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fingerprint);
    const RegenCacheEntry* found = find_cache_entry(caches, c.fingerprint);
    if (c.message == nullptr) {
      EXPECT_EQ(found, nullptr);
    } else {
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->message, c.message);
    }
  }
  // An empty list of caches is a plain miss.
  EXPECT_EQ(find_cache_entry({}, 7), nullptr);
}

// The fingerprints of a chain of features, each covering the ones before.
std::vector<std::uint64_t> chain(const std::vector<Feature>& features, const ParameterEvaluation& parameters) {
  std::vector<std::uint64_t> out;
  // The chain starts from 0. Each result is passed on as the previous value, so a change in one
  // feature alters its own fingerprint and those of all features after it.
  std::uint64_t previous = 0;
  for (const Feature& f : features) out.push_back(previous = feature_fingerprint(previous, f, parameters));
  return out;
}

TEST(RegenCache, AParameterChangeMissesFromTheFirstFeatureThatNamesIt) {
  std::vector<Feature> features;
  // f1, f2 and f5 name a, f3 names b, and f4 names no parameter. That tells apart a miss caused by
  // a feature's own parameter from one inherited through the chain.
  for (const char* text : {R"({"id":"f1","type":"box","size":[10,"a",30]})",
                           R"({"id":"f2","type":"cylinder","radius":"a/4","height":5})",
                           R"({"id":"f3","type":"sphere","radius":"b"})",
                           R"({"id":"f4","type":"box","size":[1,2,3]})",
                           R"({"id":"f5","type":"sphere","radius":"a"})"}) {
    features.push_back(read_feature_header(*json::read_raw_json_value(text)).value());
  }
  ParameterEvaluation before;
  before.values = {{"a", 20.0}, {"b", 2.0}};
  auto first_run = std::make_shared<RegenCache>();
  const std::vector<std::uint64_t> stored = chain(features, before);
  for (std::size_t i = 0; i < stored.size(); ++i) {
    store_cache_entry(*first_run, stored[i], entry_with_message(features[i].id));
  }

  ParameterEvaluation after = before;
  after.values["b"] = 3.0;  // only f3 names b
  const std::vector<SharedRegenCache> caches = {first_run};
  const std::vector<std::uint64_t> next = chain(features, after);
  for (std::size_t i = 0; i < next.size(); ++i) {
    SCOPED_TRACE(features[i].id);
    const RegenCacheEntry* hit = find_cache_entry(caches, next[i]);
    // f1 and f2 come before the change and still hit. f3 misses because b went from 2 to 3. f4 and
    // f5 do not name b but miss too, since their fingerprints build on that of f3.
    if (i < 2) {
      ASSERT_NE(hit, nullptr);
      EXPECT_EQ(hit->message, features[i].id);
    } else {
      EXPECT_EQ(hit, nullptr);
    }
  }
}

TEST(RegenCache, StoringUnderAKnownFingerprintReplacesTheEntry) {
  RegenCache cache;
  store_cache_entry(cache, 3, entry_with_message("old"));
  // A failed result is stored like any other, and the replacement carries the flag as well as the
  // message.
  RegenCacheEntry failed = entry_with_message("new");
  failed.failed = true;
  store_cache_entry(cache, 3, failed);
  ASSERT_EQ(cache.entries.size(), 1u);
  EXPECT_TRUE(cache.entries.at(3).failed);
  EXPECT_EQ(cache.entries.at(3).message, "new");
}

TEST(RegenCache, MeshTableKeepsTheLastRecordPerBodyAndLookupTakesTheFirstCache) {
  const api::BodyHandle a = box(1);
  const api::BodyHandle b = box(2);
  auto own = std::make_shared<RegenCache>();
  // One body object twice in the finished list: the later record stays.
  const std::vector<FinishedBody> finished = {{.id = "b0", .name = "Body 1", .handle = a},
                                              {.id = "b1", .name = "Body 2", .handle = b},
                                              {.id = "b2", .name = "Body 3", .handle = a}};
  fill_mesh_table(*own, finished);
  // Three records but two bodies: a is listed as b0 and as b2, and the table has one place per
  // identity.
  ASSERT_EQ(own->mesh_table.size(), 2u);
  EXPECT_EQ(own->mesh_table.at(body_identity(a)).id, "b2");

  auto other = std::make_shared<RegenCache>();
  // The same body b under another id, so the id found tells which cache answered.
  other->mesh_table.emplace(body_identity(b), FinishedBody{.id = "other", .handle = b});
  const std::vector<SharedRegenCache> caches = {other, nullptr, own};
  ASSERT_NE(find_cached_body(caches, body_identity(b)), nullptr);
  EXPECT_EQ(find_cached_body(caches, body_identity(b))->id, "other");
  EXPECT_EQ(find_cached_body(caches, body_identity(a))->id, "b2");
  // A newly built body is in no table, even though its kind and kernel are the same.
  EXPECT_EQ(find_cached_body(caches, body_identity(box(3))), nullptr);
  // The result points at the tables inside the caches, in cache order and without the null one.
  // The caches must therefore outlive the list.
  EXPECT_EQ(cached_mesh_tables(caches),
            (std::vector<const FinishedBodyTable*>{&other->mesh_table, &own->mesh_table}));
}

TEST(RegenCache, ATableEntryKeepsItsBodyAliveAfterTheRunDropsIt) {
  auto cache = std::make_shared<RegenCache>();
  // Declared outside the block so that the key remains after the local handle is gone. From then
  // on the handle in the table is what keeps the body.
  BodyIdentity identity = nullptr;
  {
    const api::BodyHandle body = box(4);
    identity = body_identity(body);
    fill_mesh_table(*cache, std::vector<FinishedBody>{{.id = "b0", .handle = body}});
  }
  const FinishedBody* found = find_cached_body(std::vector<SharedRegenCache>{cache}, identity);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(body_identity(found->handle), identity);
  // Asking the kernel for the box shows that the body can still be used, not just that its record
  // was found.
  EXPECT_TRUE(kCacheKernel.bounding_box(found->handle).has_value());
}

// Gives each test a fresh state. Members are built in the order of declaration, so document and
// env have to stand before the state that is constructed from them.
class RegenCacheState : public ::testing::Test {
 protected:
  const PartDocument document = empty_part_document("p");
  const RegenEnv env;
  RegenState state{kCacheKernel, document, env, {}};

  // Puts one item into each list, so a list that capture or restore forgets shows up as a wrong
  // size. The note and the glue tool are there for the opposite reason: a restore must not carry
  // them over. Each borrow() is a temporary that ends with its statement, which leaves the lists
  // free for capture.
  void fill_state() {
    state.bodies.push_back({"b0", "Body 1", box(5)});
    state.body_counter = 1;
    state.sketch_profiles.emplace("s1", std::make_shared<const SketchProfiles>());
    state.plane_frames.emplace("p1", base_plane_frame(BasePlane::XY));
    state.sketch_reports.push_back({.id = "s1", .regions = 1});
    state.plane_reports.push_back({.id = "p1"});
    state.cached_holes.borrow()->push_back({.feature = "h1", .body = "b0", .kind = "simple", .diameter = 5});
    state.cached_threads.borrow()->push_back({.feature = "t1", .body = "b0", .pitch = 1.5});
    state.feature_notes.borrow()->push_back("note");
    state.glue_tools.borrow()->push_back(state.bodies[0].handle);
  }
};

TEST_F(RegenCacheState, AStoredEntryDoesNotFollowLaterChangesToTheState) {
  fill_state();
  const RegenCacheEntry entry = capture_cache_entry(state, true, "boom");
  EXPECT_TRUE(entry.failed);
  EXPECT_EQ(entry.message, "boom");
  ASSERT_EQ(entry.bodies.size(), 1u);
  // Handles are shared, not copied.
  EXPECT_EQ(body_identity(entry.bodies[0].handle), body_identity(state.bodies[0].handle));
  // Compares shared pointers, so the entry refers to the same profiles object and not to an equal
  // copy.
  EXPECT_EQ(entry.sketch_profiles.at("s1"), state.sketch_profiles.at("s1"));

  // From here the state is changed in every part that was captured: replaced, extended or emptied.
  // The entry must keep its own lists and still show one of each.
  state.bodies[0].handle = box(6);
  state.bodies.push_back({"b1", "Body 2", box(7)});
  state.body_counter = 2;
  state.sketch_profiles.clear();
  state.plane_frames.clear();
  state.sketch_reports.clear();
  state.plane_reports.clear();
  state.cached_holes.borrow()->clear();
  state.cached_threads.borrow()->clear();

  EXPECT_EQ(entry.bodies.size(), 1u);
  EXPECT_EQ(entry.body_counter, 1u);
  EXPECT_EQ(entry.sketch_profiles.size(), 1u);
  EXPECT_EQ(entry.plane_frames.at("p1"), base_plane_frame(BasePlane::XY));
  EXPECT_EQ(entry.sketch_reports.size(), 1u);
  EXPECT_EQ(entry.plane_reports.size(), 1u);
  EXPECT_EQ(entry.cached_holes.size(), 1u);
  EXPECT_EQ(entry.cached_threads.size(), 1u);
}

TEST_F(RegenCacheState, AHitCopiesTheStoredStateBackAndLeavesTheFeatureLists) {
  fill_state();
  const RegenCacheEntry entry = capture_cache_entry(state, false, std::nullopt);
  const BodyIdentity stored_body = body_identity(entry.bodies[0].handle);

  const RegenEnv other_env;
  RegenState fresh(kCacheKernel, document, other_env, {});
  // The target starts with a body and a note of its own. After the restore the body must be gone,
  // as the lists are replaced and not appended to, while the note must remain.
  fresh.bodies.push_back({"b9", "Body 10", box(8)});
  fresh.feature_notes.borrow()->push_back("own note");
  restore_cache_entry(fresh, entry);

  ASSERT_EQ(fresh.bodies.size(), 1u);
  EXPECT_EQ(fresh.bodies[0].id, "b0");
  EXPECT_EQ(fresh.bodies[0].name, "Body 1");
  EXPECT_EQ(body_identity(fresh.bodies[0].handle), stored_body);
  EXPECT_EQ(fresh.body_counter, 1u);
  EXPECT_EQ(fresh.sketch_profiles.at("s1"), entry.sketch_profiles.at("s1"));
  EXPECT_EQ(fresh.plane_frames, entry.plane_frames);
  EXPECT_EQ(fresh.sketch_reports, entry.sketch_reports);
  EXPECT_EQ(fresh.plane_reports, entry.plane_reports);
  EXPECT_EQ(fresh.cached_holes.snapshot(), entry.cached_holes);
  EXPECT_EQ(fresh.cached_threads.snapshot(), entry.cached_threads);
  EXPECT_EQ(fresh.feature_notes.snapshot(), (std::vector<std::string>{"own note"}));
  // The captured state held a glue tool, yet none arrives here.
  EXPECT_TRUE(fresh.glue_tools.snapshot().empty());
}

TEST_F(RegenCacheState, BorrowedStoredListsRefuseCaptureAndRestore) {
  fill_state();
  const RegenCacheEntry entry = capture_cache_entry(state, false, std::nullopt);
  // Emptied first, so that a restore that stopped halfway would be visible as a body in the list.
  state.bodies.clear();
  // While this borrow is held, the thread list can be neither read for a capture nor overwritten
  // by a restore.
  auto threads = state.cached_threads.borrow();
  EXPECT_THROW((void)capture_cache_entry(state, false, std::nullopt), BorrowConflict);
  EXPECT_THROW(restore_cache_entry(state, entry), BorrowConflict);
  // The refused restore changed nothing, not even the free hole list.
  EXPECT_TRUE(state.bodies.empty());
  threads->clear();
}

TEST(RegenCache, FinishingTakesBodiesOfAnEarlierRunFromItsMeshTable) {
  const ModelerFinishKernel finish_kernel(kCacheKernel);
  const api::BodyHandle body = box(10);
  // Finished without earlier tables, so this run does the work whose result is reused below.
  const FinishedBody first = finish_body({.kernel = finish_kernel}, {"b0", "Body 1", body});
  auto earlier = std::make_shared<RegenCache>();
  fill_mesh_table(*earlier, std::vector<FinishedBody>{first});

  const std::vector<SharedRegenCache> caches = {earlier};
  const FinishedBody again =
      finish_body({.kernel = finish_kernel, .earlier = cached_mesh_tables(caches)}, {"b3", "Body 4", body});
  // The id and name are those of the new call. The mesh and volume come from the stored record,
  // found by the identity of the body.
  EXPECT_EQ(again.id, "b3");
  EXPECT_EQ(again.name, "Body 4");
  EXPECT_EQ(again.mesh, first.mesh);  // the same shared bytes: not tessellated again
  EXPECT_EQ(again.volume, first.volume);
}

}  // namespace
}  // namespace lv::part
