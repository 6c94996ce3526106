#include "ai/mcp-server/src/main/memory.hpp"

#include <malloc.h>

namespace lv::mcp {

namespace {
// Two of the largest control lines (64 MiB) fit below these.
constexpr int kMmapThresholdBytes = 256 << 20;
constexpr int kTrimThresholdBytes = 512 << 20;
}  // namespace

void keep_large_buffers() noexcept {
#ifdef M_MMAP_THRESHOLD
  (void)::mallopt(M_MMAP_THRESHOLD, kMmapThresholdBytes);
  (void)::mallopt(M_TRIM_THRESHOLD, kTrimThresholdBytes);
#endif
}

}  // namespace lv::mcp
