#pragma once
// The processor time of the whole process so far (every thread's), in
// milliseconds. The STEP benchmarks give it beside the elapsed time: on a
// machine shared with other work the elapsed time also counts the others'
// turns on the core, the processor time only the process's own work.

#include <ctime>

namespace lv::bench {

inline double process_cpu_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return 1e3 * static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_nsec);
}

}  // namespace lv::bench
