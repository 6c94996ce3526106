/*
 * Turns a body into a list of piece summaries: the solid is split into lumps, each lump is boxed
 * and measured on its own, and the list is sorted by volume. A mesh-only body or an unsplit solid
 * gives an empty list, not an error.
 */
#include "kernel/adapter/piece_count.hpp"

#include <algorithm>
#include <cmath>

#include "kernel/adapter/shell_lumps.hpp"
#include "kernel/api/crash_guard.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/meshing/piece_summary.hpp"
#include "kernel/meshing/solid_box.hpp"
#include "kernel/topology/body.hpp"

namespace lv::adapter {
namespace {

// A 100 mm diagonal gives 0.5; below a diagonal of 0.2 the floor of 0.001 takes over.
double lump_tolerance(const api::BoundingBox& box) {
  return std::max(kLumpToleranceFactor * core::distance(box.min, box.max), kMinLumpTolerance);
}

}  // namespace

std::expected<std::vector<PieceSummary>, api::KernelError> piece_count(const api::BodyHandle& body) {
  if (body.as<api::MeshOnlyBody>()) return std::vector<PieceSummary>{};
  const auto solid = topology::solid_of(body);
  if (!solid) return std::unexpected(solid.error());
  return api::run_guarded(kPieceCountLabel, [&]() {
    std::vector<PieceSummary> pieces;
    const auto lumps = split_solid_into_lumps(**solid);
    if (!lumps) return pieces;
    for (const auto& lump : lumps->lumps) {
      const auto box = meshing::solid_bounding_box(lump);
      if (!box) continue;
      PieceSummary piece;
      piece.bbox_min = box->min;
      piece.bbox_max = box->max;
      // Faces of the voids count too, since boundaries holds the lump's shells together.
      for (const auto& shell : lump.boundaries) piece.face_count += shell.faces.size();
      piece.volume = meshing::shells_volume(lump.boundaries, lump_tolerance(*box));
      pieces.push_back(piece);
    }
    // Largest first by the total order of doubles; equal volumes keep the
    // lumps' order.
    std::stable_sort(pieces.begin(), pieces.end(), [](const PieceSummary& a, const PieceSummary& b) {
      // Swapped arguments give descending order; a plain comparison would break the sort's
      // ordering requirement on NaN.
      return core::total_order_less(b.volume, a.volume);
    });
    return pieces;
  });
}

}  // namespace lv::adapter
