#include "core/part/sketch/nesting.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "kernel/core/numeric.hpp"

namespace lv::part {

namespace {

constexpr double kMinArea = 1e-12;
constexpr double kOnBoundary = 1e-6;

double polygon_area(const std::vector<Vec2>& poly) {
  double sum = 0.0;
  for (std::size_t i = 0; i < poly.size(); ++i) {
    const Vec2 a = poly[i], b = poly[(i + 1) % poly.size()];
    sum += a.x * b.y - b.x * a.y;
  }
  return std::fabs(0.5 * sum);
}

// A polygon's sides bucketed into horizontal bands, so that a point is
// measured only against the sides that can matter to it: a side within the
// boundary tolerance of the point, or one its horizontal ray can cross,
// spans the point's height (give or take the tolerance) and so is listed in
// the point's band. Every side is listed once per band, and each listed side
// is judged by the same arithmetic as in a full scan: the answers are those
// of measuring against every side.
class PolygonIndex {
 public:
  explicit PolygonIndex(const std::vector<Vec2>& poly) : poly_(poly) {
    const std::size_t n = poly.size();
    min_y_ = max_y_ = n ? poly.front().y : 0.0;
    for (const Vec2 p : poly) {
      min_y_ = std::min(min_y_, p.y);
      max_y_ = std::max(max_y_, p.y);
    }
    // Small polygons (rectangles, triangles) are cheaper to scan whole.
    constexpr std::size_t kMinBandedSides = 32;
    bands_ = std::clamp<std::size_t>(n / 4, 1, 4096);
    scale_ = static_cast<double>(bands_) / (max_y_ - min_y_);
    if (n < kMinBandedSides || !std::isfinite(min_y_) || !std::isfinite(max_y_) || !std::isfinite(scale_)) {
      bands_ = 0;  // measure against every side
      return;
    }
    sides_.resize(bands_);
    for (std::size_t i = 0; i < n; ++i) {
      const Vec2 a = poly[i], b = poly[(i + 1) % n];
      const std::size_t lo = band(std::min(a.y, b.y) - kOnBoundary);
      const std::size_t hi = band(std::max(a.y, b.y) + kOnBoundary);
      for (std::size_t k = lo; k <= hi; ++k) sides_[k].push_back(i);
    }
  }

  // Nothing for a point on the boundary (within the tolerance), else
  // whether the even-odd rule puts it inside.
  std::optional<bool> classify(Vec2 p) const {
    const std::size_t n = poly_.size();
    const auto side = [&](std::size_t i) { return std::pair{poly_[i], poly_[(i + 1) % n]}; };
    bool inside = false;
    const auto visit = [&](std::size_t i) {
      const auto [a, b] = side(i);
      if (point_segment_distance(p, a, b) <= kOnBoundary) return false;
      if ((p.y < a.y) != (p.y < b.y) && p.x < (p.y - a.y) * (b.x - a.x) / (b.y - a.y) + a.x) inside = !inside;
      return true;
    };
    if (bands_ == 0) {
      for (std::size_t i = 0; i < n; ++i)
        if (!visit(i)) return std::nullopt;
      return inside;
    }
    if (!(p.y >= min_y_ - kOnBoundary && p.y <= max_y_ + kOnBoundary)) return false;
    for (std::size_t i : sides_[band(p.y)])
      if (!visit(i)) return std::nullopt;
    return inside;
  }

 private:
  std::size_t band(double y) const {
    const double f = std::floor((y - min_y_) * scale_);
    return std::min(bands_ - 1, core::saturating_cast<std::size_t>(f));
  }

  const std::vector<Vec2>& poly_;
  double min_y_ = 0.0;
  double max_y_ = 0.0;
  double scale_ = 0.0;
  std::size_t bands_ = 0;
  std::vector<std::vector<std::size_t>> sides_;
};

struct Census {
  std::size_t in = 0;
  std::size_t out = 0;
};

// Points of `a` inside and outside polygon b, those on b's boundary
// ignored. Counting stops once `enough` says the outcome is settled.
template <class Enough>
Census census(const std::vector<Vec2>& a, const PolygonIndex& b, Enough enough) {
  Census c;
  for (const Vec2 p : a) {
    const auto inside = b.classify(p);
    if (!inside) continue;
    (*inside ? c.in : c.out)++;
    if (enough(c)) break;
  }
  return c;
}

bool overlap_settled(const Census& c) { return c.in > 0 && c.out > 0; }
bool any_off_boundary(const Census& c) { return c.in + c.out > 0; }

struct Box {
  double min_x = 0, min_y = 0, max_x = 0, max_y = 0;
};

Box box_of(const std::vector<Vec2>& poly) {
  Box b{poly.front().x, poly.front().y, poly.front().x, poly.front().y};
  for (const Vec2 p : poly) {
    b.min_x = std::min(b.min_x, p.x);
    b.min_y = std::min(b.min_y, p.y);
    b.max_x = std::max(b.max_x, p.x);
    b.max_y = std::max(b.max_y, p.y);
  }
  return b;
}

// Polygons whose boxes stay more than the boundary tolerance apart cannot
// touch: every point of one is outside the other and off its boundary, so
// the census is all "out" and can be skipped. Only a shortcut; the result
// is the same.
bool apart(const Box& a, const Box& b) {
  return a.max_x < b.min_x - kOnBoundary || b.max_x < a.min_x - kOnBoundary || a.max_y < b.min_y - kOnBoundary ||
         b.max_y < a.min_y - kOnBoundary;
}

std::string overlap_message(std::size_t a, std::size_t b) {
  return fmt::format("profiles {} and {} overlap; profiles must be disjoint or fully nested", a, b);
}

}  // namespace

void append_profile_loops(std::vector<ProfileLoop>& list, SketchLoops&& loops) {
  for (auto& l : loops.loops) list.push_back(std::move(l));
  loops.loops.clear();
}

std::vector<ProfileLoop> clone_profile_list(const std::vector<ProfileLoop>& loops) { return loops; }

std::expected<std::vector<ProfileRegion>, std::string> nest_profiles(std::vector<ProfileLoop> loops) {
  const std::size_t n = loops.size();
  std::vector<std::vector<Vec2>> polys;
  std::vector<double> area;
  polys.reserve(n);
  area.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    polys.push_back(path_polygon(loops[i]));
    area.push_back(polys.back().empty() ? 0.0 : polygon_area(polys.back()));
    if (!(area.back() >= kMinArea)) return std::unexpected(fmt::format("profile {} encloses no area", i));
  }
  std::vector<Box> boxes;
  boxes.reserve(n);
  for (const auto& poly : polys) boxes.push_back(box_of(poly));
  // Band indices are built on first use.
  std::vector<std::unique_ptr<PolygonIndex>> indices(n);
  const auto index = [&](std::size_t j) -> const PolygonIndex& {
    if (!indices[j]) indices[j] = std::make_unique<PolygonIndex>(polys[j]);
    return *indices[j];
  };

  // Duplicates: a loop drawn twice (a ready-made circle and a circle entity
  // on the same spot) would otherwise become two regions, since loops of
  // equal area are never nested. Each lying on the other's boundary makes
  // the later one a copy of the earlier.
  std::vector<char> duplicate(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    if (duplicate[i]) continue;
    for (std::size_t j = i + 1; j < n; ++j) {
      if (duplicate[j]) continue;
      const double larger = std::max(area[i], area[j]);
      if (!(std::fabs(area[i] - area[j]) <= larger * 1e-6) || apart(boxes[i], boxes[j])) continue;
      if (any_off_boundary(census(polys[i], index(j), any_off_boundary))) continue;
      if (!any_off_boundary(census(polys[j], index(i), any_off_boundary))) duplicate[j] = 1;
    }
  }

  constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  std::vector<std::size_t> depth(n, 0), parent(n, kNone);
  for (std::size_t i = 0; i < n; ++i) {
    if (duplicate[i]) continue;
    for (std::size_t j = 0; j < n; ++j) {
      if (i == j || duplicate[j] || apart(boxes[i], boxes[j])) continue;
      if (area[i] == area[j]) {
        // Equal areas cannot nest, but two such loops can still cross.
        if (i < j) {
          const Census c = census(polys[i], index(j), overlap_settled);
          if (overlap_settled(c)) return std::unexpected(overlap_message(i, j));
        }
        continue;
      }
      if (!(area[i] < area[j])) continue;
      const Census c = census(polys[i], index(j), overlap_settled);
      if (c.in == 0) continue;
      if (c.out > 0) return std::unexpected(overlap_message(j, i));
      depth[i]++;
      if (parent[i] == kNone || area[j] < area[parent[i]]) parent[i] = j;
    }
  }

  // An odd-depth loop whose parent is not the outer loop of a region (only
  // possible when tolerances disagree) becomes a region of its own.
  const auto is_outer = [&](std::size_t i) {
    return depth[i] % 2 == 0 || parent[i] == kNone || depth[parent[i]] % 2 == 1;
  };
  std::vector<ProfileRegion> regions;
  std::vector<std::size_t> region_of(n, kNone);
  for (std::size_t i = 0; i < n; ++i) {
    if (duplicate[i] || !is_outer(i)) continue;
    region_of[i] = regions.size();
    regions.push_back(ProfileRegion{{}, loops[i]});
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (duplicate[i] || is_outer(i)) continue;
    regions[region_of[parent[i]]].holes.push_back(loops[i]);
  }
  return regions;
}

std::optional<ProfileLoop> lookup_exact_loop(const ProfileLoop& loop, const std::vector<ProfileLoop>& list,
                                             std::size_t ready_count, const std::vector<ProfileLoop>& exact) {
  for (std::size_t n = 0; n < list.size(); ++n) {
    if (!(list[n] == loop)) continue;
    if (n < ready_count) return loop;
    if (n - ready_count < exact.size()) return exact[n - ready_count];
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::vector<ProfileRegion>> map_regions_to_exact(const std::vector<ProfileRegion>& regions,
                                                               const std::vector<ProfileLoop>& list,
                                                               const ExactLoopRecord& record) {
  std::vector<ProfileRegion> out;
  out.reserve(regions.size());
  for (const auto& region : regions) {
    auto outer = lookup_exact_loop(region.outer, list, record.ready_count, record.loops);
    if (!outer) return std::nullopt;
    ProfileRegion mapped{{}, std::move(*outer)};
    for (const auto& hole : region.holes) {
      auto exact = lookup_exact_loop(hole, list, record.ready_count, record.loops);
      if (!exact) return std::nullopt;
      mapped.holes.push_back(std::move(*exact));
    }
    out.push_back(std::move(mapped));
  }
  return out;
}

}  // namespace lv::part
