#pragma once
// The presearch grids of the surfaces one engine call rolls its balls on. A
// grid is built the first time its surface is met and kept for the rest of
// the call, so the faces every chain and edge of a selection shares (and the
// copies the chains make of them) are sampled once, not once per contact.
// Equal surfaces (by every knot and control point) share one grid. The cache
// belongs to one call on one thread.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "kernel/fillet/fillet_curve.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/presearch_grid.hpp"

namespace lv::fillet {

class PresearchCache {
 public:
  // The grid of the surface over its whole parameter range; the reference
  // stays valid for the cache's life.
  [[nodiscard]] const geometry::NurbsPresearchGrid& grid(const NurbsSurface& surface);

 private:
  struct Entry {
    NurbsSurface surface;
    std::unique_ptr<geometry::NurbsPresearchGrid> grid;
  };
  std::unordered_map<std::uint64_t, std::vector<Entry>> entries_;
};

}  // namespace lv::fillet
