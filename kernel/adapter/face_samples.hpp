#pragma once
// Small sampling services of the face-editing, shell and draft operations:
// sample points of a face with outward normals, the nearest-sample start for
// point-to-surface searches (with a per-thread registry that keeps 25 x 25
// sample grids of the surfaces a tracing run asks about again and again), the
// edges of a boundary wire in the face's own sense, and two point routines.

#include <memory>
#include <optional>
#include <vector>

#include "kernel/core/matrix.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/geometry/surface_search.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::adapter {

// Divisions of the sample grid of a surface in each direction.
inline constexpr std::size_t kGridDivisions = 24;
// Points sampled along an edge of a face on an unbounded surface.
inline constexpr std::size_t kBoundarySampleDivisions = 8;
// Trials of the searches that project boundary samples onto the surface.
inline constexpr std::size_t kSampleSearchTrials = 100;

struct FaceSamples {
  std::vector<core::Point3> points;
  std::vector<core::Vector3> normals;  // unit, outward for the face
};

// N x N samples over the face's parameter box (the surface's range when the
// face has no box; v over [0, 2 pi] when that range is unbounded in v), each
// point with the face's outward unit normal; samples without a normal or with
// a non-finite point are left out. A surface unbounded in u gives instead 9
// samples along every boundary edge that project onto the surface.
[[nodiscard]] FaceSamples face_samples(const topology::Face& face, std::size_t n);

// One sample of a surface's grid: its parameters and point.
struct GridSample {
  double u = 0.0;
  double v = 0.0;
  core::Point3 point;
};
// 25 x 25 samples, u outer and v inner.
using SurfaceGrid = std::vector<GridSample>;

// One entry of a thread's grid registry: the identity of a stored surface
// (the address of its shared cell, never an equal copy) and its grid, built
// on first use.
struct GridRegistryEntry {
  const void* surface = nullptr;
  std::shared_ptr<const SurfaceGrid> grid;
};

// Replaces the calling thread's registry and returns the previous entries.
std::vector<GridRegistryEntry> install_grid_registry(std::vector<GridRegistryEntry> entries);

// Installs a registry for the life of the scope and puts the previous one
// back when the scope ends, also when it is left by an exception.
class ScopedGridRegistry {
 public:
  explicit ScopedGridRegistry(std::vector<GridRegistryEntry> entries)
      : previous_(install_grid_registry(std::move(entries))) {}
  ScopedGridRegistry(const ScopedGridRegistry&) = delete;
  ScopedGridRegistry& operator=(const ScopedGridRegistry&) = delete;
  ~ScopedGridRegistry() { install_grid_registry(std::move(previous_)); }

 private:
  std::vector<GridRegistryEntry> previous_;
};

// A start for a point-to-surface search: the parameters of the grid sample
// nearest to p (the first in grid order among equals). A surface registered
// on this thread under `identity` keeps its grid in the registry; otherwise
// the same samples are searched directly. None when the surface's u range is
// unbounded, or its v range is and it is not a surface of revolution.
[[nodiscard]] std::optional<geometry::SurfaceParameter> nearest_grid_parameter(const geometry::Surface& surface,
                                                                               const core::Point3& p,
                                                                               const void* identity = nullptr);

// The edges of one boundary wire as the face uses them: as stored for a face
// whose orientation is true, otherwise last to first with each edge inverted.
[[nodiscard]] std::vector<topology::Edge> face_boundary_edges(const topology::Wire& wire, bool face_orientation);

// M (p, 1) divided by its fourth component.
[[nodiscard]] core::Point3 transform_point_homogeneous(const core::Matrix4& m, const core::Point3& p);

// (b - a) less its component along the unit direction d.
[[nodiscard]] core::Vector3 perpendicular_part(const core::Point3& a, const core::Point3& b, const core::Vector3& d);

}  // namespace lv::adapter
