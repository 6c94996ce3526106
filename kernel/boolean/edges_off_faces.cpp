/*
 * Samples every boundary edge of a face at even parameter steps, measures each point against the
 * face's surface, and keeps the largest distances, ends apart from interiors; a face without edges
 * reports zero for both.
 */
#include "kernel/boolean/edges_off_faces.hpp"

#include <algorithm>
#include <limits>
#include <vector>

#include "kernel/boolean/boolean_constants.hpp"
#include "kernel/boolean/end_point.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/point_inversion.hpp"
#include "kernel/geometry/surface_kinds.hpp"

namespace lv::boolean {

double point_off_surface(const geometry::Surface& surface, core::Point3 p) {
  if (const auto off = distance_off_surface(surface, p)) return *off;
  const auto uv = geometry::surface_search_parameter(surface, p, std::nullopt, kSearchTrials);
  // Infinity outweighs every finite distance in the maximum edges_off_face takes, so a search
  // without an answer counts as the worst point, not as zero.
  if (!uv) return std::numeric_limits<double>::infinity();
  return core::distance(geometry::surface_subs(surface, uv->first, uv->second), p);
}

EdgesOff edges_off_face(const topology::Face& face) {
  EdgesOff worst;
  const geometry::Surface surface = face.surface();
  std::vector<double> ts(kEdgeOffSamples + 1);
  for (const topology::Wire& wire : face.boundaries) {
    for (const topology::Edge& edge : wire.edges) {
      const std::vector<core::Point3> points = edge.curve_cell.with([&](const geometry::Curve& curve) {
        const auto [t0, t1] = geometry::curve_range_tuple(curve);
        for (int k = 0; k <= kEdgeOffSamples; ++k) ts[k] = t0 + (t1 - t0) * k / double{kEdgeOffSamples};
        return geometry::curve_points_along(curve, ts);
      });
      for (std::size_t k = 0; k < points.size(); ++k) {
        // With 16 steps there are 17 points: indices 0 and 16 go to ends, 1 to 15 to inside.
        double& off = k == 0 || k + 1 == points.size() ? worst.ends : worst.inside;
        off = std::max(off, point_off_surface(surface, points[k]));
      }
    }
  }
  return worst;
}

}  // namespace lv::boolean
