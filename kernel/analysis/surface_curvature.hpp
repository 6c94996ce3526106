#pragma once
// The exact principal curvatures of a solid's face surfaces at every vertex
// of a triangle mesh of it (the display mesh the user sees), for the
// curvature colour map. Each vertex is projected onto the face its face
// range names; the core turns the pairs into the displayed quantity.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/api/body_handle.hpp"
#include "kernel/api/kernel_error.hpp"
#include "kernel/api/mesh_buffers.hpp"

namespace lv::analysis {

inline constexpr std::string_view kSurfaceCurvatureLabel = "surface curvature";
// A vertex's projection accepts its hinted solution within |P| * 1e-7 +
// 1e-9.
inline constexpr double kVertexAcceptanceFactor = 1e-7;
inline constexpr double kVertexAcceptanceFloor = 1e-9;
// A face's vertices are walked in runs of at most this many, each run
// starting without a hint, so that one large face still spreads over the
// worker pool; fixed, so the answer does not depend on the thread count.
inline constexpr std::size_t kVertexRun = 4096;

// (k_max, k_min) of one vertex; both NaN where it got no value.
using CurvaturePair = std::pair<double, double>;

// For each vertex of the mesh (a whole number of position triples) its
// face id: the last face range that names it, ranges that do not fit the
// index list (empty, past its end, or whose end overflows 32 bits) and
// ranges without a face id left out.
[[nodiscard]] std::vector<std::optional<std::uint32_t>> vertex_faces(const api::MeshBuffers& mesh);

// One pair per mesh vertex: planar faces give (0, 0), curved faces the
// principal curvatures at the projected point, positive where the face
// bends away from its normal. Vertices no range names, or named by a face
// id the body lacks, and vertices that cannot be projected stay NaN.
// solid_of's refusal, "empty solid", and the guard's errors under "surface
// curvature".
[[nodiscard]] std::expected<std::vector<CurvaturePair>, api::KernelError> surface_curvature(
    const api::BodyHandle& body, const api::MeshBuffers& mesh);

}  // namespace lv::analysis
