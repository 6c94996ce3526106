/*
 * Casts one ray each way from the origin and adds the hit distances; -dir is as long as dir, so
 * both share one unit.
 */
#include "core/check/mesh_queries.hpp"

#include "core/check/triangle_bvh.hpp"

namespace lv::check {

std::optional<double> chord_through_point(const CheckModel& model, const core::Point3& origin,
                                          const core::Vector3& dir) {
  const std::optional<RayHit> ahead = ray_first_hit(model.bvh, origin, dir, 0.0);
  if (!ahead) return std::nullopt;
  const std::optional<RayHit> behind = ray_first_hit(model.bvh, origin, -dir, 0.0);
  if (!behind) return std::nullopt;
  return ahead->t + behind->t;
}

}  // namespace lv::check
