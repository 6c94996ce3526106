#pragma once
// Edge classification: for every edge of a solid, the faces it separates,
// whether those two faces meet smoothly, and where they meet at an angle
// whether the edge is convex or concave. Face deletion recognises fillet and
// chamfer strips with it; the face classification returns the whole table.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kernel/adapter/face_table.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::adapter {

// Two faces meet tangentially when their unit normals at the edge's midpoint
// agree more than this (about 0.81 degrees).
inline constexpr double kTangentEdgeDot = 0.9999;

enum class Convexity : std::uint8_t { Concave = 0, Convex = 1, Undefined = 2 };

struct EdgeClass {
  std::vector<std::uint32_t> faces;  // the adjacent face ids, as the face table lists them
  std::uint32_t edge = 0;            // the edge's position in the face table
  bool tangent = false;
  Convexity convexity = Convexity::Undefined;
  friend bool operator==(const EdgeClass&, const EdgeClass&) = default;
};

// One class per edge of the table, in its order. An edge without exactly two
// different faces, or where a normal cannot be found, is neither tangent nor
// of defined convexity; a tangent edge has none either. Convexity follows the
// edge's direction as the first face walks it (its loops in the face's own
// sense): convex when (n_a x n_b) . T > 0.
[[nodiscard]] std::vector<EdgeClass> classify_edges(const FaceTable& table);

// The first face of the edge's list that is not `face`, or `face` when every
// listed face is it. An edge the table does not hold is a fault.
[[nodiscard]] std::uint32_t face_across(const FaceTable& table, std::uint32_t face, const topology::Edge& edge);

// The edge's class entries; false and Undefined for an edge not in the table.
[[nodiscard]] bool edge_is_tangent(const FaceTable& table, std::span<const EdgeClass> classes,
                                   const topology::Edge& edge);
[[nodiscard]] Convexity edge_convexity(const FaceTable& table, std::span<const EdgeClass> classes,
                                       const topology::Edge& edge);

}  // namespace lv::adapter
