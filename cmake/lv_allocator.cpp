// The programs' operator new and delete over mimalloc, compiled into every
// program that takes it.
//
// mimalloc's own operator new is built as C: it never asks for the new
// handler and aborts the program when an allocation fails, so a Boolean
// whose meshes outgrew the memory took the whole program down instead of
// failing its operation. These forms take the memory from the same
// allocator (mimalloc also replaces malloc, aligned_alloc and free for the
// whole process, so memory passes freely between the two) and fail as the
// language has operator new fail: the new handler runs while one is
// installed, then std::bad_alloc is thrown, which the operation's guard
// turns into the operation's error. They call mimalloc by name, so an
// allocation costs what mimalloc's own operator new costs. They are weak,
// so that a program replacing operator new itself (a test counting its
// allocations) keeps its own.

#include <cstdlib>
#include <new>

#include <mimalloc.h>

namespace {

// After a failed allocation: the new handler runs while one is installed
// and the allocation is tried again; std::bad_alloc without one. Out of
// line, so the common path stays one call and one test.
template <class Take>
[[gnu::noinline, gnu::cold]] void* lv_retry(Take take) {
  for (;;) {
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
    if (void* p = take()) return p;
  }
}

// mi_malloc(0) gives a unique pointer, as operator new must.
void* lv_allocate(std::size_t size) {
  if (void* p = mi_malloc(size)) [[likely]]
    return p;
  return lv_retry([size] { return mi_malloc(size); });
}

void* lv_allocate(std::size_t size, std::align_val_t align) {
  const auto a = static_cast<std::size_t>(align);
  if (void* p = mi_malloc_aligned(size, a)) [[likely]]
    return p;
  return lv_retry([size, a] { return mi_malloc_aligned(size, a); });
}

template <class... Align>
void* lv_allocate_or_null(std::size_t size, Align... align) noexcept {
  try {
    return lv_allocate(size, align...);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

#define LV_REPLACEABLE __attribute__((weak))

LV_REPLACEABLE void* operator new(std::size_t size) { return lv_allocate(size); }
LV_REPLACEABLE void* operator new[](std::size_t size) { return lv_allocate(size); }
LV_REPLACEABLE void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return lv_allocate_or_null(size); }
LV_REPLACEABLE void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return lv_allocate_or_null(size);
}
LV_REPLACEABLE void* operator new(std::size_t size, std::align_val_t align) { return lv_allocate(size, align); }
LV_REPLACEABLE void* operator new[](std::size_t size, std::align_val_t align) {
  return lv_allocate(size, align);
}
LV_REPLACEABLE void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return lv_allocate_or_null(size, align);
}
LV_REPLACEABLE void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return lv_allocate_or_null(size, align);
}
LV_REPLACEABLE void operator delete(void* p) noexcept { mi_free(p); }
LV_REPLACEABLE void operator delete[](void* p) noexcept { mi_free(p); }
LV_REPLACEABLE void operator delete(void* p, std::size_t) noexcept { mi_free(p); }
LV_REPLACEABLE void operator delete[](void* p, std::size_t) noexcept { mi_free(p); }
LV_REPLACEABLE void operator delete(void* p, const std::nothrow_t&) noexcept { mi_free(p); }
LV_REPLACEABLE void operator delete[](void* p, const std::nothrow_t&) noexcept { mi_free(p); }
LV_REPLACEABLE void operator delete(void* p, std::align_val_t) noexcept { mi_free(p); }
LV_REPLACEABLE void operator delete[](void* p, std::align_val_t) noexcept { mi_free(p); }
LV_REPLACEABLE void operator delete(void* p, std::size_t, std::align_val_t) noexcept { mi_free(p); }
LV_REPLACEABLE void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { mi_free(p); }
LV_REPLACEABLE void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { mi_free(p); }
LV_REPLACEABLE void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { mi_free(p); }
