#pragma once
// The two-way conversion between the kernel's shells and the fillet engine's
// form. On the way in every surface becomes its NURBS form (a plane its
// bilinear patch; a surface without an exact form, such as a T-spline, a
// 65 x 65 bilinear grid of its points) and every edge curve its NURBS form;
// each (NURBS form, kernel original) pair is recorded. On the way back a
// NURBS curve or surface exactly equal to a recorded form becomes a copy of
// the recorded original again (planes stay planes, lines lines); when the
// records are read, a new face whose NURBS surface is a torus or a cone to
// rounding (an exact revolved blend) gets that surface, its seam on the
// face's boundary; other NURBS stay NURBS, parameter segments become
// parameter curves and engine
// intersections kernel intersection curves led by a degree-1 curve through
// 17 of their points. Sharing is kept both ways: an edge used by two faces
// becomes one edge used by both, a vertex shared by several edges one
// vertex. Converted edges and faces carry id 0; vertices keep their ids. The
// input is never changed.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kernel/fillet/fillet_error.hpp"
#include "kernel/fillet/fillet_shell.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::fillet {

// The messages of the two failures, as UnsupportedGeometry.
inline constexpr std::string_view kToEngineFailure = "failed to convert shell curves or surfaces to NURBS";
inline constexpr std::string_view kFromEngineFailure = "failed to convert internal shell back to external types";

// Divisions of the bilinear grid that stands in for a surface without an
// exact NURBS form: (64 + 1) x (64 + 1) points.
inline constexpr std::size_t kFallbackGridDivisions = 64;
// Two points are the ends of an engine edge when every coordinate differs by
// at most this.
inline constexpr double kEngineEdgeEndTolerance = 1e-6;

// What each curve and surface handed to the engine was made from, in
// conversion order: read by the way back to restore untouched geometry.
// Each list is found by form through a table of the forms' content digests
// (zeros of either sign hashed alike, as they compare equal), so that the
// way back looks up every edge and face of a large shell without passing
// over every record.
struct ConversionRecords {
  std::vector<std::pair<NurbsCurve, geometry::Curve>> curves;
  std::vector<std::pair<NurbsSurface, geometry::Surface>> surfaces;

  void add_curve(NurbsCurve form, geometry::Curve original);
  void add_surface(NurbsSurface form, geometry::Surface original);
  // The original of the first record, in recording order, whose form is
  // equal to `form`; null when none is.
  [[nodiscard]] const geometry::Curve* original_curve(const NurbsCurve& form) const;
  [[nodiscard]] const geometry::Surface* original_surface(const NurbsSurface& form) const;

 private:
  // Positions in the lists by form digest, ascending.
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> curve_positions_;
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> surface_positions_;
};

// The caches of one conversion of one shell into the engine's form: kernel
// edge (curve cell) to its engine edge (stored forward), kernel vertex to its
// engine vertex; and the records of the conversion.
struct EngineConversion {
  std::unordered_map<const void*, FilletEdge> edges;
  std::unordered_map<const void*, topology::Vertex> vertices;
  ConversionRecords records;
};

// The engine's NURBS form of a kernel surface: the exact form where there is
// one, else the fallback grid over the surface's parameter ranges; none when
// the grid is needed and a range is unbounded.
[[nodiscard]] std::optional<NurbsSurface> engine_surface_form(const geometry::Surface& surface);
// The bilinear interpolation of the surface's (n + 1) x (n + 1) points at
// even steps of its ranges, n = kFallbackGridDivisions, over [0, 1]^2; none
// for an unbounded range.
[[nodiscard]] std::optional<NurbsSurface> fallback_grid_surface(const geometry::Surface& surface);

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
// The same for a list of faces, with the caller's conversion (its records
// serve the way back).
[[nodiscard]] std::expected<FilletShell, FilletError> faces_to_engine(std::span<const topology::Face> faces,
                                                                      EngineConversion& conversion);

// The first edge of the wire, in wire order, whose oriented ends are a and b
// in either pairing, each coordinate within kEngineEdgeEndTolerance. Ends do
// not tell apart two edges between the same two vertices (the halves of a
// closed rim, a line and the arc over it): a converted edge's own engine edge
// is the conversion's entry for it.
[[nodiscard]] std::optional<FilletEdge> find_engine_edge(core::Point3 a, core::Point3 b, const FilletWire& wire);
// The first such edge over the faces in order and their wires in order;
// EdgeNotFound when there is none.
[[nodiscard]] std::expected<FilletEdge, FilletError> find_engine_edge(core::Point3 a, core::Point3 b,
                                                                      const FilletShell& shell);

// The caches of one conversion back: engine edge (curve cell) to its kernel
// edge (stored forward), engine vertex to its kernel vertex; and the records
// of the conversion in, when there was one (none: everything stays NURBS).
struct KernelConversion {
  std::unordered_map<const void*, topology::Edge> edges;
  std::unordered_map<const void*, topology::Vertex> vertices;
  const ConversionRecords* records = nullptr;
};

[[nodiscard]] topology::Edge edge_from_engine(const FilletEdge& edge, KernelConversion& conversion);
[[nodiscard]] topology::Wire wire_from_engine(const FilletWire& wire, KernelConversion& conversion);
// A face over its converted wires; none when the wires fail the face's wire
// checks.
[[nodiscard]] std::optional<topology::Face> face_from_engine(const FilletFace& face, KernelConversion& conversion);
// Every face in order; UnsupportedGeometry with kFromEngineFailure at the first
// face that cannot be converted.
[[nodiscard]] std::expected<topology::Shell, FilletError> shell_from_engine(const FilletShell& shell);
// The same, restoring recorded geometry.
[[nodiscard]] std::expected<std::vector<topology::Face>, FilletError> faces_from_engine(
    const FilletShell& shell, const ConversionRecords& records);

// The size the conversions' and fits' tolerances follow: twice the largest
// distance of the faces' vertices from their mean (a box's diagonal for a
// box). Unlike the diagonal of the box round the vertices in the model's
// axes it does not change when the part is turned, so that its tolerances
// (and the fits they choose) are the same wherever the part stands; 0
// without a vertex.
[[nodiscard]] double vertex_extent(std::span<const topology::Face> faces);

}  // namespace lv::fillet
