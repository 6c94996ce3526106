#pragma once
// A face of an existing body looked at through samples, and the numeric
// services on it that loft end conditions (and the boundary surface) use: a
// parameter pair kept inside the face's domain, the parameters of the face
// point nearest to a given point, and the face's local geometry there.
//
// None of these fails with an error: a missing answer is an absent result,
// and callers judge distances against their own tolerances.

#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kernel/core/vector.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::modeling {

// Grid samples per direction of a face's parameter box.
inline constexpr std::size_t kFaceSamplerGrid = 9;
// Samples per boundary edge.
inline constexpr std::size_t kFaceSamplerEdgeSamples = 8;

using ParameterPair = std::pair<double, double>;

struct FaceDomain {
  bool bounded = false;
  ParameterPair u_range{0.0, 0.0};
  ParameterPair v_range{0.0, 0.0};
};

struct FaceSampler {
  geometry::Surface surface;
  FaceDomain domain;
  bool u_periodic = false;
  bool v_periodic = false;
  // True: the face normal is the surface normal; false: its reverse.
  bool orientation = true;
  // The diagonal of the face's boundary samples (at least 1e-3).
  double scale = 1.0;
  // Parallel lists: parameter pairs and the surface points there.
  std::vector<ParameterPair> grid_parameters;
  std::vector<core::Point3> grid_points;
  // Boundary samples projected onto the surface: their parameters and the
  // edge points they came from, side by side.
  std::vector<ParameterPair> boundary_parameters;
  std::vector<core::Point3> boundary_points;
};

// Known points of a face that a projection may start from: parameters and
// the points there, side by side (the shorter list bounds both).
struct FaceStarts {
  std::span<const ParameterPair> parameters;
  std::span<const core::Point3> points;
};

// What the projection and the local frame read of a face record: a sampler
// here, the analysis context of the surface-quality queries elsewhere. It
// borrows the record's lists and surface and lives no longer than it.
struct FaceView {
  const geometry::Surface* surface = nullptr;
  FaceDomain domain;
  bool u_periodic = false;
  bool v_periodic = false;
  // Period of a periodic direction; 0 takes the domain's width (a domain may
  // be wider than one turn, and wrapping must move by whole turns).
  double u_period = 0.0;
  double v_period = 0.0;
  bool orientation = true;
  // The size against which |S_u x S_v| counts as degenerate (none when 0).
  double scale = 0.0;
  // Searched in this order; among equally near results the first wins.
  FaceStarts first;
  FaceStarts second;
};

// The sampler's view: the grid first, then the boundary samples.
[[nodiscard]] FaceView face_view(const FaceSampler& face);

// The sampled record of a face: its surface (copied under its lock), its
// parameter box as domain (a plane's domain is unbounded; a periodic
// direction takes the surface's whole period), a 9 x 9 grid over a bounded
// domain, and 8 samples per boundary edge projected onto the surface.
[[nodiscard]] FaceSampler face_sampler(const topology::Face& face);

// The local geometry of a face at (u, v).
struct SurfaceFrame {
  core::Point3 point;
  core::Vector3 normal;  // unit; the face normal
  core::Vector3 du;
  core::Vector3 dv;
  double e = 0.0;
  double f = 0.0;
  double g = 0.0;
  // The second fundamental form with the opposite sign: -(S_uu . normal),
  // -(S_uv . normal), -(S_vv . normal).
  double l = 0.0;
  double m = 0.0;
  double n = 0.0;
  // |S_u x S_v| / (|S_u| |S_v|); 0 where the derivatives degenerate.
  double regularity = 0.0;
};

// (u, v) inside the domain: periodic directions wrapped, others clamped,
// non-finite values put at the lower bound; unchanged on an unbounded domain.
[[nodiscard]] ParameterPair clamp_to_face_domain(const FaceView& face, ParameterPair uv);

// A damped Newton descent of the distance from the start: the distance and
// parameters where it stopped; nothing when the start distance is not finite.
[[nodiscard]] std::optional<std::pair<double, ParameterPair>> refine_face_parameters(const FaceView& face,
                                                                                     core::Point3 p,
                                                                                     ParameterPair start);

// The parameters of the face point nearest to p: for planes, spheres and
// tori the surface's own search from the hint, brought into the domain;
// otherwise a refinement from the hint, accepted when it ends within
// `tolerance` of p, else refinements from the nearest start of each list and
// a general search from the hint or the nearest starts.
[[nodiscard]] std::optional<ParameterPair> face_point_parameters(const FaceView& face, core::Point3 p,
                                                                 std::optional<ParameterPair> hint, double tolerance);

// The local geometry at (u, v): nothing when a first or second derivative
// is not finite, or when a degenerate point has no fallback normal.
[[nodiscard]] std::optional<SurfaceFrame> face_surface_frame(const FaceView& face, ParameterPair uv);

inline ParameterPair clamp_to_face_domain(const FaceSampler& face, ParameterPair uv) {
  return clamp_to_face_domain(face_view(face), uv);
}
inline std::optional<ParameterPair> face_point_parameters(const FaceSampler& face, core::Point3 p,
                                                          std::optional<ParameterPair> hint, double tolerance) {
  return face_point_parameters(face_view(face), p, hint, tolerance);
}
inline std::optional<SurfaceFrame> face_surface_frame(const FaceSampler& face, ParameterPair uv) {
  return face_surface_frame(face_view(face), uv);
}

// The unit surface normal at (u, v), with the kernel's fallbacks at
// degenerate points; nothing when none can be formed.
[[nodiscard]] std::optional<core::Vector3> surface_unit_normal(const geometry::Surface& surface, double u, double v);

}  // namespace lv::modeling
