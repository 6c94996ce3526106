#include "core/check/triangle_bvh.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <utility>

#include "kernel/adapter/face_distances.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/core/numeric.hpp"

namespace lv::check {
namespace {

using core::Point3;
using core::Vector3;

using lv::core::kInf;
// A leaf holds at most this many triangles.
constexpr std::size_t kMaxLeafTriangles = 4;
// Runs shorter than this are sorted whole instead of selected.
constexpr std::size_t kSortedRun = 17;
// Node indices are 32-bit and a tree over n triangles has up to 2n - 1 nodes.
constexpr std::size_t kMaxTriangles = std::size_t{1} << 31;
// The slab test accepts a box the ray misses by this relative and absolute
// margin, so that rounding never drops a box whose face the ray grazes.
constexpr double kSlabRelative = 1.000000000001;
constexpr double kSlabAbsolute = 1e-12;
// Ray-triangle tolerances: the parallel test relative to the squared edge
// lengths, and the barycentric margin that lets a ray through a shared edge
// or corner hit every triangle there.
constexpr double kParallel = 1e-14;
constexpr double kBarycentricMargin = 1e-9;
constexpr double kBarycentricLimit = 1.000000001;

// A triangle's box is widened by this share of its largest extent and of
// its coordinates' magnitude: the ray-triangle test accepts crossings up to
// about 3e-9 of the edge lengths outside the triangle, and the slab test
// must not prune a box whose triangle that test would hit.
constexpr double kBoxMarginShare = 1e-8;
constexpr double kBoxRoundingShare = 1e-14;

struct Box {
  std::array<double, 3> min{kInf, kInf, kInf};
  std::array<double, 3> max{-kInf, -kInf, -kInf};

  // NaN components leave the box as it is (the comparisons fail; the box's
  // own components are never NaN).
  void add(const std::array<double, 3>& lo, const std::array<double, 3>& hi) noexcept {
    for (std::size_t a = 0; a < 3; ++a) {
      if (lo[a] < min[a]) min[a] = lo[a];
      if (hi[a] > max[a]) max[a] = hi[a];
    }
  }
  void add(const Point3& p) noexcept { add({p.x, p.y, p.z}, {p.x, p.y, p.z}); }

  // Widens every axis that holds a point by the margin of the triangle
  // tests.
  void widen() noexcept {
    double extent = 0.0;
    double magnitude = 0.0;
    for (std::size_t a = 0; a < 3; ++a) {
      if (!(min[a] <= max[a])) continue;
      // A NaN difference (two equal infinities) is skipped.
      if (const double d = max[a] - min[a]; d > extent) extent = d;
      magnitude = std::max({magnitude, std::abs(min[a]), std::abs(max[a])});
    }
    const double margin = kBoxMarginShare * extent + kBoxRoundingShare * magnitude;
    for (std::size_t a = 0; a < 3; ++a) {
      if (!(min[a] <= max[a])) continue;
      min[a] -= margin;
      max[a] += margin;
    }
  }
};

// One triangle while building: its centroid and its index. The runs of
// these are reordered in place, so that every pass over a node's run reads
// contiguous memory.
struct Item {
  std::array<double, 3> centroid;
  std::uint32_t index;
};

// The box of a triangle, widened.
Box triangle_box(const std::array<Point3, 3>& corners) noexcept {
  Box box;
  for (const Point3& p : corners) box.add(p);
  box.widen();
  return box;
}

// The next float from a finite f toward plus or minus infinity, as
// std::nextafter gives it (without the library call).
float float_step(float f, bool up) noexcept {
  constexpr float kTiniest = std::numeric_limits<float>::denorm_min();
  if (f == 0.0f) return up ? kTiniest : -kTiniest;
  const auto bits = std::bit_cast<std::uint32_t>(f);
  // Away from zero is one up in the bits, toward it one down.
  return std::bit_cast<float>((f > 0.0f) == up ? bits + 1 : bits - 1);
}

// Single-precision bounds that hold the double: rounded down for a lower
// bound, up for an upper one. An infinity stays one; a double beyond the
// float range becomes the float infinity on its side or the largest float
// (checked first: converting it would be undefined); a NaN bound becomes the
// infinity that bounds nothing. The rounded float never lies beyond the
// largest float on the side stepped to, so the step stays finite.
constexpr float kFloatInfinity = std::numeric_limits<float>::infinity();
constexpr double kFloatMax = std::numeric_limits<float>::max();
float float_below(double x) noexcept {
  if (!(x >= -kFloatMax)) return -kFloatInfinity;
  if (x > kFloatMax) return std::numeric_limits<float>::max();
  const auto f = static_cast<float>(x);
  return static_cast<double>(f) > x ? float_step(f, false) : f;
}
float float_above(double x) noexcept {
  if (!(x <= kFloatMax)) return kFloatInfinity;
  if (x < -kFloatMax) return -std::numeric_limits<float>::max();
  const auto f = static_cast<float>(x);
  return static_cast<double>(f) < x ? float_step(f, true) : f;
}

using Float4 = float __attribute__((vector_size(16)));
using Int4 = std::int32_t __attribute__((vector_size(16)));

// One triangle while the nearest-hit search's tree is built: its widened
// box rounded outward to single precision in lanes 0 to 2, and in the spare
// lane of the lower corner the bits of its triangle index (the spare lane of
// the upper corner is 0). The index lane is masked out before any
// arithmetic, so it never meets a float operation. The hierarchy's build
// fills these as it meets each triangle's box.
struct RayItem {
  Float4 lo;
  Float4 hi;
};

RayItem ray_item(const Box& box, std::uint32_t index) noexcept {
  return {Float4{float_below(box.min[0]), float_below(box.min[1]), float_below(box.min[2]), std::bit_cast<float>(index)},
          Float4{float_above(box.max[0]), float_above(box.max[1]), float_above(box.max[2]), 0.0f}};
}

class Builder {
 public:
  // With `ray_items`, the box of the triangle at every position of the
  // finished order is written there.
  Builder(TriangleBvh& bvh, RayItem* ray_items) : bvh_(bvh), ray_items_(ray_items) {
    const std::size_t n = bvh.triangles.size();
    items_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      const auto& [a, b, c] = bvh.triangles[i];
      items_[i] = {{(a.x + b.x + c.x) / 3.0, (a.y + b.y + c.y) / 3.0, (a.z + b.z + c.z) / 3.0},
                   static_cast<std::uint32_t>(i)};
    }
  }

  // Node k over `count` items from `start`. The left subtree is built
  // completely before the right one, so node indices follow that order; the
  // run halves at every level, so the recursion is as deep as log2(n). An
  // interior node's box is the union of its children's, which is the union
  // of its triangles' boxes.
  void build_node(std::size_t k, std::size_t start, std::size_t count) {
    const auto first = items_.begin() + static_cast<std::ptrdiff_t>(start);
    const auto last = first + static_cast<std::ptrdiff_t>(count);
    // The centroid box, its bounds held in registers through the pass (a
    // NaN coordinate leaves them as they are).
    double lo_x = kInf, lo_y = kInf, lo_z = kInf;
    double hi_x = -kInf, hi_y = -kInf, hi_z = -kInf;
    for (auto it = first; it != last; ++it) {
      const auto& [x, y, z] = it->centroid;
      lo_x = x < lo_x ? x : lo_x;
      lo_y = y < lo_y ? y : lo_y;
      lo_z = z < lo_z ? z : lo_z;
      hi_x = x > hi_x ? x : hi_x;
      hi_y = y > hi_y ? y : hi_y;
      hi_z = z > hi_z ? z : hi_z;
    }
    const std::array<double, 3> extent{hi_x - lo_x, hi_y - lo_y, hi_z - lo_z};
    // Widest axis in IEEE total order; ties go to the later axis.
    const std::size_t m = core::total_order_less(extent[1], extent[0]) ? 0 : 1;
    const std::size_t axis = core::total_order_less(extent[2], extent[m]) ? m : 2;
    // A NaN extent is not "0 or less" and does not make a leaf.
    if (count <= kMaxLeafTriangles || extent[axis] <= 0.0) {
      Box box;
      for (auto it = first; it != last; ++it) {
        const Box t = triangle_box(bvh_.triangles[it->index]);
        box.add(t.min, t.max);
        if (ray_items_ != nullptr) ray_items_[static_cast<std::size_t>(it - items_.begin())] = ray_item(t, it->index);
      }
      bvh_.nodes[k] = {box.min, box.max, static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(count)};
      return;
    }

    const std::size_t half = count / 2;
    // Centroid coordinate in total order, ties by the smaller triangle index:
    // a strict total order, so the selection and with it the tree is the same
    // on every run.
    const auto before = [axis](const Item& a, const Item& b) {
      const int c = core::total_order_compare(a.centroid[axis], b.centroid[axis]);
      return c != 0 ? c < 0 : a.index < b.index;
    };
    if (count < kSortedRun) {
      std::sort(first, last, before);
    } else {
      std::nth_element(first, first + static_cast<std::ptrdiff_t>(half), last, before);
    }

    const std::size_t left = bvh_.nodes.size();
    bvh_.nodes.emplace_back();
    bvh_.nodes.emplace_back();
    build_node(left, start, half);
    build_node(left + 1, start + half, count - half);
    Box box;
    box.add(bvh_.nodes[left].min, bvh_.nodes[left].max);
    box.add(bvh_.nodes[left + 1].min, bvh_.nodes[left + 1].max);
    bvh_.nodes[k] = {box.min, box.max, static_cast<std::uint32_t>(left), 0};
  }

  void finish() {
    for (std::size_t i = 0; i < items_.size(); ++i) bvh_.order[i] = items_[i].index;
  }

 private:
  TriangleBvh& bvh_;
  RayItem* ray_items_;
  std::vector<Item> items_;
};

Vector3 inverse(const Vector3& d) noexcept { return {1.0 / d.x, 1.0 / d.y, 1.0 / d.z}; }

// The squared distance from the point to the node's box; a NaN axis adds 0.
template <typename Node>
double box_distance2(const Node& node, const Point3& p) noexcept {
  double sum = 0.0;
  for (std::size_t a = 0; a < 3; ++a) {
    const double below = static_cast<double>(node.min[a]) - p[a];
    const double above = p[a] - static_cast<double>(node.max[a]);
    const double d = std::max(std::max(0.0, below), above);
    sum += d * d;
  }
  return sum;
}

// One axis of the slab test: narrows [near, far] to the slab between lo and
// hi. A NaN slab distance comes from a zero direction component with the
// origin in the plane of that box face: the ray runs inside the slab's
// boundary and the axis puts no bound on it. Written without branches, so
// that the three axes are worked out side by side.
//
// With `kRegular` the caller vouches for a finite origin and inverse
// direction components each finite and nonzero or infinite (`infinite`
// says which: a zero or subnormal direction component). On a finite axis
// no slab distance is NaN then (box bounds never are, and an infinite bound
// times a finite factor stays infinite), so the NaN checks are left out; on
// an infinite axis both distances are infinities or NaN, and the axis
// narrows only when the origin lies beyond both bounds on one side, to the
// infinity the products give. Either way the answers are those of the
// general form.
template <bool kRegular = false>
[[gnu::always_inline]] inline void narrow_span(double dlo, double dhi, double inv, bool infinite, double& near,
                                               double& far) noexcept {
  if constexpr (kRegular) {
    if (infinite) {
      const bool below = dlo > 0.0 && dhi > 0.0;
      const bool beyond = dlo < 0.0 && dhi < 0.0;
      if (below || beyond) {
        const double x = below == (inv > 0.0) ? kInf : -kInf;
        near = x > near ? x : near;
        far = x < far ? x : far;
      }
      return;
    }
  }
  const double t1 = dlo * inv;
  const double t2 = dhi * inv;
  const bool unbounded = kRegular ? false : (t1 != t1 || t2 != t2);
  const double enter = unbounded ? near : (t1 < t2 ? t1 : t2);
  const double leave = unbounded ? far : (t1 < t2 ? t2 : t1);
  near = enter > near ? enter : near;
  far = leave < far ? leave : far;
}

// Which inverse direction components are infinite, for the regular form.
using InfiniteAxes = std::array<bool, 3>;

InfiniteAxes infinite_axes(const Vector3& inv) noexcept {
  return {std::isinf(inv.x), std::isinf(inv.y), std::isinf(inv.z)};
}

// The narrowing of one axis from the box bounds lo and hi and the origin's
// coordinate o.
template <bool kRegular = false>
[[gnu::always_inline]] inline void narrow(double lo, double hi, double o, double inv, bool infinite, double& near,
                                          double& far) noexcept {
  narrow_span<kRegular>(lo - o, hi - o, inv, infinite, near, far);
}

// Whether the ray from the origin with the given inverse direction may use
// the regular slab test: a finite origin, and no inverse component NaN or
// zero (an infinite or NaN direction component).
bool regular_ray(const Point3& origin, const Vector3& inv) noexcept {
  for (std::size_t a = 0; a < 3; ++a) {
    if (!std::isfinite(origin[a]) || std::isnan(inv[a]) || inv[a] == 0.0) return false;
  }
  return true;
}

// Where the ray meets the node's box between 0 and t_max: false when it
// misses; near and far (far clamped to t_max) are written in any case. The bounds only
// tighten from axis to axis, so testing once after all three answers as a
// test after each axis would. Inlined into the ray traversals; ray_box_test
// is its public face.
template <bool kRegular = false, typename Node>
[[gnu::always_inline]] inline bool slab_span(const Point3& origin, const Vector3& inv, const Node& node,
                                             double t_max, double& near_out, double& far_out,
                                             const InfiniteAxes& infinite = {}) noexcept {
  double near_x = 0.0;
  double far_x = t_max;
  double near_y = 0.0;
  double far_y = t_max;
  double near_z = 0.0;
  double far_z = t_max;
  narrow<kRegular>(node.min[0], node.max[0], origin.x, inv.x, infinite[0], near_x, far_x);
  narrow<kRegular>(node.min[1], node.max[1], origin.y, inv.y, infinite[1], near_y, far_y);
  narrow<kRegular>(node.min[2], node.max[2], origin.z, inv.z, infinite[2], near_z, far_z);
  const double near = std::max(std::max(near_x, near_y), near_z);
  const double far = std::min(std::min(far_x, far_y), far_z);
  near_out = near;
  far_out = far;
  return !(near > far * kSlabRelative + kSlabAbsolute);
}

// The ray-triangle test, inlined into the ray traversals; ray_triangle_hit
// is its public face.
[[gnu::always_inline]] inline std::optional<double> triangle_hit(const Point3& origin, const Vector3& dir,
                                                                 const std::array<Point3, 3>& corners) noexcept {
  const auto& [p0, p1, p2] = corners;
  const Vector3 e = p1 - p0;
  const Vector3 f = p2 - p0;
  const Vector3 p = core::cross(dir, f);
  const double det = core::dot(e, p);
  if (std::abs(det) <= kParallel * std::max(core::magnitude2(e), core::magnitude2(f))) return std::nullopt;
  const Vector3 s = origin - p0;
  const double u = core::dot(s, p) / det;
  // Written so that a NaN u is no hit.
  if (!(u >= -kBarycentricMargin && u <= kBarycentricLimit)) return std::nullopt;
  const Vector3 q = core::cross(s, e);
  const double w = core::dot(dir, q) / det;
  if (w < -kBarycentricMargin || u + w > kBarycentricLimit) return std::nullopt;
  const double t = core::dot(f, q) / det;
  // An overflowing crossing is none.
  if (!std::isfinite(t)) return std::nullopt;
  return t;
}

// Whether the crossing at t lies in the triangle's own widened box by the
// slab test the traversals apply, with t as the bound. The barycentric test
// alone can accept a crossing far outside the triangle when its terms lose
// their precision (an origin far from the triangle, subnormal or overflowing
// products), and no tree could then promise to reach it: its boxes, and the
// bound a nearer hit sets, are tested against the ray itself. A crossing
// that passes this lies in every box above its triangle, so every walk
// reaches it whatever the tree's shape, and the walks answer exactly as
// every triangle tested one by one. Run only on crossings a query would
// keep, so it costs nothing on the way down the tree.
[[gnu::always_inline]] inline bool crossing_in_box(const Point3& origin, const Vector3& inv,
                                                   const std::array<Point3, 3>& corners, double t) noexcept {
  const Box box = triangle_box(corners);
  // A box with an empty or NaN axis (a corner not finite) holds nothing.
  for (std::size_t a = 0; a < 3; ++a) {
    if (!(box.min[a] <= box.max[a])) return false;
  }
  double near = 0.0;
  double far = 0.0;
  return slab_span(origin, inv, box, t, near, far);
}

// The nearest-hit search's own tree over the finished hierarchy's triangles:
// split by the surface-area heuristic over binned centres (the ray queries
// visit fewer nodes than in the median split, whose shape the other queries'
// order depends on), leaves of at most kMaxLeafTriangles, children side by
// side. Leaf boxes are the unions of the widened triangle boxes, as in the
// hierarchy, so every box holds every triangle box below it. Built on one
// thread in a fixed order: the same tree on every run.
//
// The boxes are worked on four single-precision lanes at a time (x, y, z and
// a spare lane), so that one item's box joins a bin, or a side, in two
// minimum and two maximum instructions. Each node's run is read twice: once
// to bin it on all three axes, once to partition it, which also gathers the
// two sides' boxes and centre bounds for the children.
class RayTreeBuilder {
 public:
  // Over the items the hierarchy's build filled, one per triangle.
  RayTreeBuilder(TriangleBvh& bvh, std::unique_ptr<RayItem[]> items)
      : bvh_(bvh), items_(std::move(items)), size_(bvh.triangles.size()) {}

  void build() {
    if (size_ == 0) return;
    bvh_.ray_nodes.reserve(2 * size_);
    bvh_.ray_nodes.emplace_back();
    Sides root;
    for (std::size_t i = 0; i < size_; ++i) root[0].add(items_[i]);
    build_node(0, 0, size_, 0, root[0]);
    bvh_.ray_order.resize(size_);
    bvh_.ray_triangles.resize(size_);
    for (std::size_t i = 0; i < size_; ++i) {
      const std::uint32_t t = index_of(items_[i]);
      bvh_.ray_order[i] = t;
      bvh_.ray_triangles[i] = bvh_.triangles[t];
    }
  }

 private:
  using Item = RayItem;
  static std::uint32_t index_of(const Item& item) noexcept { return std::bit_cast<std::uint32_t>(item.lo[3]); }
  static Float4 lower(const Item& item) noexcept {
    constexpr Int4 kXyz{-1, -1, -1, 0};
    return std::bit_cast<Float4>(std::bit_cast<Int4>(item.lo) & kXyz);
  }
  // The box's middle stands for the triangle when binning; a NaN lane (the
  // middle of a box from minus to plus infinity) is possible.
  static Float4 centre(const Item& item) noexcept { return 0.5f * lower(item) + 0.5f * item.hi; }

  static Float4 vmin(Float4 a, Float4 b) noexcept { return a < b ? a : b; }
  static Float4 vmax(Float4 a, Float4 b) noexcept { return a > b ? a : b; }

  // A box on four lanes (the spare lane carries nothing).
  struct Box4 {
    Float4 lo{kFloatInfinity, kFloatInfinity, kFloatInfinity, kFloatInfinity};
    Float4 hi{-kFloatInfinity, -kFloatInfinity, -kFloatInfinity, -kFloatInfinity};
    // A NaN lane of the added corners leaves that lane as it is (the
    // comparison fails), as box bounds never are NaN.
    void add(Float4 l, Float4 h) noexcept {
      lo = vmin(l, lo);
      hi = vmax(h, hi);
    }
    void add(const Box4& b) noexcept { add(b.lo, b.hi); }
    [[nodiscard]] double half_area() const noexcept {
      const double x = static_cast<double>(hi[0]) - lo[0];
      const double y = static_cast<double>(hi[1]) - lo[1];
      const double z = static_cast<double>(hi[2]) - lo[2];
      return x * y + y * z + z * x;
    }
  };
  // What a node's build needs to know of its run: the box of its triangles'
  // boxes and the box of their centres.
  struct RunBounds {
    Box4 box;
    Box4 centres;
    void add(const Item& item, Float4 c) noexcept {
      box.add(lower(item), item.hi);
      centres.add(c, c);
    }
    void add(const Item& item) noexcept { add(item, centre(item)); }
  };
  using Sides = std::array<RunBounds, 2>;

  static constexpr std::size_t kBins = 32;
  // How many bins a run of `count` items is binned into: setting the bins
  // up and sweeping them costs about as much per bin as binning costs per
  // item, so a run gets about a quarter as many bins as items (at least 4,
  // at most kBins).
  static constexpr std::size_t kSampledItems = 16384;
  static std::size_t bins_for(std::size_t count) noexcept { return std::clamp<std::size_t>(count / 4, 4, kBins); }
  // Below this depth a node halves at the median instead, so that the tree
  // stays within the traversal stack (at most 31 more levels below it).
  static constexpr std::size_t kMaxAreaSplitDepth = 24;

  // A plane of the binned split: items whose centre falls into a bin below
  // `plane` on `axis` go left. `lo`, `scale` and `last` place a centre into
  // its bin on every axis at once.
  struct Split {
    std::size_t axis = 0;
    std::int32_t plane = 0;
    Float4 lo{};
    Float4 scale{};
    float last = 0.0f;
  };

  // The bins of a centre on the three axes (lane 3 unused). Single precision
  // is enough to choose a plane; the clamps come before the conversion, so
  // it never leaves the integer range, and a NaN goes to the first bin.
  static Int4 bins_of(Float4 c, const Split& s) noexcept {
    Float4 b = (c - s.lo) * s.scale;
    const Float4 zero{};
    const Float4 last{s.last, s.last, s.last, s.last};
    b = b > zero ? b : zero;
    b = b < last ? b : last;
    return __builtin_convertvector(b, Int4);
  }

  void set_node(std::size_t k, const Box4& box, std::size_t first, std::size_t count) {
    bvh_.ray_nodes[k] = {{box.lo[0], box.lo[1], box.lo[2]},
                         {box.hi[0], box.hi[1], box.hi[2]},
                         static_cast<std::uint32_t>(first),
                         static_cast<std::uint32_t>(count)};
  }

  // The cheapest of the binned planes on every axis the centres spread
  // along (ties to the first axis, then the first plane), all three axes
  // binned in one pass over the run; a plane of 0 when none divides it.
  // Small runs take as many bins as items, so that setting the bins up costs
  // no more than the pass. Kept out of line so that the bins do not sit in
  // every frame of the recursion.
  [[gnu::noinline]] Split choose_split(std::size_t start, std::size_t count, const Box4& centres) const {
    const std::size_t bin_count = bins_for(count);
    Split split;
    split.last = static_cast<float>(bin_count - 1);
    std::array<bool, 3> used{};
    for (std::size_t a = 0; a < 3; ++a) {
      const double spread = static_cast<double>(centres.hi[a]) - centres.lo[a];
      used[a] = spread > 0.0 && std::isfinite(spread);
      // An axis that is not binned puts everything into its first bin.
      // Beyond the float range (a spread below about 1e-37) every centre
      // goes to the last bin or the first: no split, the median then.
      split.lo[a] = used[a] ? centres.lo[a] : 0.0f;
      split.scale[a] = used[a] ? static_cast<float>(std::min(static_cast<double>(bin_count) / spread, kFloatMax)) : 0.0f;
    }
    // Only the first bin_count entries are set up and used.
    std::array<std::array<Box4, kBins>, 3> boxes;
    std::array<std::array<std::uint32_t, kBins>, 3> counts;
    for (std::size_t a = 0; a < 3; ++a) {
      for (std::size_t b = 0; b < bin_count; ++b) {
        boxes[a][b] = Box4{};
        counts[a][b] = 0;
      }
    }
    // A long run is represented by an even sample of its items: a plane
    // chosen from a few thousand of them costs no more rays than one chosen
    // from all.
    const std::size_t stride = std::max<std::size_t>(1, count / kSampledItems);
    const std::size_t binned = (count + stride - 1) / stride;
    const Item* const first = items_.get() + start;
    for (std::size_t i = 0; i < count; i += stride) {
      const Item* const it = first + i;
      const Float4 lo = lower(*it);
      const Int4 b = bins_of(centre(*it), split);
      const auto x = static_cast<std::size_t>(b[0]);
      const auto y = static_cast<std::size_t>(b[1]);
      const auto z = static_cast<std::size_t>(b[2]);
      boxes[0][x].add(lo, it->hi);
      boxes[1][y].add(lo, it->hi);
      boxes[2][z].add(lo, it->hi);
      ++counts[0][x];
      ++counts[1][y];
      ++counts[2][z];
    }
    double best_cost = kInf;
    for (std::size_t a = 0; a < 3; ++a) {
      if (!used[a]) continue;
      std::array<double, kBins> right_cost;
      Box4 right;
      std::size_t right_count = 0;
      for (std::size_t b = bin_count; b-- > 1;) {
        right.add(boxes[a][b]);
        right_count += counts[a][b];
        right_cost[b] = right_count == 0 ? 0.0 : right.half_area() * static_cast<double>(right_count);
      }
      Box4 left;
      std::size_t left_count = 0;
      for (std::size_t b = 0; b + 1 < bin_count; ++b) {
        left.add(boxes[a][b]);
        left_count += counts[a][b];
        if (left_count == 0 || left_count == binned) continue;
        const double cost = left.half_area() * static_cast<double>(left_count) + right_cost[b + 1];
        if (cost < best_cost) {
          best_cost = cost;
          split.axis = a;
          split.plane = static_cast<std::int32_t>(b + 1);
        }
      }
    }
    return split;
  }

  // Moves the items of the run whose centre lies below the split's plane to
  // its front and gathers each side's bounds; returns the size of the front.
  std::size_t partition(std::size_t start, std::size_t count, const Split& split, Sides& sides) {
    switch (split.axis) {
      case 0:
        return partition_on<0>(start, count, split, sides);
      case 1:
        return partition_on<1>(start, count, split, sides);
      default:
        return partition_on<2>(start, count, split, sides);
    }
  }

  // The partition along one axis, without a branch on the items: each item
  // is copied to the front or the back of the scratch run (the back filled
  // from its end), the sides' bounds gathered with the other side's items
  // replaced by a bound that changes nothing, and the run copied back.
  template <std::size_t kAxis>
  std::size_t partition_on(std::size_t start, std::size_t count, const Split& split, Sides& sides) {
    Item* const run = items_.get() + start;
    Item* const out = scratch_.get() + start;
    const auto plane = static_cast<float>(split.plane);
    const Float4 up{kFloatInfinity, kFloatInfinity, kFloatInfinity, kFloatInfinity};
    const Float4 down = -up;
    Box4 left_box;
    Box4 left_centres;
    Box4 right_box;
    Box4 right_centres;
    std::size_t front = 0;
    std::size_t back = count;
    for (std::size_t i = 0; i < count; ++i) {
      const Item item = run[i];
      const Float4 lo = lower(item);
      const Float4 c = 0.5f * lo + 0.5f * item.hi;
      // The bin of the centre is below the plane exactly when its place
      // before clamping is not at or beyond it (a NaN goes to the first
      // bin, and so left).
      const float place = (c[kAxis] - split.lo[kAxis]) * split.scale[kAxis];
      const bool right = place >= plane;
      const std::size_t to = right ? back - 1 : front;
      out[to] = item;
      front += right ? 0 : 1;
      back -= right ? 1 : 0;
      const Int4 mask = right ? Int4{-1, -1, -1, -1} : Int4{};
      left_box.add(mask ? up : lo, mask ? down : item.hi);
      left_centres.add(mask ? up : c, mask ? down : c);
      right_box.add(mask ? lo : up, mask ? item.hi : down);
      right_centres.add(mask ? c : up, mask ? c : down);
    }
    std::copy(out, out + count, run);
    sides[0].box = left_box;
    sides[0].centres = left_centres;
    sides[1].box = right_box;
    sides[1].centres = right_centres;
    return front;
  }

  // Node k over `count` items from `start` at `depth`, whose bounds are
  // `bounds`.
  void build_node(std::size_t k, std::size_t start, std::size_t count, std::size_t depth, const RunBounds& bounds) {
    // The axis on which the centres spread widest (ties to the earlier one;
    // a NaN spread never wins).
    std::size_t axis = 0;
    double widest = -1.0;
    for (std::size_t a = 0; a < 3; ++a) {
      const double extent = static_cast<double>(bounds.centres.hi[a]) - bounds.centres.lo[a];
      if (extent > widest) {
        widest = extent;
        axis = a;
      }
    }
    if (count <= kMaxLeafTriangles || !(widest > 0.0)) {
      // No plane separates the centres (all equal): one leaf, as in the
      // hierarchy.
      set_node(k, bounds.box, start, count);
      return;
    }
    std::size_t half = 0;
    Sides sides;
    if (depth < kMaxAreaSplitDepth && std::isfinite(widest)) {
      const Split split = choose_split(start, count, bounds.centres);
      if (split.plane > 0) half = partition(start, count, split, sides);
    }
    if (half == 0 || half == count) {
      half = count / 2;
      Item* const first = items_.get() + start;
      Item* const last = first + count;
      std::nth_element(first, first + static_cast<std::ptrdiff_t>(half), last, [axis](const Item& a, const Item& b) {
        const int c = core::total_order_compare(centre(a)[axis], centre(b)[axis]);
        return c != 0 ? c < 0 : index_of(a) < index_of(b);
      });
      sides = {};
      for (auto it = first; it != last; ++it) sides[it - first < static_cast<std::ptrdiff_t>(half) ? 0 : 1].add(*it);
    }
    const std::size_t left = bvh_.ray_nodes.size();
    bvh_.ray_nodes.emplace_back();
    bvh_.ray_nodes.emplace_back();
    build_node(left, start, half, depth + 1, sides[0]);
    build_node(left + 1, start + half, count - half, depth + 1, sides[1]);
    set_node(k, bounds.box, left, 0);
  }

  TriangleBvh& bvh_;
  std::unique_ptr<Item[]> items_;
  std::size_t size_;
  // Where a run is partitioned to before it is copied back.
  std::unique_ptr<Item[]> scratch_ = std::make_unique_for_overwrite<Item[]>(size_);
};

// The deepest stack a traversal needs: a tree over fewer than 2^31
// triangles split at medians is at most 33 levels deep (the nearest-hit
// search's own tree at most 24 + 31), and a depth-first walk holds one entry
// per level plus one.
constexpr std::size_t kStackDepth = 64;

// Depth-first walk: a node that passes `enter` is either a leaf whose
// triangles go to `visit`, or an interior node replaced by its left child with
// the right child pushed on top, so the right child is examined next.
template <typename Enter, typename Visit>
void traverse(const TriangleBvh& bvh, Enter&& enter, Visit&& visit) {
  if (bvh.nodes.empty()) return;
  const std::size_t node_count = bvh.nodes.size();
  const std::size_t order_size = bvh.order.size();
  std::array<std::uint32_t, kStackDepth> stack;
  std::size_t top = 0;
  stack[top++] = 0;
  while (top > 0) {
    const std::uint32_t k = stack[--top];
    if (k >= node_count) throw std::out_of_range("triangle hierarchy node out of range");
    const BvhNode& node = bvh.nodes[k];
    if (!enter(node)) continue;
    if (node.count == 0) {
      if (top + 2 > kStackDepth) throw std::length_error("triangle hierarchy too deep");
      stack[top++] = node.first;
      stack[top++] = node.first + 1;
      continue;
    }
    const std::size_t end = std::size_t{node.first} + node.count;
    if (end > order_size) throw std::out_of_range("triangle hierarchy leaf out of range");
    for (std::size_t i = node.first; i < end; ++i) {
      const std::uint32_t t = bvh.order[i];
      visit(t, bvh.triangles.at(t));
    }
  }
}

// The walk of the ray queries, in the order of `traverse`, against the bound
// `t_max` (which the visits may lower). A child is slab-tested when its
// parent is expanded and pushed only when it passes; when it is popped its
// span is held against the bound of that moment, which is the slab test at
// that moment without loading the node again.
// With `kNearFirst` the child the ray enters first is examined first (on
// equal entries the right one); the set of triangles reached is the same
// whatever the order, only the bound tightens sooner.
template <bool kNearFirst, bool kRegular, typename Node, typename VisitLeaf>
void ray_walk_as(const std::vector<Node>& nodes, const Point3& origin, const Vector3& inv, const double& t_max,
                 VisitLeaf&& visit_leaf) {
  if (nodes.empty()) return;
  struct Entry {
    std::uint32_t node;
    double near;
    double far;
  };
  std::array<Entry, kStackDepth> stack;
  std::size_t top = 0;
  const std::size_t node_count = nodes.size();
  const InfiniteAxes infinite = infinite_axes(inv);
  // The entry is written in any case and kept by moving the top only when
  // the box passes: no branch on the slab test's unpredictable answer.
  const auto push = [&](std::uint32_t k) __attribute__((always_inline)) {
    if (k >= node_count) throw std::out_of_range("triangle hierarchy node out of range");
    Entry& e = stack[top];
    e.node = k;
    top += slab_span<kRegular>(origin, inv, nodes[k], t_max, e.near, e.far, infinite) ? 1 : 0;
  };
  push(0);
  while (top > 0) {
    const Entry e = stack[--top];
    if (e.near > std::min(e.far, t_max) * kSlabRelative + kSlabAbsolute) continue;
    const Node& node = nodes[e.node];
    if (node.count == 0) {
      if (top + 2 > kStackDepth) throw std::length_error("triangle hierarchy too deep");
      const std::size_t before = top;
      push(node.first);
      push(node.first + 1);
      if constexpr (kNearFirst) {
        if (top == before + 2 && stack[top - 1].near > stack[top - 2].near) std::swap(stack[top - 1], stack[top - 2]);
      }
      continue;
    }
    visit_leaf(node.first, node.count);
  }
}

// The walk with the slab test that suits the ray.
template <bool kNearFirst, typename Node, typename VisitLeaf>
void ray_walk(const std::vector<Node>& nodes, const Point3& origin, const Vector3& inv, const double& t_max,
              VisitLeaf&& visit_leaf) {
  if (regular_ray(origin, inv)) {
    ray_walk_as<kNearFirst, true>(nodes, origin, inv, t_max, visit_leaf);
  } else {
    ray_walk_as<kNearFirst, false>(nodes, origin, inv, t_max, visit_leaf);
  }
}

// The walk over the tree itself, handing each triangle of a leaf to `visit`.
template <bool kNearFirst = false, typename Visit>
void ray_traverse(const TriangleBvh& bvh, const Point3& origin, const Vector3& inv, const double& t_max,
                  Visit&& visit) {
  ray_walk<kNearFirst>(bvh.nodes, origin, inv, t_max, [&](std::uint32_t first, std::uint32_t count) {
    const std::size_t end = std::size_t{first} + count;
    if (end > bvh.order.size()) throw std::out_of_range("triangle hierarchy leaf out of range");
    for (std::size_t i = first; i < end; ++i) {
      const std::uint32_t t = bvh.order[i];
      if (t >= bvh.triangles.size()) throw std::out_of_range("triangle hierarchy order out of range");
      visit(t, bvh.triangles[t]);
    }
  });
}

}  // namespace

TriangleBvh TriangleBvh::build(std::vector<std::array<Point3, 3>> triangles, bool ray_tree) {
  TriangleBvh bvh;
  bvh.triangles = std::move(triangles);
  const std::size_t n = bvh.triangles.size();
  if (n >= kMaxTriangles) throw std::length_error("too many triangles for the triangle hierarchy");
  bvh.order.resize(n);
  std::iota(bvh.order.begin(), bvh.order.end(), std::uint32_t{0});
  if (n == 0) return bvh;
  // Leaves of a run of five or more hold at least two triangles, so the tree
  // has fewer nodes than triangles: one allocation holds it.
  bvh.nodes.reserve(n);
  // The search tree's items, filled by the hierarchy's build; left
  // uninitialised until then.
  std::unique_ptr<RayItem[]> ray_items;
  if (ray_tree) ray_items = std::make_unique_for_overwrite<RayItem[]>(n);
  Builder builder(bvh, ray_items.get());
  bvh.nodes.emplace_back();
  builder.build_node(0, 0, n);
  builder.finish();
  // Ranks in the order of the right-first walk.
  bvh.rank.assign(n, 0);
  std::uint32_t next = 0;
  std::array<std::uint32_t, kStackDepth> stack;
  std::size_t top = 0;
  stack[top++] = 0;
  while (top > 0) {
    const BvhNode& node = bvh.nodes.at(stack[--top]);
    if (node.count == 0) {
      if (top + 2 > kStackDepth) throw std::length_error("triangle hierarchy too deep");
      stack[top++] = node.first;
      stack[top++] = node.first + 1;
      continue;
    }
    for (std::size_t i = node.first; i < std::size_t{node.first} + node.count; ++i) bvh.rank.at(bvh.order.at(i)) = next++;
  }
  if (ray_tree) RayTreeBuilder(bvh, std::move(ray_items)).build();
  return bvh;
}

bool ray_box_test(const Point3& origin, const Vector3& inverse_dir, const BvhNode& node, double t_max) noexcept {
  double near = 0.0;
  double far = 0.0;
  return slab_span(origin, inverse_dir, node, t_max, near, far);
}

std::optional<double> ray_triangle_hit(const Point3& origin, const Vector3& dir,
                                       const std::array<Point3, 3>& corners) noexcept {
  const auto t = triangle_hit(origin, dir, corners);
  if (!t || !crossing_in_box(origin, inverse(dir), corners, *t)) return std::nullopt;
  return t;
}

std::vector<RayHit> ray_hits(const TriangleBvh& bvh, const Point3& origin, const Vector3& dir) {
  std::vector<RayHit> hits;
  const Vector3 inv = inverse(dir);
  const auto consider = [&](std::uint32_t t, const std::array<Point3, 3>& corners) {
    const auto hit = triangle_hit(origin, dir, corners);
    if (hit && *hit > 0.0 && crossing_in_box(origin, inv, corners, *hit)) hits.push_back({*hit, t});
  };
  if (bvh.ray_nodes.empty()) {
    ray_traverse(bvh, origin, inv, kInf, consider);
  } else {
    // Every walk reaches every crossing, and the list is sorted below, so
    // the search's tree gives the same list.
    ray_walk<false>(bvh.ray_nodes, origin, inv, kInf, [&](std::uint32_t first, std::uint32_t count) {
      const std::size_t end = std::size_t{first} + count;
      if (end > bvh.ray_order.size()) throw std::out_of_range("triangle hierarchy leaf out of range");
      for (std::size_t i = first; i < end; ++i) consider(bvh.ray_order[i], bvh.ray_triangles[i]);
    });
  }
  std::sort(hits.begin(), hits.end(), [](const RayHit& a, const RayHit& b) {
    const int c = core::total_order_compare(a.t, b.t);
    return c != 0 ? c < 0 : a.triangle < b.triangle;
  });
  return hits;
}

std::optional<RayHit> ray_first_hit(const TriangleBvh& bvh, const Point3& origin, const Vector3& dir,
                                    double t_min) {
  std::optional<RayHit> best;
  double best_t = kInf;
  std::uint32_t best_rank = 0;
  const Vector3 inv = inverse(dir);
  // Equal distances go to the lower rank: the answer of the right-first
  // walk, whatever order the nodes were visited in.
  const auto consider = [&](std::uint32_t t, const std::array<Point3, 3>& corners) {
    const auto hit = triangle_hit(origin, dir, corners);
    if (!hit || !(*hit > t_min) || !(*hit <= best_t) || !crossing_in_box(origin, inv, corners, *hit)) return;
    const std::uint32_t rank = bvh.rank.at(t);
    if (*hit == best_t && (!best || !(rank < best_rank))) return;
    best_t = *hit;
    best_rank = rank;
    best = RayHit{*hit, t};
  };
  if (bvh.ray_nodes.empty()) {
    ray_traverse<true>(bvh, origin, inv, best_t, consider);
    return best;
  }
  // The search's own tree: its boxes hold every triangle's widened box, so
  // it reaches every triangle the hierarchy's walk reaches.
  ray_walk<true>(bvh.ray_nodes, origin, inv, best_t, [&](std::uint32_t first, std::uint32_t count) {
    const std::size_t end = std::size_t{first} + count;
    if (end > bvh.ray_order.size()) throw std::out_of_range("triangle hierarchy leaf out of range");
    for (std::size_t i = first; i < end; ++i) {
      consider(bvh.ray_order[i], bvh.ray_triangles[i]);
    }
  });
  return best;
}

namespace {

template <bool kRegular>
std::array<std::optional<RayHit>, kFanRays> fan_walk(const TriangleBvh& bvh, const Point3& origin,
                                                     const std::array<Vector3, kFanRays>& dirs,
                                                     const std::array<Vector3, kFanRays>& inv, double t_min) {
  std::array<std::optional<RayHit>, kFanRays> best{};
  // One walk for all rays: a node is entered while any ray's slab test
  // passes, and each ray keeps its own bound and answer. The slab
  // distances and the triangle test are worked out exactly as for one ray
  // (the differences to the shared origin, and the terms of the triangle
  // test that do not involve the direction, computed once), and any walk
  // that drops no crossing gives the (t, rank) answer, so each ray's answer
  // is ray_first_hit's.
  constexpr std::uint32_t kAll = (1u << kFanRays) - 1;
  std::array<InfiniteAxes, kFanRays> infinite;
  for (std::size_t r = 0; r < kFanRays; ++r) infinite[r] = infinite_axes(inv[r]);
  std::array<double, kFanRays> best_t;
  std::array<std::uint32_t, kFanRays> best_rank{};
  for (std::size_t r = 0; r < kFanRays; ++r) best_t[r] = kInf;
  struct Entry {
    std::uint32_t node;
    std::uint32_t mask;
    std::array<double, kFanRays> near;
    std::array<double, kFanRays> far;
  };
  // The rays of `mask` whose slab test of node k passes against their
  // bounds, the spans written into the entry.
  const auto span = [&](std::uint32_t k, std::uint32_t mask, Entry& e) __attribute__((always_inline)) {
    const TriangleBvh::RayNode& node = bvh.ray_nodes[k];
    std::array<double, 3> lo;
    std::array<double, 3> hi;
    for (std::size_t a = 0; a < 3; ++a) {
      lo[a] = static_cast<double>(node.min[a]) - origin[a];
      hi[a] = static_cast<double>(node.max[a]) - origin[a];
    }
    std::uint32_t pass = 0;
    for (std::size_t r = 0; r < kFanRays; ++r) {
      double near_x = 0.0;
      double far_x = best_t[r];
      double near_y = 0.0;
      double far_y = best_t[r];
      double near_z = 0.0;
      double far_z = best_t[r];
      narrow_span<kRegular>(lo[0], hi[0], inv[r].x, infinite[r][0], near_x, far_x);
      narrow_span<kRegular>(lo[1], hi[1], inv[r].y, infinite[r][1], near_y, far_y);
      narrow_span<kRegular>(lo[2], hi[2], inv[r].z, infinite[r][2], near_z, far_z);
      const double near = std::max(std::max(near_x, near_y), near_z);
      const double far = std::min(std::min(far_x, far_y), far_z);
      e.near[r] = near;
      e.far[r] = far;
      pass |= (!(near > far * kSlabRelative + kSlabAbsolute) ? 1u : 0u) << r;
    }
    e.node = k;
    e.mask = pass & mask;
    return e.mask;
  };
  const auto leaf = [&](std::uint32_t first, std::uint32_t count, std::uint32_t mask) {
    const std::size_t end = std::size_t{first} + count;
    if (end > bvh.ray_order.size()) throw std::out_of_range("triangle hierarchy leaf out of range");
    for (std::size_t i = first; i < end; ++i) {
      const std::uint32_t t = bvh.ray_order[i];
      const auto& corners = bvh.ray_triangles[i];
      const auto& [p0, p1, p2] = corners;
      const Vector3 e = p1 - p0;
      const Vector3 f = p2 - p0;
      const double parallel = kParallel * std::max(core::magnitude2(e), core::magnitude2(f));
      const Vector3 s = origin - p0;
      const Vector3 q = core::cross(s, e);
      const double fq = core::dot(f, q);
      for (std::size_t r = 0; r < kFanRays; ++r) {
        if ((mask >> r & 1u) == 0) continue;
        const Vector3 p = core::cross(dirs[r], f);
        const double det = core::dot(e, p);
        if (std::abs(det) <= parallel) continue;
        const double u = core::dot(s, p) / det;
        if (!(u >= -kBarycentricMargin && u <= kBarycentricLimit)) continue;
        const double w = core::dot(dirs[r], q) / det;
        if (w < -kBarycentricMargin || u + w > kBarycentricLimit) continue;
        const double hit = fq / det;
        if (!std::isfinite(hit) || !(hit > t_min) || !(hit <= best_t[r]) ||
            !crossing_in_box(origin, inv[r], corners, hit)) {
          continue;
        }
        const std::uint32_t rank = bvh.rank.at(t);
        if (hit == best_t[r] && (!best[r] || !(rank < best_rank[r]))) continue;
        best_t[r] = hit;
        best_rank[r] = rank;
        best[r] = RayHit{hit, t};
      }
    }
  };

  const std::size_t node_count = bvh.ray_nodes.size();
  std::array<Entry, kStackDepth> stack;
  std::size_t top = 0;
  if (span(0, kAll, stack[0]) != 0) top = 1;
  while (top > 0) {
    const Entry& e = stack[--top];
    std::uint32_t mask = 0;
    for (std::size_t r = 0; r < kFanRays; ++r) {
      const bool live = (e.mask >> r & 1u) != 0 && !(e.near[r] > std::min(e.far[r], best_t[r]) * kSlabRelative + kSlabAbsolute);
      mask |= (live ? 1u : 0u) << r;
    }
    if (mask == 0) continue;
    const TriangleBvh::RayNode& node = bvh.ray_nodes[e.node];
    if (node.count != 0) {
      leaf(node.first, node.count, mask);
      continue;
    }
    if (top + 2 > kStackDepth) throw std::length_error("triangle hierarchy too deep");
    if (std::size_t{node.first} + 1 >= node_count) throw std::out_of_range("triangle hierarchy node out of range");
    // The entry just popped may be overwritten from here on.
    Entry& left = stack[top];
    const std::uint32_t left_mask = span(node.first, mask, left);
    top += left_mask != 0 ? 1 : 0;
    Entry& right = stack[top];
    const std::uint32_t right_mask = span(node.first + 1, mask, right);
    top += right_mask != 0 ? 1 : 0;
    if (left_mask != 0 && right_mask != 0) {
      // The child the rays enter first is examined first (on equal entries
      // the right one).
      double left_near = kInf;
      double right_near = kInf;
      for (std::size_t r = 0; r < kFanRays; ++r) {
        if ((left_mask >> r & 1u) != 0) left_near = std::min(left_near, stack[top - 2].near[r]);
        if ((right_mask >> r & 1u) != 0) right_near = std::min(right_near, stack[top - 1].near[r]);
      }
      if (right_near > left_near) std::swap(stack[top - 1], stack[top - 2]);
    }
  }
  return best;
}

}  // namespace

std::array<std::optional<RayHit>, kFanRays> ray_first_hits(const TriangleBvh& bvh, const Point3& origin,
                                                             const std::array<Vector3, kFanRays>& dirs, double t_min) {
  if (bvh.ray_nodes.empty()) {
    std::array<std::optional<RayHit>, kFanRays> best{};
    for (std::size_t r = 0; r < kFanRays; ++r) best[r] = ray_first_hit(bvh, origin, dirs[r], t_min);
    return best;
  }
  std::array<Vector3, kFanRays> inv;
  bool regular = true;
  for (std::size_t r = 0; r < kFanRays; ++r) {
    inv[r] = inverse(dirs[r]);
    regular = regular && regular_ray(origin, inv[r]);
  }
  return regular ? fan_walk<true>(bvh, origin, dirs, inv, t_min) : fan_walk<false>(bvh, origin, dirs, inv, t_min);
}

std::vector<NearTriangle> triangles_near(const TriangleBvh& bvh, const Point3& point, double radius) {
  std::vector<NearTriangle> near;
  const double radius2 = radius * radius;
  traverse(
      bvh, [&](const BvhNode& node) { return !(box_distance2(node, point) > radius2); },
      [&](std::uint32_t t, const std::array<Point3, 3>& c) {
        const double d = core::distance(point, adapter::closest_point_on_triangle(point, c[0], c[1], c[2]));
        if (d <= radius) near.push_back({t, d});
      });
  return near;
}

namespace {

// The distance walk over either tree: nearer child first, a node examined
// while its box lies nearer than the best (a NaN box distance does not
// prune).
// `corner_of(i)` gives the corners of the triangle at leaf position i.
// `best` starts as a distance already measured (or +inf).
template <typename Node, typename CornerOf>
double nearest_distance_walk(const std::vector<Node>& nodes, std::size_t positions, CornerOf&& corner_of,
                             const Point3& point, double best) {
  if (nodes.empty()) return best;
  struct Entry {
    std::uint32_t node;
    double distance2;
  };
  std::array<Entry, kStackDepth> stack;
  std::size_t top = 0;
  stack[top++] = {0, box_distance2(nodes[0], point)};
  while (top > 0) {
    const Entry e = stack[--top];
    if (e.distance2 >= best * best) continue;
    const Node& node = nodes.at(e.node);
    if (node.count == 0) {
      if (top + 2 > kStackDepth) throw std::length_error("triangle hierarchy too deep");
      const Entry left{node.first, box_distance2(nodes.at(node.first), point)};
      const Entry right{node.first + 1, box_distance2(nodes.at(node.first + 1), point)};
      const bool left_first = !(right.distance2 < left.distance2);
      stack[top++] = left_first ? right : left;
      stack[top++] = left_first ? left : right;
      continue;
    }
    const std::size_t end = std::size_t{node.first} + node.count;
    if (end > positions) throw std::out_of_range("triangle hierarchy leaf out of range");
    for (std::size_t i = node.first; i < end; ++i) {
      const auto& c = corner_of(i);
      const double d = core::distance(point, adapter::closest_point_on_triangle(point, c[0], c[1], c[2]));
      if (d < best) best = d;
    }
  }
  return best;
}

// The smallest distance does not depend on the order in which nodes are
// visited, so the walk goes into the nearer child first (the best found
// early prunes most of the tree), over the search's tree when there is one.
double nearest_distance(const TriangleBvh& bvh, const Point3& point, double best) {
  if (!bvh.ray_nodes.empty()) {
    return nearest_distance_walk(bvh.ray_nodes, bvh.ray_triangles.size(),
                                 [&](std::size_t i) -> const std::array<Point3, 3>& { return bvh.ray_triangles[i]; },
                                 point, best);
  }
  return nearest_distance_walk(bvh.nodes, bvh.order.size(),
                               [&](std::size_t i) -> const std::array<Point3, 3>& { return bvh.triangles.at(bvh.order[i]); },
                               point, best);
}

}  // namespace

double distance_to_mesh(const TriangleBvh& bvh, const Point3& point) {
  return nearest_distance(bvh, point, kInf);
}

double distance_to_mesh(const TriangleBvh& bvh, const Point3& point, std::uint32_t near_triangle) {
  const auto& c = bvh.triangles.at(near_triangle);
  // Measured as the walk measures every triangle, so the answer is the same
  // as without the hint; a NaN distance never becomes the best there, nor
  // here.
  const double d = core::distance(point, adapter::closest_point_on_triangle(point, c[0], c[1], c[2]));
  return nearest_distance(bvh, point, d < kInf ? d : kInf);
}

}  // namespace lv::check
