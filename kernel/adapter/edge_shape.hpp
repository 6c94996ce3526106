#pragma once
// Edge shape classification: one edge described as a straight line, a
// circular arc or some other curve, judged from evenly spaced samples of its
// curve (where the points lie, never the curve's kind: a straight B-spline is
// a line, a NURBS circle a circle), with the samples, the end points and the
// edge's length.
//
// The record is the edge entry of the edge listing and the body
// measurements, and the blend operations use the shape to choose how many
// cross-sections a fillet needs along an edge.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "kernel/core/vector.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::adapter {

// The shape of an edge, as its byte value.
enum class EdgeShape : std::uint8_t { Line = 0, Circle = 1, Other = 2 };

// One edge. The optional members belong to one shape each and are empty for
// the others.
struct EdgeDescription {
  // Line: the unit direction from start to end.
  std::optional<core::Vector3> direction;
  // Circle: its centre, radius and the unit normal of its plane, oriented by
  // the right-hand rule along the edge's direction.
  std::optional<core::Point3> centre;
  std::optional<double> radius;
  std::optional<core::Vector3> circle_normal;
  // The n + 1 samples of the edge's curve from the edge's start to its end.
  std::vector<core::Point3> points;
  // The points of the edge's front and back vertices.
  core::Point3 start;
  core::Point3 end;
  // Line: the chord; circle: radius times the swept angle; other: the length
  // of the curve, its speed integrated along it (the sample polyline's when
  // that fails).
  double length = 0.0;
  std::uint32_t edge_id = 0;
  // 1 when the edge's two faces meet tangentially; 0 as classified (callers
  // that know set it).
  std::uint8_t smooth = 0;
  EdgeShape shape = EdgeShape::Other;

  friend bool operator==(const EdgeDescription&, const EdgeDescription&) = default;
};

// Gauss-Legendre points per sample step of an other edge's length.
inline constexpr std::size_t kLengthGaussPoints = 8;
// Line test: samples lie within max(tol, kMinLineDeviation) of the chord,
// tol = max(polyline length, kMinJudgedLength) * kRelativeEdgeTolerance.
inline constexpr double kRelativeEdgeTolerance = 1e-6;
inline constexpr double kMinJudgedLength = 0.001;
inline constexpr double kMinLineDeviation = 1e-9;
// Circle test: three samples whose difference vectors have a squared cross
// product at most this are collinear; samples lie within max(R, 1) * 1e-6 of
// the circle and of its plane.
inline constexpr double kCollinearCross2 = 1e-24;
inline constexpr double kCircleTolerance = 1e-6;

// The samples of the edge's curve (inverted for a reversed edge) at
// ta + i (tb - ta) / n for i < n and at tb exactly, n = 0 taken as 1; the
// curve is read under its lock. A curve with an unbounded range is a
// KernelFault.
[[nodiscard]] std::vector<core::Point3> edge_shape_samples(const topology::Edge& edge, std::size_t segments);

// The description of the edge from n + 1 samples. The id is only stored;
// `smooth` is 0. Never fails for an edge with a bounded curve.
[[nodiscard]] EdgeDescription classify_edge_shape(std::uint32_t edge_id, const topology::Edge& edge,
                                                  std::size_t segments);

}  // namespace lv::adapter
