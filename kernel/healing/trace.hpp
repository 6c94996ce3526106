#pragma once
// The healing passes' trace lines on standard error (switch KN_BOOL_TRACE):
// whole lines written at once, elapsed milliseconds with three decimals.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace lv::healing {

inline constexpr const char* kTraceSwitch = "KN_BOOL_TRACE";
// The closed-face pass writes a step's line only when it took this long.
inline constexpr double kSlowStepMs = 10.0;

// Whether KN_BOOL_TRACE is set (present with valid UTF-8, empty too).
[[nodiscard]] bool trace_on();

// Writes the line and a newline to standard error in one piece.
void write_trace_line(std::string_view line);

// Milliseconds since start; 0 when the clock went backwards.
[[nodiscard]] double elapsed_ms(std::chrono::steady_clock::time_point start);

// The elapsed time as the trace lines print it: three decimals.
[[nodiscard]] std::string format_ms(double ms);

// One timed step of the closed-face pass: started at construction; finish()
// writes "trace bool split_closed_faces {step} {key}={index}
// elapsed_ms={ms}" when tracing is on and the step took at least 10 ms,
// with the time taken again for the line.
class SlowStepTrace {
 public:
  explicit SlowStepTrace(bool on);
  void finish(std::string_view step, std::string_view key, std::uint64_t index) const;

 private:
  bool on_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace lv::healing
