#pragma once
// The plain two-way conversion between the kernel's shells and the fillet
// engine's form. On the way in every surface becomes its NURBS form (a plane
// its bilinear patch) and every edge curve its NURBS form; on the way back
// NURBS curves and surfaces stay NURBS, parameter segments become parameter
// curves and engine intersections kernel intersection curves led by a
// degree-1 curve through 17 of their points. Sharing is kept both ways: an
// edge used by two faces becomes one edge used by both, a vertex shared by
// several edges one vertex. Converted edges and faces carry id 0; vertices
// keep their ids. The input is never changed.

#include <expected>
#include <optional>
#include <unordered_map>

#include "kernel/fillet/fillet_error.hpp"
#include "kernel/fillet/fillet_shell.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::fillet {

// The messages of the two failures, as UnsupportedGeometry.
inline constexpr std::string_view kToEngineFailure = "failed to convert shell curves or surfaces to NURBS";
inline constexpr std::string_view kFromEngineFailure = "failed to convert internal shell back to external types";

// The caches of one conversion of one shell into the engine's form: kernel
// edge (curve cell) to its engine edge (stored forward), kernel vertex to its
// engine vertex.
struct EngineConversion {
  std::unordered_map<const void*, FilletEdge> edges;
  std::unordered_map<const void*, topology::Vertex> vertices;
};

// One edge, oriented like the kernel edge; none for a curve without a NURBS
// form (a parameter curve, or an intersection led by one).
[[nodiscard]] std::optional<FilletEdge> edge_to_engine(const topology::Edge& edge, EngineConversion& conversion);
[[nodiscard]] std::optional<FilletWire> wire_to_engine(const topology::Wire& wire, EngineConversion& conversion);
// A face: its wires, its surface's NURBS form in a new cell, id 0, its
// orientation; none when an edge or the surface has no NURBS form.
[[nodiscard]] std::optional<FilletFace> face_to_engine(const topology::Face& face, EngineConversion& conversion);
// Every face of the shell in order; UnsupportedGeometry with kToEngineFailure
// at the first face that cannot be converted.
[[nodiscard]] std::expected<FilletShell, FilletError> shell_to_engine(const topology::Shell& shell);

// The caches of one conversion back: engine edge (curve cell) to its kernel
// edge (stored forward), engine vertex to its kernel vertex.
struct KernelConversion {
  std::unordered_map<const void*, topology::Edge> edges;
  std::unordered_map<const void*, topology::Vertex> vertices;
};

[[nodiscard]] topology::Edge edge_from_engine(const FilletEdge& edge, KernelConversion& conversion);
[[nodiscard]] topology::Wire wire_from_engine(const FilletWire& wire, KernelConversion& conversion);
// A face over its converted wires; none when the wires fail the face's wire
// checks.
[[nodiscard]] std::optional<topology::Face> face_from_engine(const FilletFace& face, KernelConversion& conversion);
// Every face in order; UnsupportedGeometry with kFromEngineFailure at the first
// face that cannot be converted.
[[nodiscard]] std::expected<topology::Shell, FilletError> shell_from_engine(const FilletShell& shell);

}  // namespace lv::fillet
