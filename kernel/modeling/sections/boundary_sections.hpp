#pragma once
// The preparation of a boundary surface: planar sections become oriented
// loops in space; each guide curve is oriented from the first section to
// the last and located where it crosses every section plane on the
// outline; the sections are split so that every guide passes through a
// vertex, and the stretches between neighbouring guides are given equal
// segment counts in every section. Without guides it is the smooth loft's
// preparation, repackaged.

#include <expected>
#include <string>
#include <vector>

#include "kernel/core/vector.hpp"
#include "kernel/modeling/sections/profile.hpp"
#include "kernel/modeling/sections/segments.hpp"

namespace lv::sections {

// A guide curve as given: a chain of segments meant to be connected.
using GuideCurve = std::vector<Segment3>;

struct BoundaryGuide {
  // Oriented to run from the first section towards the last.
  std::vector<Segment3> segments;
  // Per section, the distance along `segments` where the guide crosses it;
  // strictly increasing.
  std::vector<double> params;
  // The segment of every section's rebuilt loop that starts at the guide.
  std::size_t vertex = 0;
};

struct BoundarySkin {
  // Per section its loops: with guides exactly one, the rebuilt outer loop,
  // all of one segment count; without guides the loft's loops.
  std::vector<std::vector<SectionLoop>> loops;
  // 0, then the running sum of the distances between section centroids.
  std::vector<double> params;
  // Per section the unit area vector of its first loop.
  std::vector<core::Vector3> normals;
  std::vector<BoundaryGuide> guides;
  // The size the surface builder scales its tolerances with (at least 1e-9).
  double size = 0.0;
};

// The prepared boundary, or the first failure's text.
[[nodiscard]] std::expected<BoundarySkin, std::string> build_boundary_surface(
    const std::vector<PlanarProfile>& sections, const std::vector<GuideCurve>& guides);

}  // namespace lv::sections
