#pragma once
// A face's trimmed boundary in its surface's parameter domain: closed loops
// of boundary points, each with its (u, v) and the 3D point on the surface.
// The loops are built once by the boundary stage of a face tessellation and
// then only read; the inside test (the domain test of the triangulation
// stages) may run on several worker threads at once.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "kernel/core/fault.hpp"
#include "kernel/core/vector.hpp"

namespace lv::meshing {

// One boundary point: parameter position (u, v), then the 3D point.
struct BoundaryPoint {
  double u = 0.0;
  double v = 0.0;
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;

  friend bool operator==(const BoundaryPoint&, const BoundaryPoint&) = default;
};

// The tessellation's name for a boundary point carried into the domain.
using ParameterPoint = BoundaryPoint;

// A closed loop: the segment from the last point back to the first belongs
// to it. It may repeat its first point at its end (a zero-length segment).
using BoundaryLoop = std::vector<BoundaryPoint>;

// Segments per chunk of the loops' chunk index.
inline constexpr std::uint32_t kLoopChunkSegments = 32;
// Chunk boxes are grown by this much before a ray is tested against them.
inline constexpr double kLoopChunkMargin = 4e-6;

// Segments first .. end-1 of one loop (segment j runs from point j to point
// (j+1) mod n), at most 32, with the box of points first .. end inclusive.
struct LoopChunk {
  double umin = 0.0;
  double vmin = 0.0;
  double umax = 0.0;
  double vmax = 0.0;
  std::uint32_t loop = 0;
  std::uint32_t first = 0;
  std::uint32_t end = 0;
};

class BoundaryLoops {
 public:
  BoundaryLoops() = default;
  // The loops with their box (non-finite coordinates skipped; +inf / -inf
  // corners when there is no finite point).
  explicit BoundaryLoops(std::vector<BoundaryLoop> loops);
  // Copies carry loops and box; the copy's chunk index starts unbuilt.
  BoundaryLoops(const BoundaryLoops& other);
  BoundaryLoops& operator=(const BoundaryLoops& other);
  // Moves carry the chunk index along; the moved-from record gets a fresh one.
  BoundaryLoops(BoundaryLoops&& other);
  BoundaryLoops& operator=(BoundaryLoops&& other);

  std::vector<BoundaryLoop> loops;
  lv::core::Point2 uv_min{kInf, kInf};
  lv::core::Point2 uv_max{-kInf, -kInf};

  // The chunk index, built on first use under a one-time initialiser.
  const std::vector<LoopChunk>& chunks() const;
  // The parameters of every chunk's points (first .. end inclusive), one
  // coordinate after the other, as the chunk count reads them; valid while
  // the loops are unchanged.
  struct ChunkPoints {
    const double* u = nullptr;
    const double* v = nullptr;
  };
  class ChunkPointTable {
   public:
    ChunkPoints of(std::size_t k) const {
      if (k >= count_) throw lv::core::KernelFault("loop chunk index out of range");
      return {u_ + start_[k], v_ + start_[k]};
    }

   private:
    friend class BoundaryLoops;
    std::size_t count_ = 0;
    const std::size_t* start_ = nullptr;
    const double* u_ = nullptr;
    const double* v_ = nullptr;
  };
  ChunkPointTable chunk_points() const;

 private:
  static constexpr double kInf = std::numeric_limits<double>::infinity();
  struct ChunkIndex {
    std::once_flag once;
    std::vector<LoopChunk> chunks;
    // Chunk k's points start at point_start[k].
    std::vector<std::size_t> point_start;
    std::vector<double> point_u;
    std::vector<double> point_v;
  };
  const ChunkIndex& built_index() const;
  // Never null.
  std::unique_ptr<ChunkIndex> index_ = std::make_unique<ChunkIndex>();
};

// Twice the signed area: positive for a counter-clockwise loop in (u, v).
double loop_signed_area(const BoundaryLoop& loop);

// Drops points within 1e-6 (in u and in v) of the last kept one and closes
// the loop by repeating its first point when the ends differ; none when no
// point is left.
std::optional<BoundaryLoop> close_boundary_polyline(std::vector<BoundaryPoint> points);

// Makes the loop of largest |area| (the later one on ties) the outer loop,
// counter-clockwise, and every other loop clockwise; returns the outer loop's
// index (0 for no loops).
std::size_t orient_boundary_loops(std::vector<BoundaryLoop>& loops);

// Where a point lies against the trimmed domain: inside or outside by the
// winding number of one ray in a hashed direction, or on a loop (the ray
// meets a segment within 1e-6 of the point), where the ray cannot tell.
enum class DomainPlace : std::uint8_t { Outside, Inside, OnLoop };

// The place of (u, v); outside the domain's box, or without loops, Outside.
DomainPlace loops_place_point(const BoundaryLoops& domain, double u, double v);

// Whether (u, v) lies inside the trimmed domain: a point on a loop counts as
// outside.
bool loops_contain_point(const BoundaryLoops& domain, double u, double v);

// The ray of one inside test: from (u, v) along (c, s), at the hashed angle
// of the query point.
struct InsideRay {
  double u = 0.0;
  double v = 0.0;
  double c = 0.0;
  double s = 0.0;
};
InsideRay inside_ray(double u, double v);

// What one chunk adds to an inside test. `on_loop` ends the whole test: the
// query lies on the boundary, whatever the other chunks add.
struct ChunkCrossings {
  bool on_loop = false;
  long long winding = 0;
};

// The per-chunk step of every inside test, in two parts. The box test
// (inline: it runs for every chunk near every query's ray): false when the
// ray cannot meet the chunk's box grown by the margin (a box or query that
// is not finite is never culled).
inline bool ray_may_meet_chunk(const LoopChunk& chunk, const InsideRay& ray) {
  const double u = ray.u, v = ray.v, c = ray.c, s = ray.s;
  const double umin = chunk.umin - kLoopChunkMargin, umax = chunk.umax + kLoopChunkMargin;
  const double vmin = chunk.vmin - kLoopChunkMargin, vmax = chunk.vmax + kLoopChunkMargin;
  const bool all_finite = std::isfinite(u) && std::isfinite(v) && std::isfinite(umin) && std::isfinite(umax) &&
                          std::isfinite(vmin) && std::isfinite(vmax);
  if (!all_finite) return true;
  // With finite ends and a direction component of at least 1e-300 no ray
  // parameter below is a NaN, so plain min and max are the NaN-skipping
  // ones here (a zero's sign never changes the comparisons).
  double lo = -kLoopChunkMargin, hi = std::numeric_limits<double>::infinity();
  if (std::fabs(c) < 1e-300) {
    if (u < umin || u > umax) return false;
  } else {
    const double t1 = (umin - u) / c, t2 = (umax - u) / c;
    lo = std::max(std::min(t1, t2), -kLoopChunkMargin);
    hi = std::max(t1, t2);
    if (lo > hi) return false;
  }
  if (std::fabs(s) < 1e-300) {
    if (v < vmin || v > vmax) return false;
  } else {
    const double t1 = (vmin - v) / s, t2 = (vmax - v) / s;
    lo = std::max(lo, std::min(t1, t2));
    hi = std::min(hi, std::max(t1, t2));
    if (lo > hi) return false;
  }
  return true;
}
// The crossing count of the chunk's `segments` segments (at most
// kLoopChunkSegments), from its points' parameters one coordinate after the
// other (segments + 1 points: first .. end inclusive).
ChunkCrossings count_chunk_crossings(const double* pu, const double* pv, std::size_t segments,
                                     const InsideRay& ray);

}  // namespace lv::meshing
