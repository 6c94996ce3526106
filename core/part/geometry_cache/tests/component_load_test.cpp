/*
 * Follows a component through loading: the kernel is asked whether it can model, the document is
 * validated, a matching geometry cache is used, and otherwise the features are regenerated. The
 * counters show which way was taken, and the recent list receives the cache of a regeneration but
 * nothing from a geometry cache hit. The remaining tests cover the bound on that list and the
 * summary of problems, which turns into warnings when there are bodies and into the refusal text
 * when there are none.
 */
#include "core/part/geometry_cache/component_load.hpp"

#include <gtest/gtest.h>

#include "core/part/geometry_cache/cache_bodies.hpp"
#include "core/part/geometry_cache/cache_container.hpp"
#include "core/part/regen/regen_cache.hpp"

namespace lv::part {
namespace {

// Built on first use and shared by the tests, so bodies made in a test and the load that follows
// use the same kernel.
const interface::KernelObject& kernel_object() {
  static const interface::KernelObject object;
  return object;
}

// It hands out a working modeler and merely denies offering one, so the refusal has to come from
// asking offers_modeler and not from a modeler that fails.
class NoModelKernel : public interface::Kernel {
 public:
  std::string kernel_name() const override { return "viewer-only"; }
  std::expected<adapter::ImportedModel, api::KernelError> import_model(std::string_view content,
                                                                       double tolerance) const override {
    return kernel_object().import_model(content, tolerance);
  }
  const interface::Modeler& modeler() const override { return kernel_object(); }
  bool offers_modeler() const override { return false; }
};

// The sketch has no entities, so regeneration succeeds as a whole but yields no body.
PartDocument sketch_only_document() {
  PartDocument doc = empty_part_document("bracket");
  Sketch empty;
  empty.plane.base = BasePlane::XY;
  doc.features.push_back(Feature{.id = "f1", .kind = empty});
  return doc;
}

TEST(ComponentLoad, KernelWithoutModellingIsRefusedBeforeValidation) {
  PartDocument doc = sketch_only_document();
  // With this schema the document is invalid as well. The first load reports the kernel, which
  // proves that check runs first; the second load has a capable kernel and reaches the schema
  // error.
  doc.schema = "other";
  RecentRegenCaches recent;
  ComponentLoadCounters counters;
  const auto loaded = load_component_with_cache(NoModelKernel{}, doc, RegenEnv{}, {}, recent, std::nullopt, counters);
  EXPECT_EQ(loaded.error(), "kernel 'viewer-only' does not support parametric parts");
  const auto invalid = load_component_with_cache(kernel_object(), doc, RegenEnv{}, {}, recent, std::nullopt, counters);
  EXPECT_EQ(invalid.error(), "unsupported schema 'other' (expected 'lumovessa.part/1')");
  // A refused load counts neither as regenerated nor as taken from the cache.
  EXPECT_EQ(counters.regenerated + counters.from_cache, 0u);
}

TEST(ComponentLoad, CacheFirstThenRegeneration) {
  const interface::Modeler& modeler = kernel_object();
  PartDocument doc = sketch_only_document();
  doc.features[0].name = "Sketch 1";  // as validation names it, so that the key matches
  RegenOutcome outcome;
  // The outcome is written by hand and holds a box that this document could never produce. Finding
  // one body after the load therefore proves that it came from the cache.
  outcome.features = {{"f1", FeatureStatus::Ok, "1 region(s)", 3}};
  FinishedBody body;
  body.id = "b0";
  body.name = "Body 1";
  body.handle = *modeler.make_box({0, 0, 0}, {40, 30, 5});
  body.volume = 6000;
  outcome.bodies.push_back(body);
  const std::string key = geometry_cache_key("lumovessa-kernel", doc, {});
  const auto built = build_geometry_cache(modeler, key, outcome);
  ASSERT_TRUE(built) << built.error();
  const GeometryCacheEntry entry{key, *built->bytes};

  RecentRegenCaches recent;
  ComponentLoadCounters counters;
  const auto cached = load_component_with_cache(kernel_object(), doc, RegenEnv{}, {}, recent, entry, counters);
  ASSERT_TRUE(cached) << cached.error();
  EXPECT_TRUE(cached->from_cache);
  ASSERT_EQ(cached->outcome->bodies.size(), 1u);
  EXPECT_EQ(counters.from_cache, 1u);
  // A hit regenerates nothing, so there is no regeneration cache to remember.
  EXPECT_TRUE(recent.list().empty());

  // A stale cache: one line on standard error, then the features.
  doc.features[0].name = "renamed";
  ::testing::internal::CaptureStderr();
  // The entry is unchanged, but the new name alters the document text and with it the key. A cache
  // that does not fit leads to regeneration, not to a failed load.
  const auto rebuilt = load_component_with_cache(kernel_object(), doc, RegenEnv{}, {}, recent, entry, counters);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(rebuilt) << rebuilt.error();
  EXPECT_FALSE(rebuilt->from_cache);
  EXPECT_EQ(err,
            "[lumovessa] component geometry cache not used (the geometry cache is for another version of this part); "
            "regenerating\n");
  EXPECT_EQ(counters.regenerated, 1u);
  EXPECT_EQ(rebuilt->outcome->features[0].message, "sketch has no profiles or entities");
  ASSERT_EQ(recent.list().size(), 1u);
  // The list holds the very object of the outcome, compared by pointer.
  EXPECT_EQ(recent.list()[0], rebuilt->outcome->cache);

  const auto summary = summarize_regen_errors(*rebuilt->outcome);
  EXPECT_TRUE(summary.bodies.empty());
  // Without bodies the component is refused, and the collected problems are put in brackets behind
  // the reason.
  const auto refused = component_bodies_message("Bracket", 1.5, summary.bodies, summary.problems);
  EXPECT_EQ(refused.error(), "'Bracket' has no bodies (feature f1: sketch has no profiles or entities)");
}

TEST(ComponentLoad, RecentCachesKeepTheLastEight) {
  RecentRegenCaches recent;
  std::vector<SharedRegenCache> caches;
  for (int i = 0; i < 10; ++i) caches.push_back(std::make_shared<const RegenCache>());
  // After ten entries 0 and 1 have dropped out and 2 to 9 remain. Remembering 4 again moves it to
  // the end instead of adding it twice, so the order becomes 2, 3, 5, 6, 7, 8, 9, 4.
  for (const auto& c : caches) recent.remember(c);
  recent.remember(caches[4]);
  const auto kept = recent.list();
  ASSERT_EQ(kept.size(), 8u);
  EXPECT_EQ(kept.front(), caches[2]);
  EXPECT_EQ(kept.back(), caches[4]);
  EXPECT_EQ(std::count(kept.begin(), kept.end(), caches[4]), 1);
}

TEST(ComponentLoad, SummaryOrderAndBodies) {
  RegenOutcome outcome;
  // A failed feature without a message is reported as plain "error", and a skipped one is not
  // reported.
  outcome.features = {{"f1", FeatureStatus::Ok, "fine", 0},
                      {"f3", FeatureStatus::Error, "bad profile", 0},
                      {"f4", FeatureStatus::Error, std::nullopt, 0},
                      {"f5", FeatureStatus::Skipped, std::nullopt, 0}};
  // Given with zeta first, but the summary lists alpha first: parameters come in name order, after
  // the features and before the bodies.
  outcome.parameters.errors = {{"zeta", "unknown name 'q'"}, {"alpha", "division by zero"}};
  FinishedBody plain;
  plain.id = "b0";
  plain.name = "Body 1";
  // Three bytes are no mesh. The summary then carries an empty mesh and keeps the body with its
  // volume.
  plain.mesh = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3});
  plain.volume = 12;
  FinishedBody warned = plain;
  warned.id = "b1";
  warned.warning = "open shell";
  warned.exact = false;
  outcome.bodies = {plain, warned};
  // The style names the second body, so it must be matched by id and not by position.
  outcome.body_styles = {ResolvedBodyStyle{.body_id = "b1"}};

  const auto summary = summarize_regen_errors(outcome);
  EXPECT_EQ(summary.problems, (std::vector<std::string>{"feature f3: bad profile", "feature f4: error",
                                                        "parameter alpha: division by zero",
                                                        "parameter zeta: unknown name 'q'", "body b1: open shell"}));
  ASSERT_EQ(summary.bodies.size(), 2u);
  EXPECT_FALSE(summary.bodies[0].style);
  ASSERT_TRUE(summary.bodies[1].style);
  EXPECT_EQ(summary.bodies[1].style->body_id, "b1");
  EXPECT_FALSE(summary.bodies[1].exact);
  EXPECT_EQ(summary.bodies[0].mesh.triangle_count(), 0u);  // bytes that do not decode
  EXPECT_EQ(summary.bodies[0].volume, 12);

  const auto loaded = component_bodies_message("x", 2.5, summary.bodies, summary.problems);
  ASSERT_TRUE(loaded);
  // All five problems pass through as warnings, because having bodies is enough to load.
  EXPECT_EQ(loaded->warnings.size(), 5u);
  EXPECT_EQ(loaded->load_ms, 2.5);
  // With no problems to list, the brackets are left out.
  EXPECT_EQ(component_bodies_message("Empty", 0, {}, {}).error(), "'Empty' has no bodies");
}

}  // namespace
}  // namespace lv::part
