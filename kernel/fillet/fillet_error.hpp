#pragma once
// The one error value of the fillet engine. Its twelve kinds keep their
// declared order: drivers test kinds by position (for instance the kinds
// from DiscontinuousWire to GeometryFailed fall back to single-edge
// fillets), so the order is part of the interface. Texts carried by a kind
// are static, so the error owns no memory and copies cheaply.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

namespace lv::fillet {

struct VariableRadiusNotPeriodic {
  friend bool operator==(const VariableRadiusNotPeriodic&, const VariableRadiusNotPeriodic&) = default;
};
struct DiscontinuousWire {
  friend bool operator==(const DiscontinuousWire&, const DiscontinuousWire&) = default;
};
struct SharedFaceNotFound {
  friend bool operator==(const SharedFaceNotFound&, const SharedFaceNotFound&) = default;
};
struct AdjacentFacesNotFound {
  friend bool operator==(const AdjacentFacesNotFound&, const AdjacentFacesNotFound&) = default;
};
struct FilletSurfaceFailed {
  friend bool operator==(const FilletSurfaceFailed&, const FilletSurfaceFailed&) = default;
};
// A geometric step failed; `stage` is one of the stage labels below.
struct GeometryFailed {
  std::string_view stage;
  friend bool operator==(const GeometryFailed&, const GeometryFailed&) = default;
};
struct NonManifoldEdge {
  std::size_t faces = 0;
  friend bool operator==(const NonManifoldEdge&, const NonManifoldEdge&) = default;
};
struct EdgeNotFound {
  friend bool operator==(const EdgeNotFound&, const EdgeNotFound&) = default;
};
// `what` names the geometry; a static text.
struct UnsupportedGeometry {
  std::string_view what;
  friend bool operator==(const UnsupportedGeometry&, const UnsupportedGeometry&) = default;
};
struct VertexBlendUnsupported {
  friend bool operator==(const VertexBlendUnsupported&, const VertexBlendUnsupported&) = default;
};
// The selected edge's number in the given list, its length and the largest
// radius it allows.
struct EdgeTooShort {
  std::size_t edge = 0;
  double length = 0.0;
  double max_radius = 0.0;
  friend bool operator==(const EdgeTooShort&, const EdgeTooShort&) = default;
};
struct RadiusCountMismatch {
  std::size_t radii = 0;
  std::size_t edges = 0;
  friend bool operator==(const RadiusCountMismatch&, const RadiusCountMismatch&) = default;
};

using FilletError =
    std::variant<VariableRadiusNotPeriodic, DiscontinuousWire, SharedFaceNotFound, AdjacentFacesNotFound,
                 FilletSurfaceFailed, GeometryFailed, NonManifoldEdge, EdgeNotFound, UnsupportedGeometry,
                 VertexBlendUnsupported, EdgeTooShort, RadiusCountMismatch>;

// The error's display text, the only rendering there is.
[[nodiscard]] std::string to_string(const FilletError& error);

// The failure of the geometric step `stage` (one of the labels below).
[[nodiscard]] inline std::unexpected<FilletError> geometry_failed(std::string_view stage) {
  return std::unexpected(FilletError{GeometryFailed{stage}});
}

// The stage labels of GeometryFailed, by the step that raises them.
namespace stage {
inline constexpr std::string_view kFilletedEdgeNotFound = "filleted edge not found in face0";
inline constexpr std::string_view kFilletSurface = "fillet surface computation";
inline constexpr std::string_view kCutFace0 = "cut face0 by bezier";
inline constexpr std::string_view kCutFace1 = "cut face1 by bezier";
inline constexpr std::string_view kCreatePcurveEdge0 = "create pcurve edge0";
inline constexpr std::string_view kCreatePcurveEdge1 = "create pcurve edge1";
inline constexpr std::string_view kAdjacentEdgeInFace0 = "find adjacent edge in new_face0";
inline constexpr std::string_view kAdjacentEdgeInFace1 = "find adjacent edge in new_face1";
inline constexpr std::string_view kInterpolateEndCurve = "interpolate end curve";
inline constexpr std::string_view kInterpolateMiterCurve = "interpolate miter curve";
inline constexpr std::string_view kEndFaceNotReached = "fillet does not reach the end face";
inline constexpr std::string_view kCornerNotMet = "fillets do not meet at corner";
inline constexpr std::string_view kProjectSmoothJunction = "project smooth junction onto seam";
inline constexpr std::string_view kSeamAtChainJunction = "seam edge at chain junction";
inline constexpr std::string_view kProjectContactOntoSeam = "project contact point onto seam";
inline constexpr std::string_view kCutSeamAtContact = "cut seam edge at contact point";
inline constexpr std::string_view kNeighborOnSharedFace = "neighbor edge on shared face";
inline constexpr std::string_view kNeighborOnSideFace = "neighbor edge on side face";
inline constexpr std::string_view kInsertEndCurve = "insert end curve";
inline constexpr std::string_view kWireCrossesOtherWire = "the size is too large for a neighbouring edge";
}  // namespace stage

}  // namespace lv::fillet
