#include "kernel/boolean/union_overlap.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "kernel/adapter/face_sampling.hpp"
#include "kernel/boolean/apart_operands.hpp"
#include "kernel/boolean/driver_utilities.hpp"
#include "kernel/boolean/face_triangles.hpp"
#include "kernel/boolean/surface_probe.hpp"
#include "kernel/pool/worker_pool.hpp"

namespace lv::boolean {

namespace {

using core::Point3;

constexpr double kMarginFactor = 2.0;
constexpr double kProbeOffsetFactor = 3.0;
constexpr std::uint64_t kProbeNeed = 2;
constexpr std::size_t kParentRays = 3;
// Corners of a cavity, spread over its triangles, tested for its parent.
constexpr std::size_t kParentSamples = 9;

struct ShellData {
  std::vector<Triangle> triangles;
  Point3 min{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
             std::numeric_limits<double>::infinity()};
  Point3 max{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
             -std::numeric_limits<double>::infinity()};
  double volume = 0.0;
  bool outer() const { return volume > 0.0; }
};

ShellData measure(std::span<const FaceTriangles> faces) {
  ShellData d;
  d.triangles = flatten_triangles(faces);
  for (const Triangle& t : d.triangles) {
    for (const Point3& p : t) {
      for (std::size_t a = 0; a < 3; ++a) {
        // fmin/fmax pass over NaN coordinates.
        d.min[a] = std::fmin(d.min[a], p[a]);
        d.max[a] = std::fmax(d.max[a], p[a]);
      }
    }
    d.volume += core::dot(core::to_vector(t[0]), core::cross(core::to_vector(t[1]), core::to_vector(t[2]))) / 6.0;
  }
  return d;
}

bool boxes_meet(const ShellData& c, const ShellData& d, double m) {
  for (std::size_t a = 0; a < 3; ++a) {
    if (!(c.max[a] + m >= d.min[a] && d.max[a] + m >= c.min[a])) return false;
  }
  return true;
}

// Whether the shells lie apart on either side of a plane across the line
// through their boxes' centres, farther than the margin: every corner of
// one nearer than every corner of the other along that line. A triangle
// lies within its corners' span, so neither shell reaches the other's
// side. Two bodies side by side along a tilted line (coaxial cylinders
// apart along their axis) have boxes that meet and would be probed
// sample by sample to find nothing inside; a value that is not a number
// proves nothing.
bool apart_along_centres(const ShellData& c, const ShellData& d, double m) {
  const core::Vector3 line = core::midpoint(d.min, d.max) - core::midpoint(c.min, c.max);
  if (!(core::magnitude(line) > 0.0) || !core::all_finite(line)) return false;
  const core::Vector3 u = core::normalize(line);
  const auto span = [&](const ShellData& x) {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    for (const Triangle& t : x.triangles) {
      for (const Point3& p : t) {
        const double h = core::dot(core::to_vector(p), u);
        if (std::isnan(h)) return std::pair{std::numeric_limits<double>::quiet_NaN(), 0.0};
        lo = std::min(lo, h);
        hi = std::max(hi, h);
      }
    }
    return std::pair{lo, hi};
  };
  const auto [c_lo, c_hi] = span(c);
  const auto [d_lo, d_hi] = span(d);
  return c_hi + m < d_lo || d_hi + m < c_lo;
}

// Whether every shell is a ball (its faces on one sphere, facing out) and
// the balls lie farther apart than the margin: then no shell overlaps
// another, as the centres and radii say without a mesh.
bool balls_apart(std::span<const topology::Shell> shells, double scale, double m) {
  std::vector<SphereSheet> balls;
  for (const topology::Shell& shell : shells) {
    const std::optional<SphereSheet> ball = faces_sphere(shell.faces, scale, m);
    if (!ball || !ball->outward) return false;
    balls.push_back(*ball);
  }
  for (std::size_t i = 0; i < balls.size(); ++i) {
    for (std::size_t j = i + 1; j < balls.size(); ++j) {
      if (!(core::distance(balls[i].centre, balls[j].centre) - balls[i].radius - balls[j].radius > m)) return false;
    }
  }
  return true;
}

}  // namespace

std::optional<std::string> union_overlap_check(std::span<const topology::Shell> shells) {
  const std::size_t n = shells.size();
  if (n < 2) return std::nullopt;
  const auto box = adapter::shells_bounding_box(shells);
  const std::optional<double> size =
      box ? std::optional<double>(core::distance(box->min, box->max)) : std::nullopt;
  // The shells are meshed at the model's own share of their size, with no
  // floor in millimetres: the driver's floor of 0.001 is as coarse as the
  // tube of a torus a thousandth the size is thick, and its margins and
  // probe offsets reached across the gap between two such tori.
  const double v = model_tessellation_tolerance(adapter::box_size(box));
  const double m = kMarginFactor * v;
  if (size && balls_apart(shells, *size, m)) return std::nullopt;
  // The pool carries the caller's cancel token into every job.
  std::vector<ShellData> data =
      pool::parallel_map_index(n, [&](std::size_t i) { return measure(face_triangle_lists(shells[i].faces, v)); });

  // Each cavity's parent: the smallest outer shell around most of its
  // sampled corners, else the smallest around one of them. A corner may lie
  // nearer the parent's surface than the tessellation's tolerance and fall
  // outside its mesh: a box cavity in a ball of radius 9.23, its corners
  // 9e-3 from the sphere, was taken for an outer shell of its own against a
  // mesh 0.063 coarse, and the union was refused as overlapping.
  std::vector<std::optional<std::size_t>> parent(n);
  for (std::size_t c = 0; c < n; ++c) {
    const std::vector<Triangle>& t = data[c].triangles;
    if (data[c].outer() || t.empty()) continue;
    const std::size_t samples = std::min(t.size(), kParentSamples);
    std::optional<std::size_t> around_most;
    std::optional<std::size_t> around_one;
    const auto smaller = [&](std::optional<std::size_t>& best, std::size_t d) {
      if (!best || data[d].volume < data[*best].volume) best = d;
    };
    for (std::size_t d = 0; d < n; ++d) {
      if (!data[d].outer() || !boxes_meet(data[c], data[d], m)) continue;
      std::size_t inside = 0;
      for (std::size_t k = 0; k < samples; ++k) {
        if (adapter::point_in_solid_votes(data[d].triangles, t[k * t.size() / samples][0], kParentRays)) ++inside;
      }
      if (2 * inside > samples) smaller(around_most, d);
      if (inside > 0) smaller(around_one, d);
    }
    parent[c] = around_most ? around_most : around_one;
  }

  for (std::size_t s = 0; s < n; ++s) {
    if (!data[s].outer()) continue;
    const auto own_cavity = [&](std::size_t k) { return !data[k].outer() && parent[k] == s; };
    bool neighbour = false;
    for (std::size_t k = 0; k < n && !neighbour; ++k) {
      neighbour = k != s && !own_cavity(k) && boxes_meet(data[s], data[k], m) &&
                  !apart_along_centres(data[s], data[k], m);
    }
    if (!neighbour) continue;
    std::vector<adapter::BoundaryTriangle> region;
    std::vector<adapter::BoundaryTriangle> others;
    for (std::size_t k = 0; k < n; ++k) {
      if (k == s || own_cavity(k)) {
        region.insert(region.end(), data[k].triangles.begin(), data[k].triangles.end());
      } else {
        others.insert(others.end(), data[k].triangles.begin(), data[k].triangles.end());
      }
    }
    const ProbeResult probe = probe_inside(region, others, kProbeOffsetFactor * v, kProbeNeed);
    if (probe.inside > 1) {
      return fmt::format(
          "the result has {} shells and shell {} overlaps another one (the bodies were not merged where their faces "
          "partly coincide)",
          n, s);
    }
  }
  return std::nullopt;
}

}  // namespace lv::boolean
