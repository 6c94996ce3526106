/*
 * Reads filter texts and compares the resulting thresholds, reads the filter from an environment
 * variable, and logs into a string stream whose whole text must match a regular expression. A
 * parsed filter has no effect until install puts it in force with a stream; info, warn, debug and
 * error then write through that shared state. The tests end by unsetting the variable or
 * installing an empty filter, so later tests do not inherit either.
 */
#include "ai/mcp-server/src/log/log.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

namespace lv::mcp::log {
namespace {

TEST(LogFilter, DirectivesAndThresholds) {
  struct Case {
    const char* text;
    bool valid;
    Level main;     // threshold of lumovessa_mcp
    Level control;  // threshold of lumovessa_mcp::control
  };
  // A bare level covers both targets and a bare target means Trace. The more specific directive
  // wins: "warn,lumovessa_mcp::control=trace" gives Warn for main, Trace for control. Of two bare
  // levels the later holds, and one bad directive rejects the whole text.
  const Case cases[] = {
      {"", true, Level::Off, Level::Off},
      {",,", true, Level::Off, Level::Off},
      {"info", true, Level::Info, Level::Info},
      {"DEBUG", true, Level::Debug, Level::Debug},
      {"warn,lumovessa_mcp::control=trace", true, Level::Warn, Level::Trace},
      {"lumovessa_mcp=debug", true, Level::Debug, Level::Debug},
      {"lumovessa_mcp=error,lumovessa_mcp::control=info", true, Level::Error, Level::Info},
      {"lumovessa_mcp", true, Level::Trace, Level::Trace},
      {"other=trace", true, Level::Off, Level::Off},
      {"lumovessa=debug", true, Level::Off, Level::Off},  // not a parent: no "::" boundary
      {"info, debug", true, Level::Debug, Level::Debug},
      {"info,bogus=loud", false, Level::Off, Level::Off},
      {"=info", false, Level::Off, Level::Off},
      {"a b", false, Level::Off, Level::Off},
      {"x[span]=info", false, Level::Off, Level::Off},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto filter = parse_filter(c.text);
    ASSERT_EQ(filter.has_value(), c.valid);
    if (!filter) continue;
    EXPECT_EQ(filter->threshold("lumovessa_mcp"), c.main);
    EXPECT_EQ(filter->threshold("lumovessa_mcp::control"), c.control);
  }
}

TEST(LogFilter, EnvironmentFallsBackToInfo) {
  const Filter info{{{std::string(), Level::Info}}};
  unsetenv("LUMOVESSA_MCP_LOG");
  EXPECT_EQ(filter_from_environment(), info);
  // The valid "debug" is not kept when its neighbour is malformed.
  setenv("LUMOVESSA_MCP_LOG", "debug,nonsense=", 1);
  EXPECT_EQ(filter_from_environment(), info);
  // Set but empty differs from unset: it filters out everything.
  setenv("LUMOVESSA_MCP_LOG", "", 1);
  EXPECT_EQ(filter_from_environment(), Filter{});
  unsetenv("LUMOVESSA_MCP_LOG");
}

TEST(LogLine, LayoutAndFields) {
  std::ostringstream out;
  install(*parse_filter("info,lumovessa_mcp::profile=off"), &out);
  info(Target::Main, "lumovessa-mcp starting on stdio",
       {Field::text("version", "0.5.2"), Field::text("profile", "full"), Field::plain("control_file", "/tmp/c.json")});
  warn(Target::Profile, "dropped");
  debug(Target::Main, "dropped too");
  // A quoted value from outside (a client's name) cannot break the line or
  // send terminal controls: every control character is escaped.
  error(Target::Control, "quote \" inside", {Field::text("why", "a\nb"), Field::text("client", "x\x1b[2J\"y")});
  const std::string text = out.str();
  const std::regex line(
      R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z  INFO lumovessa_mcp: lumovessa-mcp starting on stdio )"
      R"(version="0\.5\.2" profile="full" control_file=/tmp/c\.json\n)"
      R"(\d{4}-\d\d-\d\dT\S+ ERROR lumovessa_mcp::control: quote " inside why="a\\nb" client="x\\u001b\[2J\\"y"\n)");
  EXPECT_TRUE(std::regex_match(text, line)) << text;
  // `out` is local, so logging is switched off before it is destroyed.
  install(Filter{});
  EXPECT_FALSE(enabled(Target::Main, Level::Error));
}

}  // namespace
}  // namespace lv::mcp::log
