#pragma once
// Rings in a plane (closed polygons, the closing segment included) indexed
// for the two point tests the coplanar steps ask many times of one face:
// the even-odd test and "strictly nearer than tol to a segment". Each test
// looks only at the segments that can decide it (those whose y range holds
// the point's y for the even-odd test, those whose box comes within tol of
// the point for the distance test) and computes exactly what the plain
// tests compute for them, so the answers are the plain tests' answers.

#include <cstdint>
#include <span>
#include <vector>

#include "kernel/boolean/coplanar_arrangement.hpp"
#include "kernel/core/vector.hpp"

namespace lv::boolean {

class RingIndex {
 public:
  RingIndex(std::span<const Ring> rings, double tol);

  // inside_rings(rings, p) and near_rings(rings, p, tol).
  [[nodiscard]] bool inside(core::Point2 p) const;
  [[nodiscard]] bool near(core::Point2 p) const;

 private:
  struct Segment {
    core::Point2 a;
    core::Point2 b;
  };
  // Lists of segment numbers, one per bin, stored one after another: bin
  // i's list is items[start[i], start[i + 1]), each in segment order.
  struct BinLists {
    std::vector<std::size_t> start;
    std::vector<std::uint32_t> items;
    [[nodiscard]] std::span<const std::uint32_t> at(std::size_t i) const {
      return std::span<const std::uint32_t>(items).subspan(start[i], start[i + 1] - start[i]);
    }
  };
  // The lists of `bins` bins: `visit(k, add)` calls add(bin) for every bin
  // segment k is listed in (twice over: to count, then to place).
  template <class Visit>
  static BinLists bin_lists(std::size_t bins, std::size_t segments, const Visit& visit);
  [[nodiscard]] std::size_t band_of(double y) const;
  [[nodiscard]] std::size_t column_of(double x) const;
  [[nodiscard]] std::size_t row_of(double y) const;

  double tol_;
  std::vector<Segment> segments_;
  // Without an index (a coordinate or the tolerance not finite): every
  // segment is tried, as the plain tests try them.
  bool plain_ = true;
  // Even-odd: horizontal bands, each holding about as many ends of the
  // segments that can be crossed (those not along x) as the next; each such
  // segment is listed in every band that holds a y of its range below its
  // top (a point at the top does not cross it). Band i runs from
  // inner edge i - 1 up to inner edge i (the first and the last are open).
  // Bands of equal height put a face's edge that runs along x, divided into
  // hundreds of segments whose ends differ in y by rounding only (the arcs
  // of a cylinder's side, developed), all in one band, and every point
  // beside that edge went through all of them.
  std::vector<double> band_edges_;
  BinLists bands_;
  // Distance: a grid over the segments' boxes grown by the reach; each
  // segment is listed in every cell its grown box meets.
  core::Point2 lo_;
  core::Point2 hi_;
  double cell_width_ = 1.0;
  double cell_height_ = 1.0;
  std::size_t columns_ = 1;
  std::size_t rows_ = 1;
  BinLists cells_;
};

}  // namespace lv::boolean
