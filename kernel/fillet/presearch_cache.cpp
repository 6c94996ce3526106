/*
 * Finds a surface's presearch grid through a content hash and builds it on the first miss; the
 * hash only picks a bucket, and full equality of the surfaces decides.
 */
#include "kernel/fillet/presearch_cache.hpp"

#include "kernel/geometry/geometry_hash.hpp"

namespace lv::fillet {

namespace {

std::uint64_t surface_key(const NurbsSurface& s) {
  geometry::ContentHasher hasher;
  for (const geometry::KnotVec* k : {&s.knot_vecs.first, &s.knot_vecs.second}) {
    // Each length precedes its data, so that a value moved from one list to the next changes the
    // key.
    const std::uint64_t size = k->size();
    hasher.write(&size, sizeof size);
    hasher.write(k->knots.data(), k->knots.size() * sizeof(double));
  }
  for (const auto& row : s.control_points) {
    const std::uint64_t size = row.size();
    hasher.write(&size, sizeof size);
    hasher.write(row.data(), row.size() * sizeof(core::Vector4));
  }
  return hasher.digest();
}

}  // namespace

const geometry::NurbsPresearchGrid& PresearchCache::grid(const NurbsSurface& surface) {
  auto& bucket = entries_[surface_key(surface)];
  for (const Entry& e : bucket) {
    if (e.surface == surface) return *e.grid;
  }
  auto grid = std::make_unique<geometry::NurbsPresearchGrid>(
      geometry::nurbs_surface_presearch_grid(surface, geometry::bspline_surface_parameter_range(surface)));
  // A growing bucket may move its entries, but each grid stays in place behind its pointer.
  bucket.push_back(Entry{surface, std::move(grid)});
  return *bucket.back().grid;
}

}  // namespace lv::fillet
