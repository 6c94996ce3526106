#include "kernel/geometry/presearch_cache.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "kernel/geometry/circular_extrusion.hpp"

namespace lv::geometry {

namespace {

using GridKey = std::vector<std::uint64_t>;

// Keys by length, then by their bytes: a total order in which equal keys are
// the same bits (which is all a lookup needs), compared a block at a time
// instead of word by word.
struct KeyOrder {
  bool operator()(const GridKey& a, const GridKey& b) const noexcept {
    if (a.size() != b.size()) return a.size() < b.size();
    return a.empty() ? false : std::memcmp(a.data(), b.data(), a.size() * sizeof(std::uint64_t)) < 0;
  }
};

// A cached value with the tick of its last use.
template <class T>
struct Held {
  explicit Held(std::shared_ptr<const T> v) : value(std::move(v)) {}
  std::shared_ptr<const T> value;
  std::atomic<std::uint64_t> used{0};
};

template <class T>
using HeldMap = std::map<GridKey, std::shared_ptr<Held<T>>, KeyOrder>;

struct GridCache {
  std::shared_mutex mutex;
  HeldMap<NurbsPresearchGrid> grids;
  // The cylinder sides of nets, by the net alone (a grid's key with a box of
  // zeros; the two maps are apart).
  HeldMap<std::optional<CylinderSide>> sides;
  std::atomic<std::uint64_t> clock{0};
};

struct CacheSlot {
  std::mutex mutex;
  std::size_t open_scopes = 0;
  std::shared_ptr<GridCache> cache;
};

CacheSlot& slot() {
  static CacheSlot s;
  return s;
}

std::size_t cached_grids(GridCache& cache) {
  const std::shared_lock lock(cache.mutex);
  return cache.grids.size() + cache.sides.size();
}

// Drops the least recently used grids and sides of a cache holding more
// than kRetainedPresearchGrids, down to three quarters of that.
void trim(GridCache& cache) {
  const std::unique_lock lock(cache.mutex);
  const std::size_t held = cache.grids.size() + cache.sides.size();
  if (held <= kRetainedPresearchGrids) return;
  std::vector<std::uint64_t> ticks;
  ticks.reserve(held);
  for (const auto& [key, entry] : cache.grids) ticks.push_back(entry->used.load(std::memory_order_relaxed));
  for (const auto& [key, entry] : cache.sides) ticks.push_back(entry->used.load(std::memory_order_relaxed));
  const std::size_t drop = held - kRetainedPresearchGrids * 3 / 4;
  std::nth_element(ticks.begin(), ticks.begin() + static_cast<std::ptrdiff_t>(drop), ticks.end());
  const std::uint64_t keep_from = ticks[drop];
  std::erase_if(cache.grids, [&](const auto& e) { return e.second->used.load(std::memory_order_relaxed) < keep_from; });
  std::erase_if(cache.sides, [&](const auto& e) { return e.second->used.load(std::memory_order_relaxed) < keep_from; });
}

// The cache, made on first use. With no scope open, a cache past its bound
// drops its least recently used grids first.
std::shared_ptr<GridCache> open_cache() {
  CacheSlot& s = slot();
  const std::lock_guard lock(s.mutex);
  if (!s.cache) s.cache = std::make_shared<GridCache>();
  if (s.open_scopes == 0 && cached_grids(*s.cache) > kRetainedPresearchGrids) trim(*s.cache);
  return s.cache;
}

static_assert(sizeof(core::Vector4) == 4 * sizeof(std::uint64_t), "a point's four coordinates fill four key words");

// The surface and box as bit patterns: equal keys mean the same grid. The
// box's four ends, the row count, each row's length and its points'
// coordinates (x, y, z, w), then each knot vector's length and knots. The
// length is counted first so that the words are written in place (a
// coordinate's bytes are its word).
GridKey grid_key(const NurbsSurface& s, SurfaceBox box) {
  const KnotVec* const knots[] = {&s.knot_vecs.first, &s.knot_vecs.second};
  std::size_t words = 4 + 1;
  for (const auto& row : s.control_points) words += 1 + 4 * row.size();
  for (const KnotVec* k : knots) words += 1 + k->knots.size();
  GridKey key(words);
  std::uint64_t* out = key.data();
  const auto put = [&out](double x) { *out++ = std::bit_cast<std::uint64_t>(x); };
  const auto copy = [&out](const void* from, std::size_t count) {
    if (count == 0) return;
    std::memcpy(out, from, count * sizeof(std::uint64_t));
    out += count;
  };
  put(box.first.first);
  put(box.first.second);
  put(box.second.first);
  put(box.second.second);
  *out++ = s.control_points.size();
  for (const auto& row : s.control_points) {
    *out++ = row.size();
    copy(row.data(), 4 * row.size());
  }
  for (const KnotVec* k : knots) {
    *out++ = k->knots.size();
    copy(k->knots.data(), k->knots.size());
  }
  return key;
}

// The map's value for the key, made on first use and kept; each use marks
// it used last. Another thread may have made the same value meanwhile:
// either copy is the same value.
template <class T, class Make>
std::shared_ptr<const T> find_or_make(GridCache& cache, HeldMap<T>& map, GridKey key, const Make& make) {
  {
    const std::shared_lock lock(cache.mutex);
    if (const auto it = map.find(key); it != map.end()) {
      it->second->used.store(cache.clock.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_relaxed);
      return it->second->value;
    }
  }
  auto made = std::make_shared<Held<T>>(std::make_shared<const T>(make()));
  const std::unique_lock lock(cache.mutex);
  const auto it = map.try_emplace(std::move(key), std::move(made)).first;
  it->second->used.store(cache.clock.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  return it->second->value;
}

// The cache's cylinder side of the net (cylinder_side), formed on first use.
std::shared_ptr<const std::optional<CylinderSide>> cached_side(GridCache& cache, const NurbsSurface& s) {
  return find_or_make(cache, cache.sides, grid_key(s, SurfaceBox{}), [&s] { return cylinder_side(s); });
}

// The cache's grid of the surface over the box, built on first use.
std::shared_ptr<const NurbsPresearchGrid> cached_grid(GridCache& cache, const NurbsSurface& s, SurfaceBox box) {
  return find_or_make(cache, cache.grids, grid_key(s, box), [&] { return nurbs_surface_presearch_grid(s, box); });
}

// Whether the net has the sizes of a cylinder side: two rows (or columns)
// of degree 1 across an arc of degree 2, which cylinder_side tests first. A
// net of any other sizes is refused there at once and is not worth a key.
bool sized_as_cylinder_side(const NurbsSurface& s) {
  const std::size_t nu = s.control_points.size();
  if (nu == 0) return false;
  const std::size_t nv = s.control_points[0].size();
  const std::size_t ku = s.knot_vecs.first.size();
  const std::size_t kv = s.knot_vecs.second.size();
  return (nv == 2 && kv == 4 && ku == nu + 3) || (nu == 2 && ku == 4 && kv == nv + 3);
}

}  // namespace

PresearchCacheScope::PresearchCacheScope() {
  CacheSlot& s = slot();
  const std::lock_guard lock(s.mutex);
  ++s.open_scopes;
}

PresearchCacheScope::~PresearchCacheScope() {
  CacheSlot& s = slot();
  const std::lock_guard lock(s.mutex);
  // Grids made while scopes were open are kept for the next operation on
  // the same surfaces, the most recently used as many as the bound allows.
  if (--s.open_scopes == 0 && s.cache) trim(*s.cache);
}

namespace {

std::atomic<std::uint64_t>& presearch_generation_count() {
  static std::atomic<std::uint64_t> count{0};
  return count;
}

}  // namespace

void forget_presearch_grids() {
  CacheSlot& s = slot();
  const std::lock_guard lock(s.mutex);
  s.cache.reset();
  presearch_generation_count().fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t presearch_generation() noexcept {
  return presearch_generation_count().load(std::memory_order_relaxed);
}

std::shared_ptr<const NurbsPresearchGrid> nurbs_surface_presearch_grid_cached(const NurbsSurface& s, SurfaceBox box) {
  return cached_grid(*open_cache(), s, box);
}

std::optional<SurfaceParameter> circular_extrusion_start_cached(const NurbsSurface& s, core::Point3 p) {
  if (!sized_as_cylinder_side(s)) return circular_extrusion_start(s, p);
  const std::shared_ptr<GridCache> cache = open_cache();
  // circular_extrusion_start's own steps, the side from the cache.
  if (!core::all_finite(p)) return std::nullopt;
  const auto side = cached_side(*cache, s);
  if (!*side) return std::nullopt;
  return cylinder_side_parameter(**side, p, kArcStartMargin);
}

std::pair<double, double> nurbs_surface_presearch_cached(const NurbsSurface& s, core::Point3 point, SurfaceBox box) {
  return nurbs_surface_presearch(*cached_grid(*open_cache(), s, box), point);
}

SurfaceParameter nurbs_search_start(const NurbsSurface& s, core::Point3 p, const SurfaceHint& hint) {
  if (hint) return *hint;
  if (const auto start = circular_extrusion_start_cached(s, p)) return *start;
  return nurbs_surface_presearch_cached(s, p, bspline_surface_parameter_range(s));
}

NetSearchStarts::NetSearchStarts(const NurbsSurface& s) : net_(&s) {
  // circular_extrusion_start_cached's side: none for a net not sized as one.
  if (sized_as_cylinder_side(s)) side_ = *cached_side(*open_cache(), s);
}

SurfaceParameter NetSearchStarts::operator()(core::Point3 p) {
  // nurbs_search_start's steps without a hint, the side and grid kept here.
  if (side_ && core::all_finite(p)) {
    if (const auto start = cylinder_side_parameter(*side_, p, kArcStartMargin)) return *start;
  }
  if (!grid_) grid_ = nurbs_surface_presearch_grid_cached(*net_, bspline_surface_parameter_range(*net_));
  return nurbs_surface_presearch(*grid_, p);
}

}  // namespace lv::geometry
