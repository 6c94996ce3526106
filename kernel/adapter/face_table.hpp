#pragma once
// The bridge between face ids (a face's position when the faces of all shells
// of a solid are counted shell by shell, the ids of MeshBuffers) and the
// shells that hold the faces, with every edge once and the faces that use
// it; and the assembly of a solid from shells an operation has built.

#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kernel/api/kernel_error.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::adapter {

// Every face by id with its place, every distinct edge once, and for each
// edge the faces whose boundary uses it. Face copies have their own loop
// lists over the shared edges and share the surface cell. Built for one
// operation and dropped at its end (dropping it releases exactly the
// references it holds).
struct FaceTable {
  std::vector<topology::Face> faces;
  // (shell index, position within the shell) per face id.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> locations;
  // Forward (orientation set), shell by shell in first-met order.
  std::vector<topology::Edge> edges;
  // Ascending face ids per edge, once per use (a seam lists its face twice).
  std::vector<std::vector<std::uint32_t>> edge_faces;
  // An edge's identity (its curve cell) to its position in `edges`.
  std::unordered_map<const void*, std::uint32_t> edge_index;
};

// Shell index to the distinct positions of the given faces within it, in
// the order the ids were first given.
using FaceIdSet = std::map<std::uint64_t, std::vector<std::uint64_t>>;

[[nodiscard]] FaceTable face_lookup_table(std::span<const topology::Shell> shells);

// Sorts face ids into per-shell sets; "face id {} does not exist (body has {}
// faces)" (kind 0) for the first id beyond the table.
[[nodiscard]] std::expected<FaceIdSet, api::KernelError> group_faces_by_shell(const FaceTable& table,
                                                                             std::span<const std::uint32_t> ids);

// A solid of the shells, in order, once every shell is closed ("{label}
// produced an open shell (shell {i}: {condition})") and passes the shell
// check ("{label} produced an invalid solid: {topology error}"); both kind 5.
// The solid gets a fresh id allocator and no attributes; faces keep their ids.
[[nodiscard]] std::expected<topology::Solid, api::KernelError> solid_from_shells(std::vector<topology::Shell> shells,
                                                                                 std::string_view label);

}  // namespace lv::adapter
