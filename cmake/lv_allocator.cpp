// The programs' operator new and delete over the general allocator's malloc,
// compiled into every program that takes mimalloc.
//
// mimalloc's own operator new is built as C: it never asks for the new
// handler and aborts the program when an allocation fails, so a Boolean
// whose meshes outgrew the memory took the whole program down instead of
// failing its operation. These forms take the memory from the same
// allocator (mimalloc replaces malloc, aligned_alloc and free for the whole
// process) and fail as the language has operator new fail: the new handler
// runs while one is installed, then std::bad_alloc is thrown, which the
// operation's guard turns into the operation's error. They are weak, so that
// a program replacing operator new itself (a test counting its allocations)
// keeps its own.

#include <cstdlib>
#include <new>

namespace {

// malloc(0) may give a null pointer, which is no failure.
std::size_t lv_at_least_one(std::size_t size) noexcept { return size == 0 ? 1 : size; }

// Takes the memory from `take` until it gives some, the new handler running
// between tries while one is installed; std::bad_alloc without one.
template <class Take>
void* lv_take(Take&& take) {
  for (;;) {
    if (void* p = take()) return p;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void* lv_allocate(std::size_t size) {
  return lv_take([&] { return std::malloc(lv_at_least_one(size)); });
}

void* lv_allocate(std::size_t size, std::align_val_t align) {
  const auto a = static_cast<std::size_t>(align);
  // aligned_alloc wants a size that is a multiple of the alignment.
  const std::size_t bytes = (lv_at_least_one(size) + a - 1) / a * a;
  if (bytes < size) throw std::bad_alloc();
  return lv_take([&] { return std::aligned_alloc(a, bytes); });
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
LV_REPLACEABLE void operator delete(void* p) noexcept { std::free(p); }
LV_REPLACEABLE void operator delete[](void* p) noexcept { std::free(p); }
LV_REPLACEABLE void operator delete(void* p, std::size_t) noexcept { std::free(p); }
LV_REPLACEABLE void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
LV_REPLACEABLE void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
LV_REPLACEABLE void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
LV_REPLACEABLE void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
LV_REPLACEABLE void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
LV_REPLACEABLE void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
LV_REPLACEABLE void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
LV_REPLACEABLE void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
LV_REPLACEABLE void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
