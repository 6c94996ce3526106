/*
 * Serves small requests from malloc and larger ones from 2 MiB-aligned storage, both released by
 * the same free.
 */
#include "kernel/core/large_block.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace lv::core {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

}  // namespace

void* allocate_large_block(std::size_t bytes) {
  if (bytes < kHugePage) {
    // malloc(0) may return null, which the next line would take for exhausted memory.
    void* p = std::malloc(bytes == 0 ? 1 : bytes);
    if (p == nullptr) throw std::bad_alloc();
    return p;
  }
  // aligned_alloc wants a multiple of the alignment, so 3 MiB becomes 4 MiB.
  const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* p = std::aligned_alloc(kHugePage, rounded);
  if (p == nullptr) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  // Only a hint: without huge pages the block works as any other.
  ::madvise(p, rounded, MADV_HUGEPAGE);
#endif
  return p;
}

void free_large_block(void* p) noexcept { std::free(p); }

void advise_huge_pages(const void* p, std::size_t bytes) noexcept {
#ifdef MADV_HUGEPAGE
  const auto begin = reinterpret_cast<std::uintptr_t>(p);
  // Rounds inward to keep the hint inside the array: addresses from 1 to 5 MiB give 2 to 4 MiB.
  const std::uintptr_t first = (begin + kHugePage - 1) / kHugePage * kHugePage;
  const std::uintptr_t last = (begin + bytes) / kHugePage * kHugePage;
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)p;
  (void)bytes;
#endif
}

}  // namespace lv::core
