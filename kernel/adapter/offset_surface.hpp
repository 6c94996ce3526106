#pragma once
// Offset surfaces: the surface at a fixed signed distance from the surface of
// one face, over the part of the surface the face uses. Face edits offset
// selected faces with it and the shell builds the inner wall of a hollowed
// solid with it.
//
// A plane is offset exactly, and so is a NURBS net that is the straight
// extrusion of a circle across its direction (a cylinder side: its control
// points move radially). A surface of revolution whose placement is a
// pure rotation becomes the revolution of an offset profile. Every other
// surface becomes a bicubic B-spline fitted through offset sample points,
// refined where the fit is off; creases of the given surface (where its
// normal jumps across a knot) stay creases of the fit. Offsets that fold the
// surface over itself are refused.
//
// Every offset point is S(u, v) - d N(u, v), d = sign x distance, N the unit
// normal of the surface as stored.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "kernel/adapter/face_sampling.hpp"
#include "kernel/geometry/geometry_kinds.hpp"

namespace lv::adapter {

struct OffsetSurface {
  geometry::Surface surface;
  // The largest distance found between the result and the true offset at
  // the check points (0 for a plane).
  double deviation = 0.0;
};

// Tolerances: a fit within max(size x fit factor, 10 x fit factor) is done; a
// last fit is accepted within 20 x max(size x 1e-5, 1e-4, that); the
// revolution path works to max(size x 1e-5, 1e-4).
inline constexpr double kOffsetFitFloorFactor = 10.0;
inline constexpr double kOffsetAcceptFactor = 1e-5;
inline constexpr double kOffsetAcceptFloor = 1e-4;
inline constexpr double kOffsetLastFitSlack = 20.0;
// The general path: at most 24 passes, at most 257 samples per direction,
// 8 steps for a single span and 4 per span between creases.
inline constexpr int kMaxOffsetPasses = 24;
inline constexpr std::size_t kMaxOffsetSamples = 257;
// The revolution path starts with 17 profile samples and stops beyond 256.
inline constexpr std::size_t kFirstProfileSamples = 17;
// A placement is a rotation when its columns are unit and orthogonal within
// this.
inline constexpr double kRotationTolerance = 1e-9;
// Unit normals across a crease candidate that agree less than this mark a
// crease.
inline constexpr double kCreaseNormalDot = 0.9999999999;

// The offset of `surface` (as stored, not re-oriented) for face number
// `face` (used in messages) over `box` (the surface's own range when none):
// the new surface and its deviation, or a message. `size` is the body's
// length scale (its box diagonal, at least 0.001); face edits pass the fit
// factor 1e-5, the shell 1e-7. Cancellation unwinds at the check points of
// the general path.
[[nodiscard]] std::expected<OffsetSurface, std::string> offset_surface(const geometry::Surface& surface,
                                                                      std::uint64_t face,
                                                                      const std::optional<ParameterBox>& box,
                                                                      double sign, double distance, double size,
                                                                      double fit_factor);

}  // namespace lv::adapter
