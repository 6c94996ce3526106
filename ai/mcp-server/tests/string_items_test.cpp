/*
 * Checks that string_items picks the decoded text of the string elements out of a parsed JSON
 * array, with order, duplicates and empty strings kept and other values dropped unopened.
 */
#include "ai/mcp-server/src/format/string_items.hpp"

#include <gtest/gtest.h>

#include "ai/mcp-server/tests/json_text.hpp"

namespace lv::mcp::format {
namespace {

TEST(StringItems, KeepsTextItemsInOrderAndSkipsTheRest) {
  struct Case {
    const char* array;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"[]", {}},
      {R"([1, "p3", null, "l2"])", {"p3", "l2"}},
      {R"([true, 2.5, {"id": "l1"}, ["l2"]])", {}},
      {R"(["", "b", "a", "b"])", {"", "b", "a", "b"}},
      {R"(["line \"1\"", "\u00e9"])", {"line \"1\"", "\xc3\xa9"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.array);
    const json::JsonValue v = test::parse(c.array);
    // Stops the test here, since the next line dereferences the pointer.
    ASSERT_NE(v.as_array(), nullptr);
    EXPECT_EQ(string_items(*v.as_array()), c.expected);
  }
}

}  // namespace
}  // namespace lv::mcp::format
