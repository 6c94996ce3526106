/*
 * Formats and writes trace lines to standard error, and times single steps so that only slow ones
 * are reported.
 */
#include "kernel/healing/trace.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "kernel/core/number_format.hpp"
#include "kernel/core/numeric.hpp"

namespace lv::healing {

bool trace_on() { return core::env_switch_utf8(kTraceSwitch); }

void write_trace_line(std::string_view line) {
  std::string out(line);
  out.push_back('\n');
  // The newline is already in the buffer, so one call writes the whole line and output from other
  // threads cannot fall between the two.
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
}

double elapsed_ms(std::chrono::steady_clock::time_point start) {
  const auto d = std::chrono::steady_clock::now() - start;
  if (d.count() < 0) return 0.0;
  return std::chrono::duration<double, std::milli>(d).count();
}

std::string format_ms(double ms) { return core::format_fixed(ms, 3); }

SlowStepTrace::SlowStepTrace(bool on) : on_(on), start_(std::chrono::steady_clock::now()) {}

// Does not reset start_, so a second call would again measure from construction.
void SlowStepTrace::finish(std::string_view step, std::string_view key, std::uint64_t index) const {
  if (!on_) return;
  const auto d = std::chrono::steady_clock::now() - start_;
  // A clock that went backwards gives no duration, and so no line.
  if (d.count() < 0) return;
  if (std::chrono::duration<double, std::milli>(d).count() < kSlowStepMs) return;
  // elapsed_ms reads the clock anew, so the printed time can be slightly above the one compared
  // with kSlowStepMs.
  write_trace_line(
      fmt::format("trace bool split_closed_faces {} {}={} elapsed_ms={}", step, key, index, format_ms(elapsed_ms(start_))));
}

}  // namespace lv::healing
