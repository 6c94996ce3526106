#pragma once
// A face of an existing body looked at through samples, and the numeric
// services on it that loft end conditions (and the boundary surface) use: a
// parameter pair kept inside the face's domain, the parameters of the face
// point nearest to a given point, and the face's local geometry there.
//
// None of these fails with an error: a missing answer is an absent result,
// and callers judge distances against their own tolerances.

#include <optional>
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

struct BoundarySample {
  ParameterPair uv;
  core::Point3 point;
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
  std::vector<BoundarySample> boundary_samples;
};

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
[[nodiscard]] ParameterPair clamp_to_face_domain(const FaceSampler& face, ParameterPair uv);

// A damped Newton descent of the distance from the start: the distance and
// parameters where it stopped; nothing when the start distance is not finite.
[[nodiscard]] std::optional<std::pair<double, ParameterPair>> refine_face_parameters(const FaceSampler& face,
                                                                                     core::Point3 p,
                                                                                     ParameterPair start);

// The parameters of the face point nearest to p: closed forms for planes,
// spheres and tori, else refinements from the hint, the nearest grid and
// boundary samples and a general search; the tolerance only lets the search
// stop early.
[[nodiscard]] std::optional<ParameterPair> face_point_parameters(const FaceSampler& face, core::Point3 p,
                                                                 std::optional<ParameterPair> hint, double tolerance);

[[nodiscard]] std::optional<SurfaceFrame> face_surface_frame(const FaceSampler& face, ParameterPair uv);

// The unit surface normal at (u, v), with the kernel's fallbacks at
// degenerate points; nothing when none can be formed.
[[nodiscard]] std::optional<core::Vector3> surface_unit_normal(const geometry::Surface& surface, double u, double v);

}  // namespace lv::modeling
