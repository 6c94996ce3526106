#pragma once
// What the viewport's curvature displays show: combs along edges (from the
// kernel for exact bodies, else from the display mesh's edge polylines) and
// one curvature value per display-mesh vertex with its range and
// percentiles.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/document/values/command_error.hpp"
#include "kernel/analysis/curvature_combs.hpp"
#include "kernel/api/mesh_buffers.hpp"
#include "kernel/core/vector.hpp"

namespace lv::surface_analysis {

struct CurvatureComb {
  std::string body_id{};
  std::uint32_t edge_id = 0;
  std::vector<core::Point3> points{};
  // Unit tooth directions toward the centre of curvature, or zero.
  std::vector<core::Vector3> dirs{};
  std::vector<double> curvature{};  // 1/mm
  friend bool operator==(const CurvatureComb&, const CurvatureComb&) = default;
};

enum class CurvatureKind : std::uint8_t { Gaussian, Mean, Max, Min, MaxAbs };
inline constexpr std::array<std::string_view, 5> kCurvatureKindWords = {"gaussian", "mean", "max", "min", "maxAbs"};
[[nodiscard]] std::string_view curvature_kind_word(CurvatureKind kind) noexcept;

struct CurvatureField {
  std::string body_id{};
  CurvatureKind kind = CurvatureKind::Mean;
  std::vector<float> values{};  // one per display-mesh vertex, in vertex order
  double min = 0.0;
  double max = 0.0;
  double p5 = 0.0;
  double p95 = 0.0;
  bool exact = false;
  std::uint64_t unknown = 0;  // vertices without a finite value before filling
};

// A curvature at or below this gives no tooth direction.
inline constexpr double kCombFlatCurvature = 1e-12;

// One comb per requested edge id, in request order, from the edge's
// polyline in the mesh (the first edge with that id); not_found "no edge {}
// on body '{}'" at the first id the mesh lacks, with nothing else.
[[nodiscard]] std::expected<std::vector<CurvatureComb>, document::CommandError> curvature_comb_samples(
    std::string_view body_id, const api::MeshBuffers& mesh, std::span<const std::uint32_t> edge_ids);

// The kernel's combs, in its order, each tagged with the body id.
[[nodiscard]] std::vector<CurvatureComb> tag_kernel_combs(std::string_view body_id,
                                                          std::span<const analysis::CurvatureComb> combs);

// (k1, k2) per vertex; the list may be shorter than the vertex list.
using PrincipalCurvatures = std::pair<double, double>;

// The kind's value at every vertex; vertices without a finite value take the
// mean of the known values of the first face that names them (0 when it has
// none, or when no face names them). Percentiles by index round(q (n - 1)).
[[nodiscard]] CurvatureField curvature_field_values(std::string_view body_id, const api::MeshBuffers& mesh,
                                                    std::span<const PrincipalCurvatures> pairs, CurvatureKind kind,
                                                    bool exact);

}  // namespace lv::surface_analysis
