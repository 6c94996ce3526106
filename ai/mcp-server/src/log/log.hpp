#pragma once
// Log lines of lumovessa-mcp: one line per event on standard error (never on
// standard output, which carries the MCP session), with a time stamp, the
// level, the target and the message, then the event's fields as name=value.
//
// Which events pass is decided by a filter read from LUMOVESSA_MCP_LOG: a
// comma-separated list of directives, each a level ("info", "debug"), a
// target (every level of it) or target=level. A target covers its children
// ("lumovessa_mcp" covers "lumovessa_mcp::control"); the longest matching
// target decides, a bare level covers the rest, and without one nothing
// else passes.

#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace lv::mcp::log {

enum class Level { Trace, Debug, Info, Warn, Error, Off };

// The program's log targets.
enum class Target { Main, Control, Profile, Protocol, Server };
// "lumovessa_mcp", "lumovessa_mcp::control", "lumovessa_mcp::profile",
// "lumovessa_mcp::protocol", "lumovessa_mcp::server".
std::string_view target_name(Target target);

struct Directive {
  std::string target;  // empty: every target without a directive of its own
  Level level = Level::Trace;
  bool operator==(const Directive&) const = default;
};

struct Filter {
  std::vector<Directive> directives;

  // The most verbose level that passes for a target: events at this level
  // or above pass; Off lets nothing through.
  Level threshold(std::string_view target) const;
  bool operator==(const Filter&) const = default;
};

// The filter of a directive list, or nothing when a directive is invalid.
// The empty text gives a filter without directives, which lets nothing pass.
std::optional<Filter> parse_filter(std::string_view text);

// The filter of LUMOVESSA_MCP_LOG: "info" when unset, not UTF-8 or invalid.
Filter filter_from_environment();

// Sets the process-wide filter and output (standard error when `out` is
// null). Called once before any thread logs; tests may call it again.
void install(const Filter& filter, std::ostream* out = nullptr);

bool enabled(Target target, Level level);

// One field of an event: a text (written in double quotes, escaped) or a
// plain value (written as it is).
struct Field {
  std::string_view name;
  std::string value;
  bool quoted = true;

  static Field text(std::string_view name, std::string_view value) { return {name, std::string(value), true}; }
  static Field plain(std::string_view name, std::string_view value) { return {name, std::string(value), false}; }
};

// Writes one event when the filter lets it through.
void write(Target target, Level level, std::string_view message, std::initializer_list<Field> fields = {});

inline void info(Target target, std::string_view message, std::initializer_list<Field> fields = {}) {
  write(target, Level::Info, message, fields);
}
inline void warn(Target target, std::string_view message, std::initializer_list<Field> fields = {}) {
  write(target, Level::Warn, message, fields);
}
inline void error(Target target, std::string_view message, std::initializer_list<Field> fields = {}) {
  write(target, Level::Error, message, fields);
}
inline void debug(Target target, std::string_view message, std::initializer_list<Field> fields = {}) {
  write(target, Level::Debug, message, fields);
}

}  // namespace lv::mcp::log
