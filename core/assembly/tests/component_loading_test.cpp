/*
 * Drives component loading end to end against an in-memory cache, check queue and counters, with a
 * kernel that can be told to crash or return prepared bodies. A source becomes a key, the key
 * finds or creates one shared model in the cache, and a part taken from its stored geometry also
 * queues a background check. The tests write part and STEP files to a temporary folder, load them
 * through one loader and compare model pointers, counters and error texts. Later tests work on the
 * cache and on the parallel loading helpers directly, without files or a kernel.
 */
#include "core/assembly/component_loading.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include "core/assembly/source_loading.hpp"
#include "core/part/geometry_cache/cache_bodies.hpp"
#include "core/part/geometry_cache/cache_container.hpp"
#include "core/part/part_file.hpp"
#include "core/part/regen/regen_driver.hpp"
#include "core/part/regen/tests/forwarding_kernel.hpp"
#include "kernel/json/json.hpp"
#include "lv_test_temp_folder.hpp"

namespace lv::assembly {
namespace {

namespace fs = std::filesystem;

using test_support::TempFolder;

// Goes through JSON and the part reader, so the document is one the loader could also have read
// from a file. The name is pasted in unescaped and must not need JSON escaping. A failed read
// marks the test as failed and yields a default document, since a function that returns a value
// cannot use the ASSERT macros.
part::PartDocument box_part(std::string_view name = "bracket") {
  // fmt treats single braces as placeholders, so the braces of the JSON are doubled and only the
  // name slot is single.
  const std::string text = fmt::format(
      R"({{"schema": "lumovessa.part/1", "name": "{}", "units": "mm", "parameters": [],
          "features": [{{"id": "f1", "type": "box", "size": [10, 20, 30]}}]}})",
      name);
  auto value = json::read_raw_json_value(text);
  EXPECT_TRUE(value.has_value());
  auto doc = part::read_part_document(*value);
  EXPECT_TRUE(doc.has_value());
  if (doc) { EXPECT_FALSE(part::validate_part_document(*doc).has_value()); }
  return doc ? std::move(*doc) : part::PartDocument{};
}

// The kernel, counting model imports; the first `crashes` imports throw.
class CountingKernel : public part::testing::ForwardingKernel {
 public:
  std::expected<adapter::ImportedModel, api::KernelError> import_model(std::string_view content,
                                                                       double tolerance) const override {
    // fetch_add returns the count before this call. With crashes = 1 the first call compares 0 < 1
    // and throws, the second compares 1 < 1 and goes on. The crashing call is counted too.
    if (imports.fetch_add(1) < crashes) throw std::runtime_error("import blew up");
    // Prepared bodies replace the real import altogether, so neither the file content nor the
    // tolerance matters on this path.
    if (bodies) {
      adapter::ImportedModel model;
      model.bodies = *bodies;
      return model;
    }
    return real.import_model(content, tolerance);
  }
  // Mutable because import_model is const, atomic because loads may run on several threads at
  // once.
  mutable std::atomic<int> imports{0};
  int crashes = 0;
  // Unset means the real kernel imports. An empty vector would still count as set and give a model
  // without bodies.
  std::optional<std::vector<adapter::ModelDisplayBody>> bodies;
};

// An in-memory binding of the loader's context.
struct Loader {
  CountingKernel kernel;
  ComponentCache cache;
  BackgroundCheckQueue checks;
  part::RecentRegenCaches recent;
  part::ComponentLoadCounters counters;
  // Read through the context's callback, so a test may change it after construction and before a
  // load.
  bool geometry_cache = true;

  // The context points into this object and its lambda captures `this`, so the Loader must outlive
  // the context and stay where it is while a load runs. Each call builds a fresh context over the
  // same cache, queue and counters, which is how successive loads share state.
  ComponentLoadingContext context() {
    ComponentLoadingContext c;
    c.kernel = &kernel;
    c.cache = &cache;
    c.checks = &checks;
    c.recent_caches = &recent;
    c.counters = &counters;
    c.geometry_cache_enabled = [this] { return geometry_cache; };
    c.alive = [] { return true; };
    return c;
  }
  // Leaving out the base stands for an assembly that has not been saved: absolute paths still
  // resolve, relative ones are refused.
  std::expected<SharedComponentModel, std::string> load(const ComponentSource& source,
                                                        std::optional<fs::path> base = std::nullopt) {
    return load_component_source(context(), base, source);
  }
};

// Produces the text of a part file, with stored geometry if asked for. For that the part is
// regenerated for real, packed, and saved beside a key made from the kernel name, the document and
// an empty import context. CachedPartQueuesOneCheck depends on the loader accepting this entry, so
// the key has to come from the same document that is serialized.
std::string part_file_text(const interface::Kernel& kernel, const part::PartDocument& doc, bool with_cache) {
  std::optional<part::GeometryCacheEntry> cache;
  if (with_cache) {
    const part::ImportContext context;
    const std::string key = part::geometry_cache_key(kernel.kernel_name(), doc, context);
    const part::RegenOutcome outcome = part::regen_part_threaded(kernel.modeler(), doc, {}, part::RegenEnv{});
    auto built = part::build_geometry_cache(kernel.modeler(), key, outcome);
    EXPECT_TRUE(built.has_value());
    cache = part::GeometryCacheEntry{key, *built->bytes};
  }
  auto text = part::serialize_part_file(doc, {}, cache);
  EXPECT_TRUE(text.has_value());
  return text.value_or("");
}

// Any failing kernel step throws from value(), which ends the calling test instead of handing it
// an unusable file.
std::string box_step(const interface::Kernel& kernel) {
  return kernel.modeler().export_step(std::vector{kernel.modeler().make_box({0, 0, 0}, {10, 20, 30}).value()}, "box").value();
}

TEST(LoadComponentSource, OneLoadPerSourceSharedByEveryUser) {
  Loader loader;
  // The part is written without stored geometry, so the first load has to regenerate it and the
  // counter can show whether a later one did so again.
  const TempFolder folder("shared");
  const fs::path file = folder.write("bracket.lvcad", part_file_text(loader.kernel, box_part(), false));
  // Two components of one assembly and one of an assembly elsewhere.
  auto first = loader.load(PathSource{file.string()}, folder.path);
  auto second = loader.load(PathSource{"bracket.lvcad"}, folder.path);
  // The base folder is a different one here, but the path is absolute, so it still leads to the
  // same file and the same key.
  auto other = loader.load(PathSource{file.string()}, fs::temp_directory_path());
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_TRUE(second.has_value()) << second.error();
  ASSERT_TRUE(other.has_value()) << other.error();
  // These compare addresses, not contents: two equal but separately loaded models would fail.
  EXPECT_EQ(first->get(), second->get());
  EXPECT_EQ(first->get(), other->get());
  // Ids are handed out by the cache in order, so "d1" means this was the first model it numbered.
  EXPECT_EQ((*first)->id, "d1");
  EXPECT_EQ(loader.counters.regenerated.load(), 1u);
  const ComponentModel& m = **first;
  EXPECT_EQ(m.name, "bracket");
  EXPECT_EQ(m.kind, ModelKind::Part);
  EXPECT_EQ(m.source_path, file);
  ASSERT_EQ(m.bodies.size(), 1u);
  EXPECT_TRUE(m.bodies[0].has_kernel_body());
  // The box is 10 by 20 by 30, so its extent along z is 30. The tolerance allows for rounding in
  // the bounding box.
  EXPECT_NEAR(m.bodies[0].bbox.max.z - m.bodies[0].bbox.min.z, 30.0, 1e-6);
  EXPECT_EQ(loader.checks.size(), 0u);  // regenerated in full: nothing to check later
}

TEST(LoadComponentSource, StaleModelIsReplaced) {
  Loader loader;
  const PartSource source{part::PartDocument(box_part())};
  auto first = loader.load(source);
  ASSERT_TRUE(first.has_value()) << first.error();
  (*first)->stale.store(true);
  // The source and its key are unchanged, so without the stale flag this lookup would return the
  // first model again.
  auto second = loader.load(source);
  ASSERT_TRUE(second.has_value());
  // `first` still holds the old model, so the new one cannot have been given the same address by
  // chance.
  EXPECT_NE(first->get(), second->get());
  EXPECT_EQ((*second)->id, "d2");
  EXPECT_EQ(loader.counters.regenerated.load(), 2u);
  // An embedded part has no file and queues no check.
  EXPECT_FALSE((*second)->source_path.has_value());
  EXPECT_EQ(loader.checks.size(), 0u);
}

TEST(LoadComponentSource, CachedPartQueuesOneCheck) {
  Loader loader;
  const TempFolder folder("cached");
  const fs::path file = folder.write("p.lvcad", part_file_text(loader.kernel, box_part(), true));
  // Two threads on the same new source: one model, one job.
  std::expected<SharedComponentModel, std::string> a = std::unexpected(std::string());
  // Both results start as errors. A default-made expected would hold a null model and pass the
  // has_value() check even if its thread never stored anything.
  std::expected<SharedComponentModel, std::string> b = std::unexpected(std::string());
  std::thread ta([&] { a = loader.load(PathSource{file.string()}); });
  std::thread tb([&] { b = loader.load(PathSource{file.string()}); });
  // Both joins must come before the results are read, as they are what makes the threads' writes
  // visible here.
  ta.join();
  tb.join();
  ASSERT_TRUE(a.has_value()) << a.error();
  ASSERT_TRUE(b.has_value()) << b.error();
  EXPECT_EQ(a->get(), b->get());
  // The count may be 1 or 2: the second thread can find the finished model, or read the stored
  // geometry as well before the first has entered its own. Either way both callers end up with one
  // model and the queue with one job.
  EXPECT_GE(loader.counters.from_cache.load(), 1u);
  EXPECT_EQ(loader.counters.regenerated.load(), 0u);
  const std::vector<BackgroundCheckJob> jobs = loader.checks.take();
  ASSERT_EQ(jobs.size(), 1u);
  // The job refers to the very model the users hold, and its folder is that of the part file.
  EXPECT_EQ(jobs[0].model.get(), a->get());
  EXPECT_EQ(jobs[0].folder, folder.path);

  // With geometry caches switched off the same file is regenerated.
  Loader off;
  // A separate Loader is needed because the first one already has this file's model in its cache
  // and would return it whatever the switch says.
  off.geometry_cache = false;
  ASSERT_TRUE(off.load(PathSource{file.string()}).has_value());
  EXPECT_EQ(off.counters.regenerated.load(), 1u);
  EXPECT_EQ(off.checks.size(), 0u);
}

TEST(LoadComponentSource, StepFiles) {
  Loader loader;
  const TempFolder folder("step");
  const fs::path file = folder.write("my bolt.v2.step", box_step(loader.kernel));
  auto model = loader.load(StepSource{file.string()});
  ASSERT_TRUE(model.has_value()) << model.error();
  // Only the last extension is removed, so the dot inside "my bolt.v2" survives.
  EXPECT_EQ((*model)->name, "my bolt.v2");
  EXPECT_EQ((*model)->kind, ModelKind::Step);
  ASSERT_EQ((*model)->bodies.size(), 1u);
  const ModelBody& body = (*model)->bodies[0];
  EXPECT_EQ(body.id, "b0");
  // A STEP body carries ready mesh bytes and no kernel body, the opposite of the regenerated part
  // in the first test, whose body has_kernel_body().
  EXPECT_FALSE(body.has_kernel_body());
  ASSERT_TRUE(body.mesh_bytes);
  EXPECT_FALSE(body.mesh_bytes->empty());
  EXPECT_NEAR(body.bbox.max.y - body.bbox.min.y, 20.0, 1e-3);
}

TEST(LoadComponentSource, StepBodyWithBadMeshIsSkippedAndSaid) {
  Loader loader;
  const interface::KernelObject real;
  const api::MeshBuffers mesh = real.tessellate_body(real.make_box({0, 0, 0}, {5, 5, 5}).value(), 0.1).value();
  adapter::ModelDisplayBody good{.has_volume = true, .volume = 125.0, .name = "first", .mesh = mesh};
  adapter::ModelDisplayBody bad{.has_volume = false, .volume = 0.0, .name = "second", .mesh = mesh};
  // A box mesh has far fewer than 100000 vertices, so this index points outside the vertex list
  // and makes the mesh invalid.
  bad.mesh.indices.at(0) = 100000;
  loader.kernel.bodies = std::vector{good, bad, good};
  const TempFolder folder("badstep");
  // The content is a mere placeholder, as the prepared bodies are returned without parsing it.
  const fs::path file = folder.write("bolt.step", "ISO");
  auto model = loader.load(StepSource{file.string()});
  ASSERT_TRUE(model.has_value()) << model.error();
  ASSERT_EQ((*model)->bodies.size(), 2u);
  // Ids keep the position in the import: with body 1 skipped the remaining two are b0 and b2, not
  // b0 and b1.
  EXPECT_EQ((*model)->bodies[0].id, "b0");
  EXPECT_EQ((*model)->bodies[1].id, "b2");
  EXPECT_EQ((*model)->bodies[0].volume, 125.0);
  ASSERT_EQ((*model)->messages.size(), 1u);
  // rfind with start position 0 can match only at the beginning, so this is a prefix test. The
  // detail after the parenthesis is left open.
  EXPECT_EQ((*model)->messages[0].rfind("body 1 skipped: invalid mesh (", 0), 0u) << (*model)->messages[0];

  // Only bad bodies: no model, the reason in parentheses.
  Loader only_bad;
  // A new Loader again, because the file's earlier model sits in the first one's cache and the
  // kernel would not be asked.
  only_bad.kernel.bodies = std::vector{bad};
  auto refused = only_bad.load(StepSource{file.string()});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().rfind("'bolt' has no bodies (body 0 skipped: invalid mesh (", 0), 0u) << refused.error();
}

TEST(LoadComponentSource, CrashWhileImportingIsRetried) {
  Loader loader;
  loader.kernel.crashes = 1;
  const TempFolder folder("crash");
  const fs::path file = folder.write("bolt.step", box_step(loader.kernel));
  auto crashed = loader.load(StepSource{file.string()});
  // The exception does not leave the loader; it comes back as an ordinary error that contains its
  // text.
  ASSERT_FALSE(crashed.has_value());
  EXPECT_EQ(crashed.error(), "kernel crashed while importing: import blew up");
  // A failed load must leave nothing behind, or the next attempt would be answered from the cache
  // and never reach the kernel.
  EXPECT_EQ(loader.cache.size(), 0u);
  auto again = loader.load(StepSource{file.string()});
  ASSERT_TRUE(again.has_value()) << again.error();
  // Two imports: the one that threw and the one that succeeded.
  EXPECT_EQ(loader.kernel.imports.load(), 2);
}

TEST(LoadComponentSource, Failures) {
  Loader loader;
  const TempFolder folder("fail");
  const fs::path broken = folder.write("broken.lvcad", "{not json");
  const fs::path missing = folder.path / "missing.lvcad";
  // An unexpected success yields "loaded", which matches none of the expected texts and so shows
  // up clearly in the failure output.
  const auto error_of = [&](const ComponentSource& s) {
    auto r = loader.load(s);
    return r ? std::string("loaded") : r.error();
  };
  // A missing file fails while its source is resolved, before any load.
  EXPECT_NE(error_of(PathSource{missing.string()}).find("missing.lvcad"), std::string::npos);
  EXPECT_EQ(error_of(PathSource{broken.string()}).rfind(fmt::format("{} is not a valid Lumovessa part: ", broken.string()), 0),
            0u);
  // The lambda passes no base folder, so a relative path has nothing to be resolved against.
  EXPECT_EQ(error_of(PathSource{"rel.lvcad"}),
            "relative path 'rel.lvcad' needs a saved assembly (save it first, or use an absolute path)");
  EXPECT_EQ(loader.cache.size(), 0u);
}

// Bare models with just a key are enough for tests of caching and ordering, as nothing in them is
// regenerated or drawn.
SharedComponentModel model_with_key(std::string key) {
  auto m = std::make_shared<ComponentModel>();
  m->key = std::move(key);
  return m;
}

TEST(ComponentCache, LeastRecentlyUsedLeavesFirst) {
  ComponentCache cache;
  // Fills the cache to its limit of 64 with k0 to k63, k0 being the oldest.
  for (int i = 0; i < 64; ++i) cache.intern(model_with_key(fmt::format("k{}", i)));
  ASSERT_TRUE(cache.lookup("k0"));  // a hit moves k0 to the back
  // One more than fits: k1 is now the least recently used and leaves, while k0 was saved by the
  // hit above. Without that hit k0 would have gone.
  cache.intern(model_with_key("k64"));
  EXPECT_TRUE(cache.lookup("k0"));
  EXPECT_FALSE(cache.lookup("k1"));
  EXPECT_EQ(cache.size(), 64u);

  // The first insert of a key wins.
  const SharedComponentModel first = model_with_key("same");
  EXPECT_EQ(cache.intern(first), first);
  // The caller gets back the model already stored, not the one it passed in, and must go on with
  // the returned one. This is what lets two racing loads end with a single model.
  EXPECT_EQ(cache.intern(model_with_key("same")), first);

  // A model stale below (through a nested one) leaves at the lookup.
  auto nested = std::make_shared<ComponentModel>();
  auto outer = std::make_shared<ComponentModel>();
  outer->key = "outer";
  // Only the nested model is marked below; the outer one's own flag stays unset, so the lookup has
  // to look into its components.
  outer->components.push_back({"c1", "n", nested, {}});
  cache.intern(outer);
  nested->stale.store(true);
  EXPECT_FALSE(cache.lookup("outer"));
  // Still "d1" after all the inserts above: storing models takes no ids, only this call does.
  EXPECT_EQ(cache.next_model_id(), "d1");
  EXPECT_EQ(cache.next_model_id(), "d2");
}

TEST(SourceLoading, KeysAndDistinctSources) {
  EXPECT_EQ(source_key(PathSource{"parts/bracket.lvcad"}).value(), R"({"path":"parts/bracket.lvcad"})");
  // The key is JSON text, so a quote in the path is escaped and cannot end the string early.
  EXPECT_EQ(source_key(StepSource{"a\"b.step"}).value(), R"({"step":"a\"b.step"})");
  const std::string part_key = source_key(PartSource{part::PartDocument(box_part())}).value();
  EXPECT_EQ(part_key.rfind(R"({"part":{)", 0), 0u);
  // The two parts differ in name alone, which is enough for separate keys and therefore separate
  // models.
  EXPECT_NE(part_key, source_key(PartSource{part::PartDocument(box_part("other"))}).value());

  std::vector<Component> components;
  for (int i = 0; i < 50; ++i) components.push_back({.id = fmt::format("c{}", i), .source = PathSource{"/p/screw.lvcad"}});
  // Same path as the fifty before it but another kind of source, and the kind is part of the key,
  // so it counts as distinct.
  components.push_back({.id = "s", .source = StepSource{"/p/screw.lvcad"}, .suppressed = false});
  components.push_back({.id = "hidden", .source = PathSource{"/p/other.lvcad"}, .suppressed = true});
  const DistinctSources distinct = distinct_sources(components);
  // Fifty-two components give two keys, in the order first met. The suppressed component's source
  // is left out and so would not be loaded.
  EXPECT_EQ(distinct.keys, (std::vector<std::string>{R"({"path":"/p/screw.lvcad"})", R"({"step":"/p/screw.lvcad"})"}));
}

TEST(SourceLoading, OneSourceLoadsOnTheCallingThread) {
  std::vector<Component> components;
  for (int i = 0; i < 50; ++i) components.push_back({.id = fmt::format("c{}", i), .source = PathSource{"/p/screw.lvcad"}});
  const DistinctSources distinct = distinct_sources(components);
  std::atomic<int> loads{0};
  std::thread::id where;
  // `where` is a plain variable written inside the callback. That works because a single source is
  // loaded once and on this thread, as the checks below confirm.
  const LoadingTable table = parallel_components(distinct.keys, distinct.sources, [&](const ComponentSource&) {
    ++loads;
    where = std::this_thread::get_id();
    return SourceOutcome(model_with_key("k"));
  });
  EXPECT_EQ(loads.load(), 1);
  EXPECT_EQ(where, std::this_thread::get_id());
  EXPECT_EQ(table.size(), 1u);
}

TEST(SourceLoading, OutcomesInSourceOrderHoweverLoadsFinish) {
  std::vector<std::string> keys;
  std::vector<ComponentSource> sources;
  for (int i = 0; i < 12; ++i) {
    keys.push_back(fmt::format("k{}", i));
    sources.push_back(PathSource{fmt::format("/p/{}.lvcad", i)});
  }
  // The return type is spelled out because the two return statements yield different types, an
  // error and a model.
  const LoadingTable table = parallel_components(keys, sources, [&](const ComponentSource& s) -> SourceOutcome {
    const std::string& path = std::get<PathSource>(s).path;
    // Skips the three characters of "/p/"; stoi then stops at the dot, so "/p/7.lvcad" gives 7.
    const int n = std::stoi(path.substr(3));
    if (n == 5) return std::unexpected(std::string("missing"));
    return model_with_key(path);
  });
  // The failed source has an entry too: its error is stored under k5 and does not stop the other
  // eleven.
  ASSERT_EQ(table.size(), 12u);
  for (int i = 0; i < 12; ++i) {
    const SourceOutcome& o = table.at(fmt::format("k{}", i));
    if (i == 5) {
      EXPECT_EQ(o.error(), "missing");
    } else {
      // The callback used the path as the model's key, so this shows that k7, for example, got the
      // outcome of "/p/7.lvcad" and not a neighbour's.
      EXPECT_EQ((*o)->key, fmt::format("/p/{}.lvcad", i));
    }
  }
}

}  // namespace
}  // namespace lv::assembly
