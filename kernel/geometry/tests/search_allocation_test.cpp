// The surface searches run in the inner loops of tessellation and the
// Boolean operations: a search from a hint allocates nothing. Allocations
// are counted per thread by replacing the global operator new of this test
// program. Every replaceable form is replaced (plain, array, nothrow and
// aligned, with their deletes), each counting and forwarding to the C
// library's allocator, so that whatever form a caller uses, its memory is
// freed by the function that matches its allocation: a form left out would
// come from the library or a sanitizer and be handed to free() here.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "kernel/geometry/point_inversion.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/geometry/surface_search.hpp"
#include "kernel/geometry/tests/surface_test_fixtures.hpp"

namespace {
thread_local std::size_t allocations = 0;

void* counted(std::size_t size) noexcept {
  ++allocations;
  return std::malloc(size == 0 ? 1 : size);
}

void* counted(std::size_t size, std::align_val_t align) noexcept {
  ++allocations;
  const auto a = static_cast<std::size_t>(align);
  // aligned_alloc wants a size that is a multiple of the alignment.
  return std::aligned_alloc(a, (size == 0 ? a : (size + a - 1) / a * a));
}

template <class... Align>
void* counted_or_throw(std::size_t size, Align... align) {
  if (void* p = counted(size, align...)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return counted_or_throw(size); }
void* operator new[](std::size_t size) { return counted_or_throw(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted(size); }
void* operator new(std::size_t size, std::align_val_t align) { return counted_or_throw(size, align); }
void* operator new[](std::size_t size, std::align_val_t align) { return counted_or_throw(size, align); }
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return counted(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return counted(size, align);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

namespace lv::geometry {
namespace {

TEST(SearchAllocation, SearchesFromAHintAllocateNothing) {
  struct Case {
    std::string name;
    Surface surface;
    SurfaceParameter uv;
    bool presearch_too;
  };
  const std::vector<Case> cases = {
      {"plane", test::plane_surface(), {0.3, 0.6}, true},
      {"bspline", test::wavy_bspline(), {0.3, 0.6}, true},
      {"nurbs", test::wavy_nurbs(), {0.3, 0.6}, false},
      {"sphere", SphericalSurface{Sphere{{1, 0, 0}, 2}, test::skew_placement(), false}, {0.3, 1.6}, true},
      {"revolution", test::revolution_of(Curve{test::wavy_profile()}, test::skew_placement()), {0.3, 1.6}, true},
      {"torus", ToroidalSurface{Torus{{0, 0, 0}, 2, 0.5}, test::skew_placement(), true}, {0.3, 1.6}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const core::Point3 on = surface_subs(c.surface, c.uv.first, c.uv.second);
    const core::Point3 off = on + surface_normal(c.surface, c.uv.first, c.uv.second) * 0.01;
    const SurfaceHint hint = SurfaceParameter{c.uv.first + 0.02, c.uv.second - 0.02};
    const std::size_t before = allocations;
    const auto nearest = surface_search_nearest_parameter(c.surface, off, hint, 100);
    const auto inverted = surface_search_parameter(c.surface, on, hint, 100);
    EXPECT_EQ(allocations, before);
    EXPECT_TRUE(nearest && inverted);
    if (c.presearch_too) {
      const std::size_t start = allocations;
      static_cast<void>(surface_search_nearest_parameter(c.surface, off, std::nullopt, 100));
      static_cast<void>(surface_search_parameter(c.surface, on, std::nullopt, 100));
      EXPECT_EQ(allocations, start);
    }
  }
}

}  // namespace
}  // namespace lv::geometry
