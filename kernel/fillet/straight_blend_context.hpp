#pragma once
// The exact blend of straight edges between flat faces: the per-shell
// context the builder reads (faces, their planes, which faces hold each edge,
// which edges end at each vertex, the model scale and the request), and the
// builder's outcome: the new faces of the shell, or why the shell could not
// be blended (outside what the builder handles, or the construction broke
// down).

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "kernel/core/vector.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::fillet {

// The plane of a planar face, its unit normal in the face's own sense (out
// of the solid for a face of a closed shell).
struct FacePlane {
  core::Point3 origin;
  core::Vector3 normal;
};

// The plane of a face as the face uses it (the plane inverted for a face
// whose flag is clear), or nothing when its surface is not a Plane.
[[nodiscard]] std::optional<FacePlane> face_plane(const topology::Face& face);

struct StraightBlendContext {
  // A copy of the shell's faces; a face is named by its index here.
  std::vector<topology::Face> faces;
  // Per face: its plane, or nothing when its surface is not a Plane.
  std::vector<std::optional<FacePlane>> planes;
  // Edge identity -> the faces whose boundary holds it, increasing, once each.
  std::unordered_map<const void*, std::vector<std::size_t>> edge_faces;
  // Vertex identity -> the edges ending there, in the order first met (an
  // edge once per end at the vertex).
  std::unordered_map<const void*, std::vector<topology::Edge>> vertex_edges;
  // The faces as handed in.
  std::span<const topology::Face> shell;
  // Diagonal of the box around every edge end, at least 0.001.
  double scale = 0.0;
  // Fillet radius or chamfer distance.
  double size = 0.0;
  bool chamfer = false;
  bool curvature_continuous = false;

  // Linear tolerance of the builder: max(scale, 1) x 1e-7.
  [[nodiscard]] double tolerance() const;
  // The faces of an edge (empty when the edge is not in the shell).
  [[nodiscard]] const std::vector<std::size_t>& faces_of(const topology::Edge& edge) const;
  // The edges at a vertex (empty when the vertex is not in the shell).
  [[nodiscard]] const std::vector<topology::Edge>& edges_at(const topology::Vertex& vertex) const;
};

// The builder's answers.
struct Built {
  std::vector<topology::Face> faces;
  std::vector<std::string> notes;
};
// Outside what the exact builder handles.
struct Unsupported {
  std::string reason;
};
// The construction cannot be completed (typically a size too large).
struct Failed {
  std::string reason;
};
using BlendOutcome = std::variant<Built, Unsupported, Failed>;

// A step's refusal: Unsupported or Failed with its message.
struct BlendStop {
  bool unsupported = false;
  std::string message;
  friend bool operator==(const BlendStop&, const BlendStop&) = default;
};
[[nodiscard]] inline BlendStop unsupported_stop(std::string message) { return {true, std::move(message)}; }
[[nodiscard]] inline BlendStop failed_stop(std::string message) { return {false, std::move(message)}; }
[[nodiscard]] BlendOutcome outcome_of(BlendStop stop);

template <class T>
using BlendResult = std::expected<T, BlendStop>;

// The context of one shell (faces in the caller's order) for a blend of the
// given size.
[[nodiscard]] StraightBlendContext straight_blend_context(std::span<const topology::Face> faces, double size,
                                                          bool chamfer, bool curvature_continuous);

// The exact straight-edge blend of the selected edges of one shell: builds
// the context and runs the builder; the builder's outcome unchanged.
[[nodiscard]] BlendOutcome straight_edge_blend(std::span<const topology::Face> faces,
                                               std::span<const topology::Edge> selected, double size, bool chamfer,
                                               bool curvature_continuous);

}  // namespace lv::fillet
