/*
 * Turns a comma-separated filter text into directives, resolves them to one threshold per target,
 * and writes passing events as single lines through spdlog loggers that share one sink. install
 * fills a process-wide state under a mutex with a logger and an atomic threshold per target. write
 * tests the threshold without the lock, builds the line, and then takes the lock just long enough
 * to copy the logger pointer. Until install has run, the thresholds are Off and events are
 * dropped.
 */
#include "ai/mcp-server/src/log/log.hpp"

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "kernel/core/ascii.hpp"
#include "kernel/core/utf8.hpp"
#include "kernel/json/writer.hpp"

namespace lv::mcp::log {

namespace {

// Indexed by the value of Target, so the order must match its enumerators; the arrays of State
// take their size from here.
constexpr std::array<std::string_view, 5> kTargetNames = {"lumovessa_mcp", "lumovessa_mcp::control",
                                                          "lumovessa_mcp::profile", "lumovessa_mcp::protocol",
                                                          "lumovessa_mcp::server"};

// Other words, such as "warning", give nothing; parse_filter then tries a bare one as a target
// name.
std::optional<Level> parse_level(std::string_view word) {
  const std::string lower = core::ascii_lower(word);
  if (lower == "trace") return Level::Trace;
  if (lower == "debug") return Level::Debug;
  if (lower == "info") return Level::Info;
  if (lower == "warn") return Level::Warn;
  if (lower == "error") return Level::Error;
  if (lower == "off") return Level::Off;
  return std::nullopt;
}

// Target names are module paths: letters, digits, underscores and "::".
bool valid_target(std::string_view t) {
  if (t.empty()) return false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (word) continue;
    // A colon passes only as the first of a pair with text before and after it: "a::b" passes,
    // "::a", "a::" and "a:b" do not.
    if (c == ':' && i + 1 < t.size() && t[i + 1] == ':' && i > 0 && i + 2 < t.size()) {
      // Steps over the second colon, which would otherwise be tested as the start of another pair.
      ++i;
      continue;
    }
    return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

spdlog::level::level_enum spd_level(Level level) {
  switch (level) {
    case Level::Trace: return spdlog::level::trace;
    case Level::Debug: return spdlog::level::debug;
    case Level::Info: return spdlog::level::info;
    case Level::Warn: return spdlog::level::warn;
    case Level::Error: return spdlog::level::err;
    case Level::Off: break;
  }
  return spdlog::level::off;
}

// Upper-case level names padded to five ("ERROR", " WARN", " INFO").
class LevelFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    std::string_view name = " INFO";
    switch (msg.level) {
      case spdlog::level::trace: name = "TRACE"; break;
      case spdlog::level::debug: name = "DEBUG"; break;
      case spdlog::level::info: name = " INFO"; break;
      case spdlog::level::warn: name = " WARN"; break;
      case spdlog::level::err: name = "ERROR"; break;
      default: name = "ERROR"; break;
    }
    dest.append(name.data(), name.data() + name.size());
  }
  // spdlog clones the custom flags whenever it copies a pattern formatter, so a copy needs its own
  // instance.
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelFlag>(); }
};

// The mutex guards `loggers`; the thresholds are atomic so that enabled can read them without it.
struct State {
  std::mutex mutex;
  std::array<std::shared_ptr<spdlog::logger>, kTargetNames.size()> loggers;
  std::array<std::atomic<int>, kTargetNames.size()> thresholds{};

  State() {
    // A zero would mean Trace, so Off is stored explicitly.
    for (auto& t : thresholds) t.store(static_cast<int>(Level::Off));
  }
};

State& state() {
  static State s;
  return s;
}

}  // namespace

std::string_view target_name(Target target) { return kTargetNames.at(static_cast<std::size_t>(target)); }

Level Filter::threshold(std::string_view target) const {
  std::optional<Level> fallback;
  std::size_t best_length = 0;
  std::optional<Level> best;
  for (const Directive& d : directives) {
    if (d.target.empty()) {
      fallback = d.level;
      continue;
    }
    // A child must go on with "::" and at least one more character, so "lumovessa_mcp" does not
    // cover "lumovessa_mcpx".
    const bool covers = target == d.target ||
                        (target.size() > d.target.size() + 2 && target.starts_with(d.target) &&
                         target.substr(d.target.size(), 2) == "::");
    // With "info,lumovessa_mcp=warn,lumovessa_mcp::control=debug" the control target matches
    // lengths 13 and 22 and gets Debug, while the server target gets Warn. The >= lets the later
    // of two directives for the same target win, as the last bare level does above.
    if (covers && d.target.size() >= best_length) {
      best_length = d.target.size();
      best = d.level;
    }
  }
  if (best) return *best;
  return fallback.value_or(Level::Off);
}

std::optional<Filter> parse_filter(std::string_view text) {
  Filter filter;
  std::size_t start = 0;
  // The <= also admits the empty item after a trailing comma ("info,"), which is skipped like any
  // other empty item.
  while (start <= text.size()) {
    const std::size_t comma = text.find(',', start);
    const std::size_t end = comma == std::string_view::npos ? text.size() : comma;
    const std::string_view item = trim(text.substr(start, end - start));
    if (!item.empty()) {
      // Splits at the first "="; a second one stays in the level word and makes the directive
      // invalid.
      const std::size_t eq = item.find('=');
      if (eq == std::string_view::npos) {
        // Levels are tried first, so "debug" sets the fallback although it would also be a valid
        // target name.
        if (auto level = parse_level(item)) {
          filter.directives.push_back({std::string(), *level});
        } else if (valid_target(item)) {
          filter.directives.push_back({std::string(item), Level::Trace});
        } else {
          return std::nullopt;
        }
      } else {
        const std::string_view target = trim(item.substr(0, eq));
        const auto level = parse_level(trim(item.substr(eq + 1)));
        if (!level || !valid_target(target)) return std::nullopt;
        filter.directives.push_back({std::string(target), *level});
      }
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return filter;
}

Filter filter_from_environment() {
  const Filter info{{{std::string(), Level::Info}}};
  const char* value = std::getenv("LUMOVESSA_MCP_LOG");
  if (value == nullptr || !core::valid_utf8(value)) return info;
  // A variable that is set but empty parses to no directives and silences the log, unlike an unset
  // one, which gives info.
  return parse_filter(value).value_or(info);
}

void install(const Filter& filter, std::ostream* out) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  spdlog::sink_ptr sink;
  if (out != nullptr) {
    // The sink keeps a reference to the stream, so `out` must outlive the loggers; `true` flushes
    // after every line.
    sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(*out, true);
  } else {
    sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
  }
  auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
  // The flag must be added before set_pattern, which compiles the pattern and looks up "%*" at
  // that moment. "%n" prints the logger's name, which is the target.
  formatter->add_flag<LevelFlag>('*').set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %* %n: %v");
  sink->set_formatter(std::move(formatter));
  for (std::size_t i = 0; i < kTargetNames.size(); ++i) {
    auto logger = std::make_shared<spdlog::logger>(std::string(kTargetNames[i]), sink);
    const Level threshold = filter.threshold(kTargetNames[i]);
    logger->set_level(spd_level(threshold));
    logger->flush_on(spdlog::level::trace);
    s.loggers[i] = std::move(logger);
    s.thresholds[i].store(static_cast<int>(threshold));
  }
}

bool enabled(Target target, Level level) {
  const int threshold = state().thresholds.at(static_cast<std::size_t>(target)).load();
  // Levels compare by enumerator order: with a Warn threshold, Info (2) fails and Error (4)
  // passes. Off is excluded on both sides because it is the highest value, and an event at Off
  // would otherwise pass.
  return level != Level::Off && threshold != static_cast<int>(Level::Off) && static_cast<int>(level) >= threshold;
}

void write(Target target, Level level, std::string_view message, std::initializer_list<Field> fields) {
  if (!enabled(target, level)) return;
  std::string line(message);
  for (const Field& f : fields) {
    line += ' ';
    line += f.name;
    line += '=';
    if (f.quoted) {
      json::append_json_string(line, f.value);
    } else {
      line += f.value;
    }
  }
  // Copying the shared pointer keeps the logger alive if install replaces it meanwhile, and the
  // output itself runs outside this lock.
  std::shared_ptr<spdlog::logger> logger;
  {
    std::lock_guard lock(state().mutex);
    logger = state().loggers.at(static_cast<std::size_t>(target));
  }
  // The string_view overload takes the line as finished text, so braces in a message are not read
  // as format fields.
  if (logger) logger->log(spd_level(level), std::string_view(line));
}

}  // namespace lv::mcp::log
