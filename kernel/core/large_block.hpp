#pragma once
// Large arrays filled at once (a file's groups and shapes, a reader's id
// tables, an image and its base64 text): blocks of 2 MiB and more are
// aligned to 2 MiB and, where the system offers it, marked for huge pages.
// Mapping tens of megabytes in 4 KiB pages costs more than filling them.

#include <cstddef>
#include <cstdlib>
#include <new>

namespace lv::core {

void* allocate_large_block(std::size_t bytes);
void free_large_block(void* p) noexcept;

// The same hint for the whole 2 MiB pages inside an array allocated
// elsewhere (a std::vector or std::string the caller hands on), before it
// is filled.
void advise_huge_pages(const void* p, std::size_t bytes) noexcept;

template <typename T>
struct LargeBlockAllocator {
  using value_type = T;
  LargeBlockAllocator() noexcept = default;
  template <typename U>
  LargeBlockAllocator(const LargeBlockAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(allocate_large_block(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t) noexcept { free_large_block(p); }
  template <typename U>
  bool operator==(const LargeBlockAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace lv::core
