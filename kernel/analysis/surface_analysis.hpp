#pragma once
// The surface-quality analysis of one exact solid: for the chosen faces and
// edges the raw per-face measurements and per-edge continuity samples,
// with the body's size and element counts; and the preparation that both it
// and the curvature at mesh vertices share (the body measured, coarsely
// tessellated, and one analysis context per face looked at).

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "kernel/adapter/face_table.hpp"
#include "kernel/analysis/analysis_options.hpp"
#include "kernel/analysis/edge_continuity.hpp"
#include "kernel/analysis/face_context.hpp"
#include "kernel/analysis/face_quality.hpp"
#include "kernel/api/body_handle.hpp"
#include "kernel/api/kernel_error.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::analysis {

inline constexpr std::string_view kSurfaceAnalysisLabel = "surface analysis";
// The smallest diagonal of a body.
inline constexpr double kMinDiagonal = 1e-6;
// The coarse tessellation's chord tolerance: this fraction of the diagonal,
// kept within the two bounds.
inline constexpr double kSamplingToleranceFactor = 0.001;
inline constexpr double kMinSamplingTolerance = 0.001;
inline constexpr double kMaxSamplingTolerance = 0.5;

struct SurfaceAnalysis {
  // One per chosen face, in the order of the face selection.
  std::vector<FaceAnalysis> faces;
  // One per chosen edge, in the order of the edge selection.
  std::vector<EdgeAnalysis> edges;
  // The body's bounding-box diagonal, at least 1e-6.
  double diagonal = kMinDiagonal;
  std::size_t face_count = 0;
  std::size_t edge_count = 0;
};

// A body ready for the per-face and per-edge jobs: its face table, one
// context per face of the table (none for a face that was not asked for)
// and its diagonal.
struct PreparedFaces {
  adapter::FaceTable table;
  std::vector<std::optional<FaceAnalysisContext>> contexts;
  double diagonal = kMinDiagonal;
};

// The preparation of a solid whose face table is built: "empty solid"
// (kind 5) when it has no bounding box. `faces`, ascending, limits the
// contexts; absent, every face gets one. Runs inside the caller's guard.
[[nodiscard]] std::expected<PreparedFaces, api::KernelError> prepare_solid_faces(
    const topology::Solid& solid, adapter::FaceTable table, std::optional<std::span<const std::uint32_t>> faces);

// The same for a handle: solid_of's refusal first. Also runs inside the
// caller's guard.
[[nodiscard]] std::expected<PreparedFaces, api::KernelError> prepare_body_faces(
    const api::BodyHandle& body, std::optional<std::span<const std::uint32_t>> faces);

// The analysis of the selected faces and edges. Ids beyond the body are
// dropped without notice. solid_of's refusal, "empty solid", and the guard's
// errors under "surface analysis".
[[nodiscard]] std::expected<SurfaceAnalysis, api::KernelError> analyze_body_surfaces(
    const api::BodyHandle& body, const SurfaceAnalysisOptions& options);

}  // namespace lv::analysis
