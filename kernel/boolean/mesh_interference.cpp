#include "kernel/boolean/mesh_interference.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <limits>
#include <span>

#include "kernel/boolean/ray_direction.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/mesh/box_tree.hpp"
#include "kernel/mesh/sweep_events.hpp"

namespace lv::boolean {

namespace {

constexpr double kDegenerateNormal = 1e-6;
// A side test's margin as a distance beyond the side (mm): the test's value
// (X - corner) . side is that distance times |side| = |edge| |n|, so the
// margin is scaled by the side normal and means the same length on a thin
// or small triangle as on a large one.
constexpr double kSideDistance = 1e-12;
// The share of R |side|_1 (R the largest coordinate of the two triangles) a
// side test's margin adds for the rounding of its value (see side_margin).
constexpr double kSideRounding = 1e-14;
constexpr double kHeightScale = 1e-12;
// How far beside a triangle, in bands of the height threshold, an end the
// threshold puts on its plane is still its crossing where the heights'
// point lies inside (see crossing_point): the box's corners of a pair
// moved far from the origin stood 1.7 and 2.2 bands beside the column of
// the mesh vertex each stands for; a copy turned a hair off its original
// had ends 3 to 3e5 bands beside its triangles that must not count.
constexpr double kEndBesideBands = 4.0;
constexpr double kBoxSlack = 1e-12;
constexpr double kMinNormal = std::numeric_limits<double>::min();
// How far beyond the height threshold two heights below a plane must lie
// for a segment to be passed over without the threshold (see
// same_side_certainly).
constexpr double kSameSideFactor = 8.0;
// Sweep events between two cancel checks (each is a few box tests).
constexpr std::size_t kSweepEventsPerCheck = 4096;

// The bounds of a box grown by a coordinate, a NaN one left out: the bounds
// start infinite and only ever take coordinates that are numbers, and a NaN
// coordinate fails both comparisons. The same bounds as fmin_skip_nan and
// fmax_skip_nan give, up to the sign of a zero, which nothing reads (a box
// is only compared and subtracted).
inline double min_grown(double lo, double v) noexcept { return v < lo ? v : lo; }
inline double max_grown(double hi, double v) noexcept { return hi < v ? v : hi; }

TriangleBox box_of(const std::array<core::Point3, 3>& p) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  TriangleBox b{{inf, inf, inf}, {-inf, -inf, -inf}, 0.0};
  for (const core::Point3& x : p) {
    b.min = {min_grown(b.min.x, x.x), min_grown(b.min.y, x.y), min_grown(b.min.z, x.z)};
    b.max = {max_grown(b.max.x, x.x), max_grown(b.max.y, x.y), max_grown(b.max.z, x.z)};
  }
  const bool empty = b.max.x < b.min.x || b.max.y < b.min.y || b.max.z < b.min.z;
  b.diagonal = empty ? -inf : core::magnitude(b.max - b.min);
  if (!empty) {
    const auto larger = [](double r, double v) { return std::abs(v) > r ? std::abs(v) : r; };
    b.largest = larger(larger(larger(larger(larger(std::abs(b.min.x), b.min.y), b.min.z), b.max.x), b.max.y), b.max.z);
  }
  return b;
}

[[gnu::always_inline]] inline bool boxes_overlap(const TriangleBox& a, const TriangleBox& b) {
  const double slack = kBoxSlack * core::fmax_skip_nan(a.diagonal, b.diagonal);
  return !(b.min.x > a.max.x + slack || a.min.x > b.max.x + slack || b.min.y > a.max.y + slack ||
           a.min.y > b.max.y + slack || b.min.z > a.max.z + slack || a.min.z > b.max.z + slack);
}

std::array<core::Point3, 3> corners(const mesh::IndexedMesh& m, const mesh::MeshTriangle& t) {
  return {mesh::corner_position(m, t[0]), mesh::corner_position(m, t[1]), mesh::corner_position(m, t[2])};
}

// Folds the points found into the two farthest apart; appends the segment
// when there were at least two.
struct PointFold {
  std::optional<core::Point3> p;
  std::optional<core::Point3> q;

  void add(const std::optional<core::Point3>& r) {
    if (!r) return;
    if (!p) {
      p = r;
    } else if (!q) {
      q = r;
    } else {
      const double pq = core::distance2(*p, *q);
      if (core::distance2(*p, *r) > pq) {
        q = r;
      } else if (core::distance2(*q, *r) > pq) {
        p = r;
      }
    }
  }
};

}  // namespace

namespace {

// The normal segment_triangle_point measures heights along, or none for a
// degenerate triangle. Inlined into the pair test, which is most of the
// interference's time.
[[gnu::always_inline]] inline std::optional<core::Vector3> triangle_normal(const core::Point3& p0,
                                                                          const core::Point3& p1,
                                                                          const core::Point3& p2) {
  const core::Vector3 n = core::cross(p1 - p0, p0 - p2);
  if (std::abs(n.x) <= kDegenerateNormal && std::abs(n.y) <= kDegenerateNormal &&
      std::abs(n.z) <= kDegenerateNormal) {
    return std::nullopt;
  }
  return n;
}

double sum_of_magnitudes(core::Vector3 v) { return std::abs(v.x) + std::abs(v.y) + std::abs(v.z); }

// The triangle a segment is tested against: its corners, its normal and the
// normal's length, the largest coordinate of its corners and the tested
// segments' ends, and the three side normals, made when a test first needs
// them and kept for the tests of the other edges (the same values, whichever
// edge asks first).
struct CrossedTriangle {
  const std::array<core::Point3, 3>& p;
  core::Vector3 n;
  double length = 0.0;
  double largest = 0.0;
  std::optional<std::array<core::Vector3, 3>> sides;
};

// The side normals of the crossed triangle (a point beyond a side has a
// negative dot with it), made when first asked.
[[gnu::always_inline]] inline const std::array<core::Vector3, 3>& sides_of(CrossedTriangle& c) {
  if (!c.sides) {
    const core::Point3& p0 = c.p[0];
    const core::Point3& p1 = c.p[1];
    const core::Point3& p2 = c.p[2];
    c.sides = std::array{core::cross(p0 - p2, c.n), core::cross(p2 - p1, c.n), core::cross(p1 - p0, c.n)};
  }
  return *c.sides;
}

// The normal and side normals of a triangle, as triangle_normal and sides_of
// make them.
TrianglePlane triangle_plane(const std::array<core::Point3, 3>& p) {
  TrianglePlane out;
  const std::optional<core::Vector3> n = triangle_normal(p[0], p[1], p[2]);
  if (!n) return out;
  out.normal = *n;
  out.sides = {core::cross(p[0] - p[2], *n), core::cross(p[2] - p[1], *n), core::cross(p[1] - p[0], *n)};
  out.degenerate = false;
  return out;
}

// The margin of a side test: (kSideDistance + kSideRounding R) |side|_1,
// a distance of kSideDistance + kSideRounding R beyond the side at most
// (|side|_1 is at most sqrt(3) |side|). A side value (X - corner) . side of
// a crossing point X between two edge ends is rounded by at most about
// 2.4e-15 R |side|_1, R the largest coordinate of the corners and the ends,
// so that a crossing on the side two triangles of a mesh share (the mesh
// edge between them) is found by both, whatever the size and place of the
// triangles, and a chain of crossings never loses a link there. The margin
// is a length times |side|, never a fixed value of the product: on a thin
// triangle (|n| small) a fixed value would reach far beyond its side. It
// is never negative, so a value at or above 0 passes without it.
// At a crossing on an end of the segment that the height threshold puts
// on the plane, the margin also spans the threshold's band (kHeightScale
// times the reach `band`, see crossing_point; 0 elsewhere). That end is a
// corner of the other triangle, standing for a corner of this one that the
// other's band puts on its plane in turn: this triangle's edges through
// that corner cross nothing there, and the crossing is left to the other
// triangle's edges, whose corner stands beside this triangle by as much as
// this corner stood off the other plane (the planes square to each other).
// Two meshes with a column each along their crossing, 3.7e-11 apart at a
// reach of 80 (band 8e-11), had no segment: the side's column was taken for
// on the planar face's plane, and the planar face's column ends stood
// beside the side's triangle at its narrow corner. Crossings inside an
// edge keep the plain margin: with the wider one there, two crossed
// cylinders, their sides tangent where the curves cross, were measured
// 3e-5 of their common part off.
[[gnu::always_inline]] inline double side_margin(const CrossedTriangle& c, const core::Vector3& side, double band) {
  return (kSideDistance + kSideRounding * c.largest + kHeightScale * band) * sum_of_magnitudes(side);
}

[[gnu::always_inline]] inline bool beyond_side(const CrossedTriangle& c, const core::Point3& x,
                                               const core::Point3& corner, const core::Vector3& side, double band) {
  const double g = core::dot(x - corner, side);
  if (g >= 0.0) return false;
  const double e = g + side_margin(c, side, band);
  return std::isnan(e) || std::signbit(e);
}

// segment_triangle_point past the normal, with the heights of P and Q.
std::optional<core::Point3> crossing_point(const core::Point3& p, const core::Point3& q, CrossedTriangle& c,
                                           double hp, double hq) {
  const core::Point3& p0 = c.p[0];
  const core::Point3& p1 = c.p[1];
  const core::Point3& p2 = c.p[2];
  const double reach =
      core::fmax_skip_nan(core::fmax_skip_nan(core::distance(p, p0), core::distance(q, p0)), kMinNormal);
  const double s = -kHeightScale * c.length * reach;
  if ((s <= hp) == (s <= hq)) return std::nullopt;
  // A crossing at an end the threshold puts on the plane (a corner of the
  // other triangle) has the side margin span the threshold's band, taken
  // at the larger of the reach and this triangle's own extent: the other
  // triangle's test put this triangle's corner on its plane by a band
  // measured from that corner's distance, and the margin here must span
  // that band. With the reach alone, a side's column 139 long and a box
  // face's triangle 56 across, their edges 1.4e-10 apart along the
  // crossing (a copy magnified 64 times), each put the other's corners on
  // its plane and beside its sides, and neither gave the crossing.
  const bool p_on = std::abs(hp) <= -s;
  const bool q_on = std::abs(hq) <= -s;
  const double band =
      p_on || q_on ? core::fmax_skip_nan(reach, core::fmax_skip_nan(core::distance(p1, p0), core::distance(p2, p0)))
                   : 0.0;
  // Beyond a side by more than the margin, or not a number: outside; the
  // first such side decides.
  const std::array<core::Vector3, 3>& sides = sides_of(c);
  // The end the threshold puts on the plane is the crossing, on whichever
  // side of the plane its rounding left it, where it lies inside the sides;
  // and where the heights' point lies inside them while the end stands
  // beside them by no more than kEndBesideBands times the threshold's band:
  // the stretch between the two lies within the band, all of it on the
  // plane by the threshold, and the triangle holding the end and this one
  // name the same point.
  // Interpolated from the heights, a column of a cylinder's side through a
  // box's corner, leaving the box face's plane at a sine of 1e-8, crossed
  // it at the corner or 2.5e-4 up the column as the corner stood 6e-12 on
  // one side or the other (a pair moved far from the origin), and the
  // side's piece along the box's edge began inside the side. Nor may a
  // triangle the end stands beside take the heights' point instead: a
  // box's upright edge from a flush corner 1.9e-9 from a rim vertex of the
  // side's mesh, inside one column there and beyond the next by 1.9e-9,
  // crossed the first at the corner and the next, whose plane it leaves at
  // a sine of 3e-9, 6.9e-3 up the edge; the box's other face along that
  // edge then crossed the side along a stub that long, and the shells
  // stayed open. Nor is an end beyond the sides no crossing while the
  // stretch reaches in: taken so, the box's edge through a corner 2.4e-10
  // beside the top of a side's thin column triangle, its heights' point
  // deep inside that triangle, lost its crossing there. An end farther
  // beside keeps the heights' point: a cylinder and its copy turned about
  // a chord of its cap by 1e-6, their rims and sides within the band of
  // each other's planes over stretches of 1e-4 to 0.5, had ends taken from
  // 3 to 3e5 bands beside the triangles, and the union, the intersection
  // and a - b were refused.
  const double t = std::clamp(hp / (hp - hq), 0.0, 1.0);
  const core::Point3 x = p + (q - p) * t;
  if (p_on || q_on) {
    const core::Point3& on = p_on ? p : q;
    const bool beyond = beyond_side(c, on, p2, sides[0], band) || beyond_side(c, on, p1, sides[1], band) ||
                        beyond_side(c, on, p0, sides[2], band);
    if (!beyond) return on;
    // The heights' point is that end (an end on the plane to the last
    // bit): asked once.
    if (x == on) return std::nullopt;
  }
  if (beyond_side(c, x, p2, sides[0], band) || beyond_side(c, x, p1, sides[1], band) ||
      beyond_side(c, x, p0, sides[2], band)) {
    return std::nullopt;
  }
  if (p_on || q_on) {
    const core::Point3& on = p_on ? p : q;
    const double wide = kEndBesideBands * band;
    if (!(beyond_side(c, on, p2, sides[0], wide) || beyond_side(c, on, p1, sides[1], wide) ||
          beyond_side(c, on, p0, sides[2], wide))) {
      return on;
    }
  }
  return x;
}

// Whether the segment P Q certainly lies on one side of the plane, so that
// crossing_point gives none without its threshold s being computed. s is
// at most 0 (or not a number), so two heights above 0 pass it alike. Below
// 0, two heights under -8 * 1e-12 * |n|_1 * max(|P - p0|_1 + |Q - p0|_1,
// the reach's floor) lie under s: the sums of magnitudes bound |n| and the
// reach from above (the factor 8 covers the rounding of both, underflow of
// the squares included, and rounding keeps the order of products). A bound
// that is infinite or not a number decides nothing.
bool same_side_certainly(core::Point3 p, core::Point3 q, core::Point3 p0, core::Vector3 n, double hp, double hq) {
  if (hp > 0.0 && hq > 0.0) return true;
  if (!(hp < 0.0 && hq < 0.0)) return false;
  const double reach = core::fmax_skip_nan(sum_of_magnitudes(p - p0) + sum_of_magnitudes(q - p0), kMinNormal);
  const double bound = kSameSideFactor * kHeightScale * sum_of_magnitudes(n) * reach;
  return hp < -bound && hq < -bound;
}

}  // namespace

std::optional<core::Point3> segment_triangle_point(core::Point3 p, core::Point3 q, core::Point3 p0, core::Point3 p1,
                                                   core::Point3 p2) {
  const std::optional<core::Vector3> n = triangle_normal(p0, p1, p2);
  if (!n) return std::nullopt;
  const std::array<core::Point3, 3> corners{p0, p1, p2};
  // The margins take the largest coordinate of the segment's ends and the
  // corners.
  double largest = 0.0;
  for (const core::Point3& x : {p, q, p0, p1, p2}) {
    largest = std::max({largest, std::abs(x.x), std::abs(x.y), std::abs(x.z)});
  }
  CrossedTriangle crossed{corners, *n, core::magnitude(*n), largest, std::nullopt};
  return crossing_point(p, q, crossed, core::dot(p - p0, *n), core::dot(q - p0, *n));
}

std::vector<mesh::MeshTriangle> collect_mesh_triangles(const mesh::IndexedMesh& m) {
  std::vector<mesh::MeshTriangle> out;
  const auto all = mesh::mesh_triangles(m);
  out.reserve(all.size());
  for (const mesh::MeshTriangle& t : all) out.push_back(t);
  return out;
}

namespace {

// The mesh itself when it holds triangles only, else its faces as plain
// triangles in `converted`: the sweep events read the triangle list.
const mesh::IndexedMesh& as_triangles(const mesh::IndexedMesh& m, mesh::IndexedMesh& converted) {
  if (m.quads.empty() && m.polygons.empty()) return m;
  converted.positions = m.positions;
  converted.triangles = collect_mesh_triangles(m);
  return converted;
}

void corners_and_boxes(const mesh::IndexedMesh& tri, std::vector<std::array<core::Point3, 3>>& points,
                       std::vector<TriangleBox>& boxes, std::vector<TrianglePlane>& planes) {
  points.reserve(tri.triangles.size());
  boxes.reserve(tri.triangles.size());
  planes.reserve(tri.triangles.size());
  for (const auto& t : tri.triangles) {
    points.push_back(corners(tri, t));
    boxes.push_back(box_of(points.back()));
    planes.push_back(triangle_plane(points.back()));
  }
}

constexpr std::uint32_t kLeafTriangles = 4;
// Below this many active triangles the list is walked as it is (either way
// the same pairs in the same order; from 16 on the tree costs less, most of
// all for a long tool's walls, many of them active at a time).
constexpr std::size_t kTreeFromActive = 16;
// How many events ahead of the sweep a triangle's box is fetched.
constexpr std::size_t kPrefetchAhead = 16;
constexpr std::size_t kTreeDepth = 60;

[[gnu::always_inline]] inline bool finite_box(const TriangleBox& b) {
  return std::isfinite(b.min.x) && std::isfinite(b.min.y) && std::isfinite(b.min.z) && std::isfinite(b.max.x) &&
         std::isfinite(b.max.y) && std::isfinite(b.max.z) && std::isfinite(b.diagonal);
}

// Whether no box under the node can pass the box test with b: the node's
// box lies apart from b by more than the largest slack of any box under it
// (rounding is monotonic, so a box inside the node's lies apart too).
[[gnu::always_inline]] inline bool node_apart(const SweepSide::Node& n, const TriangleBox& b) {
  const double slack = kBoxSlack * core::fmax_skip_nan(n.largest_diagonal, b.diagonal);
  return b.min.x > n.max.x + slack || n.min.x > b.max.x + slack || b.min.y > n.max.y + slack ||
         n.min.y > b.max.y + slack || b.min.z > n.max.z + slack || n.min.z > b.max.z + slack;
}

// node_apart where both diagonals are numbers, as in a tree search: every
// box under the tree is finite with a finite diagonal (finite_box), so are
// the nodes' largest diagonals, and the searches ask with finite boxes.
// The larger of two numbers needs no test for a NaN.
[[gnu::always_inline]] inline bool node_apart_finite(const SweepSide::Node& n, const TriangleBox& b) {
  const double slack = kBoxSlack * std::max(n.largest_diagonal, b.diagonal);
  return b.min.x > n.max.x + slack || n.min.x > b.max.x + slack || b.min.y > n.max.y + slack ||
         n.min.y > b.max.y + slack || b.min.z > n.max.z + slack || n.min.z > b.max.z + slack;
}

// Splits the triangles into those with finite boxes (in `order`, under the
// tree) and the others (`unboxed`), and builds the tree. With a reach, a
// finite box apart from it is left out of the tree: no box within the
// reach can pass the box test with it.
void make_tree(const std::vector<TriangleBox>& boxes, std::vector<SweepSide::Node>& nodes,
               std::vector<std::uint32_t>& order, std::vector<std::uint32_t>& unboxed,
               const SweepReach* reach = nullptr) {
  for (std::size_t t = 0; t < boxes.size(); ++t) {
    if (t >= std::numeric_limits<std::uint32_t>::max()) throw core::KernelFault("mesh too large for the sweep");
    const auto index = static_cast<std::uint32_t>(t);
    if (!finite_box(boxes[t])) {
      unboxed.push_back(index);
    } else if (reach == nullptr || (*reach && !node_apart(**reach, boxes[t]))) {
      order.push_back(index);
    }
  }
  if (order.empty()) return;
  std::vector<std::array<double, 3>> centres(boxes.size());
  for (const std::uint32_t t : order) {
    const TriangleBox& b = boxes[t];
    centres[t] = {b.min.x + b.max.x, b.min.y + b.max.y, b.min.z + b.max.z};
  }
  mesh::build_median_box_tree(
      nodes, order, kLeafTriangles, kTreeDepth, mesh::BoxSplit::CentresSpread,
      [&](SweepSide::Node& n, std::span<const std::uint32_t> items) {
        const TriangleBox& b0 = boxes[items.front()];
        core::Point3 lo = b0.min;
        core::Point3 hi = b0.max;
        double largest = b0.diagonal;
        for (const std::uint32_t t : items.subspan(1)) {
          const TriangleBox& b = boxes[t];
          lo = {std::min(lo.x, b.min.x), std::min(lo.y, b.min.y), std::min(lo.z, b.min.z)};
          hi = {std::max(hi.x, b.max.x), std::max(hi.y, b.max.y), std::max(hi.z, b.max.z)};
          largest = std::max(largest, b.diagonal);
        }
        n.min = lo;
        n.max = hi;
        n.largest_diagonal = largest;
        return hi - lo;
      },
      [&](std::uint32_t t, std::size_t axis) { return centres[t][axis]; });
}

// Offers every triangle under the tree whose node does not lie apart from
// box (and every unboxed one): a superset of those passing the box test.
// The box is finite (finite_box).
template <class Offer>
void search_tree(const std::vector<SweepSide::Node>& nodes, const std::vector<std::uint32_t>& order,
                 const std::vector<std::uint32_t>& unboxed, const TriangleBox& box,
                 std::array<std::uint32_t, 2 * kTreeDepth + 4>& stack, const Offer& offer) {
  for (const std::uint32_t t : unboxed) offer(t);
  if (nodes.empty()) return;
  std::size_t top = 0;
  stack[top++] = 0;
  while (top != 0) {
    const SweepSide::Node& n = nodes[stack[--top]];
    if (node_apart_finite(n, box)) continue;
    if (n.count != 0) {
      for (std::uint32_t k = n.first; k < n.first + n.count; ++k) offer(order[k]);
      continue;
    }
    stack[top++] = n.first;
    stack[top++] = n.first + 1;
  }
}

}  // namespace

namespace {

// The active list of one mesh's sorted events (the list holds no other
// mesh's) before every kSweepCheckpoint-th event, kept as the sweep keeps
// it: a start appends, an end moves the last entry into the gap.
std::vector<std::vector<std::uint32_t>> active_checkpoints(const std::vector<mesh::SweepEvent>& events,
                                                           std::size_t triangles) {
  constexpr std::uint32_t kNone = SweepPlaces::kNoEvent;
  if (events.size() >= kNone || triangles >= kNone) throw core::KernelFault("mesh too large for the sweep");
  std::vector<std::vector<std::uint32_t>> checkpoints;
  checkpoints.reserve(events.size() / kSweepCheckpoint + 1);
  std::vector<std::uint32_t> active;
  std::vector<std::uint32_t> where(triangles, kNone);
  for (std::size_t k = 0; k < events.size(); ++k) {
    if (k % kSweepCheckpoint == 0) checkpoints.push_back(active);
    const mesh::SweepEvent& ev = events[k];
    if (ev.triangle >= where.size()) throw core::KernelFault("out of bounds access");
    if (!ev.end) {
      if (where[ev.triangle] != kNone) throw core::KernelFault("sweep start event of an active triangle");
      where[ev.triangle] = static_cast<std::uint32_t>(active.size());
      active.push_back(ev.triangle);
      continue;
    }
    const std::uint32_t at = where[ev.triangle];
    if (at == kNone) throw core::KernelFault("sweep end event of an inactive triangle");
    active[at] = active.back();
    where[active[at]] = at;
    where[ev.triangle] = kNone;
    active.pop_back();
  }
  return checkpoints;
}

// Walks one mesh's sorted events as active_checkpoints does, recording
// where each triangle's events are and every place it takes.
SweepPlaces walk_active_list(const std::vector<mesh::SweepEvent>& events, std::size_t triangles) {
  constexpr std::uint32_t kNone = SweepPlaces::kNoEvent;
  if (events.size() >= kNone || triangles >= kNone) throw core::KernelFault("mesh too large for the sweep");
  SweepPlaces out;
  out.start_event.assign(triangles, kNone);
  out.end_event.assign(triangles, kNone);
  // (triangle, place) in sweep order; grouped by triangle below.
  std::vector<std::pair<std::uint32_t, SweepPlaces::Place>> taken;
  taken.reserve(events.size());
  std::vector<std::uint32_t> active;
  std::vector<std::uint32_t> where(triangles, kNone);
  for (std::size_t k = 0; k < events.size(); ++k) {
    const mesh::SweepEvent& ev = events[k];
    const auto step = static_cast<std::uint32_t>(k);
    if (ev.triangle >= where.size()) throw core::KernelFault("out of bounds access");
    if (!ev.end) {
      if (where[ev.triangle] != kNone) throw core::KernelFault("sweep start event of an active triangle");
      where[ev.triangle] = static_cast<std::uint32_t>(active.size());
      out.start_event[ev.triangle] = step;
      taken.push_back({ev.triangle, {step, where[ev.triangle]}});
      active.push_back(ev.triangle);
      continue;
    }
    const std::uint32_t at = where[ev.triangle];
    if (at == kNone) throw core::KernelFault("sweep end event of an inactive triangle");
    out.end_event[ev.triangle] = step;
    active[at] = active.back();
    where[active[at]] = at;
    where[ev.triangle] = kNone;
    active.pop_back();
    if (at < active.size()) taken.push_back({active[at], {step, at}});
  }
  out.place_at.assign(triangles + 1, 0);
  for (const auto& [t, place] : taken) ++out.place_at[t + 1];
  for (std::size_t t = 0; t < triangles; ++t) out.place_at[t + 1] += out.place_at[t];
  out.places.resize(taken.size());
  std::vector<std::uint32_t> next(out.place_at.begin(), out.place_at.end() - 1);
  for (const auto& [t, place] : taken) out.places[next[t]++] = place;
  return out;
}

// The position an active triangle holds once `walked` events of its list
// are walked.
std::uint32_t place_after(const SweepPlaces& p, std::uint32_t t, std::size_t walked) {
  const SweepPlaces::Place* begin = p.places.data() + p.place_at[t];
  const SweepPlaces::Place* end = p.places.data() + p.place_at[t + 1];
  const SweepPlaces::Place* it =
      std::partition_point(begin, end, [&](const SweepPlaces::Place& x) { return x.after < walked; });
  if (it == begin) throw core::KernelFault("sweep place of an inactive triangle");
  return (it - 1)->position;
}

}  // namespace

namespace {

SweepSide make_sweep_side(const mesh::IndexedMesh& first, const SweepReach* reach) {
  SweepSide side;
  if (first.positions.empty()) return side;
  side.has_positions = true;
  side.axis = ray_direction(first.positions.front(), 0);
  mesh::IndexedMesh converted;
  const mesh::IndexedMesh& tri = as_triangles(first, converted);
  side.events = mesh::triangle_sweep_events(tri, mesh::IndexedMesh{}, side.axis);
  mesh::sort_sweep_events(side.events);
  corners_and_boxes(tri, side.points, side.boxes, side.planes);
  make_tree(side.boxes, side.nodes, side.order, side.unboxed, reach);
  // The first mesh's active list on its own, as the sweep keeps it.
  side.checkpoints = active_checkpoints(side.events, side.points.size());
  return side;
}

}  // namespace

SweepSide sweep_side(const mesh::IndexedMesh& first) { return make_sweep_side(first, nullptr); }

const SweepPlaces& places_of(const SweepSide& side) {
  if (!side.lazy_places) throw core::KernelFault("sweep side without places");
  SweepSide::LazyPlaces& lazy = *side.lazy_places;
  const std::lock_guard<std::mutex> hold(lazy.lock);
  if (!lazy.places) lazy.places = walk_active_list(side.events, side.points.size());
  return *lazy.places;
}

SweepSide sweep_side(const mesh::IndexedMesh& first, const SweepReach& reach) {
  return make_sweep_side(first, &reach);
}

std::vector<Segment> interference_segments(const mesh::IndexedMesh& first, const mesh::IndexedMesh& second) {
  return interference_segments(sweep_side(first), second);
}

SecondSide second_side(const mesh::IndexedMesh& second) {
  SecondSide side;
  mesh::IndexedMesh converted;
  const mesh::IndexedMesh& tri = as_triangles(second, converted);
  side.triangles.positions = tri.positions;
  side.triangles.triangles = tri.triangles;
  corners_and_boxes(side.triangles, side.points, side.boxes, side.planes);
  make_tree(side.boxes, side.nodes, side.order, side.unboxed);
  for (std::size_t t = 0; t < side.points.size(); ++t) {
    const auto& p = side.points[t];
    if (!mesh::sweep_degenerate(p[0], p[1], p[2])) side.swept.push_back(static_cast<std::uint32_t>(t));
  }
  return side;
}

SweepReach reach_of(const SecondSide& second) {
  if (second.nodes.empty()) return std::nullopt;
  const SweepSide::Node& root = second.nodes.front();
  return SweepSide::Node{root.min, root.max, root.largest_diagonal, 0, 0};
}

void widen(SweepReach& reach, const SweepReach& more) {
  if (!more) return;
  if (!reach) {
    reach = more;
    return;
  }
  reach->min = {std::min(reach->min.x, more->min.x), std::min(reach->min.y, more->min.y),
                std::min(reach->min.z, more->min.z)};
  reach->max = {std::max(reach->max.x, more->max.x), std::max(reach->max.y, more->max.y),
                std::max(reach->max.z, more->max.z)};
  reach->largest_diagonal = std::max(reach->largest_diagonal, more->largest_diagonal);
}

std::vector<Segment> interference_segments(const SweepSide& first, const mesh::IndexedMesh& second) {
  if (!first.has_positions) return {};
  return interference_segments(first, second_side(second));
}

namespace {

// Whether every point crossing_point could find on an edge of `edges`
// certainly lies beyond one side of the crossed triangle: the three corners
// of `edges` lie beyond that side by more than its margin plus a bound on
// the rounding of a point between two of them and of its side test. A
// crossing point lies between the ends of its edge (t is clamped to [0, 1]),
// and its exact side value between theirs; the side values are rounded by
// at most about 2.4e-15 R |side|_1 in all (R the largest coordinate of
// either triangle), well within kBeyondScale R |side|_1. A bound that is
// not finite, or a value that is not a number, decides nothing.
constexpr double kBeyondScale = 1e-14;
// A bound on the reach of any edge's ends from the crossed triangle's first
// corner, as a share of the largest coordinate of both triangles: each point
// lies within sqrt(3) of it from the origin.
constexpr double kReachOfLargest = 3.5;
// How much larger (by box diagonal) a crossed triangle must be for its
// sides to be asked about first.
constexpr double kMuchLarger = 2.0;

bool beyond_one_side(const std::array<core::Point3, 3>& edges, CrossedTriangle& c) {
  const core::Point3& p0 = c.p[0];
  const core::Point3& p1 = c.p[1];
  const core::Point3& p2 = c.p[2];
  const std::array<core::Vector3, 3>& sides = sides_of(c);
  const std::array<const core::Point3*, 3> corner{&p2, &p1, &p0};
  for (int k = 0; k < 3; ++k) {
    const core::Vector3& side = sides[k];
    const core::Point3& at = *corner[k];
    const double g0 = core::dot(edges[0] - at, side);
    if (!(g0 < 0.0)) continue;
    const double g1 = core::dot(edges[1] - at, side);
    if (!(g1 < 0.0)) continue;
    const double g2 = core::dot(edges[2] - at, side);
    if (!(g2 < 0.0)) continue;
    const double bound = side_margin(c, side, kReachOfLargest * c.largest) +
                         kBeyondScale * c.largest * sum_of_magnitudes(side);
    if (g0 < -bound && g1 < -bound && g2 < -bound) return true;
  }
  return false;
}

// The points where the edges of triangle `edges` cross triangle `across`,
// as segment_triangle_point finds them edge by edge, into the fold: the
// normal once, each corner's height once, and an edge whose ends lie on one
// side of the plane passed over. Before the first edge that crosses the
// plane is tested, the edges are asked whether they all lie beyond one of
// the crossed triangle's sides (where it is much the larger, before the
// heights): then none of them finds a point inside it.
void fold_edge_crossings(const std::array<core::Point3, 3>& edges, const std::array<core::Point3, 3>& across,
                         const TrianglePlane& plane, double largest, PointFold& fold, bool larger_across) {
  if (plane.degenerate) return;
  const core::Vector3& n = plane.normal;
  CrossedTriangle crossed{across, n, 0.0, largest, plane.sides};
  // A small triangle's edges most often cross the plane of a much larger
  // one beyond its sides (a tool's wall against a plate's face): asked
  // first, it spares the heights too.
  if (larger_across && beyond_one_side(edges, crossed)) return;
  const std::array<double, 3> h{core::dot(edges[0] - across[0], n), core::dot(edges[1] - across[0], n),
                                core::dot(edges[2] - across[0], n)};
  std::array<bool, 3> crossing{};
  for (int e = 0; e < 3; ++e) {
    const int f = e == 2 ? 0 : e + 1;
    crossing[e] = !same_side_certainly(edges[e], edges[f], across[0], n, h[e], h[f]);
  }
  if (!crossing[0] && !crossing[1] && !crossing[2]) return;
  // Between triangles of about one size whose planes cross, most often
  // beside each other: a long column of a cylinder's side, tilted to the
  // axes, passes the box test with most of a face standing across it, and
  // the edges of the face's triangles lay beyond one side of the column's
  // in 86 of every hundred such pairs of a near-tolerance rung.
  if (!larger_across && beyond_one_side(edges, crossed)) return;
  crossed.length = core::magnitude(n);
  for (int e = 0; e < 3; ++e) {
    const int f = e == 2 ? 0 : e + 1;
    if (crossing[e]) fold.add(crossing_point(edges[e], edges[f], crossed, h[e], h[f]));
  }
}

// Segments the crossing of two meshes finds, at most, for each triangle of
// the two. Where two surfaces cross, a segment is a piece of their curve in
// one triangle of each, and the pieces are as many as the triangles along
// the curve of both meshes, about one for each at most (the Boolean
// benchmarks' crossings find one for each triangle at most, most far
// fewer); only meshes of surfaces that nearly coincide, crossing all over,
// find more, and their segments would grow with the product of the meshes'
// sizes. Beyond the bound the crossing is a fault of its run, which then
// fails whole rather than hold them.
constexpr std::size_t kSegmentsPerTriangle = 16;

std::size_t most_segments(const SweepSide& first, const SecondSide& second) {
  return kSegmentsPerTriangle * (first.points.size() + second.points.size());
}

void check_segment_count(const std::vector<Segment>& out, std::size_t most) {
  if (out.size() > most) throw core::KernelFault("the meshes' crossing found more segments than their triangles allow");
}

// Tries one pair (a triangle of the first mesh, one of the second): the box
// test, then the six segment-triangle tests folded into one segment.
void try_pair(const TriangleBox& box_a, const TriangleBox& box_b, const std::array<core::Point3, 3>& ta,
              const std::array<core::Point3, 3>& tb, const TrianglePlane& plane_a, const TrianglePlane& plane_b,
              std::vector<Segment>& out) {
  if (!boxes_overlap(box_a, box_b)) return;
  PointFold fold;
  // The largest coordinate of both triangles' corners: the larger of their
  // boxes' (a corner not a number counts in neither, and crosses nothing).
  const double largest = std::max(box_a.largest, box_b.largest);
  fold_edge_crossings(ta, tb, plane_b, largest, fold, box_b.diagonal > kMuchLarger * box_a.diagonal);
  fold_edge_crossings(tb, ta, plane_a, largest, fold, box_a.diagonal > kMuchLarger * box_b.diagonal);
  if (fold.p && fold.q) out.emplace_back(*fold.p, *fold.q);
}

// The second mesh's events along the first side's axis, sorted, but for
// those beyond the first mesh's last event (a larger value, or not a number
// where that value is one): `beyond` counts them. They would come last,
// once every first-mesh triangle has ended, where nothing can be found, so
// they are not sorted; the others keep their places in the sorted list.
struct SecondEvents {
  std::vector<mesh::SweepEvent> own;
  std::size_t beyond = 0;
};

SecondEvents second_events(const SweepSide& first, const SecondSide& second) {
  SecondEvents out;
  // triangle_sweep_events of the second mesh alone, from its corners as
  // read once.
  out.own.reserve(2 * second.swept.size());
  for (const std::uint32_t t : second.swept) mesh::add_triangle_events(out.own, second.points[t], 1, t, first.axis);
  if (!first.events.empty() && !std::isnan(first.events.back().value)) {
    const double last = first.events.back().value;
    const std::size_t all = out.own.size();
    std::erase_if(out.own, [&](const mesh::SweepEvent& e) { return std::isnan(e.value) || e.value > last; });
    out.beyond = all - out.own.size();
  }
  mesh::sort_sweep_events(out.own);
  return out;
}

// The part of the first side's events a sweep against the second mesh
// walks: from the last checkpoint before the second mesh's first event
// (`checkpoint`, at event `start`) to its last event (`last`, one past).
struct SweepWindow {
  std::size_t checkpoint = 0;
  std::size_t start = 0;
  std::size_t last = 0;
};

SweepWindow sweep_window(const SweepSide& first, const SecondEvents& second) {
  const std::vector<mesh::SweepEvent>& own = second.own;
  SweepWindow w;
  const auto first_after = std::lower_bound(first.events.begin(), first.events.end(), own.front(),
                                            mesh::sweep_event_before);
  const std::size_t before = static_cast<std::size_t>(first_after - first.events.begin());
  w.checkpoint = first.checkpoints.empty() ? 0 : std::min(before / kSweepCheckpoint, first.checkpoints.size() - 1);
  w.start = first.checkpoints.empty() ? 0 : w.checkpoint * kSweepCheckpoint;
  // The sweep stops at the second mesh's last event: later first-mesh
  // events are not merged. An event beyond the first mesh's last is later
  // than all of them.
  if (second.beyond != 0) {
    w.last = first.events.size();
    return w;
  }
  const auto last = std::upper_bound(first.events.begin() + static_cast<std::ptrdiff_t>(w.start), first.events.end(),
                                     own.back(), mesh::sweep_event_before);
  w.last = static_cast<std::size_t>(last - first.events.begin());
  return w;
}

// The pair-by-pair search costs about this many walked events for each
// triangle of the second mesh (a tree search of the first side's boxes).
constexpr std::size_t kPairSearchEvents = 16;

std::optional<std::vector<Segment>> segments_by_pairs(const SweepSide& first, const SecondSide& second,
                                                      const std::vector<mesh::SweepEvent>& own,
                                                      std::size_t max_trials);

std::vector<Segment> segments_by_sweep(const SweepSide& first, const SecondSide& second,
                                       const SecondEvents& second_events, const SweepWindow& window) {
  const std::vector<mesh::SweepEvent>& own = second_events.own;
  const std::size_t checkpoint = window.checkpoint;
  const std::size_t start = window.start;
  std::vector<mesh::SweepEvent> events;
  events.reserve(window.last - start + own.size());
  std::merge(first.events.begin() + static_cast<std::ptrdiff_t>(start),
             first.events.begin() + static_cast<std::ptrdiff_t>(window.last), own.begin(), own.end(),
             std::back_inserter(events), mesh::sweep_event_before);

  const std::array<const std::vector<std::array<core::Point3, 3>>*, 2> points{&first.points, &second.points};
  const std::array<const std::vector<TriangleBox>*, 2> boxes{&first.boxes, &second.boxes};

  std::vector<Segment> out;
  const std::size_t most = most_segments(first, second);
  const auto test_pair = [&](std::uint32_t a, std::uint32_t b) {
    try_pair((*boxes[0])[a], (*boxes[1])[b], (*points[0])[a], (*points[1])[b], first.planes[a], second.planes[b], out);
    check_segment_count(out, most);
  };

  // The active lists, and where each triangle sits in its list (so that an
  // end event finds its triangle at once; the lists keep the order of a
  // search from the front with the last entry moved into the gap). Once
  // the second mesh's last event has passed, nothing more can be found.
  constexpr std::uint32_t kInactive = std::numeric_limits<std::uint32_t>::max();
  std::array<std::vector<std::uint32_t>, 2> active;
  std::array<std::vector<std::uint32_t>, 2> slot{std::vector<std::uint32_t>(points[0]->size(), kInactive),
                                                 std::vector<std::uint32_t>(points[1]->size(), kInactive)};
  if (!first.checkpoints.empty()) active[0] = first.checkpoints[checkpoint];
  for (std::size_t k = 0; k < active[0].size(); ++k) {
    if (active[0][k] >= slot[0].size()) throw core::KernelFault("out of bounds access");
    slot[0][active[0][k]] = static_cast<std::uint32_t>(k);
  }
  // Events beyond the first mesh's never come: the walk then goes to the
  // end of the first mesh's events, as it would before reaching them.
  std::size_t second_left = own.size() + second_events.beyond;
  std::vector<std::uint32_t> candidates;
  std::array<std::uint32_t, 2 * kTreeDepth + 4> stack{};
  // The second mesh's box tree: a long tool's wall stays active over much
  // of the first mesh, many of its triangles at a time.
  const std::vector<SweepSide::Node>& second_nodes = second.nodes;
  const std::vector<std::uint32_t>& second_order = second.order;
  const std::vector<std::uint32_t>& second_unboxed = second.unboxed;
  std::size_t until_check = kSweepEventsPerCheck;
  for (std::size_t k = 0; k < events.size(); ++k) {
    const mesh::SweepEvent& ev = events[k];
    if (second_left == 0) break;
    // The boxes are read in sweep order, scattered over the meshes: the box
    // of an event a little ahead is asked for now, so that it has arrived
    // when its event comes.
    if (k + kPrefetchAhead < events.size()) {
      const mesh::SweepEvent& soon = events[k + kPrefetchAhead];
      if (soon.mesh <= 1 && soon.triangle < boxes[soon.mesh]->size()) {
        __builtin_prefetch(boxes[soon.mesh]->data() + soon.triangle);
      }
    }
    if (--until_check == 0) {
      cancel::check_cancelled();
      until_check = kSweepEventsPerCheck;
    }
    if (ev.mesh > 1) throw core::KernelFault("sweep event of an unknown mesh");
    if (ev.mesh == 1) --second_left;
    auto& mine = active[ev.mesh];
    auto& where = slot[ev.mesh];
    if (ev.triangle >= where.size()) throw core::KernelFault("out of bounds access");
    if (!ev.end) {
      if (where[ev.triangle] != kInactive) throw core::KernelFault("sweep start event of an active triangle");
      where[ev.triangle] = static_cast<std::uint32_t>(mine.size());
      mine.push_back(ev.triangle);
      const int other = 1 - static_cast<int>(ev.mesh);
      const TriangleBox& box = (*boxes[ev.mesh])[ev.triangle];
      const bool finite = finite_box(box);
      // A first-mesh triangle apart from the whole second mesh meets none
      // of it (a thin tool crosses a small part of a large face).
      if (ev.mesh == 0 && finite && !active[1].empty() && second_unboxed.empty() && !second_nodes.empty() &&
          node_apart(second_nodes.front(), box)) {
        continue;
      }
      if (active[other].size() < kTreeFromActive || !finite) {
        if (ev.mesh == 0) {
          for (const std::uint32_t u : active[1]) test_pair(ev.triangle, u);
        } else {
          for (const std::uint32_t u : active[0]) test_pair(u, ev.triangle);
        }
        continue;
      }
      // The active triangles of the other mesh that pass the box test, in
      // list order: what walking the list tries with success, in its order.
      candidates.clear();
      const auto& other_slot = slot[other];
      const auto& other_boxes = *boxes[other];
      const auto offer = [&](std::uint32_t t) {
        if (other_slot[t] != kInactive && boxes_overlap(other_boxes[t], box)) candidates.push_back(other_slot[t]);
      };
      if (ev.mesh == 1) {
        search_tree(first.nodes, first.order, first.unboxed, box, stack, offer);
      } else {
        search_tree(second_nodes, second_order, second_unboxed, box, stack, offer);
      }
      std::sort(candidates.begin(), candidates.end());
      if (ev.mesh == 0) {
        for (const std::uint32_t at_list : candidates) test_pair(ev.triangle, active[1][at_list]);
      } else {
        for (const std::uint32_t at_list : candidates) test_pair(active[0][at_list], ev.triangle);
      }
      continue;
    }
    const std::uint32_t at = where[ev.triangle];
    if (at == kInactive) throw core::KernelFault("sweep end event of an inactive triangle");
    mine[at] = mine.back();
    where[mine[at]] = at;
    where[ev.triangle] = kInactive;
    mine.pop_back();
  }
  return out;
}

// The order in which the sweep tries a pair: `at` counts the events of both
// meshes before the later of the two starts, `place` is the earlier
// triangle's position in its active list there.
struct Trial {
  std::uint64_t at = 0;
  std::uint32_t place = 0;
  std::uint32_t a = 0;
  std::uint32_t b = 0;
};

// None where more than `max_trials` pairs pass the box test: they are not
// all held.
std::optional<std::vector<Segment>> segments_by_pairs(const SweepSide& first, const SecondSide& second,
                                                      const std::vector<mesh::SweepEvent>& own,
                                                      std::size_t max_trials) {
  constexpr std::uint32_t kNone = SweepPlaces::kNoEvent;
  constexpr std::size_t kUnknown = std::numeric_limits<std::size_t>::max();
  const SweepPlaces& places_a = places_of(first);
  const SweepPlaces places_b = walk_active_list(own, second.points.size());
  // Whether every second-mesh box lies in its tree. A first-mesh triangle
  // apart from the whole second mesh, which the sweep passes over at its
  // start, needs no test of its own here: it fails the box test with every
  // second-mesh triangle (each box inside the root's, each diagonal within
  // the root's largest).
  const bool all_in_tree = second.unboxed.empty() && !second.nodes.empty();
  std::vector<Trial> trials;
  bool too_many = false;
  const auto add_trial = [&](const Trial& t) {
    if (trials.size() == max_trials) {
      too_many = true;
      return;
    }
    trials.push_back(t);
  };
  // The first mesh's events before each second-mesh triangle's start, found
  // when first asked.
  std::vector<std::size_t> first_before(second.points.size(), kUnknown);
  // Whether the pair passes the box test and is tried, and when.
  // `before_a`: the second mesh's events before a's start, found when first
  // asked (kUnknown until then), kept by the caller for a's other pairs.
  const auto consider = [&](std::uint32_t a, std::uint32_t b, std::size_t& before_a) {
    const std::uint32_t start_b = places_b.start_event[b];
    const std::uint32_t start_a = places_a.start_event[a];
    if (start_a == kNone || start_b == kNone) return;
    const TriangleBox& box_a = first.boxes[a];
    if (!boxes_overlap(box_a, second.boxes[b])) return;
    std::size_t& before_b = first_before[b];
    if (before_b == kUnknown) {
      before_b = static_cast<std::size_t>(
          std::lower_bound(first.events.begin(), first.events.end(), own[start_b], mesh::sweep_event_before) -
          first.events.begin());
    }
    if (start_a < before_b) {
      // a starts first: tried at b's start unless a has ended by then.
      if (places_a.end_event[a] < before_b) return;
      add_trial({static_cast<std::uint64_t>(before_b) + start_b, place_after(places_a, a, before_b), a, b});
      return;
    }
    // b starts first: tried at a's start unless b has ended by then.
    if (before_a == kUnknown) {
      before_a = static_cast<std::size_t>(
          std::lower_bound(own.begin(), own.end(), first.events[start_a], mesh::sweep_event_before) - own.begin());
    }
    if (places_b.end_event[b] < before_a) return;
    add_trial({static_cast<std::uint64_t>(start_a) + before_a, place_after(places_b, b, before_a), a, b});
  };
  std::array<std::uint32_t, 2 * kTreeDepth + 4> stack{};
  std::array<std::uint32_t, 2 * kTreeDepth + 4> inner{};
  std::size_t until_check = 0;
  const auto check = [&] {
    if (until_check == 0) {
      cancel::check_cancelled();
      until_check = kSweepEventsPerCheck / kPairSearchEvents;
    }
    --until_check;
  };
  if (all_in_tree) {
    // Every second-mesh box lies in the tree: the first-mesh triangles near
    // the whole second mesh (a superset of those whose boxes pass the box
    // test with one of it, as the tree's search bounds are exact) each take
    // the second-mesh triangles near them from the second tree.
    const SweepSide::Node& root = second.nodes.front();
    const TriangleBox whole{root.min, root.max, root.largest_diagonal};
    search_tree(first.nodes, first.order, first.unboxed, whole, stack, [&](std::uint32_t a) {
      if (too_many) return;
      check();
      const TriangleBox& box_a = first.boxes[a];
      std::size_t before_a = kUnknown;
      if (finite_box(box_a)) {
        search_tree(second.nodes, second.order, second.unboxed, box_a, inner,
                    [&](std::uint32_t b) { consider(a, b, before_a); });
      } else {
        for (std::size_t b = 0; b < second.points.size(); ++b) consider(a, static_cast<std::uint32_t>(b), before_a);
      }
    });
  } else {
    // Each second-mesh triangle takes the first-mesh triangles near it.
    for (std::size_t bi = 0; bi < second.points.size() && !too_many; ++bi) {
      const auto b = static_cast<std::uint32_t>(bi);
      if (places_b.start_event[b] == kNone) continue;
      check();
      const TriangleBox& box_b = second.boxes[b];
      const auto offer = [&](std::uint32_t a) {
        std::size_t before_a = kUnknown;
        consider(a, b, before_a);
      };
      if (finite_box(box_b)) {
        search_tree(first.nodes, first.order, first.unboxed, box_b, stack, offer);
      } else {
        for (std::size_t a = 0; a < first.points.size(); ++a) offer(static_cast<std::uint32_t>(a));
      }
    }
  }
  if (too_many) return std::nullopt;
  std::sort(trials.begin(), trials.end(), [](const Trial& x, const Trial& y) {
    return x.at != y.at ? x.at < y.at : x.place < y.place;
  });
  std::vector<Segment> out;
  const std::size_t most = most_segments(first, second);
  for (const Trial& t : trials) {
    try_pair(first.boxes[t.a], second.boxes[t.b], first.points[t.a], second.points[t.b], first.planes[t.a],
             second.planes[t.b], out);
    check_segment_count(out, most);
  }
  return out;
}

}  // namespace

// A second mesh without events, or with none before the first mesh's last
// event, meets nothing.
std::vector<Segment> interference_segments(const SweepSide& first, const SecondSide& second) {
  if (!first.has_positions) return {};
  const SecondEvents own = second_events(first, second);
  if (own.own.empty()) return {};
  const SweepWindow window = sweep_window(first, own);
  const std::size_t all = own.own.size() + own.beyond;
  const std::size_t walked = window.last - window.start + all;
  // The pairs that pass the box test are held until they are sorted into
  // the sweep's order; more of them than the sweep walks events would take
  // more memory and time than the sweep, which holds none: a cylinder's
  // side, meshed as strips along its axis, tilted to the axes, has boxes
  // that each hold most of a ball it runs through, and its 512 strips
  // against 151,956 triangles of a quarter of the ball held 77 million
  // pairs, eight such faces at once 13 GB. The sweep then goes on alone.
  if (all / 2 * kPairSearchEvents < walked) {
    if (auto found = segments_by_pairs(first, second, own.own, walked)) return std::move(*found);
  }
  return segments_by_sweep(first, second, own, window);
}

std::vector<Segment> interference_segments_by_sweep(const SweepSide& first, const SecondSide& second) {
  if (!first.has_positions) return {};
  const SecondEvents own = second_events(first, second);
  if (own.own.empty()) return {};
  return segments_by_sweep(first, second, own, sweep_window(first, own));
}

std::vector<Segment> interference_segments_by_pairs(const SweepSide& first, const SecondSide& second) {
  if (!first.has_positions) return {};
  const SecondEvents own = second_events(first, second);
  if (own.own.empty()) return {};
  return std::move(*segments_by_pairs(first, second, own.own, std::numeric_limits<std::size_t>::max()));
}

bool segment_crosses_mesh(const mesh::IndexedMesh& m, core::Point3 p, core::Point3 q) {
  for (const mesh::MeshTriangle& t : mesh::mesh_triangles(m)) {
    if (segment_triangle_point(p, q, mesh::corner_position(m.positions, t[0]), mesh::corner_position(m.positions, t[1]),
                               mesh::corner_position(m.positions, t[2]))) {
      return true;
    }
  }
  return false;
}

}  // namespace lv::boolean
