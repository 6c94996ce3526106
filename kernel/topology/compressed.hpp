#pragma once
// The index form of a solid: per shell, a list of points, a list of edges
// naming their two points by index with a copy of their curve, and a list of
// faces whose wires name edges by index and orientation with a copy of their
// surface; stable ids and attributes go with it. It is the exchange form of
// the body text, STEP export, the shell operation and the Booleans.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "kernel/core/vector.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/topology/attributes.hpp"
#include "kernel/topology/elements.hpp"
#include "kernel/topology/topology_error.hpp"

namespace lv::topology {

// The index form is generic over its curve and surface types: the kernel's
// own geometry, or a reader's converted geometry before it becomes the
// kernel's (an imported shell).
template <class C>
struct BasicCompressedEdge {
  // First and second vertex index, in the edge's stored direction.
  std::array<std::uint64_t, 2> vertices{};
  C curve;
};

struct CompressedEdgeIndex {
  std::uint64_t index = 0;
  // True when the wire uses the edge in its stored direction.
  bool orientation = true;
  friend bool operator==(const CompressedEdgeIndex&, const CompressedEdgeIndex&) = default;
};

template <class S>
struct BasicCompressedFace {
  std::vector<std::vector<CompressedEdgeIndex>> boundaries;
  // The face's raw orientation flag.
  bool orientation = true;
  S surface;
};

template <class C, class S>
struct BasicCompressedShell {
  std::vector<core::Point3> vertices;
  std::vector<BasicCompressedEdge<C>> edges;
  std::vector<BasicCompressedFace<S>> faces;
  // All three present or all three absent.
  std::optional<std::vector<StableId>> vertex_stable_ids;
  std::optional<std::vector<StableId>> edge_stable_ids;
  std::optional<std::vector<StableId>> face_stable_ids;
};

using CompressedEdge = BasicCompressedEdge<geometry::Curve>;
using CompressedFace = BasicCompressedFace<geometry::Surface>;
using CompressedShell = BasicCompressedShell<geometry::Curve, geometry::Surface>;

struct CompressedSolid {
  std::vector<CompressedShell> boundaries;
  std::optional<StableIdAllocator> id_allocator;
  // Present only when some attribute table has an entry.
  std::optional<SolidAttributes> attributes;
};

// Numbers vertices and edges in order of first appearance (face order, wire
// order, stored edge order; an edge's first vertex before its second) and
// copies each point, curve and surface once under its own cell lock.
[[nodiscard]] CompressedShell compress_shell(std::span<const Face> faces);
[[nodiscard]] CompressedSolid compress_solid(const Solid& solid);

// Rebuilds the faces with new cells, sharing within the shell as it was.
// Every index is checked: InvalidIndex, SameVertex, then the face checks of
// Face::try_new.
std::expected<std::vector<Face>, TopologyError> extract_shell(CompressedShell&& shell);
// No shell check is run on the result.
std::expected<Solid, TopologyError> extract_solid(CompressedSolid&& solid);

}  // namespace lv::topology
