#pragma once
// Two small steps of the search for vertices that lie inside an edge: a
// fixed sampling of an edge curve, and a resumable walk over a shell's
// vertices that hands out, one at a time, the vertices that may lie on a
// given curve with their nearest curve parameter. Whether a candidate lies
// close enough is the caller's decision.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kernel/core/vector.hpp"
#include "kernel/geometry/geometry_kinds.hpp"

namespace lv::healing {

// Step numbers of the fixed sampling: 33 points at t0 + k (t1 - t0) / 32.
inline constexpr std::size_t kEdgeSampleLastStep = 32;
inline constexpr double kEdgeSampleStep = 0.03125;
// Trials of the nearest-parameter search of a vertex on a curve.
inline constexpr std::size_t kVertexSearchTrials = 100;

// The curve points at t0 + k (t1 - t0) 0.03125 for k = first ... last, in
// order; none when first > last.
[[nodiscard]] std::vector<core::Point3> sample_edge_curve(const geometry::Curve& curve, double t0, double t1,
                                                          std::size_t first, std::size_t last);

// One vertex that may lie on a curve: its index and point, the parameter of
// the nearest curve point and the squared distance to that point.
struct PassThroughCandidate {
  std::uint64_t index = 0;
  core::Point3 point;
  double t = 0.0;
  double distance2 = 0.0;
  friend bool operator==(const PassThroughCandidate&, const PassThroughCandidate&) = default;
};

// An axis-aligned box, minimum and maximum corner.
struct SearchBox {
  core::Point3 min;
  core::Point3 max;
};

// The walk over a vertex list: each call of next() returns the next vertex,
// in index order, that is neither an end vertex of the edge, nor excluded,
// nor masked (flags by vertex index; vertices beyond the mask are not
// masked), that lies in the box grown by the margin on every side (bounds
// included; a NaN coordinate fails) and whose nearest curve parameter the
// search finds; nothing once the list is exhausted.
//
// `visit`, when given, is an ascending subset of vertex indices walked
// instead of the whole list; the caller vouches that every vertex left out
// would fail the mask or the box test, so the candidates are the same.
class VertexOnCurveWalk {
 public:
  VertexOnCurveWalk(std::span<const core::Point3> vertices, std::array<std::uint64_t, 2> edge_vertices,
                    std::span<const std::uint64_t> excluded, std::span<const std::uint8_t> mask, SearchBox box,
                    double margin, const geometry::Curve& curve,
                    std::optional<std::span<const std::uint64_t>> visit = std::nullopt);

  [[nodiscard]] std::optional<PassThroughCandidate> next();

 private:
  [[nodiscard]] std::optional<PassThroughCandidate> examine(std::uint64_t i) const;

  std::span<const core::Point3> vertices_;
  std::array<std::uint64_t, 2> edge_vertices_;
  std::span<const std::uint64_t> excluded_;
  std::span<const std::uint8_t> mask_;
  SearchBox box_;
  double margin_;
  const geometry::Curve& curve_;
  std::optional<std::span<const std::uint64_t>> visit_;
  std::size_t position_ = 0;
};

// Whether p lies inside the box grown by g on every side, bounds included.
[[nodiscard]] bool inside_grown_box(const SearchBox& box, double g, core::Point3 p) noexcept;

}  // namespace lv::healing
