// A regenerated part saved with its geometry cache and opened again.
#include <gtest/gtest.h>

#include "core/part/geometry_cache/cache_bodies.hpp"
#include "core/part/geometry_cache/cache_container.hpp"
#include "core/part/geometry_cache/cache_reader.hpp"
#include "core/part/regen/regen_driver.hpp"

namespace lv::part {
namespace {

// Runs the whole circle: validate, regenerate, build the cache, save, load, validate again and
// inflate. Both halves use the same kernel name and an empty import context, since either would
// otherwise change the key.
TEST(PartFileCache, SavedPartReopensFromItsCache) {
  const interface::KernelObject kernel;
  PartDocument doc = empty_part_document("plate");
  Sketch sketch;
  sketch.plane.base = BasePlane::XY;
  sketch.profiles.push_back(RectProfile{.corner = ExprPoint2{0.0, 0.0}, .width = 40.0, .height = 30.0});
  // The extrusion takes its height from the parameter t, which gives 40 x 30 x 10 = 12000. The box
  // starts at x = 60, clear of the plate that ends at 40, and is a new solid, so two bodies are
  // expected.
  doc.features = {Feature{.id = "s1", .kind = sketch},
                  Feature{.id = "e1", .kind = Extrude{.sketch = "s1", .distance = Expr{"t"}}},
                  Feature{.id = "b1", .kind = BoxFeature{.size = {5.0, 5.0, 5.0}, .corner = ExprPoint3{60.0, 0.0, 0.0},
                                                         .operation = SolidOperation::New}}};
  doc.parameters.push_back(Parameter{.name = "t", .value = 10.0});
  // Validation can fill in names and so change the document text. It has to run before the key is
  // computed, and again after loading.
  ASSERT_EQ(validate_part_document(doc), std::nullopt);
  const RegenOutcome outcome = regen_part_threaded(kernel, doc, {}, RegenEnv{});
  for (const auto& r : outcome.features) ASSERT_EQ(r.status, FeatureStatus::Ok) << r.id << r.message.value_or("");
  ASSERT_EQ(outcome.bodies.size(), 2u);

  const std::string key = geometry_cache_key(kernel.kernel_name(), doc, {});
  const auto built = build_geometry_cache(kernel, key, outcome);
  ASSERT_TRUE(built) << built.error();
  const auto text = serialize_part_file(doc, {}, GeometryCacheEntry{key, *built->bytes});
  ASSERT_TRUE(text) << text.error();

  auto loaded = load_part_file(*text);
  ASSERT_TRUE(loaded) << loaded.error();
  ASSERT_EQ(validate_part_document(loaded->document), std::nullopt);
  ASSERT_TRUE(loaded->geometry_cache);
  // The key is computed anew from the loaded document, so this succeeds only if saving and loading
  // reproduce the same text.
  const auto back = inflate_geometry_cache(kernel, kernel.kernel_name(), loaded->document, {}, *loaded->geometry_cache);
  ASSERT_TRUE(back) << back.error();
  ASSERT_EQ(back->bodies.size(), 2u);
  EXPECT_NEAR(*back->bodies[0].volume, 12000, 12000 * 1e-9);
  for (std::size_t i = 0; i < 2; ++i) {
    // Compared exactly, unlike the check against 12000 above: the stored numbers must come back
    // without rounding.
    EXPECT_EQ(back->bodies[i].volume, outcome.bodies[i].volume);
    EXPECT_EQ(back->bodies[i].bbox, outcome.bodies[i].bbox);
    EXPECT_EQ(back->bodies[i].id, outcome.bodies[i].id);
  }
  // Timings are not restored, because no feature ran.
  for (const auto& r : back->features) EXPECT_EQ(r.ms, 0.0);
  EXPECT_EQ(back->features[0].message, "1 region(s)");
  EXPECT_EQ(back->sketches, outcome.sketches);
  EXPECT_EQ(back->parameters.values.at("t"), 10.0);

  // A changed parameter is another version of the part.
  loaded->document.parameters[0].value = 12.0;
  // The same entry is offered for t = 12, so the key no longer fits and the old shape of height 10
  // is refused.
  const auto stale = inflate_geometry_cache(kernel, kernel.kernel_name(), loaded->document, {}, *loaded->geometry_cache);
  EXPECT_EQ(stale.error(), "the geometry cache is for another version of this part");
}

}  // namespace
}  // namespace lv::part
