/*
 * Samples an edge curve at evenly spaced parameters, and filters a vertex list down to those that
 * may lie on a curve. The walk keeps its position between calls: next() passes one index after
 * another to examine(), which tries the index, mask and box tests before the costlier
 * nearest-parameter search. Rejected vertices are skipped silently, so an empty result from next()
 * means the list is used up.
 */
#include "kernel/healing/edge_sampling.hpp"

#include <algorithm>

#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/curve_nearest.hpp"

namespace lv::healing {

std::vector<core::Point3> sample_edge_curve(const geometry::Curve& curve, double t0, double t1, std::size_t first,
                                            std::size_t last) {
  std::vector<core::Point3> out;
  if (first > last) return out;
  // The step numbers are small (the callers pass 0 to 32); a wider range is
  // still walked one step at a time.
  out.reserve(std::min<std::size_t>(last - first + 1, kEdgeSampleLastStep + 1));
  for (std::size_t k = first;; ++k) {
    // Computed from k, not from a running sum, so a partial run repeats the full run's values: t0
    // = 2, t1 = 4, k = 8 gives 2.5.
    const double t = t0 + static_cast<double>(k) * (t1 - t0) * kEdgeSampleStep;
    out.push_back(geometry::curve_subs(curve, t));
    // Testing after the push ends the loop even if last is the largest size_t, where k <= last
    // would never fail.
    if (k == last) break;
  }
  return out;
}

bool inside_grown_box(const SearchBox& box, double g, core::Point3 p) noexcept {
  // Written as conjunctions of true comparisons so that NaN fails.
  return box.min.x - g <= p.x && p.x <= box.max.x + g && box.min.y - g <= p.y && p.y <= box.max.y + g &&
         box.min.z - g <= p.z && p.z <= box.max.z + g;
}

// The lists are held as views and the curve by reference, so they must outlive the walk; mask
// flags changed between calls count for later ones.
VertexOnCurveWalk::VertexOnCurveWalk(std::span<const core::Point3> vertices,
                                     std::array<std::uint64_t, 2> edge_vertices,
                                     std::span<const std::uint64_t> excluded, std::span<const std::uint8_t> mask,
                                     SearchBox box, double margin, const geometry::Curve& curve,
                                     std::optional<std::span<const std::uint64_t>> visit)
    : vertices_(vertices),
      edge_vertices_(edge_vertices),
      excluded_(excluded),
      mask_(mask),
      box_(box),
      margin_(margin),
      curve_(curve),
      visit_(visit) {}

std::optional<PassThroughCandidate> VertexOnCurveWalk::examine(std::uint64_t i) const {
  if (i >= vertices_.size()) return std::nullopt;
  if (i == edge_vertices_[0] || i == edge_vertices_[1]) return std::nullopt;
  if (std::find(excluded_.begin(), excluded_.end(), i) != excluded_.end()) return std::nullopt;
  if (i < mask_.size() && mask_[i] != 0) return std::nullopt;
  const core::Point3 p = vertices_[i];
  if (!inside_grown_box(box_, margin_, p)) return std::nullopt;
  const auto t = geometry::curve_search_nearest_parameter(curve_, p, std::nullopt, kVertexSearchTrials);
  if (!t) return std::nullopt;
  return PassThroughCandidate{i, p, *t, core::distance2(p, geometry::curve_subs(curve_, *t))};
}

std::optional<PassThroughCandidate> VertexOnCurveWalk::next() {
  const std::size_t count = visit_ ? visit_->size() : vertices_.size();
  while (position_ < count) {
    const std::uint64_t i = visit_ ? (*visit_)[position_] : position_;
    // Advanced before the return, so the next call resumes after the candidate just given.
    ++position_;
    if (auto candidate = examine(i)) return candidate;
  }
  return std::nullopt;
}

}  // namespace lv::healing
