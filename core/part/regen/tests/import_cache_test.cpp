/*
 * Fills the import cache past its limit of six and checks which keys stay, in what order, and that
 * a stored result outlives its eviction.
 */
#include "core/part/regen/import_cache.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lv::part {
namespace {

using Cache = ImportCacheOf<std::string>;

Cache::SharedResult result(std::string text) { return std::make_shared<const std::string>(std::move(text)); }

TEST(ImportCache, KeepsTheSixNewestKeysAndRefreshesRepeatedOnes) {
  Cache cache;
  for (const char* key : {"a", "b", "c", "d", "e", "f"}) remember_import_source(cache, key, result(key));
  const Cache::SharedResult held = cache.find("a");
  // The seventh key pushes out "a", the oldest; the earlier lookup of "a" did not save it.
  remember_import_source(cache, "g", result("g"));
  EXPECT_EQ(cache.keys(), (std::vector<std::string>{"b", "c", "d", "e", "f", "g"}));
  EXPECT_EQ(cache.find("a"), nullptr);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(*held, "a");  // still valid for its holder

  // Storing a known key replaces its result and moves it to the newest end, without evicting
  // another.
  remember_import_source(cache, "c", result("c2"));
  EXPECT_EQ(cache.keys(), (std::vector<std::string>{"b", "d", "e", "f", "g", "c"}));
  EXPECT_EQ(*cache.find("c"), "c2");
  EXPECT_EQ(cache.find("C"), nullptr);
  // Lookups do not reorder.
  (void)cache.find("b");
  EXPECT_EQ(cache.keys().front(), "b");
}

}  // namespace
}  // namespace lv::part
