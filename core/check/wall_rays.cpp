#include "core/check/wall_rays.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

#include "core/check/triangle_bvh.hpp"
#include "core/check/triangle_ops.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/geometry/fitting.hpp"

namespace lv::check {
namespace {

using core::Point3;
using core::Vector3;

// The ray skips hits closer than this many times the larger of the diagonal
// share and the floor, so that it leaves the surface it starts on.
constexpr double kSkipFactor = 10.0;
constexpr double kSkipShare = 1e-6;
// A wall whose normal's cosine with the ray is below this (more than 60
// degrees off) is no wall.
constexpr double kMinFacing = 0.5;
// Walls whose normals' cosine is below this (about 5.7 degrees from exactly
// opposite) face each other.
constexpr double kFacingCosine = -0.995;
// Side rays lean 25 degrees off the main ray.
constexpr double kSideSin = 0.42261826174069944;
constexpr double kSideCos = 0.9063077870366499;
// A vertex normal shorter than this gives no vertex sample; the start moves
// at most this share of the way toward the triangle's centroid.
constexpr double kMinVertexNormal = 0.5;
constexpr double kNudgeShare = 0.1;

ThicknessSample sample_of(std::uint64_t source_face, const Point3& point, double weight, const WallRay& ray) {
  return {source_face, point, ray.thickness, ray.opposite_face, weight, ray.section, ray.kind};
}

void check_range(std::size_t start, std::size_t end, std::size_t size, const char* what) {
  if (start > end || end > size) throw std::out_of_range(std::string("wall samples beyond the model's ") + what);
}

}  // namespace

WallRay cast_wall_ray(const CheckModel& model, const Point3& origin, const Vector3& outward, bool section) {
  if (model.bvh.nodes.empty()) return {};
  const double skip = kSkipFactor * std::max(kSkipShare * model.diagonal, kSkipShare);
  const Vector3 d = -outward;
  const std::optional<RayHit> hit = ray_first_hit(model.bvh, origin, d, skip);
  if (!hit) return {};
  const Vector3 n = triangle_normal(model, hit->triangle);
  if (!(core::dot(n, d) >= kMinFacing)) return {};
  const double t = hit->t;

  double refined = t;
  if (section) {
    const Vector3 u = geometry::perpendicular_unit_vector(outward);
    const Vector3 v = core::cross(u, outward);
    // Toward u, v, -u and -v, with exact quarter-turn factors.
    constexpr std::array<std::array<double, 2>, 4> kTurns = {{{1, 0}, {0, 1}, {-1, 0}, {0, -1}}};
    std::array<Vector3, kFanRays> sides;
    for (std::size_t k = 0; k < kFanRays; ++k) {
      sides[k] = (u * kTurns[k][0] + v * kTurns[k][1]) * kSideSin - outward * kSideCos;
    }
    // The four side rays share their origin and walk the tree together.
    const std::array<std::optional<RayHit>, kFanRays> side_hits = ray_first_hits(model.bvh, origin, sides, skip);
    std::array<double, 5> depths{t};
    std::size_t count = 1;
    for (std::size_t k = 0; k < kFanRays; ++k) {
      const std::optional<RayHit>& side = side_hits[k];
      if (side && core::dot(triangle_normal(model, side->triangle), sides[k]) >= kMinFacing) {
        depths[count++] = side->t * kSideCos;
      }
    }
    // At most five values: sorted by insertion, in total order.
    for (std::size_t i = 1; i < count; ++i) {
      for (std::size_t j = i; j > 0 && core::total_order_less(depths[j], depths[j - 1]); --j) {
        std::swap(depths[j], depths[j - 1]);
      }
    }
    const double median = depths[count / 2];
    // The wall hit lies about as far from the midpoint as the nearest
    // surface can: it starts the search.
    const double gap = distance_to_mesh(model.bvh, origin + d * (t / 2.0), hit->triangle);
    refined = core::fmin_skip_nan(core::fmin_skip_nan(median, t), 2.0 * gap);
  }
  const WallKind kind = core::dot(outward, n) < kFacingCosine ? WallKind::Facing : WallKind::Hit;
  return {t, model.triangle_face.at(hit->triangle), kind, refined};
}

std::vector<ThicknessSample> sample_vertex_walls(const WallSampler& sampler, std::size_t start, std::size_t end) {
  const CheckModel& model = sampler.model;
  check_range(start, end, model.vertices.size(), "vertices");
  std::vector<ThicknessSample> samples;
  samples.reserve(end - start);
  for (std::size_t i = start; i < end; ++i) {
    const std::optional<std::uint32_t> triangle = sampler.vertex_triangle.at(i);
    const Vector3& normal = model.normals[i];
    if (!triangle || !(core::magnitude(normal) >= kMinVertexNormal)) {
      samples.emplace_back();
      continue;
    }
    const Point3& p = model.vertices[i];
    const Vector3 toward = triangle_centroid(model, *triangle) - p;
    const double gap = core::magnitude(toward);
    Point3 from = p;
    if (gap > kMinUsableLength && std::isfinite(gap)) from = p + toward / gap * std::min(sampler.nudge, kNudgeShare * gap);
    const WallRay ray = cast_wall_ray(model, from, normal, sampler.section);
    if (ray.kind == WallKind::None) {
      samples.emplace_back();
      continue;
    }
    samples.push_back(sample_of(model.triangle_face.at(*triangle), from, 0.0, ray));
  }
  return samples;
}

std::vector<ThicknessSample> sample_triangle_walls(const CheckModel& model, bool section, std::size_t start,
                                                   std::size_t end) {
  check_range(start, end, model.triangles.size(), "triangles");
  std::vector<ThicknessSample> samples;
  samples.reserve(end - start);
  for (std::size_t j = start; j < end; ++j) {
    const auto t = static_cast<std::uint32_t>(j);
    const double area = triangle_area(model, t);
    if (area <= 0.0) {
      samples.emplace_back();
      continue;
    }
    const Point3 centre = triangle_centroid(model, t);
    const WallRay ray = cast_wall_ray(model, centre, triangle_normal(model, t), section);
    if (ray.kind == WallKind::None) {
      samples.emplace_back();
      continue;
    }
    samples.push_back(sample_of(model.triangle_face.at(t), centre, area, ray));
  }
  return samples;
}

namespace {

// [k s, min(total, (k + 1) s)), empty from the total on; no overflow.
std::pair<std::size_t, std::size_t> chunk_range(std::size_t chunk, std::size_t size, std::size_t total) {
  if (size == 0 || chunk >= total / size + (total % size != 0 ? 1 : 0)) return {0, 0};
  const std::size_t start = chunk * size;
  return {start, start + std::min(size, total - start)};
}

}  // namespace

std::vector<ThicknessSample> vertex_wall_chunk(const WallSampler& sampler, std::size_t chunk, std::size_t size,
                                               std::size_t total) {
  const auto [start, end] = chunk_range(chunk, size, total);
  if (start == end) return {};
  return sample_vertex_walls(sampler, start, end);
}

std::vector<ThicknessSample> triangle_wall_chunk(const WallSampler& sampler, std::size_t chunk, std::size_t size,
                                                 std::size_t total) {
  const auto [start, end] = chunk_range(chunk, size, total);
  if (start == end) return {};
  return sample_triangle_walls(sampler.model, sampler.section, start, end);
}

}  // namespace lv::check
