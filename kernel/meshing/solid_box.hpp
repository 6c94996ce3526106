#pragma once
// The axis-aligned box of a solid from its vertices and sampled edges, and
// the bounding-box operation on a body handle.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/api/body_handle.hpp"
#include "kernel/api/bounding_box.hpp"
#include "kernel/api/kernel_error.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/topology/body.hpp"
#include "kernel/topology/compressed.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::meshing {

// Segments per edge when a box samples the edges.
inline constexpr std::size_t kBoxEdgeSegments = 16;
inline constexpr std::string_view kBoundingBoxLabel = "bounding box";
inline constexpr std::string_view kEmptySolidMessage = "empty solid";
inline constexpr std::string_view kEmptyMeshOnlyBodyMessage = "empty mesh-only body";

// Each shell's edges once (identity of the curve cell), in the order the
// shell's faces, their wires and the wires' edges first reach them; one list
// per shell, in shell order.
[[nodiscard]] std::vector<std::vector<topology::Edge>> shell_edge_lists(std::span<const topology::Shell> shells);

// n + 1 points of the edge's curve at equal parameter steps over the curve's
// range, from the edge's front vertex to its back vertex (curve_sample_points
// along the edge). A curve with an unbounded range throws KernelFault; n = 0
// is taken as 1.
[[nodiscard]] std::vector<core::Point3> edge_sample_points(const topology::Edge& edge, std::size_t n);

// The box of a shell in index form before its faces are built (an imported
// shell, whose closed edges have one vertex): its points, 17 samples of every
// edge's curve over its range (curves with an unbounded range are left out)
// and, for a face without edges on a surface other than a plane, 17 x 17
// points of its surface over its parameter range; points with a non-finite
// coordinate are skipped. None when no point remains.
[[nodiscard]] std::optional<api::BoundingBox> compressed_shell_box(const topology::CompressedShell& shell);

// n + 1 points of the edge's curve at equal parameter steps over the curve's
// range: from the edge's front vertex to its back vertex when `along_edge`,
// else in the curve's own direction. An intersection curve's points, for a
// count that divides 24 or 16, are every k-th of its 49 steps located once
// for its content (the same for every count and either direction: a walk's
// point at a step's parameter is where the surfaces meet in the normal
// plane there, which the direction and the count change only by the
// rounding of the parameter and the iteration). Unbounded ranges throw
// KernelFault as edge_sample_points does; n = 0 is taken as 1.
[[nodiscard]] std::vector<core::Point3> curve_sample_points(const topology::Edge& edge, std::size_t n,
                                                            bool along_edge);

// The parameters on `surface` of those samples of an intersection edge
// (curve_sample_points at a count that divides 24 or 16) where the walk located
// them there: surface is one of its curve's two NURBS surfaces (the same
// net); none for a sample the walk snapped to a vertex. Empty for any other
// edge, count or surface.
[[nodiscard]] std::vector<std::optional<std::pair<double, double>>> curve_sample_surface_parameters(
    const topology::Edge& edge, std::size_t n, bool along_edge, const geometry::NurbsSurface& surface);

// The parameters on both of its curve's surfaces (u0, v0, u1, v1; NaN where
// the walk snapped the sample to a vertex) of those samples of an
// intersection edge (curve_sample_points at a count that divides 24 or 16)
// where its walk located them. Empty for any other edge or count.
[[nodiscard]] std::vector<std::array<double, 4>> curve_sample_walk_parameters(const topology::Edge& edge,
                                                                             std::size_t n, bool along_edge);

// The curve parameters of those samples of an intersection edge
// (curve_sample_points at a count that divides 24 or 16): the steps its walk
// located them at. Empty for any other edge or count.
[[nodiscard]] std::vector<double> curve_sample_walk_steps(const topology::Edge& edge, std::size_t n, bool along_edge);

// The box around every face's edge start vertices and 17 samples of every
// edge, and of a face without edges 17 x 17 points of its surface over its
// parameter range; points with a non-finite coordinate are skipped. None
// when no point remains. Other faces' interiors are not sampled.
[[nodiscard]] std::optional<api::BoundingBox> solid_bounding_box(const topology::Solid& solid);
// The same box for shells of a solid, read where they are.
[[nodiscard]] std::optional<api::BoundingBox> shells_bounding_box(std::span<const topology::Shell> shells);

// One wire's share of that box: the box of its edges' start vertices and
// samples, and the bounds (bit k for min[k], bit 3 + k for max[k]) that one
// of them reached with a zero of each sign. A box met in another order than
// the body's walk has the same doubles but for the sign of a zero bound,
// which the bits tell.
struct WireBoxPart {
  api::BoundingBox box = api::BoundingBox::empty();
  std::uint8_t positive_zeros = 0;
  std::uint8_t negative_zeros = 0;
};

// The box of shells_bounding_box, the same doubles, from the parts of the
// shells' wires: parts[n][w] for wire w of the n-th face in shell and face
// order, those not given measured and filled in (the list is sized to the
// faces and wires first). A body cut again and again keeps most of its
// wires, whose parts the cut that made it carries (far_holes.hpp); where a
// zero bound would take its sign from the order the parts are met in (a
// zero of each sign reaches it), the shells are boxed edge by edge.
[[nodiscard]] std::optional<api::BoundingBox> shells_bounding_box_from_parts(
    std::span<const topology::Shell> shells, std::vector<std::vector<std::optional<WireBoxPart>>>& parts);

// The same box for the solid of a body, kept in the body's memo (taken from
// there when an earlier operation measured it); without a memo computed.
[[nodiscard]] std::optional<api::BoundingBox> solid_bounding_box(const topology::Solid& solid,
                                                                 const topology::SolidMemo* memo);

// The box of a body: a mesh-only body's stored box ("empty mesh-only body"
// when it is empty), otherwise the solid's box under the crash guard ("empty
// solid" when it has none).
[[nodiscard]] std::expected<api::BoundingBox, api::KernelError> bounding_box(const api::BodyHandle& body);

}  // namespace lv::meshing
