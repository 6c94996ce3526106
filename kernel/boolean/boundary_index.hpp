#pragma once
// The boundary of one meshed face as the boundary-run tests read it: every
// edge polyline copied once (instead of once per test point), with the
// vertex where each wire enters each edge, and a tree of the polylines'
// boxes, so that a point is compared only with the edges whose box comes
// within reach of it. A long polyline is held as runs of a few segments,
// each with its own box (consecutive runs share their end point, so every
// segment is in exactly one run). The tests ask whether some segment passes
// a predicate, so the order in which runs are visited never changes an
// answer; a run is passed over only when its box lies clearly beyond the
// reach, with a margin far above the rounding of a point-to-segment
// distance.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kernel/boolean/face_records.hpp"
#include "kernel/core/vector.hpp"

namespace lv::boolean {

class BoundaryIndex {
 public:
  explicit BoundaryIndex(const MeshedFace& face);
  // The runs point into the edges' points, which a move keeps where they
  // are and a copy would not: an index is moved, never copied.
  BoundaryIndex(const BoundaryIndex&) = delete;
  BoundaryIndex& operator=(const BoundaryIndex&) = delete;
  BoundaryIndex(BoundaryIndex&&) noexcept = default;
  BoundaryIndex& operator=(BoundaryIndex&&) noexcept = default;

  // Calls f(points) for the runs of edge polyline points (of at least two
  // points) whose box lies within `reach` of p, until it returns true;
  // whether it did. f must ask whether some segment of the run passes a
  // test: a run is part of an edge.
  template <class F>
  bool any_near(core::Point3 p, double reach, F&& f) const {
    for (const std::uint32_t e : unboxed_) {
      if (f(points_of(runs_[e]))) return true;
    }
    if (nodes_.empty()) return false;
    const Query query = query_of(p, reach);
    std::uint32_t stack[kStackDepth];
    std::size_t top = 0;
    stack[top++] = 0;
    while (top != 0) {
      const Node& node = nodes_[stack[--top]];
      if (beyond(node.box, query)) continue;
      if (node.count != 0) {
        for (std::uint32_t k = node.first; k < node.first + node.count; ++k) {
          const Run& run = runs_[order_[k]];
          if (beyond(run.box, query)) continue;
          if (f(points_of(run))) return true;
        }
        continue;
      }
      stack[top++] = node.first;
      stack[top++] = node.first + 1;
    }
    return false;
  }

  // The run and segment in which a search last found a near segment. Points
  // asked one after another along a face's boundary (the vertices of a mesh
  // row and the samples between them) mostly lie by the segment the point
  // before them found: that one is tried first, before the tree. Which
  // segment answers never changes whether one does. A hint belongs to one
  // index and one caller; a fresh one holds nothing.
  struct NearHint {
    std::uint32_t run = UINT32_MAX;
    std::uint32_t segment = 0;
  };

  // Whether some segment of the runs within `reach` of p passes
  // near_segment(a, b) (its two end points), as any_near asks of each run's
  // segments in turn; the hinted segment and its run first, and the
  // segment that passed is remembered in `hint`.
  template <class S>
  bool any_segment_near(core::Point3 p, double reach, NearHint& hint, S&& near_segment) const {
    const auto scan = [&](std::uint32_t r, bool remember) {
      const Run& run = runs_[r];
      for (std::size_t i = 0; i + 1 < run.count; ++i) {
        if (!near_segment(run.points[i], run.points[i + 1])) continue;
        // A boxed run holds a few segments (kRunSegments): the index fits.
        if (remember) hint = {r, static_cast<std::uint32_t>(i)};
        return true;
      }
      return false;
    };
    for (const std::uint32_t e : unboxed_) {
      if (scan(e, false)) return true;
    }
    if (nodes_.empty()) return false;
    const Query query = query_of(p, reach);
    // Only runs with a box are hinted (the unboxed ones are read above).
    if (hint.run < runs_.size() && !beyond(runs_[hint.run].box, query)) {
      const Run& run = runs_[hint.run];
      if (hint.segment + 1 < run.count && near_segment(run.points[hint.segment], run.points[hint.segment + 1])) {
        return true;
      }
      if (scan(hint.run, true)) return true;
    }
    std::uint32_t stack[kStackDepth];
    std::size_t top = 0;
    stack[top++] = 0;
    while (top != 0) {
      const Node& node = nodes_[stack[--top]];
      if (beyond(node.box, query)) continue;
      if (node.count != 0) {
        for (std::uint32_t k = node.first; k < node.first + node.count; ++k) {
          const std::uint32_t r = order_[k];
          if (r == hint.run || beyond(runs_[r].box, query)) continue;
          if (scan(r, true)) return true;
        }
        continue;
      }
      stack[top++] = node.first;
      stack[top++] = node.first + 1;
    }
    return false;
  }

  // Each edge's whole polyline (at least two points), in the wires' order:
  // a straight edge is one chord.
  [[nodiscard]] std::span<const std::vector<core::Point3>> edges() const noexcept { return edges_; }
  // The polyline each of edges() was read from, which every face using the
  // edge shares: the same pointer in two faces' indexes is one edge.
  [[nodiscard]] std::span<const meshing::EdgePolyline* const> edge_sources() const noexcept { return edge_sources_; }
  // Whether some run may come within `reach` of a point of the box
  // [lo, hi]: false only where any_near's box test passes over every run
  // for every point of the box (its gaps to a point of the box are no
  // smaller, its margin no larger); an edge without a box always may.
  [[nodiscard]] bool any_near_box(core::Point3 lo, core::Point3 hi, double reach) const;

  // The vertex where each wire enters each of its edges, in wire order.
  [[nodiscard]] const std::vector<core::Point3>& vertices() const noexcept { return vertices_; }

 private:
  // Deep enough for any tree of 2^32 edges built by halving.
  static constexpr std::size_t kStackDepth = 128;
  // The margin beyond the reach under which a box still counts as near, as a
  // share of the coordinates' size: a computed point-to-segment distance
  // strays from the exact one by a few units in the last place of the
  // coordinates, some ten orders of magnitude less.
  static constexpr double kMarginShare = 1e-9;

  // A box with the sizes of its corners (their largest coordinate
  // magnitudes), which the margin reads.
  struct Box {
    core::Point3 lo;
    core::Point3 hi;
    double lo_size = 0.0;
    double hi_size = 0.0;
  };
  // `count` consecutive points of one edge's polyline, from `points`.
  struct Run {
    Box box;
    const core::Point3* points = nullptr;
    std::size_t count = 0;
  };
  // An inner node's children sit at first and first + 1; a leaf (count > 0)
  // holds order_[first .. first + count).
  struct Node {
    Box box;
    std::uint32_t first = 0;
    std::uint32_t count = 0;
  };
  // A point and reach, with the part of the margin's sum they make
  // (|reach| + size of p), summed first as the margin sums it.
  struct Query {
    core::Point3 p;
    double reach = 0.0;
    double base = 0.0;
  };

  [[nodiscard]] static Query query_of(core::Point3 p, double reach) noexcept;
  // Whether the box lies beyond the reach of the point with the margin (a
  // reach or point that is not a number never rules an edge out); the
  // margin's sum in its order: |reach|, the sizes of p, lo and hi.
  // Inlined deliberately: the searches' loops call it for every node and
  // run, and out of line it costs more than its body.
  [[nodiscard]] [[gnu::always_inline]] static inline bool beyond(const Box& box, const Query& q) noexcept {
    const auto gap = [](double l, double h, double x) { return x < l ? l - x : (x > h ? x - h : 0.0); };
    const double gx = gap(box.lo.x, box.hi.x, q.p.x);
    const double gy = gap(box.lo.y, box.hi.y, q.p.y);
    const double gz = gap(box.lo.z, box.hi.z, q.p.z);
    const double margin = kMarginShare * (q.base + box.lo_size + box.hi_size);
    const double limit = q.reach + margin;
    return gx * gx + gy * gy + gz * gz > limit * limit;
  }
  // beyond() for every point of the box [lo, hi] at once, with `base` the
  // largest the point's part of the margin can be.
  [[nodiscard]] static bool box_beyond(const Box& box, core::Point3 lo, core::Point3 hi, double reach,
                                       double base) noexcept {
    const auto gap = [](double l, double h, double xl, double xh) { return xh < l ? l - xh : (xl > h ? xl - h : 0.0); };
    const double gx = gap(box.lo.x, box.hi.x, lo.x, hi.x);
    const double gy = gap(box.lo.y, box.hi.y, lo.y, hi.y);
    const double gz = gap(box.lo.z, box.hi.z, lo.z, hi.z);
    const double margin = kMarginShare * (base + box.lo_size + box.hi_size);
    const double limit = reach + margin;
    return gx * gx + gy * gy + gz * gz > limit * limit;
  }
  static void set_sizes(Box& box) noexcept;
  [[nodiscard]] static std::span<const core::Point3> points_of(const Run& run) noexcept {
    return {run.points, run.count};
  }

  // Each edge's polyline points, copied once.
  std::vector<std::vector<core::Point3>> edges_;
  std::vector<const meshing::EdgePolyline*> edge_sources_;
  std::vector<Run> runs_;
  // Edges with a coordinate that is not finite, each one run: always visited.
  std::vector<std::uint32_t> unboxed_;
  std::vector<std::uint32_t> order_;
  std::vector<Node> nodes_;
  std::vector<core::Point3> vertices_;
};

// Whether the planar face whose boundary `boundary` indexes holds p, seen
// along the plane's unit normal: the even-odd count of its edges' chords
// that a ray in the plane from p crosses. The face's mesh is no better near
// a long rim, where its triangles are slivers too thin for a ray to meet;
// its boundary is those chords themselves. None where some edge has no
// polyline, which the count would miss.
[[nodiscard]] std::optional<bool> planar_boundary_holds(const BoundaryIndex& boundary, core::Vector3 unit_normal,
                                                        core::Point3 p);

}  // namespace lv::boolean
