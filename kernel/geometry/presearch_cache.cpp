#include "kernel/geometry/presearch_cache.hpp"

#include <bit>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace lv::geometry {

namespace {

using GridKey = std::vector<std::uint64_t>;

struct GridCache {
  std::shared_mutex mutex;
  std::map<GridKey, std::shared_ptr<const NurbsPresearchGrid>> grids;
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

std::shared_ptr<GridCache> open_cache() {
  CacheSlot& s = slot();
  const std::lock_guard lock(s.mutex);
  return s.cache;
}

// The surface and box as bit patterns: equal keys mean the same grid.
GridKey grid_key(const NurbsSurface& s, SurfaceBox box) {
  GridKey key;
  const auto put = [&key](double x) { key.push_back(std::bit_cast<std::uint64_t>(x)); };
  put(box.first.first);
  put(box.first.second);
  put(box.second.first);
  put(box.second.second);
  key.push_back(s.control_points.size());
  for (const auto& row : s.control_points) {
    key.push_back(row.size());
    for (const core::Vector4& c : row) {
      put(c.x);
      put(c.y);
      put(c.z);
      put(c.w);
    }
  }
  for (const KnotVec* k : {&s.knot_vecs.first, &s.knot_vecs.second}) {
    key.push_back(k->knots.size());
    for (const double x : k->knots) put(x);
  }
  return key;
}

// The cache's grid of the surface over the box, built on first use.
std::shared_ptr<const NurbsPresearchGrid> cached_grid(GridCache& cache, const NurbsSurface& s, SurfaceBox box) {
  GridKey key = grid_key(s, box);
  std::shared_ptr<const NurbsPresearchGrid> grid;
  {
    const std::shared_lock lock(cache.mutex);
    if (const auto it = cache.grids.find(key); it != cache.grids.end()) grid = it->second;
  }
  if (!grid) {
    auto built = std::make_shared<const NurbsPresearchGrid>(nurbs_surface_presearch_grid(s, box));
    const std::unique_lock lock(cache.mutex);
    // Another thread may have built the same grid meanwhile: either copy is
    // the same grid.
    grid = cache.grids.try_emplace(std::move(key), std::move(built)).first->second;
  }
  return grid;
}

}  // namespace

PresearchCacheScope::PresearchCacheScope() {
  CacheSlot& s = slot();
  const std::lock_guard lock(s.mutex);
  if (s.open_scopes++ == 0) s.cache = std::make_shared<GridCache>();
}

PresearchCacheScope::~PresearchCacheScope() {
  CacheSlot& s = slot();
  const std::lock_guard lock(s.mutex);
  if (--s.open_scopes == 0) s.cache.reset();
}

std::shared_ptr<const NurbsPresearchGrid> nurbs_surface_presearch_grid_cached(const NurbsSurface& s, SurfaceBox box) {
  const std::shared_ptr<GridCache> cache = open_cache();
  if (!cache) return std::make_shared<const NurbsPresearchGrid>(nurbs_surface_presearch_grid(s, box));
  return cached_grid(*cache, s, box);
}

std::pair<double, double> nurbs_surface_presearch_cached(const NurbsSurface& s, core::Point3 point, SurfaceBox box) {
  const std::shared_ptr<GridCache> cache = open_cache();
  if (!cache) return nurbs_surface_presearch(s, point, box);
  return nurbs_surface_presearch(*cached_grid(*cache, s, box), point);
}

}  // namespace lv::geometry
