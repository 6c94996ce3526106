#pragma once
// Oracles of the triangle hierarchy's ray queries (every triangle tested, no
// tree) and awkward inputs for them: triangle soups at any scale, from
// subnormal to near the largest double, with shared edges, axis-parallel
// and degenerate triangles, and rays through edges, along faces and with
// tiny direction components. The hierarchy's tests and its differential fuzz
// target share them.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "core/check/triangle_bvh.hpp"
#include "kernel/adapter/face_distances.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/core/vector.hpp"

namespace lv::check::testing {

using Soup = std::vector<std::array<core::Point3, 3>>;

// Every crossing with t > 0, sorted as ray_hits sorts them.
inline std::vector<RayHit> brute_ray_hits(const Soup& tris, const core::Point3& o, const core::Vector3& d) {
  std::vector<RayHit> hits;
  for (std::uint32_t i = 0; i < tris.size(); ++i) {
    const auto t = ray_triangle_hit(o, d, tris[i]);
    if (t && *t > 0.0) hits.push_back({*t, i});
  }
  std::sort(hits.begin(), hits.end(), [](const RayHit& a, const RayHit& b) {
    const int c = core::total_order_compare(a.t, b.t);
    return c != 0 ? c < 0 : a.triangle < b.triangle;
  });
  return hits;
}

// The nearest crossing beyond t_min, of equal distances the one of lowest
// rank in the hierarchy: what ray_first_hit must answer.
inline std::optional<RayHit> brute_first_hit(const TriangleBvh& bvh, const core::Point3& o, const core::Vector3& d,
                                             double t_min) {
  std::optional<RayHit> best;
  for (std::uint32_t i = 0; i < bvh.triangles.size(); ++i) {
    const auto t = ray_triangle_hit(o, d, bvh.triangles[i]);
    if (!t || !(*t > t_min)) continue;
    if (!best || *t < best->t || (*t == best->t && bvh.rank.at(i) < bvh.rank.at(best->triangle))) best = RayHit{*t, i};
  }
  return best;
}

// The smallest distance from the point to any triangle, +inf without
// triangles: what distance_to_mesh must answer.
inline double brute_distance(const Soup& tris, const core::Point3& p) {
  double best = std::numeric_limits<double>::infinity();
  for (const auto& t : tris) best = std::min(best, core::distance(p, adapter::closest_point_on_triangle(p, t[0], t[1], t[2])));
  return best;
}

// A source of awkward soups and rays. Every choice is drawn from `next`, so a
// fuzz target can feed it bytes and a test a seeded generator.
template <typename Next>
class AwkwardInputs {
 public:
  explicit AwkwardInputs(Next next) : next_(std::move(next)) {}

  // A value below n.
  std::uint64_t below(std::uint64_t n) { return n == 0 ? 0 : next_() % n; }
  // A value in [-1, 1].
  double unit() { return static_cast<double>(next_() >> 11) * 0x1.0p-52 - 1.0; }

  // A scale of coordinates: ordinary, tiny, huge, subnormal.
  double scale() {
    static constexpr double kScales[] = {1.0,   1e-3,    1e3,    1e-20,  1e20,    1e-160, 1e150,
                                         1e-300, 1e-310, 4e-320, 1e300,  1e307,   3e-308, 1.0};
    return kScales[below(std::size(kScales))];
  }

  double coordinate(double s) {
    switch (below(8)) {
      case 0:  // on a coarse grid: axis-parallel faces, shared planes
        return s * static_cast<double>(static_cast<int>(below(5)) - 2) * 0.5;
      case 1:  // a few units of the smallest subnormal
        return std::numeric_limits<double>::denorm_min() * static_cast<double>(static_cast<int>(below(9)) - 4);
      case 2:  // a scale of its own
        return scale() * unit();
      default:
        return s * unit();
    }
  }

  core::Point3 point(double s) { return {coordinate(s), coordinate(s), coordinate(s)}; }

  Soup soup(std::size_t most) {
    const double s = scale();
    const std::size_t n = 1 + below(most);
    Soup tris;
    tris.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      std::array<core::Point3, 3> t{point(s), point(s), point(s)};
      switch (below(8)) {
        case 0:  // shares an edge with an earlier triangle
          if (!tris.empty()) {
            const auto& u = tris[below(tris.size())];
            t[0] = u[below(3)];
            t[1] = u[below(3)];
          }
          break;
        case 1:  // degenerate: two corners equal
          t[2] = t[below(2)];
          break;
        case 2:  // flat on an axis plane
        {
          const std::size_t a = below(3);
          t[1][a] = t[0][a];
          t[2][a] = t[0][a];
          break;
        }
        case 3:  // collinear
          t[2] = t[0] + (t[1] - t[0]) * 0.5;
          break;
        default:
          break;
      }
      tris.push_back(t);
    }
    return tris;
  }

  struct Ray {
    core::Point3 origin;
    core::Vector3 dir;
    double t_min = 0.0;
  };

  Ray ray(const Soup& tris) {
    const double s = scale();
    const auto corner = [&]() { return tris[below(tris.size())][below(3)]; };
    const auto target = [&]() -> core::Point3 {
      const auto& t = tris[below(tris.size())];
      switch (below(4)) {
        case 0:
          return t[below(3)];
        case 1:
          return t[0] + (t[1] - t[0]) * 0.5;
        case 2:
          return {(t[0].x + t[1].x + t[2].x) / 3.0, (t[0].y + t[1].y + t[2].y) / 3.0, (t[0].z + t[1].z + t[2].z) / 3.0};
        default:
          return t[0] + (t[1] - t[0]) * (0.5 + 0.5 * unit()) + (t[2] - t[0]) * (0.25 + 0.25 * unit());
      }
    };
    Ray r;
    switch (below(4)) {
      case 0:
        r.origin = corner();
        break;
      case 1:
        r.origin = point(s);
        break;
      default:
        r.origin = target() + core::Vector3{unit(), unit(), unit()} * (s * (below(2) == 0 ? 1.0 : 1e-9));
        break;
    }
    switch (below(6)) {
      case 0: {  // along an axis
        r.dir = {};
        r.dir[below(3)] = below(2) == 0 ? 1.0 : -1.0;
        break;
      }
      case 1:  // in a triangle's plane (along one of its edges)
      {
        const auto& t = tris[below(tris.size())];
        r.origin = t[0] - (t[1] - t[0]);
        r.dir = t[1] - t[0];
        break;
      }
      case 2:
        r.dir = target() - r.origin;
        break;
      default:
        r.dir = {unit(), unit(), unit()};
        break;
    }
    // Some components tiny or zero, some directions scaled.
    for (std::size_t a = 0; a < 3; ++a) {
      switch (below(10)) {
        case 0:
          r.dir[a] = 0.0;
          break;
        case 1:
          r.dir[a] = std::numeric_limits<double>::denorm_min() * static_cast<double>(1 + below(4));
          break;
        case 2:
          r.dir[a] *= 1e-300;
          break;
        default:
          break;
      }
    }
    switch (below(6)) {
      case 0:
        r.dir = r.dir * scale();
        break;
      case 1:
        r.dir = r.dir * 1e300;
        break;
      default:
        break;
    }
    switch (below(4)) {
      case 0:
        r.t_min = std::abs(unit()) * 0.5;
        break;
      case 1:  // exactly at a crossing, which is then not beyond it
        if (const auto hit = brute_ray_hits(tris, r.origin, r.dir); !hit.empty()) r.t_min = hit[below(hit.size())].t;
        break;
      default:
        r.t_min = 0.0;
        break;
    }
    return r;
  }

 private:
  Next next_;
};

}  // namespace lv::check::testing
