#pragma once
// The vertex blend that fills the hole cut out of a blended corner: four
// sides give one bicubic Coons patch; any other loop of sides (split at their
// midpoints) is filled by one patch per side pair around a lifted centre.
// Every patch matches its boundary curves and leaves each side along the
// side's cross direction, so that it meets the faces and blends around it
// tangentially.

#include <array>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "kernel/core/vector.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::fillet {

// One side of the hole: a face corner curve or a blend section.
struct HoleSide {
  enum class Kind { Face, Blend };
  Kind kind = Kind::Face;
  // Face side: the face normal (or its negation); blend side: -D(k).
  core::Vector3 guide;
  // One edge, or the two halves of a side split at its midpoint.
  std::vector<topology::Edge> edges;
};

// One side of a four-sided patch as functions of x in [0, 1].
struct PatchSide {
  std::function<core::Point3(double)> point;
  std::function<core::Vector3(double)> derivative;
  // Unit vector across the side, into the patch.
  std::function<core::Vector3(double)> cross_direction;
};

// A face of the vertex blend before orientation: its surface and a wire of
// four edges in loop order.
struct PatchFace {
  geometry::BsplineSurface<core::Point3> surface;
  topology::Wire wire;
};

[[nodiscard]] PatchSide side_from_edge(const topology::Edge& edge, const HoleSide& side);
[[nodiscard]] PatchSide reversed_side(const PatchSide& side);

// The 65 samples of sigma X(t) at t = i / 64, i = 0 .. 63, and at t = 1.
[[nodiscard]] std::array<core::Vector3, 65> cross_direction_table(const std::function<core::Vector3(double)>& cross,
                                                                  double sigma);

// The bicubic Coons patch of four sides (bottom, right, top, left, each
// running in loop order), sampled on a 17 x 17 grid, checked for fold-over
// and interpolated. "the corner patch folds over (blend size too large for
// this corner)" or the interpolation's "curve fit failed: {}".
[[nodiscard]] std::expected<geometry::BsplineSurface<core::Point3>, std::string> coons_patch_surface(
    const std::array<PatchSide, 4>& sides);

// The faces filling a hole of the given sides (loop order) with their
// reference normals, or a message.
[[nodiscard]] std::expected<std::vector<PatchFace>, std::string> vertex_blend_patch(
    const std::vector<HoleSide>& sides, const std::vector<core::Vector3>& normals);

}  // namespace lv::fillet
