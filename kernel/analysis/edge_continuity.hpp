#pragma once
// How the two faces of an edge meet along it, as raw samples: at evenly
// spaced stations of the edge curve the matching point on each face (the
// two pulled together where they lie apart), each side's unit normal, the
// normal curvature across the edge and the distance from the edge curve.
// The G0, G1 and G2 judgement is the core's.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kernel/adapter/face_table.hpp"
#include "kernel/analysis/analysis_options.hpp"
#include "kernel/analysis/face_context.hpp"
#include "kernel/core/vector.hpp"

namespace lv::analysis {

// Segments of the polyline that measures an edge's length.
inline constexpr std::size_t kEdgeLengthSegments = 32;
// Fewest stations per edge.
inline constexpr std::size_t kMinEdgeStations = 2;
// Stations run over [0.01, 0.99] of the parameter range.
inline constexpr double kStationMargin = 0.01;
// Acceptance cap of a face's hinted projection, per unit of its reach.
inline constexpr double kAcceptanceCap = 1e-5;
// The smallest acceptance distance and gap, absolute.
inline constexpr double kAcceptanceFloor = 1e-9;
// Face points this close (per unit of |P| + 1) need no refinement; the
// refinement converges at the second value.
inline constexpr double kMeetingTolerance = 1e-9;
inline constexpr double kRefineConvergence = 1e-12;
inline constexpr std::size_t kRefineIterations = 3;
// Seam points this close (per unit of |P| + 1) are the same point, and a
// parameter within this fraction of its range of an end lies on the seam.
inline constexpr double kSeamTolerance = 1e-6;
inline constexpr double kSeamParameterFraction = 1e-4;
// A cross-edge direction with a squared length at or below this is none.
inline constexpr double kTinyDirection2 = 1e-20;

struct EdgeSide {
  std::uint32_t face = 0;
  // The face's point, unit normal (turned by the face's orientation) and
  // normal curvature across the edge, positive where the face bends away
  // from its normal (NaN where undefined).
  core::Point3 point;
  core::Vector3 normal;
  double normal_curvature = 0.0;
  // Distance from the station's curve point to the face's first projected
  // point (NaN when the face could not be projected on).
  double distance = 0.0;
};

struct EdgeSample {
  // The station's place in the parameter range: 0.01 + 0.98 i / (n - 1).
  double fraction = 0.0;
  core::Point3 point;
  // The curve's unit tangent, in the curve's own direction.
  core::Vector3 tangent;
  // One per face evaluation that succeeded: f0 then f1, or both seam
  // sides of a seam edge's face.
  std::vector<EdgeSide> sides;
};

struct EdgeAnalysis {
  std::uint32_t edge = 0;
  // The faces of the edge's uses in the face table's order: two for an
  // ordinary edge, one face twice for a seam, one for a boundary edge.
  std::vector<std::uint32_t> faces;
  // In increasing curve parameter; empty unless there are exactly two uses.
  std::vector<EdgeSample> samples;
  // Length of a 32-chord polyline at even curve parameters.
  double length = 0.0;
};

// The normal curvature of a face across an edge of unit tangent t at the
// frame: in the direction normal x t; NaN where undefined.
[[nodiscard]] double cross_edge_curvature(const modeling::SurfaceFrame& frame, core::Vector3 tangent);

// The samples of edge `edge` of the table; every neighbour face of the edge
// must have a context. Never fails: what cannot be evaluated is left out.
[[nodiscard]] EdgeAnalysis analyze_edge(std::uint32_t edge, const adapter::FaceTable& table,
                                        std::span<const std::optional<FaceAnalysisContext>> contexts,
                                        const SurfaceAnalysisOptions& options);

}  // namespace lv::analysis
