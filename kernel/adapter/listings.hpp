#pragma once
// The face and edge listings of a solid, for the core's face and edge
// selectors, feature regeneration, recognition, drawing projection and
// design check: every face's boundary as point loops with the plane of a
// planar face, and every edge as a line, circle or other curve with the flag
// that says whether its two faces meet smoothly.
//
// Faces are numbered from 0 over the shells in order and, within a shell, in
// face order; edges over the shells in the order the faces' wires first reach
// them. These numbers are the face and edge ids the analysis queries take.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "kernel/adapter/edge_shape.hpp"
#include "kernel/api/body_handle.hpp"
#include "kernel/api/kernel_error.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::adapter {

inline constexpr std::string_view kFaceListingLabel = "face listing";
inline constexpr std::string_view kEdgeListingLabel = "edge listing";
// Segments per edge of a face loop and of a listed edge.
inline constexpr std::size_t kFaceLoopEdgeSegments = 16;
inline constexpr std::size_t kListedEdgeSegments = 32;
// A loop sample is dropped when each coordinate is within this of the last
// point kept.
inline constexpr double kLoopPointMerge = 1e-12;

struct FaceOutline {
  // Planar face: the unit normal of its plane oriented with the face (out of
  // a correctly oriented solid), and the plane's origin point.
  std::optional<core::Vector3> normal;
  std::optional<core::Point3> origin;
  // One loop per boundary wire in the face's order, walked in the face's
  // sense, without repeated or closing points.
  std::vector<std::vector<core::Point3>> loops;
  std::uint32_t face_id = 0;
  // The face's surface is a plane.
  bool planar = false;

  friend bool operator==(const FaceOutline&, const FaceOutline&) = default;
};

// The outline of one face: its loops from 17 samples per edge and, for a
// plane (reversed first for a reversed face), its unit normal and origin.
[[nodiscard]] FaceOutline face_outline(const topology::Face& face, std::uint32_t face_id);

// One outline per face. A mesh-only body gives an empty list; other bodies
// that are no solid give solid_of's error. Guarded as "face listing".
[[nodiscard]] std::expected<std::vector<FaceOutline>, api::KernelError> list_faces(const api::BodyHandle& body);

// One description per edge from 33 samples, with `smooth` from the shell's
// smooth-edge map (0 for an edge not in it). A mesh-only body gives an empty
// list; other bodies that are no solid give solid_of's error. Guarded as
// "edge listing".
[[nodiscard]] std::expected<std::vector<EdgeDescription>, api::KernelError> list_edges(const api::BodyHandle& body);

}  // namespace lv::adapter
