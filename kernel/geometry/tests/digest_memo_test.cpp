#include "kernel/geometry/digest_memo.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

using lv::geometry::DigestMemo;
using lv::geometry::WideDigest;

WideDigest key(std::uint64_t k) { return WideDigest{k * 0x9E3779B97F4A7C15ULL, k}; }

TEST(DigestMemo, KeepsValuesWithinItsBudgetLeastRecentlyUsedFirstOut) {
  // One shard of 100 "bytes": four values of 25 fit, a fifth does not.
  DigestMemo<int, 1> memo(100);
  for (int k = 1; k <= 4; ++k) memo.store(key(k), 10 * k, 25);
  ASSERT_EQ(memo.find(key(1)), 10);  // 1 is now the most recently used
  memo.store(key(5), 50, 25);
  EXPECT_EQ(memo.find(key(1)), 10);
  EXPECT_EQ(memo.find(key(2)), std::nullopt);
  for (int k = 3; k <= 5; ++k) EXPECT_EQ(memo.find(key(k)), 10 * k) << k;

  // A known key keeps its first value; a value over a quarter of the shard
  // is not kept at all.
  memo.store(key(3), 31, 25);
  EXPECT_EQ(memo.find(key(3)), 30);
  memo.store(key(6), 60, 26);
  EXPECT_EQ(memo.find(key(6)), std::nullopt);

  memo.clear();
  EXPECT_EQ(memo.find(key(1)), std::nullopt);
}

// Readers copy a value while other threads store and evict: every copy is
// the whole value that was stored under its key.
TEST(DigestMemo, ReadersGetWholeValuesWhileOthersEvict) {
  constexpr std::size_t kLength = 2000;
  constexpr std::uint64_t kKeys = 64;
  // Room for about eight values per shard, so that stores evict all the time.
  DigestMemo<std::vector<std::uint64_t>, 4> memo(4 * 8 * kLength);
  std::atomic<std::size_t> torn{0};
  std::atomic<std::size_t> found{0};
  std::vector<std::thread> threads;
  for (std::uint64_t t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (std::uint64_t round = 0; round < 400; ++round) {
        const std::uint64_t k = (round * 7 + t * 13) % kKeys;
        memo.store(key(k), std::vector<std::uint64_t>(kLength, k), kLength);
        const std::uint64_t other = (k + 1 + t) % kKeys;
        if (const auto value = memo.find(key(other))) {
          ++found;
          if (value->size() != kLength || (*value)[0] != other || value->back() != other) ++torn;
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(torn.load(), 0u);
  EXPECT_GT(found.load(), 0u);
}

}  // namespace
