// The rule for the names a client gives models: printable text of at most
// 255 characters.
#include <gtest/gtest.h>

#include <string>

#include "ai/mcp-server/src/format/display_name.hpp"

namespace lv::mcp::format {
namespace {

// The function returns a message for a refused name and nothing for an accepted one. The length is
// counted in characters, not bytes: 127 a, one é and 127 b are 255 characters in 256 bytes and
// pass.
TEST(DisplayName, PrintableTextOfAtMost255Characters) {
  struct Case {
    std::string name;
    std::string problem;  // empty: accepted
  };
  // The explicit length 3 keeps the zero byte that would otherwise end the string. Some literals
  // are split because a hex escape would swallow a following letter such as the f of "fdp". Blanks
  // at the ends do no harm, even a tab or newline, but inside the name they are refused.
  const std::vector<Case> cases = {
      {"Motor bracket", ""},
      {"", ""},
      {"Ø6.6 plate – rev. B 板", ""},
      {"\xF0\x9F\x94\xA7 wrench", ""},
      {std::string(255, 'a'), ""},
      {std::string(127, 'a') + "\xC3\xA9" + std::string(127, 'b'), ""},
      {std::string(256, 'a'), "name is 256 characters long; at most 255"},
      {std::string(1 << 20, 'x'), "name is 1048576 characters long; at most 255"},
      {std::string("a\0b", 3), "name holds the control character U+0000; give printable text"},
      {"bell\a", "name holds the control character U+0007; give printable text"},
      {"two\nlines", "name holds the control character U+000A; give printable text"},
      {"tab\there", "name holds the control character U+0009; give printable text"},
      {" \t Bracket\n", ""},
      {"del\x7F", "name holds the control character U+007F; give printable text"},
      {"c1 \xC2\x85 next line", "name holds the control character U+0085; give printable text"},
      {"abc\xE2\x80\xAE" "fdp.exe", "name holds the control character U+202E; give printable text"},
      {"\xE2\x81\xA6isolate", "name holds the control character U+2066; give printable text"},
      {"mark\xE2\x80\x8F", "name holds the control character U+200F; give printable text"},
      {"line\xE2\x80\xA8sep", "name holds the control character U+2028; give printable text"},
      {"\xEF\xBB\xBF" "bom", "name holds the control character U+FEFF; give printable text"},
      {"arabic\xD8\x9C", "name holds the control character U+061C; give printable text"},
  };
  for (const Case& c : cases) {
    // Keeps the trace short for the name of a million characters.
    SCOPED_TRACE(c.name.substr(0, 40));
    const auto problem = display_name_problem(c.name, "name");
    if (c.problem.empty()) {
      // The streamed text is evaluated on failure alone, when the optional does hold a message.
      EXPECT_FALSE(problem) << *problem;
    } else {
      ASSERT_TRUE(problem);
      EXPECT_EQ(*problem, c.problem);
    }
  }
  EXPECT_EQ(display_name_problem("x\a", "operations[1] (rename_part): name"),
            "operations[1] (rename_part): name holds the control character U+0007; give printable text");
}

}  // namespace
}  // namespace lv::mcp::format
