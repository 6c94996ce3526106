#include "kernel/meshing/boundary_loops.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "kernel/core/fault.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/mesh/point_in_polygon.hpp"

namespace lv::meshing {
namespace {

// Points closer than this in u and in v are one point of a boundary.
constexpr double kSamePoint = 1e-6;
constexpr double kInf = std::numeric_limits<double>::infinity();

bool differs(double a, double b) { return !(std::fabs(a - b) <= kSamePoint); }

std::uint32_t checked_u32(std::size_t n) {
  if (n > std::numeric_limits<std::uint32_t>::max()) {
    throw lv::core::KernelFault("boundary loop has too many points");
  }
  return static_cast<std::uint32_t>(n);
}

void include(double& lo, double& hi, double value) {
  if (!std::isfinite(value)) return;
  lo = std::min(lo, value);
  hi = std::max(hi, value);
}

// Whether an edge whose ends lie at sides o and m of the ray's line (the
// cross products ray_edge_crossing forms) can count or lie on the ray: both
// need ends on opposite sides, or one end on the line.
bool straddles(double o, double m) { return o * m < 0.0 || (o <= 0.0 && 0.0 < m) || (m < 0.0 && 0.0 <= o); }

}  // namespace

BoundaryLoops::BoundaryLoops(std::vector<BoundaryLoop> loops_in) : loops(std::move(loops_in)) {
  for (const auto& loop : loops) {
    for (const auto& p : loop) {
      include(uv_min.x, uv_max.x, p.u);
      include(uv_min.y, uv_max.y, p.v);
    }
  }
}

BoundaryLoops::BoundaryLoops(const BoundaryLoops& other)
    : loops(other.loops), uv_min(other.uv_min), uv_max(other.uv_max) {}

BoundaryLoops& BoundaryLoops::operator=(const BoundaryLoops& other) {
  if (this != &other) {
    loops = other.loops;
    uv_min = other.uv_min;
    uv_max = other.uv_max;
    index_ = std::make_unique<ChunkIndex>();
  }
  return *this;
}

BoundaryLoops::BoundaryLoops(BoundaryLoops&& other)
    : loops(std::move(other.loops)),
      uv_min(other.uv_min),
      uv_max(other.uv_max),
      index_(std::exchange(other.index_, std::make_unique<ChunkIndex>())) {
  other.loops.clear();
}

BoundaryLoops& BoundaryLoops::operator=(BoundaryLoops&& other) {
  if (this != &other) {
    loops = std::move(other.loops);
    other.loops.clear();
    uv_min = other.uv_min;
    uv_max = other.uv_max;
    index_ = std::exchange(other.index_, std::make_unique<ChunkIndex>());
  }
  return *this;
}

const std::vector<LoopChunk>& BoundaryLoops::chunks() const {
  ChunkIndex& index = *index_;
  std::call_once(index.once, [this, &index] {
    for (std::size_t l = 0; l < loops.size(); ++l) {
      const auto& loop = loops[l];
      const std::uint32_t n = checked_u32(loop.size());
      for (std::uint32_t d = 0; d < n; d += kLoopChunkSegments) {
        LoopChunk c;
        c.loop = checked_u32(l);
        c.first = d;
        c.end = std::min(n, d + kLoopChunkSegments);
        double umin = kInf, umax = -kInf, vmin = kInf, vmax = -kInf;
        for (std::uint32_t j = c.first; j <= c.end; ++j) {
          const auto& p = loop[j % n];
          include(umin, umax, p.u);
          include(vmin, vmax, p.v);
        }
        c.umin = umin;
        c.umax = umax;
        c.vmin = vmin;
        c.vmax = vmax;
        index.chunks.push_back(c);
      }
    }
  });
  return index.chunks;
}

double loop_signed_area(const BoundaryLoop& loop) {
  double s = 0.0;
  const std::size_t n = loop.size();
  for (std::size_t k = 0; k < n; ++k) {
    const auto& a = loop[k];
    const auto& b = loop[(k + 1) % n];
    s += (b.v - a.v) * (a.u + b.u);
  }
  return s;
}

std::optional<BoundaryLoop> close_boundary_polyline(std::vector<BoundaryPoint> points) {
  BoundaryLoop kept;
  kept.reserve(points.size() + 1);
  for (const auto& p : points) {
    if (kept.empty() || differs(p.u, kept.back().u) || differs(p.v, kept.back().v)) {
      kept.push_back(p);
    }
  }
  if (kept.empty()) return std::nullopt;
  if (differs(kept.front().u, kept.back().u) || differs(kept.front().v, kept.back().v)) {
    kept.push_back(kept.front());
  }
  return kept;
}

std::size_t orient_boundary_loops(std::vector<BoundaryLoop>& loops) {
  if (loops.empty()) return 0;
  std::vector<double> areas(loops.size());
  std::size_t outer = 0;
  double largest = -1.0;
  for (std::size_t i = 0; i < loops.size(); ++i) {
    areas[i] = loop_signed_area(loops[i]);
    // Ties go to the later loop; a NaN area never becomes the outer loop.
    if (std::fabs(areas[i]) >= largest) {
      largest = std::fabs(areas[i]);
      outer = i;
    }
  }
  for (std::size_t i = 0; i < loops.size(); ++i) {
    if ((i == outer) != (areas[i] > 0.0)) std::reverse(loops[i].begin(), loops[i].end());
  }
  return outer;
}

InsideRay inside_ray(double u, double v) {
  const double theta = lv::mesh::hashed_ray_angle(u, v);
  return {u, v, std::cos(theta), std::sin(theta)};
}

bool ray_may_meet_chunk(const LoopChunk& chunk, const InsideRay& ray) {
  const double u = ray.u, v = ray.v, c = ray.c, s = ray.s;
  const double umin = chunk.umin - kLoopChunkMargin, umax = chunk.umax + kLoopChunkMargin;
  const double vmin = chunk.vmin - kLoopChunkMargin, vmax = chunk.vmax + kLoopChunkMargin;
  const bool all_finite = std::isfinite(u) && std::isfinite(v) && std::isfinite(umin) && std::isfinite(umax) &&
                          std::isfinite(vmin) && std::isfinite(vmax);
  if (!all_finite) return true;
  double lo = -kLoopChunkMargin, hi = kInf;
  if (std::fabs(c) < 1e-300) {
    if (u < umin || u > umax) return false;
  } else {
    const double t1 = (umin - u) / c, t2 = (umax - u) / c;
    lo = std::max(std::min(t1, t2), -kLoopChunkMargin);
    hi = std::min(std::max(t1, t2), kInf);
    if (lo > hi) return false;
  }
  if (std::fabs(s) < 1e-300) {
    if (v < vmin || v > vmax) return false;
  } else {
    const double t1 = (vmin - v) / s, t2 = (vmax - v) / s;
    lo = lv::core::fmax_skip_nan(lo, std::min(t1, t2));
    hi = lv::core::fmin_skip_nan(hi, std::max(t1, t2));
    if (lo > hi) return false;
  }
  return true;
}

// Each point's side of the ray's line is formed once, by the same expression
// as in ray_edge_crossing (so with the same bits), in a loop the compiler can
// run on several points at once; only the edges that straddle the line are
// handed over, the others count nothing there. A loop point at the query (an
// exact hit, which the crossing rule cannot see) or an edge through it makes
// the chunk "on the loop".
ChunkCrossings count_chunk_crossings(const double* pu, const double* pv, std::size_t segments,
                                     const InsideRay& ray) {
  if (segments > kLoopChunkSegments) throw lv::core::KernelFault("boundary loop chunk is too long");
  const double u = ray.u, v = ray.v, c = ray.c, s = ray.s;
  double side[kLoopChunkSegments + 1];
  for (std::size_t k = 0; k <= segments; ++k) side[k] = c * (pv[k] - v) - s * (pu[k] - u);
  for (std::size_t k = 0; k < segments; ++k) {
    if (pu[k] == u && pv[k] == v) return {true, 0};
  }
  ChunkCrossings out;
  for (std::size_t k = 0; k < segments; ++k) {
    if (!straddles(side[k], side[k + 1])) continue;
    const auto step = lv::mesh::ray_edge_crossing(c, s, pu[k] - u, pv[k] - v, pu[k + 1] - u, pv[k + 1] - v);
    if (step.on_edge) return {true, 0};
    out.winding += step.winding;
  }
  return out;
}

bool loops_contain_point(const BoundaryLoops& domain, double u, double v) {
  if (u < domain.uv_min.x || u > domain.uv_max.x || v < domain.uv_min.y || v > domain.uv_max.y) {
    return false;
  }
  const InsideRay ray = inside_ray(u, v);
  const auto& chunks = domain.chunks();
  if (chunks.empty()) return false;
  long long winding = 0;
  double pu[kLoopChunkSegments + 1];
  double pv[kLoopChunkSegments + 1];
  for (const auto& chunk : chunks) {
    if (!ray_may_meet_chunk(chunk, ray)) continue;
    const auto& loop = domain.loops[chunk.loop];
    const std::size_t n = loop.size();
    const std::size_t segments = chunk.end - chunk.first;
    for (std::size_t k = 0; k <= segments; ++k) {
      const auto& p = loop[(chunk.first + k) % n];
      pu[k] = p.u;
      pv[k] = p.v;
    }
    const ChunkCrossings count = count_chunk_crossings(pu, pv, segments, ray);
    if (count.on_loop) return false;
    winding += count.winding;
  }
  return winding > 0;
}

}  // namespace lv::meshing
