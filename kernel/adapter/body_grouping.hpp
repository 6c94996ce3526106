#pragma once
// Body grouping: a list of bodies split into groups whose members keep clear
// of one another, so that the core's batched regeneration can join each
// group into one body without intersecting its members and use the joined
// bodies in the Boolean steps that follow.
//
// The test is conservative: two bodies count as apart only when a direction
// is found along which their sampled points stay more than a clearance
// apart (the axes, the normals of either body's planar faces, the line
// between their centroids).

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "kernel/api/body_handle.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::adapter {

// The sampling tolerance of a probe: this fraction of its box diagonal (the
// diagonal at least 0.001), at least the floor.
inline constexpr double kProbeToleranceFactor = 0.002;
inline constexpr double kMinProbeTolerance = 0.001;
inline constexpr double kMinProbeDiagonal = 0.001;
// A body bounded by planes alone has a margin of this fraction of its
// diagonal; any other of twice its sampling tolerance.
inline constexpr double kPlanarMarginFactor = 1e-6;
// At most this many distinct plane normals per probe; normals whose absolute
// dot product exceeds the second count as one.
inline constexpr std::size_t kMaxProbeNormals = 64;
inline constexpr double kSameNormalDot = 0.999999999999;

// What grouping knows of one body.
struct ProximityProbe {
  std::vector<core::Point3> points;          // every position of every face mesh
  std::vector<core::Vector3> plane_normals;  // distinct unit normals of planar faces
  core::Point3 bbox_min;
  core::Point3 bbox_max;
  double margin = 0.0;
  core::Point3 centroid;  // the mean of the points
};

// The probe of a solid; none when it has no box, no mesh position or a
// position with a non-finite coordinate.
[[nodiscard]] std::optional<ProximityProbe> proximity_probe(const topology::Solid& solid);

// Whether b keeps clear of m: along x, y or z, one of either body's plane
// normals, or the direction between their centroids, their points are more
// than 2 (margin b + margin m) apart.
[[nodiscard]] bool keeps_clear(const ProximityProbe& b, const ProximityProbe& m);

// The groups of body indices, each ascending, in the order they were opened:
// every body joins the first group whose members it all keeps clear of, or
// opens a new one. A body that is no usable solid (a face, a mesh-only or a
// foreign body, no probe) is a group of its own that takes no other member.
// The probes are built on the worker pool, each job first checking a clone of
// the caller's cancel token; the grouping checks it before each group it
// tries. There is no guard: a cancellation or a crash
// unwinds to the caller.
[[nodiscard]] std::vector<std::vector<std::size_t>> batch(std::span<const api::BodyHandle> bodies);

}  // namespace lv::adapter
