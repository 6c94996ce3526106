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
  [[nodiscard]] std::size_t band_of(double y) const;
  [[nodiscard]] std::size_t column_of(double x) const;
  [[nodiscard]] std::size_t row_of(double y) const;

  double tol_;
  std::vector<Segment> segments_;
  // Without an index (a coordinate or the tolerance not finite): every
  // segment is tried, as the plain tests try them.
  bool plain_ = true;
  // Even-odd: horizontal bands over the segments' y range; each segment is
  // listed in every band its y range meets.
  double y0_ = 0.0;
  double band_height_ = 1.0;
  std::vector<std::vector<std::uint32_t>> bands_;
  // Distance: a grid over the segments' boxes grown by the reach; each
  // segment is listed in every cell its grown box meets.
  core::Point2 lo_;
  core::Point2 hi_;
  double cell_width_ = 1.0;
  double cell_height_ = 1.0;
  std::size_t columns_ = 1;
  std::size_t rows_ = 1;
  std::vector<std::vector<std::uint32_t>> cells_;
};

}  // namespace lv::boolean
