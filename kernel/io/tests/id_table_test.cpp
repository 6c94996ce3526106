#include "kernel/io/id_table.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace lv::io {
namespace {

// Inserts, replacements and staged reads against an ordered map, for ids
// that first rise (the sorted form) and then arrive in any order (hashed).
TEST(IdTable, MatchesAMapAndKeepsFirstInsertionOrder) {
  for (const std::uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937_64 rng(seed);
    IdTable<std::string> table;
    std::map<std::uint64_t, std::string> reference;
    std::vector<std::uint64_t> order;
    auto insert = [&](std::uint64_t id, std::string value) {
      const bool fresh = reference.find(id) == reference.end();
      EXPECT_EQ(table.insert_or_assign(id, value), fresh);
      if (fresh) order.push_back(id);
      reference[id] = std::move(value);
    };
    std::uint64_t id = 0;
    for (int i = 0; i < 5000; ++i) {
      id += 1 + rng() % 7;
      insert(id, std::to_string(i));
    }
    insert(id, "replaced last");
    // A staged read that fails leaves nothing behind.
    table.stage(id + 100) = "dropped";
    table.discard();
    EXPECT_FALSE(table.contains(id + 100));
    for (int i = 0; i < 5000; ++i) insert(rng() % (id + 1000), "late " + std::to_string(i));
    ASSERT_EQ(table.size(), reference.size());
    for (const auto& [k, v] : reference) {
      const std::string* found = table.find(k);
      ASSERT_NE(found, nullptr) << k;
      EXPECT_EQ(*found, v);
    }
    for (std::uint64_t missing : {id + 1000, id + 5000}) EXPECT_EQ(table.find(missing), nullptr);
    std::size_t i = 0;
    for (const auto& e : table) EXPECT_EQ(e.id, order.at(i++));
    const IdTable<std::string> copy = table;
    EXPECT_EQ(*copy.find(order.front()), reference[order.front()]);
  }
}

// Rising ids keep the table sorted: every id up to past the last, present or
// not, is found exactly where it was filed, across fence runs and the
// blocks' bounds (16, 32, 64, ...).
TEST(IdTable, SortedLookupsMatchEveryId) {
  for (const std::size_t count : {1u, 15u, 16u, 17u, 31u, 32u, 33u, 64u, 65u, 200u}) {
    SCOPED_TRACE(testing::Message() << "count " << count);
    IdTable<std::uint64_t> t;
    std::map<std::uint64_t, std::uint64_t> reference;
    std::uint64_t id = 2;
    for (std::size_t i = 0; i < count; ++i) {
      t.insert_or_assign(id, i);
      reference[id] = i;
      id += 1 + i % 3;
    }
    for (std::uint64_t k = 0; k <= id + 1; ++k) {
      const auto it = reference.find(k);
      const std::uint64_t* found = t.find(k);
      if (it == reference.end()) {
        EXPECT_EQ(found, nullptr) << k;
      } else {
        ASSERT_NE(found, nullptr) << k;
        EXPECT_EQ(*found, it->second) << k;
      }
    }
  }
}

TEST(IdTable, SortedLookupsAtTheEdges) {
  IdTable<int> t;
  EXPECT_EQ(t.find(0), nullptr);
  for (std::uint64_t id : {5u, 9u, 40u, 41u}) t.insert_or_assign(id, static_cast<int>(id));
  for (std::uint64_t id : {0u, 4u, 6u, 39u, 42u}) EXPECT_EQ(t.find(id), nullptr) << id;
  EXPECT_EQ(*t.find(5), 5);
  EXPECT_EQ(*t.find(41), 41);
  EXPECT_FALSE(t.insert_or_assign(9, 90));
  EXPECT_EQ(*t.find(9), 90);
  EXPECT_EQ(t.size(), 4u);
}

}  // namespace
}  // namespace lv::io
