/*
 * Fits a plane to closed polygons and measures their size and area. plane_through_loops sums a
 * normal over all loops, rejects degenerate input, turns the points into a frame about that
 * normal, checks their spread along it and returns three corners of their bounding rectangle. Its
 * limits derive from the loops' extent through the small tolerance functions, so tiny shapes are
 * judged more strictly than large ones. polygon_signed_area is independent of this and works on 2D
 * points.
 */
#include "kernel/geometry/planar_loops.hpp"

#include <cmath>
#include <limits>

#include "kernel/core/matrix.hpp"

namespace lv::geometry {

// Expects a unit normal; a zero one would divide zero by zero. The branch keeps the normal's
// largest component under the root, so the divisor stays well away from zero. The result is
// right-handed, e1 x e2 = n: for n = (0, 0, 1) it gives e1 = (-1, 0, 0) and e2 = (0, -1, 0).
std::pair<core::Vector3, core::Vector3> frame_from_normal(core::Vector3 n) noexcept {
  core::Vector3 e1;
  if (std::fabs(n.x) > std::fabs(n.z) || std::fabs(n.y) > std::fabs(n.z)) {
    e1 = core::Vector3{-n.y, n.x, 0.0} / std::sqrt(n.x * n.x + n.y * n.y);
  } else {
    e1 = core::Vector3{-n.z, 0.0, n.x} / std::sqrt(n.x * n.x + n.z * n.z);
  }
  return {e1, core::cross(n, e1)};
}

namespace {

// The box of points, grown point by point.
struct ExtentBox {
  // The box starts inverted, so the first finite point sets both bounds.
  core::Point3 lo{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                  std::numeric_limits<double>::infinity()};
  core::Point3 hi{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                  -std::numeric_limits<double>::infinity()};
  // Without this flag an empty box would have sides of minus infinity instead of being reported as
  // size 0.
  bool any = false;
  void add(std::span<const core::Point3> points) noexcept {
    for (const core::Point3& p : points) {
      any = true;
      for (std::size_t k = 0; k < 3; ++k) {
        lo[k] = std::fmin(lo[k], p[k]);
        hi[k] = std::fmax(hi[k], p[k]);
      }
    }
  }
  [[nodiscard]] double largest_side() const noexcept {
    if (!any) return 0.0;
    // Written so that a NaN coordinate leaves a NaN extent.
    double extent = 0.0;
    for (std::size_t k = 0; k < 3; ++k) {
      const double side = hi[k] - lo[k];
      // A side is NaN when, say, every point has +infinity on that axis. Later sides compare false
      // against a NaN extent, so it is not replaced by an ordinary number.
      extent = side > extent || std::isnan(side) ? side : extent;
    }
    return extent;
  }
};

}  // namespace

// One box spans all loops together, so a hole inside an outer loop adds nothing to the extent.
double loops_extent(std::span<const std::vector<core::Point3>> loops) noexcept {
  ExtentBox box;
  for (const auto& loop : loops) box.add(loop);
  return box.largest_side();
}

double points_extent(std::span<const core::Point3> points) noexcept {
  ExtentBox box;
  box.add(points);
  return box.largest_side();
}

// Extents below 1 scale the limits and larger ones leave them absolute: 0.01 gives 0.01, 50 gives
// 1.
double loops_judging_length(double extent) noexcept { return extent < 1.0 ? extent : 1.0; }

double loops_flatness_tolerance(double extent) noexcept { return core::kTolerance * loops_judging_length(extent); }

// A length tolerance times a length, so the floor shrinks with the square of a small extent: at
// 0.01 it is kTolerance * 0.0001.
double loops_area_floor(double extent) noexcept {
  return loops_flatness_tolerance(extent) * loops_judging_length(extent);
}

std::optional<Plane> plane_through_loops(std::vector<std::vector<core::Point3>> loops) {
  const double extent = loops_extent(loops);
  // Newell's normal: the sum of p[i] x p[i+1] around every loop.
  core::Vector3 newell = core::Vector3::zero();
  // The modulo closes each loop, so the first point need not be repeated at the end. The sum is
  // twice the vector area, and a hole wound against its outer loop subtracts from it.
  for (const auto& loop : loops) {
    const std::size_t n = loop.size();
    for (std::size_t i = 0; i < n; ++i) {
      newell += core::cross(core::to_vector(loop[i]), core::to_vector(loop[(i + 1) % n]));
    }
  }
  // A point that is not finite leaves no plane to speak of.
  if (!core::all_finite(newell) || !std::isfinite(extent)) return std::nullopt;
  const double area_floor = loops_area_floor(extent);
  // Collinear points end here, and so do empty input and coinciding points at the origin, where
  // both the sum and the floor are zero. The test must precede normalize, as a zero vector has no
  // direction.
  if (std::fabs(newell.x) <= area_floor && std::fabs(newell.y) <= area_floor && std::fabs(newell.z) <= area_floor) {
    return std::nullopt;
  }
  const core::Vector3 n = core::normalize(newell);
  const auto [e1, e2] = frame_from_normal(n);
  // The axes are the matrix's columns, so it maps local to world coordinates. It has no
  // translation: local z is the signed distance along n from the world origin.
  const core::Matrix4 frame{{e1.x, e1.y, e1.z, 0.0}, {e2.x, e2.y, e2.z, 0.0}, {n.x, n.y, n.z, 0.0},
                            {0.0, 0.0, 0.0, 1.0}};
  // The frame is orthonormal, so its inverse exists.
  const core::Matrix4 to_local = *core::inverse(frame);

  constexpr double kInf = std::numeric_limits<double>::infinity();
  core::Point3 lo{kInf, kInf, kInf};
  core::Point3 hi{-kInf, -kInf, -kInf};
  double twice_area = 0.0;
  for (const auto& loop : loops) {
    std::vector<core::Point3> local;
    local.reserve(loop.size());
    for (const core::Point3& p : loop) {
      const core::Point3 q = core::transform_point(to_local, p);
      for (std::size_t k = 0; k < 3; ++k) {
        lo[k] = std::fmin(lo[k], q[k]);
        hi[k] = std::fmax(hi[k], q[k]);
      }
      local.push_back(q);
    }
    const std::size_t m = local.size();
    for (std::size_t i = 0; i < m; ++i) {
      const core::Point3& a = local[i];
      const core::Point3& b = local[(i + 1) % m];
      // Adds up to twice the enclosed area, positive when counter-clockwise about n. The unit
      // square contributes 0 + 2 + 0 + 0 = 2.
      twice_area += (b.y - a.y) * (a.x + b.x);
    }
  }
  // Written so that a NaN spread is refused as well.
  if (!(hi.z - lo.z <= loops_flatness_tolerance(extent)) || !core::all_finite(lo) ||
      !core::all_finite(hi)) {
    // The spread is taken over all loops at once, so loops that are each flat but lie at different
    // heights along n are refused too.
    return std::nullopt;
  }

  const auto world = [&](double x, double y, double z) { return core::transform_point(frame, core::Point3{x, y, z}); };
  // The corners are origin, end of the x side and end of the y side of the local box, at its
  // lowest z. The rectangle thus covers every loop, and its normal agrees with n.
  if (twice_area >= 0.0) return Plane{world(lo.x, lo.y, lo.z), world(hi.x, lo.y, lo.z), world(lo.x, hi.y, lo.z)};
  // Only rounding can make the area of loops about their own Newell normal
  // negative; the mirrored corners keep (p - o) x (q - o) along n.
  return Plane{world(hi.x, hi.y, hi.z), world(lo.x, hi.y, hi.z), world(hi.x, lo.y, hi.z)};
}

double polygon_signed_area(std::span<const core::Point2> points) noexcept {
  const std::size_t n = points.size();
  // Negative zero is the exact neutral start for a floating-point sum: it keeps the sign of a sum
  // of negative zeros, which +0.0 would lose. An empty polygon returns -0.0, which compares equal
  // to 0.
  double sum = -0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const core::Point2& a = points[i];
    const core::Point2& b = points[(i + 1) % n];
    sum += (b.y - a.y) * (a.x + b.x);
  }
  return 0.5 * sum;
}

}  // namespace lv::geometry
