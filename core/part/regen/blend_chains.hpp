#pragma once
// The pieces with which a fillet or chamfer regeneration turns an edge
// selection into a blend the kernel can make: tangent-continuous edges
// (cylinder seams, splits of a flat face, earlier fillet boundaries) are kept
// out of the selection and explained, a failed blend is retried once along
// the selection's tangent chain, and the note gets its tail.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/adapter/edge_shape.hpp"
#include "kernel/api/body_handle.hpp"
#include "kernel/api/kernel_error.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/interface/kernel_interface.hpp"

namespace lv::part {

// One edge as the kernel's edge listing reports it.
using EdgeInfo = adapter::EdgeDescription;

// Half a degree: the angular tolerance of an exact line or circle tangent.
inline constexpr double kEndTangentTolerance = 0.008726646259971648;

// A unit tangent at an edge end, pointing from the end vertex into the edge,
// with its angular tolerance in radians.
struct EndTangent {
  core::Vector3 direction;
  double tolerance = kEndTangentTolerance;
};

enum class EdgeEnd { Start, End };

// The selector's explicit ids, in their order, that name a smooth edge; ids
// naming no edge are left to the selector resolution.
std::vector<std::uint32_t> smooth_selected_ids(const std::optional<std::vector<std::uint32_t>>& ids,
                                               std::span<const EdgeInfo> edges);

// The edges without the smooth ones, order kept.
std::vector<EdgeInfo> sharp_edges(std::span<const EdgeInfo> edges);

// When every id matched on all edges names a smooth edge (an empty list
// too): "the edge selector matched only tangent-continuous edges [..] (e.g.
// cylinder seams), which cannot be <verb>"; otherwise the failure unchanged.
std::string explain_selection_failure(std::span<const std::uint32_t> matched_on_all, std::span<const EdgeInfo> edges,
                                      std::string_view verb, std::string failure);

// How many of the ids name a smooth edge.
std::size_t count_smooth_edges(std::span<const std::uint32_t> ids, std::span<const EdgeInfo> edges);

// The tangent at one end of an edge from its samples (exact for a line with
// a direction and a circle with centre and axis), or none for degenerate
// samples.
std::optional<EndTangent> edge_end_tangent(const EdgeInfo& edge, EdgeEnd end);

// Two end tangents at a shared vertex continue each other when they are
// nearly opposite: t1 . t2 < -cos(a1 + a2).
bool tangents_continue(const EndTangent& a, const EndTangent& b);

// The selection grown along sharp edges that continue it tangentially at
// vertices with exactly one such continuation; ascending ids, always holding
// the whole selection.
std::vector<std::uint32_t> extend_tangent_chain(std::span<const std::uint32_t> selected,
                                                std::span<const EdgeInfo> edges);

// One blend request on one body; the size (radius or chamfer distance) is
// already checked > 0.
struct BlendRequest {
  const interface::Modeler& modeler;
  api::BodyHandle body;
  double size = 0.0;
  bool chamfer = false;
  bool curvature_continuous = false;  // fillets only
};

struct BlendResult {
  api::BodyHandle body;
  std::vector<std::string> warnings;
};

// The curvature-continuous fillet (with its warnings) or the plain blend
// (none) of the edges; kernel failures unchanged.
std::expected<BlendResult, api::KernelError> run_blend(const BlendRequest& request,
                                                       std::span<const std::uint32_t> edge_ids);

// "; curvature-continuous (G2) profile" for a G2 blend, then "; warning: <w>"
// for each warning.
std::string blend_note_suffix(bool curvature_continuous, std::span<const std::string> warnings);

}  // namespace lv::part
