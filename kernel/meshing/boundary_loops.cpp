#include "kernel/meshing/boundary_loops.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kernel/core/fault.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/mesh/point_in_polygon.hpp"

namespace lv::meshing {
namespace {

// Points closer than this in u and in v are one point of a boundary.
constexpr double kSamePoint = 1e-6;
using lv::core::kInf;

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

const BoundaryLoops::ChunkIndex& BoundaryLoops::built_index() const {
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
        index.point_start.push_back(index.point_u.size());
        for (std::uint32_t j = c.first; j <= c.end; ++j) {
          const auto& p = loop[j % n];
          include(umin, umax, p.u);
          include(vmin, vmax, p.v);
          index.point_u.push_back(p.u);
          index.point_v.push_back(p.v);
        }
        c.umin = umin;
        c.umax = umax;
        c.vmin = vmin;
        c.vmax = vmax;
        index.chunks.push_back(c);
      }
    }
  });
  return index;
}

const std::vector<LoopChunk>& BoundaryLoops::chunks() const { return built_index().chunks; }

BoundaryLoops::ChunkPointTable BoundaryLoops::chunk_points() const {
  const ChunkIndex& index = built_index();
  ChunkPointTable table;
  table.count_ = index.point_start.size();
  table.start_ = index.point_start.data();
  table.u_ = index.point_u.data();
  table.v_ = index.point_v.data();
  return table;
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
  const lv::core::Vector2 d = lv::mesh::hashed_ray_direction(u, v);
  return {u, v, d.x, d.y};
}

// Each point's side of the ray's line is formed once, by the same expression
// as in ray_edge_crossing (so with the same bits) and kept as bits of four
// masks; an edge can count or lie on the ray only when it straddles the
// line (ends on opposite sides, or one end on it), and only those edges are
// handed over, in order; the others count nothing there. A loop point at the
// query (an exact hit, which the crossing rule cannot see) or an edge
// through it makes the chunk "on the loop".
ChunkCrossings count_chunk_crossings(const double* pu, const double* pv, std::size_t segments,
                                     const InsideRay& ray) {
  static_assert(kLoopChunkSegments < 64, "the side masks hold one bit per point");
  if (segments > kLoopChunkSegments) throw lv::core::KernelFault("boundary loop chunk is too long");
  const double u = ray.u, v = ray.v, c = ray.c, s = ray.s;
  std::uint64_t above = 0, below = 0, not_below = 0, not_above = 0, hit = 0;
  std::size_t k = 0;
#if defined(__SSE2__)
  // Two points at a time: the same operations on each lane, so the same bits.
  const __m128d vu = _mm_set1_pd(u), vv = _mm_set1_pd(v), vc = _mm_set1_pd(c), vs = _mm_set1_pd(s);
  const __m128d zero = _mm_setzero_pd();
  for (; k + 2 <= segments + 1; k += 2) {
    const __m128d px = _mm_loadu_pd(pu + k), py = _mm_loadu_pd(pv + k);
    const __m128d o = _mm_sub_pd(_mm_mul_pd(vc, _mm_sub_pd(py, vv)), _mm_mul_pd(vs, _mm_sub_pd(px, vu)));
    const auto bits = [k](__m128d m) { return static_cast<std::uint64_t>(_mm_movemask_pd(m)) << k; };
    above |= bits(_mm_cmpgt_pd(o, zero));
    below |= bits(_mm_cmplt_pd(o, zero));
    not_above |= bits(_mm_cmple_pd(o, zero));
    not_below |= bits(_mm_cmpge_pd(o, zero));
    hit |= bits(_mm_and_pd(_mm_cmpeq_pd(px, vu), _mm_cmpeq_pd(py, vv)));
  }
#endif
  for (; k <= segments; ++k) {
    const double o = c * (pv[k] - v) - s * (pu[k] - u);
    const std::uint64_t bit = std::uint64_t{1} << k;
    above |= o > 0.0 ? bit : 0;
    below |= o < 0.0 ? bit : 0;
    not_above |= o <= 0.0 ? bit : 0;
    not_below |= o >= 0.0 ? bit : 0;
    hit |= (pu[k] == u && pv[k] == v) ? bit : 0;
  }
  const std::uint64_t edges = (std::uint64_t{1} << segments) - 1;
  if ((hit & edges) != 0) return {true, 0};
  // Edge k straddles when (o <= 0 < m) or (m < 0 <= o), with o, m the sides
  // of its points k and k + 1; o * m < 0 needs one of the two already.
  std::uint64_t straddling = ((not_above & (above >> 1)) | ((below >> 1) & not_below)) & edges;
  ChunkCrossings out;
  while (straddling != 0) {
    const auto k = static_cast<std::size_t>(std::countr_zero(straddling));
    straddling &= straddling - 1;
    const auto step = lv::mesh::ray_edge_crossing(c, s, pu[k] - u, pv[k] - v, pu[k + 1] - u, pv[k + 1] - v);
    if (step.on_edge) return {true, 0};
    out.winding += step.winding;
  }
  return out;
}

DomainPlace loops_place_point(const BoundaryLoops& domain, double u, double v) {
  if (u < domain.uv_min.x || u > domain.uv_max.x || v < domain.uv_min.y || v > domain.uv_max.y) {
    return DomainPlace::Outside;
  }
  const InsideRay ray = inside_ray(u, v);
  const auto& chunks = domain.chunks();
  if (chunks.empty()) return DomainPlace::Outside;
  const auto table = domain.chunk_points();
  long long winding = 0;
  for (std::size_t k = 0; k < chunks.size(); ++k) {
    const LoopChunk& chunk = chunks[k];
    if (!ray_may_meet_chunk(chunk, ray)) continue;
    const auto points = table.of(k);
    const ChunkCrossings count = count_chunk_crossings(points.u, points.v, chunk.end - chunk.first, ray);
    if (count.on_loop) return DomainPlace::OnLoop;
    winding += count.winding;
  }
  return winding > 0 ? DomainPlace::Inside : DomainPlace::Outside;
}

bool loops_contain_point(const BoundaryLoops& domain, double u, double v) {
  return loops_place_point(domain, u, v) == DomainPlace::Inside;
}

}  // namespace lv::meshing
