/*
 * Checks how a profile word is read, first through parse_profile and then through the
 * LUMOVESSA_MCP_PROFILE environment variable. The parser answers nullopt for a word it does not
 * know, while the environment path falls back to Full and can add a warning. The second test
 * changes the environment of the whole process, so it ends by unsetting the variable.
 */
#include "ai/mcp-server/src/profile/profile.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace lv::mcp {
namespace {

TEST(ToolProfile, NamesAreReadByOneRule) {
  struct Case {
    const char* name;
    std::optional<ToolProfile> profile;
  };
  // Blanks around the word, the no-break space C2 A0 among them, and letter case do not count, but
  // inner blanks do: " core\n" reads as Core, "co re" as nothing. Text that is blank throughout
  // means Full.
  const Case cases[] = {
      {"core", ToolProfile::Core},       {"Core", ToolProfile::Core},
      {"CORE", ToolProfile::Core},       {" core\n", ToolProfile::Core},
      {"Local", ToolProfile::Core},      {"core\xC2\xA0", ToolProfile::Core},
      {"FULL", ToolProfile::Full},       {"Default", ToolProfile::Full},
      {"", ToolProfile::Full},           {" \t\r\n ", ToolProfile::Full},
      {"co re", std::nullopt},           {"cores", std::nullopt},
      {"small", std::nullopt},           {"c\xC3\xB6re", std::nullopt},
      {"--help", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_profile(c.name), c.profile);
  }
  EXPECT_EQ(profile_name(ToolProfile::Full), "full");
  EXPECT_EQ(profile_name(ToolProfile::Core), "core");
}

TEST(ToolProfile, EnvironmentVariable) {
  struct Case {
    const char* value;  // nullptr: unset
    ToolProfile profile;
    bool warns;
  };
  const Case cases[] = {
      {nullptr, ToolProfile::Full, false},
      {"", ToolProfile::Full, false},
      {"local", ToolProfile::Core, false},
      {"bogus", ToolProfile::Full, true},
      {"\xFF", ToolProfile::Full, false},  // not UTF-8: silently full
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
    if (c.value == nullptr) {
      unsetenv("LUMOVESSA_MCP_PROFILE");
    } else {
      setenv("LUMOVESSA_MCP_PROFILE", c.value, 1);
    }
    const EnvironmentProfile env = profile_from_environment();
    EXPECT_EQ(env.profile, c.profile);
    EXPECT_EQ(env.warning.has_value(), c.warns);
  }
  // The loop checks just whether a warning exists; its wording, with the rejected value quoted, is
  // fixed here.
  setenv("LUMOVESSA_MCP_PROFILE", "bogus", 1);
  EXPECT_EQ(profile_from_environment().warning, "LUMOVESSA_MCP_PROFILE=bogus is not `full` or `core`; using `full`");
  unsetenv("LUMOVESSA_MCP_PROFILE");
}

}  // namespace
}  // namespace lv::mcp
