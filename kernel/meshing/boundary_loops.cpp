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
// Chunk boxes are grown by this much before the ray is tested against them.
constexpr double kChunkMargin = 4e-6;
constexpr std::uint32_t kChunkSegments = 32;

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
      for (std::uint32_t d = 0; d < n; d += kChunkSegments) {
        LoopChunk c;
        c.loop = checked_u32(l);
        c.first = d;
        c.end = std::min(n, d + kChunkSegments);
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

bool loops_contain_point(const BoundaryLoops& domain, double u, double v) {
  if (u < domain.uv_min.x || u > domain.uv_max.x || v < domain.uv_min.y || v > domain.uv_max.y) {
    return false;
  }
  const double theta = lv::mesh::hashed_ray_angle(u, v);
  const double c = std::cos(theta), s = std::sin(theta);
  const auto& chunks = domain.chunks();
  if (chunks.empty()) return false;
  constexpr double kInf = std::numeric_limits<double>::infinity();
  long long winding = 0;
  for (const auto& chunk : chunks) {
    const double umin = chunk.umin - kChunkMargin, umax = chunk.umax + kChunkMargin;
    const double vmin = chunk.vmin - kChunkMargin, vmax = chunk.vmax + kChunkMargin;
    const bool all_finite = std::isfinite(u) && std::isfinite(v) && std::isfinite(umin) &&
                            std::isfinite(umax) && std::isfinite(vmin) && std::isfinite(vmax);
    if (all_finite) {
      double lo = -kChunkMargin, hi = kInf;
      if (std::fabs(c) < 1e-300) {
        if (u < umin || u > umax) continue;
      } else {
        const double t1 = (umin - u) / c, t2 = (umax - u) / c;
        lo = std::max(std::min(t1, t2), -kChunkMargin);
        hi = std::min(std::max(t1, t2), kInf);
        if (lo > hi) continue;
      }
      if (std::fabs(s) < 1e-300) {
        if (v < vmin || v > vmax) continue;
      } else {
        const double t1 = (vmin - v) / s, t2 = (vmax - v) / s;
        lo = lv::core::fmax_skip_nan(lo, std::min(t1, t2));
        hi = lv::core::fmin_skip_nan(hi, std::max(t1, t2));
        if (lo > hi) continue;
      }
    }
    const auto& loop = domain.loops[chunk.loop];
    const std::size_t n = loop.size();
    for (std::uint32_t j = chunk.first; j < chunk.end; ++j) {
      const auto& p = loop[j];
      const auto& q = loop[(j + 1) % n];
      const double au = p.u - u, av = p.v - v;
      const double bu = q.u - u, bv = q.v - v;
      // A point exactly at a loop point is on the boundary, although the
      // crossing rule below (which needs ends strictly on both sides of the
      // ray) cannot see it there.
      if (au == 0.0 && av == 0.0) return false;
      const auto step = lv::mesh::ray_edge_crossing(c, s, au, av, bu, bv);
      if (step.on_edge) return false;
      winding += step.winding;
    }
  }
  return winding > 0;
}

}  // namespace lv::meshing
