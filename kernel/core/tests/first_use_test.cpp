#include "kernel/core/first_use.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace lv::core {
namespace {

TEST(FirstUse, NumbersIdentitiesInTheOrderTheyFirstCome) {
  // Identities as indices into `cells` (-1: the null address); each use's
  // expected number and whether it is the first.
  int cells[6] = {};
  struct Case {
    const char* name;
    std::vector<int> uses;
    std::vector<std::pair<std::uint64_t, bool>> expected;
    std::uint64_t distinct;
  };
  const Case cases[] = {
      {"distinct", {3, 1, 4}, {{0, true}, {1, true}, {2, true}}, 3},
      {"repeats", {2, 2, 5, 2, 5, 0}, {{0, true}, {0, false}, {1, true}, {0, false}, {1, false}, {2, true}}, 3},
      {"null among others", {-1, 1, -1, 1}, {{0, true}, {1, true}, {0, false}, {1, false}}, 2},
  };
  FirstUse numbers;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    numbers.reset(c.uses.size());
    std::vector<std::pair<std::uint64_t, bool>> got;
    for (const int u : c.uses) got.push_back(numbers.number(u < 0 ? nullptr : &cells[u]));
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(numbers.count(), c.distinct);
  }
}

TEST(FirstUse, GrowsPastItsSizeAndForgetsOnReset) {
  // Sized for two, given 5000 (the table grows many times), then each
  // again: every one keeps its number.
  std::vector<std::uint64_t> cells(5000);
  FirstUse numbers;
  numbers.reset(2);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    ASSERT_EQ(numbers.number(&cells[i]), (std::pair<std::uint64_t, bool>{i, true}));
  }
  for (std::size_t i = cells.size(); i-- > 0;) {
    ASSERT_EQ(numbers.number(&cells[i]), (std::pair<std::uint64_t, bool>{i, false}));
  }
  EXPECT_EQ(numbers.count(), cells.size());
  // After a reset the numbering starts again, the null address included.
  EXPECT_EQ(numbers.number(nullptr), (std::pair<std::uint64_t, bool>{5000, true}));
  numbers.reset(1);
  EXPECT_EQ(numbers.number(&cells[7]), (std::pair<std::uint64_t, bool>{0, true}));
  EXPECT_EQ(numbers.number(nullptr), (std::pair<std::uint64_t, bool>{1, true}));
  EXPECT_EQ(numbers.count(), 2u);
  // A table never reset numbers too.
  FirstUse fresh;
  EXPECT_EQ(fresh.number(&cells[0]), (std::pair<std::uint64_t, bool>{0, true}));
  EXPECT_EQ(fresh.number(&cells[0]), (std::pair<std::uint64_t, bool>{0, false}));
}

}  // namespace
}  // namespace lv::core
