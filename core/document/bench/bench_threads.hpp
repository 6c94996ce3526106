#pragma once
// The thread setting of the editing benchmarks: argument 1 runs the
// kernel's worker pool on one thread, 0 on all cores; the label says which.

#include "kernel/pool/bench/threads.hpp"

namespace lv::document::bench {

using pool::bench::thread_limit;

}  // namespace lv::document::bench
