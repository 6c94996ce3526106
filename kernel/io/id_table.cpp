/*
 * Hands out and takes back memory blocks: those under 2 MiB go through operator new, larger ones
 * are aligned for huge pages, and the byte count alone decides which.
 */
#include "kernel/io/id_table.hpp"

#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace lv::io {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

}  // namespace

void* allocate_table_block(std::size_t bytes) {
  if (bytes < kHugePage) return ::operator new(bytes);
  const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* p = std::aligned_alloc(kHugePage, rounded);
  if (p == nullptr) throw std::bad_alloc();
#if defined(__linux__)
  // A hint only; without huge pages the block works the same.
  (void)madvise(p, rounded, MADV_HUGEPAGE);
#endif
  return p;
}

// `bytes` must be the count given at allocation, or the wrong deallocator runs.
void free_table_block(void* block, std::size_t bytes) noexcept {
  if (bytes < kHugePage) {
    ::operator delete(block);
  } else {
    std::free(block);
  }
}

}  // namespace lv::io
